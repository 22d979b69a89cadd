/*
 * Checks convert_fov, which restates a field of view in the drill's convention and then holds it
 * to the drill's optional limits. Conversions are compared with reference(), a separate
 * calculation in double precision, and with a few fixed angles. Further cases cover limits, NaN,
 * unchanged conventions and the overload that takes the user's settings.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_test/numbers.hpp"

namespace qv_config::game_config {
namespace {

using qv_test::nan_f;

// tan(half angle) of a 1-unit-high view, per convention: vertical, 16:9 and 4:3 horizontal.
double half_width(FovType type) {
  switch (type) {
    case FovType::Vertical:
      return 1.0;
    case FovType::Horizontal:
      return 16.0 / 9.0;
    case FovType::Horizontal4By3:
      return 4.0 / 3.0;
  }
  // Reached only by a value outside the three enumerators; it then counts as vertical.
  return 1.0;
}

// The same angle of view expressed in another convention, from the geometry in double precision.
double reference(double fov, FovType from, FovType to) {
  const double rad = std::numbers::pi / 180.0;
  // Half the angle has a tangent proportional to the view's extent, so changing convention scales
  // the tangent, not the angle. For 90 vertical to 16:9 horizontal, tan(45) = 1 becomes 1.778,
  // whose arctangent is 60.64 degrees, doubled to 121.28.
  const double tangent = std::tan(fov * rad * 0.5) * half_width(to) / half_width(from);
  return 2.0 * std::atan(tangent) / rad;
}

// Leaves the other settings at their defaults. The comparisons with reference() rely on the
// default limits not cutting in, since reference() applies none.
GameSettings drill_in(FovType type) {
  GameSettings drill;
  drill.fov_type = type;
  return drill;
}

TEST(ConvertFov, FollowsTheGeometryBetweenEveryPairOfConventions) {
  const FovType types[] = {FovType::Vertical, FovType::Horizontal, FovType::Horizontal4By3};
  for (const FovType from : types) {
    for (const FovType to : types) {
      for (const float fov : {30.0f, 70.0f, 90.0f, 103.0f, 120.0f}) {
        SCOPED_TRACE(testing::Message()
                     << to_string(from) << " -> " << to_string(to) << " at " << fov);
        // The tolerance covers the float result against a double reference.
        EXPECT_NEAR(convert_fov(drill_in(to), fov, from), reference(fov, from, to), 1e-3);
      }
    }
  }
}

TEST(ConvertFov, KnownValues) {
  EXPECT_NEAR(convert_fov(drill_in(FovType::Horizontal), 90.0f, FovType::Vertical), 121.28, 0.01);
  EXPECT_NEAR(convert_fov(drill_in(FovType::Vertical), 103.0f, FovType::Horizontal), 70.53, 0.01);
  EXPECT_NEAR(convert_fov(drill_in(FovType::Horizontal4By3), 103.0f, FovType::Horizontal), 86.63,
              0.01);
}

TEST(ConvertFov, SameConventionKeepsTheValueBitForBit) {
  for (const float fov : {103.0f, 0.1f, 179.99f, -5.0f}) {
    const float result = convert_fov(drill_in(FovType::Vertical), fov, FovType::Vertical);
    // Comparing bits shows that the value is passed through, as a trip through tangent and
    // arctangent could change the last digit. The -5 shows that no range check steps in either.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(result), std::bit_cast<std::uint32_t>(fov));
  }
}

struct LimitCase {
  const char* name;
  float user_fov;
  std::optional<float> min_fov;
  std::optional<float> max_fov;
  float expected;  // NaN: the result is NaN
};

TEST(ConvertFov, HoldsTheDrillsLimits) {
  // The results are those of raising to the lower limit first and then lowering to the upper: 60
  // with limits 100 and 80 goes to 100, then to 80. A NaN on either side of a comparison gives way
  // to the other operand.
  const LimitCase cases[] = {
      {"no limits", 103.0f, std::nullopt, std::nullopt, 103.0f},
      {"above the upper limit", 103.0f, std::nullopt, 90.0f, 90.0f},
      {"below the lower limit", 103.0f, 110.0f, std::nullopt, 110.0f},
      {"within both", 103.0f, 80.0f, 110.0f, 103.0f},
      {"crossed limits give the upper", 60.0f, 100.0f, 80.0f, 80.0f},
      {"crossed limits give the upper for a high value", 130.0f, 100.0f, 80.0f, 80.0f},
      {"NaN takes the lower limit", nan_f, 70.0f, std::nullopt, 70.0f},
      {"NaN takes the upper limit", nan_f, std::nullopt, 95.0f, 95.0f},
      {"NaN without limits stays NaN", nan_f, std::nullopt, std::nullopt, nan_f},
      {"NaN lower limit leaves the value", 103.0f, nan_f, std::nullopt, 103.0f},
      {"NaN upper limit leaves the value", 103.0f, std::nullopt, nan_f, 103.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameSettings drill;
    drill.min_fov = c.min_fov;
    drill.max_fov = c.max_fov;
    // The exact expectations count on the default drill being horizontal too, so that no
    // conversion rounds the value.
    const float result = convert_fov(drill, c.user_fov, FovType::Horizontal);
    // NaN equals nothing, itself included, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(result));
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
}

TEST(ConvertFov, TakesTheUsersSettings) {
  user_config::UserSettings user;
  user.fov = 90.0f;
  user.fov_type = FovType::Vertical;
  const GameSettings drill = drill_in(FovType::Horizontal);
  EXPECT_EQ(convert_fov(drill, user), convert_fov(drill, 90.0f, FovType::Vertical));
  // The default settings are 103 degrees in the drill's default convention.
  EXPECT_EQ(convert_fov(GameSettings{}, user_config::UserSettings{}), 103.0f);
}

TEST(ConvertFov, LimitsApplyAfterConversion) {
  GameSettings drill = drill_in(FovType::Vertical);
  // Clamping before conversion would give a different answer: 60 horizontal is about 36 vertical.
  drill.max_fov = 60.0f;
  // 103 horizontal is about 70.5 vertical, above the drill's limit.
  EXPECT_EQ(convert_fov(drill, 103.0f, FovType::Horizontal), 60.0f);
  // 103 exceeds 80 but the converted 70.53 does not, so the limit must leave the result alone.
  drill.max_fov = 80.0f;
  EXPECT_NEAR(convert_fov(drill, 103.0f, FovType::Horizontal), 70.53, 0.01);
}

}  // namespace
}  // namespace qv_config::game_config
