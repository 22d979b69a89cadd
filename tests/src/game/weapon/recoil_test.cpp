// Recoil: the kick list, the spray over successive shots, the return to rest, tracking, sights
// and the view punch.

#include <gtest/gtest.h>

#include <cmath>

#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
using recoil::Recoil;
constexpr float K = 0.017453292f;

wc::RecoilConfig pattern(std::vector<glm::vec2> points, std::optional<std::uint32_t> reset = {}) {
  wc::RecoilConfig config;
  config.spray_pattern = std::move(points);
  config.recoil_reset_bullet = reset;
  config.recoil_reset_time = 0.5f;
  config.recoil_max_decay_speed = 30.0f;
  config.recoil_tracking = 0.5f;
  config.extra_view_punch = 1.5f;
  return config;
}

// The offset a configured point (degrees, x right, y up) stands for: pitch up, yaw left.
glm::vec2 offset_of(glm::vec2 point) { return {point.y * K, -point.x * K}; }

// Shots exactly one fire interval apart; the offset just before each next shot.
std::vector<glm::vec2> spray(Recoil& recoil, int shots, float fire_rate = 600.0f) {
  const float interval = 60.0f / fire_rate;
  std::vector<glm::vec2> offsets;
  for (int i = 0; i < shots; ++i) {
    recoil.after_shot(i == 0 ? 1000.0f : interval, fire_rate);
    offsets.push_back(recoil.current_offset(interval, fire_rate));
  }
  return offsets;
}

void expect_near(glm::vec2 actual, glm::vec2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
}

TEST(Recoil, WorkedCase) {
  Recoil recoil(pattern({{0.0f, 0.1f}, {0.0f, 0.2f}}), 600.0f);
  ASSERT_EQ(recoil.spray_pattern.size(), 3u);
  // Lengthened by 1.25 = reset time / (reset time - interval).
  expect_near(recoil.spray_pattern[0], {-0.125f * K, 0.0f});
  recoil.after_shot(1000.0f, 600.0f);
  EXPECT_EQ(recoil.spray_index, 1u);
  expect_near(recoil.to_recoil_position, {0.125f * K, 0.0f});
  EXPECT_NEAR(recoil.recoil_decay_speed, 0.25f * K, 1e-7f);
  // One interval later the offset sits on the configured point.
  expect_near(recoil.current_offset(0.1f, 600.0f), {0.1f * K, 0.0f});
}

TEST(Recoil, SprayFollowsThePatternAndItsResetPoint) {
  const std::vector<glm::vec2> points{{0.0f, 0.1f}, {0.05f, 0.2f}, {-0.1f, 0.3f}, {0.1f, 0.35f}};
  struct Case {
    std::optional<std::uint32_t> reset;
    std::vector<int> expected_points;  // the point each shot lands on
  } cases[] = {
      // Absent: the last point again and again.
      {std::nullopt, {0, 1, 2, 3, 3, 3, 3}},
      // Back to the first point: the whole pattern repeats.
      {1u, {0, 1, 2, 3, 0, 1, 2, 3, 0}},
      {3u, {0, 1, 2, 3, 2, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reset.value_or(0));
    Recoil recoil(pattern(points, c.reset), 600.0f);
    const auto offsets = spray(recoil, static_cast<int>(c.expected_points.size()));
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      SCOPED_TRACE(i);
      expect_near(offsets[i], offset_of(points[c.expected_points[i]]));
    }
  }
}

TEST(Recoil, OnePointPatternHasTwoKicks) {
  Recoil recoil(pattern({{0.0f, 0.1f}}), 600.0f);
  ASSERT_EQ(recoil.spray_pattern.size(), 2u);
  expect_near(recoil.spray_pattern[0], {-0.125f * K, 0.0f});
  expect_near(recoil.spray_pattern[1], {-0.025f * K, 0.0f});
}

TEST(Recoil, ReturnToRestRestartsTheSpray) {
  Recoil recoil(pattern({{0.0f, 0.1f}, {0.0f, 0.2f}, {0.0f, 0.3f}}), 600.0f);
  spray(recoil, 2);
  EXPECT_EQ(recoil.spray_index, 2u);
  // Still above rest: the spray goes on.
  recoil.after_shot(0.3f, 600.0f);
  EXPECT_EQ(recoil.spray_index, 3u);
  // Back at rest after the reset time: it starts from the first point.
  EXPECT_EQ(recoil.current_offset(0.6f, 600.0f), glm::vec2(0.0f));
  recoil.after_shot(0.6f, 600.0f);
  EXPECT_EQ(recoil.spray_index, 1u);
  expect_near(recoil.current_offset(0.1f, 600.0f), offset_of({0.0f, 0.1f}));
}

