/*
 * Builds curve configs by hand, turns them into samplers with to_curve and compares the samples,
 * the time domain and the error text with expected values. One table covers known values for each
 * kind of curve, and of_kind makes the same points into all three kinds so that one loop can check
 * that list order is irrelevant. The last two tests feed keys that to_curve has to drop or refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quorvex/game/util/curve.hpp"

namespace {

using namespace qv_config::curve;
using quorvex::game::util::curve::to_curve;

struct Sample {
  float t;
  float value;
};

// Kind 0 is stepped, 1 is linear and the rest cubic. The cubic keys get zero tangents, so the
// curve is flat at each key.
CurveConfig<double> of_kind(int kind, std::vector<CurvePoint<double>> points) {
  if (kind == 0) return Step<double>{points};
  if (kind == 1) return Linear<double>{points};
  std::vector<SplinePoint<double>> splines;
  for (const auto& p : points) splines.push_back({p.time, p.value, 0.0, 0.0});
  return Cubic<double>{splines};
}

TEST(SamplingCurve, ValuesAtKeysBetweenAndOutside) {
  struct Case {
    const char* name;
    CurveConfig<double> config;
    std::vector<Sample> samples;
  };
  // In the tangent row the keys are 2 apart, with slope 1 leaving the first and -1 entering the
  // second. Halfway, the Hermite weights 0.125 and -0.125 times the spacing give 0.125 * 2 * 1 +
  // -0.125 * 2 * -1 = 0.5; without the spacing it would be 0.25.
  const Case cases[] = {
      {"stepped", Step<double>{{{0.0f, 10.0}, {10.0f, 5.0}}},
       {{0, 10}, {9.99f, 10}, {10, 5}, {100, 5}, {-5, 10}}},
      {"linear", Linear<double>{{{10.0f, 30.0}, {50.0f, 15.0}}},
       {{30, 22.5f}, {0, 30}, {10, 30}, {-1e30f, 30}, {50, 15}, {1e30f, 15}}},
      {"cubic flat ends", Cubic<double>{{{0.0f, 1.0, 0.0, 0.0}, {1.0f, 0.0, 0.0, 0.0}}}, {{0.5f, 0.5f}}},
      {"cubic tangents scale with spacing",
       Cubic<double>{{{0.0f, 0.0, 0.0, 1.0}, {2.0f, 0.0, -1.0, 0.0}}}, {{1, 0.5f}}},
      {"first of equal times", Step<double>{{{0.0f, 10.0}, {0.0f, 20.0}, {10.0f, 0.0}}}, {{0, 10}}},
      {"0.1 as a 32-bit real", Linear<double>{{{0.0f, 0.1}, {1.0f, 0.1}}}, {{0, 0.1f}, {0.5f, 0.1f}}},
  };
  for (const auto& c : cases) {
    auto curve = to_curve(c.config);
    ASSERT_TRUE(curve) << c.name;
    for (const auto& s : c.samples) {
      EXPECT_EQ(curve->value_at(s.t), s.value) << c.name << " at " << s.t;
    }
  }
}

TEST(SamplingCurve, OrderOfTheListDoesNotMatter) {
  for (int kind = 0; kind < 3; ++kind) {
    auto sorted = to_curve(of_kind(kind, {{10.0f, 30.0}, {50.0f, 15.0}, {70.0f, 40.0}}));
    auto shuffled = to_curve(of_kind(kind, {{50.0f, 15.0}, {70.0f, 40.0}, {10.0f, 30.0}}));
    ASSERT_TRUE(sorted && shuffled);
    // Half steps are exact in binary, so the loop lands on the keys at 10, 50 and 70 and also runs
    // past both ends.
    for (float t = 0; t <= 80; t += 0.5f) {
      EXPECT_EQ(sorted->value_at(t), shuffled->value_at(t)) << "kind " << kind << " at " << t;
    }
  }
}

TEST(SamplingCurve, NonFiniteTimesAreDroppedFromTheDomain) {
  const float inf = std::numeric_limits<float>::infinity();
  auto curve = to_curve(Linear<double>{{{inf, 1.0}, {2.0f, 4.0}, {std::nanf(""), 9.0}, {6.0f, 8.0}}});
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->domain(), std::make_pair(2.0f, 6.0f));
  EXPECT_EQ(curve->value_at(4.0f), 6.0f);
  // A value beyond the 32-bit range samples as infinite rather than failing.
  auto huge = to_curve(Step<double>{{{0.0f, 1e300}, {1.0f, 0.0}}});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->value_at(0.0f), inf);
}

TEST(SamplingCurve, TooFewKeysIsAnError) {
  const float inf = std::numeric_limits<float>::infinity();
  // The two cubic keys share time 1, so they count as one key.
  const CurveConfig<double> bad[] = {
      Step<double>{},
      Linear<double>{{{1.0f, 1.0}}},
      Cubic<double>{{{1.0f, 1.0, 0, 0}, {1.0f, 2.0, 0, 0}}},
      Linear<double>{{{inf, 1.0}, {-inf, 2.0}, {std::nanf(""), 3.0}}},
  };
  for (const auto& c : bad) {
    auto curve = to_curve(c);
    ASSERT_FALSE(curve);
    EXPECT_NE(curve.error().message.find("at least two keys"), std::string::npos);
  }
}

}  // namespace
