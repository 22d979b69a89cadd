/*
 * Moves the clocks: the real clock turns instants into deltas, the virtual clock caps them, and
 * the fixed clock spends accumulated time in steps.
 */
#include "engine/time/time.hpp"

#include <cstdio>
#include <cstdlib>

namespace engine {

void Time<Real>::update_with_instant(Instant now) {
    if (!ctx_.last_update) {
        ctx_.first_update = now;
        ctx_.last_update = now;
        advance_by(Duration{});
        return;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *ctx_.last_update).count();
    // A gap that is not positive becomes zero, since a negative count cast to unsigned would be
    // huge.
    advance_by(ns > 0 ? Duration::from_nanos(std::uint64_t(ns)) : Duration{});
    ctx_.last_update = now;
}

void Time<Virtual>::advance_with_raw_delta(Duration raw) {
    if (ctx_.paused) {
        advance_by(Duration{});
        return;
    }
    advance_by(raw > ctx_.max_delta ? ctx_.max_delta : raw);
}

void Time<Fixed>::set_timestep(Duration step) {
    if (step.is_zero()) {
        std::fprintf(stderr, "attempted to set fixed timestep to zero\n");
        std::abort();
    }
    ctx_.timestep = step;
}

bool Time<Fixed>::expend() {
    // With 20 ms accumulated and the default step, two calls succeed and 4.375 ms stays for later.
    if (ctx_.overstep < ctx_.timestep) return false;
    ctx_.overstep -= ctx_.timestep;
    advance_by(ctx_.timestep);
    return true;
}

}  // namespace engine