TEST(Recoil, VerticalPatternNeverTurnsSideways) {
  auto config = rifle(600.0);
  config.recoil = pattern({{0.0f, 0.1f}, {0.0f, 0.2f}, {0.0f, -0.3f}});
  Loadout loadout(config);
  for (int i = 0; i < 12; ++i) {
    const double shot = 1.0 + 0.1 * i;
    loadout.current_mut().after_shot(shot, false);
    for (double e : {0.0, 0.03, 0.09}) {
      loadout.update_inaccuracy(shot + e, false, 1.0f);
      const auto& recoil = *loadout.current().recoil;
      ASSERT_EQ(recoil.recoil.y, 0.0f);
      ASSERT_EQ(recoil.visual_recoil.y, 0.0f);
    }
  }
}

TEST(Recoil, TrackingSightsAndViewPunch) {
  wc::WeaponConfigAds ads{};
  ads.zoom_amount = 4.0f;
  ads.recoil_scale = 0.5f;
  ads.fire_rate_modifier = 0.5f;
  Recoil base(pattern({{0.0f, 0.1f}, {0.2f, 0.3f}}), 600.0f);
  spray(base, 1);
  base.after_shot(0.1f, 600.0f);  // now between the first and the second point
  const glm::vec2 step = base.to_recoil_position - base.from_recoil_position;
  const glm::vec2 u = step / glm::length(step);

  struct Case {
    float e;
    bool sighted;
  } cases[] = {{0.0f, false}, {0.05f, false}, {0.0999f, false}, {0.1f, false},
               {0.3f, false}, {0.0f, true},   {0.05f, true},    {0.3f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "e " << c.e << " sighted " << c.sighted);
    Recoil r = base;
    r.update(1.0 + c.e, 1.0, 600.0f, c.sighted, c.sighted ? &ads : nullptr);
    const glm::vec2 offset = base.current_offset(c.e, 600.0f);
    const float scale = c.sighted ? 0.5f : 1.0f;
    expect_near(r.recoil, offset * scale);
    // The view follows half of the recoil at the hip and all of it through the sights, plus a
    // punch for the first tenth of a second, smaller by the zoom.
    const float t = c.e < 0.1f ? 1.0f - c.e / 0.1f : 0.0f;
    const float punch = 1.5f * K / (c.sighted ? 4.0f : 1.0f);
    const glm::vec2 expected_punch = punch * (t * u) * (t * u);
    expect_near(r.visual_recoil, offset * scale * (c.sighted ? 1.0f : 0.5f) + expected_punch);
    EXPECT_GE(expected_punch.x, 0.0f);
    EXPECT_GE(expected_punch.y, 0.0f);
  }
  // The zoomed fire rate plays no part: one configured interval ends the movement.
  auto config = rifle(600.0);
  config.ads = ads;
  config.recoil = pattern({{0.0f, 0.1f}, {0.2f, 0.3f}});
  Loadout loadout(config);
  loadout.current_mut().after_shot(1.0, false);
  loadout.current_mut().after_shot(1.1, false);
  const auto& recoil = *loadout.current().recoil;
  const glm::vec2 decayed_end =
      (1.0f - recoil.recoil_decay_speed * 0.15f / glm::length(recoil.to_recoil_position)) *
      recoil.to_recoil_position;
  loadout.update_inaccuracy(1.25, true, 0.0f);
  expect_near(loadout.current().recoil->recoil, decayed_end * 0.5f);
}

TEST(Recoil, PatternsOutsideTheRulesStillBuild) {
  // The drill check refuses these; a weapon built past it must not read outside its kick list.
  Recoil empty(pattern({}), 600.0f);
  spray(empty, 3);
  EXPECT_EQ(empty.current_offset(0.05f, 600.0f), glm::vec2(0.0f));

  for (std::uint32_t reset : {0u, 9u}) {
    Recoil odd(pattern({{0.0f, 0.1f}, {0.0f, 0.2f}}, reset), 600.0f);
    spray(odd, 6);
    EXPECT_LE(odd.spray_index, 2u);
  }
}

}  // namespace
