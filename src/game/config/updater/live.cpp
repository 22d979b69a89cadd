/*
 * Brings changed user and video settings into the running game. The two check systems notice a
 * change, queue an apply step and hand the settings to the saver. An apply step runs its one-shot
 * systems in a fixed order and skips those whose resources are missing. For user settings it
 * updates shared materials and the field of view, clears and rebuilds the drill's interface, sets
 * the audio and uploads the result. For video settings it adjusts the camera, shadows and texture
 * filtering in place.
 */
#include "game/config/updater/live.hpp"

#include <string>
#include <utility>
#include <vector>

#include "engine/app/one_shot.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/log/log.hpp"
#include "engine/state/state.hpp"
#include "game/webview/webview.hpp"
#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"
#include "launch/launch_options.hpp"
#include "quorvex/game/assets/animations.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/custom.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/material/death.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/material/grid.hpp"
#include "quorvex/game/mesh/global.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/bar.hpp"
#include "quorvex/game/target/death.hpp"
#include "quorvex/game/ui/fps.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/ui/objective_bar.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/model/tracer.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace quorvex::game::config::updater {
namespace {

using state::GamePhase;

// With no types listed the fold over && is true, so run_if_ready<> goes straight on to running the
// system.
template <class... R>
bool has_resources(const engine::World& world) {
    return (world.contains_resource<R>() && ...);
}

// Runs a one-shot system of the sequence when what it reads is there; `quiet` leaves the skip
// out of the log (the user-settings sequence skips by design outside a drill or before loading).
template <class... R, class F>
void run_if_ready(engine::World& world, F system, const char* name, bool quiet) {
    // The template list is written by hand at each call, so it has to be kept in step with the
    // resources that the system takes.
    if (!has_resources<R...>(world)) {
        if (!quiet) QV_LOG_WARN("{} was skipped: a resource it needs is missing", name);
        return;
    }
    // `quiet` covers only the missing-resource case above; a system that could not be run is
    // logged either way.
    if (auto ran = engine::run_system_cached(world, std::move(system)); !ran) {
        QV_LOG_WARN("{} was skipped: {}", name, ran.error().message);
    }
}

// The drill's interface exists from the set-up on entering the countdown until the drill is left;
// during level loading it is still to be built, by that set-up.
bool drill_interface_built(const engine::World& world) {
    // Without a GamePhase state there is no drill, and the answer is no.
    const auto* phase = world.get_resource<engine::State<GamePhase>>();
    return phase != nullptr && phase->get() != GamePhase::LoadLevel;
}

// The camera count guards the whole of update_video_settings, including its shadow part.
// Anisotropic filtering touches no camera, so it runs whatever the count.
void apply_video_settings(engine::World& world) {
    const auto cameras = world.query<engine::Entity, engine::With<camera::PlayerCamera>>().count();
    if (cameras != 1) {
        QV_LOG_WARN("update_video_settings was skipped: it needs exactly one player camera, there are {}", cameras);
    } else {
        run_if_ready<VideoSettings, UserSettings, qv_config::game_config::GameSettings,
                     engine::render::DirectionalLightShadowMap>(world, update_video_settings, "update_video_settings",
                                                                false);
    }
    run_if_ready<VideoSettings, engine::render::ImageAnisotropy>(world, update_anisotropic_filtering,
                                                                 "update_anisotropic_filtering", false);
}

} // namespace

void check_user_settings(engine::Commands commands, engine::Res<UserSettings> settings,
                         engine::Option<engine::Res<SettingsSaver>> saver) {
    // A resource just inserted also counts as changed; without the second test the settings would
    // be applied and saved again as soon as they were set up.
    if (!settings.is_changed() || settings.is_added()) return;
    // The apply step needs the whole World, which cannot be had while this system holds its own
    // resources, so it is queued as a command.
    engine::run_system_cached(commands, apply_user_settings);
    // The saver may be absent and its writer may be null; the change is applied in either case.
    if (saver && (*saver)->writer) (*saver)->writer->save_user_settings(*settings);
}

