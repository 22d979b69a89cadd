// The assembled program, built by the real builder and stepped by hand in an offscreen window:
// it catches plugins that clash or are missing before anything reaches a player.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "game/game.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;

class AssembledProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvassembled-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Nothing listens here: the update check and every web-service call fail at once.
        ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);
        ::setenv("QV_BACKEND_URL", "http://127.0.0.1:9", 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    engine::App build() {
        engine::App app;
        quorvex::game::build(app, quorvex::launch::LaunchOptions::from_process(0, nullptr), {}, {}, {});
        app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(16)));
        return app;
    }

    static const AppState& app_state(engine::App& app) {
        return app.world().resource<engine::State<AppState>>().get();
    }

    // Steps until the program has left Loading; the update check fails at once here, so loading
    // ends once the built-in assets are in, a few seconds at most.
    static bool leave_loading(engine::App& app) {
        for (int frame = 0; frame < 2000; ++frame) {
            app.update();
            if (!(app_state(app) == AppState::Loading)) return true;
            ::usleep(2000);
        }
        return false;
    }

    fs::path root_;
};

TEST_F(AssembledProgram, LoadsAndLeavesTheLoadingScreen) {
    auto app = build();
    ASSERT_TRUE(leave_loading(app)) << "still loading after 2000 frames";
    EXPECT_FALSE(app_state(app) == AppState::ErrorReport);
}

} // namespace
