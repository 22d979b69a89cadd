/*
 * Turns the video settings, the program state and the temporary fullscreen flag into a frame cap
 * and a window description, and carries window moves and resizes back into the settings.
 * update_desktop_video gathers the inputs and hands them to apply_desktop_video, which settles the
 * mode first and then the placement and size that suit that mode. The per-frame systems do not
 * touch the window themselves: update_desktop_video_on_state_change queues update_desktop_video
 * when a state change matters, and window_moved writes only to VideoSettings. A missing window
 * size means maximized in both directions, so what window_moved records is what
 * apply_desktop_video later restores.
 */
#include "game/config/updater/updater.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <variant>

#include "engine/app/one_shot.hpp"
#include "engine/log/log.hpp"
#include "game/storage/storage.hpp"
#include "game/webview/webview.hpp"
#include "qv_config/user_config/settings_files.hpp"

namespace quorvex::game::config::updater {

using engine::window::MonitorSelection;
using engine::window::VideoMode;
using engine::window::WindowMode;
using qv_config::user_config::video::DisplayMode;
using qv_config::user_config::video::Fullscreen;
using state::AppState;

namespace {

// The smaller value is subtracted from the larger because an unsigned difference below zero would
// wrap to a huge distance.
std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

MonitorSelection monitor_or_current(std::optional<std::uint32_t> index) {
    return index ? MonitorSelection::at(*index) : MonitorSelection::current();
}

} // namespace

bool is_playing(const AppState& state) {
    switch (state.kind) {
    case AppState::Kind::Menu:
    case AppState::Kind::ErrorReport:
        return true;
    case AppState::Kind::InGame:
        // Opening the settings inside a drill ends playing without leaving InGame, so the same
        // kind can give either answer.
        return !state.settings;
    case AppState::Kind::Loading:
    case AppState::Kind::Webview:
    case AppState::Kind::Settings:
        return false;
    }
    return false;
}

engine::window::FramerateLimit frame_limit(const VideoSettings& video) {
    auto seconds = video.frame_time_limit();
    if (!seconds) {
        return engine::window::FramerateLimit::off();
    }
    // The limit is held in whole nanoseconds, rounded to the nearest: a frame time of 1/60 s
    // becomes 16,666,667 ns.
    return {std::chrono::nanoseconds(std::llround(*seconds * 1e9))};
}

// Takes the list by value because it is sorted here; the caller's monitor data keeps the system's
// order.
std::optional<VideoMode> select_video_mode(std::vector<VideoMode> modes, std::uint32_t width,
                                           std::uint32_t height) {
    // The tie rule names the first of the canonical order, whatever order the system lists them in.
    std::stable_sort(modes.begin(), modes.end(), [](const VideoMode& a, const VideoMode& b) {
        // Comparing with > sorts the largest first, which settles modes equally far on either
        // side: for a wanted 1800x1000, 1920x1000 and 1680x1000 are both 120 off in width, and
        // with equal refresh rate and depth 1920x1000 wins.
        return std::tie(a.width, a.height, a.refresh_rate_millihertz, a.bit_depth) >
               std::tie(b.width, b.height, b.refresh_rate_millihertz, b.bit_depth);
    });
    auto better = [&](const VideoMode& a, const VideoMode& b) {
        // The pair compares width before height, so height matters only between equal width
        // distances. For a wanted 1900x1000, 1920x1080 (20, 80) beats 1680x1050 (220, 50) despite
        // its worse height.
        auto distance_a = std::tuple(distance(a.width, width), distance(a.height, height));
        auto distance_b = std::tuple(distance(b.width, width), distance(b.height, height));
        if (distance_a != distance_b) {
            return distance_a < distance_b;
        }
        // The > is deliberate: min_element looks for the smallest element, so the higher refresh
        // rate has to count as the lesser one.
        return std::tie(a.refresh_rate_millihertz, a.bit_depth) > std::tie(b.refresh_rate_millihertz, b.bit_depth);
    };
    // The first of several best modes wins: min_element keeps the earliest.
    auto best = std::min_element(modes.begin(), modes.end(), better);
    if (best == modes.end()) {
        return std::nullopt;
    }
    return *best;
}

void apply_desktop_video(engine::window::Window& window, const DesktopVideoInput& in) {
    const auto& video = in.video;
    const std::size_t count = in.monitors.size();
    window.present_mode = video.vsync ? engine::window::PresentMode::AutoVsync
                                      : engine::window::PresentMode::AutoNoVsync;

    // The system lists its primary monitor first.
    const std::size_t chosen = video.monitor_index(count).value_or(0);

    std::optional<VideoMode> video_mode;
    const auto* fullscreen = std::get_if<Fullscreen>(&video.window_mode);
    // The lookup depends on the settings alone; its result reaches the window only if the mode
    // chosen below is exclusive full screen. Without a requested size video_mode stays empty and
    // nothing is logged.
    if (fullscreen && fullscreen->size && chosen < count) {
        video_mode = select_video_mode(in.monitors[chosen].modes, fullscreen->size->width,
                                       fullscreen->size->height);
        if (!video_mode) {
            QV_LOG_WARN("Monitor {} offers no full-screen mode; its current mode stays", chosen);
        }
    }

    // The toggle overrides window_mode_for entirely. The monitor index is passed on as an optional
    // instead of using chosen, so without an index the window goes full screen on its current
    // monitor, not on the first one listed.
    if (in.temporary_fullscreen) {
        window.mode = WindowMode::borderless(monitor_or_current(video.monitor_index(count)));
    } else {
        // Without an app state the window is treated as outside a drill and not playing.
        const bool in_game = in.app_state && in.app_state->is_in_game();
        const bool playing = in.app_state && is_playing(*in.app_state);
        const auto choice = video.window_mode_for(in_game, playing, count);
        switch (choice.mode) {
        case DisplayMode::Windowed:
            window.mode = WindowMode::windowed();
            break;
        case DisplayMode::BorderlessFullscreen:
            window.mode = WindowMode::borderless(monitor_or_current(choice.monitor));
            break;
        case DisplayMode::ExclusiveFullscreen:
            window.mode = WindowMode::fullscreen(monitor_or_current(choice.monitor), video_mode);
            break;
        }
    }

    // Switches on the mode just set, not on the one in the settings, so temporary fullscreen takes
    // the borderless branch and leaves the resolution alone.
    switch (window.mode.kind) {
    case WindowMode::Kind::BorderlessFullscreen:
        // A maximized window keeps its maximized size under the full-screen one on some systems.
        if (in.window_maximized) {
            window.restore_request = true;
        }
        break;
    case WindowMode::Kind::Windowed:
        // Window coordinates are physical pixels under SDL on X11, so the move to another monitor
        // needs no scale-factor correction.
        if (in.window_monitor && *in.window_monitor < count && *in.window_monitor != chosen) {
            window.position = engine::window::WindowPosition::centered(MonitorSelection::at(chosen));
            // A maximize is requested here even if the window is already maximized, since it is
            // being placed on another monitor; the later request covers only a window that is not
            // maximized.
            if (!video.window_size) {
                window.maximize_request = true;
            }
        }
        if (video.window_size) {
            // No larger than the monitor: a bigger window draws at a crawl, or does not open.
            auto width = video.window_size->width;
            auto height = video.window_size->height;
            // A monitor reporting zero width or height is not used as a limit, as it would shrink
            // the window to nothing. Otherwise a stored 2560x1440 on a 1920x1080 monitor opens at
            // 1920x1080, while the stored size stays unchanged.
            if (chosen < count && in.monitors[chosen].width > 0 && in.monitors[chosen].height > 0) {
                width = std::min(width, in.monitors[chosen].width);
                height = std::min(height, in.monitors[chosen].height);
            }
            window.resolution.width = static_cast<float>(width);
            window.resolution.height = static_cast<float>(height);
        } else if (!in.window_maximized) {
            window.maximize_request = true;
        }
        break;
    case WindowMode::Kind::Fullscreen:
        if (fullscreen && fullscreen->size) {
            window.resolution.width = static_cast<float>(fullscreen->size->width);
            window.resolution.height = static_cast<float>(fullscreen->size->height);
        }
        break;
    }
}

void update_desktop_video(engine::ResMut<engine::window::FramerateLimit> limit, engine::Res<VideoSettings> video,
                          engine::Option<engine::Res<engine::State<AppState>>> app_state,
                          engine::Res<TemporaryWindowState> temporary,
                          engine::ResMut<engine::window::Window> window,
                          engine::Res<engine::window::WindowInfo> info) {
    *limit = frame_limit(*video);
    // Kept in a local because DesktopVideoInput holds only a reference to the list, which must
    // outlive the call below.
    const auto monitors = engine::window::monitors();
    std::optional<AppState> state;
    if (app_state) {
        state = (*app_state)->get();
    }
    apply_desktop_video(*window, {.video = *video,
                                  .app_state = state,
                                  .temporary_fullscreen = temporary->fullscreen,
                                  .monitors = monitors,
                                  .window_monitor = info->monitor,
                                  .window_maximized = info->maximized});
}

// Clearing implies reapplying, since entering or leaving a drill sets both flags; the caller can
// therefore return early on reapply alone without missing a clear. Opening the settings during a
// drill changes only playing-ness.
StateChangeEffect on_app_state_change(const AppState& left, const AppState& entered) {
    const bool drill_entered_or_left = left.is_in_game() != entered.is_in_game();
    const bool playing_differs = is_playing(left) != is_playing(entered);
    return {drill_entered_or_left || playing_differs, drill_entered_or_left};
}

void update_desktop_video_on_state_change(engine::Commands commands,
                                          engine::Option<engine::Res<engine::State<AppState>>> app_state,
                                          engine::ResMut<TemporaryWindowState> temporary,
                                          engine::Local<std::optional<AppState>> last_seen) {
    std::optional<AppState> now;
    if (app_state) {
        now = (*app_state)->get();
    }
    // The new value is stored before any return, so each change is acted on once. The first run
    // has nothing to compare with and does nothing, and so does the first run after the state was
    // absent.
    const auto before = std::exchange(*last_seen, now);
    if (!before || !now || *before == *now) {
        return;
    }
    const auto effect = on_app_state_change(*before, *now);
    if (!effect.reapply) {
        return;
    }
    // Cleared before the update is queued, because update_desktop_video reads this flag and would
    // otherwise put the window back into borderless full screen.
    if (effect.clear_temporary_fullscreen) {
        temporary->fullscreen = false;
    }
    engine::run_system_cached(commands, update_desktop_video);
}

void window_moved(engine::Commands commands, engine::EventReader<engine::window::WindowMoved> moves,
                  engine::EventReader<engine::window::WindowResized> resizes,
                  engine::Res<engine::window::WindowInfo> info, engine::Res<engine::window::Window> window,
                  engine::ResMut<VideoSettings> video) {
    // Both readers are read before the test; joining them in one condition would skip the resize
    // reader whenever a move was found.
    const bool moved = !moves.read().empty();
    const bool resized = !resizes.read().empty();
    if (!moved && !resized) {
        return;
    }
    // An open page shows the new monitor (a resize refreshes it through the view's own resizing).
    if (moved) {
        engine::run_system_cached(commands, webview::update_webview_state);
    }
    // No open window yet: nothing to follow.
    if (info->physical_width == 0) {
        return;
    }
    // An unknown monitor is recorded as none, replacing the stored index.
    auto monitor = info->monitor ? std::optional(static_cast<std::uint32_t>(*info->monitor)) : std::nullopt;
    // Starts from the stored size, so full screen leaves the user's windowed size intact for the
    // return to a window.
    auto size = video.read().window_size;
    if (window->mode.kind == WindowMode::Kind::Windowed) {
        if (info->maximized) {
            size.reset();
        } else {
            size = qv_config::user_config::video::WindowSize{info->physical_width, info->physical_height};
        }
    }
    // Written only when something differs, so a move that changes nothing saves nothing.
    if (video.read().monitor != monitor || video.read().window_size != size) {
        video->monitor = monitor;
        video->window_size = size;
    }
}

// Without a configuration folder the returned saver holds a null writer, so users of it must check
// before saving. Copies of the saver share one writer through the shared_ptr. Failed saves are
// logged as errors, the writer's notices as warnings.
SettingsSaver settings_saver() {
    auto dir = storage::config_dir();
    if (!dir) {
        QV_LOG_WARN("Settings changes will not be saved: {}", dir.error().message);
        return {};
    }
    return {std::make_shared<qv_config::user_config::SettingsWriter>(
        *dir, [](const std::string& error) { QV_LOG_ERROR("Could not save the settings: {}", error); },
        qv_config::user_config::SettingsWriter::default_coalesce_window,
        [](const std::string& notice) { QV_LOG_WARN("{}", notice); })};
}

} // namespace quorvex::game::config::updater
