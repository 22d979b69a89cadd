#pragma once

// Conversion of the web service's drill documents into drill records. Every function only reads
// the JSON values it is given and stops at the first member it cannot use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv_config/game_config/compat/error.hpp"
#include "qv_config/game_config/game_config.hpp"

namespace qv_config::game_config::compat {

// The whole drill document: its flat members and the JSON text of its "config".
Converted<GameSettings> convert_legacy_drill(const json::Value& document);

// How the caller names a drill it could not convert: "Sorry, this drill config is no longer
// supported. Reason: <message> (<id>)", the id "?" when it is absent or no number.
std::string unsupported_drill_text(const ConversionError& error, const json::Value& document);

// A target model name of the web service. The built-in shapes are known by their exact names;
// any other name is a glTF model fetched by url, so it may hold only letters, digits, "_", "-",
// "." and " " and no "..": nothing that could change which resource is fetched.
std::optional<target::TargetModel> convert_legacy_target_model(std::string_view name);
// A level name under the same rule, already trimmed; the url of its glTF scene.
std::optional<std::string> legacy_level_url(std::string_view name);
bool is_safe_resource_name(std::string_view name);

// Positions, in array order, of the entries of a configuration "targets" array that move.
std::vector<std::size_t> moving_target_positions(const json::Value& targets);
// One target per entry of a configuration "targets" array; `moving` is what
// `moving_target_positions` gives for the same array.
Converted<std::vector<target::TargetConfig>> convert_legacy_target_list(
    const json::Value& targets, const json::Value& config, const json::Value& document,
    const std::vector<std::size_t>& moving);

// The scripted rules of a configuration "conditionalActions" array.
Converted<std::vector<action::ScriptRule>> convert_legacy_dynamic_actions(
    const json::Value& entries);
Converted<action::ScriptAction> convert_legacy_action(const json::Value& action);
Converted<double> convert_legacy_action_params(const json::Value& action);

Converted<weapon::WeaponConfig> convert_legacy_weapon(const json::Value& document,
                                                     const json::Value& config,
                                                     std::optional<std::uint64_t> clip_size);

// The player's movement for a walking speed; none for a speed that is not above 0.
std::optional<PlayerMovementConfig> convert_legacy_player_movement(const json::Value& config,
                                                                   double walk_speed);
// The camera's limit when it gives one, else the document's "adapt_for_fov".
std::optional<double> legacy_fov_limit(std::optional<double> limit, const json::Value& document);
Converted<FovType> parse_legacy_fov_type(std::string_view text);

}  // namespace qv_config::game_config::compat
