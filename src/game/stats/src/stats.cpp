/*
 * Derives ratios from the drill counters, tallies fire presses for each frame of play, and
 * converts the counters to and from JSON. build registers both resources and the system that feeds
 * count_frame through fire_sample. The writer and the reader share one field order: read_stats
 * turns a key or an array position into an index, and read_field uses that index to choose the
 * member and its number type. Reading stops at the first error and returns a Stats only when all
 * six fields were read.
 */
#include "quorvex/game/stats/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "quorvex/game/stats/diagnostics.hpp"
#include "quorvex/game/stats/stats_json.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::stats {

namespace json = qv_config::json;

// Hits per shot as a percentage: 3 hits from 4 shots give 75. Before the first shot it is 100,
// which also avoids dividing by zero.
float accuracy_percent(const Stats& stats) {
    if (stats.shots == 0) return 100.0f;
    return static_cast<float>(stats.hits) * 100.0f / static_cast<float>(stats.shots);
}

// A fraction, not a percentage, taken over shots and not hits: 1 critical hit in 4 shots gives
// 0.25. With no shots it is 0, unlike the accuracy.
double critical_ratio(const Stats& stats) {
    if (stats.shots == 0) return 0.0;
    return static_cast<double>(stats.critical_hits) / static_cast<double>(stats.shots);
}

double average_kill_time(const Stats& stats) {
    // Without this, zero kills would divide 0.0 by 0.0 and give NaN.
    if (stats.kills == 0) return 0.0;
    return stats.total_killed_target_lifetime / static_cast<double>(stats.kills);
}

void count_frame(DrillDiagnostics& diagnostics, const FireSample& sample) {
    if (sample.actions_enabled && sample.fire_present && !sample.fire_disabled && sample.fire_just_pressed) {
        // A fire press goes to the controller when the gamepad reported a press of its own in the
        // same frame, otherwise to the mouse.
        if (sample.gamepad_just_pressed) {
            ++diagnostics.controller_fire_presses;
        } else {
            ++diagnostics.mouse_fire_presses;
        }
    }
    // Counted on every call, whether or not fire was pressed.
    ++diagnostics.frame_count;
}

FireSample fire_sample(const input::ActionState* actions, const input::GamepadState* gamepad) {
    FireSample sample;
    // With no action state the sample keeps its default values.
    if (!actions) return sample;
    // The action state holds every action and has no switch of its own.
    sample.actions_enabled = true;
    sample.fire_present = true;
    sample.fire_disabled = actions->disabled(input::Action::Fire);
    sample.fire_just_pressed = actions->just_pressed(input::Action::Fire);
    sample.gamepad_just_pressed = gamepad != nullptr && !gamepad->just_pressed.empty();
    return sample;
}

void collect_diagnostics(engine::ResMut<DrillDiagnostics> diagnostics,
                         engine::Option<engine::Res<input::ActionState>> actions,
                         engine::Option<engine::Res<input::GamepadState>> gamepad) {
    // The first dereference opens the Option, the second the Res; an absent resource becomes a
    // null pointer, which fire_sample checks for.
    count_frame(*diagnostics, fire_sample(actions.has_value() ? &**actions : nullptr,
                                          gamepad.has_value() ? &**gamepad : nullptr));
}

void build(engine::App& app) {
    app.init_resource<Stats>();
    app.init_resource<DrillDiagnostics>();
    // Runs only in the InPlay state, so frames and presses outside play are not counted.
    app.add_systems(engine::Update,
                    engine::system(collect_diagnostics).run_if(engine::in_state(state::InPlay{})));
}

// The keys must stay spelled as in field_names, because read_stats requires each of them.
void write_stats(json::Writer& writer, const Stats& stats) {
    writer.begin_object();
    writer.key("damage");
    writer.number(stats.damage);
    writer.key("kills");
    writer.unsigned_integer(stats.kills);
    writer.key("hits");
    writer.unsigned_integer(stats.hits);
    writer.key("critical_hits");
    writer.unsigned_integer(stats.critical_hits);
    writer.key("shots");
    writer.unsigned_integer(stats.shots);
    writer.key("total_killed_target_lifetime");
    writer.number(stats.total_killed_target_lifetime);
    writer.end_object();
}

std::string stats_to_json(const Stats& stats) {
    json::Writer writer;
    write_stats(writer, stats);
    return std::move(writer).take();
}

namespace {

// The order is a contract: a position here is the index in the array form, in the seen flags and
// in read_field's switch.
constexpr std::array<std::string_view, 6> field_names = {"damage", "kills", "hits", "critical_hits", "shots",
                                                         "total_killed_target_lifetime"};

qv_config::Result<double> read_real(const json::Value& value, std::string_view name) {
    // Null becomes NaN, so an infinity written as null does not come back as an infinity.
    if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();  // written for non-finite values
    if (auto number = value.number()) return *number;
    return qv_config::fail("invalid type for \"" + std::string(name) + "\": expected f64");
}

qv_config::Result<std::uint32_t> read_counter(const json::Value& value, std::string_view name) {
    // The range is checked before the cast, which would otherwise wrap: 4294967295 is accepted,
    // while 4294967296 would turn into 0.
    if (value.kind() == json::Value::Kind::Unsigned && value.as_unsigned() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(value.as_unsigned());
    return qv_config::fail("invalid value for \"" + std::string(name) + "\": expected u32");
}

qv_config::Result<void> read_field(Stats& stats, std::size_t index, const json::Value& value) {
    const std::string_view name = field_names[index];
    switch (index) {
        case 0:
        case 5: {
            auto real = read_real(value, name);
            if (!real) return std::unexpected(real.error());
            (index == 0 ? stats.damage : stats.total_killed_target_lifetime) = *real;
            return {};
        }
        default: {
            auto counter = read_counter(value, name);
            if (!counter) return std::unexpected(counter.error());
            // The null entry stands for damage, handled above, so that indices 1 to 4 line up with
            // field_names; index 3 reaches critical_hits.
            std::uint32_t* targets[] = {nullptr, &stats.kills, &stats.hits, &stats.critical_hits, &stats.shots};
            *targets[index] = *counter;
            return {};
        }
    }
}

}  // namespace

qv_config::Result<Stats> read_stats(const json::Value& value) {
    Stats stats;
    if (value.is_array()) {
        const auto& items = value.as_array();
        // The exact length is checked first, which keeps every index passed to read_field within
        // field_names.
        if (items.size() != field_names.size())
            return qv_config::fail("invalid length " + std::to_string(items.size()) +
                                   ", expected struct Stats with 6 elements");
        for (std::size_t i = 0; i < items.size(); ++i)
            if (auto read = read_field(stats, i, items[i]); !read) return std::unexpected(read.error());
        return stats;
    }
    if (!value.is_object()) return qv_config::fail("invalid type: expected struct Stats");
    std::array<bool, 6> seen{};
    for (const auto& [key, member] : value.as_object()) {
        auto it = std::find(field_names.begin(), field_names.end(), key);
        // Unknown keys are skipped before the duplicate check, so they may repeat.
        if (it == field_names.end()) continue;
        const auto index = static_cast<std::size_t>(it - field_names.begin());
        if (seen[index]) return qv_config::fail("duplicate field `" + key + "`");
        seen[index] = true;
        if (auto read = read_field(stats, index, member); !read) return std::unexpected(read.error());
    }
    // Reports the first missing field in field order, whatever order the keys came in.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) return qv_config::fail("missing field `" + std::string(field_names[i]) + "`");
    return stats;
}

}  // namespace quorvex::game::stats
