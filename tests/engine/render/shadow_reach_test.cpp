#include "engine/render/frame/shadow_reach.hpp"

#include <gtest/gtest.h>

#include <string>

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
