#pragma once
// The level a drill is played in: a box room built from three sizes, or a glTF map downloaded
// from the web service and fitted to the drill through its named nodes (level/gltf.hpp). Built on
// entering LoadLevel; the drill waits in that phase until the map and its target models are in.

#include <array>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/render/components.hpp"
#include "engine/render/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "engine/state/state.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/material/global.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/gltf.hpp"
#include "simple_assets/simple_assets.hpp"

namespace engine {
class App;
}

namespace quorvex::game::level {

inline constexpr const char* map_download_failed = "Failed to download map file";
inline constexpr const char* target_model_download_failed = "Failed to download target model file";
inline constexpr const char* collision_mesh_failed = "Failed to generate collision mesh from map";

// Level geometry: a box-room wall, the map's scene root, or a movement-area wall of a map.
struct LevelEnvironment {};

// On every map mesh with a standard material, so settings changes find the map's materials.
struct LevelMaterial {};

// The one-shot guards of a map's player nodes, reset when a level starts loading, what went wrong
// while its nodes were applied (reported instead of starting the drill), and whether the level is
// built and only its drawing is still being readied.
struct MapLoading {
    bool player_spawn_applied = false;
    bool player_move_applied = false;
    std::optional<std::string> failure;
    bool built = false;
};

// The three meshes of a box room, with the grid repeating once per world unit on its faces:
// floor and ceiling, the walls across x, the walls across z.
std::array<engine::render::Mesh, 3> box_room_meshes(glm::vec3 size);

using PlayerCameras = engine::Query<engine::Entity, engine::With<camera::PlayerCamera>>;

// On entering LoadLevel: builds the box room or starts the map's download, and sets the sky.
void setup_level(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings,
                 engine::Res<launch::LaunchOptions> launch,
                 engine::Option<engine::Res<engine::asset::AssetServer>> server,
                 engine::Option<engine::Res<material::GlobalMaterials>> materials,
                 engine::Option<engine::ResMut<engine::asset::Assets<engine::render::Mesh>>> meshes,
                 engine::Option<engine::Res<assets::ImageAssets>> images, engine::ResMut<MapLoading> loading,
                 PlayerCameras cameras);

using MapRoots = engine::Query<engine::Entity, const engine::scene::SceneRoot&, const engine::scene::SceneInstanceReady*,
                               const engine::scene::SceneSpawnError*, engine::With<LevelEnvironment>>;
using TargetModelRoots = engine::Query<const engine::scene::SceneRoot&, const engine::scene::SceneInstanceReady*,
                                       const engine::scene::SceneSpawnError*,
                                       engine::With<target::gltf::TargetLoadIndex>>;

// Every frame of LoadLevel: moves the drill on to its countdown once the level is in and the frames
// drawn under the loading screen since have readied all they draw, or reports what kept it from
// loading.
void wait_for_level_load(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings,
                         engine::Option<engine::Res<engine::asset::AssetServer>> server,
                         engine::Option<engine::Res<simple_assets::AssetProgressTracker>> progress,
                         engine::ResMut<MapLoading> loading, MapRoots maps, TargetModelRoots models,
                         engine::Option<engine::Res<engine::render::RenderStats>> drawn,
                         engine::NextState<state::GamePhase>& next);

// MapLoading, scene spawning, and the two level systems.
struct LevelPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::level
