/*
 * Turns a frame-rate cap into deadlines and blocks until they pass. The limit and precision come
 * from frame_pace; wait then asks schedule for the deadline and returns at once when there is
 * none. The previous deadline is carried from frame to frame, so schedule must run once per frame.
 */
#include "engine/window/frame_limiter.hpp"

#include <thread>

namespace engine::window {

FramePace frame_pace(const FramerateLimit& cap, const CoveredFrameLimit* cover) {
    if (cover == nullptr || !cover->limit.frame_time) {
        return {cap, true};
    }
    if (cap.frame_time && *cap.frame_time > *cover->limit.frame_time) {
        return {cap, false};
    }
    return {cover->limit, false};
}

std::optional<FrameLimiter::Clock::time_point> FrameLimiter::schedule(const FramerateLimit& limit,
                                                                     Clock::time_point now) {
    if (!limit.frame_time || !last_ || now >= *last_ + *limit.frame_time) {
        last_ = now;
        return std::nullopt;
    }
    // Counts from the old deadline, not from now: with 10 ms frames and a last deadline of 100, a
    // frame ready at 104 waits until 110.
    last_ = *last_ + *limit.frame_time;
    return last_;
}

void FrameLimiter::wait(const FramePace& pace, const FrameWaiter* waiter) {
    const auto deadline = schedule(pace.limit, Clock::now());
    if (!deadline) {
        return;
    }
    if (!pace.precise) {
        if (waiter != nullptr && waiter->run_until) waiter->run_until(*deadline);
        std::this_thread::sleep_until(*deadline);
        return;
    }
    if (*deadline - Clock::now() > spin_margin) {
        std::this_thread::sleep_until(*deadline - spin_margin);
    }
    while (Clock::now() < *deadline) {
        // Lets other threads of a busy machine run without giving up the wake-up a sleep would.
        std::this_thread::yield();
    }
}

} // namespace engine::window
