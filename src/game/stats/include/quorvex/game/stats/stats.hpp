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

}  // namespace quorvex::game::stats
