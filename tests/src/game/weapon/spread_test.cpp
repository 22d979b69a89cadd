// Spread: growth per shot up to the cap, decay over time, movement and sights, random pellets.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
using spread::Spread;
using spread::WyRand;
constexpr float K = 0.017453292f;

TEST(SpreadRng, KnownSequence) {
  // Reference values worked out by hand from the generator's definition.
  WyRand rng(42);
  EXPECT_EQ(rng.next_u64(), 0xca71d87c76983989ull);
  EXPECT_EQ(rng.next_u64(), 0x7e5ba61552085fc6ull);
  EXPECT_FLOAT_EQ(rng.next_f32(), 0.729378342628479f);
}

// A weapon with the record's default spread, fired through its loadout.
struct SpreadWeapon {
  Loadout loadout;
  explicit SpreadWeapon(wc::SpreadConfig spread = {}, std::optional<wc::WeaponConfigAds> ads = {})
      : loadout([&] {
          auto config = rifle();
          config.spread = spread;
          config.ads = ads;
          return config;
        }()) {}
  WeaponState& weapon() { return loadout.current_mut(); }
  Spread& spread() { return *weapon().spread; }
  void shoot_at(double time) { weapon().after_shot(time, false); }
  float firing_at(double now, bool zoomed = false) {
    loadout.update_inaccuracy(now, zoomed, 0.0f);
    return spread().firing_inaccuracy;
  }
};

TEST(Spread, GrowthCapAndRecovery) {
  SpreadWeapon w;
  // Fresh: the floor from the first frame.
  EXPECT_FLOAT_EQ(w.firing_at(0.0), 0.2f * K);
  // The first shot adds one increment.
  w.shoot_at(1.0);
  EXPECT_FLOAT_EQ(w.spread().last_firing_spread, 0.2f * K);
  EXPECT_FLOAT_EQ(w.firing_at(1.0), 0.4f * K);
  // Shots faster than the decay pile up to the cap: 1.3 degrees built up, 1.5 in all.
  for (int i = 1; i <= 20; ++i) w.shoot_at(1.0 + 0.01 * i);
  EXPECT_FLOAT_EQ(w.spread().last_firing_spread, 1.3f * K);
  EXPECT_FLOAT_EQ(w.firing_at(1.2), 1.5f * K);
  // Then it falls back linearly at 1.8 degrees per second and stops at the floor.
  EXPECT_NEAR(w.firing_at(1.45), (0.2f + 1.3f - 0.45f) * K, 1e-6f);
  EXPECT_FLOAT_EQ(w.firing_at(5.0), 0.2f * K);
  // The frame updates never change what the shots built up.
  EXPECT_FLOAT_EQ(w.spread().last_firing_spread, 1.3f * K);
}

TEST(Spread, WithoutDecayNothingRecovers) {
  SpreadWeapon w(wc::SpreadConfig{.spread_decay_speed = 0.0f});
  w.shoot_at(1.0);
  w.shoot_at(2.0);
  EXPECT_FLOAT_EQ(w.firing_at(100.0), 0.6f * K);
}

TEST(Spread, MovementAndSights) {
  wc::WeaponConfigAds ads{};
  ads.firing_inaccuracy = 1.0f;
  ads.walking_inaccuracy = 0.5f;
  ads.running_inaccuracy = 3.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool has_ads;
    bool zoomed;
    float speed;
    float firing, movement;  // radians
  } cases[] = {
      {false, false, 0.0f, 0.2f * K, 0.0f},
      {false, false, -1.0f, 0.2f * K, 0.0f},
      {false, false, 0.49f, 0.2f * K, 2.0f * K},
      {false, false, 0.5f, 0.2f * K, 8.0f * K},
      {false, false, nan, 0.2f * K, 8.0f * K},
      // Sights without a sights record change nothing.
      {false, true, 0.49f, 0.2f * K, 2.0f * K},
      // Sights coming up (not zoomed yet): the hip values.
      {true, false, 0.49f, 0.2f * K, 2.0f * K},
      // Fully up: the sights' firing value multiplies the spread, both in radians.
      {true, true, 0.0f, 0.2f * K * (1.0f * K), 0.0f},
      {true, true, 0.49f, 0.2f * K * (1.0f * K), 0.5f * K},
      {true, true, 10.0f, 0.2f * K * (1.0f * K), 3.0f * K},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ads " << c.has_ads << " zoomed " << c.zoomed << " speed " << c.speed);
    SpreadWeapon w({}, c.has_ads ? std::optional(ads) : std::nullopt);
    w.loadout.update_inaccuracy(0.0, c.zoomed, c.speed);
    EXPECT_FLOAT_EQ(w.spread().firing_inaccuracy, c.firing);
    EXPECT_FLOAT_EQ(w.spread().movement_inaccuracy, c.movement);
  }
}

TEST(Spread, RandomOffsetStaysInsideTheDisc) {
  Spread spread = Spread::from_config({});
  spread.firing_inaccuracy = 0.015f;
  spread.movement_inaccuracy = 0.005f;
  const glm::vec3 forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f), right(1.0f, 0.0f, 0.0f);
  int left = 0, above = 0;
  glm::vec3 previous = forward;
  for (int i = 0; i < 2000; ++i) {
    WyRand expected_rng = spread.rng;
    expected_rng.next_u64();
    expected_rng.next_u64();
    glm::vec3 d = forward;
    spread.random_offset(d, up, right);
    // Two draws per pellet.
    ASSERT_EQ(spread.rng.state(), expected_rng.state());
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
    EXPECT_LE(std::acos(std::fmin(glm::dot(d, forward), 1.0f)), 0.02f + 1e-4f);
    EXPECT_NE(d, previous);
    previous = d;
    left += d.x < 0.0f;
    above += d.y > 0.0f;
  }
  // Every side of the disc is reached.
  EXPECT_GT(left, 800);
  EXPECT_LT(left, 1200);
  EXPECT_GT(above, 800);
  EXPECT_LT(above, 1200);
}

TEST(Spread, TheFrameUpdateWithoutSpreadStillMovesTheRecoil) {
  auto config = rifle();
  config.recoil = wc::RecoilConfig{};
  Loadout loadout(config);
  loadout.current_mut().after_shot(1.0, false);
  loadout.update_inaccuracy(1.05, false, 0.0f);
  EXPECT_GT(loadout.current().recoil->recoil.x, 0.0f);
}

}  // namespace
