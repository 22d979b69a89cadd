/*
 * Checks the parts of the conversion that turn old JSON into target movements, turn timers,
 * scripted rules and curves, calling each converter directly on small JSON texts. Movements come
 * either from flat members or from a configuration's movement group, and both routes lead to
 * IndependentXYZ, with estimate_turn_timer() supplying the random turns where no explicit interval
 * is given. The results are layered: an error means a bad document, while success with an empty
 * optional means a target that stands still. The tests also fix which of several faults is
 * reported first. They hold no shared state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "documents.hpp"
#include "qv_config/game_config/compat/curve.hpp"
#include "qv_config/game_config/compat/drill.hpp"
#include "qv_config/game_config/compat/weighted_estimation.hpp"

namespace qv_config::game_config::compat {
namespace {

using compat_test::parse;
using json::Value;
using namespace target;
using namespace weighted_estimation;
using axes::Axes;

// The optional must hold a value, since it is dereferenced unchecked; std::get throws if it holds
// another kind of movement. The reference points into the argument, so a result stored in a
// variable needs the converted object to stay alive as long.
const IndependentXYZ& xyz(const std::optional<TargetMovementConfig>& m) {
  return std::get<IndependentXYZ>(*m);
}

TEST(EstimateTurnTimer, WeightedIntervals) {
  // The argument is the chance of a turn in one frame, here once in 60 frames on average. The
  // result spreads it over 100 weighted intervals, instead of rolling a chance every frame.
  auto timer = estimate_turn_timer(1.0 / 60.0);
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->action, TargetMovementAction(RandomizeAcceleration{Axes::XYZ}));
  const auto& entries = std::get<rand::WeightedRandom<double>>(timer->interval).entries;
  ASSERT_EQ(entries.size(), 100u);
  // The values are evenly spaced midpoints: the first lies half a step above 0.2 (0.2 + 0.048 / 2
  // = 0.224) and the last is 0.224 + 99 x 0.048 = 4.976.
  EXPECT_DOUBLE_EQ(entries[0].first, 0.224);
  EXPECT_DOUBLE_EQ(entries[1].first - entries[0].first, 0.048);
  EXPECT_DOUBLE_EQ(entries[99].first, 4.976);
  // The first weight is the chance divided by 16, so 1/60 gives 1/960. Later weights are smaller,
  // because a long wait without any turn is less likely.
  EXPECT_DOUBLE_EQ(entries[0].second, 1.0 / 960.0);
  EXPECT_LT(entries[99].second, entries[0].second);

  // With certainty the range shrinks to nothing: all values are 0.2 and all weights are 1/16. It
  // is a valid edge case and must still give a timer.
  auto certain = estimate_turn_timer(1.0);
  const auto& flat = std::get<rand::WeightedRandom<double>>(certain->interval).entries;
  for (const auto& [value, weight] : flat) {
    EXPECT_DOUBLE_EQ(value, 0.2);
    EXPECT_DOUBLE_EQ(weight, 0.0625);
  }
  // Gives no timer for values that cannot be used: far above 1, infinite, zero, negative, not a
  // number, or so close to zero that 1e-320 is only a subnormal double. Callers treat this as a
  // target that does not turn on its own.
  for (double p : {360.0, 500.0, double(INFINITY), 0.0, -1.0, double(NAN), 1e-320}) {
    EXPECT_FALSE(estimate_turn_timer(p)) << p;
  }
}

TEST(ConvertLegacyTargetMotion, FlatMembers) {
  // Only the integer 1 means moving. Anything else, even true or 1.0, is a successful conversion
  // to no movement, so the outer result is checked first and the inner optional after it.
  for (const char* moving : {R"(true)", "1.0", "2", R"("1")", "null"}) {
    Value d = parse(std::string(R"({"target_moving":)") + moving + "}");
    auto r = convert_legacy_target_motion(d);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << moving;
  }
  auto plain = convert_legacy_target_motion(parse(R"({"target_moving":1})"));
  const auto& m = xyz(*plain);
  EXPECT_EQ(m.speed, rand::F32Generator::uniform(10.0f, 10.0f));
  // Acceleration defaults to five times the speed: 10 gives 50 here, and 2.5 gives 12.5 below.
  EXPECT_EQ(m.acceleration, 50.0f);
  EXPECT_EQ(m.x, AxisMovement(Turning{1.0f}));
  EXPECT_EQ(m.y, AxisMovement(Turning{0.25f}));
  EXPECT_EQ(m.z, AxisMovement(Turning{0.25f}));
  EXPECT_EQ(m.directional_randomness, glm::vec3(0, 1, 1));
  EXPECT_FALSE(m.reset_timer_on_wall_hit || m.jump);
  ASSERT_EQ(m.timers.size(), 1u);
  // Without turn_frame_freq the target turns once in 60 frames on average, so the timer must equal
  // the estimate for 1/60.
  EXPECT_EQ(m.timers[0], *estimate_turn_timer(1.0 / 60.0));

  auto fast = convert_legacy_target_motion(
      parse(R"({"target_moving":1,"target_speed":2.5,"turn_frame_freq":30,"movement_pattern":"Vertical"})"));
  const auto& f = xyz(*fast);
  EXPECT_EQ(f.speed, rand::F32Generator::uniform(2.5f, 2.5f));
  EXPECT_EQ(f.acceleration, 12.5f);
  EXPECT_EQ(f.x, AxisMovement(Turning{0.0f}));
  EXPECT_EQ(f.y, AxisMovement(Turning{1.0f}));
  EXPECT_EQ(f.directional_randomness, glm::vec3(0));
  // turn_frame_freq counts frames per turn and is inverted to a chance: 30 gives 1/30, and a first
  // weight of 1/30 / 16 = 1/480.
  const auto& entries = std::get<rand::WeightedRandom<double>>(f.timers[0].interval).entries;
  EXPECT_DOUBLE_EQ(entries[0].first, 0.212);
  EXPECT_DOUBLE_EQ(entries[0].second, 1.0 / 480.0);

  // Inverting 0 gives infinity and inverting 0.002 gives 500. The estimate refuses both, so the
  // movement is kept but has no timers.
  for (const char* freq : {"0", "0.002"}) {
    auto never = convert_legacy_target_motion(
        parse(std::string(R"({"target_moving":1,"turn_frame_freq":)") + freq + "}"));
    EXPECT_TRUE(xyz(*never).timers.empty()) << freq;
  }
  // A pattern that is not a string is ignored and the default is used, while an unknown string is
  // an error. Spelling is case sensitive.
  auto numeric = convert_legacy_target_motion(parse(R"({"target_moving":1,"movement_pattern":5})"));
  EXPECT_EQ(xyz(*numeric).y, AxisMovement(Turning{0.25f}));
  auto lower = convert_legacy_target_motion(parse(R"({"target_moving":1,"movement_pattern":"xy"})"));
  EXPECT_EQ(lower.error().message, "Invalid movement pattern xy");
}

TEST(ConvertLegacyMovement, EveryPattern) {
  // The second argument is the document's own frames per turn, used when the movement has no
  // usable turnFrequency of its own.
  auto convert = [](const char* text, std::optional<double> tff = std::nullopt) {
    return convert_legacy_movement(parse(text), tff);
  };
  auto xyz_default = convert(R"({"minSpeed":1,"maxSpeed":4})");
  // With no acceleration given, five times the highest speed is used: 5 x 4 = 20. An explicit
  // value replaces it, as the line after next shows.
  EXPECT_EQ(xyz(*xyz_default).acceleration, 20.0f);
  EXPECT_EQ(xyz(*xyz_default).timers[0], *estimate_turn_timer(1.0 / 60.0));
  EXPECT_EQ(xyz(*convert(R"({"minSpeed":1,"maxSpeed":4,"acceleration":3})")).acceleration, 3.0f);
  // turnFrequency is in seconds at 60 frames each, so 0.5 means 30 frames and a chance of 1/30. As
  // a string it is skipped, and the passed value of 20 applies instead.
  EXPECT_EQ(xyz(*convert(R"({"minSpeed":1,"maxSpeed":4,"turnFrequency":0.5})")).timers[0],
            *estimate_turn_timer(1.0 / 30.0));
  EXPECT_EQ(xyz(*convert(R"({"minSpeed":1,"maxSpeed":4,"turnFrequency":"0.5"})", 20.0)).timers[0],
            *estimate_turn_timer(1.0 / 20.0));
  EXPECT_TRUE(xyz(*convert(R"({"minSpeed":1,"maxSpeed":4,"turnFrequency":0})")).timers.empty());
  EXPECT_FALSE(*convert(R"({"name":"stationary"})"));
  EXPECT_EQ(convert(R"({"name":"Stationary"})").error().message, "target min_speed error");
  // A minimum above the maximum is let through, since conversion does not compare the two.
  EXPECT_EQ(convert(R"({"minSpeed":5,"maxSpeed":1})")->has_value(), true);

  // Bounce uses the x and z groups for turning and puts the bounce itself on y, so there are two
  // timers and none for y. The overall acceleration stays 0 because the movement names none.
  auto bounce = convert(R"({"minSpeed":1,"maxSpeed":2,"pattern":"Bounce","x":{"acceleration":2,"minTurnFreq":1,"maxTurnFreq":2},
      "bounce":{"gravity":9,"minImpulse":3,"maxImpulse":4},"z":{"acceleration":5,"minTurnFreq":3,"maxTurnFreq":4}})");
  ASSERT_TRUE(bounce) << bounce.error().message;
  const auto& b = xyz(*bounce);
  EXPECT_EQ(b.x, AxisMovement(Turning{2.0f}));
  EXPECT_EQ(b.y, AxisMovement(Bounce{9.0f, rand::F32Generator::uniform(3.0f, 4.0f)}));
  EXPECT_EQ(b.z, AxisMovement(Turning{5.0f}));
  EXPECT_EQ(b.acceleration, 0.0f);
  EXPECT_TRUE(b.reset_timer_on_wall_hit);
  EXPECT_EQ(b.directional_randomness, glm::vec3(0.25f));
  EXPECT_EQ(b.timers, (std::vector<MovementTimer>{{Turn{Axes::X}, rand::F64Generator::uniform(1, 2)},
                                                  {Turn{Axes::Z}, rand::F64Generator::uniform(3, 4)}}));

  const struct {
    const char* pattern;
    glm::vec3 acc;
    float randomness;
    bool reset;
    TargetMovementAction action;
  } simple[] = {
      {"MovementX", {1, 0, 0}, 0.75f, true, Turn{Axes::XYZ}},
      {"MovementY", {0, 1, 0}, 0.75f, true, Turn{Axes::XYZ}},
      {"MovementZ", {0, 0, 1}, 0.75f, true, Turn{Axes::XYZ}},
      {"MovementXYZ", {0.5f, 0.25f, 2}, 0.75f, false, RandomizeAcceleration{Axes::XYZ}},
      {"MovementXY_NE", {1, 1, 0}, 0.0f, true, RandomizeAcceleration{Axes::XY}},
      {"MovementXY_NW", {-1, 1, 0}, 0.0f, true, RandomizeAcceleration{Axes::XY}},
  };
  // All the bias members are present for every pattern, although only MovementXYZ uses them. The
  // other rows show that the fixed directions ignore them.
  for (const auto& c : simple) {
    auto r = convert(("{\"minSpeed\":1,\"maxSpeed\":2,\"xBias\":0.5,\"yBias\":0.25,\"zBias\":2,"
                      "\"minTurnFreq\":1,\"maxTurnFreq\":3,\"pattern\":\"" +
                      std::string(c.pattern) + "\"}").c_str());
    ASSERT_TRUE(r) << c.pattern << r.error().message;
    const auto& m = xyz(*r);
    EXPECT_EQ(m.x, AxisMovement(Turning{c.acc.x})) << c.pattern;
    EXPECT_EQ(m.y, AxisMovement(Turning{c.acc.y})) << c.pattern;
    EXPECT_EQ(m.z, AxisMovement(Turning{c.acc.z})) << c.pattern;
    EXPECT_EQ(m.directional_randomness, glm::vec3(c.randomness)) << c.pattern;
    EXPECT_EQ(m.reset_timer_on_wall_hit, c.reset) << c.pattern;
    // Unlike the default pattern, the named ones do not derive a missing acceleration from the
    // speed.
    EXPECT_EQ(m.acceleration, 0.0f) << c.pattern;
    EXPECT_EQ(m.timers, (std::vector<MovementTimer>{{c.action, rand::F64Generator::uniform(1, 3)}}))
        << c.pattern;
  }

  const char* independent = R"({"minSpeed":1,"maxSpeed":2,"pattern":"Independent_XYZ",
      "x":{"acceleration":1,"minTurnFreq":1,"maxTurnFreq":2},"y":{"acceleration":2,"minTurnFreq":3,"maxTurnFreq":4},
      "z":{"acceleration":3,"minTurnFreq":5,"maxTurnFreq":6},
      "jump":{"minJumpFreq":1,"maxJumpFreq":2,"minImpulse":3,"maxImpulse":4,"gravity":5,"accelerationMultiplier":6}})";
  auto ind = convert(independent);
  ASSERT_TRUE(ind) << ind.error().message;
  const auto& i = xyz(*ind);
  // Not the five times maxSpeed of the default pattern, which would be 10 here. This pattern gets
  // its acceleration in its own way.
  EXPECT_EQ(i.acceleration, 15.0f);
  EXPECT_EQ(i.z, AxisMovement(Turning{3.0f}));
  EXPECT_EQ(i.jump, (JumpConfig{rand::F64Generator::uniform(1, 2), rand::F32Generator::uniform(3, 4), 5, 6}));
  EXPECT_EQ(i.timers.size(), 3u);
  // Timers follow the order x, y, z, so index 1 is the y axis with its own range of 3 to 4.
  EXPECT_EQ(i.timers[1], (MovementTimer{Turn{Axes::Y}, rand::F64Generator::uniform(3, 4)}));
}

// Fixes the reading order within a movement. For Bounce and Independent_XYZ, the axis
// accelerations and the bounce or jump group are read before any turn frequencies, so a missing
// turn frequency shows only once those are complete. A null jump counts as none, but an empty
// object is incomplete and an error.
TEST(ConvertLegacyMovement, MissingKeysNameTheFirstOne) {
  const struct {
    const char* movement;
    const char* message;
  } cases[] = {
      {R"({})", "target min_speed error"},
      {R"({"minSpeed":1})", "target max_speed error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"bounce"})", "Invalid movement pattern bounce"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Bounce"})", "target x acceleration error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Bounce","x":{"acceleration":1}})", "target bounce gravity error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Bounce","x":{"acceleration":1},"bounce":{"gravity":1}})",
       "target bounce minImpulse error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Bounce","x":{"acceleration":1},"bounce":{"gravity":1,"minImpulse":1,"maxImpulse":1},"z":{"acceleration":1}})",
       "target x min_turn_freq error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"MovementX"})", "target minTurnFreq error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"MovementX","minTurnFreq":1})", "target maxTurnFreq error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"MovementXYZ","minTurnFreq":1})", "target xBias error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"MovementXYZ","xBias":1,"yBias":1})", "target zBias error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Independent_XYZ","x":{"acceleration":1}})", "target y acceleration error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Independent_XYZ","x":{"acceleration":1},"y":{"acceleration":1},"z":{"acceleration":1},"jump":{}})",
       "target jump minJumpFreq error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Independent_XYZ","x":{"acceleration":1},"y":{"acceleration":1},"z":{"acceleration":1},
          "jump":{"minJumpFreq":1,"maxJumpFreq":1,"minImpulse":1,"maxImpulse":1,"gravity":1}})",
       "target jump accelerationMultiplier error"},
      {R"({"minSpeed":1,"maxSpeed":1,"pattern":"Independent_XYZ","x":{"acceleration":1,"minTurnFreq":1,"maxTurnFreq":1},"y":{"acceleration":1},"z":{"acceleration":1},"jump":null})",
       "target y min_turn_freq error"},
  };
  for (const auto& c : cases) {
    auto r = convert_legacy_movement(parse(c.movement), std::nullopt);
    ASSERT_FALSE(r) << c.movement;
    EXPECT_EQ(r.error().message, c.message) << c.movement;
  }
}

TEST(ConvertLegacyTargetMovements, StationaryEntriesAreLeftOut) {
  const Value targets = parse(R"([{"movement":{"minSpeed":1,"maxSpeed":2}},{"movement":{"name":"stationary"}},
      {"movement":{"minSpeed":3,"maxSpeed":4}},{"movement":{"minSpeed":5,"maxSpeed":6}}])");
  // Positions are those in the original array, with the stationary entry 1 skipped. The same rule
  // decides which movements are kept, and the two must agree for targets to find their movement.
  EXPECT_EQ(moving_target_positions(targets), (std::vector<std::size_t>{0, 2, 3}));
  // This route reads the key turn_frame_frequency, while the flat route reads turn_frame_freq. The
  // names are not interchangeable.
  auto r = convert_legacy_target_movements(targets, parse(R"({"turn_frame_frequency":30})"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  // Result 1 comes from entry 2, because the stationary entry takes no place.
  EXPECT_EQ(std::get<IndependentXYZ>((*r)[1]).speed, rand::F32Generator::uniform(3, 4));
  EXPECT_EQ(std::get<IndependentXYZ>((*r)[0]).timers[0], *estimate_turn_timer(1.0 / 30.0));
  // An entry without a movement is not taken as stationary. Only the explicit name is, so the
  // empty entry fails on its first missing member.
  auto broken = convert_legacy_target_movements(parse(R"([{"movement":{"name":"stationary"}},{}])"), Value());
  EXPECT_EQ(broken.error().message, "target min_speed error");
}

TEST(ConvertLegacyDynamicActions, RulesAndTheirErrors) {
  // The entries mix ordinary and odd input. Among the odd ones, clipEmpty ignores its value,
  // incrementTargetHealth uses only the first parameter, and "recurring": 1 does not count as
  // true.
  auto rules = convert_legacy_dynamic_actions(parse(R"([
    {"condition":"hits","value":5,"actions":[{"action":"endGame"}],"repeatNumber":2},
    {"condition":"clipEmpty","value":"anything","actions":[],"recurring":true,"repeatNumber":3},
    {"condition":"hits","value":4294967299,"actions":[{"action":"removeAllTargets"}],"recurring":false,"repeatNumber":3},
    {"condition":"absoluteTime","value":3,"actions":[
       {"action":"incrementTargetSize","params":[0.1]},{"action":"incrementTargetHealth","params":[1,2]},
       {"action":"incrementNumTargets","params":[4294967297]},{"action":"setSpawnDist","params":[[2,10]]},
       {"action":"incrementTargetSpeed","params":[-1]},{"action":"incrementTargetAcceleration","params":[2]},
       {"action":"incrementTargetLifetime","params":[1.5]},{"action":"incrementSpawnDist","params":[3]}],
     "recurring":1,"repeatNumber":0},
    {"condition":"percentageTime","value":150,"actions":[],"repeatNumber":1},
    {"condition":"misses","value":1,"actions":[],"repeatNumber":1},
    {"condition":"shots","value":2,"actions":[],"repeatNumber":1},
    {"condition":"targetsDestroyed","value":3,"actions":[],"repeatNumber":1},
    {"condition":"spawns","value":4,"actions":[],"repeatNumber":1}
  ])"));
  ASSERT_TRUE(rules) << rules.error().message;
  using namespace action;
  const std::vector<ScriptRule> expected = {
      {Hit{5}, {EndGame{}}, 2},
      {ClipEmpty{}, {}, 0},
      {Hit{3}, {DespawnAllTargets{}}, 3},
      {AbsoluteTime{3.0},
       {EditTargetSize{0.1f}, EditTargetHealth{1.0}, EditMaxTargets{1}, SetSpawnDistance{2, 10},
        EditTargetSpeed{-1}, EditTargetAcceleration{2}, EditTargetLifetime{1.5}, EditSpawnDistance{3}},
       0},
      {PercentageTime{150}, {}, 1},
      {Miss{1}, {}, 1},
      {Shot{2}, {}, 1},
      {Kill{3}, {}, 1},
      {Spawn{4}, {}, 1},
  };
  EXPECT_EQ(*rules, expected);

  const struct {
    const char* entry;
    // An action without a name gives an empty message, so the test compares the text exactly and
    // does not require one. For setSpawnDist, the numbers are read before their count is checked:
    // [2,"x",4] reports the bad value, not the wrong length.
    const char* message;
  } bad[] = {
      {R"({"condition":5})", "dynamic action condition error"},
      {R"({"condition":"Hits"})", "Invalid condition"},
      {R"({"condition":"kills"})", "Invalid condition"},
      {R"({"condition":"hits","value":5.0})", "dynamic action condition value error"},
      {R"({"condition":"hits","value":-1})", "dynamic action condition value error"},
      {R"({"condition":"spawns"})", "dynamic action condition value error"},
      {R"({"condition":"absoluteTime","value":"3"})", "dynamic action condition value error"},
      {R"({"condition":"hits","value":1,"actions":{}})", "dynamic actions action list error"},
      {R"({"condition":"hits","value":1,"actions":[]})", "dynamic action repeat error"},
      {R"({"condition":"hits","value":1,"actions":[],"repeatNumber":-3})", "dynamic action repeat error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"endGame"},{"action":"RemoveAllTargets"}],"repeatNumber":1})",
       "Invalid action"},
      {R"({"condition":"hits","value":1,"actions":[{"params":[1]}],"repeatNumber":1})", ""},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementTargetHealth"}]})", "dynamic action param error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementTargetHealth","params":{}}]})", "dynamic action param error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementTargetHealth","params":[]}]})", "dynamic action param missing error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementTargetHealth","params":["1"]}]})", "dynamic action param value error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementNumTargets","params":[1.5]}]})", "dynamic action param value error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"incrementNumTargets","params":[-1]}]})", "dynamic action param value error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"setSpawnDist","params":[[2]]}]})", "dynamic action param error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"setSpawnDist","params":[[2,3,4]]}]})", "dynamic action param error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"setSpawnDist","params":[2,10]}]})", "dynamic action param value error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"setSpawnDist","params":[[2,"x",4]]}]})", "dynamic action param value error"},
      {R"({"condition":"hits","value":1,"actions":[{"action":"setSpawnDist","params":[]}]})", "dynamic action param missing error"},
  };
  for (const auto& c : bad) {
    // A valid rule comes before each bad one, which shows that one bad entry fails the whole list
    // and no partial list is returned.
    auto r = convert_legacy_dynamic_actions(
        parse(std::string(R"([{"condition":"hits","value":1,"actions":[],"repeatNumber":1},)") + c.entry + "]"));
    ASSERT_FALSE(r) << c.entry;
    EXPECT_EQ(r.error().message, c.message) << c.entry;
  }
}

TEST(ConvertLegacyCurve, FirstSegmentDecidesTheKind) {
  namespace qc = qv_config::curve;
  // Inside this namespace curve means the compat converter, so the result types need the qc alias.
  // A successful read holds an optional, which is empty for an empty list.
  auto read = [](const char* text) { return curve::read_legacy_curve(parse(text)); };
  EXPECT_EQ(*read(R"([{"type":"linear","time":0,"value":1},{"type":"linear","time":10,"value":0.5}])"),
            qc::CurveConfig<double>(qc::Linear<double>{{{0.0f, 1.0}, {10.0f, 0.5}}}));
  // Starting with constant makes the whole curve a Step, and the cubic tangents of the second
  // segment are dropped.
  EXPECT_EQ(*read(R"([{"type":"constant","time":0,"value":1},{"type":"cubic","time":5,"value":2,"inTangent":1,"outTangent":-1}])"),
            qc::CurveConfig<double>(qc::Step<double>{{{0.0f, 1.0}, {5.0f, 2.0}}}));
  // Starting with cubic keeps tangents, and the linear segment that follows gets 0 for both.
  EXPECT_EQ(*read(R"([{"type":"cubic","time":0,"value":1,"inTangent":0.5,"outTangent":0.25},{"type":"linear","time":5,"value":2}])"),
            qc::CurveConfig<double>(qc::Cubic<double>{{{0.0f, 1.0, 0.5, 0.25}, {5.0f, 2.0, 0.0, 0.0}}}));
  // Segments may also be arrays of type, time and value. Points keep their given order, 10 before
  // 0, so sorting is not done here.
  EXPECT_EQ(*read(R"([["linear",10,1],["linear",0,2]])"),
            qc::CurveConfig<double>(qc::Linear<double>{{{10.0f, 1.0}, {0.0f, 2.0}}}));
  EXPECT_EQ(*read("[]"), std::nullopt);
  // A cubic segment must give both tangents itself. The zeros above are filled in only for
  // segments of another type.
  EXPECT_EQ(read(R"([{"type":"cubic","time":0,"value":1,"inTangent":0}])").error().message,
            "missing field `outTangent`");
  EXPECT_FALSE(read(R"([{"type":"Cubic","time":0,"value":1}])"));
  // One element that is not a segment fails the whole curve, even after a valid first one.
  EXPECT_FALSE(read(R"([{"type":"linear","time":0,"value":1}, 5])"));
}

}  // namespace
}  // namespace qv_config::game_config::compat
