/*
 * Advances a timer and derives its completion state. Each path through tick() sets the completion
 * count, so just_finished() describes the latest tick until reset() clears it.
 */
#include "engine/time/timer.hpp"

#include <limits>

namespace engine {

Timer& Timer::tick(Duration delta) {
    if (paused_) {
        // A paused once timer keeps finished_, while a repeating one drops it because nothing
        // wrapped in this tick.
        times_finished_this_tick_ = 0;
        if (mode_ == TimerMode::Repeating) finished_ = false;
        return *this;
    }
    if (mode_ == TimerMode::Once && finished_) {
        times_finished_this_tick_ = 0;
        return *this;
    }
    elapsed_ += delta;
    if (elapsed_ >= duration_) {
        if (mode_ == TimerMode::Repeating) {
            if (duration_.is_zero()) {
                // Every tick completes a zero-length repeating timer once; "infinitely often"
                // is no count a caller can act on.
                times_finished_this_tick_ = 1;
                elapsed_ = Duration{};
            } else {
                // With a length of 1 s and 3.25 s elapsed, the count is 3 and 0.25 s carries over,
                // so the rhythm survives uneven ticks.
                auto n = elapsed_.as_nanos() / duration_.as_nanos();
                constexpr auto cap = std::numeric_limits<std::uint32_t>::max();
                times_finished_this_tick_ = n > cap ? cap : std::uint32_t(n);
                elapsed_ = Duration::from_nanos_wide(elapsed_.as_nanos() % duration_.as_nanos());
            }
        } else {
            times_finished_this_tick_ = 1;
            elapsed_ = duration_;
        }
        finished_ = true;
    } else {
        times_finished_this_tick_ = 0;
        if (mode_ == TimerMode::Repeating) finished_ = false;
    }
    return *this;
}

float Timer::fraction() const {
    // Avoids a division by zero.
    if (duration_.is_zero()) return 1.0f;
    return float(elapsed_.as_secs_f64() / duration_.as_secs_f64());
}

void Timer::reset() {
    elapsed_ = Duration{};
    finished_ = false;
    times_finished_this_tick_ = 0;
}

}  // namespace engine
