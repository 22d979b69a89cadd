#pragma once
// The clocks. Time<Real> follows the wall clock (or a fake one in tests), Time<Virtual> is the
// frame clock the game reads (it can pause, and a long stall is capped), Time<Fixed> advances in
// whole steps of 1/128 s and never passes the frame clock. Time<> is "the clock of the schedule
// now running": the frame clock, or the fixed clock while the fixed-step schedules run.

#include <chrono>
#include <optional>

#include "engine/time/duration.hpp"

namespace engine {

struct Real {
    std::optional<std::chrono::steady_clock::time_point> first_update;
    std::optional<std::chrono::steady_clock::time_point> last_update;
};

struct Virtual {
    Duration max_delta = Duration::from_millis(250);
    bool paused = false;
};

struct Fixed {
    Duration timestep = Duration::from_nanos(7'812'500);
    Duration overstep;
};

template <class Context = void>
class Time;

namespace detail {
template <class Derived>
class TimeBase {
public:
    Duration delta() const { return delta_; }
    float delta_secs() const { return delta_secs_; }
    double delta_secs_f64() const { return delta_secs_f64_; }
    Duration elapsed() const { return elapsed_; }
    float elapsed_secs() const { return float(elapsed_secs_f64_); }
    double elapsed_secs_f64() const { return elapsed_secs_f64_; }

    void advance_by(Duration delta) {
        delta_ = delta;
        delta_secs_ = delta.as_secs_f32();
        delta_secs_f64_ = delta.as_secs_f64();
        elapsed_ += delta;
        elapsed_secs_f64_ = elapsed_.as_secs_f64();
    }

protected:
    template <class Other>
    void copy_clock(const TimeBase<Other>& o) {
        delta_ = o.delta_;
        delta_secs_ = o.delta_secs_;
        delta_secs_f64_ = o.delta_secs_f64_;
        elapsed_ = o.elapsed_;
        elapsed_secs_f64_ = o.elapsed_secs_f64_;
    }
    template <class>
    friend class TimeBase;

private:
    Duration delta_;
    float delta_secs_ = 0;
    double delta_secs_f64_ = 0;
    Duration elapsed_;
    double elapsed_secs_f64_ = 0;
};
}  // namespace detail

template <>
class Time<void> : public detail::TimeBase<Time<void>> {
public:
    template <class C>
    static Time from(const Time<C>& clock) {
        Time t;
        t.copy_clock(clock);
        return t;
    }
};

template <>
class Time<Real> : public detail::TimeBase<Time<Real>> {
public:
    using Instant = std::chrono::steady_clock::time_point;
    // The first update has a zero delta: there is no earlier frame to measure from.
    void update_with_instant(Instant now);
    std::optional<Instant> last_update() const { return ctx_.last_update; }

private:
    Real ctx_;
};

template <>
class Time<Virtual> : public detail::TimeBase<Time<Virtual>> {
public:
    bool is_paused() const { return ctx_.paused; }
    void pause() { ctx_.paused = true; }
    void unpause() { ctx_.paused = false; }
    Duration max_delta() const { return ctx_.max_delta; }
    void set_max_delta(Duration d) { ctx_.max_delta = d; }
    // Advances by the real delta, or by nothing while paused; a stall longer than max_delta
    // counts as max_delta, so one hitch cannot demand hundreds of fixed steps.
    void advance_with_raw_delta(Duration raw);

private:
    Virtual ctx_;
};

template <>
class Time<Fixed> : public detail::TimeBase<Time<Fixed>> {
public:
    Duration timestep() const { return ctx_.timestep; }
    // Ends the program on a zero step (the fixed loop would never end).
    void set_timestep(Duration step);
    Duration overstep() const { return ctx_.overstep; }
    // How far the frame clock is into the next step, in steps: the interpolation alpha.
    float overstep_fraction() const { return float(overstep_fraction_f64()); }
    double overstep_fraction_f64() const {
        return ctx_.overstep.as_secs_f64() / ctx_.timestep.as_secs_f64();
    }
    void accumulate(Duration frame_delta) { ctx_.overstep += frame_delta; }
    // Takes one step from the accumulated time when a whole step is there.
    bool expend();

private:
    Fixed ctx_;
};

}  // namespace engine
