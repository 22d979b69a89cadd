/*
 * Holds the drill clock's arithmetic: reset derives the timers and the shot limit from the
 * settings, end freezes the result, and the remaining functions read it. Conversions from floating
 * point are clamped at both ends, because settings may hold values no integer or duration can.
 */
#include "quorvex/game/drill/duration.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"

namespace quorvex::game::drill {

engine::Duration duration_from_secs(double secs) {
    if (std::isnan(secs) || secs <= 0.0) return engine::Duration();
    if (auto d = engine::Duration::try_from_secs_f64(secs)) return *d;
    return engine::Duration::max();
}

std::uint32_t shot_limit(const qv_config::game_config::GameSettings& settings) {
    const double bursts = settings.weapon.burst_fire ? double(settings.weapon.burst_fire->count) : 1.0;
    // The fire rate is per minute: 60 seconds at 600 with bursts of 3 gives 60 × 600 / 60 × 3 =
    // 1800.
    const double limit = settings.duration * settings.weapon.fire_rate / 60.0 * bursts;
    if (std::isnan(limit) || limit <= 0.0) return 0;
    // Checked before the cast, since converting an out-of-range double to an integer is undefined
    // behaviour.
    if (limit >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(limit);
}

// Leaves play_time, ended_at and countdown_started alone, so the press guard still counts from the
// previous end.
void GameDuration::reset(const qv_config::game_config::GameSettings& settings,
                         const launch::LaunchOptions& launch_options) {
    countdown = engine::Timer(launch_options.flag ? engine::Duration() : engine::Duration::from_secs(1),
                              engine::TimerMode::Once);
    timer = engine::Timer(duration_from_secs(settings.duration), engine::TimerMode::Once);
    paused = false;
    // The qualifier is needed because the member of the same name hides the free function.
    shot_limit = drill::shot_limit(settings);
}

std::string GameDuration::remaining_text() const {
    const float remaining = timer.remaining().as_secs_f32();
    if (remaining < 1.0f) return fmt::format("{:.1f}", remaining);
    // Truncates, so 65.9 seconds reads "1:05".
    const auto whole = static_cast<std::uint64_t>(remaining);
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

void GameDuration::end(engine::Duration now, engine::Duration frame_delta) {
    play_time = timer.duration() + frame_delta;
    ended_at = now;
}

engine::Duration GameDuration::presses_held_for(engine::Duration now) const {
    if (!ended_at) return {};
    // Ended at 10 s, a press at 11.5 s is held for 0.5 s more; from 12 s on the saturating
    // subtraction gives zero.
    return end_press_guard.saturating_sub(now.saturating_sub(*ended_at));
}

}  // namespace quorvex::game::drill
