/*
 * Shows an effect where a target went out of play, on a holder entity of its own, so the target
 * can be hidden and used again meanwhile. During setup the target's meshes are copied to the
 * holder and given a death material. A death event then moves the holder to the target's place,
 * shows it, restarts its timer and stamps colour and start time into the material; when the timer
 * runs out the holder is hidden. Loaded models additionally get copies with death materials during
 * the loading phase.
 */
#include "quorvex/game/target/death.hpp"

#include <glm/gtc/quaternion.hpp>

#include "engine/state/state.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/death.hpp"
#include "quorvex/game/material/dissolve.hpp"
#include "quorvex/game/material/glow.hpp"
#include "quorvex/game/material/holo.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/util/commands.hpp"
#include "quorvex/game/util/rng.hpp"
#include "engine/render/world_renderer.hpp"

namespace quorvex::game::target::death {

using qv_config::user_config::TargetDespawnAnimation;

namespace {

// Collects the meshes below `entity` (bars excluded) with their place relative to the target.
void copy_meshes(engine::Commands& commands, engine::Entity death, const engine::GlobalTransform* target_global,
                 engine::Entity entity, const DeathSources& sources) {
    auto found = sources.get(entity);
    if (!found) return;
    // No children ends the recursion. The entity's own mesh is not copied at this level; for the
    // target itself, prepare puts it on the holder.
    const engine::Children* children = std::get<3>(*found);
    if (!children) return;
    for (engine::Entity child : static_cast<const engine::Children&>(*children)) {
        auto item = sources.get(child);
        if (!item) continue;
        auto [mesh, global, bar_material, grandchildren] = *item;
        // A bar's mesh is skipped, but the walk still goes on below it.
        if (mesh && !bar_material) {
            engine::Transform relative;
            if (target_global && global) {
                // Expresses the mesh's place in the target's space: with a target at x = 10 and a
                // mesh at x = 12, unrotated and unscaled, the copy sits at 2. It then follows the
                // holder wherever a death puts it. If either global transform is missing, the copy
                // sits at the holder's origin.
                relative = engine::GlobalTransform(glm::inverse(target_global->matrix) * global->matrix).to_transform();
            }
            // Copies hang directly below the holder at whatever depth the mesh was found, which is
            // why their place is relative to the target and not to the mesh's parent.
            util::commands::spawn_restart_scoped(commands, engine::render::Mesh3d{mesh->mesh}, relative,
                                                 engine::render::NotShadowCaster{})
                .set_parent(death);
        }
        copy_meshes(commands, death, target_global, child, sources);
    }
}

// Fills the holder of one target. Meshes are copied in every case; the material is added only when
// `drawn` is set.
void prepare(engine::Commands& commands, engine::Entity entity, const Target& target, const DeathSources& sources,
             const DeathHolders& holders, bool drawn) {
    const engine::Entity death = target.death;
    if (!holders.get(death)) return;
    auto self = sources.get(entity);
    const engine::render::Mesh3d* mesh = self ? std::get<0>(*self) : nullptr;
    const engine::GlobalTransform* global = self ? std::get<1>(*self) : nullptr;
    // A target with a mesh of its own shares that mesh with the holder, which stays hidden until a
    // death shows it.
    if (mesh) {
        commands.entity(death).insert(engine::render::Mesh3d{mesh->mesh},
                                      engine::Visibility(engine::Visibility::Hidden),
                                      engine::render::NotShadowCaster{});
    } else {
        // Without a mesh the holder just carries the copies, which need a parent with a transform
        // and a visibility to inherit from.
        commands.entity(death).insert(engine::Transform{}, engine::Visibility(engine::Visibility::Inherited));
    }
    copy_meshes(commands, death, global, entity, sources);
    if (!drawn) return;
    // Queued behind the inserts and copies above, so they are in place when it runs. It keeps the
    // holder's id alone and looks up the stores at that time.
    commands.add([death](engine::World& world) {
        // Without the death material stores (a drill played with no renderer) there is nothing to draw.
        if (!world.contains_resource<engine::asset::Assets<material::holo::HoloMaterial>>() ||
            !world.contains_resource<engine::asset::Assets<material::DissolveStandardMaterial>>() ||
            !world.contains_resource<engine::asset::Assets<material::GlowStandardMaterial>>() ||
            !world.contains_resource<engine::asset::Assets<engine::render::Material>>()) {
            return;
        }
        material::death::death_material_command(world, death);
    });
}

}  // namespace

// Dissolving effects get the kill colours 50 times stronger, alpha included: a normal kill goes
// from (0, 0.6, 0.8, 1) to (0, 30, 40, 50). Kinds other than the two kills, such as a time-out,
// get a grey that is never strengthened.
glm::vec4 death_colour(std::uint8_t kind, bool dissolving) {
    switch (kind) {
    case killed:
        return glm::vec4(0.0f, 0.6f, 0.8f, 1.0f) * (dissolving ? 50.0f : 1.0f);
    case killed_critically:
        return glm::vec4(0.8f, 0.0f, 0.2f, 1.0f) * (dissolving ? 50.0f : 1.0f);
    default:
        return glm::vec4(0.827451f, 0.827451f, 0.827451f, 1.0f);
    }
}

// Prepares the holders of all the targets in the query at once; whether the global materials exist
// decides if death materials are added.
void setup_target_death(engine::Commands commands, DeathTargets targets, DeathSources sources, DeathHolders holders,
                        engine::Option<engine::Res<material::GlobalMaterials>> materials) {
    for (auto [entity, target] : targets) prepare(commands, entity, target, sources, holders, materials.has_value());
}

// The same preparation for one target, queued by construct_single_target right after it builds
// one. An entity that is not among the death targets is ignored.
void setup_single_target_death(engine::In<engine::Entity> entity, engine::Commands commands, DeathTargets targets,
                               DeathSources sources, DeathHolders holders,
                               engine::Option<engine::Res<material::GlobalMaterials>> materials) {
    auto found = targets.get(*entity);
    if (!found) return;
    prepare(commands, *entity, std::get<1>(*found), sources, holders, materials.has_value());
}

// Gives the meshes of loaded models death materials while the level is still loading. The copies
// are tied to the LoadLevel phase and are separate from the holders used in play.
void load_model_death_decoys(
    engine::Commands commands, ModelRoots roots, DeathSources sources,
    engine::Option<engine::ResMut<engine::asset::Assets<material::holo::HoloMaterial>>> holo,
    engine::Option<engine::ResMut<engine::asset::Assets<material::DissolveStandardMaterial>>> dissolve,
    engine::Option<engine::ResMut<engine::asset::Assets<material::GlowStandardMaterial>>> glow,
    engine::Option<engine::Res<material::GlobalMaterials>> materials,
    engine::Option<engine::Res<engine::asset::Assets<engine::render::Material>>> standard_materials,
    engine::Res<qv_config::user_config::UserSettings> settings,
    engine::Option<engine::Res<engine::Time<engine::Real>>> clock) {
    const auto& animation = settings->visual.target_despawn_animation;
    // A model's death copies its meshes below one entity, whose material only the hologram and the
    // dissolving kinds pass on to them: with the glow, the copies are never drawn.
    const bool drawn = holo && dissolve && glow && materials && standard_materials && animation &&
                       *animation != TargetDespawnAnimation::Glow;
    if (!drawn) {
        // Roots are marked even when no copies are needed, so the marker means that this step is
        // over, not that copies exist.
        for (engine::Entity root : roots) commands.entity(root).insert(DeathDecoysMade{});
        return;
    }
    // The check above has established that all of these are present, so they can be dereferenced
    // here.
    material::death::TargetDeathAssets assets{&**holo, &**dissolve, &**glow, &**materials, &**standard_materials};
    // Stamped now, as the other decoys are: an effect as old as the run would be drawn at its size.
    const float now = engine::render::shader_time(clock ? (*clock)->elapsed_secs_f64() : 0.0);
    // The lambda receives itself as `self` in order to recurse. Unlike copy_meshes it includes the
    // starting entity's own mesh, and it records no relative place.
    auto copy = [&](auto& self, engine::Entity entity) -> void {
        auto found = sources.get(entity);
        if (!found) return;
        auto [mesh, global, bar_material, children] = *found;
        if (mesh && !bar_material) {
            material::death::insert_death_material(
                commands.spawn(engine::render::Mesh3d{mesh->mesh}, engine::render::NotShadowCaster{},
                               engine::StateScoped<state::GamePhase>{state::GamePhase::LoadLevel}),
                assets, *settings, now);
        }
        if (!children) return;
        for (engine::Entity child : static_cast<const engine::Children&>(*children)) self(self, child);
    };
    for (engine::Entity root : roots) {
        commands.entity(root).insert(DeathDecoysMade{});
        copy(copy, root);
    }
}

// Compiled once per death material. The query asks for a holder with MeshMaterial<M>, so although
// each instance reads all the events, it acts only on holders that carry its own material.
template <class M>
void target_death_spawn(engine::EventReader<SpawnTargetDeath> deaths,
                        engine::Option<engine::ResMut<engine::asset::Assets<M>>> materials,
                        engine::Query<engine::Transform&, engine::Visibility&, TargetDeath&,
                                      const material::MeshMaterial<M>&>
                            holders,
                        engine::Option<engine::Res<engine::Time<engine::Real>>> clock,
                        engine::Res<qv_config::user_config::UserSettings> settings) {
    const auto& animation = settings->visual.target_despawn_animation;
    for (const SpawnTargetDeath& event : deaths.read()) {
        // Skips the event instead of leaving the loop, so events are read even when no effect is
        // wanted and do not show up later.
        if (!animation || !materials) continue;
        auto found = holders.get(event.death);
        if (!found) continue;
        auto [transform, visibility, death, handle] = *found;
        // The event carries the transform from the moment of death, scale included, so the effect
        // has the size of the target.
        transform = event.transform;
        visibility = engine::Visibility(engine::Visibility::Inherited);
        // If the same target dies again before the last effect is over, the holder is moved and
        // its time starts afresh.
        death.timer.reset();
        M* m = (*materials)->get_mut(handle.material);
        if (!m) continue;
        // Explode counts as dissolving too, so both get the stronger kill colours.
        const bool dissolving =
            *animation == TargetDespawnAnimation::Dissolve || *animation == TargetDespawnAnimation::Explode;
        const glm::vec4 colour = death_colour(event.kind, dissolving);
        const float now = engine::render::shader_time(clock ? (*clock)->elapsed_secs_f64() : 0.0);
        // The hologram keeps colour and time in the material itself, the other two in their
        // extension. The choice has to be made at compile time, because the members of the other
        // branch do not exist for a given M.
        if constexpr (std::is_same_v<M, material::holo::HoloMaterial>) {
            m->color = colour;
            m->time = now;
        } else {
            m->extension.color = colour;
            m->extension.time = now;
            if constexpr (std::is_same_v<M, material::DissolveStandardMaterial>) {
                // Drawn anew for each death, so two deaths with the same material do not share the
                // value.
                m->extension.random = util::rng::thread_rng().next_f32();
            }
        }
    }
}

// The template's body is in a source file, so each material type used elsewhere needs an explicit
// instantiation here; a new one without it would fail to link.
template void target_death_spawn<material::holo::HoloMaterial>(
    engine::EventReader<SpawnTargetDeath>, engine::Option<engine::ResMut<engine::asset::Assets<material::holo::HoloMaterial>>>,
    engine::Query<engine::Transform&, engine::Visibility&, TargetDeath&, const material::MeshMaterial<material::holo::HoloMaterial>&>,
    engine::Option<engine::Res<engine::Time<engine::Real>>>, engine::Res<qv_config::user_config::UserSettings>);
template void target_death_spawn<material::DissolveStandardMaterial>(
    engine::EventReader<SpawnTargetDeath>,
    engine::Option<engine::ResMut<engine::asset::Assets<material::DissolveStandardMaterial>>>,
    engine::Query<engine::Transform&, engine::Visibility&, TargetDeath&,
                  const material::MeshMaterial<material::DissolveStandardMaterial>&>,
    engine::Option<engine::Res<engine::Time<engine::Real>>>, engine::Res<qv_config::user_config::UserSettings>);
template void target_death_spawn<material::GlowStandardMaterial>(
    engine::EventReader<SpawnTargetDeath>,
    engine::Option<engine::ResMut<engine::asset::Assets<material::GlowStandardMaterial>>>,
    engine::Query<engine::Transform&, engine::Visibility&, TargetDeath&,
                  const material::MeshMaterial<material::GlowStandardMaterial>&>,
    engine::Option<engine::Res<engine::Time<engine::Real>>>, engine::Res<qv_config::user_config::UserSettings>);

// Ticks all holders, visible or not. just_finished holds for a single tick, so a holder is hidden
// once per run of its timer, which then rests until the next death resets it.
void target_death_despawn(engine::Query<engine::Visibility&, TargetDeath&> holders, engine::Res<engine::Time<>> time) {
    for (auto [visibility, death] : holders) {
        death.timer.tick(time->delta());
        if (death.timer.just_finished()) visibility = engine::Visibility(engine::Visibility::Hidden);
    }
}

}  // namespace quorvex::game::target::death
