// The program as its builder makes it, in a real window: a drill with moving targets, drawn twice
// early in play. Runs only when QV_DRILL_SCREENSHOTS names a folder for the screenshots (the
// pictures are for the eye).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

}  // namespace

TEST(DrillWindow, MovingTargetsScreenshot) {
    const char* folder = std::getenv("QV_DRILL_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) GTEST_SKIP() << "set QV_DRILL_SCREENSHOTS and run under X";
    std::string pattern = (fs::temp_directory_path() / "qvdrill-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(pattern.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);

    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{640, 360};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = "http://127.0.0.1:9";
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);

    // The window's own frame loop runs the program; this script enters the drill once loading is
    // done, starts play after the countdown's first frames and takes the pictures.
    struct Script {
        int frame = 0;
        int countdown_frames = 0;
        int play_frames = 0;
        bool entered = false;
        bool pictured = false;
    };
    Script script;
    // The built-in drill's six targets, moving as the tracking drill's target does.
    qv_config::game_config::GameSettings drill;
    drill.target_movement = qv_config::game_config::GameSettings::tracking().target_movement;
    drill.targets[0].movement = 0;
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        const auto& state = world.resource<engine::State<AppState>>().get();
        if (!script.entered && !(state == AppState::Loading)) {
            world.resource_mut<qv_config::game_config::GameSettings>() = drill;
            world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
            script.entered = true;
        }
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::Countdown && ++script.countdown_frames == 5) {
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        }
        // Two pictures a few frames apart show the targets on their way.
        if (phase && phase->value == GamePhase::Play && ++script.play_frames % 20 == 0) {
            const fs::path path = fs::path(folder) / ("moving_targets_" + std::to_string(script.play_frames / 20) + ".png");
            script.pictured = std::system(("import -window root '" + path.string() + "'").c_str()) == 0;
            if (!script.pictured || script.play_frames == 40) world.send_event(engine::AppExit{0});
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    EXPECT_TRUE(script.pictured) << folder;
}
