#pragma once
// The JSON form of the counters, as the local scores file keeps them.

#include <string>

#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::stats {

// {"damage":..,"kills":..,"hits":..,"critical_hits":..,"shots":..,"total_killed_target_lifetime":..}
void write_stats(qv_config::json::Writer& writer, const Stats& stats);
std::string stats_to_json(const Stats& stats);

// The object (keys in any order, others skipped, each of the six required, none repeated) or an
// array of the six values in field order. Parse with repeated keys kept, so they can be refused.
qv_config::Result<Stats> read_stats(const qv_config::json::Value& value);

}  // namespace quorvex::game::stats
