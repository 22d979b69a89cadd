// The frame loop under the test's X server, in a small hidden window: while a cover fills the
// window it presents no more frames than the cover allows, and once the cover is gone it holds
// frames back no longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/window/frame_limiter.hpp"
#include "engine/window/plugin.hpp"

namespace {

using namespace engine;
using namespace engine::window;
using Clock = std::chrono::steady_clock;

std::chrono::duration<double, std::milli> median_interval(std::vector<Clock::time_point> frames) {
    std::vector<std::chrono::duration<double, std::milli>> intervals;
    for (std::size_t i = 1; i < frames.size(); ++i) intervals.push_back(frames[i] - frames[i - 1]);
    if (intervals.empty()) return std::chrono::seconds(1);
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    return intervals[intervals.size() / 2];
}

TEST(FrameLoop, FramesUnderACoverAreHeldToItsLimitAndThoseAfterItAreNot) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
    Window window;
    window.title = "frame pacing test";
    window.visible = false;
    window.resolution = {64, 64, 1.0f, std::nullopt};

    App app;
    app.add_plugins(WindowPlugin{.primary_window = window});
    // A hidden window has no focus: it would otherwise run at the pace of an unfocused one.
    app.insert_resource(UpdateSettings{.unfocused_mode = UpdateMode::continuous()});
    app.insert_resource(CoveredFrameLimit{});
    // Which frames handed their wait over, as the web views' waiter would be.
    int waits = 0;
    int waits_after_cover = 0;
    app.insert_resource(FrameWaiter{[&](Clock::time_point) { ++waits; }});
    constexpr auto covered_time = std::chrono::seconds(1);
    constexpr auto uncovered_time = std::chrono::milliseconds(300);
    std::vector<Clock::time_point> covered;
    std::vector<Clock::time_point> uncovered;
    bool cover_on = true;
    app.add_systems(Update, [&](Commands commands, EventWriter<AppExit> exit) {
        const auto now = Clock::now();
        if (cover_on) {
            covered.push_back(now);
            if (now - covered.front() < covered_time) return;
            // The frame that lifts the cover is the first one no longer held to it.
            commands.remove_resource<CoveredFrameLimit>();
            cover_on = false;
            waits_after_cover = waits;
        }
        uncovered.push_back(now);
        if (now - uncovered.front() >= uncovered_time) exit.send(AppExit{});
    });
    app.run();

    // The first frame has no deadline to keep; after it, one a sixtieth of a second, whatever else
    // the machine does: a busy machine only draws fewer.
    EXPECT_LE(covered.size(), 63u);
    EXPECT_GE(median_interval(covered).count(), 16.0);
    EXPECT_GT(waits_after_cover, 0) << "covered frames did not hand their wait over";
    // Once the cover is gone no frame waits at all: the median gap stays under the cover's frame
    // time (a busy machine only stretches frames that draw next to nothing so far).
    EXPECT_GT(uncovered.size(), 2u);
    EXPECT_EQ(waits, waits_after_cover) << "a frame after the cover waited";
    EXPECT_LT(median_interval(uncovered).count(), 1000.0 / 60);
}

} // namespace
