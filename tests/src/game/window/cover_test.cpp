#include "game/window/cover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/window/frame_limiter.hpp"
#include "game/webview/webview.hpp"

namespace {

using engine::render::WorldCovered;
using engine::window::CoveredFrameLimit;
using quorvex::game::webview::ActiveWebview;

// What covers the window in one frame, and whether its frames are to be paced.
struct CoveredFrame {
    std::string what;
    bool world_covered;
    bool web_view;
    bool paced;
};

// The covers of a session, one frame each, as the program puts them up and takes them away: the
// loop is told as each frame ends, whichever cover it is, and once none is left.
TEST(PaceCoveredFrames, FollowsEveryCoverOfASession) {
    const std::vector<CoveredFrame> frames = {
        {"start-up, nothing over the game", false, false, false},
        {"the site view", true, true, true},
        {"a drill started from the site: the site closes as the loading screen goes up", true, false, true},
        {"the loading screen's fade begins with the countdown", false, false, false},
        {"the settings view over the paused drill", false, true, true},
        {"the settings view closed", false, false, false},
        {"the site view again", true, true, true},
        {"the built-in menu", false, false, false},
    };
    engine::App app;
    app.add_systems(engine::Last, quorvex::game::window::pace_covered_frames);
    for (const auto& frame : frames) {
        auto& world = app.world();
        if (frame.world_covered) {
            world.insert_resource(WorldCovered{});
        } else {
            world.remove_resource<WorldCovered>();
        }
        if (frame.web_view) {
            world.insert_resource(ActiveWebview{});
        } else {
            world.remove_resource<ActiveWebview>();
        }
        app.update();
        EXPECT_EQ(world.contains_resource<CoveredFrameLimit>(), frame.paced) << frame.what;
        if (const auto* limit = world.get_resource<CoveredFrameLimit>()) {
            EXPECT_EQ(limit->limit, engine::window::FramerateLimit::per_second(60)) << frame.what;
        }
    }
}

} // namespace
