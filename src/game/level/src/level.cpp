#include "quorvex/game/level/level.hpp"

#include <variant>

#include "engine/app/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/components.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/level/gltf.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "quorvex/game/util/remote_path.hpp"

namespace quorvex::game::level {

namespace gc = qv_config::game_config;
using engine::asset::LoadState;
using ui::error_report::ErrorKind;

std::array<engine::render::Mesh, 3> box_room_meshes(glm::vec3 size) {
    const glm::vec3 half = size * 0.5f;
    std::array<engine::render::Mesh, 3> meshes{
        engine::render::cuboid({half.x, 0.005f, half.z}),
        engine::render::cuboid({0.005f, half.y, half.z}),
        engine::render::cuboid({half.x, half.y, 0.005f}),
    };
    const glm::vec2 scales[3] = {{size.x, size.z}, {size.y, size.z}, {size.x, size.y}};
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (meshes[i].uvs.size() != meshes[i].positions.size()) engine::panic("Mesh is expected to have UVs");
        for (glm::vec2& uv : meshes[i].uvs) uv *= scales[i];
    }
    return meshes;
}

namespace {

// The six walls of a box room, in their spawn order: translation, mesh, collider half extents.
struct Wall {
    glm::vec3 translation;
    std::size_t mesh;
    glm::vec3 collider;
};

std::array<Wall, 6> box_room_walls(glm::vec3 size) {
    const glm::vec3 h = size * 0.5f;
    return {{
        {{0.0f, -h.y, 0.0f}, 0, {h.x, 0.01f, h.z}},
        {{0.0f, h.y, 0.0f}, 0, {h.x, 0.01f, h.z}},
        {{h.x, 0.0f, 0.0f}, 1, {0.01f, h.y, h.z}},
        {{-h.x, 0.0f, 0.0f}, 1, {0.01f, h.y, h.z}},
        {{0.0f, 0.0f, -h.z}, 2, {h.x, h.y, 0.01f}},
        {{0.0f, 0.0f, h.z}, 2, {h.x, h.y, 0.01f}},
    }};
}

const engine::StateScoped<state::InGame> in_game{state::InGame{}};

}  // namespace

void setup_level(engine::Commands commands, engine::Res<gc::GameSettings> settings,
                 engine::Res<launch::LaunchOptions> launch, engine::Option<engine::Res<engine::asset::AssetServer>> server,
                 engine::Option<engine::Res<material::GlobalMaterials>> materials,
                 engine::Option<engine::ResMut<engine::asset::Assets<engine::render::Mesh>>> meshes,
                 engine::Option<engine::Res<assets::ImageAssets>> images, engine::ResMut<MapLoading> loading,
                 PlayerCameras cameras) {
    bool sky = false;
    *loading = MapLoading{};
    if (const auto* box = std::get_if<gc::level::BoxMap>(&settings->map)) {
        std::array<engine::asset::Handle<engine::render::Mesh>, 3> handles;
        // Without a renderer (headless play) the room is only its colliders.
        const bool drawn = meshes.has_value() && materials.has_value();
        if (drawn) {
            auto built = box_room_meshes(box->size);
            for (std::size_t i = 0; i < handles.size(); ++i) handles[i] = (*meshes)->add(std::move(built[i]));
        }
        for (const Wall& wall : box_room_walls(box->size)) {
            auto entity = commands.spawn(engine::Transform::from_translation(wall.translation),
                                         engine::physics::Collider::cuboid(wall.collider.x, wall.collider.y,
                                                                           wall.collider.z),
                                         LevelEnvironment{}, in_game);
            if (drawn) {
                entity.insert(engine::render::Mesh3d{handles[wall.mesh]},
                              engine::render::MeshMaterial3d{(*materials)->grid});
            }
        }
    } else {
        const auto& map = std::get<gc::level::GltfMap>(settings->map);
        sky = !map.custom_textures;
        if (!server.has_value()) engine::panic("the asset server is missing");
        const auto path = util::remote_asset_path(launch->base_url, map.url);
        engine::asset::Handle<engine::asset::GltfScene> scene;
        if (path) {
            scene = (*server)->load<engine::asset::GltfScene>(*path);
        } else {
            QV_LOG_ERROR("The map path \"{}\" does not name a file of the web service", engine::log::shown_text(map.url));
        }
        const gltf::MapHookData data{settings->spawning_mode == gc::target::TargetSpawningMode::RandomInSpawnArea2D,
                                     map.custom_textures};
        commands.spawn(engine::Name("Map"), engine::scene::SceneRoot{scene}, gltf::map_hook(data), LevelEnvironment{},
                       in_game, engine::Transform{}, engine::Visibility{});
    }

    for (engine::Entity camera : cameras) {
        if (sky && images.has_value()) {
            engine::render::Skybox skybox;
            skybox.image = (*images)->skybox_specular;
            skybox.brightness = 50000.0f;
            skybox.rotation = glm::quat(0.70710677f, 0.0f, -0.70710677f, 0.0f);
            commands.entity(camera).insert(std::move(skybox));
        } else {
            commands.entity(camera).remove<engine::render::Skybox>();
        }
    }
}

