// The program as its builder makes it, in a real window: the built-in drill's box room and the
// fixture map, served by a local web service, each drawn at the start of its countdown. Runs only
// when QV_LEVEL_SCREENSHOTS names a folder for the screenshots (the pictures are for the eye).

#include "qv_test/test_server.hpp"
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/target.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

void play(const qv_config::game_config::GameSettings& drill, const std::string& base_url, const fs::path& picture) {
    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{640, 360};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = base_url;
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);

    // The window's own frame loop runs the program; this script enters the drill once loading is
    // done and takes the picture a little into its countdown.
    struct Script {
        int frame = 0;
        int countdown_frames = 0;
        bool entered = false;
        bool pictured = false;
    };
    Script script;
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++script.frame;
        const auto& state = world.resource<engine::State<AppState>>().get();
        if (!script.entered && !(state == AppState::Loading)) {
            world.resource_mut<qv_config::game_config::GameSettings>() = drill;
            world.resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
            script.entered = true;
        }
        const auto* phase = world.get_resource<engine::State<GamePhase>>();
        if (phase && phase->value == GamePhase::Countdown && ++script.countdown_frames == 20) {
            script.pictured = std::system(("import -window root '" + picture.string() + "'").c_str()) == 0;
            world.send_event(engine::AppExit{0});
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    EXPECT_TRUE(script.pictured) << picture;
}

// Plays `drill` into its first second of play and takes two pictures: the targets with their bars,
// and the frame in which every live target has just been killed, their death effects.
void play_and_kill(const qv_config::game_config::GameSettings& drill, const std::string& base_url,
                   const fs::path& alive, const fs::path& dying) {
    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{640, 360};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = base_url;
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);

    struct Script {
        int frame = 0;
        int countdown_frames = 0;
        int play_frames = 0;
        bool entered = false;
        int pictures = 0;
    };
    Script script;
    auto picture = [&](const fs::path& path) {
        script.pictures += std::system(("import -window root '" + path.string() + "'").c_str()) == 0;
    };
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
        if (phase && phase->value == GamePhase::Play) {
            ++script.play_frames;
            if (script.play_frames == 40) {
                picture(alive);
                for (auto& target : world.query<quorvex::game::target::Target&,
                                                engine::Without<quorvex::game::Disabled>>()) {
                    target.health = 0.0;
                    target.last_hit_was_crit = false;
                }
            }
            // The kill lands on the next frame; the picture taken one frame later shows its drawing.
            if (script.play_frames == 42) {
                picture(dying);
                world.send_event(engine::AppExit{0});
            }
        }
        if (script.frame > 3000) world.send_event(engine::AppExit{1});
    });
    app.run();
    EXPECT_EQ(script.pictures, 2) << alive << " " << dying;
}

}  // namespace

// Where the pictures go; none when not asked for. Each test draws in a process of its own (the
// test runner starts one per test), as the program does.
const char* picture_folder() {
    const char* folder = std::getenv("QV_LEVEL_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) return nullptr;
    std::string pattern = (fs::temp_directory_path() / "qvlevel-XXXXXX").string();
    ::setenv("XDG_CONFIG_HOME", ::mkdtemp(pattern.data()), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);
    return folder;
}

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(qv_test::source_root()) + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LevelWindow, BoxRoomScreenshot) {
    const char* folder = picture_folder();
    if (!folder) GTEST_SKIP() << "set QV_LEVEL_SCREENSHOTS and run under X";
    play(qv_config::game_config::GameSettings{}, "http://127.0.0.1:9", fs::path(folder) / "box_room.png");
}

TEST(LevelWindow, FixtureMapScreenshot) {
    const char* folder = picture_folder();
    if (!folder) GTEST_SKIP() << "set QV_LEVEL_SCREENSHOTS and run under X";
    qv_test::TestServer server;
    server.page("/3dGame/assets/scenes/map.glb", source_file("/tests/src/game/level/maps/map.glb"), "model/gltf-binary");

    qv_config::game_config::GameSettings map;
    map.map = qv_config::game_config::level::GltfMap{"3dGame/assets/scenes/map.glb#Scene0", false};
    map.volumes = {qv_config::game_config::level::PointVolume{{0.0f, 1.7f, 0.0f}},
                   qv_config::game_config::level::CuboidVolume{{0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 4.0f}}};
    map.player.yaw = 0.4f;
    play(map, server.origin(), fs::path(folder) / "fixture_map.png");
}

TEST(LevelWindow, TargetBarsModelsAndDeathEffectsScreenshot) {
    const char* folder = picture_folder();
    if (!folder) GTEST_SKIP() << "set QV_LEVEL_SCREENSHOTS and run under X";
    qv_test::TestServer server;
    server.page("/3dGame/assets/scenes/map.glb", source_file("/tests/src/game/level/maps/map.glb"), "model/gltf-binary");
    server.page("/3dGame/assets/models/dummy.glb", source_file("/tests/src/game/level/models/dummy.glb"),
                "model/gltf-binary");

    // Spheres with both bars, and the fixture model beside them in every slot.
    qv_config::game_config::GameSettings drill;
    drill.map = qv_config::game_config::level::GltfMap{"3dGame/assets/scenes/map.glb#Scene0", false};
    drill.volumes = {qv_config::game_config::level::PointVolume{{0.0f, 1.7f, 0.0f}},
                     qv_config::game_config::level::CuboidVolume{{0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 4.0f}}};
    drill.duration = 60.0;
    drill.targets[0].health = 4.0;
    drill.targets[0].lifetime = 10.0;
    drill.targets.push_back(drill.targets[0]);
    drill.targets[1].model = qv_config::game_config::target::GltfModel{"3dGame/assets/models/dummy.glb#Scene0"};
    drill.target_spawning[0].max_targets = 3;
    play_and_kill(drill, server.origin(), fs::path(folder) / "target_bars.png", fs::path(folder) / "target_deaths.png");
}
