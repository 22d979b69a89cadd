#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::window {

// Which monitor a placement or a full-screen mode refers to.
struct MonitorSelection {
    enum class Kind : std::uint8_t { Current, Primary, Index };
    Kind kind = Kind::Current;
    std::size_t index = 0;

    static MonitorSelection current() { return {}; }
    static MonitorSelection primary() { return {Kind::Primary, 0}; }
    static MonitorSelection at(std::size_t index) { return {Kind::Index, index}; }
    bool operator==(const MonitorSelection&) const = default;
};

// A monitor's mode for exclusive full screen.
struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_rate_millihertz = 0;
    std::uint16_t bit_depth = 0;
    bool operator==(const VideoMode&) const = default;
};

struct WindowMode {
    enum class Kind : std::uint8_t { Windowed, BorderlessFullscreen, Fullscreen };
    Kind kind = Kind::Windowed;
    MonitorSelection monitor;
    // For exclusive full screen: nothing keeps the monitor's current mode.
    std::optional<VideoMode> video_mode;

    static WindowMode windowed() { return {}; }
    static WindowMode borderless(MonitorSelection monitor) {
        return {Kind::BorderlessFullscreen, monitor, std::nullopt};
    }
    static WindowMode fullscreen(MonitorSelection monitor, std::optional<VideoMode> mode) {
        return {Kind::Fullscreen, monitor, mode};
    }
    bool operator==(const WindowMode&) const = default;
};

struct WindowPosition {
    enum class Kind : std::uint8_t { Automatic, Centered, At };
    Kind kind = Kind::Automatic;
    MonitorSelection monitor;
    int x = 0;
    int y = 0;

    static WindowPosition automatic() { return {}; }
    static WindowPosition centered(MonitorSelection monitor) { return {Kind::Centered, monitor}; }
    bool operator==(const WindowPosition&) const = default;
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync };

struct WindowResolution {
    float width = 1280;
    float height = 720;
    float scale_factor = 1.0f;
    std::optional<float> scale_factor_override;
    bool operator==(const WindowResolution&) const = default;
};

enum class CursorGrabMode : std::uint8_t {
    None,
    Confined, // kept inside the window
    Locked,   // held in place; only relative motion arrives
};

struct CursorOptions {
    bool visible = true;
    CursorGrabMode grab_mode = CursorGrabMode::None;
    bool operator==(const CursorOptions&) const = default;
};

// An image for the title bar and task switcher: RGBA, 8 bits per channel, rows top to bottom.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const WindowIcon&) const = default;
};

// The description of a window; changing it changes the open window.
struct Window {
    std::string title = "App";
    WindowResolution resolution;
    WindowMode mode;
    WindowPosition position;
    PresentMode present_mode = PresentMode::AutoVsync;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    // Ask the system to maximize the window, or to take it out of its maximized state: when it
    // opens, or in the frame they are set later. The frame loop clears both once carried out, so
    // setting one again asks again.
    bool maximize_request = false;
    bool restore_request = false;
    // Ask the system to bring the window to the front with the keyboard; cleared like the two
    // requests above.
    bool focus_request = false;
    // Child windows (the web views) are drawn over the game's own drawing when false.
    bool clip_children = true;
    CursorOptions cursor;
    std::optional<WindowIcon> icon;

    bool operator==(const Window&) const = default;
};

} // namespace engine::window
