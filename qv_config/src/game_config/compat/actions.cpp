/*
 * Converts the legacy conditionalActions JSON into ScriptRule values. Each entry supplies one
 * condition, a list of actions and a repeat setting, and becomes one rule with those parts in the
 * same order. Failures travel upward as Converted errors, and the first one ends the whole
 * conversion, so a caller gets either the full rule list or one message and not a partial list.
 */
#include <string>
#include <string_view>

#include "qv_config/game_config/compat/drill.hpp"

namespace qv_config::game_config::compat {

using namespace action;
using json::Value;

namespace {

// The pointer refers into the action's own params array, so it must not outlive that JSON value.
// Entries after the first are ignored.
Converted<const Value*> first_param(const Value& action) {
  const Value& params = action["params"];
  if (!params.is_array()) return conversion_error("dynamic action param error");
  if (params.as_array().empty()) return conversion_error("dynamic action param missing error");
  return &params.as_array().front();
}

Converted<ScriptAction> set_spawn_distance(const Value& action) {
  auto first = first_param(action);
  if (!first) return std::unexpected(first.error());
  const Value& pair = **first;
  if (!pair.is_array()) return conversion_error("dynamic action param value error");
  // Element types are checked before the length, which decides the message: [1, 2, "x"] gives the
  // value error, while [1, 2, 3] gives the param error.
  for (const Value& v : pair.as_array()) {
    if (!v.is_number()) return conversion_error("dynamic action param value error");
  }
  if (pair.as_array().size() != 2) return conversion_error("dynamic action param error");
  return SetSpawnDistance{json::to_f32(*pair.as_array()[0].number()),
                          json::to_f32(*pair.as_array()[1].number())};
}

Converted<ScriptEvent> convert_condition(const Value& entry) {
  const std::string* condition = read_text(entry["condition"]);
  if (condition == nullptr) return conversion_error("dynamic action condition error");
  const Value& value = entry["value"];
  const std::string& c = *condition;
  // These five conditions carry a whole count; the two time conditions further down take a double
  // instead, so they accept fractions.
  const bool counted =
      c == "hits" || c == "misses" || c == "shots" || c == "targetsDestroyed" || c == "spawns";
  if (counted) {
    const auto n = read_unsigned(value);
    if (!n) return conversion_error("dynamic action condition value error");
    const std::uint32_t count = low32(*n);
    if (c == "hits") return Hit{count};
    if (c == "misses") return Miss{count};
    if (c == "shots") return Shot{count};
    if (c == "targetsDestroyed") return Kill{count};
    return Spawn{count};
  }
  if (c == "percentageTime" || c == "absoluteTime") {
    const auto t = read_number(value);
    if (!t) return conversion_error("dynamic action condition value error");
    if (c == "percentageTime") return PercentageTime{*t};
    return AbsoluteTime{*t};
  }
  // clipEmpty needs no value, so whatever the entry holds there is not checked.
  if (*condition == "clipEmpty") return ClipEmpty{};
  return conversion_error("Invalid condition");
}

}  // namespace

Converted<double> convert_legacy_action_params(const Value& action) {
  auto first = first_param(action);
  if (!first) return std::unexpected(first.error());
  return require_number(**first, "dynamic action param value error");
}

Converted<ScriptAction> convert_legacy_action(const Value& action) {
  const std::string* kind = read_text(action["action"]);
  if (kind == nullptr) return conversion_error("");
  // This action and endGame return before params is looked at, so they convert even when params is
  // absent.
  if (*kind == "removeAllTargets") return DespawnAllTargets{};
  if (*kind == "endGame") return EndGame{};
  if (*kind == "incrementNumTargets") {
    auto first = first_param(action);
    if (!first) return std::unexpected(first.error());
    if (auto n = read_unsigned(**first)) return EditMaxTargets{low32(*n)};
    return conversion_error("dynamic action param value error");
  }
  if (*kind == "setSpawnDist") return set_spawn_distance(action);

  enum class Edit { Health, Size, Speed, Acceleration, Lifetime, SpawnDistance };
  // Left uninitialised because each branch below either sets it or returns. Settling the name
  // first also means an unknown action reports "Invalid action" before its params are examined.
  Edit edit;
  if (*kind == "incrementTargetHealth") edit = Edit::Health;
  else if (*kind == "incrementTargetSize") edit = Edit::Size;
  else if (*kind == "incrementTargetSpeed") edit = Edit::Speed;
  else if (*kind == "incrementTargetAcceleration") edit = Edit::Acceleration;
  else if (*kind == "incrementTargetLifetime") edit = Edit::Lifetime;
  else if (*kind == "incrementSpawnDist") edit = Edit::SpawnDistance;
  else return conversion_error("Invalid action");

  auto value = convert_legacy_action_params(action);
  if (!value) return std::unexpected(value.error());
  const double v = *value;
  // Health and lifetime keep the double; the other edits store the narrowed float.
  const float f = json::to_f32(v);
  switch (edit) {
    case Edit::Health: return EditTargetHealth{v};
    case Edit::Size: return EditTargetSize{f};
    case Edit::Speed: return EditTargetSpeed{f};
    case Edit::Acceleration: return EditTargetAcceleration{f};
    case Edit::Lifetime: return EditTargetLifetime{v};
    case Edit::SpawnDistance: return EditSpawnDistance{f};
  }
  return conversion_error("Invalid action");
}

// A value that is not an array counts as no rules and is not an error, so a drill without
// conditional actions converts normally.
Converted<std::vector<ScriptRule>> convert_legacy_dynamic_actions(const Value& entries) {
  std::vector<ScriptRule> rules;
  if (!entries.is_array()) return rules;
  rules.reserve(entries.as_array().size());
  for (const Value& entry : entries.as_array()) {
    ScriptRule rule;
    auto event = convert_condition(entry);
    if (!event) return std::unexpected(event.error());
    rule.event = *event;
    const Value& actions = entry["actions"];
    if (!actions.is_array()) return conversion_error("dynamic actions action list error");
    rule.actions.reserve(actions.as_array().size());
    for (const Value& a : actions.as_array()) {
      auto converted = convert_legacy_action(a);
      if (!converted) return std::unexpected(converted.error());
      rule.actions.push_back(*converted);
    }
    const Value& recurring = entry["recurring"];
    // A true recurring flag wins and repeatNumber is then not read. With recurring false or
    // absent, repeatNumber is required: 3 gives a repetition of 3, and a missing one fails the
    // conversion.
    if (recurring.is_bool() && recurring.as_bool()) {
      rule.repetition = 0;
    } else if (auto n = read_unsigned(entry["repeatNumber"])) {
      rule.repetition = low32(*n);
    } else {
      return conversion_error("dynamic action repeat error");
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace qv_config::game_config::compat
