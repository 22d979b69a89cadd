// Any bytes as a glTF document (binary when they start with the binary magic, JSON text
// otherwise), read the way maps and target models are: every primitive into mesh data, every
// image into pixels, every node's extras, every animation into a clip, every scene into entities.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <tiny_gltf.h>

#include "engine/asset/loaders.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/gltf_access.hpp"
#include "engine/scene/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  auto document = engine::asset::parse_gltf(std::span(data, size), binary);
  if (!document) return 0;
  const tinygltf::Model& model = **document;
  for (const auto& mesh : model.meshes)
    for (const auto& primitive : mesh.primitives) (void)engine::scene::read_primitive(model, primitive);
  for (const auto& image : model.images) (void)engine::scene::rgba8_pixels(image);
  for (const auto& node : model.nodes) (void)engine::scene::extras_json(node.extras);
  for (std::size_t i = 0; i < model.animations.size(); ++i) {
    auto clip = engine::scene::clip_from_gltf(engine::asset::GltfAnimation{*document, int(i), model.animations[i].name});
    if (!clip) continue;
    for (const auto& curve : clip->curves)
      for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, clip->duration, clip->duration * 0.5f}) (void)curve.sample(t);
  }
  for (std::size_t i = 0; i < model.scenes.size(); ++i) {
    engine::World world;
    engine::Entity root = world.spawn();
    (void)engine::scene::spawn_gltf_scene(world, engine::asset::GltfScene{*document, int(i), model.scenes[i].name}, root);
  }
  return 0;
}
