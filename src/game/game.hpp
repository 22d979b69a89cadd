#pragma once

#include <vector>

#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"

namespace engine {
class App;
}
namespace engine::window {
struct Window;
struct Monitor;
}

namespace quorvex::game {

// Registers everything the program is on `app`: plugins, resources, states, events and systems.
// `run` adds the second-launch listener and runs the frame loop; tests step the app by hand.
void build(engine::App& app, launch::LaunchOptions launch_options,
           qv_config::game_config::GameSettings game_settings,
           qv_config::user_config::UserSettings user_settings,
           qv_config::user_config::video::VideoSettings video_settings);

// Builds the game's engine app and runs its frame loop until the program ends. The result is the
// process's exit status: 0 after a normal end, not 0 when the game window could not be opened.
// `user_settings_unread`: the user settings are defaults standing in for a config.json that exists
// but did not read; they are not uploaded until the web service's own settings replace them.
int run(launch::LaunchOptions launch_options, qv_config::game_config::GameSettings game_settings,
        qv_config::user_config::UserSettings user_settings,
        qv_config::user_config::video::VideoSettings video_settings, bool user_settings_unread = false);

// The start-up window the video settings describe, on a system that lists `monitor_count`
// monitors. The title is the engine's default; the builder sets the game's own.
engine::window::Window window_from_video_settings(
    const qv_config::user_config::video::VideoSettings& video, std::size_t monitor_count);

// A window no larger than the monitor it opens on (the primary one unless it is centred on
// another): a stored size beyond it would not open or would draw at a crawl.
void fit_window_to_monitor(engine::window::Window& window, const std::vector<engine::window::Monitor>& monitors);

} // namespace quorvex::game
