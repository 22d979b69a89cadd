#pragma once

// Which receivers a directional light's shadow casters can darken, decided from bounding boxes, so
// that a receiver out of every shadow's reach is drawn without shadow-map lookups.

#include "engine/render/mesh.hpp"

#include <glm/glm.hpp>

#include <array>
#include <optional>
#include <vector>

namespace engine::render {

// Each caster's box swept away from the light by `sweep` (the depth of the shadow map) bounds
// where its shadow can fall. A receiver's box, widened by `margin` (how far the lookups reach
// beyond the surface: filter footprint and normal offset), either meets one of these volumes or
// needs no lookups. A caster or receiver without bounds is taken to meet everything.
class ShadowReach {
 public:
  ShadowReach(glm::vec3 light_direction, float sweep, float margin);

  void add_caster(const std::optional<Aabb>& box);
  bool reaches(const std::optional<Aabb>& receiver) const;

 private:
  glm::vec3 half_sweep_;
  float margin_;
  std::array<glm::vec3, 6> axes_{};
  std::vector<Aabb> volumes_;  // caster boxes moved half the sweep along the light
  bool unbounded_caster_ = false;
};

}  // namespace engine::render
