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

// A rectangle of pixels, `x0` and `y0` inclusive, `x1` and `y1` exclusive.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

bool overlaps(const PixelRect& a, const PixelRect& b);

// Pixels of a `width` x `height` target that a box can cover, seen through `clip_from_world`;
// nullopt when none. A box reaching behind the camera is clipped at the eye's plane.
std::optional<PixelRect> screen_rect(const Aabb& box, const glm::mat4& clip_from_world, int width, int height);

// Pixels where a caster's shadow can fall: its box widened by `margin` and swept along the light
// until it has left `scene` (everything that can receive the shadow), seen through
// `clip_from_world`. nullopt when none of it is on screen.
std::optional<PixelRect> shadow_footprint(const Aabb& caster, glm::vec3 light_direction, const Aabb& scene,
                                          float margin, const glm::mat4& clip_from_world, int width, int height);

// Joins overlapping rectangles, then the pairs whose union adds the fewest pixels, until at most
// `max_count` remain. Every pixel of the input stays covered.
std::vector<PixelRect> merge_rects(std::vector<PixelRect> rects, std::size_t max_count);

}  // namespace engine::render
