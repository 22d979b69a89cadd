/*
 * Tests the JSON layer from the bottom up: the text of numbers, parsing into a Value, the Writer,
 * and then reading and writing C++ records through field tables. The example namespace holds the
 * records and their describe overloads; alternatives such as Span and Cubic have no table of their
 * own and are listed in that of their variant. to_string, from_text and from_value work from these
 * tables, and sample() supplies one filled record to both the writing and the round-trip test.
 * Error cases compare the exact message, so a change of wording fails them just as a change of
 * rule does.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qv_config/json.hpp"
#include "qv_config/json_io.hpp"
#include "qv_config/meta.hpp"

namespace example {

// A record of every shape the configuration records use, each declared once in a field table.
enum class Mode { Hold, Toggle };

constexpr auto describe(qv_config::meta::Of<Mode>) {
  using namespace qv_config::meta;
  // json_name replaces the name used in JSON, for reading as well as writing. Toggle becomes
  // "toggle", while Hold keeps its capital, so "hold" is an unknown variant.
  return enumeration<Mode>("example", "Mode", unit("Hold", Mode::Hold),
                           unit("Toggle", Mode::Toggle).json_name("toggle"));
}

// The defaults differ from zero so that a field filled from its default can be told from one that
// was merely zeroed.
struct Inner {
  float size = 1.5f;
  std::uint8_t count = 3;
  bool operator==(const Inner&) const = default;
};

constexpr auto describe(qv_config::meta::Of<Inner>) {
  using namespace qv_config::meta;
  // all_defaulted lets either key be missing: {} reads as size 1.5 and count 3, and {"count":2}
  // keeps the size of 1.5.
  return record<Inner>("example", "Inner", field("size", &Inner::size),
                       field("count", &Inner::count))
      .all_defaulted();
}

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Points {
  std::vector<double> points;
  bool operator==(const Points&) const = default;
};
struct Span {
  float from = 0;
  float to = 0;
  bool operator==(const Span&) const = default;
};
struct Box {
  float width = 0;
  std::optional<float> depth;
  bool operator==(const Box&) const = default;
};

struct Shape : std::variant<Empty, Points, Span, Box> {
  using variant::variant;
};

constexpr auto describe(qv_config::meta::Of<Shape>) {
  using namespace qv_config::meta;
  // The alternatives cover the content forms of an adjacent tag. Empty writes no "value" key,
  // Points writes its one member bare as [1.0,0.5] without a further array around it, Span writes
  // its two members as an array, and Box writes an object.
  return tagged<Shape>("example", "Shape", adjacent("type", "value"),
                       unit_variant<Empty>("Empty"),
                       tuple_variant<Points>("Points", &Points::points),
                       tuple_variant<Span>("Span", &Span::from, &Span::to),
                       struct_variant<Box>("Box", field("width", &Box::width),
                                           field("depth", &Box::depth)));
}

struct Constant {
  float time = 0;
  double value = 0;
  bool operator==(const Constant&) const = default;
};
struct Cubic {
  float time = 0;
  double value = 0;
  double in_tangent = 0;
  bool operator==(const Cubic&) const = default;
};
struct Wrapped {
  Inner inner;
  bool operator==(const Wrapped&) const = default;
};

struct Segment : std::variant<Constant, Cubic, Wrapped> {
  using variant::variant;
};

constexpr auto describe(qv_config::meta::Of<Segment>) {
  using namespace qv_config::meta;
  // With an internal tag the fields stand beside "type" in the same object, and Wrapped puts the
  // fields of its Inner there too. Since Inner is fully defaulted, {"type":"wrapped","count":2} is
  // complete. Messages list the JSON names for unknown variants but use the declared name in texts
  // such as "struct variant Segment::Cubic".
  return tagged<Segment>(
      "example", "Segment", internal("type"),
      struct_variant<Constant>("Constant", field("time", &Constant::time),
                               field("value", &Constant::value))
          .json_name("constant"),
      struct_variant<Cubic>("Cubic", field("time", &Cubic::time), field("value", &Cubic::value),
                            field("in_tangent", &Cubic::in_tangent).json_key("inTangent"))
          .json_name("cubic"),
      tuple_variant<Wrapped>("Wrapped", &Wrapped::inner).json_name("wrapped"));
}

struct Example {
  std::uint32_t id = 0;
  std::string name = "unnamed";
  Mode mode = Mode::Hold;
  std::optional<Inner> inner;
  std::vector<Shape> shapes;
  std::array<float, 3> position{};
  std::pair<float, double> entry{};
  Inner nested;
  bool operator==(const Example&) const = default;
};

constexpr auto describe(qv_config::meta::Of<Example>) {
  using namespace qv_config::meta;
  // Only id must be given. inner has no with_default but may still be missing, because an absent
  // optional reads as empty. The order here is both the order of written keys and the order of
  // elements in the array form, so moving a field changes what an array means.
  return record<Example>(
      "example", "Example", field("id", &Example::id), field("name", &Example::name).with_default(),
      field("mode", &Example::mode).with_default(), field("inner", &Example::inner),
      field("shapes", &Example::shapes).with_default(),
      field("position", &Example::position).with_default(),
      field("entry", &Example::entry).with_default(), field("nested", &Example::nested).with_default());
}

}  // namespace example

namespace {

using namespace qv_config;
using json::Value;

TEST(RealText, ShortestTextOfEachWidth) {
  struct Case {
    double value;
    bool as_f32;
    const char* text;
  };
  // The same number can need different text at each width. 1e15 is "1e15" as a float but
  // "1000000000000000.0" as a double, and 0.1f widened to double takes 17 digits because it is not
  // the double nearest to 0.1.
  const Case cases[] = {
      {0.1, true, "0.1"},
      {0.7, true, "0.7"},
      {1.0, true, "1.0"},
      {-0.0, true, "-0.0"},
      {60000.0, true, "60000.0"},
      {100000.0, true, "100000.0"},
      {16777216.0, true, "16777216.0"},
      {0.00001, true, "0.00001"},
      {1e-7, true, "1e-7"},
      {1e20, true, "1e20"},
      {std::numeric_limits<float>::max(), true, "3.4028235e38"},
      {0.1, false, "0.1"},
      {static_cast<double>(0.1f), false, "0.10000000149011612"},
      {123456789.125, false, "123456789.125"},
      {1e15, false, "1000000000000000.0"},
      {1e16, false, "1e16"},
      {-2.5e-300, false, "-2.5e-300"},
      {5e-324, false, "5e-324"},
      // Each width's plain range, at and around its ends: 32-bit from 1e-6 up to 1e13, 64-bit
      // from 1e-5 up to 1e16.
      {0.000001, true, "0.000001"},
      {-0.000001, true, "-0.000001"},
      {0.0000015, true, "0.0000015"},
      {0.00000099, true, "9.9e-7"},
      {1e12, true, "1000000000000.0"},
      {9999999e6, true, "9999999000000.0"},
      {1e13, true, "1e13"},
      {-1e13, true, "-1e13"},
      {1.5e13, true, "1.5e13"},
      {1e15, true, "1e15"},
      {0.00001, false, "0.00001"},
      {0.000015, false, "0.000015"},
      {0.000001, false, "1e-6"},
      {0.0000099, false, "9.9e-6"},
      {9999999999999998.0, false, "9999999999999998.0"},
      {-1e16, false, "-1e16"},
      {1.5e16, false, "1.5e16"},
      {1e13, false, "10000000000000.0"},
  };
  for (const auto& c : cases) {
    // The cast back to float picks the 32-bit overload. Values such as 0.1 are stored as doubles
    // in the table and must be narrowed first, or the wide digits would be printed.
    std::string text = c.as_f32 ? json::real_text(static_cast<float>(c.value)) : json::real_text(c.value);
    EXPECT_EQ(text, c.text) << c.value;
  }
}

TEST(RealText, ReadsBackAsTheSameValueOfItsWidth) {
  // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 5000; ++i) {
    // Raw bits reach tiny, subnormal and huge values that an evenly spread range would hardly ever
    // hit. Patterns that turn out to be NaN or infinity are skipped below.
    auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    auto d = std::bit_cast<double>(rng());
    if (std::isfinite(f)) {
      auto back = json::parse_f32(json::real_text(f));
      ASSERT_TRUE(back);
      // Comparing bits instead of values also catches a lost sign of zero, since -0.0 == 0.0 would
      // pass.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f)) << json::real_text(f);
    }
    if (std::isfinite(d)) {
      // The double goes through the full parser and not a bare number reader, so this also proves
      // that the text is a valid JSON number.
      auto parsed = json::parse(json::real_text(d));
      ASSERT_TRUE(parsed) << json::real_text(d);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->as_real()), std::bit_cast<std::uint64_t>(d));
    }
  }
}

TEST(ParseReal, DecimalSyntaxOnly) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // parse_f32 takes more than JSON allows, such as "+1.5", ".5", "5." and "inf", but it must use
  // up the whole text, so a space at either end fails. Numbers out of range do not fail: 1e40 is
  // above the largest float, about 3.4e38, and becomes infinity, while 1e-60 becomes 0.
  const Case cases[] = {
      {"1", 1.0f},         {"+1.5", 1.5f},    {"-2e3", -2000.0f}, {".5", 0.5f},   {"5.", 5.0f},
      {"1E2", 100.0f},     {"inf", inf},      {"-Infinity", -inf}, {"1e40", inf}, {"-1e40", -inf},
      {"1e-60", 0.0f},     {"0e999999999999", 0.0f},
      {"", std::nullopt},  {"+", std::nullopt}, {"1 ", std::nullopt}, {" 1", std::nullopt},
      {"1e", std::nullopt}, {"0x10", std::nullopt}, {"nan(1)", std::nullopt}, {"1,5", std::nullopt},
      {".", std::nullopt}, {"--1", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::parse_f32(c.text), c.value) << c.text;
  }
  // NaN is unequal to itself, so it cannot go through the EXPECT_EQ of the table and is checked
  // with isnan.
  auto nan = json::parse_f32("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Parse, KeepsNumberFormsAndMemberOrder) {
  // Each number keeps the kind its text implies: 1 is unsigned, -1 is signed and 1.0 is real.
  // 18446744073709551616 is 2^64, one more than 64 unsigned bits can hold, so it falls back to
  // real.
  auto v = json::parse(R"( {"b": 1, "a": -1, "c": 1.0, "d": 18446744073709551616, "e": [true, null, "x"]} )");
  ASSERT_TRUE(v) << v.error().message;
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ((*v)["b"].kind(), Value::Kind::Unsigned);
  EXPECT_EQ((*v)["a"].kind(), Value::Kind::Signed);
  EXPECT_EQ((*v)["c"].kind(), Value::Kind::Real);
  EXPECT_EQ((*v)["d"].kind(), Value::Kind::Real);
  // Looking up an absent key gives a null value and no failure, and so does looking up a key in an
  // array, as the next line does. Chained lookups therefore need no check at each step.
  EXPECT_TRUE((*v)["missing"].is_null());
  EXPECT_TRUE((*v)["e"]["anything"].is_null());
}

TEST(Parse, RepeatedKeysKeptOrCollapsed) {
  const char* text = R"({"a":1,"b":2,"a":3})";
  auto kept = json::parse(text, {.duplicates = json::DuplicateKeys::Keep});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->as_object().size(), 3u);
  // With repeated keys kept, lookup finds the last one, which agrees with the value that
  // collapsing leaves.
  EXPECT_EQ((*kept)["a"], Value(3));
  auto collapsed = json::parse(text);
  ASSERT_TRUE(collapsed);
  // Collapsing keeps the place of the first "a" but the value of the last, so "a" still comes
  // before "b" and holds 3.
  EXPECT_EQ(json::dump(*collapsed), R"({"a":3,"b":2})");
}

TEST(Parse, RejectsWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{} x", "trailing characters at line 1 column 4"},
      {"1\n 2", "trailing characters at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string(200, '['), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message, c.message);
  }
  // 1e400 is beyond the range of a double and is refused, unlike the overflow to infinity in
  // parse_f32.
  for (const char* bad : {"", "   ", "{", "[1,]", "{\"a\" 1}", "nul", "1e400", "\"\\x\"", "// c\n1", "'a'"}) {
    EXPECT_FALSE(json::parse(bad)) << bad;
  }
  EXPECT_TRUE(json::parse(" \t\r\n[1] \n"));
}

TEST(Writer, CompactTextWithNumberRules) {
  // The writer puts in commas and colons itself. The caller has to call key before each member
  // value and close each begin with its matching end.
  json::Writer w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.number(1.0f);
  // JSON has no text for NaN or infinity, so both are written as null at either width.
  w.number(std::numeric_limits<double>::quiet_NaN());
  w.number(-std::numeric_limits<float>::infinity());
  w.integer(-3);
  w.end_array();
  w.key("s");
  w.string("q\"\\\n\x01é");
  w.key("o");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":[1.0,null,null,-3],"s":"q\"\\\n\u0001é","o":{}})");
}

// Holds one Shape of each kind. nested is left alone and Box gets no depth, so the written text
// also shows what happens to default values and empty optionals.
example::Example sample() {
  example::Example e;
  e.id = 7;
  e.name = "drill";
  e.mode = example::Mode::Toggle;
  e.inner = example::Inner{0.25f, 9};
  e.shapes = {example::Empty{}, example::Points{{1.0, 0.5}}, example::Span{0.1f, 2.0f},
              example::Box{3.0f, std::nullopt}};
  e.position = {1.0f, -2.0f, 0.5f};
  e.entry = {0.7f, 0.1};
  return e;
}

TEST(FieldTable, WritesDeclarationOrderAndEveryShape) {
  // Nothing is left out when writing: nested appears although it equals its default, and the empty
  // depth is written as null. Each number uses the width of its own member, so the float 0.7f in
  // entry gives 0.7 and not its longer double text.
  EXPECT_EQ(json::to_string(sample()),
            R"({"id":7,"name":"drill","mode":"toggle","inner":{"size":0.25,"count":9},)"
            R"("shapes":[{"type":"Empty"},{"type":"Points","value":[1.0,0.5]},)"
            R"({"type":"Span","value":[0.1,2.0]},{"type":"Box","value":{"width":3.0,"depth":null}}],)"
            R"("position":[1.0,-2.0,0.5],"entry":[0.7,0.1],"nested":{"size":1.5,"count":3}})");
  EXPECT_EQ(json::to_string(example::Segment{example::Cubic{0.5f, 1.0, -2.0}}),
            R"({"type":"cubic","time":0.5,"value":1.0,"inTangent":-2.0})");
  EXPECT_EQ(json::to_string(example::Segment{example::Wrapped{example::Inner{2.0f, 1}}}),
            R"({"type":"wrapped","size":2.0,"count":1})");
}

TEST(FieldTable, RoundTripsThroughTextAndValue) {
  auto e = sample();
  auto back = json::from_text<example::Example>(json::to_string(e));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, e);
  // One segment of each kind goes through text, since the reader has to pick the alternative from
  // the tag before it can read the fields beside it.
  for (const auto& segment : {example::Segment{example::Constant{1.0f, 2.0}},
                              example::Segment{example::Cubic{0.5f, 1.0, -2.0}},
                              example::Segment{example::Wrapped{example::Inner{2.0f, 1}}}}) {
    auto read = json::from_text<example::Segment>(json::to_string(segment));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(static_cast<const example::Segment::variant&>(*read),
              static_cast<const example::Segment::variant&>(segment));
  }
}

TEST(FieldTable, DefaultsFillMissingKeysInBothForms) {
  // The expected value is a default Example with only id changed, so each missing key must give
  // exactly the member initialiser of the record.
  auto from_object = json::from_text<example::Example>(R"({"id": 1})");
  ASSERT_TRUE(from_object) << from_object.error().message;
  example::Example expected;
  expected.id = 1;
  EXPECT_EQ(*from_object, expected);

  // Two of eight elements are enough, because each field after name is either defaulted or a plain
  // optional. With required_in_array on a later field this array would be too short.
  auto from_array = json::from_text<example::Example>(R"([1, "n"])");
  ASSERT_TRUE(from_array) << from_array.error().message;
  expected.name = "n";
  EXPECT_EQ(*from_array, expected);

  auto inner = json::from_text<example::Inner>("{}");
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, example::Inner{});
}

TEST(FieldTable, FirstErrorWithItsText) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Integers are never taken from reals, even whole ones: 8e2 is refused and shown as 800.0,
  // because the message prints the parsed value and not the source text. Lengths in messages count
  // what was given, as with the 9 elements against 8 fields. In the last case {"id":1} fills
  // columns 1 to 8, which puts the stray 1 in column 10.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct Example"},
      {"\"x\"", "invalid type: string \"x\", expected struct Example"},
      {"{}", "missing field `id`"},
      {"[]", "invalid length 0, expected struct Example with 8 elements"},
      {R"([1,"a","Hold",null,[],[0,0,0],[0,0],{},5])",
       "invalid length 9, expected struct Example with 8 elements"},
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"({"id":1,"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":800.0})", "invalid type: floating point `800.0`, expected u32"},
      {R"({"id":8e2})", "invalid type: floating point `800.0`, expected u32"},
      {R"({"id":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"id":1,"mode":"hold"})", "unknown variant `hold`, expected `Hold` or `toggle`"},
      {R"({"id":1,"mode":null})", "invalid type: null, expected enum Mode"},
      {R"({"id":1,"mode":{"Hold":{}}})", "invalid type: map, expected unit variant"},
      {R"({"id":1,"mode":{"Hold":null,"toggle":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"id":1,"nested":{"count":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"id":1,"nested":{"size":"1.5"}})", "invalid type: string \"1.5\", expected f32"},
      {R"({"id":1,"nested":[1,2,3]})", "invalid length 3, expected struct Inner with 2 elements"},
      {R"({"id":1,"position":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"id":1,"entry":[1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"id":1,"name":null})", "invalid type: null, expected a string"},
      {R"({"id":1,"shapes":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":1,"shapes":[{"value":1}]})", "missing field `type`"},
      {R"({"id":1,"shapes":[{"type":5}]})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"id":1,"shapes":[{"type":"Circle"}]})",
       "unknown variant `Circle`, expected one of `Empty`, `Points`, `Span`, `Box`"},
      {R"({"id":1,"shapes":[{"type":"Span"}]})", "missing field `value`"},
      {R"({"id":1,"shapes":[{"type":"Span","value":[1]}]})",
       "invalid length 1, expected tuple variant Shape::Span with 2 elements"},
      {R"({"id":1,"shapes":[{"type":"Box","value":{}}]})", "missing field `width`"},
      {R"({"id":1,"shapes":[7]})", "invalid type: integer `7`, expected adjacently tagged enum Shape"},
      {R"({"id":1} 1)", "trailing characters at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<example::Example>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(FieldTable, UnknownKeysAreSkippedWhateverTheirValue) {
  // "zzz" appears twice without a duplicate error, since that check applies to declared fields.
  // Its nested value must be skipped as a whole for "id" after it to be found.
  auto r = json::from_text<example::Example>(R"({"zzz":[[[{"a":[1,{}]}]]],"id":3,"zzz":1})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, 3u);
}

TEST(FieldTable, ReaderRoadsDifferAsDocumented) {
  // A parsed value has already let the last repeated key win.
  auto collapsed = json::parse(R"({"id":1,"id":2})");
  ASSERT_TRUE(collapsed);
  // The same text given to from_text fails with a duplicate field error. Here the reader sees just
  // one id, so it has nothing to report.
  auto last = json::from_value<example::Example>(*collapsed);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->id, 2u);

  auto unit_object = json::parse(R"({"id":1,"mode":{"toggle":{}}})");
  ASSERT_TRUE(unit_object);
  // By default an empty object is not accepted as the content of a unit variant. The option in the
  // next call lifts that, and the same value then reads as Toggle.
  EXPECT_FALSE(json::from_value<example::Example>(*unit_object));
  auto buffered = json::from_value<example::Example>(*unit_object, {.unit_variant_accepts_empty_object = true});
  ASSERT_TRUE(buffered) << buffered.error().message;
  EXPECT_EQ(buffered->mode, example::Mode::Toggle);
}

TEST(FieldTable, WholeNumbersAndRealsForReals) {
  auto r = json::from_text<example::Inner>(R"({"size": 2})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, 2.0f);
  // 1e39 fits in a double, so it parses, and narrowing it to float then gives infinity. A number
  // too large for a double, such as 1e400, already fails in the parser.
  r = json::from_text<example::Inner>(R"({"size": 1e39})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, std::numeric_limits<float>::infinity());
  r = json::from_text<example::Inner>(R"({"size": 0.1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, 0.1f);
}

TEST(FieldTable, InternallyTaggedForms) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // The tag may come after the fields, as in the first case, so the reader cannot rely on seeing
  // it first in an object. In an array it must be the first element, and the lengths in messages
  // leave it out: ["cubic",0,1] has length 2 of 3. A key that belongs to another variant, such as
  // inTangent in a constant, is skipped as unknown.
  const Case cases[] = {
      {R"({"value":1,"time":0,"type":"constant"})", nullptr},
      {R"({"type":"constant","time":0,"value":1,"inTangent":5})", nullptr},
      {R"(["cubic",0,1,0.5])", nullptr},
      {R"({"type":"wrapped","count":2})", nullptr},
      {R"({"type":"cubic","time":0,"value":1})", "missing field `inTangent`"},
      {R"({"type":"Constant","time":0,"value":1})",
       "unknown variant `Constant`, expected one of `constant`, `cubic`, `wrapped`"},
      {R"({"time":0})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["cubic",0,1])", "invalid length 2, expected struct variant Segment::Cubic with 3 elements"},
      {R"(["constant",0,1,2])",
       "invalid length 3, expected struct variant Segment::Constant with 2 elements"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Segment"},
      {R"({"type":"constant","type":"constant","time":0,"value":1})", "duplicate field `type`"},
      {R"({"type":"constant","time":"0","value":1})", "invalid type: string \"0\", expected f32"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<example::Segment>(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    } else {
      // The streamed message is evaluated only if the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(r) << c.text << ": " << r.error().message;
    }
  }
}

}  // namespace
