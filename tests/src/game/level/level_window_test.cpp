// The program as its builder makes it, in a real window: the built-in drill's box room and the
// fixture map, served by a local web service, each drawn at the start of its countdown. Runs only
// when QV_LEVEL_SCREENSHOTS names a folder for the screenshots (the pictures are for the eye).

#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

namespace fs = std::filesystem;
using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;

const AppState& app_state(engine::App& app) { return app.world().resource<engine::State<AppState>>().get(); }

std::optional<GamePhase> phase(engine::App& app) {
    const auto* s = app.world().get_resource<engine::State<GamePhase>>();
    return s ? std::optional(s->value) : std::nullopt;
}

// Steps the program in real time until `done`, at most `limit`.
template <class F>
bool step_until(engine::App& app, F done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        app.update();
        if (done()) return true;
        ::usleep(2000);
    }
    return false;
}

void play(const qv_config::game_config::GameSettings& drill, const std::string& base_url, const fs::path& picture) {
    qv_config::user_config::video::VideoSettings video;
    video.window_mode = qv_config::user_config::video::Windowed{};
    video.window_size = qv_config::user_config::video::WindowSize{640, 360};
    quorvex::launch::LaunchOptions launch;
    launch.base_url = base_url;
    engine::App app;
    quorvex::game::build(app, launch, {}, {}, video);
    ASSERT_TRUE(step_until(app, [&] { return !(app_state(app) == AppState::Loading); }, std::chrono::seconds(60)));

    app.world().resource_mut<qv_config::game_config::GameSettings>() = drill;
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
    ASSERT_TRUE(step_until(app, [&] { return phase(app) == GamePhase::Countdown; }, std::chrono::seconds(30)))
        << "state " << quorvex::game::state::debug_text(app_state(app));
    for (int frame = 0; frame < 20; ++frame) app.update();
    ASSERT_EQ(std::system(("import -window root '" + picture.string() + "'").c_str()), 0);
}

}  // namespace

TEST(LevelWindow, BoxRoomAndFixtureMapScreenshots) {
    const char* folder = std::getenv("QV_LEVEL_SCREENSHOTS");
    if (!folder || !std::getenv("DISPLAY")) GTEST_SKIP() << "set QV_LEVEL_SCREENSHOTS and run under X";
    std::string pattern = (fs::temp_directory_path() / "qvlevel-XXXXXX").string();
    const fs::path config = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QV_UPDATE_URL", "http://127.0.0.1:9", 1);

    httplib::Server server;
    server.Get("/3dGame/assets/scenes/map.glb", [](const httplib::Request&, httplib::Response& res) {
        std::ifstream in(std::string(QV_SOURCE_ROOT) + "/tests/src/game/level/maps/map.glb", std::ios::binary);
        res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "model/gltf-binary");
    });
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    play(qv_config::game_config::GameSettings{}, "http://127.0.0.1:9", fs::path(folder) / "box_room.png");

    qv_config::game_config::GameSettings map;
    map.map = qv_config::game_config::level::GltfMap{"3dGame/assets/scenes/map.glb#Scene0", false};
    map.volumes = {qv_config::game_config::level::PointVolume{{0.0f, 1.7f, 0.0f}},
                   qv_config::game_config::level::CuboidVolume{{0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 4.0f}}};
    map.player.yaw = 0.4f;
    play(map, "http://127.0.0.1:" + std::to_string(port), fs::path(folder) / "fixture_map.png");

    server.stop();
    thread.join();
    std::error_code ec;
    fs::remove_all(config, ec);
}
