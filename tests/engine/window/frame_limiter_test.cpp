#include "engine/window/frame_limiter.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using engine::window::CoveredFrameLimit;
using engine::window::FrameLimiter;
using engine::window::FramePace;
using engine::window::FramerateLimit;
using Clock = std::chrono::steady_clock;

TEST(FramerateLimit, FromFramesPerSecond) {
    EXPECT_EQ(FramerateLimit::per_second(144).frame_time, std::chrono::nanoseconds(6'944'444));
    EXPECT_EQ(FramerateLimit::per_second(1).frame_time, std::chrono::seconds(1));
    // No frames per second is no cap, not a division by zero.
    EXPECT_FALSE(FramerateLimit::per_second(0).frame_time);
    EXPECT_FALSE(FramerateLimit::off().frame_time);
}

// The times this thread gave the processor up (slept, yielded to a thread that then ran) and had
// it taken.
struct Switches {
    long given = 0;
    long taken = 0;
};
Switches switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

TEST(FrameLimiter, HoldsFramesToTheLimitWellUnderAMillisecond) {
    const auto limit = FramerateLimit::per_second(144);
    FrameLimiter limiter;
    // Frames in which another thread had the processor say nothing of the limiter: the one sleep
    // of a frame aside, the thread gave it up (a yield that let another run) or had it taken. A
    // late frame puts the next one's interval off too (the next deadline stays where it was). The
    // intervals of the frames that kept it, and whose frame before did, are judged; the machine's
    // load says nothing of them: it lags, and counts cores this thread never runs on.
    constexpr std::size_t judged = 40;
    constexpr int most_frames = 400;
    std::vector<double> errors_us;
    limiter.wait(limit);
    auto previous = Clock::now();
    Switches before = switches();
    bool kept_before = false;
    int frames = 0;
    while (errors_us.size() < judged && frames < most_frames) {
        ++frames;
        limiter.wait(limit);
        const auto now = Clock::now();
        const Switches after = switches();
        const bool kept = after.taken == before.taken && after.given <= before.given + 1;
        if (kept && kept_before) {
            errors_us.push_back(std::abs(std::chrono::duration<double, std::micro>(now - previous).count() - 1e6 / 144));
        }
        kept_before = kept;
        previous = now;
        before = after;
    }
    if (errors_us.size() < judged) {
        GTEST_SKIP() << "other threads had the processor in or just before all but " << errors_us.size() << " of "
                     << frames << " frames; timing not meaningful";
    }
    // The median, not the worst frame: a frame's wake-up can still come late on a busy machine. A
    // limiter that does not wait, or waits a frame too long, is off by several milliseconds.
    // bench/frame_limiter measures the accuracy.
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

TEST(FramePace, PlayKeepsThePlayersCapAndACoverHoldsFramesToTheStricterLimit) {
    const CoveredFrameLimit cover;
    const CoveredFrameLimit uncapped_cover{FramerateLimit::off()};
    struct Case {
        const char* what;
        FramerateLimit cap;
        const CoveredFrameLimit* cover;
        FramePace expected;
    };
    const Case cases[] = {
        {"play without a cap", FramerateLimit::off(), nullptr, {FramerateLimit::off(), true}},
        {"play at the player's cap", FramerateLimit::per_second(144), nullptr, {FramerateLimit::per_second(144), true}},
        {"a cover without a cap", FramerateLimit::off(), &cover, {FramerateLimit::per_second(60), false}},
        {"a cover over a higher cap", FramerateLimit::per_second(144), &cover, {FramerateLimit::per_second(60), false}},
        {"a cover over a lower cap", FramerateLimit::per_second(30), &cover, {FramerateLimit::per_second(30), false}},
        {"a cover that sets no limit", FramerateLimit::per_second(144), &uncapped_cover,
         {FramerateLimit::per_second(144), true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::window::frame_pace(c.cap, c.cover), c.expected) << c.what;
    }
}

// Two seconds of frames that each take 50 us to draw, on a clock that jumps to each deadline as a
// sleep would: a cover lets through the 60 a second it allows, play all the frames it draws.
TEST(FrameLimiter, OnAFakeClockCountsTheFramesEachPaceLetsThrough) {
    const auto presented_in_two_seconds = [](const FramePace& pace) {
        FrameLimiter limiter;
        const auto start = Clock::time_point{} + std::chrono::hours(1);
        auto now = start;
        int frames = 0;
        while (now < start + std::chrono::seconds(2)) {
            now += std::chrono::microseconds(50);
            if (const auto deadline = limiter.schedule(pace.limit, now)) {
                EXPECT_GT(*deadline, now);
                now = *deadline;
            }
            ++frames;
        }
        return frames;
    };
    const CoveredFrameLimit cover;
    EXPECT_EQ(presented_in_two_seconds(engine::window::frame_pace(FramerateLimit::off(), &cover)), 121);
    EXPECT_EQ(presented_in_two_seconds(engine::window::frame_pace(FramerateLimit::off(), nullptr)), 40000);
    EXPECT_EQ(presented_in_two_seconds(engine::window::frame_pace(FramerateLimit::per_second(144), nullptr)), 289);
}

// A frame under a cover spends its wait in the waiter, which is told the deadline the schedule
// set; whatever the waiter leaves is slept. A precise frame of play never hands its wait over.
TEST(FrameLimiter, ACoveredFrameSpendsItsWaitInTheWaiter) {
    std::vector<Clock::time_point> asked;
    const engine::window::FrameWaiter waiter{[&](Clock::time_point deadline) { asked.push_back(deadline); }};
    // Long frames: the calls below come well within one, however busy the machine.
    const auto limit = FramerateLimit::per_second(2);
    FrameLimiter limiter;
    limiter.wait(FramePace{limit, false}, &waiter);
    EXPECT_TRUE(asked.empty()) << "the first frame has no deadline to wait for";
    limiter.wait(FramePace{limit, false}, &waiter);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_GE(Clock::now(), asked.front()) << "the waiter returned at once and the rest was not slept";
    limiter.wait(FramePace{limit, true}, &waiter);
    EXPECT_EQ(asked.size(), 1u);
}

// Without a cap no frame gets a deadline, however close together the frames come, so none waits:
// one that would hand its wait to a waiter never asks it.
TEST(FrameLimiter, OffNeverWaits) {
    FrameLimiter limiter;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(limiter.schedule(FramerateLimit::off(), now)) << "frame " << i;
        now += std::chrono::nanoseconds(1);
    }
    int asked = 0;
    const engine::window::FrameWaiter waiter{[&](Clock::time_point) { ++asked; }};
    for (int i = 0; i < 1000; ++i) {
        limiter.wait(FramePace{FramerateLimit::off(), false}, &waiter);
    }
    EXPECT_EQ(asked, 0);
}

} // namespace
