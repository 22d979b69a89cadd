/*
 * Pins the exact JSON text of the weapon records, their default values, how they copy and compare,
 * and the scaling between zoomed and normal fields of view. Records are built in code, written
 * with json::to_string, in places cut down to one member with top_member, and compared as whole
 * strings, so member order and the spelling of numbers count. The test with every part present
 * builds its expected text from the parts' own output, which the table of defaults checks
 * literally; the two belong together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json_member.hpp"
#include "qv_config/game_config/weapon.hpp"
#include "qv_config/json_io.hpp"

namespace qv_config::game_config::weapon {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using testing::top_member;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Sets three numbers itself and leaves the optional parts absent, so the expected text shows null
// for each of those.
WeaponConfig plain_weapon() {
  WeaponConfig weapon;
  weapon.damage = 1.0;
  weapon.critical_hit_multiplier = 1.0;
  weapon.fire_rate = 1200.0;
  return weapon;
}

// The camera and mouse modes differ on purpose, and so do the three inaccuracies, so that two
// swapped members would show up in the text.
WeaponConfigAds sights() {
  return WeaponConfigAds{
      .zoom_amount = 2.0f,
      .secondary_zoom_amount = std::nullopt,
      .duration = 0.25f,
      .camera_scaling = AdsScalingMode::Focal,
      .mouse_scaling = AdsScalingMode::Fov,
      .control_mode = AdsControlMode::Toggle,
      .speed_modifier = 0.6f,
      .fire_rate_modifier = 0.5,
      .unscope_on_shot = true,
      .firing_inaccuracy = 0.1f,
      .walking_inaccuracy = 1.0f,
      .running_inaccuracy = 3.0f,
      .recoil_scale = 0.75f,
  };
}

// The text is already produced when the row is built; the loop at the end of the test just
// compares.
struct TextCase {
  const char* name;
  std::string written;
  std::string expected;
};

TEST(WeaponJson, RecordsAndTheirDefaults) {
  WeaponConfig odd = plain_weapon();
  // JSON has no NaN or infinity, so both are written as null. The large but finite 1e16 on a later
  // line stays a number, in exponent form.
  odd.damage = nan;
  odd.fire_rate = std::numeric_limits<double>::infinity();
  odd.critical_hit_multiplier = 1e16;
  WeaponConfig fall_off = plain_weapon();
  fall_off.damage_fall_off =
      curve::CurveConfig<double>{curve::Linear<double>{{{0.0f, 1.0}, {50.0f, 0.5}}}};
  RecoilConfig recoil;
  // validate refuses a reset bullet of 0, but writing does not check this. The text must show 0
  // and not null, which stands for an absent value.
  recoil.recoil_reset_bullet = 0;
  // Three special cases in two points: NaN becomes null, negative zero keeps its sign, and 1e-7f
  // is written as 1e-7 without the extra digits that widening it to double would bring.
  recoil.spray_pattern = {{nan_f, 0.1f}, {-0.0f, 1e-7f}};
  RecoilConfig empty_recoil;
  empty_recoil.spray_pattern.clear();
  WeaponConfigAds second = sights();
  second.secondary_zoom_amount = 2.5f;
  WeaponConfigAds nan_second = sights();
  // The optional is filled but holds NaN, and comes out as null just like an absent one, so the
  // two cannot be told apart in the text.
  nan_second.secondary_zoom_amount = nan_f;

  // Adjacent raw strings join into one text with nothing between them, so each piece must carry
  // its own commas. The largest clip checks that the top 32-bit unsigned value is written in full,
  // without a sign or exponent.
  const TextCase cases[] = {
      {"plain weapon", json::to_string(plain_weapon()),
       R"({"damage":1.0,"damage_fall_off":null,"critical_hit_multiplier":1.0,"automatic":false,)"
       R"("fire_rate":1200.0,"clip":null,"ads":null,"spread":null,"recoil":null,"tagging":null,)"
       R"("projectile":null,"shotgun":null,"burst_fire":null})"},
      {"non-finite and large reals", json::to_string(odd),
       R"({"damage":null,"damage_fall_off":null,"critical_hit_multiplier":1e16,)"
       R"("automatic":false,"fire_rate":null,"clip":null,"ads":null,"spread":null,"recoil":null,)"
       R"("tagging":null,"projectile":null,"shotgun":null,"burst_fire":null})"},
      {"linear fall-off", top_member(json::to_string(fall_off), "damage_fall_off"),
       R"("damage_fall_off":{"type":"Linear","value":[{"time":0.0,"value":1.0},)"
       R"({"time":50.0,"value":0.5}]})"},
      {"clip", json::to_string(ClipConfig{}),
       R"({"size":5,"reload_time":1.0,"reward_on_hit":false,"refresh_on_kill":false})"},
      {"largest clip", json::to_string(ClipConfig{.size = 4294967295u}),
       R"({"size":4294967295,"reload_time":1.0,"reward_on_hit":false,"refresh_on_kill":false})"},
      {"spread", json::to_string(SpreadConfig{}),
       R"({"spread_min":0.2,"spread_max":1.5,"spread_decay_speed":1.8,"spread_increment":0.2,)"
       R"("walking_inaccuracy":2.0,"running_inaccuracy":8.0})"},
      {"recoil", json::to_string(RecoilConfig{}),
       R"({"spray_pattern":[[0.0,0.1],[0.0,0.2],[0.0,0.3],[0.0,0.4],[0.0,0.5]],)"
       R"("recoil_reset_bullet":null,"recoil_reset_time":0.5,"recoil_max_decay_speed":30.0,)"
       R"("recoil_tracking":0.5,"extra_view_punch":1.5})"},
      {"recoil reset bullet 0 and odd points", json::to_string(recoil),
       R"({"spray_pattern":[[null,0.1],[-0.0,1e-7]],"recoil_reset_bullet":0,)"
       R"("recoil_reset_time":0.5,"recoil_max_decay_speed":30.0,"recoil_tracking":0.5,)"
       R"("extra_view_punch":1.5})"},
      {"empty spray pattern", top_member(json::to_string(empty_recoil), "spray_pattern"),
       R"("spray_pattern":[])"},
      {"tagging", json::to_string(TaggingConfig{}), R"({"strength":0.5,"duration":0.5})"},
      {"projectile", json::to_string(ProjectileConfig{}),
       R"({"speed":500.0,"gravity":9.81,"drag_coefficient":0.0})"},
      {"burst", json::to_string(BurstFireConfig{}), R"({"count":2,"delay":0.1})"},
      {"shotgun", json::to_string(ShotgunConfig{}),
       R"({"pattern":[[-0.5,0.866],[0.5,0.866],[-1.0,0.0],[0.0,0.0],[1.0,0.0],[-0.5,-0.866],)"
       R"([0.5,-0.866]]})"},
      {"sights", json::to_string(sights()),
       R"({"zoom_amount":2.0,"secondary_zoom_amount":null,"duration":0.25,)"
       R"("camera_scaling":"Focal","mouse_scaling":"Fov","control_mode":"Toggle",)"
       R"("speed_modifier":0.6,"fire_rate_modifier":0.5,"unscope_on_shot":true,)"
       R"("firing_inaccuracy":0.1,"walking_inaccuracy":1.0,"running_inaccuracy":3.0,)"
       R"("recoil_scale":0.75})"},
      {"second zoom", top_member(json::to_string(second), "secondary_zoom_amount"),
       R"("secondary_zoom_amount":2.5)"},
      {"second zoom NaN", top_member(json::to_string(nan_second), "secondary_zoom_amount"),
       R"("secondary_zoom_amount":null)"},
  };
  // EXPECT_EQ does not stop the loop, so one run lists each differing row by its name.
  for (const auto& c : cases) {
    EXPECT_EQ(c.written, c.expected) << c.name;
  }
  EXPECT_EQ(serialize(plain_weapon()), json::to_string(plain_weapon()));
}

TEST(WeaponJson, EveryPartPresent) {
  WeaponConfig weapon = plain_weapon();
  weapon.clip = ClipConfig{};
  weapon.ads = sights();
  weapon.spread = SpreadConfig{};
  weapon.recoil = RecoilConfig{};
  weapon.tagging = TaggingConfig{};
  weapon.projectile = ProjectileConfig{};
  weapon.shotgun = ShotgunConfig{};
  weapon.burst_fire = BurstFireConfig{};
  // Uses the parts' own output, so this test is about where each part is placed and under which
  // key. The fall-off stays null because it is the one optional left unset.
  const std::string expected =
      R"({"damage":1.0,"damage_fall_off":null,"critical_hit_multiplier":1.0,"automatic":false,)"
      R"("fire_rate":1200.0,"clip":)" +
      json::to_string(ClipConfig{}) + R"(,"ads":)" + json::to_string(sights()) + R"(,"spread":)" +
      json::to_string(SpreadConfig{}) + R"(,"recoil":)" + json::to_string(RecoilConfig{}) +
      R"(,"tagging":)" + json::to_string(TaggingConfig{}) + R"(,"projectile":)" +
      json::to_string(ProjectileConfig{}) + R"(,"shotgun":)" + json::to_string(ShotgunConfig{}) +
      R"(,"burst_fire":)" + json::to_string(BurstFireConfig{}) + "}";
  EXPECT_EQ(serialize(weapon), expected);
}

// Exact equality tells the widths apart: 0.2f widened to double is not 0.2. A float field must
// match the float literal, while the burst delay must match the double 0.1.
TEST(WeaponRecords, DefaultsAreTheNearestRealsOfTheirWidth) {
  const SpreadConfig spread;
  EXPECT_EQ(spread.spread_min, 0.2f);
  EXPECT_EQ(spread.spread_decay_speed, 1.8f);
  const ProjectileConfig projectile;
  EXPECT_EQ(projectile.gravity, 9.81f);
  const BurstFireConfig burst;
  EXPECT_EQ(burst.delay, 0.1);
  const ClipConfig clip;
  EXPECT_EQ(clip.reload_time, 1.0);
  EXPECT_EQ(ShotgunConfig{}.pattern.size(), 7u);
  EXPECT_EQ(ShotgunConfig{}.pattern[0], glm::vec2(-0.5f, 0.866f));
  EXPECT_EQ(RecoilConfig{}.spray_pattern.size(), 5u);
  EXPECT_FALSE(RecoilConfig{}.recoil_reset_bullet.has_value());
  // Fixes the numeric values as well as the names, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(AdsScalingMode::Fov), 0);
  EXPECT_EQ(static_cast<int>(AdsScalingMode::Focal), 1);
  EXPECT_EQ(static_cast<int>(AdsControlMode::Hold), 0);
  EXPECT_EQ(static_cast<int>(AdsControlMode::Toggle), 1);
}

TEST(WeaponRecords, CopiesAreDeepAndCompareByValue) {
  WeaponConfig weapon = plain_weapon();
  weapon.recoil = RecoilConfig{};
  weapon.shotgun = ShotgunConfig{};
  WeaponConfig copy = weapon;
  EXPECT_EQ(copy, weapon);
  // Changes one point and removes one pellet in the copy. If the two weapons shared their lists,
  // the original would no longer show (0, 0.5) and seven pellets below.
  copy.recoil->spray_pattern[4].x = 0.25f;
  copy.shotgun->pattern.pop_back();
  EXPECT_NE(copy, weapon);
  EXPECT_EQ(weapon.recoil->spray_pattern[4], glm::vec2(0.0f, 0.5f));
  EXPECT_EQ(weapon.shotgun->pattern.size(), 7u);
  // Makes the two equal again, so the next difference can come from the added sights alone.
  copy = weapon;
  copy.ads = sights();
  EXPECT_NE(copy, weapon);
}

TEST(AdsScaling, ScalesTheAngleOrTheFocalLength) {
  EXPECT_FLOAT_EQ(scale_fov(AdsScalingMode::Fov, 90.0f, 0.5f), 45.0f);
  // Focal scales the tangent of the half angle: tan(45°) * 0.5 = 0.5, whose arctangent is 26.565°,
  // and twice that is 53.13°. Scaling the angle itself gives 45°, as in the line above.
  EXPECT_NEAR(scale_fov(AdsScalingMode::Focal, 90.0f, 0.5f), 53.13f, 0.01f);
  // A factor of 1 must leave the view unchanged in both modes. Focal goes through tangent and
  // arctangent and picks up rounding, so it gets a tolerance.
  for (const float fov : {30.0f, 90.0f, 120.0f}) {
    EXPECT_FLOAT_EQ(scale_fov(AdsScalingMode::Fov, fov, 1.0f), fov);
    EXPECT_NEAR(scale_fov(AdsScalingMode::Focal, fov, 1.0f), fov, 1e-4f);
  }
  EXPECT_FLOAT_EQ(sensitivity_ratio(AdsScalingMode::Fov, 90.0f, 45.0f), 0.5f);
  const float zoomed = scale_fov(AdsScalingMode::Focal, 90.0f, 0.5f);
  // Undoes the scaling: the tangents of the half angles, 0.5 and 1, have the ratio 0.5, which is
  // the factor that went in. With the Fov mode the ratio is that of the angles, 45 / 90.
  EXPECT_NEAR(sensitivity_ratio(AdsScalingMode::Focal, 90.0f, zoomed), 0.5f, 1e-5f);
}

// These are the same words that the JSON uses for the modes, so renaming one changes the written
// format too.
TEST(WeaponRecords, EnumerationTexts) {
  EXPECT_EQ(to_string(AdsScalingMode::Focal), "Focal");
  EXPECT_EQ(to_string(AdsControlMode::Hold), "Hold");
}

}  // namespace
}  // namespace qv_config::game_config::weapon
