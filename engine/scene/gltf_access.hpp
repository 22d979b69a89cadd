#pragma once

// Reading tinygltf documents: accessors, images, extras. Internal to the scene module.

#include "engine/render/mesh.hpp"
#include "engine/scene/scene.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
class Value;
struct Primitive;
struct Image;
}  // namespace tinygltf

namespace engine::scene {

// Every element of an accessor as floats (normalised integers mapped to [0, 1] or [-1, 1]),
// `components` per element.
std::expected<std::vector<float>, Error> read_floats(const tinygltf::Model& model, int accessor, int components);
std::expected<std::vector<std::uint32_t>, Error> read_indices(const tinygltf::Model& model, int accessor);
std::expected<render::Mesh, Error> read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive);
std::expected<std::vector<std::uint8_t>, Error> rgba8_pixels(const tinygltf::Image& image);
// None when the value is empty.
std::optional<std::string> extras_json(const tinygltf::Value& value);
// Parent node of every node, -1 for none.
std::vector<int> node_parents(const tinygltf::Model& model);
int top_level_node(const std::vector<int>& parents, int node);

}  // namespace engine::scene
