#include "engine/render/frame/shadow_reach.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

namespace {

// Bounds on screen of the convex hull of `points`: the points in front of the camera, and where the
// segments between those and the points behind cross the plane just in front of the eye.
std::optional<PixelRect> hull_rect(const glm::vec3* points, std::size_t count, const glm::mat4& clip_from_world,
                                   int width, int height) {
  constexpr float eye = 1e-4f;
  constexpr std::size_t max_points = 16;
  std::array<glm::vec4, max_points> clip{};
  count = std::min(count, max_points);
  for (std::size_t i = 0; i < count; ++i) clip[i] = clip_from_world * glm::vec4(points[i], 1.0f);
  glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
  bool any = false;
  auto add = [&](const glm::vec4& p) {
    glm::vec2 ndc = glm::vec2(p) / p.w;
    lo = glm::min(lo, ndc);
    hi = glm::max(hi, ndc);
    any = true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (clip[i].w < eye) continue;
    add(clip[i]);
    for (std::size_t j = 0; j < count; ++j)
      if (clip[j].w < eye) add(glm::mix(clip[i], clip[j], (clip[i].w - eye) / (clip[i].w - clip[j].w)));
  }
  if (!any || lo.x > 1.0f || lo.y > 1.0f || hi.x < -1.0f || hi.y < -1.0f) return std::nullopt;
  // One pixel more on each side covers rasterisation at the edges and rounding.
  auto to_pixels = [](float ndc, int size, bool upper) {
    float p = (std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * static_cast<float>(size);
    return std::clamp(upper ? static_cast<int>(std::ceil(p)) + 1 : static_cast<int>(std::floor(p)) - 1, 0, size);
  };
  PixelRect r{to_pixels(lo.x, width, false), to_pixels(lo.y, height, false), to_pixels(hi.x, width, true),
              to_pixels(hi.y, height, true)};
  if (r.empty()) return std::nullopt;
  return r;
}

std::array<glm::vec3, 8> corners(const Aabb& box) {
  std::array<glm::vec3, 8> out{};
  for (int i = 0; i < 8; ++i)
    out[i] = box.center + box.half_extents * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
  return out;
}

}  // namespace

std::optional<PixelRect> screen_rect(const Aabb& box, const glm::mat4& clip_from_world, int width, int height) {
  auto points = corners(box);
  return hull_rect(points.data(), points.size(), clip_from_world, width, height);
}

std::optional<PixelRect> shadow_footprint(const Aabb& caster, glm::vec3 light_direction, const Aabb& scene,
                                          float margin, const glm::mat4& clip_from_world, int width, int height) {
  glm::vec3 l = glm::normalize(light_direction);
  Aabb grown{caster.center, caster.half_extents + glm::vec3(margin)};
  Aabb room{scene.center, scene.half_extents + glm::vec3(margin)};
  // How far along the light the grown box goes before all of it has left the grown scene: where
  // its centre leaves, plus its own reach along the light.
  float exit = std::numeric_limits<float>::max();
  for (int axis = 0; axis < 3; ++axis) {
    if (std::abs(l[axis]) < 1e-6f) continue;
    float wall = l[axis] > 0 ? room.max()[axis] : room.min()[axis];
    exit = std::min(exit, (wall - grown.center[axis]) / l[axis]);
  }
  exit = std::max(exit, 0.0f) + glm::dot(grown.half_extents, glm::abs(l));
  std::array<glm::vec3, 16> points{};
  auto near_corners = corners(grown);
  for (int i = 0; i < 8; ++i) {
    points[i] = near_corners[i];
    points[8 + i] = near_corners[i] + l * exit;
  }
  return hull_rect(points.data(), points.size(), clip_from_world, width, height);
}

std::vector<PixelRect> merge_rects(std::vector<PixelRect> rects, std::size_t max_count) {
  std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
  auto join = [](const PixelRect& a, const PixelRect& b) {
    return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  };
  max_count = std::max<std::size_t>(max_count, 1);
  for (bool joined = true; joined;) {
    joined = false;
    std::size_t best_i = 0, best_j = 0;
    long long best_cost = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        // Overlapping rectangles would shade their common pixels twice: they are always joined.
        long long cost = overlaps(rects[i], rects[j])
                             ? std::numeric_limits<long long>::min()
                             : join(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
        if (cost < best_cost) {
          best_cost = cost;
          best_i = i;
          best_j = j;
        }
      }
    if (best_cost == std::numeric_limits<long long>::max()) break;
    if (best_cost == std::numeric_limits<long long>::min() || rects.size() > max_count) {
      rects[best_i] = join(rects[best_i], rects[best_j]);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_j));
      joined = true;
    }
  }
  return rects;
}

}  // namespace engine::render
