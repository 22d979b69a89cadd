/*
 * Checks the reading of colours from hex, rgb, rgba and hsl text, and their writing as eight hex
 * digits. A parsed colour keeps the values as given, even out of range; they are brought into
 * range only on writing. JSON fields take the same route and pass its error messages on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "qv_config/color_format.hpp"
#include "qv_config/json_io.hpp"

namespace {

using namespace qv_config::color_format;

TEST(ColorText, ReadsEveryFormAndWritesHex) {
  struct Case {
    std::string text;
    Color color;
    const char* written;
  };
  // Short hex doubles each digit, so the alpha 8 in "#0f08" is 0x88 = 136. A fourth part in rgb()
  // is ignored, whereas rgba() takes values beyond 255: 510 is kept as 2.0 and written as FF. Hue
  // wraps on writing: 480 is 120, green, and at 25% lightness its channel is 127.5, written as 80.
  const Case cases[] = {
      {"#fff", Color::srgb(1, 1, 1), "#FFFFFFFF"},
      {"fff", Color::srgb(1, 1, 1), "#FFFFFFFF"},
      {"#FFFFFF", Color::srgb(1, 1, 1), "#FFFFFFFF"},
      {"#0f08", Color::srgb(0, 1, 0, 136 / 255.0f), "#00FF0088"},
      {"abc", Color::srgb(170 / 255.0f, 187 / 255.0f, 204 / 255.0f), "#AABBCCFF"},
      {"12345678", Color::srgb(0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0x78 / 255.0f), "#12345678"},
      {"rgb( 255 , 0 , 0 )", Color::srgb(1, 0, 0), "#FF0000FF"},
      {"rgb(255,0,0,7)", Color::srgb(1, 0, 0), "#FF0000FF"},
      {"rgb(+1,002,3)", Color::srgb(1 / 255.0f, 2 / 255.0f, 3 / 255.0f), "#010203FF"},
      {"rgb(\u00a010\u3000,0,0)", Color::srgb(10 / 255.0f, 0, 0), "#0A0000FF"},
      {"rgba(255, 0, 0, 0.5)", Color::srgb(1, 0, 0, 0.5f), "#FF000080"},
      {"rgba(510, 0, 0, 2)", Color::srgb(2, 0, 0, 2), "#FF0000FF"},
      {"rgba(-5, 1e2, +0, 0)", Color::srgb(-5 / 255.0f, 100 / 255.0f, 0, 0), "#00640000"},
      {"hsl(120, 100%, 50%)", Color::hsl(120, 1, 0.5f), "#00FF00FF"},
      {"hsl(0,100%,50%)", Color::hsl(0, 1, 0.5f), "#FF0000FF"},
      {"hsl(-120,100%,50%)", Color::hsl(-120, 1, 0.5f), "#0000FFFF"},
      {"hsl(480,100%,25%)", Color::hsl(480, 1, 0.25f), "#008000FF"},
  };
  for (const auto& c : cases) {
    auto color = parse_color(c.text);
    ASSERT_TRUE(color) << c.text << ": " << color.error().message;
    EXPECT_EQ(*color, c.color) << c.text;
    EXPECT_EQ(to_text(*color), c.written) << c.text;
    // The second pass compares texts, not colours, because writing rounds to 8 bits: alpha 0.5
    // becomes 0x80 and reads back as 128/255.
    auto again = parse_color(to_text(*color));
    ASSERT_TRUE(again);
    EXPECT_EQ(to_text(*again), c.written);
  }
}

TEST(ColorText, ErrorTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  const auto unknown = [](const std::string& t) { return "Unknown/invalid color format \"" + t + "\""; };
  // Text that matches no form as a whole, such as one without its closing bracket, is quoted back.
  // Once the form is known, the first bad or absent part is named, and hsl adds the full text.
  const Case cases[] = {
      {"#12345", unknown("#12345")},
      {"#ggg", unknown("#ggg")},
      {"", unknown("")},
      {" #fff", unknown(" #fff")},
      {"##fff", unknown("##fff")},
      {"RGB(1,2,3)", unknown("RGB(1,2,3)")},
      {"rgb(1,2,3", unknown("rgb(1,2,3")},
      {"rgb(", unknown("rgb(")},
      {"rgb(256,0,0)", "invalid r in rgb"},
      {"rgb(1,2)", "invalid b in rgb"},
      {"rgb(-1,0,0)", "invalid r in rgb"},
      {"rgb()", "invalid r in rgb"},
      {"rgb(0,+,0)", "invalid g in rgb"},
      {"rgb(0,0,1.0)", "invalid b in rgb"},
      {"rgba(1,2,3)", "invalid a in rgba"},
      {"rgba(1,2,3,4 5)", "invalid a in rgba"},
      {"rgba(x,2,3,4)", "invalid r in rgba"},
      {"hsl(120, 100, 50%)", "invalid s in hsl(120, 100, 50%)"},
      {"hsl(120deg, 100%, 50%)", "invalid h in hsl(120deg, 100%, 50%)"},
      {"hsl(120, 100 %, 50%)", "invalid s in hsl(120, 100 %, 50%)"},
      {"hsl(120, 100%)", "invalid l in hsl(120, 100%)"},
  };
  for (const auto& c : cases) {
    auto color = parse_color(c.text);
    ASSERT_FALSE(color) << c.text;
    EXPECT_EQ(color.error().message, c.message);
  }
}

TEST(ColorText, WritingClampsAndRoundsHalvesAway) {
  // 0.5 * 255 = 127.5 goes up to 128, or 80 in hex. NaN is written as 00, here for the alpha; a
  // NaN hue below gives black.
  EXPECT_EQ(to_text(Color::srgb(0.5f, -1.0f, 7.0f, NAN)), "#8000FF00");
  EXPECT_EQ(to_text(Color::srgb(1.5f / 255.0f, 0, 0, 1)), "#020000FF");
  EXPECT_EQ(to_text(Color::hsl(NAN, 1, 0.5f)), "#000000FF");
}

TEST(ColorText, FieldsGoThroughTheColourReader) {
  auto ok = qv_config::json::from_text<Color>("\"00ff00\"");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Color::srgb(0, 1, 0));
  auto number = qv_config::json::from_text<Color>("5");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message, "invalid type: integer `5`, expected a string");
  auto bad = qv_config::json::from_text<Color>("\"rgb(1)\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid g in rgb");
  EXPECT_EQ(qv_config::json::to_string(Color::srgb(1, 0, 0, 0.5f)), "\"#FF000080\"");
  EXPECT_EQ(parse_hex("00ff00"), Color::srgb(0, 1, 0));
  // parse_hex takes the hex form alone and answers nullopt for others, without an error text.
  EXPECT_EQ(parse_hex("rgb(0,0,0)"), std::nullopt);
}

}  // namespace
