#pragma once

// The target movement patterns of the web service's drill documents. The older forms give how
// often a target turns as a chance per frame, which the drill record cannot hold; it becomes a
// timer whose interval is drawn from a weighted list of 100 values with falling weights.

#include <optional>
#include <vector>

#include "qv_config/game_config/compat/error.hpp"
#include "qv_config/game_config/target.hpp"

namespace qv_config::game_config::compat::weighted_estimation {

// None when a turn is (almost) certain every frame, or when `p` is no positive chance.
std::optional<target::MovementTimer> estimate_turn_timer(double p);

// The document's flat members "target_moving", "target_speed", "turn_frame_freq" and
// "movement_pattern".
Converted<std::optional<target::TargetMovementConfig>> convert_legacy_target_motion(
    const json::Value& document);
// One movement object; `turn_frame_frequency` is the document's, when it is a number.
Converted<std::optional<target::TargetMovementConfig>> convert_legacy_movement(
    const json::Value& movement, std::optional<double> turn_frame_frequency);
// The movements of a configuration "targets" array, stationary entries left out.
Converted<std::vector<target::TargetMovementConfig>> convert_legacy_target_movements(
    const json::Value& targets, const json::Value& document);

}  // namespace qv_config::game_config::compat::weighted_estimation
