#pragma once
// A countdown ticked by hand with the frame's (or the fixed step's) delta.

#include <cstdint>

#include "engine/time/duration.hpp"

namespace engine {

enum class TimerMode : std::uint8_t { Once, Repeating };

class Timer {
public:
    Timer() = default;
    Timer(Duration duration, TimerMode mode) : duration_(duration), mode_(mode) {}
    // Ends the program on a negative, infinite or NaN length (see Duration::from_secs_f64).
    static Timer from_seconds(double secs, TimerMode mode) {
        return Timer(Duration::from_secs_f64(secs), mode);
    }

    // Advances by `delta` unless paused. A once timer stops at its length and stays finished;
    // a repeating timer wraps and counts every completion inside this one tick.
    Timer& tick(Duration delta);

    Duration elapsed() const { return elapsed_; }
    float elapsed_secs() const { return elapsed_.as_secs_f32(); }
    double elapsed_secs_f64() const { return elapsed_.as_secs_f64(); }
    void set_elapsed(Duration elapsed) { elapsed_ = elapsed; }

    Duration duration() const { return duration_; }
    // Keeps the elapsed time: a timer stretched past its elapsed time is unfinished again only
    // at its next tick.
    void set_duration(Duration duration) { duration_ = duration; }

    TimerMode mode() const { return mode_; }

    bool paused() const { return paused_; }
    void pause() { paused_ = true; }
    void unpause() { paused_ = false; }

    bool finished() const { return finished_; }
    // True only in the tick that reached the end (or wrapped, for a repeating timer).
    bool just_finished() const { return times_finished_this_tick_ > 0; }
    std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }

    // Elapsed over length; 1 for a zero-length timer.
    float fraction() const;
    float fraction_remaining() const { return 1.0f - fraction(); }
    Duration remaining() const { return duration_.saturating_sub(elapsed_); }
    float remaining_secs() const { return remaining().as_secs_f32(); }

    // Elapsed back to zero, not finished, no completions; mode, length and pause stay.
    void reset();

    friend bool operator==(const Timer&, const Timer&) = default;

private:
    Duration duration_;
    Duration elapsed_;
    TimerMode mode_ = TimerMode::Once;
    bool paused_ = false;
    bool finished_ = false;
    std::uint32_t times_finished_this_tick_ = 0;
};

}  // namespace engine
