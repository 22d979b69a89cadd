/*
 * Checks the axis-aligned bounds of spawn volumes. Each box is given by centre, full size and
 * rotation, and its bounds are compared with worked-out corners, then with those obtained through
 * the Volume wrapper.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qv_config/game_config/level.hpp"

namespace qv_config::game_config::level {
namespace {

void expect_near(const glm::vec3& actual, const glm::vec3& expected) {
  for (int i = 0; i < 3; ++i) {
    // The tolerance absorbs float rounding in the sine and cosine of the rotations.
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
  }
}

// Rotation of `degrees` about the y axis.
glm::quat about_y(float degrees) {
  // A quaternion holds the sine and cosine of half the angle; the last factor converts degrees to
  // radians.
  const float half = degrees * 0.5f * 0.017453292f;
  return glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f);
}

struct BoxCase {
  const char* name;
  CuboidVolume box;
  glm::vec3 min;
  glm::vec3 max;
};

TEST(CuboidVolumeAabb, BoundsTheRotatedBox) {
  // The long box has half sizes (2, 1, 1). A quarter turn makes them (1, 1, 2), and around (1, 2,
  // 3) that gives 0 to 2, 1 to 3 and 1 to 5. For the rotation with x = 2, the y and z scale is 1 -
  // 2 * 2 * 2 = -7, hence bounds of 7; normalising first would give 1. With w = 2 alone the
  // rotation terms vanish and the box is unchanged.
  const BoxCase cases[] = {
      {"default drill's spawn box",
       {{0.0f, 0.0f, -11.0f}, {32.0f, 18.0f, 3.0f}, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)},
       {-16.0f, -9.0f, -12.5f},
       {16.0f, 9.0f, -9.5f}},
      {"quarter turn about y",
       {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, about_y(90.0f)},
       {-1.0f, -1.0f, -1.0f},
       {1.0f, 1.0f, 1.0f}},
      {"eighth turn about y",
       {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, about_y(45.0f)},
       {-1.4142137f, -1.0f, -1.4142137f},
       {1.4142137f, 1.0f, 1.4142137f}},
      {"long box turned a quarter about y swaps x and z",
       {{1.0f, 2.0f, 3.0f}, {4.0f, 2.0f, 2.0f}, about_y(90.0f)},
       {0.0f, 1.0f, 1.0f},
       {2.0f, 3.0f, 5.0f}},
      // Not of unit length: used as stored, never normalised.
      {"rotation (2, 0, 0, 0)",
       {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, glm::quat(0.0f, 2.0f, 0.0f, 0.0f)},
       {-1.0f, -7.0f, -7.0f},
       {1.0f, 7.0f, 7.0f}},
      {"rotation (0, 0, 0, 2)",
       {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, glm::quat(2.0f, 0.0f, 0.0f, 0.0f)},
       {-1.0f, -1.0f, -1.0f},
       {1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Aabb box = c.box.aabb();
    expect_near(box.min, c.min);
    expect_near(box.max, c.max);
    const Aabb through_volume = Volume{c.box}.aabb();
    // Exact equality is right here, since the wrapper should pass on the same result.
    EXPECT_EQ(through_volume, box);
  }
}

TEST(VolumeAabb, PointIsABoxOfSizeZero) {
  const Aabb box = Volume{PointVolume{{1.0f, 2.0f, 3.0f}}}.aabb();
  EXPECT_EQ(box.min, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(box.max, glm::vec3(1.0f, 2.0f, 3.0f));
}

}  // namespace
}  // namespace qv_config::game_config::level
