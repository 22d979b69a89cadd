// A weapon state built from its record, the clip rules around a shot, and its reflection.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/reflect/reflection.hpp"
#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
using engine::Duration;
constexpr float K = 0.017453292f;

TEST(WeaponStateNew, ClipAndReloadTimer) {
  WeaponState bare(rifle());
  EXPECT_EQ(bare.last_shot_time, -1000.0);
  EXPECT_EQ(bare.remaining, 0u);
  EXPECT_TRUE(bare.reload.duration().is_zero());
  EXPECT_TRUE(bare.reload.finished());
  EXPECT_FALSE(bare.spread || bare.recoil || bare.shotgun || bare.damage);

  auto config = rifle();
  config.clip = wc::ClipConfig{.size = 30, .reload_time = 2.5};
  WeaponState clipped(config);
  EXPECT_EQ(clipped.remaining, 30u);
  EXPECT_EQ(clipped.reload.duration(), Duration::from_millis(2500));
  EXPECT_TRUE(clipped.reload.finished());
  clipped.reload.tick(Duration::from_secs(1));
  EXPECT_TRUE(clipped.reload.finished());
  EXPECT_FALSE(clipped.reload.just_finished());

  // Reload times that make no duration: refused by the drill check, harmless here.
  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    config.clip->reload_time = bad;
    WeaponState odd(config);
    EXPECT_TRUE(odd.reload.duration().is_zero());
    EXPECT_TRUE(odd.reload.finished());
  }
}

TEST(WeaponStateNew, SubStatesFollowTheRecord) {
  auto config = rifle();
  config.spread = wc::SpreadConfig{};
  config.spread->spread_min = 0.2f;
  config.recoil = wc::RecoilConfig{};
  config.shotgun = wc::ShotgunConfig{};
  WeaponState weapon(config);
  ASSERT_TRUE(weapon.spread && weapon.recoil && weapon.shotgun);
  EXPECT_FLOAT_EQ(weapon.spread->spread_min, 0.2f * K);
  EXPECT_EQ(weapon.spread->last_firing_spread, 0.0f);
  EXPECT_EQ(weapon.spread->firing_inaccuracy, 0.0f);
  EXPECT_EQ(weapon.spread->movement_inaccuracy, 0.0f);
  EXPECT_EQ(weapon.pellet_count(), 7u);

  // Two weapons of one record draw different spread sequences.
  WeaponState other(config);
  EXPECT_NE(weapon.spread->rng.state(), other.spread->rng.state());
}

TEST(WeaponStateNew, ShotgunWidestPellet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<glm::vec2> pattern;
    float max_spread;
  } cases[] = {
      {wc::ShotgunConfig{}.pattern, 1.0f * K},
      {{}, 0.0f},
      {{{3.0f, 4.0f}}, 5.0f * K},
      {{{nan, 0.0f}, {0.0f, -2.0f}}, 2.0f * K},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(shotgun::Shotgun::from_config(wc::ShotgunConfig{c.pattern}).max_spread, c.max_spread);
  }
  auto config = rifle();
  config.shotgun = wc::ShotgunConfig{{}};
  EXPECT_EQ(WeaponState(config).pellet_count(), 0u);
}

TEST(WeaponStateNew, DamageFallOffCurve) {
  namespace curve = qv_config::curve;
  auto config = rifle();
  config.damage_fall_off = curve::CurveConfig<double>{
      curve::Linear<double>{{{0.0f, 10.0}, {50.0f, 5.0}}}};
  WeaponState curved(config);
  ASSERT_TRUE(curved.damage);
  EXPECT_FLOAT_EQ(curved.damage->value_at(25.0f), 7.5f);

  // A single key makes no curve: the weapon deals its flat damage.
  config.damage_fall_off = curve::CurveConfig<double>{curve::Linear<double>{{{0.0f, 10.0}}}};
  EXPECT_FALSE(WeaponState(config).damage);
}

// Shots through `fire` with a stand-in for the pellets: `hits` of them reach a target.
FireOutcome shoot(Loadout& loadout, Clock& clock, int hits) {
  clock.advance(Duration::from_secs(1));
  return fire(loadout,
              FireFrame{.now = clock.now(), .delta = clock.delta(), .trigger = pressed, .max_shots = 100},
              [&](WeaponState& weapon, const ShotTime&) {
                if (hits > 0) weapon.reward_on_hit();
              });
}

TEST(Clip, LastRoundEmptiesAndStartsTheReload) {
  auto config = rifle(600.0, false);
  config.clip = wc::ClipConfig{.size = 1, .reload_time = 1.0};
  Loadout loadout(config);
  Clock clock;
  const auto outcome = shoot(loadout, clock, 0);
  EXPECT_EQ(outcome.shots, 1u);
  EXPECT_EQ(outcome.clip_empties, 1u);
  const WeaponState& weapon = loadout.current();
  EXPECT_FALSE(weapon.has_ammo());
  EXPECT_FALSE(weapon.reload.finished());
  EXPECT_EQ(shoot(loadout, clock, 0).shots, 0u);
}

