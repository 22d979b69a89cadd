/*
 * Checks how json::from_text reads optional fields and adjacently tagged variants where the object
 * form, the array form and the read options lead to different results. The types in the rules
 * namespace come with describe overloads, the field tables that the reader works from. Both tests
 * run a table of JSON texts through from_text and compare each result with an expected value or an
 * expected failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "qv_config/json_io.hpp"

namespace rules {

enum class Tone { Low, High };

constexpr auto describe(qv_config::meta::Of<Tone>) {
  using namespace qv_config::meta;
  return enumeration<Tone>("rules", "Tone", unit("Low", Tone::Low), unit("High", Tone::High));
}

// An optional field whose record default is present, one the array form must hold, and a
// defaulted one it may leave out.
struct Entry {
  int id = 0;
  // The High default shows what a missing key does: {"id": 1} must read as an empty tone, so
  // absence empties the field instead of leaving this default in place.
  std::optional<Tone> tone = Tone::High;
  std::optional<int> extra;
  bool operator==(const Entry&) const = default;
};

constexpr auto describe(qv_config::meta::Of<Entry>) {
  using namespace qv_config::meta;
  return record<Entry>("rules", "Entry", field("id", &Entry::id),
                       field("tone", &Entry::tone).required_in_array(),
                       field("extra", &Entry::extra).with_default());
}

struct Off {
  bool operator==(const Off&) const = default;
};
struct Sized {
  std::optional<int> size;
  bool operator==(const Sized&) const = default;
};
struct Mode : std::variant<Off, Sized> {
  using variant::variant;
};

constexpr auto describe(qv_config::meta::Of<Mode>) {
  using namespace qv_config::meta;
  // The content of Sized is itself optional, so {"type": "Sized"} without a "value" key still
  // reads, as a Sized with no size.
  return tagged<Mode>("rules", "Mode", adjacent("type", "value"), unit_variant<Off>("Off"),
                      tuple_variant<Sized>("Sized", &Sized::size));
}

}  // namespace rules

namespace {

using namespace qv_config;

TEST(SettingsReadRules, OptionalFieldsInObjectsAndArrays) {
  const std::pair<std::string_view, rules::Entry> accepted[] = {
      {R"({"id": 1})", {1, std::nullopt, std::nullopt}},
      {R"({"id": 1, "tone": "Low"})", {1, rules::Tone::Low, std::nullopt}},
      {R"([1, null])", {1, std::nullopt, std::nullopt}},
      {R"([1, "Low", 7])", {1, rules::Tone::Low, 7}},
  };
  for (const auto& [text, expected] : accepted) {
    auto read = json::from_text<rules::Entry>(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, expected) << text;
  }
  // One element is too few because tone must be present in the array form. The message counts 3
  // elements, extra included, although [1, null] with two is accepted above.
  auto short_array = json::from_text<rules::Entry>("[1]");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message, "invalid length 1, expected struct Entry with 3 elements");
}

TEST(SettingsReadRules, AdjacentlyTaggedUnitsAndOptionalContent) {
  struct Case {
    std::string_view text;
    // Switches both read options at once: {} as the content of a unit variant, and a number in
    // place of the variant name.
    bool message_road;
    std::optional<rules::Mode> expected;  // absent: the read fails
  };
  // Variant numbers start at 0 in table order, so with the options on, type 1 means Sized and type
  // 2 is past the end and fails.
  const Case cases[] = {
      {R"({"type": "Off"})", false, rules::Off{}},
      {R"({"type": "Off", "value": null})", false, rules::Off{}},
      {R"({"type": "Off", "value": 5})", false, std::nullopt},
      {R"({"type": "Off", "value": {}})", false, std::nullopt},
      {R"({"type": "Off", "value": {}})", true, rules::Off{}},
      {R"({"type": "Sized"})", false, rules::Sized{}},
      {R"({"type": "Sized", "value": 3})", false, rules::Sized{3}},
      {R"(["Sized", 3])", false, rules::Sized{3}},
      {R"(["Off"])", false, std::nullopt},
      {R"({"type": 1, "value": 3})", false, std::nullopt},
      {R"({"type": 1, "value": 3})", true, rules::Sized{3}},
      {R"({"type": 2})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    json::ReadOptions options{.unit_variant_accepts_empty_object = c.message_road,
                              .tag_accepts_variant_index = c.message_road};
    auto read = json::from_text<rules::Mode>(c.text, options);
    if (!c.expected) {
      EXPECT_FALSE(read) << c.text;
      continue;
    }
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    // The casts select the comparison of the std::variant base, which checks the held alternative
    // first and then its content.
    EXPECT_EQ(static_cast<const rules::Mode::variant&>(*read),
              static_cast<const rules::Mode::variant&>(*c.expected))
        << c.text;
  }
}

}  // namespace
