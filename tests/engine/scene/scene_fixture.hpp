/*
 * Gives the scene tests one parsed glTF document and a lookup of spawned entities by name.
 */
#pragma once

#include "qv_test/source_root.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/world.hpp"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <memory>
#include <string>

namespace engine::scene::testing {

inline std::shared_ptr<const tinygltf::Model> fixture_document() {
  // Parsed on the first call and then shared: an inline function has one such static across all
  // source files of the program. The const keeps one test from changing the document for the
  // others.
  static std::shared_ptr<const tinygltf::Model> document = [] {
    auto model = std::make_shared<tinygltf::Model>();
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    bool ok = loader.LoadASCIIFromFile(model.get(), &err, &warn,
                                       std::string(qv_test::source_root()) + "/tests/engine/scene/animated_box.gltf");
    EXPECT_TRUE(ok) << err;
    return model;
  }();
  return document;
}

inline asset::GltfScene fixture_scene() { return asset::GltfScene{fixture_document(), 0, "Main"}; }

// Returns the first match in the order of descendants(), so with repeated names the later ones are
// not found. No match gives the placeholder entity, which callers compare against.
inline Entity find_named(const World& world, Entity from, const std::string& name) {
  for (Entity e : descendants(world, from))
    if (const Name* n = world.get<Name>(e); n && n->text == name) return e;
  return Entity::placeholder();
}

}  // namespace engine::scene::testing
