#pragma once
// Timers and durations as reflected values: whole, compared with ==, so that components holding
// them (a weapon's reload, a target's lifetime) can be reflected field by field.

#include "engine/reflect/schema.hpp"
#include "engine/time/duration.hpp"
#include "engine/time/timer.hpp"

namespace engine {

constexpr auto describe(reflect::schema::Of<Duration>) {
    return reflect::schema::opaque<Duration>("engine::time", "Duration");
}

constexpr auto describe(reflect::schema::Of<Timer>) {
    return reflect::schema::opaque<Timer>("engine::time", "Timer");
}

}  // namespace engine
