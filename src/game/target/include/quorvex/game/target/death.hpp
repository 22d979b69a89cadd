#pragma once

#include <cstdint>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/time/timer.hpp"

namespace quorvex::game::target::death {

// How a target left play.
inline constexpr std::uint8_t timed_out = 0;
inline constexpr std::uint8_t killed = 1;
inline constexpr std::uint8_t killed_critically = 2;

// A target left play: where it was, its death-effect entity and how it ended.
struct SpawnTargetDeath {
    engine::Transform transform{};
    engine::Entity death{};
    std::uint8_t kind = timed_out;
};

// The death-effect holder of a target; the effect plays for the timer's length.
struct TargetDeath {
    engine::Timer timer;
};

}  // namespace quorvex::game::target::death
