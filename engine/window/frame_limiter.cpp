#include "engine/window/frame_limiter.hpp"

#include <thread>

namespace engine::window {

void FrameLimiter::wait(const FramerateLimit& limit) {
    const auto now = Clock::now();
    if (!limit.frame_time || !last_) {
        last_ = now;
        return;
    }
    const auto deadline = *last_ + *limit.frame_time;
    if (now >= deadline) {
        last_ = now;
        return;
    }
    if (deadline - now > spin_margin) {
        std::this_thread::sleep_until(deadline - spin_margin);
    }
    while (Clock::now() < deadline) {
        // Lets other threads of a busy machine run without giving up the wake-up a sleep would.
        std::this_thread::yield();
    }
    last_ = deadline;
}

} // namespace engine::window
