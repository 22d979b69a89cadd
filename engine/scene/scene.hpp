#pragma once

// glTF scenes as entities: a SceneRoot entity gets the scene's nodes as descendants, each node an
// entity with Name, Transform, Visibility and (when the node has any) GltfExtras; every primitive of
// a node's mesh is a child entity with Mesh3d, MeshMaterial3d and its Aabb.

#include "engine/asset/handle.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"

#include <expected>
#include <functional>
#include <string>

namespace engine::scene {

struct Error {
  std::string message;
};

// The node's glTF "extras" as JSON text.
struct GltfExtras {
  std::string value;
};

// Spawn this scene under the entity that carries it.
struct SceneRoot {
  asset::Handle<asset::GltfScene> scene;
};

// Inserted on a SceneRoot entity once its scene has been spawned and its hook has run.
struct SceneInstanceReady {};

struct SceneHookContext {
  const World& world;
  Entity entity;
  Entity root;
  Commands& commands;
};

// On a SceneRoot entity: called once for every entity spawned from its scene, nodes and
// primitives alike, in spawn order (a node before its children), after the whole scene exists.
// Changes go through the commands, which are applied after the last call.
struct SceneHook {
  std::function<void(SceneHookContext&)> hook;
};

// Spawns the scene's nodes under `root` and runs `hook` (which may be empty). The document's
// meshes, materials and images become assets once per document and are shared by every instance.
std::expected<void, Error> spawn_gltf_scene(World& world, const asset::GltfScene& scene, Entity root,
                                            const SceneHook* hook = nullptr);

// Inserted instead of SceneInstanceReady when the scene cannot be spawned; not retried.
struct SceneSpawnError {
  std::string message;
};

// Spawns every SceneRoot whose scene has loaded and that has neither SceneInstanceReady nor
// SceneSpawnError yet.
void spawn_scenes(World& world);

}  // namespace engine::scene
