// The direction of each pellet: look rotation, recoil, shotgun point and spread, in that order.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <string>

#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
constexpr float K = 0.017453292f;

// The player's look without recoil: yaw about the world's y axis, then pitch about the local x.
glm::quat look(float yaw, float pitch) {
  return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
}

void expect_near(glm::vec3 actual, glm::vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 2e-5f);
  EXPECT_NEAR(actual.y, expected.y, 2e-5f);
  EXPECT_NEAR(actual.z, expected.z, 2e-5f);
}

TEST(ShotDirection, CaseTable) {
  struct Case {
    std::string name;
    float yaw, pitch;
    std::optional<glm::vec2> recoil;  // radians: pitch, yaw
    std::optional<glm::vec2> pellet;  // degrees: right, up
    glm::vec3 expected;
  } cases[] = {
      {"straight ahead", 0, 0, {}, {}, {0, 0, -1}},
      {"quarter turn left", glm::half_pi<float>(), 0, {}, {}, {-1, 0, 0}},
      {"looking up 45 degrees", 0, glm::quarter_pi<float>(), {}, {}, {0, 0.70711f, -0.70711f}},
      {"pellet one degree right", 0, 0, {}, glm::vec2(1, 0), {0.017452f, 0, -0.99985f}},
      {"pellet one degree up", 0, 0, {}, glm::vec2(0, 1), {0, 0.017452f, -0.99985f}},
      {"centre pellet", 0, 0, {}, glm::vec2(0, 0), {0, 0, -1}},
      {"pellet two right", 0, 0, {}, glm::vec2(2, 0), {std::sin(2 * K), 0, -std::cos(2 * K)}},
      {"pellet three down", 0, 0, {}, glm::vec2(0, -3), {0, -std::sin(3 * K), -std::cos(3 * K)}},
      {"recoil to the left", 0, 0, glm::vec2(0, 0.02f), {}, {-0.019999f, 0, -0.99980f}},
      {"recoil upwards", 0, 0, glm::vec2(0.02f, 0), {}, {0, 0.019999f, -0.99980f}},
      // Recoil and pellet turn about the same fixed axes: a yaw of a - x degrees in all.
      {"recoil and pellet compose", 0, 0, glm::vec2(0, 0.03f), glm::vec2(1, 0),
       {-std::sin(0.03f - K), 0, -std::cos(0.03f - K)}},
      // The turns follow the look's own axes, not the world's.
      {"pellet right while facing left", glm::half_pi<float>(), 0, {}, glm::vec2(1, 0),
       {-0.99985f, 0, -0.017452f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = rifle();
    if (c.pellet) config.shotgun = wc::ShotgunConfig{{*c.pellet}};
    if (c.recoil) config.recoil = wc::RecoilConfig{};
    WeaponState weapon(config);
    if (c.recoil) weapon.recoil->recoil = *c.recoil;
    const glm::vec3 d = weapon.shot_direction(look(c.yaw, c.pitch), 0);
    expect_near(d, c.expected);
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
  }
}

TEST(ShotDirection, PelletsFollowThePatternInOrder) {
  auto config = rifle();
  config.shotgun = wc::ShotgunConfig{};
  WeaponState weapon(config);
  ASSERT_EQ(weapon.pellet_count(), 7u);
  for (std::size_t i = 0; i < weapon.pellet_count(); ++i) {
    const glm::vec2 p = config.shotgun->pattern[i];
    const glm::vec3 d = weapon.shot_direction(look(0, 0), i);
    // Small angles: right and up components follow the point in radians.
    EXPECT_NEAR(d.x, p.x * K, 1e-4f);
    EXPECT_NEAR(d.y, p.y * K, 1e-4f);
  }
}

TEST(ShotDirection, SpreadDrawsAFreshOffsetEachCall) {
  auto config = rifle();
  config.spread = wc::SpreadConfig{};
  WeaponState weapon(config);
  weapon.spread->firing_inaccuracy = 0.01f;
  const auto before = weapon.spread->rng.state();
  const glm::vec3 a = weapon.shot_direction(look(0, 0), 0);
  const glm::vec3 b = weapon.shot_direction(look(0, 0), 0);
  EXPECT_NE(a, b);
  EXPECT_NE(weapon.spread->rng.state(), before);
  EXPECT_LE(std::acos(-a.z), 0.0101f);
}

TEST(ShotDirectionDeathTest, PelletPastThePatternEndsTheProgram) {
  auto config = rifle();
  config.shotgun = wc::ShotgunConfig{{{1.0f, 0.0f}}};
  WeaponState weapon(config);
  EXPECT_DEATH(weapon.shot_direction(look(0, 0), 1), "past the end of the shotgun pattern");
}

}  // namespace