void check_video_settings(engine::Commands commands, engine::Res<VideoSettings> video,
                          engine::Option<engine::Res<SettingsSaver>> saver) {
    // Follows check_user_settings, except that video settings are only applied and saved locally;
    // no upload belongs to this path.
    if (!video.is_changed() || video.is_added()) return;
    engine::run_system_cached(commands, apply_video_settings);
    if (saver && (*saver)->writer) (*saver)->writer->save_video_settings(*video);
}

// The order counts: shared materials are updated before the weapon is set up with them, and old
// interface entities go before new ones are made. Steps outside the phase test also run in the
// menus, where missing resources skip them quietly.
void apply_user_settings(engine::World& world) {
    using material::GlobalMaterials;
    namespace ea = engine::asset;
    run_if_ready<GlobalMaterials, UserSettings, ea::Assets<engine::render::Material>, ea::Assets<ea::Image>>(
        world, update_global_resources, "update_global_resources", true);
    run_if_ready<UserSettings, GlobalMaterials>(world, update_target_death, "update_target_death", true);
    run_if_ready<UserSettings, qv_config::game_config::GameSettings>(world, update_player_fov, "update_player_fov", true);
    // During level loading the countdown's own set-up is still to come; building here as well
    // would give the interface twice.
    if (drill_interface_built(world)) {
        // Has to come before the set-ups below: they spawn fresh entities, and without this
        // clearing each settings change would leave another copy on screen.
        run_if_ready<>(world, update_user_settings, "update_user_settings", true);
        run_if_ready<assets::FontAssets, assets::ImageAssets, qv_config::game_config::GameSettings, UserSettings,
                     drill::GameDuration>(world, ui::hud::hud_setup, "hud_setup", true);
        run_if_ready<assets::ImageAssets, UserSettings, qv_config::user_score::UserScore, assets::FontAssets>(
            world, ui::objective_bar::objective_bar_setup, "objective_bar_setup", true);
        run_if_ready<UserSettings, assets::FontAssets>(world, ui::fps::fps_setup, "fps_setup", true);
        run_if_ready<UserSettings>(world, target::bar::setup_bars, "setup_bars", true);
        run_if_ready<UserSettings, qv_config::game_config::GameSettings, mesh::GlobalMeshes, material::GlobalMaterials,
                     assets::WeaponAnimationNodes, assets::ModelAssets>(world, weapon::model::setup_weapon,
                                                                        "setup_weapon", true);
    }
    // MusicChannel stands for all seven channels here, since desktop's AudioPlugin registers them
    // together.
    run_if_ready<UserSettings, audio::custom::CustomSounds, ea::AssetServer, assets::AudioAssets,
                 engine::audio::AudioChannel<audio::MusicChannel>>(world, audio::desktop::audio_setup, "audio_setup",
                                                                   true);
    // Comes last and outside the phase test, so each applied change leads to one upload attempt,
    // in a drill or in the menus.
    upload_user_settings(world);
}

