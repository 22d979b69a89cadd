#pragma once

#include <chrono>
#include <optional>

namespace engine::window {

// The frame-rate cap: no limit, or one frame per `frame_time`.
struct FramerateLimit {
    std::optional<std::chrono::nanoseconds> frame_time;

    static FramerateLimit off() { return {}; }
    static FramerateLimit per_second(std::uint32_t frames) {
        if (frames == 0) {
            return {};
        }
        return {std::chrono::nanoseconds(1'000'000'000 / frames)};
    }
    bool operator==(const FramerateLimit&) const = default;
};

// Holds each frame until its deadline. The system's sleep overshoots by up to a scheduler tick,
// so it sleeps only to shortly before the deadline and spins the rest.
class FrameLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // Time before the deadline at which sleeping gives way to spinning.
    static constexpr auto spin_margin = std::chrono::microseconds(1000);

    // Blocks until one frame time after the previous frame's deadline. A frame that already ran
    // late starts the next one's count from now, so a stall is not followed by a burst.
    void wait(const FramerateLimit& limit);

private:
    std::optional<Clock::time_point> last_;
};

} // namespace engine::window
