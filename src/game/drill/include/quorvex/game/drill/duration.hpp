#pragma once
// The drill clock and the run-time changes scripts make to targets built after them.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/time/duration.hpp"
#include "engine/time/timer.hpp"

namespace quorvex::launch {
struct LaunchOptions;
}
namespace qv_config::game_config {
struct GameSettings;
}

namespace quorvex::game::drill {

// Presses this soon after a drill's end are not taken: the click that closed the drill must not
// open the next one, whether on the built-in menu or on the site's page.
inline constexpr engine::Duration end_press_guard = engine::Duration::from_secs(2);

struct GameDuration {
    // The countdown before play; ticked once the player has started it.
    engine::Timer countdown;
    // The drill clock; its elapsed time is the drill time scripts, the HUD and the objective bar
    // read.
    engine::Timer timer;
    // Written when the drill ends: the drill's full length plus its last frame, also when a
    // script ended it early (the web service reads the record that way).
    engine::Duration play_time;
    // The frame clock's elapsed time when the drill ended.
    std::optional<engine::Duration> ended_at;
    // No shot is fired once the drill's shot count reaches it.
    std::uint32_t shot_limit = 0;
    // Kept across restarts, so a restarted drill counts down without waiting for fire.
    bool countdown_started = false;
    // The clock is held while the player must look back at the return-to-centre marker.
    bool paused = false;

    // A fresh clock, countdown and shot limit for a drill about to count down.
    void reset(const qv_config::game_config::GameSettings& settings,
               const launch::LaunchOptions& launch_options);
    // The time left as the HUD shows it: "0.4" below a second, else "1:05".
    std::string remaining_text() const;
    // Records the end of the drill, by its clock or by a script's end-game action, at frame time
    // `now`, after `frame_delta` of the last frame: the played time is the clock's length plus
    // that frame, whatever the clock shows.
    void end(engine::Duration now, engine::Duration frame_delta);
    // How long, from frame time `now`, presses are still not taken after the last drill's end;
    // zero once end_press_guard has passed or before any drill ended.
    engine::Duration presses_held_for(engine::Duration now) const;
};

// Offsets scripts add to targets built after them; zero at each drill start.
struct DynamicTargetModifiers {
    // Seconds.
    double lifetime = 0.0;
    float size = 0.0f;
    float speed = 0.0f;
    float acceleration = 0.0f;

    bool operator==(const DynamicTargetModifiers&) const = default;
};

// Seconds as a duration for values a drill record may hold: NaN or negative give 0, values too
// large for a duration give the largest one.
engine::Duration duration_from_secs(double secs);
// The drill's shot limit: duration × fire rate ÷ 60 × burst count, saturated into u32.
std::uint32_t shot_limit(const qv_config::game_config::GameSettings& settings);

}  // namespace quorvex::game::drill
