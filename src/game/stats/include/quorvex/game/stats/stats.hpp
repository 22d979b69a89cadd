#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace quorvex::game::stats {

// The drill's counters; reset when a drill is prepared.
struct Stats {
    // Overkill excluded.
    double damage = 0.0;
    std::uint32_t kills = 0;
    std::uint32_t hits = 0;
    std::uint32_t critical_hits = 0;
    std::uint32_t shots = 0;
    // Seconds the killed targets had been alive, summed.
    double total_killed_target_lifetime = 0.0;

    bool operator==(const Stats&) const = default;
};

// How the drill was played; reset when a drill is prepared.
struct DrillDiagnostics {
    std::uint64_t mouse_fire_presses = 0;
    std::uint64_t controller_fire_presses = 0;
    std::uint64_t frame_count = 0;
    glm::vec3 start_position{0.0f};

    bool operator==(const DrillDiagnostics&) const = default;
};

// Hits per shot as a percentage in 32-bit reals, 100 without shots. Every pellet of a shotgun
// shot that hits counts, so the figure passes 100 when more pellets hit than shots were fired;
// the web service recomputes it from the same counts and expects it so.
float accuracy_percent(const Stats& stats);
// Critical hits per shot, 0 without shots; above 1 the same way.
double critical_ratio(const Stats& stats);
// Seconds per kill, 0 without kills.
double average_kill_time(const Stats& stats);

// What one frame tells about the Fire action, as the input layer sees it.
struct FireSample {
    // The action state as a whole is enabled and holds data for at least one action.
    bool actions_enabled = false;
    // Fire has data, is not disabled, and went down in this frame.
    bool fire_present = false;
    bool fire_disabled = false;
    bool fire_just_pressed = false;
    // Some gamepad button went down in this frame (the gamepad record exists and its just-pressed
    // set is not empty).
    bool gamepad_just_pressed = false;
};

// One played frame: counts a Fire press for the device that coincides with it, and the frame.
void count_frame(DrillDiagnostics& diagnostics, const FireSample& sample);

}  // namespace quorvex::game::stats
