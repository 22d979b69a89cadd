#pragma once

// The objective bar of a start-drill document: its score marks and the user's best score.

#include <optional>
#include <string_view>
#include <vector>

#include "qv_config/game_config/compat/error.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace qv_config::game_config::compat::user_score {

Converted<qv_config::user_score::UserScore> convert_legacy_user_score(const json::Value& document);
Converted<std::vector<qv_config::user_score::ScoreTarget>> convert_legacy_score_targets(
    const json::Value& targets);
// The site's badge colour names, "var(--elite-badge-color)" and the like.
std::optional<color_format::Color> convert_legacy_badge_color(std::string_view name);

}  // namespace qv_config::game_config::compat::user_score
