#include "game/game.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/app/app.hpp"
#include "engine/diagnostic/plugin.hpp"
#include "engine/log/backend.hpp"
#include "engine/platform/single_instance.hpp"
#include "engine/time/time.hpp"
#include "engine/window/plugin.hpp"
#include "game/storage/storage.hpp"
#include "interop/deep_link/deep_link.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game {
namespace {

// Second launches are handed over between frames, on the main thread.
void receive_second_launches() { engine::platform::poll_instance(); }

// Without video settings: the window the start-up defaults describe.
engine::window::Window primary_window() {
    engine::window::Window window;
    window.resolution = {1280, 720};
    window.maximize_request = true;
    window.mode = engine::window::WindowMode::windowed();
    window.position = engine::window::WindowPosition::automatic();
    window.present_mode = engine::window::PresentMode::AutoNoVsync;
    window.title = "Quorvex";
    // The web views are child windows drawn over the game.
    window.clip_children = false;
    return window;
}

} // namespace

int run(launch::LaunchOptions launch_options, qv_config::game_config::GameSettings game_settings) {
    engine::App app;

    app.add_plugins(
        engine::log::LogPlugin{.custom_layer = [](engine::App&) { return storage::file_log_layer(); }},
        engine::window::WindowPlugin{.primary_window = primary_window()},
        engine::diagnostic::FrameTimeDiagnosticsPlugin{});

    app.insert_resource(engine::window::FramerateLimit::off());

    engine::platform::listen([](const std::vector<std::string>& args, const std::string& dir) {
        QV_LOG_INFO("A second launch handed over from {}: {}", dir, fmt::join(args, " "));
        interop::deep_link::handle_deep_link_request(
            [](interop::types::AppAction action) {
                QV_LOG_INFO("Deep link action received (kind {})", action.value.index());
            },
            args, dir);
    });
    app.add_systems(engine::First, receive_second_launches);

    app.insert_resource(engine::window::UpdateSettings{});
    app.insert_resource(std::move(launch_options));
    app.insert_resource(std::move(game_settings));
    app.world().resource_mut<engine::Time<engine::Fixed>>().set_timestep(
        engine::Duration::from_nanos(7'812'500));

    state::add_states(app);

    // Nothing draws yet: a plain colour shows the window is alive.
    app.insert_resource(engine::window::ClearWindow{0.06f, 0.07f, 0.09f, 1.0f});

    app.run();
    if (auto exit = app.should_exit()) {
        return exit->code;
    }
    return 0;
}

} // namespace quorvex::game
