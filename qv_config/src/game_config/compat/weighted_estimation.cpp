/*
 * Turns legacy target movement settings into IndependentXYZ patterns with their turn timers. A
 * pattern name selects the axis values, the randomness and the timers; speed and acceleration are
 * filled in afterwards, because choosing a pattern replaces the whole object. One entry point
 * reads flat fields of the document, the other a movement object for each target. Both turn a
 * per-frame style turn chance into a weighted list of intervals. An unknown pattern or a missing
 * required number ends the conversion with an error.
 */
#include "qv_config/game_config/compat/weighted_estimation.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "qv_config/json_io.hpp"

#include "compat_read.hpp"

namespace qv_config::game_config::compat::weighted_estimation {

using namespace target;
using axes::Axes;
using json::to_f32;
using json::Value;

namespace {

// Used where no turn frequency is given; it equals a turn frequency of 60 frames.
constexpr double default_turn_chance = 1.0 / 60.0;

// Gives an empty list when the chance yields no timer, so the target then moves without timed
// changes.
std::vector<MovementTimer> estimated_timers(double p) {
  std::vector<MovementTimer> timers;
  if (auto timer = estimate_turn_timer(p)) timers.push_back(std::move(*timer));
  return timers;
}

// Builds a fresh pattern, so assigning its result discards whatever was set before. Speed,
// acceleration, timers and a bounce or jump must be set after this call.
IndependentXYZ turning(float x, float y, float z, glm::vec3 randomness, bool reset) {
  IndependentXYZ m;
  m.x = Turning{x};
  m.y = Turning{y};
  m.z = Turning{z};
  m.directional_randomness = randomness;
  m.reset_timer_on_wall_hit = reset;
  return m;
}

MovementTimer every(TargetMovementAction action, double min, double max) {
  return MovementTimer{action, rand::F64Generator::uniform(min, max)};
}

// A key of a sub-object; a sub-object that is no object has every key missing.
Converted<double> sub_number(const Value& movement, std::string_view group, std::string_view key,
                             std::string_view message) {
  return require_number(movement[group][key], message);
}

}  // namespace

// Approximates a constant turn chance by 100 buckets with exponentially falling weights. For p =
// 1/60 the width is 48 and the rate about 0.00104, so the intervals run 0.224, 0.272 and so on up
// to 4.976, each weighing about 0.951 times the one before.
std::optional<MovementTimer> estimate_turn_timer(double p) {
  // The negated comparison also catches NaN. An infinite chance, which a frequency of 0 produces
  // through 1 / 0, is caught by the upper bound; both mean no timer.
  if (!(p > 0.0) || p >= 360.0) return std::nullopt;
  const double rate = p * 0.0625;
  // Above p = 0.8 the width is 0, and all 100 entries collapse to the same interval of 0.2 with
  // equal weights.
  const double width = std::floor(0.8 / p);
  // A chance so small that the bucket width overflows would turn every value into NaN.
  if (!std::isfinite(width)) return std::nullopt;
  rand::WeightedRandom<double> weighted;
  weighted.entries.reserve(100);
  for (int i = 0; i < 100; ++i) {
    const double t = static_cast<double>(i) * width;
    // The value is the middle of the bucket, shifted by 200 and divided by 1000; the weight is
    // taken at the bucket's start.
    weighted.entries.emplace_back(((t + 200.0) + width * 0.5) / 1000.0,
                                  std::exp(-rate * t) * rate);
  }
  return MovementTimer{RandomizeAcceleration{Axes::XYZ}, rand::F64Generator(std::move(weighted))};
}

// An empty optional means a target that does not move, which is a success and differs from the
// error for an unknown pattern.
Converted<std::optional<TargetMovementConfig>> convert_legacy_target_motion(const Value& document) {
  const Value& moving = document["target_moving"];
  // Only an unsigned integer 1 turns movement on; a boolean true or a text "1" does not.
  if (moving.kind() != Value::Kind::Unsigned || moving.as_unsigned() != 1) {
    return std::optional<TargetMovementConfig>();
  }
  const float s = to_f32(read_number(document["target_speed"]).value_or(10.0));
  // The frequency is inverted into a chance: 60 becomes 1/60. A 0 becomes infinity, for which
  // estimate_turn_timer gives no timer.
  const double p =
      read_number(document["turn_frame_freq"]).transform([](double f) { return 1.0 / f; })
          .value_or(default_turn_chance);
  std::string_view pattern = "XYZ";
  if (const std::string* text = read_text(document["movement_pattern"])) pattern = *text;

  IndependentXYZ m;
  // The first three arguments are the values for x, y and z, and the vector is the randomness per
  // axis. Vertical, Diagonal and Horizontal have no randomness.
  if (pattern == "XY") {
    m = turning(1.0f, 0.25f, 0.0f, {0, 1, 0}, false);
  } else if (pattern == "XZ") {
    m = turning(1.0f, 0.0f, 0.25f, {0, 0, 1}, false);
  } else if (pattern == "XYZ") {
    m = turning(1.0f, 0.25f, 0.25f, {0, 1, 1}, false);
  } else if (pattern == "Vertical") {
    m = turning(0.0f, 1.0f, 0.0f, {0, 0, 0}, false);
  } else if (pattern == "Diagonal") {
    m = turning(1.0f, 1.0f, 0.0f, {0, 0, 0}, false);
  } else if (pattern == "Horizontal") {
    m = turning(1.0f, 0.0f, 0.0f, {0, 0, 0}, false);
  } else {
    return conversion_error("Invalid movement pattern " + std::string(pattern));
  }
  // Equal bounds make the speed constant. Acceleration follows it: the default speed of 10 gives
  // 50.
  m.speed = rand::F32Generator::uniform(s, s);
  m.acceleration = 5.0f * s;
  m.timers = estimated_timers(p);
  return std::optional<TargetMovementConfig>(TargetMovementConfig(std::move(m)));
}

// Unlike the flat form, this one requires minSpeed and maxSpeed for every target that is not
// stationary.
Converted<std::optional<TargetMovementConfig>> convert_legacy_movement(
    const Value& movement, std::optional<double> turn_frame_frequency) {
  const std::string* name = read_text(movement["name"]);
  // Tested before anything else, so a stationary target needs neither speeds nor a pattern.
  if (name != nullptr && *name == "stationary") return std::optional<TargetMovementConfig>();

  const std::string* pattern_text = read_text(movement["pattern"]);
  // A missing acceleration becomes 15 for Independent_XYZ and 0 for the rest; the 0 matters again
  // at the end for XYZ.
  const double a = read_number(movement["acceleration"])
                       .value_or(pattern_text != nullptr && *pattern_text == "Independent_XYZ"
                                     ? 15.0
                                     : 0.0);
  auto min_speed = require_number(movement["minSpeed"], "target min_speed error");
  if (!min_speed) return std::unexpected(min_speed.error());
  auto max_speed = require_number(movement["maxSpeed"], "target max_speed error");
  if (!max_speed) return std::unexpected(max_speed.error());
  const std::string_view pattern = pattern_text != nullptr ? std::string_view(*pattern_text) : "XYZ";

  IndependentXYZ m;
  if (pattern == "XYZ") {
    m = turning(1.0f, 0.25f, 0.25f, {0, 1, 1}, false);
    double p = default_turn_chance;
    // The target's own turnFrequency wins and is scaled by 60, so 0.5 gives a chance of 1/30. The
    // document's turn_frame_frequency is used unscaled, so 30 gives the same chance.
    if (auto f = read_number(movement["turnFrequency"])) {
      p = 1.0 / (*f * 60.0);
    } else if (turn_frame_frequency) {
      p = 1.0 / *turn_frame_frequency;
    }
    m.timers = estimated_timers(p);
  } else if (pattern == "Bounce") {
    // These reads stop at the first missing number, so their order decides which error is reported
    // when several are missing.
    QV_TRY(x_acc, sub_number(movement, "x", "acceleration", "target x acceleration error"));
    QV_TRY(gravity, sub_number(movement, "bounce", "gravity", "target bounce gravity error"));
    QV_TRY(min_impulse,
           sub_number(movement, "bounce", "minImpulse", "target bounce minImpulse error"));
    QV_TRY(max_impulse,
           sub_number(movement, "bounce", "maxImpulse", "target bounce maxImpulse error"));
    QV_TRY(z_acc, sub_number(movement, "z", "acceleration", "target z acceleration error"));
    QV_TRY(x_min, sub_number(movement, "x", "minTurnFreq", "target x min_turn_freq error"));
    QV_TRY(x_max, sub_number(movement, "x", "maxTurnFreq", "target x max_turn_freq error"));
    QV_TRY(z_min, sub_number(movement, "z", "minTurnFreq", "target z min_turn_freq error"));
    QV_TRY(z_max, sub_number(movement, "z", "maxTurnFreq", "target z max_turn_freq error"));
    m = turning(to_f32(x_acc), 0.0f, to_f32(z_acc), {0.25f, 0.25f, 0.25f}, true);
    // Must follow the call to turning, which has put a Turning into y. The y axis gets no timer
    // below, since the bounce drives it.
    m.y = Bounce{to_f32(gravity),
                 rand::F32Generator::uniform(to_f32(min_impulse), to_f32(max_impulse))};
    m.timers = {every(Turn{Axes::X}, x_min, x_max), every(Turn{Axes::Z}, z_min, z_max)};
  } else if (pattern == "MovementX" || pattern == "MovementY" || pattern == "MovementZ" ||
             pattern == "MovementXY_NE" || pattern == "MovementXY_NW" ||
             pattern == "MovementXYZ") {
    glm::vec3 bias{0.0f};
    // Only MovementXYZ needs the three biases; the other names leave them unread, so their absence
    // is no error there.
    if (pattern == "MovementXYZ") {
      QV_TRY(x_bias, require_number(movement["xBias"], "target xBias error"));
      QV_TRY(y_bias, require_number(movement["yBias"], "target yBias error"));
      QV_TRY(z_bias, require_number(movement["zBias"], "target zBias error"));
      bias = {to_f32(x_bias), to_f32(y_bias), to_f32(z_bias)};
    }
    QV_TRY(min_turn, require_number(movement["minTurnFreq"], "target minTurnFreq error"));
    QV_TRY(max_turn, require_number(movement["maxTurnFreq"], "target maxTurnFreq error"));
    const glm::vec3 even{0.75f, 0.75f, 0.75f};
    if (pattern == "MovementX") {
      m = turning(1, 0, 0, even, true);
      m.timers = {every(Turn{Axes::XYZ}, min_turn, max_turn)};
    } else if (pattern == "MovementY") {
      m = turning(0, 1, 0, even, true);
      m.timers = {every(Turn{Axes::XYZ}, min_turn, max_turn)};
    } else if (pattern == "MovementZ") {
      m = turning(0, 0, 1, even, true);
      m.timers = {every(Turn{Axes::XYZ}, min_turn, max_turn)};
    } else if (pattern == "MovementXYZ") {
      // Unlike the single-axis patterns, this one redraws the acceleration instead of turning, and
      // a wall hit does not reset its timer.
      m = turning(bias.x, bias.y, bias.z, even, false);
      m.timers = {every(RandomizeAcceleration{Axes::XYZ}, min_turn, max_turn)};
    } else if (pattern == "MovementXY_NE") {
      m = turning(1, 1, 0, {0, 0, 0}, true);
      m.timers = {every(RandomizeAcceleration{Axes::XY}, min_turn, max_turn)};
    } else {
      // Only MovementXY_NW is left here, since the enclosing condition admits no other name. The
      // negative x mirrors the NE diagonal.
      m = turning(-1, 1, 0, {0, 0, 0}, true);
      m.timers = {every(RandomizeAcceleration{Axes::XY}, min_turn, max_turn)};
    }
  } else if (pattern == "Independent_XYZ") {
    QV_TRY(x_acc, sub_number(movement, "x", "acceleration", "target x acceleration error"));
    QV_TRY(y_acc, sub_number(movement, "y", "acceleration", "target y acceleration error"));
    QV_TRY(z_acc, sub_number(movement, "z", "acceleration", "target z acceleration error"));
    m = turning(to_f32(x_acc), to_f32(y_acc), to_f32(z_acc), {0.25f, 0.25f, 0.25f}, true);
    // The jump is optional, but once the object is present all six of its numbers are required.
    if (movement["jump"].is_object()) {
      QV_TRY(min_freq,
             sub_number(movement, "jump", "minJumpFreq", "target jump minJumpFreq error"));
      QV_TRY(max_freq,
             sub_number(movement, "jump", "maxJumpFreq", "target jump maxJumpFreq error"));
      QV_TRY(min_impulse,
             sub_number(movement, "jump", "minImpulse", "target jump minImpulse error"));
      QV_TRY(max_impulse,
             sub_number(movement, "jump", "maxImpulse", "target jump maxImpulse error"));
      QV_TRY(gravity, sub_number(movement, "jump", "gravity", "target jump gravity error"));
      QV_TRY(multiplier, sub_number(movement, "jump", "accelerationMultiplier",
                                    "target jump accelerationMultiplier error"));
      m.jump = JumpConfig{rand::F64Generator::uniform(min_freq, max_freq),
                          rand::F32Generator::uniform(to_f32(min_impulse), to_f32(max_impulse)),
                          to_f32(gravity), to_f32(multiplier)};
    }
    QV_TRY(x_min, sub_number(movement, "x", "minTurnFreq", "target x min_turn_freq error"));
    QV_TRY(x_max, sub_number(movement, "x", "maxTurnFreq", "target x max_turn_freq error"));
    QV_TRY(y_min, sub_number(movement, "y", "minTurnFreq", "target y min_turn_freq error"));
    QV_TRY(y_max, sub_number(movement, "y", "maxTurnFreq", "target y max_turn_freq error"));
    QV_TRY(z_min, sub_number(movement, "z", "minTurnFreq", "target z min_turn_freq error"));
    QV_TRY(z_max, sub_number(movement, "z", "maxTurnFreq", "target z max_turn_freq error"));
    m.timers = {every(Turn{Axes::X}, x_min, x_max), every(Turn{Axes::Y}, y_min, y_max),
                every(Turn{Axes::Z}, z_min, z_max)};
  } else {
    return conversion_error("Invalid movement pattern " + std::string(pattern));
  }

  // Done after the branches, because each of them replaces m and would wipe out values set
  // earlier.
  m.speed = rand::F32Generator::uniform(to_f32(*min_speed), to_f32(*max_speed));
  m.acceleration = to_f32(a);
  // For XYZ a 0, whether given or filled in for a missing value, is replaced by five times the top
  // speed: a maxSpeed of 8 gives 40.
  if (pattern == "XYZ" && a == 0.0) m.acceleration = to_f32(5.0 * *max_speed);
  return std::optional<TargetMovementConfig>(TargetMovementConfig(std::move(m)));
}

// Stationary entries add nothing, so the result can be shorter than targets and its positions need
// not match theirs.
Converted<std::vector<TargetMovementConfig>> convert_legacy_target_movements(
    const Value& targets, const Value& document) {
  const std::optional<double> tff = read_number(document["turn_frame_frequency"]);
  std::vector<TargetMovementConfig> movements;
  if (!targets.is_array()) return movements;
  for (const Value& entry : targets.as_array()) {
    auto movement = convert_legacy_movement(entry["movement"], tff);
    if (!movement) return std::unexpected(movement.error());
    // The outer value is known to hold by now; this tests the inner optional, which is empty for a
    // stationary target.
    if (*movement) movements.push_back(std::move(**movement));
  }
  return movements;
}

}  // namespace qv_config::game_config::compat::weighted_estimation
