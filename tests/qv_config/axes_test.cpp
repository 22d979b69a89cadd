/*
 * Checks that a set of axes kept as bits survives the trip to text and JSON and back, and that
 * membership follows the bits.
 */
#include <gtest/gtest.h>

#include "qv_config/axes.hpp"
#include "qv_config/json_io.hpp"

namespace {

using qv_config::axes::Axes;

TEST(Axes, TextIsTheWholeNameOrHex) {
  struct Case {
    std::uint8_t bits;
    const char* text;
  };
  // X, Y and Z are bits 1, 2 and 4, so 5 is "XZ". Zero and values above 7 have no name and fall
  // back to hex.
  const Case cases[] = {{1, "X"},  {2, "Y"},   {3, "XY"},  {4, "Z"},   {5, "XZ"},
                        {6, "YZ"}, {7, "XYZ"}, {0, "0x0"}, {8, "0x8"}, {31, "0x1f"}, {255, "0xff"}};
  for (const auto& c : cases) {
    Axes a{c.bits};
    EXPECT_EQ(a.text(), c.text);
    EXPECT_EQ(qv_config::json::to_string(a), "\"" + std::string(c.text) + "\"");
    auto back = qv_config::json::from_text<Axes>(qv_config::json::to_string(a));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, a);
  }
  // Rejected are lower case, hex without digits, a value over 8 bits, letters out of order and a
  // bare number.
  for (const char* bad : {"\"x\"", "\"0x\"", "\"0x100\"", "\"YX\"", "3"}) {
    EXPECT_FALSE(qv_config::json::from_text<Axes>(bad)) << bad;
  }
}

TEST(Axes, MembershipByBit) {
  EXPECT_TRUE(Axes::YZ.contains(Axes::Y));
  EXPECT_TRUE(Axes::YZ.contains(Axes::Z));
  EXPECT_FALSE(Axes::YZ.contains(Axes::X));
  EXPECT_TRUE(Axes::XZ.contains(Axes::XZ));
  for (Axes axis : {Axes::X, Axes::Y, Axes::Z}) EXPECT_FALSE(Axes{0}.contains(axis));
}

}  // namespace
