/*
 * Computes axis-aligned bounding boxes for level volumes; a point yields a box of zero size, a
 * cuboid the box around its rotated shape.
 */
#include "qv_config/game_config/level.hpp"

#include <cmath>

namespace qv_config::game_config::level {

Aabb CuboidVolume::aabb() const {
  const glm::vec3 half = size * 0.5f;
  const float x = rotation.x;
  const float y = rotation.y;
  const float z = rotation.z;
  const float w = rotation.w;
  // The rotation matrix by the unit-quaternion formula, without normalising first.
  const float r[3][3] = {
      {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w)},
      {2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w)},
      {2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)},
  };
  // Absolute values give the farthest corner's reach on each world axis: size (2, 4, 6) turned 90
  // degrees about z gives extent (2, 1, 3).
  glm::vec3 extent{0.0f};
  for (int row = 0; row < 3; ++row) {
    extent[row] =
        std::abs(r[row][0]) * half.x + std::abs(r[row][1]) * half.y + std::abs(r[row][2]) * half.z;
  }
  return Aabb{center - extent, center + extent};
}

Aabb Volume::aabb() const {
  if (const auto* point = std::get_if<PointVolume>(this)) {
    return Aabb{point->position, point->position};
  }
  return std::get<CuboidVolume>(*this).aabb();
}

}  // namespace qv_config::game_config::level
