/*
 * Carries a drill from level loading to teardown: the settings are checked on entering LoadLevel,
 * the run's entities are built on entering Countdown, and the first respawns are queued on
 * entering Play. While play lasts, the clock ticks each frame until it finishes, which records the
 * end and moves the phase to PostGame. The systems share their state through the GameDuration,
 * DynamicTargetModifiers, Stats and DrillDiagnostics resources, which outlive a run and are
 * therefore overwritten when the next one is prepared. Entities spawned as restart-scoped belong
 * to a single run, while the player camera is only borrowed. Much of the correctness lies in the
 * ordering declared in the plugin's build.
 */
#include "quorvex/game/drill/drill.hpp"

#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/one_shot.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"
#include "engine/physics/physics.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/render/components.hpp"
#include "engine/scene/scene.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/drill/return_to_centre.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/target/bar.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/holo.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/target/gltf_load.hpp"
#include "quorvex/game/target/movement.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/util/commands.hpp"
#include "quorvex/game/util/rng.hpp"

namespace quorvex::game::drill {

using qv_config::game_config::GameSettings;
using qv_config::game_config::level::CuboidVolume;
using qv_config::game_config::level::PointVolume;
using util::commands::spawn_restart_scoped;

// The detailed reason goes to the log only. The returned error carries the fixed
// invalid_drill_message, which build pipes into the error report.
std::expected<void, engine::Error> validate_drill(engine::Res<GameSettings> settings) {
    if (auto checked = settings->validate(); !checked) {
        QV_LOG_WARN("The drill cannot be played: {}", checked.error().message);
        return std::unexpected(engine::Error{invalid_drill_message});
    }
    return {};
}

// Validates again instead of reading the outcome of validate_drill, so as a run condition it needs
// no ordering against that system.
bool drill_passes_check(engine::Res<GameSettings> settings) { return settings->validate().has_value(); }

// Runs on entering LoadLevel and not from GameDuration::reset. Moving it into reset would make a
// restarted drill wait for the player again.
void prepare_drill_once(engine::ResMut<GameDuration> duration) { duration->countdown_started = false; }

namespace {

// Straight down from high over the level, casting shadows when the video settings have them.
std::pair<engine::render::DirectionalLight, engine::Transform>
sun(const engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>>& video) {
    engine::render::DirectionalLight light;
    light.color = glm::vec3(1.0f);
    light.illuminance = 50.0f;
    // Without a video settings resource the light casts no shadows.
    light.shadows_enabled = video.has_value() && (*video)->shadows != 0;
    light.shadow_depth_bias = 0.02f;
    light.shadow_normal_bias = -2.0f;
    engine::Transform transform = engine::Transform::from_xyz(0.0f, 50.0f, 0.0f);
    // glm takes w first, so this is a turn of -90 degrees about X, which swings the forward axis
    // -Z round to -Y.
    transform.rotation = glm::quat(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    return {light, transform};
}

}  // namespace

// Takes its light from the same sun() as the drill, so the two match. The state scope ties it to
// LoadLevel, so it does not add its light to the one prepare_drill spawns for the run.
void load_sun_decoy(engine::Commands commands,
                    engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video) {
    auto [light, transform] = sun(video);
    commands.spawn(light, transform, engine::StateScoped<state::GamePhase>{state::GamePhase::LoadLevel});
}

// Builds the run's light, player, volumes and spawners from the settings and resets the shared
// resources. It has to come before create_targets, which reads the spawners, the volumes and the
// cleared modifiers.
void prepare_drill(engine::Commands commands, engine::ResMut<GameDuration> duration,
                   engine::ResMut<DynamicTargetModifiers> modifiers, engine::ResMut<stats::Stats> stats,
                   engine::ResMut<stats::DrillDiagnostics> diagnostics,
                   engine::Res<launch::LaunchOptions> launch_options, engine::Res<GameSettings> settings,
                   engine::Res<qv_config::user_config::UserSettings> user,
                   engine::Option<engine::Res<qv_config::user_config::video::VideoSettings>> video,
                   engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras) {
    auto rng = util::rng::owned_rng();
    // Sampled once, then used for the player, the physics body and the diagnostics, so all three
    // agree even when the spawn volume yields a random point. The at() call throws on an index
    // outside the volume list.
    const glm::vec3 spawn_point =
        level::volume::sample_volume_point(settings->volumes.at(settings->player.spawn), rng);

    auto [light, light_transform] = sun(video);
    spawn_restart_scoped(commands, engine::Name("DirectionalLight"), light, light_transform);

    // The player is spawned per camera, so a world without a PlayerCamera gets neither a player
    // nor a physics body.
    for (engine::Entity camera : cameras) {
        const engine::Entity player =
            spawn_restart_scoped(commands, player::spawn_player(*user, *settings, spawn_point)).id();
        // The camera is attached, not spawned, and is not restart-scoped itself. drill_end has to
        // detach it again before the player goes.
        commands.entity(camera).set_parent(player);
        // Movement is optional in the settings; without it the player stays where it was spawned
        // with no physics bundle.
        if (settings->movement) {
            spawn_restart_scoped(commands, player::player_physics_bundle(*settings->movement, spawn_point, player));
        }
    }

    // Resources are not removed along with the run's entities, so whatever the last run left in
    // them has to be overwritten here.
    duration->reset(*settings, *launch_options);
    *stats = stats::Stats{};
    *modifiers = DynamicTargetModifiers{};
    *diagnostics = stats::DrillDiagnostics{};
    // Has to follow the assignment above, which would otherwise wipe the start position.
    diagnostics->start_position = spawn_point;

    // Entry k is the entity spawned for settings->volumes[k]. Volume references in the settings
    // are plain indices into that list, so nothing may be skipped or reordered while filling this
    // one.
    std::vector<engine::Entity> volumes;
    volumes.reserve(settings->volumes.size());
    for (std::size_t k = 0; k < settings->volumes.size(); ++k) {
        const auto& entry = settings->volumes[k];
        const level::volume::LevelVolumeIndex index{static_cast<std::uint32_t>(k)};
        if (const auto* point = std::get_if<PointVolume>(&entry)) {
            volumes.push_back(spawn_restart_scoped(commands, engine::Name("Volume"), index, *point).id());
        } else {
            // Anything that is not a PointVolume is taken to be a CuboidVolume. std::get throws
            // for another alternative, so a new kind of volume needs its own branch.
            volumes.push_back(
                spawn_restart_scoped(commands, engine::Name("Volume"), index, std::get<CuboidVolume>(entry)).id());
        }
    }
    // Turns index references into entities. A reference with index 2 and movement_index 0 becomes
    // the pair volumes[2] and volumes[0]; without a movement_index the second part stays empty.
    // Call it only once the volume list is full, since at() throws on a missing entry.
    auto resolve = [&](const qv_config::game_config::target::VolumeRef& ref) {
        return target::spawning::VolumeEntry{
            volumes.at(ref.index),
            ref.movement_index ? std::optional(volumes.at(*ref.movement_index)) : std::nullopt};
    };
    // The index handed to each spawner is its position in target_spawning, the same number
    // create_targets passes to construct_target.
    for (std::size_t i = 0; i < settings->target_spawning.size(); ++i) {
        const auto& config = settings->target_spawning[i];
        std::vector<target::spawning::VolumeEntry> entries;
        for (const auto& ref : config.volumes) entries.push_back(resolve(ref));
        std::optional<target::spawning::VolumeEntry> first;
        if (config.first_volume) first = resolve(*config.first_volume);
        spawn_restart_scoped(commands, target::spawning::TargetSpawner::create(
                                           config, static_cast<std::uint32_t>(i), std::move(entries), first));
    }
}

// Constructs targets up front for the whole run, once for each combination of spawner, slot and
// target configuration, so play does not start by building them.
void create_targets(engine::Commands commands, engine::Res<DynamicTargetModifiers> modifiers,
                    engine::Res<GameSettings> settings, target::construct::Spawners spawners,
                    target::construct::LoadedModels models, level::volume::LevelVolumes volumes,
                    target::construct::SharedMeshes meshes, target::construct::SharedMaterials materials,
                    target::construct::MeshStore mesh_store) {
    // The mesh and material stores may be absent, as in a world without rendering; the context
    // then carries null pointers for them.
    const target::construct::ConstructContext context{commands,
                                                      *modifiers,
                                                      *settings,
                                                      spawners,
                                                      models,
                                                      volumes,
                                                      meshes ? &**meshes : nullptr,
                                                      materials ? &**materials : nullptr,
                                                      mesh_store ? &**mesh_store : nullptr};
    // With two spawners of 3 and 1 max_targets and four target configurations, this makes (3 + 1)
    // × 4 = 16 calls. The cost therefore grows with the product of slots and configurations, not
    // with the targets shown at once.
    for (std::size_t i = 0; i < settings->target_spawning.size(); ++i) {
        for (std::uint32_t slot = 0; slot < settings->target_spawning[i].max_targets; ++slot) {
            for (std::uint32_t config = 0; config < settings->targets.size(); ++config) {
                target::construct::construct_target(context, static_cast<std::uint32_t>(i), slot, config);
            }
        }
    }
    // Queued behind the construction calls on the same commands, so both setups come after the
    // targets they work on.
    engine::run_system_cached(commands, target::bar::setup_bars);
    engine::run_system_cached(commands, target::death::setup_target_death);
}

// Queues one respawn per spawner, not one per slot. It is tied to entering Play, so these requests
// are not made while the countdown is still running.
void start_drill(engine::Commands commands,
                 engine::Query<engine::Entity, engine::With<target::spawning::TargetSpawner>> spawners) {
    for (engine::Entity spawner : spawners) target::queue_respawn(commands, std::nullopt, spawner);
}

void game_duration(engine::Res<engine::Time<>> time, engine::ResMut<GameDuration> duration,
                   engine::NextState<state::GamePhase>& next) {
    // A pause skips only the tick, so the remaining time stands still while the finished check
    // below goes on.
    if (!duration->paused) duration->timer.tick(time->delta());
    if (duration->timer.finished()) {
        // The end is recorded before the phase change is requested, so play_time and ended_at are
        // already set for whatever runs in PostGame.
        duration->end(time->elapsed(), time->delta());
        next.set(state::GamePhase::PostGame);
    }
}

void drill_end(engine::Commands commands, engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras) {
    // The camera outlives the player it rides on.
    for (engine::Entity camera : cameras) commands.entity(camera).remove_parent();
    // Has to be queued after the detaching: a camera still parented to a player would be despawned
    // with it.
    util::commands::despawn_run(commands);
}

// Registers the drill's resources, events, reflected types and systems. Update systems that act on
// play are gated on InPlay, and the explicit before and after constraints below are what fix their
// order within a frame.
void DrillPlugin::build(engine::App& app) {
    using state::GamePhase;
    app.init_resource<GameDuration>();
    app.init_resource<DynamicTargetModifiers>();
    app.init_resource<stats::Stats>();
    app.init_resource<stats::DrillDiagnostics>();
    app.add_event<player::BulletHitEvent>();
    app.add_event<target::death::SpawnTargetDeath>();
    app.add_event<target::TargetSpawnEvent>();
    app.add_event<audio::SoundEvent>();

    // The registry has to exist before resource_mut borrows it on the next line.
    app.init_resource<engine::reflect::TypeRegistry>();
    auto& registry = app.world().resource_mut<engine::reflect::TypeRegistry>();
    registry.register_type<target::gltf::TargetLoadIndex>();
    registry.register_type<target::Target>();
    registry.register_type<target::spawning::TargetSpawner>();
    registry.register_type<target::independent_xyz::IndependentXYZ>();
    registry.register_type<PointVolume>();
    registry.register_type<CuboidVolume>();

    // A refused drill goes to its error report with nothing built from its unchecked counts.
    app.configure_sets(engine::OnEnter(GamePhase::LoadLevel),
                       engine::sets(DrillBuildSet::FromDrill).run_if(drill_passes_check));
    // Only setup_gltf_targets is put in the gated set. The other systems here also run for a
    // refused drill, and validate_drill must, since it raises the report.
    app.add_systems(engine::OnEnter(GamePhase::LoadLevel),
                    engine::pipe(validate_drill, ui::error_report::handle_error_with_report), prepare_drill_once,
                    load_sun_decoy, target::bar::load_bar_decoy,
                    engine::system(target::gltf::setup_gltf_targets).in_set(DrillBuildSet::FromDrill));
    // Ordered after the scene spawning so that entities from a scene spawned this frame can be
    // seen in the same frame.
    app.add_systems(engine::Update, engine::system(target::death::load_model_death_decoys)
                                        .after(engine::scene::spawn_scenes)
                                        .run_if(engine::in_state(GamePhase::LoadLevel)));
    // The chain is required: create_targets looks up what prepare_drill spawned.
    app.add_systems(engine::OnEnter(GamePhase::Countdown),
                    engine::chain(prepare_drill, create_targets, return_to_centre::start_rtc));
    app.add_systems(engine::OnEnter(GamePhase::Play), start_drill);
    app.add_systems(engine::OnExit(state::InGame{}), drill_end);
    app.add_systems(engine::Update, engine::system(game_duration).run_if(engine::in_state(state::InPlay{})));
    // Chained so that the frame which pauses the clock also gives the marker its first pulse.
    app.add_systems(engine::Update,
                    engine::chain(return_to_centre::update_rtc, return_to_centre::update_rtc_animation)
                        .after(GameplaySet::PlayerShoot)
                        .run_if(engine::in_state(state::InPlay{})));
    // First of the target movement: the colliders then follow the drawn targets, so the frame's
    // shots test the positions drawn in it.
    app.add_systems(engine::Update, engine::system(target::target_interpolate)
                                        .in_set(GameplaySet::TargetMovement)
                                        .after(GameplaySet::PlayerLook)
                                        .before(engine::physics::apply_collider_changes)
                                        .run_if(engine::in_state(state::InPlay{})));
    // After the hits, so a bar shows the health a hit left in the frame of the hit.
    app.add_systems(engine::Update, engine::system(target::bar::update_bar)
                                        .after(GameplaySet::TargetProcessing)
                                        .run_if(engine::in_state(state::InPlay{})));
    // target_death_spawn is a template over one material type, so it is registered separately for
    // each of the three.
    app.add_systems(engine::Update,
                    engine::group(target::death::target_death_spawn<material::holo::HoloMaterial>,
                                  target::death::target_death_spawn<material::DissolveStandardMaterial>,
                                  target::death::target_death_spawn<material::GlowStandardMaterial>,
                                  target::death::target_death_despawn)
                        .run_if(engine::in_state(state::InPlay{})));
    // Runs ahead of the physics sync, so movement decided in a fixed step enters the simulation in
    // that same step.
    app.add_systems(engine::FixedUpdate,
                    engine::chain(target::target_misses, target::target_controller,
                                  target::independent_xyz::independent_xyz_movement<player::Player>)
                        .before(engine::physics::PhysicsSet::SyncBackend)
                        .run_if(engine::in_state(state::InPlay{})));
    // Placed after the writeback so it works on the results of this step's simulation, not those
    // of the previous one.
    app.add_systems(engine::FixedUpdate, engine::system(target::independent_xyz::integrate_loose_bodies)
                                             .after(engine::physics::PhysicsSet::Writeback)
                                             .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::drill
