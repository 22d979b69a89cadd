#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/window/events.hpp"
#include "engine/window/frame_limiter.hpp"
#include "engine/window/window.hpp"

namespace engine {
class App;
class World;
}

namespace engine::window {

// How often the frame loop runs: every frame as fast as presentation allows, or when something
// happens, with at least one frame per `wait`.
struct UpdateMode {
    enum class Kind : std::uint8_t { Continuous, Reactive };
    Kind kind = Kind::Continuous;
    std::chrono::nanoseconds wait{0};
    bool react_to_device_events = false;
    bool react_to_user_events = true;
    bool react_to_window_events = true;

    static UpdateMode continuous() { return {}; }
    // Woken by user and window events but not by raw device motion.
    static UpdateMode reactive_low_power(std::chrono::nanoseconds wait) {
        return {Kind::Reactive, wait, false, true, true};
    }
};

// The frame loop's pace with and without the keyboard focus.
struct UpdateSettings {
    UpdateMode focused_mode = UpdateMode::continuous();
    UpdateMode unfocused_mode =
        UpdateMode::reactive_low_power(std::chrono::nanoseconds(1'000'000'000 / 60));
};

// What the open window is; written by the frame loop before each frame.
struct WindowInfo {
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    int x = 0;
    int y = 0;
    bool focused = false;
    bool maximized = false;
    // Index in monitors() of the monitor that holds the window; nothing when it cannot be told.
    std::optional<std::size_t> monitor;
    // The X11 window id, for child windows.
    unsigned long native_handle = 0;
};

// The graphics adapter the window draws with, as its driver describes it; a resource inserted
// when the window opens.
struct GraphicsAdapter {
    std::string name;
    // The device's PCI ids, 0 when the system does not tell them (a software renderer has none).
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    // "DiscreteGpu", "VirtualGpu", "Cpu" (a software renderer) or "Other" (not to be told).
    std::string device_type = "Other";
    std::string driver;
    std::string driver_info;
    std::string backend = "OpenGL";
};

// Fills in the PCI ids and the device type of `adapter` (its name being the renderer's) from the
// system's display devices under `drm_root` (/sys/class/drm): the one the firmware booted with,
// else the first. A software renderer is a "Cpu" whatever devices there are.
void identify_device(GraphicsAdapter& adapter, const std::string& drm_root = "/sys/class/drm");

// While present, each frame starts by filling the window with this colour (for a program that
// has nothing else drawing).
struct ClearWindow {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

// Resource of the frame loop: work it runs right after each frame is presented (or where it would
// have been, for a frame left unpresented, see StillPicture), then forgets.
// Work that changes nothing of the picture goes here (a world drawn under a cover only to ready
// its programs), so that the picture it would hold back is on screen before it starts.
struct AfterPresent {
    std::vector<std::function<void(World&)>> work;
};

// Resource of the frame loop: work it runs once the app is to exit, while the window is still open,
// then forgets. What lives inside the window's own X11 window (another toolkit's child windows)
// ends here: the window's end takes its children along, and whatever still refers to one then
// refers to nothing.
struct BeforeClose {
    std::vector<std::function<void(World&)>> work;
};

// Resource of the frame loop: lets a frame that would show exactly what the window shows already go
// unpresented (a held loading screen would otherwise copy and present the same full window at every
// frame). The loop itself goes on at its pace: events, update, the paced wait, the work after the
// present. What draws the window tells it here whether the frame can go unpresented.
struct StillPicture {
    // Set by the loop before each update: the window shows the last presented picture whole (one
    // has been presented, and the window was not exposed, resized or switched since).
    bool on_screen = false;
    // Kept by the world's renderer: its last frame drew nothing and left nothing to draw (under a
    // cover), or the world stood still and its picture is the one under the last frame's.
    bool world_idle = false;
    // Set by the world's renderer for the frame when the world's picture is the one it kept, not
    // yet laid into the frame's back buffer: whatever paints the frame calls it (once) first. The
    // loop calls it where no one did before a frame it presents. Cleared by the loop before each
    // update.
    std::function<void()> put_back;
    // Set during the update by the painter of the window's picture when it left the frame's back
    // buffer unpainted, the frame being the picture on screen; the loop then does not present the
    // frame. Cleared by the loop before each update, read by the work after the present.
    bool unpresented = false;
};

// The primary window and the frame loop that drives the app. Adds the resources `Window` (the
// description; change it to change the window), WindowInfo, UpdateSettings, FramerateLimit, the
// keyboard, mouse and gamepad state of engine/input and an event type per window event. The
// window opens when the app runs, never while plugins are being added. Frames are held to
// FramerateLimit, and to CoveredFrameLimit while that resource is present.
struct WindowPlugin {
    Window primary_window;
    // Opened instead, with a warning in the log, when the primary window cannot be opened as
    // described; its title, icon and cursor follow the primary window's.
    std::optional<Window> fallback_window;
    bool exit_on_close = true;
    void build(App& app);
};

// The fallback description of WindowPlugin, kept while the window is not open yet.
struct FallbackWindow {
    Window window;
};

} // namespace engine::window
