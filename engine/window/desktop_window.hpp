#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/window/events.hpp"
#include "engine/window/window.hpp"

namespace engine::window {

// A monitor as the system reports it; `modes` are its exclusive full-screen modes.
struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<VideoMode> modes;
    VideoMode current;
};

// The monitors of the display; none when no display can be opened.
std::vector<Monitor> monitors();

// Connects to the display once for the process. Fails, with a text that says "cannot open the
// display" and why, when there is none to be had: no display named, no server there, or one that
// refuses the connection.
std::expected<void, std::string> open_display();

// An open system window with an OpenGL 4.5 core context current on the calling thread.
class DesktopWindow {
public:
    static std::expected<std::unique_ptr<DesktopWindow>, std::string> open(const Window& window);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Brings the open window in line with a changed description.
    void apply(const Window& window);

    // Events that arrived since the last call, oldest first.
    std::vector<WindowEvent> poll_events();
    // Sleeps until an event arrives or `timeout` passes; true when an event is waiting.
    bool wait_event(std::chrono::milliseconds timeout);

    void swap_buffers();
    // True when, since the last call (or the window's opening), the system lost the window's
    // picture or showed it anew (exposed, shown, restored, resized, moved to another display).
    bool take_exposed();
    static void* gl_proc_address(const char* name);

    // The drawable size in pixels.
    std::uint32_t physical_width() const;
    std::uint32_t physical_height() const;
    bool has_focus() const;
    bool is_maximized() const;
    // Index in monitors() of the monitor that holds the window.
    std::optional<std::size_t> monitor_index() const;
    // The X11 window id, for child windows that must sit inside this one; 0 elsewhere.
    unsigned long native_handle() const;

    struct State;

private:
    friend struct SdlAccess;
    explicit DesktopWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace engine::window