// Writes into the shared materials, so whatever uses them changes without being respawned. `drawn`
// remembers the theme last painted on the grid; it starts empty, which equals no theme, so the
// first run always paints.
void update_global_resources(engine::Res<material::GlobalMaterials> materials, engine::Res<UserSettings> settings,
                             engine::ResMut<engine::asset::Assets<engine::render::Material>> standard,
                             engine::ResMut<engine::asset::Assets<engine::asset::Image>> images,
                             engine::Local<std::optional<qv_config::user_config::ThemeSettings>> drawn) {
    const auto& visual = settings->visual;
    auto* target = standard->get_mut(materials->target);
    auto* alt_target = standard->get_mut(materials->alt_target);
    auto* grid = standard->get_mut(materials->grid);
    // Once GlobalMaterials exists its three handles must resolve; a missing one is treated as a
    // broken invariant and stops the game instead of being skipped.
    if (target == nullptr || alt_target == nullptr || grid == nullptr) engine::panic("Missing shared material");
    // Theme colours are sRGB while the material holds linear values, so the colour is converted
    // before it is stored.
    const auto colour = visual.theme.target_color.to_srgb();
    target->standard.base_color = engine::render::srgb_to_linear({colour.c0, colour.c1, colour.c2, colour.alpha});
    target->standard.perceptual_roughness = visual.target_roughness;
    // The alternative target follows the roughness only; its colour is not touched here.
    alt_target->standard.perceptual_roughness = visual.target_roughness;

    // Box rooms and glTF levels with custom textures both draw their walls with the grid material:
    // a new theme shows on either. The image is shared, so redrawing it in place is enough.
    if (*drawn == visual.theme) return;
    auto* image = images->get_mut(grid->standard.base_color_texture);
    if (image == nullptr) engine::panic("Missing grid image");
    material::grid::draw_grid_image(visual.theme, *image);
    *drawn = visual.theme;
}

// The nested optional keeps two cases apart: an empty outer value means that this has not run yet,
// and an empty inner one means that the setting holds no animation. A plain optional would mistake
// a first run without an animation for no change.
void update_target_death(
    engine::Commands commands, engine::Res<UserSettings> settings,
    engine::Query<engine::Entity, engine::With<target::death::TargetDeath>> dying,
    engine::Local<std::optional<std::optional<qv_config::user_config::TargetDespawnAnimation>>> last_seen) {
    const auto animation = settings->visual.target_despawn_animation;
    // Changes to other settings stop here and leave dying targets as they are.
    if (*last_seen && **last_seen == animation) return;
    *last_seen = animation;
    for (engine::Entity entity : dying) {
        // Components cannot be removed while the query is being walked, so the work is queued. The
        // target may have despawned by the time the command runs, hence the check inside.
        commands.add([entity](engine::World& world) {
            if (!world.contains(entity)) return;
            // The child ids are copied out first, because removing components can move entity data
            // and leave the Children pointer dangling.
            std::vector<engine::Entity> dressed{entity};
            if (const auto* children = world.get<engine::Children>(entity)) {
                dressed.insert(dressed.end(), children->entities.begin(), children->entities.end());
            }
            // Strips all three death materials from the target and its direct children, whichever
            // animation put them there, so that none remains beside the new one.
            for (engine::Entity e : dressed) {
                if (!world.contains(e)) continue;
                world.entity(e).remove<material::MeshMaterial<material::holo::HoloMaterial>,
                                       material::MeshMaterial<material::DissolveStandardMaterial>,
                                       material::MeshMaterial<material::GlowStandardMaterial>>();
            }
            // Dresses the target again only after the old materials are gone.
            material::death::death_material_command(world, entity);
        });
    }
}

// Collects the entities first and despawns them afterwards, because despawning inside a query loop
// would change the storage being walked. What is removed here is built again by the set-ups that
// apply_user_settings runs next.
void update_user_settings(engine::World& world) {
    std::vector<engine::Entity> rebuilt;
    for (engine::Entity e : world.query<engine::Entity, engine::With<ui::hud::Hud>>()) rebuilt.push_back(e);
    for (engine::Entity e : world.query<engine::Entity, engine::With<ui::fps::FpsText>>()) rebuilt.push_back(e);
    for (engine::Entity e : world.query<engine::Entity, engine::With<weapon::model::WeaponModel>>()) rebuilt.push_back(e);
    for (engine::Entity e : world.query<engine::Entity, engine::With<weapon::model::tracer::BulletTracer>>())
        rebuilt.push_back(e);
    for (engine::Entity e : world.query<engine::Entity, engine::With<target::bar::StatusBar>>()) rebuilt.push_back(e);
    // Despawning is recursive, so an entity in the list may already have gone with its parent; the
    // check skips it.
    for (engine::Entity e : rebuilt) {
        if (world.contains(e)) engine::despawn_recursive(world, e);
    }
}

