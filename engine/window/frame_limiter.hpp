#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// Resource: while present, a still cover fills the window (a loading screen, a web view over the
// game's) or the world stands still under the interface, so frames drawn faster than `limit` show
// nothing new and only take the processor from what the cover waits for. The frame loop holds them
// to `limit`, or to FramerateLimit where that allows fewer.
struct CoveredFrameLimit {
    FramerateLimit limit = FramerateLimit::per_second(60);
};

// How the frame loop holds a frame: to which limit, and whether the last stretch before its
// deadline is spun out for precision rather than slept.
struct FramePace {
    FramerateLimit limit;
    bool precise = true;
    bool operator==(const FramePace&) const = default;
};

// A frame of play keeps the player's `cap`, met precisely. Under a `cover` the cap or the cover's
// limit, whichever allows fewer frames, and only slept: a frame that shows nothing new needs no
// precision, and spinning would take back the processor the pacing frees.
FramePace frame_pace(const FramerateLimit& cap, const CoveredFrameLimit* cover);

// Resource: what the frame loop does with the time a frame under a cover is held, in place of
// sleeping through it: `run_until` returns at the deadline (or before it; the rest is slept). The
// web views install one, so that the pages over the game are serviced as their events come rather
// than once a frame.
struct FrameWaiter {
    std::function<void(std::chrono::steady_clock::time_point deadline)> run_until;
};

// Holds each frame until its deadline. The system's sleep overshoots by up to a scheduler tick,
// so a precise wait sleeps only to shortly before the deadline and spins the rest.
class FrameLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // Time before the deadline at which sleeping gives way to spinning.
    static constexpr auto spin_margin = std::chrono::microseconds(1000);

    // When the frame that is ready at `now` may be presented under `limit`: one frame time after
    // the previous frame's deadline, or nothing for at once. A frame that already ran late starts
    // the next one's count from now, so a stall is not followed by a burst.
    std::optional<Clock::time_point> schedule(const FramerateLimit& limit, Clock::time_point now);

    // Blocks until the frame's deadline as `schedule` sets it; a frame that needs no precision
    // spends the time in `waiter` where there is one.
    void wait(const FramePace& pace, const FrameWaiter* waiter = nullptr);
    void wait(const FramerateLimit& limit) { wait(FramePace{limit}); }

private:
    std::optional<Clock::time_point> last_;
};

} // namespace engine::window
