#include "engine/render/frame/shadow_reach.hpp"

#include <cmath>

namespace engine::render {

ShadowReach::ShadowReach(glm::vec3 light_direction, float sweep, float margin)
    : half_sweep_(glm::normalize(light_direction) * (0.5f * sweep)), margin_(margin) {
  glm::vec3 l = glm::normalize(light_direction);
  // A box swept along l and a box have their separating planes among the box axes and each
  // axis crossed with l (the face normals of their Minkowski difference).
  axes_[0] = {1, 0, 0};
  axes_[1] = {0, 1, 0};
  axes_[2] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) axes_[3 + i] = glm::cross(axes_[i], l);
}

void ShadowReach::add_caster(const std::optional<Aabb>& box) {
  if (!box) {
    unbounded_caster_ = true;
    return;
  }
  volumes_.push_back({box->center + half_sweep_, box->half_extents});
}

bool ShadowReach::reaches(const std::optional<Aabb>& receiver) const {
  if (unbounded_caster_) return true;
  if (volumes_.empty()) return false;
  if (!receiver) return true;
  glm::vec3 grown = receiver->half_extents + glm::vec3(margin_);
  for (const Aabb& volume : volumes_) {
    glm::vec3 half = volume.half_extents + grown;
    glm::vec3 between = receiver->center - volume.center;
    bool separated = false;
    for (const glm::vec3& n : axes_) {
      float extent = glm::dot(half, glm::abs(n)) + std::abs(glm::dot(half_sweep_, n));
      if (std::abs(glm::dot(between, n)) > extent) {
        separated = true;
        break;
      }
    }
    if (!separated) return true;
  }
  return false;
}

}  // namespace engine::render
