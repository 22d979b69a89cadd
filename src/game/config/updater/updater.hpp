#pragma once
// The video settings applied to the game window and kept in video.json: the window's mode, monitor
// and size follow the settings, the program state and the temporary fullscreen toggle; moves and
// resizes of the window are written back into the settings; every change is saved.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "engine/window/desktop_window.hpp"
#include "engine/window/frame_limiter.hpp"
#include "engine/window/plugin.hpp"
#include "engine/window/window.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/user_config/video.hpp"

namespace qv_config::user_config {
class SettingsWriter;
}

namespace quorvex::game::config::updater {

using qv_config::user_config::video::VideoSettings;

// Borderless full screen outside drills, asked for by the fullscreen toggle while the settings keep
// the window windowed outside drills. Lives in memory only: every launch starts windowed, and
// entering or leaving a drill clears it.
struct TemporaryWindowState {
    bool fullscreen = false;
};

// Whether the window may be in exclusive full screen in this state: no web view covers it.
bool is_playing(const state::AppState& state);

// The frame cap the settings ask for; off without one.
engine::window::FramerateLimit frame_limit(const VideoSettings& video);

// The monitor's mode closest to width x height: nearest width, then nearest height, then the
// highest refresh rate, then the highest bit depth; among equals the one listed first when the
// list is ordered largest first (width, height, refresh rate, bit depth). Nothing for no modes.
std::optional<engine::window::VideoMode> select_video_mode(std::vector<engine::window::VideoMode> modes,
                                                           std::uint32_t width, std::uint32_t height);

// What the window decision looks at besides the window description itself.
struct DesktopVideoInput {
    const VideoSettings& video;
    std::optional<state::AppState> app_state;
    bool temporary_fullscreen = false;
    // Listed in the system's order; the primary monitor first.
    const std::vector<engine::window::Monitor>& monitors;
    // The monitor that holds the window now, and whether the window is maximized.
    std::optional<std::size_t> window_monitor;
    bool window_maximized = false;
};

// Brings the window description in line with the video settings: presentation, mode and monitor,
// exclusive video mode, placement and size.
void apply_desktop_video(engine::window::Window& window, const DesktopVideoInput& input);

// Run as a one-shot system by whoever changes what the window should be.
void update_desktop_video(engine::ResMut<engine::window::FramerateLimit> limit,
                          engine::Res<VideoSettings> video,
                          engine::Option<engine::Res<engine::State<state::AppState>>> app_state,
                          engine::Res<TemporaryWindowState> temporary,
                          engine::ResMut<engine::window::Window> window,
                          engine::Res<engine::window::WindowInfo> info);

// A change of AppState re-applies the window when playing-ness or being in a drill differs
// between the two states; entering or leaving a drill also ends the temporary fullscreen.
struct StateChangeEffect {
    bool reapply = false;
    bool clear_temporary_fullscreen = false;
    friend bool operator==(const StateChangeEffect&, const StateChangeEffect&) = default;
};
StateChangeEffect on_app_state_change(const state::AppState& left, const state::AppState& entered);

// Per frame: compares AppState with the value it saw last frame (the state machine applies one
// change per frame) and acts on the change.
void update_desktop_video_on_state_change(
    engine::Commands commands, engine::Option<engine::Res<engine::State<state::AppState>>> app_state,
    engine::ResMut<TemporaryWindowState> temporary, engine::Local<std::optional<state::AppState>> last_seen);

// Per frame, in frames where the window moved or was resized: records the monitor that holds it and,
// outside full screen, its size (none while maximized) in the video settings; after a move an open
// page is handed the new state.
void window_moved(engine::Commands commands, engine::EventReader<engine::window::WindowMoved> moves,
                  engine::EventReader<engine::window::WindowResized> resizes,
                  engine::Res<engine::window::WindowInfo> info, engine::Res<engine::window::Window> window,
                  engine::ResMut<VideoSettings> video);

// The one writer of the settings files for the whole run: saves of one file never interleave, a
// burst of changes is written once with its latest value, and whatever is pending is written when
// the program ends. Empty when the configuration folder is unknown.
struct SettingsSaver {
    std::shared_ptr<qv_config::user_config::SettingsWriter> writer;
};
// Whether a change of UserSettings may be uploaded. Held while the settings in memory are the
// defaults that stand in for a config.json that exists but did not read: uploading them would
// replace the user's settings on the web service with defaults. A drill start that brings the
// web service's own complete settings record lets uploads go again.
struct UserSettingsUpload {
    bool held = false;
};

// A saver into the configuration folder; says once in the log when there is none.
SettingsSaver settings_saver();

} // namespace quorvex::game::config::updater
