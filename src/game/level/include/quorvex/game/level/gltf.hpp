#pragma once
// A glTF map's named nodes: where the player stands and may walk, where targets appear, the
// return-to-centre point and the solid meshes. As the map's scene spawns, each marked node queues
// its change of the drill record or its colliders; once the whole map is in, finish_map_load
// reconciles the drill's volumes with what the map supplied.

#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/scene/scene.hpp"
#include "qv_config/game_config/level.hpp"

namespace engine {
class World;
}

namespace quorvex::game::level::gltf {

// Fixed when the map starts loading.
struct MapHookData {
    // Target areas from the map are flat in z.
    bool random_2d = false;
    // The map's meshes take the level grid's texture.
    bool custom_textures = false;
};

// The scene hook of a map root: dispatch_map_node for every spawned entity.
engine::scene::SceneHook map_hook(MapHookData data);

// Queues what one spawned entity of the map asks for; changes nothing directly.
void dispatch_map_node(engine::scene::SceneHookContext& context, const MapHookData& data);

// After the map has loaded: the target-area fix, the movement-area fix, the relative spawn point,
// in this order; one that cannot apply leaves the next to run.
void finish_map_load(engine::World& world, engine::Entity root);

// The cuboid an entity's bounding box covers in the world.
qv_config::game_config::level::CuboidVolume cuboid_from_node(const engine::World& world, engine::Entity entity);

// The number of units a movement area is at least wide along each horizontal axis.
inline constexpr float min_movement_width = 2.0f;

}  // namespace quorvex::game::level::gltf
