/*
 * Checks the JSON text of keyframe curves and the reading of curve segments. A CurveConfig goes
 * both ways: to_string writes it and from_text rebuilds an equal value. A CurveSegment is only
 * read here: json::parse yields a value tree, and read_segment turns that into a segment or an
 * error whose message is compared word for word. The cases are tables run in loops, so a new case
 * is one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qv_config/curve.hpp"
#include "qv_config/json_io.hpp"

namespace {

using namespace qv_config::curve;
using qv_config::json::from_text;
using qv_config::json::to_string;

TEST(CurveJson, WrittenForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CurveConfig<double> curve;
    const char* text;
  };
  // Times are floats and values doubles, and each is written at its own width, so 0.1f gives 0.1
  // rather than 0.10000000149011612. NaN has no JSON number and becomes null. Points keep their
  // stored order: the last row has time 50 before 10 and is not sorted.
  const Case cases[] = {
      {Linear<double>{{{10.0f, 30.0}, {50.0f, 15.0}}},
       R"({"type":"Linear","value":[{"time":10.0,"value":30.0},{"time":50.0,"value":15.0}]})"},
      {Step<double>{}, R"({"type":"Step","value":[]})"},
      {Step<double>{{{0.1f, nan}, {1.0f, 0.1}}},
       R"({"type":"Step","value":[{"time":0.1,"value":null},{"time":1.0,"value":0.1}]})"},
      {Cubic<double>{{{5.0f, 1.0, 0.0, 0.0}}},
       R"({"type":"Cubic","value":[{"time":5.0,"value":1.0,"in_tangent":0.0,"out_tangent":0.0}]})"},
      {Linear<double>{{{50.0f, 1.0}, {10.0f, 2.0}}},
       R"({"type":"Linear","value":[{"time":50.0,"value":1.0},{"time":10.0,"value":2.0}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.curve), c.text);
  EXPECT_EQ(to_string(std::optional<CurveConfig<double>>{}), "null");
}

TEST(CurveJson, RoundTripsAndEquality) {
  // NaN is absent from these rows because it compares unequal even to itself, so the equality
  // check could not hold.
  const CurveConfig<double> curves[] = {
      Step<double>{{{0.0f, 10.0}, {10.0f, 5.0}}},
      Linear<double>{},
      Cubic<double>{{{0.0f, 1.0, -0.5, 0.25}, {2.0f, 0.0, 1e-9, 3.0}}},
  };
  for (const auto& c : curves) {
    auto back = from_text<CurveConfig<double>>(to_string(c));
    // Must stop the test on failure, as the next line dereferences the result.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c);
  }
  // Both curves hold no points, so the kind of curve alone has to make them unequal.
  EXPECT_NE(CurveConfig<double>{Step<double>{}}, CurveConfig<double>{Linear<double>{}});
}

TEST(CurveSegment, ReadsObjectsAndArrays) {
  struct Case {
    const char* text;
    CurveSegment segment;
  };
  // Object keys may come in any order, and an unneeded one, such as inTangent on a linear segment,
  // is ignored. The array form puts the tag first, then time, value and the two tangents. A time
  // of 1e40 is beyond float's range and becomes infinity instead of an error.
  const Case cases[] = {
      {R"({"type": "linear", "time": 10, "value": 30})", segment::Linear{10.0f, 30.0}},
      {R"({"value": 1, "time": 0, "type": "constant"})", segment::Constant{0.0f, 1.0}},
      {R"({"type": "linear", "time": 0, "value": 1, "inTangent": 5})", segment::Linear{0.0f, 1.0}},
      {R"(["cubic", 0, 1, 0.5, -0.5])", segment::Cubic{0.0f, 1.0, 0.5, -0.5}},
      {R"({"type": "cubic", "time": 1e40, "value": 1, "inTangent": 0, "outTangent": 0})",
       segment::Cubic{std::numeric_limits<float>::infinity(), 1.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    auto v = qv_config::json::parse(c.text);
    ASSERT_TRUE(v);
    auto s = read_segment(*v);
    ASSERT_TRUE(s) << c.text << ": " << s.error().message;
    EXPECT_EQ(*s, c.segment) << c.text;
  }
}

TEST(CurveSegment, ErrorTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Array lengths count the elements after the tag, so ["cubic", 0, 1, 2] has length 3. Surplus
  // elements are an error here, unlike surplus object keys. With both tangents missing, inTangent
  // is the one reported. Tags are lower case and matched exactly, whereas CurveConfig writes
  // "Linear".
  const Case cases[] = {
      {"null", "invalid type: null, expected internally tagged enum CurveSegment"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum CurveSegment"},
      {"3", "invalid type: integer `3`, expected internally tagged enum CurveSegment"},
      {R"("linear")", "invalid type: string \"linear\", expected internally tagged enum CurveSegment"},
      {R"({"time": 0})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type": 1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type": "Linear", "time": 0, "value": 1})",
       "unknown variant `Linear`, expected one of `constant`, `linear`, `cubic`"},
      {R"({"type": "cubic", "time": 0, "value": 1})", "missing field `inTangent`"},
      {R"({"type": "cubic", "time": 0, "value": 1, "inTangent": 0})", "missing field `outTangent`"},
      {R"({"type": "constant", "time": "0", "value": 1})", "invalid type: string \"0\", expected f32"},
      {R"({"type": "constant", "time": 0, "value": null})", "invalid type: null, expected f64"},
      {R"(["constant", 0])", "invalid length 1, expected struct variant CurveSegment::Constant with 2 elements"},
      {R"(["linear"])", "invalid length 0, expected struct variant CurveSegment::Linear with 2 elements"},
      {R"(["cubic", 0, 1, 2])", "invalid length 3, expected struct variant CurveSegment::Cubic with 4 elements"},
      {R"(["linear", 0, 1, 2])", "invalid length 3, expected struct variant CurveSegment::Linear with 2 elements"},
  };
  for (const auto& c : cases) {
    auto v = qv_config::json::parse(c.text);
    // The text itself has to parse, so that the error compared below comes from read_segment.
    ASSERT_TRUE(v) << c.text;
    auto s = read_segment(*v);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message, c.message) << c.text;
  }
}

}  // namespace
