#include "engine/render/frame/shadow_reach.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine::render {
namespace {

Aabb box(glm::vec3 center, glm::vec3 half) { return {center, half}; }

struct ReachCase {
  std::string name;
  glm::vec3 light_direction;
  Aabb receiver;
  bool reaches;
};

// One unit caster at the origin, its shadow swept 20 units, lookups reaching 0.1 beyond a surface.
TEST(ShadowReach, ReceiversMeetTheCastersSweptBox) {
  const glm::vec3 down{0, -1, 0};
  const glm::vec3 slanted = glm::normalize(glm::vec3(1, -1, 0));
  const ReachCase cases[] = {
      {"floor under the caster", down, box({0, -5, 0}, {10, 0.01f, 10}), true},
      {"floor patch beside the shadow", down, box({3, -5, 0}, {1, 0.01f, 1}), false},
      {"patch 0.05 beside the shadow, within the lookups' reach", down, box({2.05f, -5, 0}, {1.5f, 0.01f, 1}), true},
      {"patch 0.2 beside the shadow", down, box({2.2f, -5, 0}, {1.5f, 0.01f, 1}), false},
      {"ceiling above the caster", down, box({0, 5, 0}, {10, 0.01f, 10}), false},
      {"floor beyond the sweep", down, box({0, -25, 0}, {10, 0.01f, 10}), false},
      {"the caster itself", down, box({0, 0, 0}, {0.5f, 0.5f, 0.5f}), true},
      {"wall the slanted shadow runs into", slanted, box({4, 0, 0}, {0.01f, 10, 10}), true},
      {"wall behind the slanted light", slanted, box({-4, 0, 0}, {0.01f, 10, 10}), false},
      // Inside the box around the swept volume, but beside the diagonal band it covers.
      {"patch beside the slanted band", slanted, box({3, -0.3f, 0}, {0.5f, 0.5f, 0.5f}), false},
      {"patch on the slanted band", slanted, box({3, -3, 0}, {0.5f, 0.5f, 0.5f}), true},
  };
  for (const auto& c : cases) {
    ShadowReach reach(c.light_direction, 20.0f, 0.1f);
    reach.add_caster(box({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(reach.reaches(c.receiver), c.reaches) << c.name;
  }
}

// A camera 10 units from the origin looking at it, on a 200 x 100 picture.
glm::mat4 camera(glm::vec3 eye = {0, 2, 10}, glm::vec3 at = {0, 0, 0}) {
  return glm::perspective(glm::radians(60.0f), 2.0f, 0.1f, 100.0f) * glm::lookAt(eye, at, glm::vec3(0, 1, 0));
}

bool inside(const PixelRect& r, glm::vec2 p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// Every point where the caster's shadow lands on the room's floor and walls, found by marching
// rays from points of the caster along the light, is inside the footprint.
TEST(ShadowFootprint, HoldsWhereTheShadowLands) {
  const Aabb room = box({0, 0, 0}, {8, 3, 6});
  const Aabb caster = box({-1, -1, -2}, {0.5f, 0.5f, 0.5f});
  const float margin = 0.05f;
  for (glm::vec3 light : {glm::vec3(0, -1, 0), glm::vec3(-0.4f, -1, -0.5f), glm::vec3(1, -0.2f, 0.1f)}) {
    glm::mat4 clip = camera();
    auto rect = shadow_footprint(caster, light, room, margin, clip, 200, 100);
    ASSERT_TRUE(rect);
    EXPECT_LT(rect->area(), 200 * 100) << "a shadow is not the whole picture";
    glm::vec3 l = glm::normalize(light);
    for (float x = -0.5f; x <= 0.5f; x += 0.25f)
      for (float y = -0.5f; y <= 0.5f; y += 0.25f)
        for (float z = -0.5f; z <= 0.5f; z += 0.25f) {
          glm::vec3 p = caster.center + glm::vec3(x, y, z);
          // Where the ray leaves the room: the surface the shadow falls on.
          float t = 1e9f;
          for (int a = 0; a < 3; ++a)
            if (std::abs(l[a]) > 1e-6f) t = std::min(t, ((l[a] > 0 ? room.max()[a] : room.min()[a]) - p[a]) / l[a]);
          glm::vec4 c = clip * glm::vec4(p + l * t, 1.0f);
          if (c.w <= 0) continue;
          glm::vec2 pixel = (glm::vec2(c) / c.w * 0.5f + 0.5f) * glm::vec2(200, 100);
          if (pixel.x < 0 || pixel.x > 200 || pixel.y < 0 || pixel.y > 100) continue;
          EXPECT_TRUE(inside(*rect, pixel)) << "light " << light.x << "," << light.y << "," << light.z << ": ("
                                            << pixel.x << ", " << pixel.y << ") outside";
        }
  }
}

TEST(ShadowFootprint, OffScreenAndBehindTheEye) {
  const Aabb room = box({0, 0, 0}, {8, 3, 6});
  const glm::vec3 down{0, -1, 0};
  // Looking at the ceiling's far corner, away from a caster low down near the camera.
  EXPECT_FALSE(shadow_footprint(box({-6, -2, 4}, {0.3f, 0.3f, 0.3f}), down, room, 0.05f,
                                camera({0, 0, 0}, {8, 3, -6}), 200, 100));
  // A caster behind the camera whose shadow reaches the floor in front of it: the rect is kept,
  // clipped at the eye, and reaches the bottom of the picture.
  auto behind = shadow_footprint(box({0, 1, 11}, {0.5f, 0.5f, 0.5f}), glm::vec3(0, -1, -2), room, 0.05f, camera(),
                                 200, 100);
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->y0, 0);

  auto whole = screen_rect(box({0, 0, 0}, {50, 50, 50}), camera(), 200, 100);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (PixelRect{0, 0, 200, 100})) << "a box around the camera covers everything";
}

TEST(MergeRects, JoinsOverlapsThenTheCheapestPairs) {
  struct Case {
    std::string name;
    std::vector<PixelRect> in;
    std::size_t max_count;
    std::vector<PixelRect> out;
  };
  const Case cases[] = {
      {"apart and few enough", {{0, 0, 10, 10}, {50, 50, 60, 60}}, 8, {{0, 0, 10, 10}, {50, 50, 60, 60}}},
      {"overlapping", {{0, 0, 10, 10}, {5, 5, 20, 20}}, 8, {{0, 0, 20, 20}}},
      {"chain of overlaps", {{0, 0, 10, 10}, {8, 0, 18, 10}, {16, 0, 26, 10}}, 8, {{0, 0, 26, 10}}},
      {"too many: the nearest pair joins",
       {{0, 0, 10, 10}, {12, 0, 22, 10}, {100, 100, 110, 110}},
       2,
       {{0, 0, 22, 10}, {100, 100, 110, 110}}},
      {"empty ones dropped", {{0, 0, 0, 10}, {5, 5, 6, 6}}, 8, {{5, 5, 6, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_rects(c.in, c.max_count), c.out) << c.name;
}

TEST(ShadowReach, UnknownBoundsAndMissingCasters) {
  const glm::vec3 down{0, -1, 0};
  const Aabb far_away = box({100, 0, 0}, {1, 1, 1});

  ShadowReach none(down, 20.0f, 0.1f);
  EXPECT_FALSE(none.reaches(far_away)) << "without casters nothing is shadowed";
  EXPECT_FALSE(none.reaches(std::nullopt));

  ShadowReach bounded(down, 20.0f, 0.1f);
  bounded.add_caster(box({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(bounded.reaches(std::nullopt)) << "a receiver without bounds may be anywhere";

  ShadowReach unbounded(down, 20.0f, 0.1f);
  unbounded.add_caster(box({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
  unbounded.add_caster(std::nullopt);
  EXPECT_TRUE(unbounded.reaches(far_away)) << "a caster without bounds may shadow anything";
}

}  // namespace
}  // namespace engine::render