void wait_for_level_load(engine::Commands commands, engine::Res<gc::GameSettings> settings,
                         engine::Option<engine::Res<engine::asset::AssetServer>> server,
                         engine::Option<engine::Res<simple_assets::AssetProgressTracker>> progress,
                         engine::ResMut<MapLoading> loading, MapRoots maps, TargetModelRoots models,
                         engine::Option<engine::Res<engine::render::RenderStats>> drawn,
                         engine::NextState<state::GamePhase>& next) {
    // Where frames are drawn, the level is drawn under the loading screen once more before the
    // countdown, which then waits until no frame under it leaves programs to build or first draws
    // to make for later: those would stall a frame that shows.
    if (loading->built) {
        if (!drawn.has_value() || !(*drawn)->last_frame.ready_pending) next.set(state::GamePhase::Countdown);
        return;
    }
    // Whether every target model is in and spawned, so that the frames under the cover draw it; a
    // failed one is reported.
    auto models_in = [&] {
        for (auto [scene_root, spawned, unspawnable] : models) {
            // A model whose address was refused never started loading.
            const LoadState state = scene_root.scene.is_valid() && server.has_value()
                                        ? (*server)->load_state(scene_root.scene)
                                        : LoadState::failed("");
            if (state.is_failed()) {
                if (!state.error().empty()) QV_LOG_ERROR("A target model did not load: {}", state.error());
                ui::error_report::report_error(commands, target_model_download_failed, ErrorKind::Network);
                return false;
            }
            if (state.is_loading() || (!spawned && !unspawnable)) return false;
        }
        return true;
    };
    if (std::holds_alternative<gc::level::BoxMap>(settings->map)) {
        // The targets are built from their models at the countdown, a box room or not.
        if (!models_in()) return;
        if (drawn.has_value()) {
            loading->built = true;
        } else {
            next.set(state::GamePhase::Countdown);
        }
        return;
    }
    if (maps.count() != 1) return;
    auto [root, scene_root, ready, spawn_error] = *maps.get_single();
    // A map whose address was refused never started loading: the same outcome as a failed download.
    const LoadState map_state =
        scene_root.scene.is_valid() && server.has_value() ? (*server)->load_state(scene_root.scene) : LoadState::failed("");
    if (map_state.is_failed()) {
        if (!map_state.error().empty()) QV_LOG_ERROR("The map did not load: {}", map_state.error());
        ui::error_report::report_error(commands, map_download_failed, ErrorKind::Network);
        return;
    }
    if (!models_in()) return;
    if (spawn_error) {
        ui::error_report::report_error(commands, "The map could not be built: " + spawn_error->message,
                                       ErrorKind::General);
        return;
    }
    if (!ready) return;
    if (loading->failure) {
        ui::error_report::report_error(commands, *loading->failure, ErrorKind::General);
        return;
    }
    if (progress.has_value() && server.has_value() && !(*progress)->all_loaded(**server)) return;

    commands.add([root](engine::World& world) {
        gltf::finish_map_load(world, root);
        // The map's nodes have rewritten the drill's volumes and references: a map that does not
        // fit the drill ends here, on the error screen, before anything resolves a reference.
        if (auto checked = world.resource<gc::GameSettings>().validate(); !checked) {
            auto report = world.commands();
            ui::error_report::report_error(report, "The map does not fit this drill: " + checked.error().message,
                                           ErrorKind::UnsupportedDrill);
            return;
        }
        if (world.contains_resource<engine::render::RenderStats>()) {
            world.resource_mut<MapLoading>().built = true;
        } else {
            world.resource_mut<engine::NextState<state::GamePhase>>().set(state::GamePhase::Countdown);
        }
    });
}

void LevelPlugin::build(engine::App& app) {
    app.init_resource<MapLoading>();
    app.add_systems(engine::OnEnter(state::GamePhase::LoadLevel),
                    engine::system(setup_level).in_set(DrillBuildSet::FromDrill));
    // Scenes appear as soon as their files are in, for the map and the target models alike.
    app.add_systems(engine::Update, engine::scene::spawn_scenes);
    app.add_systems(engine::Update, engine::system(wait_for_level_load)
                                        .after(engine::scene::spawn_scenes)
                                        .run_if(engine::in_state(state::GamePhase::LoadLevel)));
}

}  // namespace quorvex::game::level
