/*
 * Checks the decisions that turn video settings into a window: which video mode to pick, the frame
 * limit, the window mode with its size and placement, and when a change of app state applies them
 * again. The first tests call these functions directly with tables of cases. Two fixtures then run
 * the systems in an app: one goes through state changes and watches the window, the other sends
 * move and resize events and watches what is written back into the settings. Both update once in
 * SetUp, so the tests start after the first frame's additions.
 */
#include "game/config/updater/updater.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using namespace quorvex::game::config::updater;
using engine::window::MonitorSelection;
using engine::window::VideoMode;
using engine::window::Window;
using engine::window::WindowMode;
using quorvex::game::state::AppState;
using namespace qv_config::user_config::video;

// VideoMode holds the refresh rate in thousandths of a hertz, so 144 becomes 144000.
VideoMode mode(std::uint32_t w, std::uint32_t h, std::uint32_t hz, std::uint16_t depth = 24) {
    return {w, h, hz * 1000, depth};
}

TEST(SelectVideoMode, RanksByWidthHeightRefreshAndDepth) {
    struct Case {
        std::string name;
        std::vector<VideoMode> modes;
        std::uint32_t w, h;
        std::optional<VideoMode> expected;
    };
    // Each row sets one criterion against the next weaker one. For 1920x1080, the mode 1900x1080
    // is 20 off in width and 1920x1200 is 120 off in height, yet the second wins because width is
    // compared first. 1900 and 1940 are both 20 away, and the larger is taken.
    const std::vector<Case> cases = {
        {"the higher refresh rate of the exact size", {mode(1920, 1080, 60), mode(1920, 1080, 144)}, 1920, 1080,
         mode(1920, 1080, 144)},
        {"equal distance: the first of the largest-first order, whatever the system's order",
         {mode(1900, 1080, 60), mode(1940, 1080, 60)}, 1920, 1080, mode(1940, 1080, 60)},
        {"width counts before height", {mode(1900, 1080, 60), mode(1920, 1200, 60)}, 1920, 1080,
         mode(1920, 1200, 60)},
        {"height decides between equal widths", {mode(1920, 1200, 240), mode(1920, 1080, 30)}, 1920, 1080,
         mode(1920, 1080, 30)},
        {"refresh rate counts before bit depth", {mode(1280, 720, 60, 32), mode(1280, 720, 75, 16)}, 1280, 720,
         mode(1280, 720, 75, 16)},
        {"the deeper of two otherwise equal modes", {mode(1280, 720, 60, 16), mode(1280, 720, 60, 32)}, 1280,
         720, mode(1280, 720, 60, 32)},
        {"a size larger than every mode takes the largest", {mode(800, 600, 60), mode(1024, 768, 60)}, 5000,
         4000, mode(1024, 768, 60)},
        {"no modes", {}, 1920, 1080, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(select_video_mode(c.modes, c.w, c.h), c.expected) << c.name;
    }
}

TEST(FrameLimit, FollowsMaxFps) {
    VideoSettings video;
    // An unset limit and a limit of 0 both mean off; 0 must not reach the division.
    EXPECT_EQ(frame_limit(video), engine::window::FramerateLimit::off());
    video.max_fps = 144;
    // One second is 1,000,000,000 ns; divided by 144 that is 6,944,444.4, and the fraction is
    // dropped.
    EXPECT_EQ(frame_limit(video).frame_time, std::chrono::nanoseconds(6'944'444));
    video.max_fps = 0;
    EXPECT_EQ(frame_limit(video), engine::window::FramerateLimit::off());
}

// Two monitors, the primary first: its modes differ from the second's so the test shows which
// monitor a video mode came from.
std::vector<engine::window::Monitor> two_monitors() {
    engine::window::Monitor primary;
    primary.name = "primary";
    // Both monitors offer 1920x1080, but only this one at 144 Hz; the second has it at 60 Hz.
    primary.modes = {mode(1920, 1080, 144), mode(1920, 1080, 60), mode(1280, 720, 60)};
    engine::window::Monitor second;
    second.name = "second";
    // Places the second monitor directly to the right of the 1920 wide primary.
    second.x = 1920;
    second.modes = {mode(2560, 1440, 165), mode(1920, 1080, 60)};
    return {primary, second};
}

TEST(DesktopVideo, WindowFollowsStateSettingsAndTemporaryFullscreen) {
    // The defaults are what a row expects when it names only a mode: 1280 by 720, no maximize or
    // restore request and the default position.
    struct Expected {
        WindowMode mode;
        float width = 1280;
        float height = 720;
        bool maximize = false;
        bool restore = false;
        engine::window::WindowPosition position = {};
    };
    struct Case {
        std::string name;
        AppState state;
        VideoSettings video;
        bool temporary = false;
        // Index into the monitor list of the screen the window is on now, which may differ from
        // the monitor stored in the settings. Empty means it is not known.
        std::optional<std::size_t> window_monitor = 0;
        bool maximized = false;
        Expected expected;
    };
    // Builds settings from the two fields every row needs, then applies the edits from left to
    // right. With no edits the fold does nothing.
    auto video = [](QvWindowMode mode, bool only_ingame, auto... edits) {
        VideoSettings v;
        v.window_mode = mode;
        v.only_fullscreen_ingame = only_ingame;
        (edits(v), ...);
        return v;
    };
    // Returns an edit for the builder above; the monitor number is captured by value because the
    // edit is called after this lambda has returned.
    auto on_monitor = [](std::uint32_t m) { return [m](VideoSettings& v) { v.monitor = m; }; };
    auto sized = [](std::uint32_t w, std::uint32_t h) {
        return [w, h](VideoSettings& v) { v.window_size = WindowSize{w, h}; };
    };
    const Fullscreen full_hd{WindowSize{1920, 1080}};
    const auto current = MonitorSelection::current();
    // The first flag is the pause and the second the settings page over the drill, so this is a
    // drill being played.
    const auto drill = AppState::InGame(false, false);
    // Exclusive full screen takes the closest mode of the stored monitor and also sets the
    // window's size; borderless leaves the size alone. A page over the game or the temporary
    // fullscreen gives borderless. A window without a stored size is maximized unless it already
    // is. Monitor 5 is past the list of two: a windowed game is then placed on monitor 0, while
    // full screen falls back to the current monitor.
    const std::vector<Case> cases = {
        {"site view, fullscreen kept for drills: a maximized window", AppState::Webview,
         video(BorderlessWindow{}, true), false, 0, false, {WindowMode::windowed(), 1280, 720, true}},
        {"already maximized: no new request", AppState::Webview, video(BorderlessWindow{}, true), false, 0, true,
         {WindowMode::windowed()}},
        {"site view with the temporary fullscreen", AppState::Webview, video(BorderlessWindow{}, true), true, 0,
         false, {WindowMode::borderless(current)}},
        {"temporary fullscreen on the stored monitor", AppState::Webview,
         video(Windowed{}, true, on_monitor(1)), true, 0, false, {WindowMode::borderless(MonitorSelection::at(1))}},
        {"drill: exclusive with the primary monitor's closest mode", drill, video(full_hd, true), false, 0, false,
         {WindowMode::fullscreen(current, mode(1920, 1080, 144)), 1920, 1080}},
        {"drill on the second monitor: its own mode", drill, video(full_hd, true, on_monitor(1)), false, 0, false,
         {WindowMode::fullscreen(MonitorSelection::at(1), mode(1920, 1080, 60)), 1920, 1080}},
        {"settings page over the drill: borderless", AppState::InGame(true, true), video(full_hd, true), false, 0,
         false, {WindowMode::borderless(current)}},
        {"paused drill stays exclusive", AppState::InGame(true, false), video(full_hd, true), false, 0, false,
         {WindowMode::fullscreen(current, mode(1920, 1080, 144)), 1920, 1080}},
        {"error report outside a drill, fullscreen kept for drills", AppState::ErrorReport, video(full_hd, true),
         false, 0, true, {WindowMode::windowed()}},
        {"menu, fullscreen everywhere, no size: the current mode", AppState::Menu, video(Fullscreen{}, false),
         false, 0, false, {WindowMode::fullscreen(current, std::nullopt)}},
        {"loading, fullscreen everywhere: borderless, a web view covers it", AppState::Loading,
         video(full_hd, false), false, 0, false, {WindowMode::borderless(current)}},
        {"windowed with a stored size", drill, video(Windowed{}, false, sized(800, 600)), false, 0, true,
         {WindowMode::windowed(), 800, 600}},
        {"windowed on another monitor than the stored one: centred there and maximized", drill,
         video(Windowed{}, false, on_monitor(1)), false, 0, false,
         {WindowMode::windowed(), 1280, 720, true, false,
          engine::window::WindowPosition::centered(MonitorSelection::at(1))}},
        {"a stored monitor past the list counts as the primary for placement", drill,
         video(Windowed{}, false, on_monitor(5), sized(640, 480)), false, 1, false,
         {WindowMode::windowed(), 640, 480, false, false,
          engine::window::WindowPosition::centered(MonitorSelection::at(0))}},
        {"a stored monitor past the list: full screen on the current one", drill,
         video(BorderlessWindow{}, false, on_monitor(5)), false, 0, false, {WindowMode::borderless(current)}},
        {"borderless from a maximized window un-maximizes it", drill, video(BorderlessWindow{}, false), false, 0,
         true, {WindowMode::borderless(current), 1280, 720, false, true}},
    };
    const auto monitors = two_monitors();
    for (const auto& c : cases) {
        // A fresh window for each row, so requests set by one row cannot leak into the next.
        Window window;
        apply_desktop_video(window, {.video = c.video,
                                     .app_state = c.state,
                                     .temporary_fullscreen = c.temporary,
                                     .monitors = monitors,
                                     .window_monitor = c.window_monitor,
                                     .window_maximized = c.maximized});
        EXPECT_EQ(window.mode, c.expected.mode) << c.name;
        EXPECT_EQ(window.resolution.width, c.expected.width) << c.name;
        EXPECT_EQ(window.resolution.height, c.expected.height) << c.name;
        EXPECT_EQ(window.maximize_request, c.expected.maximize) << c.name;
        EXPECT_EQ(window.restore_request, c.expected.restore) << c.name;
        EXPECT_EQ(window.position, c.expected.position) << c.name;
        // No row turns vsync on, so the mode without it is expected throughout; the next test
        // covers the other value.
        EXPECT_EQ(window.present_mode, engine::window::PresentMode::AutoNoVsync) << c.name;
    }
}

TEST(DesktopVideo, NoMonitorListedStillDecides) {
    VideoSettings video;
    video.window_mode = Fullscreen{WindowSize{1920, 1080}};
    video.only_fullscreen_ingame = false;
    video.vsync = true;
    const std::vector<engine::window::Monitor> none;
    Window window;
    apply_desktop_video(window, {.video = video, .app_state = AppState::Menu, .monitors = none, .window_monitor = std::nullopt});
    // The stored size is 1920x1080, but with no monitor there is no list of modes to search, so
    // the result is exclusive full screen on the current monitor with no mode named.
    EXPECT_EQ(window.mode, WindowMode::fullscreen(MonitorSelection::current(), std::nullopt));
    EXPECT_EQ(window.present_mode, engine::window::PresentMode::AutoVsync);
}

TEST(StateChange, ReappliesOnPlayingOrDrillChangesAndClearsOnDrillBoundaries) {
    struct Case {
        AppState left, entered;
        StateChangeEffect expected;
    };
    // The first flag applies the window settings again, the second ends the temporary fullscreen.
    const auto reapply = StateChangeEffect{true, false};
    const auto reapply_and_clear = StateChangeEffect{true, true};
    const auto nothing = StateChangeEffect{};
    // Re-applying follows a change between two groups. Menu, error report and a drill without the
    // settings page, paused or not, count as playing; loading, site view, settings and a drill
    // under the settings page do not. Entering or leaving a drill re-applies and clears even
    // within one group, as from the error report into a drill. Pausing changes neither, so nothing
    // happens.
    const std::vector<Case> cases = {
        {AppState::Webview, AppState::InGame(false, false), reapply_and_clear},
        {AppState::InGame(false, false), AppState::Webview, reapply_and_clear},
        // Not playing on either side, but a drill was left.
        {AppState::InGame(true, true), AppState::Webview, reapply_and_clear},
        {AppState::InGame(false, false), AppState::InGame(true, false), nothing},
        {AppState::InGame(true, false), AppState::InGame(true, true), reapply},
        {AppState::InGame(true, true), AppState::InGame(true, false), reapply},
        {AppState::InGame(false, false), AppState::InGame(false, true), reapply},
        {AppState::Loading, AppState::Webview, nothing},
        {AppState::Webview, AppState::Settings, nothing},
        {AppState::Webview, AppState::Menu, reapply},
        {AppState::Menu, AppState::ErrorReport, nothing},
        {AppState::ErrorReport, AppState::InGame(false, false), reapply_and_clear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(on_app_state_change(c.left, c.entered), c.expected)
            << quorvex::game::state::debug_text(c.left) << " -> " << quorvex::game::state::debug_text(c.entered);
    }
}

// The per-frame system in a running app: a state change re-applies the window through the
// one-shot system and ends the temporary fullscreen only at a drill's boundary.
class StateChangeApp : public testing::Test {
protected:
    void SetUp() override {
        quorvex::game::state::add_states(app);
        app.insert_resource(TemporaryWindowState{});
        app.insert_resource(VideoSettings{});
        app.insert_resource(Window{});
        app.init_resource<engine::window::WindowInfo>();
        app.init_resource<engine::window::FramerateLimit>();
        // Only this system is added, so a change to the window in these tests comes from a state
        // change or from the test itself.
        app.add_systems(engine::Update, update_desktop_video_on_state_change);
        app.update();
    }
    // The state set here is entered during the same update, so the window can be checked as soon
    // as this returns.
    void go(AppState state) {
        app.world().resource_mut<engine::NextState<AppState>>().set(state);
        app.update();
    }
    bool temporary() { return app.world().resource<TemporaryWindowState>().fullscreen; }
    WindowMode::Kind kind() { return app.world().resource<Window>().mode.kind; }

    engine::App app;
};

TEST_F(StateChangeApp, DrillBoundariesReapplyAndClear) {
    go(AppState::Webview);
    app.world().resource_mut<TemporaryWindowState>().fullscreen = true;
    go(AppState::Settings);
    EXPECT_TRUE(temporary()) << "the settings page over the site keeps the temporary fullscreen";
    EXPECT_EQ(kind(), WindowMode::Kind::Windowed) << "nothing re-applied";

    go(AppState::InGame(false, false));
    EXPECT_FALSE(temporary());
    // Default settings: borderless, but only in drills.
    EXPECT_EQ(kind(), WindowMode::Kind::BorderlessFullscreen);

    // Set by hand as a marker: the settings ask for borderless in a drill, so if pausing applied
    // them again the mode would not stay windowed.
    app.world().resource_mut<Window>().mode = WindowMode::windowed();
    go(AppState::InGame(true, false));
    EXPECT_EQ(kind(), WindowMode::Kind::Windowed) << "pausing re-applies nothing";

    go(AppState::Webview);
    // Already windowed through the marker, so this alone does not show that leaving the drill
    // applied the settings; the maximize request on the next line does.
    EXPECT_EQ(kind(), WindowMode::Kind::Windowed);
    EXPECT_EQ(app.world().resource<Window>().maximize_request, true);
}

} // namespace

namespace {

// window_moved with the window's state set by hand the way the frame loop reports it.
class WindowMovedApp : public testing::Test {
protected:
    void SetUp() override {
        app.insert_resource(VideoSettings{});
        app.insert_resource(Window{});
        // A width above zero stands for an open window; the last test sets it to 0 to stand for
        // one that is not open yet.
        app.insert_resource(engine::window::WindowInfo{.physical_width = 1280, .physical_height = 720,
                                                       .monitor = 0});
        app.add_event<engine::window::WindowMoved>();
        app.add_event<engine::window::WindowResized>();
        app.add_systems(engine::Update, window_moved, record_changes);
        app.update();
        // Drops whatever the first update counted, so a test counts only its own changes.
        changes = 0;
    }
    // Counts the frames in which the settings were marked as changed, leaving out the frame that
    // added them. This is the mark a save would follow, so a write of equal values must not set
    // it.
    static void record_changes(engine::Res<VideoSettings> video, engine::ResMut<int> count) {
        if (video.is_changed() && !video.is_added()) ++*count;
    }
    engine::window::WindowInfo& info() { return app.world().resource_mut<engine::window::WindowInfo>(); }
    const VideoSettings& video() { return app.world().resource<VideoSettings>(); }
    // The event only says that something moved. It carries no size, yet a test finds a size
    // recorded after it, which therefore comes from WindowInfo.
    void moved() {
        app.world().send_event(engine::window::WindowMoved{10, 10});
        app.update();
    }
    void resized() {
        app.world().send_event(engine::window::WindowResized{800, 600});
        app.update();
    }

    // Must stay declared before the counter, whose initializer already uses the app to create the
    // resource it refers to.
    engine::App app;
    int& changes = app.world().init_resource<int>();
};

TEST_F(WindowMovedApp, RecordsMonitorAndWindowedSize) {
    info().monitor = 1;
    info().physical_width = 800;
    info().physical_height = 600;
    // An update without any event: the new monitor and size in WindowInfo are not enough by
    // themselves.
    app.update();
    EXPECT_EQ(video().monitor, std::nullopt) << "no move, nothing recorded";

    moved();
    EXPECT_EQ(video().monitor, 1u);
    EXPECT_EQ(video().window_size, (WindowSize{800, 600}));
    // Monitor and size were both recorded, but in one frame, so they count as one change.
    EXPECT_EQ(changes, 1);

    resized();
    EXPECT_EQ(changes, 1) << "a move that changes nothing is not a change to save";

    // The resize event and WindowInfo still say 800 by 600; being maximized is what clears the
    // stored size.
    info().maximized = true;
    resized();
    EXPECT_EQ(video().window_size, std::nullopt) << "maximized: no size of its own";

    info().maximized = false;
    // An unknown monitor replaces the stored 1 with no value, so the old number is not kept.
    info().monitor = std::nullopt;
    app.world().resource_mut<Window>().mode = WindowMode::borderless(MonitorSelection::current());
    // A width of 1920 would show up in the settings if the size were recorded in full screen. The
    // stored size was cleared in the step before and has to stay empty.
    info().physical_width = 1920;
    moved();
    EXPECT_EQ(video().monitor, std::nullopt);
    EXPECT_EQ(video().window_size, std::nullopt) << "full screen keeps the stored size";
}

TEST_F(WindowMovedApp, NothingBeforeTheWindowIsOpen) {
    // The monitor is set as well, to show that a zero width holds back the whole record and not
    // just the size.
    info().physical_width = 0;
    info().monitor = 1;
    moved();
    EXPECT_EQ(video().monitor, std::nullopt);
    EXPECT_EQ(changes, 0);
}

} // namespace
