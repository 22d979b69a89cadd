/*
 * Tests the seeded WyRand generator and the value generators that draw from it, either evenly
 * between two ends or from a weighted list. A WyRand is passed by reference to sample, which
 * advances its state, so results depend on the seed and on the order of the draws. Several tests
 * compare state() of two generators to show how many steps a draw took. The last two tests cover
 * the JSON form of the generators and its errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "qv_config/json_io.hpp"
#include "qv_config/rand.hpp"

namespace {

using namespace qv_config::rand;
using qv_config::json::from_text;
using qv_config::json::to_string;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(WyRand, KnownSequences) {
  WyRand zero(0);
  // These outputs are fixed numbers for a given seed. A change in the algorithm that alters them
  // would change each sequence that a stored seed stands for.
  EXPECT_EQ(zero.next_u64(), 0x9a45cd888d59f0d6ULL);
  EXPECT_EQ(zero.next_u64(), 0x01445b6a189663f5ULL);
  EXPECT_EQ(zero.next_u64(), 0x1842218b97e7a496ULL);
  EXPECT_EQ(zero.next_u64(), 0x4dda1bc7277a55f9ULL);

  WyRand a(42);
  EXPECT_EQ(a.next_f32(), 0.4632601737976074f);
  EXPECT_EQ(a.next_f32(), 0.3204401731491089f);
  // A second generator with the same seed shows that the f32 and f64 draws differ: the first gives
  // 0.463 and 0.790. One cannot replace the other without changing results.
  WyRand b(42);
  EXPECT_EQ(b.next_f64(), 0.7907996467461949);
  EXPECT_EQ(b.next_f64(), 0.49358594913977183);
}

TEST(F32Generator, UniformDrawsInTheGeneratorsPrecision) {
  WyRand rng(42);
  auto g = F32Generator::uniform(2.0f, 4.0f);
  // The draw is low + (high - low) * u, here 2 + 2 * 0.46326, or about 2.9265. The expected value
  // is computed in float as well, so the comparison can be exact.
  EXPECT_EQ(g.sample(rng), 2.0f + (4.0f - 2.0f) * 0.4632601737976074f);

  // Equal ends give that value and still take one step.
  WyRand r1(7), r2(7);
  EXPECT_EQ(F32Generator::uniform(0.7f, 0.7f).sample(r1), 0.7f);
  r2.next_u64();
  EXPECT_EQ(r1.state(), r2.state());

  WyRand r3(9);
  // Reversed ends are not swapped. 5 + (1 - 5) * u starts at 5 for u = 0 and falls towards 1,
  // which is why 5 is allowed below and 1 is not.
  auto reversed = F32Generator::uniform(5.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    float v = reversed.sample(r3);
    ASSERT_GT(v, 1.0f);
    ASSERT_LE(v, 5.0f);
  }
}

TEST(F64Generator, UniformUsesTheWideDraw) {
  WyRand rng(42);
  // The 64-bit generator uses the f64 draw: -1 + 2 * 0.7908 gives about 0.5816.
  EXPECT_EQ(F64Generator::uniform(-1.0, 1.0).sample(rng), -1.0 + 2.0 * 0.7907996467461949);
}

TEST(Weighted, DrawWalksTheListInOrder) {
  struct Case {
    std::vector<std::pair<float, double>> entries;
    float expected;  // for every draw
  };
  // A NaN weight makes the sum of weights NaN wherever it stands in the list, so both such cases
  // end at the last entry, even if an earlier one has a normal weight.
  const Case cases[] = {
      {{{5.0f, 0.0}, {6.0f, 0.0}}, 5.0f},        // all weights 0: the first
      {{{5.0f, 1.0}, {6.0f, nan}}, 6.0f},        // NaN weight: the last
      {{{5.0f, nan}, {6.0f, 1.0}, {7.0f, 1.0}}, 7.0f},
      {{{3.0f, 0.2}}, 3.0f},                     // one entry
      {{{1.0f, 0.0}, {2.0f, 1.0}, {3.0f, 0.0}}, 2.0f},  // zero weights are never chosen
  };
  for (const auto& c : cases) {
    F32Generator g = WeightedRandom<float>{c.entries};
    WyRand rng(3);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(g.sample(rng), c.expected);
  }
}

TEST(Weighted, WeightsSetTheOdds) {
  F32Generator g = WeightedRandom<float>{{{1.0f, 1.0}, {2.0f, 3.0}}};
  WyRand rng(11);
  int ones = 0, twos = 0;
  // Weights 1 and 3 should give about 5000 ones and 15000 twos, a ratio of 3. The seed is fixed,
  // so the tolerance of 0.2 cannot make the test fail at random.
  for (int i = 0; i < 20000; ++i) (g.sample(rng) == 1.0f ? ones : twos)++;
  EXPECT_NEAR(static_cast<double>(twos) / ones, 3.0, 0.2);

  // The same draw as the arithmetic: u * W, then subtract weights in order.
  WyRand known(42);
  // The weights add up to 1, so u is used as it is. 0.79 minus the first weight of 0.5 leaves 0.29
  // and moves on to 20, while 0.49 is still within the first weight and gives 10.
  F64Generator h = WeightedRandom<double>{{{10.0, 0.5}, {20.0, 0.5}}};
  EXPECT_EQ(h.sample(known), 20.0);  // u = 0.79
  EXPECT_EQ(h.sample(known), 10.0);  // u = 0.49
}

TEST(Weighted, EmptyListHasNoValueButDoesNotFail) {
  F32Generator g = WeightedRandom<float>{};
  // An empty list shows up here and not as an error, so a caller that cannot use NaN has to ask
  // before sampling.
  EXPECT_FALSE(g.can_sample());
  EXPECT_TRUE(F32Generator::uniform(0, 1).can_sample());
  WyRand r1(5), r2(5);
  // The NaN draw still takes one step, which keeps later draws from the same WyRand in place
  // whether or not the list is empty.
  EXPECT_TRUE(std::isnan(g.sample(r1)));
  r2.next_u64();
  EXPECT_EQ(r1.state(), r2.state());
  EXPECT_FALSE((F64Generator{WeightedRandom<double>{}}.can_sample()));
  EXPECT_TRUE(std::isnan(F64Generator{WeightedRandom<double>{}}.sample(r1)));
}

TEST(F32Generator, AddMaxAndLargestValue) {
  // max raises both ends to at least the given value, so -2 to 5 becomes 0 to 5. A NaN argument
  // changes nothing.
  EXPECT_EQ(F32Generator::uniform(-2, 5).max(0), F32Generator::uniform(0, 5));
  EXPECT_EQ(F32Generator::uniform(-2, 5).add(1.5f), F32Generator::uniform(-0.5f, 6.5f));
  EXPECT_EQ(F32Generator::uniform(-2, 5).max(nan), F32Generator::uniform(-2, 5));

  F32Generator w = WeightedRandom<float>{{{-1.0f, 1.0}, {nan, 2.0}, {3.0f, 3.0}}};
  // In a weighted list max works on the values and leaves the weights alone. The NaN value is
  // replaced by 0, just as the -1 is.
  EXPECT_EQ(w.max(0), (F32Generator{WeightedRandom<float>{{{0.0f, 1.0}, {0.0f, 2.0}, {3.0f, 3.0}}}}));
  EXPECT_EQ(F32Generator{WeightedRandom<float>{}}.add(1), F32Generator{WeightedRandom<float>{}});

  struct Case {
    F32Generator g;
    float expected;
  };
  // For an even range this is the second end, so 5 to 1 gives 1. In a list a value counts even if
  // its weight is 0, hence the 7, and an empty list gives infinity.
  const Case cases[] = {
      {F32Generator::uniform(5, 1), 1.0f},
      {WeightedRandom<float>{}, inf},
      {WeightedRandom<float>{{{2.0f, 1.0}, {7.0f, 0.0}, {-3.0f, 1.0}}}, 7.0f},
      {WeightedRandom<float>{{{inf, 1.0}, {nan, 1.0}}}, nan},  // +NaN lies above +infinity
  };
  for (const auto& c : cases) {
    float v = c.g.max_value();
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, c.expected);
    }
  }
  // Positive zero ranks above negative zero in either order of the list. The two compare equal, so
  // the sign bit has to be checked.
  float signed_zero = F32Generator{WeightedRandom<float>{{{0.0f, 1.0}, {-0.0f, 1.0}}}}.max_value();
  EXPECT_FALSE(std::signbit(signed_zero));
  signed_zero = F32Generator{WeightedRandom<float>{{{-0.0f, 1.0}, {0.0f, 1.0}}}}.max_value();
  EXPECT_FALSE(std::signbit(signed_zero));
}

TEST(GeneratorJson, FormsAndRoundTrips) {
  EXPECT_EQ(to_string(F32Generator::uniform(0.7f, 0.7f)), R"({"type":"UniformRandom","value":[0.7,0.7]})");
  // The infinite end is written as null, which the reader refuses for an f32. The round trips
  // below therefore use finite values.
  EXPECT_EQ(to_string(F32Generator::uniform(1.0f, inf)), R"({"type":"UniformRandom","value":[1.0,null]})");
  EXPECT_EQ(to_string(F32Generator{WeightedRandom<float>{}}), R"({"type":"WeightedRandom","value":[]})");
  // Each entry is a value and weight pair written at its own width, so the float 0.1f and the
  // double 0.1 both come out as 0.1.
  EXPECT_EQ(to_string(F32Generator{WeightedRandom<float>{{{0.1f, 0.1}, {2.0f, 3.0}}}}),
            R"({"type":"WeightedRandom","value":[[0.1,0.1],[2.0,3.0]]})");
  EXPECT_EQ(to_string(F64Generator::uniform(0.1, 1e300)), R"({"type":"UniformRandom","value":[0.1,1e300]})");

  const F32Generator f32s[] = {F32Generator::uniform(-1.25f, 3.0f),
                               WeightedRandom<float>{{{1.0f, 2.0}, {-0.5f, 0.25}}},
                               WeightedRandom<float>{}};
  for (const auto& g : f32s) {
    auto back = from_text<F32Generator>(to_string(g));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, g);
  }
  auto f64 = from_text<F64Generator>(to_string(F64Generator::uniform(0.1, 0.3)));
  ASSERT_TRUE(f64);
  EXPECT_EQ(*f64, F64Generator::uniform(0.1, 0.3));
}

TEST(GeneratorJson, ReaderErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"type":"Uniform","value":[1,2]})",
       "unknown variant `Uniform`, expected `UniformRandom` or `WeightedRandom`"},
      {R"({"type":"UniformRandom","value":[1]})",
       "invalid length 1, expected tuple variant F32Generator::UniformRandom with 2 elements"},
      {R"({"type":"WeightedRandom","value":[[1]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"type":"UniformRandom"})", "missing field `value`"},
      {R"({"type":"UniformRandom","value":[null,1]})", "invalid type: null, expected f32"},
      {"[]", "missing field `type`"},
  };
  for (const auto& c : cases) {
    auto r = from_text<F32Generator>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
