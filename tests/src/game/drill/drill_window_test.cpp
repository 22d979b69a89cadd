// The program as its builder makes it, in a real window: a drill with moving targets, drawn twice
// early in play, when QV_DRILL_SCREENSHOTS names a folder for the screenshots (the pictures are
// for the eye); and the GL programs a drill builds once it plays, under any X display.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/target/target.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

// The whole program in a window of the given size, with a configuration folder of its own and no
// web service or update site to reach.
void build_offline(engine::App& app, std::uint32_t width, std::uint32_t height) {
    std::string pattern = (fs::temp_directory_path() / "qvdrill-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(pattern.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);

    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{width, height};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = "http://127.0.0.1:9";
    quorvex::game::build(app, launch, {}, {}, video);
}

}  // namespace

TEST(DrillWindow, MovingTargetsScreenshot) {
    const char* folder = std::getenv("QV_DRILL_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) GTEST_SKIP() << "set QV_DRILL_SCREENSHOTS and run under X";
    engine::App app;
    build_offline(app, 640, 360);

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

// With the default settings (shadows on) the level's loading, and the countdown's first frame for
// the weapon in hand, build every GL program the drill draws, and draw each in the passes and
// blending play draws it in: no frame of play, with its shots and its first kill, waits for a
// compile, of the program or of the driver's code for its first draw in a state.
TEST(DrillWindow, NoFrameOfPlayBuildsAProgramForItsShotsOrItsFirstKill) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under X";
    engine::App app;
    build_offline(app, 320, 180);

    struct Script {
        int frame = 0;
        int countdown_frames = 0;
        int play_frames = 0;
        bool entered = false;
        std::uint64_t at_countdown = 0, at_play = 0, at_end = 0;
        std::uint64_t first_draws_at_play = 0, first_draws_at_end = 0;
        std::uint32_t kills = 0, shots = 0;
    };
    Script script;
    // Two shots, pressed after the window loop has read its events: a muzzle flash, a tracer,
    // sparks and smoke, and a bullet hole where they strike.
    app.add_systems(engine::First, [&](engine::World& world) {
        auto& buttons = world.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
        if (script.play_frames == 4 || script.play_frames == 20) buttons.press(engine::input::MouseButton::Left);
        if (script.play_frames == 5 || script.play_frames == 21) buttons.release(engine::input::MouseButton::Left);
    });
    // The render figures of a frame are written after its update: an update reads the frames before it.
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        const auto builds = world.resource<engine::render::RenderStats>().program_builds;
        const auto first_draws = world.resource<engine::render::RenderStats>().pipeline_first_draws;
        const auto& state = world.resource<engine::State<AppState>>().get();
        if (!script.entered && !(state == AppState::Loading)) {
            world.resource_mut<qv_config::game_config::GameSettings>() = qv_config::game_config::GameSettings{};
            world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
            script.entered = true;
        }
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::Countdown && ++script.countdown_frames == 2) {
            script.at_countdown = builds;
            world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        }
        if (phase && phase->value == GamePhase::Play) {
            ++script.play_frames;
            if (script.play_frames == 1) {
                script.at_play = builds;
                script.first_draws_at_play = first_draws;
            }
            // The first kill: a shot that takes a target's last health.
            if (script.play_frames == 10) {
                auto players = world.query<engine::Entity, engine::With<quorvex::game::player::Player>>();
                for (auto [e, target] :
                     world.query<engine::Entity, quorvex::game::target::Target&, engine::Without<quorvex::game::Disabled>>()) {
                    if (players.count() != 1) break;
                    target.health = 0.001;
                    quorvex::game::player::BulletHitEvent hit;
                    hit.target = e;
                    hit.shooter = *players.get_single();
                    world.send_event(hit);
                    break;
                }
            }
            if (script.play_frames == 40) {
                script.at_end = builds;
                script.first_draws_at_end = first_draws;
                script.kills = world.resource<quorvex::game::stats::Stats>().kills;
                script.shots = world.resource<quorvex::game::stats::Stats>().shots;
                world.send_event(engine::AppExit{0});
            }
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    ASSERT_EQ(script.play_frames, 40) << "the drill did not play";
    EXPECT_EQ(script.kills, 1u);
    EXPECT_EQ(script.shots, 2u);
    EXPECT_GT(script.at_play, 0u) << "nothing was drawn";
    std::cout << "GL programs built: " << script.at_countdown << " by the countdown's first frame, " << script.at_play
              << " before the first frame of play, " << script.at_end << " after shots and a kill\n";
    EXPECT_EQ(script.at_end, script.at_play) << "programs built in play";
    EXPECT_EQ(script.first_draws_at_end, script.first_draws_at_play) << "programs first drawn in a state in play";
}