void update_video_settings(engine::Commands commands, engine::Res<VideoSettings> video,
                           engine::Res<UserSettings> user, engine::Res<qv_config::game_config::GameSettings> drill,
                           engine::Query<engine::Entity, engine::render::Camera3d&,
                                         engine::With<camera::PlayerCamera>> cameras,
                           engine::Query<player::Player&> players,
                           engine::Query<engine::render::DirectionalLight&> lights,
                           engine::ResMut<engine::render::DirectionalLightShadowMap> shadow_map) {
    for (auto [entity, camera] : cameras) {
        camera.render_scale = video->effective_render_scale();
        camera.msaa_samples = video->msaa_samples();
        // The component's presence is the switch, so turning bloom off means removing it rather
        // than changing a value.
        if (video->bloom) {
            commands.entity(entity).insert(engine::render::Bloom{});
        } else {
            commands.entity(entity).remove<engine::render::Bloom>();
        }
    }
    // Called as a plain function with this system's own parameters, so the players are updated
    // here and now rather than through another queued system.
    update_player_fov(user, drill, players);
    // Level 1 gives a 1024 map and level 2 or more gives 4096. Level 0 also selects 1024, but the
    // loop below then turns the shadows off.
    const std::uint32_t size = video->shadows >= 2 ? 4096 : 1024;
    if (shadow_map->size != size) shadow_map->size = size;
    for (engine::render::DirectionalLight& light : lights) light.shadows_enabled = video->shadows != 0;
}

// Stores the angle in the drill's convention. Unlike create_camera it makes no vertical
// conversion, so readers of base_fov must do that themselves.
void update_player_fov(engine::Res<UserSettings> user, engine::Res<qv_config::game_config::GameSettings> drill,
                       engine::Query<player::Player&> players) {
    const float fov = qv_config::game_config::convert_fov(*drill, *user);
    for (player::Player& player : players) player.base_fov = fov;
}

void update_anisotropic_filtering(engine::Res<VideoSettings> video,
                                  engine::ResMut<engine::render::ImageAnisotropy> anisotropy) {
    const auto value = video->effective_anisotropy();
    // read() looks at the value without marking the resource as changed; the mutable access
    // happens only when the value differs.
    if (anisotropy.read().value != value) anisotropy->value = value;
}

// Blocks until the request is done, so it runs inside a job. The outcome is dropped on purpose: an
// upload that fails is neither retried nor reported to the caller.
void post_user_settings(const std::string& base_url, const interop::http::Session& session, std::string body) {
    auto request =
        interop::http::json_request(interop::http::Method::Post, base_url, "/rustoptions/edit", session, std::move(body));
    if (!request) return;
    (void)interop::http::send(*request);
}

// Needs the settings, the launch options and the site's session data; if one of them is missing,
// nothing is sent.
void upload_user_settings(engine::World& world) {
    const auto* settings = world.get_resource<UserSettings>();
    const auto* launch = world.get_resource<launch::LaunchOptions>();
    const auto* store = world.get_resource<webview::WebviewStore>();
    if (settings == nullptr || launch == nullptr || store == nullptr) return;
    // Uploads are suspended only when the resource exists and is held; its absence means that they
    // may go ahead.
    if (const auto* upload = world.get_resource<UserSettingsUpload>(); upload != nullptr && upload->held) return;
    interop::http::Session session{store->cookie, store->user_agent, launch->credential};
    // The settings are written to text here, before the job starts, so it carries a snapshot that
    // later changes cannot disturb. The lambda is mutable because the body is moved out of its
    // capture.
    interop::spawn_io_job([base = launch->base_url, session = std::move(session),
                           body = qv_config::user_config::write_user_settings(*settings)]() mutable {
        post_user_settings(base, session, std::move(body));
    });
}

} // namespace quorvex::game::config::updater
