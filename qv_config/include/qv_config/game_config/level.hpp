#pragma once

#include <glm/ext/quaternion_float.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <variant>

#include "qv_config/meta.hpp"
#include "qv_config/vectors.hpp"

namespace qv_config::game_config::level {

struct GltfMap {
  std::string url;
  // The map brings its own textures.
  bool custom_textures = false;
  bool operator==(const GltfMap&) const = default;
};

// A box room; `size` is its width (x), height (y) and depth (z).
struct BoxMap {
  glm::vec3 size{0.0f};
  bool operator==(const BoxMap&) const = default;
};

struct MapConfig : std::variant<GltfMap, BoxMap> {
  using variant::variant;
  bool operator==(const MapConfig&) const = default;
};

// Corners of an axis-aligned box.
struct Aabb {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
  bool operator==(const Aabb&) const = default;
};

struct PointVolume {
  glm::vec3 position{0.0f};
  bool operator==(const PointVolume&) const = default;
};

struct CuboidVolume {
  glm::vec3 center{0.0f};
  // Full edge lengths along the box's own axes.
  glm::vec3 size{0.0f};
  glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);

  // The smallest axis-aligned box holding the rotated box. The rotation is used as stored, even
  // when it is not of unit length, so that drill play bounds exactly what the drill says.
  Aabb aabb() const;

  bool operator==(const CuboidVolume&) const = default;
};

// One of the drill's places, referred to by its position in the drill's list.
struct Volume : std::variant<PointVolume, CuboidVolume> {
  using variant::variant;

  Aabb aabb() const;

  bool operator==(const Volume&) const = default;
};

constexpr auto describe(meta::Of<MapConfig>) {
  using namespace meta;
  return tagged<MapConfig>(
      "qv_config::game_config::level", "MapConfig", adjacent("type", "value"),
      struct_variant<GltfMap>("GltfMap", field("url", &GltfMap::url),
                              field("custom_textures", &GltfMap::custom_textures)),
      tuple_variant<BoxMap>("BoxMap", &BoxMap::size));
}

constexpr auto describe(meta::Of<PointVolume>) {
  using namespace meta;
  return tuple_record<PointVolume>("qv_config::game_config::level", "PointVolume",
                                   &PointVolume::position);
}

constexpr auto describe(meta::Of<CuboidVolume>) {
  using namespace meta;
  return record<CuboidVolume>(
      "qv_config::game_config::level", "CuboidVolume", field("center", &CuboidVolume::center),
      field("size", &CuboidVolume::size), field("rotation", &CuboidVolume::rotation));
}

constexpr auto describe(meta::Of<Volume>) {
  using namespace meta;
  return tagged<Volume>(
      "qv_config::game_config::level", "Volume", adjacent("type", "value"),
      tuple_variant<PointVolume>("Point", &PointVolume::position),
      struct_variant<CuboidVolume>("Cuboid", field("center", &CuboidVolume::center),
                                   field("size", &CuboidVolume::size),
                                   field("rotation", &CuboidVolume::rotation)));
}

}  // namespace qv_config::game_config::level
