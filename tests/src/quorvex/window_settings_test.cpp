/*
 * Checks how saved video settings turn into a window description, and how that description is then
 * cut down to the monitors present. The first test runs window_from_video_settings over a table of
 * settings and monitor counts and compares resolution, maximize request, mode, position and
 * present mode. The second passes the result on to fit_window_to_monitor, which changes the window
 * in place, so converting comes first and fitting second.
 */
#include "game/game.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/window/desktop_window.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace engine::window;
using qv_config::user_config::video::BorderlessWindow;
using qv_config::user_config::video::Fullscreen;
using qv_config::user_config::video::VideoSettings;
using qv_config::user_config::video::Windowed;
using qv_config::user_config::video::WindowSize;
using quorvex::game::window_from_video_settings;

TEST(WindowFromVideoSettings, Table) {
    struct Case {
        const char* name;
        VideoSettings video;
        std::size_t monitors;
        WindowResolution resolution;
        bool maximized;
        WindowMode mode;
        WindowPosition position;
        PresentMode present;
    };
    VideoSettings defaults;
    // The variants build on one another: on_second keeps the full-screen flag of borderless, and
    // exclusive, windowed and unplugged keep monitor 1 from on_second unless they overwrite it. A
    // change to an earlier one therefore changes several rows.
    VideoSettings sized = defaults;
    sized.window_size = WindowSize{1920, 1080};
    VideoSettings borderless = defaults;
    borderless.only_fullscreen_ingame = false;
    VideoSettings on_second = borderless;
    on_second.monitor = 1;
    VideoSettings exclusive = on_second;
    exclusive.window_mode = Fullscreen{WindowSize{800, 600}};
    VideoSettings windowed = on_second;
    windowed.window_mode = Windowed{};
    VideoSettings unplugged = on_second;
    // Monitors are counted from zero, so with the two passed below index 1 is the last valid one
    // and 5 lies outside.
    unplugged.monitor = 5;
    VideoSettings vsync = defaults;
    vsync.vsync = true;

    // The first and third rows differ only in only_fullscreen_ingame: with the default the window
    // starts windowed, with false it starts borderless.
    const std::vector<Case> cases = {
        {"no video.json", defaults, 1, {1280, 720}, true, WindowMode::windowed(),
         WindowPosition::automatic(), PresentMode::AutoNoVsync},
        {"a stored size is not maximized", sized, 1, {1920, 1080}, false, WindowMode::windowed(),
         WindowPosition::automatic(), PresentMode::AutoNoVsync},
        {"borderless outside drills allowed", borderless, 1, {1280, 720}, true,
         WindowMode::borderless(MonitorSelection::current()), WindowPosition::automatic(),
         PresentMode::AutoNoVsync},
        {"borderless on a chosen monitor, centred there", on_second, 2, {1280, 720}, true,
         WindowMode::borderless(MonitorSelection::at(1)),
         WindowPosition::centered(MonitorSelection::at(1)), PresentMode::AutoNoVsync},
        {"exclusive full screen starts borderless", exclusive, 2, {1280, 720}, true,
         WindowMode::borderless(MonitorSelection::at(1)),
         WindowPosition::centered(MonitorSelection::at(1)), PresentMode::AutoNoVsync},
        {"windowed on a chosen monitor", windowed, 2, {1280, 720}, true, WindowMode::windowed(),
         WindowPosition::centered(MonitorSelection::at(1)), PresentMode::AutoNoVsync},
        {"vertical sync", vsync, 1, {1280, 720}, true, WindowMode::windowed(),
         WindowPosition::automatic(), PresentMode::AutoVsync},
    };
    // The row's name goes into each message, as a failure would otherwise report the same source
    // line for all rows.
    for (const auto& c : cases) {
        auto window = window_from_video_settings(c.video, c.monitors);
        EXPECT_EQ(window.resolution, c.resolution) << c.name;
        EXPECT_EQ(window.maximize_request, c.maximized) << c.name;
        EXPECT_EQ(window.mode, c.mode) << c.name;
        EXPECT_EQ(window.position, c.position) << c.name;
        EXPECT_EQ(window.present_mode, c.present) << c.name;
    }
    // A monitor unplugged since the settings were saved is not asked for.
    auto window = window_from_video_settings(unplugged, 2);
    // Only the missing monitor is ruled out; which mode or position is used instead is left open.
    EXPECT_NE(window.mode.monitor, MonitorSelection::at(5));
    EXPECT_NE(window.position.monitor, MonitorSelection::at(5));
}

TEST(FitWindowToMonitor, AStoredSizeBeyondTheMonitorShrinksToIt) {
    std::vector<Monitor> monitors(2);
    monitors[0].width = 1280;
    monitors[0].height = 720;
    monitors[1].width = 2560;
    monitors[1].height = 1440;
    struct Case {
        const char* name;
        WindowSize stored;
        std::optional<std::uint32_t> monitor;
        WindowResolution fitted;
    };
    // Width and height are limited separately, without keeping the shape: 8000x600 on a 1280x720
    // monitor becomes 1280x600. Without a chosen monitor the first in the list sets the limit;
    // with monitor 1 it is the second, so 8000x8000 becomes 2560x1440.
    const Case cases[] = {
        {"larger than any display can hold", {20000, 20000}, std::nullopt, {1280, 720}},
        {"wider than the primary monitor", {8000, 600}, std::nullopt, {1280, 600}},
        {"within the monitor", {1024, 700}, std::nullopt, {1024, 700}},
        {"on the larger second monitor", {8000, 8000}, 1, {2560, 1440}},
    };
    for (const auto& c : cases) {
        VideoSettings video;
        video.window_size = c.stored;
        video.monitor = c.monitor;
        auto window = window_from_video_settings(video, monitors.size());
        quorvex::game::fit_window_to_monitor(window, monitors);
        EXPECT_EQ(window.resolution, c.fitted) << c.name;
    }
    // Nothing to fit to: the stored size stays.
    VideoSettings video;
    // Larger than both monitors above, so a limit taken from anywhere would show.
    video.window_size = WindowSize{3000, 2000};
    auto window = window_from_video_settings(video, 0);
    quorvex::game::fit_window_to_monitor(window, {});
    EXPECT_EQ(window.resolution, (WindowResolution{3000, 2000}));
}

} // namespace
