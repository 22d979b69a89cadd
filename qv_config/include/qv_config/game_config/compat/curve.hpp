#pragma once

#include <optional>
#include <vector>

#include "qv_config/curve.hpp"
#include "qv_config/game_config/compat/error.hpp"

namespace qv_config::game_config::compat::curve {

// The first segment's kind decides the curve's kind; every segment becomes one key in order.
// None for an empty list.
std::optional<qv_config::curve::CurveConfig<double>> convert_legacy_curve(
    std::vector<qv_config::curve::CurveSegment> segments);

// A "damageFallOff" array: every element read as a segment, the first unreadable one failing
// with the JSON reader's message; an empty array gives no curve.
Converted<std::optional<qv_config::curve::CurveConfig<double>>> read_legacy_curve(
    const json::Value& segments);

}  // namespace qv_config::game_config::compat::curve