TEST(Clip, RewardOnHit) {
  auto config = rifle(600.0, false);
  config.clip = wc::ClipConfig{.size = 3, .reload_time = 1.0, .reward_on_hit = true};
  Loadout loadout(config);
  Clock clock;
  loadout.current_mut().remaining = 1;
  // A hit on the last round gives it back before the empty check.
  EXPECT_EQ(shoot(loadout, clock, 1).clip_empties, 0u);
  EXPECT_EQ(loadout.current().remaining, 1u);
  EXPECT_TRUE(loadout.current().reload.finished());
  // A miss on it empties the clip.
  EXPECT_EQ(shoot(loadout, clock, 0).clip_empties, 1u);
  // Rewards never pass the clip's size.
  WeaponState& weapon = loadout.current_mut();
  weapon.remaining = 3;
  weapon.reward_on_hit();
  EXPECT_EQ(weapon.remaining, 3u);

  // A shotgun shot with several pellets on targets: one round taken, one given back.
  config.shotgun = wc::ShotgunConfig{};
  Loadout shotgun(config);
  Clock shotgun_clock;
  shotgun.current_mut().remaining = 2;
  EXPECT_EQ(shoot(shotgun, shotgun_clock, 3).shots, 1u);
  EXPECT_EQ(shotgun.current().remaining, 2u);
}

TEST(Clip, RefreshOnKillAndTheReloadEnd) {
  auto config = rifle();
  config.clip = wc::ClipConfig{.size = 5, .reload_time = 1.0, .refresh_on_kill = true};
  WeaponState weapon(config);
  weapon.remaining = 0;
  weapon.start_reload();
  weapon.refresh_on_kill();
  EXPECT_EQ(weapon.remaining, 5u);
  EXPECT_FALSE(weapon.reload.finished());
}

TEST(Clip, WithoutAClipNothingRunsOut) {
  WeaponState weapon(rifle());
  for (int i = 0; i < 3; ++i) {
    weapon.consume_round();
    weapon.reward_on_hit();
    weapon.refresh_on_kill();
  }
  EXPECT_TRUE(weapon.has_ammo());
  EXPECT_FALSE(weapon.clip_empty());
  EXPECT_EQ(weapon.remaining, 0u);
}

TEST(WeaponReflection, FieldsRegistrationAndRebuild) {
  using namespace engine::reflect;
  TypeRegistry registry;
  registry.register_type<Loadout>();
  for (const char* path :
       {"quorvex::game::weapon::Loadout", "quorvex::game::weapon::WeaponState",
        "qv_config::game_config::weapon::WeaponConfig", "engine::time::Timer",
        "quorvex::game::weapon::spread::Spread", "quorvex::game::weapon::recoil::Recoil",
        "quorvex::game::weapon::shotgun::Shotgun", "qv_config::curve::CurveConfig<f64>"}) {
    EXPECT_NE(registry.get(path), nullptr) << path;
  }

  auto config = rifle();
  config.clip = wc::ClipConfig{.size = 7, .reload_time = 0.5};
  config.damage_fall_off = qv_config::curve::CurveConfig<double>{
      qv_config::curve::Linear<double>{{{0.0f, 10.0}, {50.0f, 5.0}}}};
  config.spread = wc::SpreadConfig{};
  Loadout loadout(config);
  loadout.current_mut().remaining = 3;

  const Ref weapon = Ref::of(loadout.current());
  ASSERT_EQ(weapon.field_count(), 8u);
  const char* names[] = {"last_shot_time", "remaining",  "reload", "remaining_burst_shots",
                         "config",         "spread",     "recoil", "shotgun"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(weapon.name_at(i), names[i]);
  EXPECT_EQ(*weapon.field("remaining")->downcast<std::uint32_t>(), 3u);
  EXPECT_EQ(Ref::of(*loadout.current().spread).field_count(), 9u);

  // Rebuilt from its dynamic copy: the same reflected fields, and no damage curve.
  const Box copy = Ref::of(loadout).clone_value();
  auto rebuilt = build<Loadout>(copy.ref());
  ASSERT_TRUE(rebuilt);
  const WeaponState& again = rebuilt->current();
  EXPECT_EQ(again.remaining, 3u);
  EXPECT_EQ(again.reload, loadout.current().reload);
  EXPECT_EQ(again.config, config);
  EXPECT_EQ(again.spread, loadout.current().spread);
  EXPECT_FALSE(again.damage);
  EXPECT_TRUE(loadout.current().damage);

  // A clone through reflection is refused for the members reflection leaves out: the weapon's
  // curve (before its spread's generator), and so a loadout holding the weapon.
  const CloneError curve = FieldNotCloneable{"damage", "", "quorvex::game::weapon::WeaponState"};
  EXPECT_EQ(Ref::of(loadout.current()).clone().error(), curve);
  EXPECT_EQ(Ref::of(loadout).clone().error(), curve);
  EXPECT_EQ(Ref::of(WeaponState(rifle())).clone().error(), curve);
  EXPECT_EQ(Ref::of(*loadout.current().spread).clone().error(),
            CloneError(FieldNotCloneable{"rng", "", "quorvex::game::weapon::spread::Spread"}));
  EXPECT_TRUE(Ref::of(Loadout{}).clone());

  // Applying a record: matching names are applied, other names ignored; building needs all eight.
  DynamicStruct partial;
  partial.insert("remaining", std::uint32_t{1});
  partial.insert("not_a_field", 5.0);
  WeaponState target = loadout.current();
  ASSERT_TRUE(Mut::of(target).try_apply(Ref::of(partial)));
  EXPECT_EQ(target.remaining, 1u);
  EXPECT_EQ(target.config, config);
  EXPECT_FALSE(build<WeaponState>(Ref::of(partial)));
}

}  // namespace
