#include "game/window/cover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/window/frame_limiter.hpp"
#include "game/webview/webview.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using engine::render::StillWorld;
using engine::render::WorldCovered;
using engine::window::CoveredFrameLimit;
using quorvex::game::state::AppState;
using quorvex::game::webview::ActiveWebview;

// What covers the window in one frame, and whether its frames are to be paced.
struct CoveredFrame {
    std::string what;
    bool world_covered;
    bool web_view;
    bool still_world;
    bool paced;
};

// The covers of a session, one frame each, as the program puts them up and takes them away: the
// loop is told as each frame ends, whichever cover it is, and once none is left.
TEST(PaceCoveredFrames, FollowsEveryCoverOfASession) {
    const std::vector<CoveredFrame> frames = {
        {"start-up, nothing over the game", false, false, false, false},
        {"the site view", true, true, false, true},
        {"a drill started from the site: the site closes as the loading screen goes up", true, false, false, true},
        {"the loading screen's fade begins with the countdown", false, false, false, false},
        {"the pause menu over the drill", false, false, true, true},
        {"the settings view over the paused drill", false, true, true, true},
        {"the settings view closed, the drill resumed", false, false, false, false},
        {"the site view again", true, true, false, true},
        {"the built-in menu", false, false, true, true},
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
        if (frame.still_world) {
            world.insert_resource(StillWorld{});
        } else {
            world.remove_resource<StillWorld>();
        }
        app.update();
        EXPECT_EQ(world.contains_resource<CoveredFrameLimit>(), frame.paced) << frame.what;
        if (const auto* limit = world.get_resource<CoveredFrameLimit>()) {
            EXPECT_EQ(limit->limit, engine::window::FramerateLimit::per_second(60)) << frame.what;
        }
    }
}

// The world stands still on each screen with nothing in play behind it, and moves again as play
// (or the loading that leads to it) comes back.
TEST(HoldStillWorld, OnEveryScreenWithNoPlayBehindIt) {
    const std::vector<std::pair<AppState, bool>> states = {
        {AppState::Loading, false},          {AppState::Webview, false},
        {AppState::Settings, true},          {AppState::InGame(false, false), false},
        {AppState::InGame(true, false), true}, {AppState::InGame(true, true), true},
        {AppState::InGame(false, false), false}, {AppState::ErrorReport, true},
        {AppState::Menu, true},              {AppState::Webview, false},
    };
    engine::App app;
    app.add_systems(engine::Last, quorvex::game::window::hold_still_world);
    app.update();
    EXPECT_FALSE(app.world().contains_resource<StillWorld>()) << "no state yet";
    for (const auto& [state, still] : states) {
        app.world().insert_resource(engine::State<AppState>{state});
        app.update();
        EXPECT_EQ(app.world().contains_resource<StillWorld>(), still)
            << "kind " << int(state.kind) << ", paused " << state.paused << ", settings " << state.settings;
    }
}

} // namespace
