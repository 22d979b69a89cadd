/*
 * Converts the legacy objective bar and best score into a UserScore. The targets are converted
 * first, because the two derived values, the visible target and the pace target, are picked from
 * that list and fall back to the best score. One bad target fails the whole conversion.
 */
#include "qv_config/game_config/compat/user_score.hpp"

#include <utility>

namespace qv_config::game_config::compat::user_score {

using json::Value;
using qv_config::user_score::ScoreTarget;
using qv_config::user_score::UserScore;

// Matches the whole name exactly. A name outside the table gives nullopt, which the caller takes
// as a sign to parse the text as an ordinary colour.
std::optional<color_format::Color> convert_legacy_badge_color(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> badges[] = {
      {"var(--workout-target-0)", "57d3fa"},      {"var(--workout-target-1)", "207fe7"},
      {"var(--workout-target-2)", "bd00ff"},      {"var(--unranked-badge-color)", "616161"},
      {"var(--beginner-badge-color)", "b99283"},  {"var(--adept-badge-color)", "88e234"},
      {"var(--competent-badge-color)", "ffcc7b"}, {"var(--expert-badge-color)", "27a1fc"},
      {"var(--godlike-badge-color)", "ff4c4f"},   {"var(--improver-badge-color)", "b0b0bf"},
      {"var(--elite-badge-color)", "d17eff"},     {"var(--talented-badge-color)", "20e5b6"},
      {"var(--worldclass-badge-color)", "ffab03"}, {"var(--advanced-badge-color)", "4cc9bd"},
  };
  for (const auto& [badge, hex] : badges) {
    if (badge == name) return color_format::parse_hex(hex);
  }
  return std::nullopt;
}

Converted<std::vector<ScoreTarget>> convert_legacy_score_targets(const Value& targets) {
  std::vector<ScoreTarget> out;
  // Here a value that is no array means no targets; convert_legacy_user_score is stricter and
  // rejects it before calling.
  if (!targets.is_array()) return out;
  out.reserve(targets.as_array().size());
  for (const Value& entry : targets.as_array()) {
    const std::string* colour = read_text(entry["colour"]);
    if (colour == nullptr) return conversion_error("missing color");
    const std::string* name = read_text(entry["text"]);
    if (name == nullptr) return conversion_error("name error");
    const auto value = read_number(entry["value"]);
    if (!value) return conversion_error("value error");
    ScoreTarget target;
    if (auto badge = convert_legacy_badge_color(*colour)) {
      target.color = *badge;
    } else {
      auto parsed = color_format::parse_color(*colour);
      if (!parsed) return conversion_error(parsed.error());
      target.color = *parsed;
    }
    target.name = *name;
    target.value = *value;
    target.hide = read_boolean(entry["hide"]);
    target.pace = read_boolean(entry["pace"]);
    out.push_back(std::move(target));
  }
  return out;
}

Converted<UserScore> convert_legacy_user_score(const Value& document) {
  UserScore score;
  if (const Value& bar = document["objective_bar"]; bar.is_object()) {
    const Value& targets = bar["targets"];
    // A document without an objective_bar object simply has no targets, but a bar that lacks its
    // array is an error.
    if (!targets.is_array()) return conversion_error("targets error");
    auto converted = convert_legacy_score_targets(targets);
    if (!converted) return std::unexpected(converted.error());
    score.targets = std::move(*converted);
  }
  if (const std::string* best = read_text(document["best_score"])) {
    // Text that does not parse counts as 0, not as an error; without any text the field keeps its
    // default.
    score.best = json::parse_f64(*best).value_or(0.0);
  }
  // Takes the first target that is not hidden, in list order and not by size. With 100 hidden,
  // then 300 and 200, the result is 300; with all hidden or none listed, it stays at the best
  // score.
  score.max_visible_target = score.best;
  for (const ScoreTarget& t : score.targets) {
    if (!t.hide) {
      score.max_visible_target = t.value;
      break;
    }
  }
  // Same search with the pace flag: the first target whose flag is false wins.
  score.pace_target = score.best;
  for (const ScoreTarget& t : score.targets) {
    if (!t.pace) {
      score.pace_target = t.value;
      break;
    }
  }
  return score;
}

}  // namespace qv_config::game_config::compat::user_score
