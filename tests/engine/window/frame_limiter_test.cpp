#include "engine/window/frame_limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using engine::window::FrameLimiter;
using engine::window::FramerateLimit;
using Clock = std::chrono::steady_clock;

TEST(FramerateLimit, FromFramesPerSecond) {
    EXPECT_EQ(FramerateLimit::per_second(144).frame_time, std::chrono::nanoseconds(6'944'444));
    EXPECT_EQ(FramerateLimit::per_second(1).frame_time, std::chrono::seconds(1));
    // No frames per second is no cap, not a division by zero.
    EXPECT_FALSE(FramerateLimit::per_second(0).frame_time);
    EXPECT_FALSE(FramerateLimit::off().frame_time);
}

TEST(FrameLimiter, HoldsFramesToTheLimitWellUnderAMillisecond) {
    // With more runnable threads than cores the spin phase is preempted for whole scheduler
    // slices, and the figure measures the machine, not the limiter.
    double load = 0;
    if (getloadavg(&load, 1) == 1 && load > std::thread::hardware_concurrency()) {
        GTEST_SKIP() << "machine oversubscribed (load " << load << "); timing not meaningful";
    }
    const auto limit = FramerateLimit::per_second(144);
    FrameLimiter limiter;
    std::vector<double> errors_us;
    limiter.wait(limit);
    auto previous = Clock::now();
    for (int i = 0; i < 40; ++i) {
        limiter.wait(limit);
        auto now = Clock::now();
        auto interval = std::chrono::duration<double, std::micro>(now - previous).count();
        errors_us.push_back(std::abs(interval - 1e6 / 144));
        previous = now;
    }
    // The median, not the worst frame, and a bound loose enough for a machine shared with other
    // work: any thread can lose a scheduler slice there. A limiter that does not wait, or waits a
    // frame too long, is off by several milliseconds. bench/frame_limiter measures the accuracy.
    std::sort(errors_us.begin(), errors_us.end());
    EXPECT_LT(errors_us[errors_us.size() / 2], 1000.0);
}

TEST(FrameLimiter, ALateFrameIsNotFollowedByABurst) {
    const auto limit = FramerateLimit::per_second(200);
    FrameLimiter limiter;
    limiter.wait(limit);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto start = Clock::now();
    limiter.wait(limit); // late already: returns at once
    limiter.wait(limit); // a full frame after the late one
    auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::microseconds(4900));
}

TEST(FrameLimiter, OffNeverWaits) {
    FrameLimiter limiter;
    auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        limiter.wait(FramerateLimit::off());
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5));
}

} // namespace
