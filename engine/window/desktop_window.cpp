/*
 * Runs the game's desktop window on SDL2: it opens the display, the window and its OpenGL 4.5 core
 * context, carries changes of a Window description over to it, and turns SDL's events into the
 * engine's own. DesktopWindow::open builds a State, which owns the SDL handles and remembers the
 * description last applied; apply compares a new description with that one and touches the parts
 * that differ. poll_events drains SDL's queue and on the way keeps the focus, the exposed flag and
 * the open gamepads up to date, so has_focus and take_exposed answer as of the last poll. The
 * display is opened once for the process, by whichever of open_display, monitors or open comes
 * first. The free functions at the top translate SDL's codes, axes and display modes into the
 * engine's types.
 */
#include "engine/window/desktop_window.hpp"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/log/log.hpp"
#include "engine/window/sdl_state.hpp"

namespace engine::window {
namespace {

using input::KeyCode;

// The runs below are turned by offset, so KeyCode has to list its letters, digits, function keys
// and numpad digits in the same unbroken order as SDL: SDL_SCANCODE_C is two past SDL_SCANCODE_A
// and gives the code two past KeyA. A KeyCode put in the middle of such a run would shift the keys
// after it.
KeyCode key_from_scancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (code - SDL_SCANCODE_A));
    }
    // SDL orders the digits 1 to 9 and then 0, so 0 stands outside this run and is handled in the
    // switch; the numpad's 0 likewise.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (code - SDL_SCANCODE_1));
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (code - SDL_SCANCODE_F1));
    }
    // A run of its own, since SDL's F13 does not follow F12: other keys lie between the two.
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F13) + (code - SDL_SCANCODE_F13));
    }
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (code - SDL_SCANCODE_KP_1));
    }
    switch (code) {
    case SDL_SCANCODE_0: return KeyCode::Digit0;
    case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
    case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
    case SDL_SCANCODE_RALT: return KeyCode::AltRight;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
    case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
    case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
    case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
    case SDL_SCANCODE_RETURN: return KeyCode::Enter;
    case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
    case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
    case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_HELP: return KeyCode::Help;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
    case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
    case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
    case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
    case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_EQUALS: return KeyCode::NumpadEqual;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
    case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
    // A key without an entry is still reported, as Unidentified: poll_events makes an event of
    // each key press whatever comes back from here.
    default: return KeyCode::Unidentified;
    }
}

// Buttons past the five named here give nothing, and poll_events then drops the event.
std::optional<input::MouseButton> mouse_button(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return input::MouseButton::Left;
    case SDL_BUTTON_RIGHT: return input::MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return input::MouseButton::Middle;
    case SDL_BUTTON_X1: return input::MouseButton::Back;
    case SDL_BUTTON_X2: return input::MouseButton::Forward;
    default: return std::nullopt;
    }
}

// Named by place, not by label: SDL's A is the bottom button of the four, hence South. The
// shoulder buttons become LeftTrigger and RightTrigger, while the analog triggers below them
// arrive as the axes LeftZ and RightZ in gamepad_axis.
std::optional<input::GamepadButton> gamepad_button(Uint8 button) {
    using input::GamepadButton;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
    case SDL_CONTROLLER_BUTTON_GUIDE: return GamepadButton::Mode;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftTrigger;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightTrigger;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
    default: return std::nullopt;
    }
}

// SDL's axes run from -32768 to 32767 with the sticks' y pointing down.
std::optional<GamepadAxisChanged> gamepad_axis(const SDL_ControllerAxisEvent& event) {
    using input::GamepadAxis;
    // Divided by the positive end, so full right is exactly 1; the negative end reaches a little
    // further, and -32768 / 32767 = -1.00003 is clamped to -1. A half push of 16384 gives about
    // 0.5.
    const float value = std::clamp(static_cast<float>(event.value) / 32767.0f, -1.0f, 1.0f);
    switch (event.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return GamepadAxisChanged{event.which, GamepadAxis::LeftStickX, value};
    // Turned round so that pushing a stick up gives a positive value: SDL's -32767 comes out as 1.
    case SDL_CONTROLLER_AXIS_LEFTY: return GamepadAxisChanged{event.which, GamepadAxis::LeftStickY, -value};
    case SDL_CONTROLLER_AXIS_RIGHTX: return GamepadAxisChanged{event.which, GamepadAxis::RightStickX, value};
    case SDL_CONTROLLER_AXIS_RIGHTY: return GamepadAxisChanged{event.which, GamepadAxis::RightStickY, -value};
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        // A trigger rests at 0 and runs to 1, so a value below zero counts as not pressed.
        return GamepadAxisChanged{event.which, GamepadAxis::LeftZ, std::max(value, 0.0f)};
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return GamepadAxisChanged{event.which, GamepadAxis::RightZ, std::max(value, 0.0f)};
    default: return std::nullopt;
    }
}

// Resolves a monitor choice to SDL's display index. Primary is taken to be display 0; an index
// past the last display falls through to the current one with a warning. `window` may be null, as
// it is while open has not created one yet, and the current display is then 0 too.
int display_index(SDL_Window* window, const MonitorSelection& selection) {
    int count = SDL_GetNumVideoDisplays();
    switch (selection.kind) {
    case MonitorSelection::Kind::Primary:
        return 0;
    case MonitorSelection::Kind::Index:
        if (static_cast<int>(selection.index) < count) {
            return static_cast<int>(selection.index);
        }
        QV_LOG_WARN("Monitor {} does not exist ({} found); using the current one", selection.index,
                    count);
        break;
    case MonitorSelection::Kind::Current:
        break;
    }
    // SDL answers with a negative number on failure; callers pass the result straight on as a
    // display index, so it becomes 0.
    int current = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    return current >= 0 ? current : 0;
}

// SDL 2 gives the refresh rate in whole hertz, VideoMode holds millihertz: 60 becomes 60000.
VideoMode to_video_mode(const SDL_DisplayMode& mode) {
    return {static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
            static_cast<std::uint32_t>(mode.refresh_rate) * 1000,
            static_cast<std::uint16_t>(SDL_BITSPERPIXEL(mode.format))};
}

// Compares in VideoMode's terms, so `wanted` should be a mode as monitors() lists it. `found` is
// written only on a match: apply_mode passes in the desktop's mode and relies on it staying there
// otherwise. A failed count is negative, the loop does not run and the answer is false.
bool exact_display_mode(int display, const VideoMode& wanted, SDL_DisplayMode& found) {
    int count = SDL_GetNumDisplayModes(display);
    for (int m = 0; m < count; ++m) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, m, &mode) == 0 && to_video_mode(mode) == wanted) {
            found = mode;
            return true;
        }
    }
    return false;
}

// One flag for the whole process, as SDL's video is shared by its windows. It is set only once the
// start has succeeded, so a failed open_display can be tried again.
bool sdl_video_started = false;

// SDL's drivers in its own order, but none that draws where nobody sees it: without a display
// SDL would otherwise fall back to its offscreen driver by itself and the program would run
// unseen. SDL_VIDEODRIVER still chooses any driver, the offscreen one included.
std::string display_drivers() {
    // Comma separated, which SDL reads as drivers to try from left to right: with x11, wayland,
    // offscreen and dummy built in, the list is "x11,wayland".
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name.starts_with("evdev")) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

void hang_up_as_terminate(int) {
    // A signal can land between a failed call and the reading of its errno, so the handler must
    // leave errno as it found it.
    const int saved = errno;
    ::raise(SIGTERM);
    errno = saved;
}

// SDL makes SIGINT and SIGTERM requests to quit, which the program ends on as on a closed window.
// A hang-up (the terminal the program was started from closed) ends it the same way, not by the
// signal's default action, which would leave its socket and temporary folders behind. One that
// was ignored from the start (nohup) stays ignored.
void end_on_hang_up() {
    // The first call only reads the present action. Besides an ignored signal, a handler that
    // someone else has installed is left alone too.
    struct sigaction current {};
    if (::sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = hang_up_as_terminate;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts are taken up again where the system can do so, instead of
    // failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace

// May be called any number of times; after the first success it returns at once. The hints have to
// be set before SDL_InitSubSystem, because the video driver is chosen in there.
std::expected<void, std::string> open_display() {
    if (sdl_video_started) {
        return {};
    }
    // The game draws every frame anyway; a composited desktop must not be turned off for it.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Relative mode is to read the raw motion instead of warping the pointer back to the middle of
    // the window, which would pull against the place apply_cursor holds it at.
    SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "0");
    // Contexts come through GLX, as SDL chooses on X11: a software driver presents through shared
    // memory there, where through EGL every frame crosses the X connection in requests (a third of a
    // frame at 1280x720); both come up as fast.
    if (const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); asked == nullptr || *asked == '\0') {
        // Only when nobody has asked for a driver: SDL_GetHint also sees the environment variable
        // of that name.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, display_drivers().c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const char* display = std::getenv("DISPLAY");
        // Gives either: cannot open the display ":0" (...), or: cannot open the display: DISPLAY
        // is not set (...), with SDL's own error in the brackets.
        const std::string named = display != nullptr && *display != '\0' ? " \"" + std::string(display) + "\""
                                                                          : std::string(": DISPLAY is not set");
        return std::unexpected("cannot open the display" + named + " (" + SDL_GetError() + ")");
    }
    sdl_video_started = true;
    // After SDL has started, since the handler passes a hang-up on as SIGTERM and it is SDL's
    // handler that makes a request to quit of that. With SDL's not yet in place, SIGTERM would end
    // the process on the spot.
    end_on_hang_up();
    return {};
}

// Lists the displays in SDL's order, so a place in the result is the same number that
// MonitorSelection's index and monitor_index() use. Empty when the display cannot be opened; the
// error text is dropped here, and open_display is the one to ask for it.
std::vector<Monitor> monitors() {
    std::vector<Monitor> result;
    if (!open_display()) {
        return result;
    }
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        Monitor monitor;
        // SDL may have no name for a display; the monitor then keeps its default name and is still
        // listed, so the numbering holds.
        if (const char* name = SDL_GetDisplayName(i)) {
            monitor.name = name;
        }
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(i, &bounds);
        monitor.x = bounds.x;
        monitor.y = bounds.y;
        monitor.width = static_cast<std::uint32_t>(bounds.w);
        monitor.height = static_cast<std::uint32_t>(bounds.h);
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(i, &mode) == 0) {
            monitor.current = to_video_mode(mode);
        }
        int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes; ++m) {
            if (SDL_GetDisplayMode(i, m, &mode) == 0) {
                monitor.modes.push_back(to_video_mode(mode));
            }
        }
        result.push_back(std::move(monitor));
    }
    return result;
}

// Owns the SDL handles of one window and does the work that open and apply share. It may be half
// built: open fills it step by step and returns early on failure, leaving the destructor to
// release what was made so far.
struct DesktopWindow::State {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // The description as last carried out, which apply compares against. It holds what was asked
    // for, not what the window system made of it: a resize by the user does not change it.
    Window applied;
    // Set once in open from the window's flags, then only by the focus events in poll_events.
    bool focused = true;
    // The system lost the window's picture, or showed the window anew, since the last ask.
    bool exposed = true;
    // Lets the destructor shut the controller subsystem down only if it came up, as SDL counts
    // starts against stops.
    bool gamepads_started = false;
    // Open game controllers by their joystick instance id.
    std::unordered_map<SDL_JoystickID, SDL_GameController*> gamepads;

    // Controllers are closed before their subsystem stops and the context goes before its window,
    // each while the thing it depends on still exists. SDL's video stays up, in keeping with
    // sdl_video_started, so another window can be opened later.
    ~State() {
        for (auto& [id, controller] : gamepads) {
            SDL_GameControllerClose(controller);
        }
        if (gamepads_started) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        if (context != nullptr) {
            SDL_GL_DeleteContext(context);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    // The system announces every pad already plugged in as an added device once this is up.
    void start_gamepads() {
        // A failure costs the gamepads only: it is logged and the window opens all the same.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            QV_LOG_WARN("Gamepads cannot be read: {}", SDL_GetError());
            return;
        }
        gamepads_started = true;
    }

    // Takes SDL's device index, which is a place in the present list of devices and shifts as pads
    // come and go. The instance id stays with a pad for as long as it is connected, so the map is
    // keyed by it, and removal, button and axis events carry it.
    std::optional<GamepadConnection> open_gamepad(int device_index) {
        SDL_GameController* controller = SDL_GameControllerOpen(device_index);
        if (controller == nullptr) {
            QV_LOG_WARN("Gamepad {} cannot be opened: {}", device_index, SDL_GetError());
            return std::nullopt;
        }
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        // SDL counts the openings of a pad, so closing the second one only takes that count back.
        // Nothing is returned then, which keeps a pad from being reported as connected twice.
        if (auto [it, added] = gamepads.emplace(id, controller); !added) {
            // Announced twice: the first handle stays open.
            SDL_GameControllerClose(controller);
            return std::nullopt;
        }
        const char* name = SDL_GameControllerName(controller);
        GamepadConnection connection{id, name != nullptr ? name : "Gamepad", true};
        QV_LOG_INFO("Gamepad connected: {}", connection.name);
        return connection;
    }

    std::optional<GamepadConnection> close_gamepad(SDL_JoystickID id) {
        // An id that is not in the map, such as a pad that could not be opened, gives no event: a
        // disconnection is reported only for a pad whose connection was.
        auto it = gamepads.find(id);
        if (it == gamepads.end()) {
            return std::nullopt;
        }
        // Asked for before the close, while the controller that the name belongs to is still open.
        const char* name = SDL_GameControllerName(it->second);
        GamepadConnection connection{id, name != nullptr ? name : "Gamepad", false};
        SDL_GameControllerClose(it->second);
        gamepads.erase(it);
        QV_LOG_INFO("Gamepad disconnected: {}", connection.name);
        return connection;
    }

    // The swap interval belongs to the current context, so the context has to be made current
    // first, as open does. Each mode other than AutoVsync turns the waiting off.
    void apply_present_mode(PresentMode mode) {
        if (mode == PresentMode::AutoVsync) {
            // Adaptive sync where the driver has it, plain sync otherwise.
            if (SDL_GL_SetSwapInterval(-1) != 0 && SDL_GL_SetSwapInterval(1) != 0) {
                QV_LOG_WARN("Vertical sync is not available: {}", SDL_GetError());
            }
        } else if (SDL_GL_SetSwapInterval(0) != 0) {
            // Drivers without swap control never wait for the display anyway.
            QV_LOG_DEBUG("Could not turn vertical sync off: {}", SDL_GetError());
        }
    }

    // Remembers where the pointer was taken from the lock to the release, both in apply_cursor.
    // While it is held, apply does not put the pointer back after a change of mode.
    PointerHold pointer_hold;

    // Goes from any cursor state to the asked one, and the order matters. On locking, the pointer
    // is placed and boxed in before relative mode starts; on unlocking, relative mode and the grab
    // end first, then the box goes and the pointer is put back.
    void apply_cursor(const CursorOptions& cursor) {
        SDL_ShowCursor(cursor.visible ? SDL_ENABLE : SDL_DISABLE);
        const bool locked = cursor.grab_mode == CursorGrabMode::Locked;
        // Only on the way into the lock. A change of visibility during a lock comes through here
        // as well, and must not replace the remembered place with a new one.
        if (locked && !pointer_hold.held()) {
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(window, &width, &height);
            const auto pointer = pointer_in_window(window);
            const PointerPlace place = pointer_hold.lock(pointer, width, height);
            // Before the lock: a warp under it only moves SDL's idea of the pointer.
            if (pointer != place) SDL_WarpMouseInWindow(window, place.x, place.y);
            // A box of one pixel: the locked motion still arrives whole, the pointer stays put.
            const SDL_Rect box{place.x, place.y, 1, 1};
            if (SDL_SetWindowMouseRect(window, &box) != 0) {
                QV_LOG_DEBUG("The pointer is not held in place while locked: {}", SDL_GetError());
            }
        }
        // A failure is worth a warning only when a lock was wanted; the grab below is still set,
        // so the pointer is at least kept in the window where that works.
        if (SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE) != 0 && locked) {
            QV_LOG_WARN("Could not lock the cursor: {}", SDL_GetError());
        }
        // Both confining and locking grab the mouse: every grab mode but None.
        SDL_SetWindowMouseGrab(window, cursor.grab_mode != CursorGrabMode::None ? SDL_TRUE : SDL_FALSE);
        if (!locked) {
            // Yields a place only if a lock was held, so a change between two unlocked states
            // leaves the pointer where it is.
            if (auto place = pointer_hold.release()) {
                // A null rectangle lifts the one pixel box. It has to go before the warp below,
                // which would otherwise be aimed at a pointer still shut in.
                SDL_SetWindowMouseRect(window, nullptr);
                // SDL lets go of it where its own idea of the pointer went with the locked motion, and
                // a window that lost the focus meanwhile could not hold it: it comes back to where it
                // was taken.
                if (pointer_in_window(window) != place) SDL_WarpMouseInWindow(window, place->x, place->y);
            }
        }
        // Locking hides the cursor by itself; a visible locked cursor shows where it was held.
        if (locked && cursor.visible) {
            SDL_ShowCursor(SDL_ENABLE);
        }
    }

    void apply_icon(const std::optional<WindowIcon>& icon) {
        // Four bytes a pixel, so 32x32 needs exactly 4096. The product is taken in size_t so that
        // large sides do not overflow. An icon of width 0 with no data would pass the size test as
        // 0 == 0, hence the test of the width. Without a usable icon the window keeps the one it
        // has.
        if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4 ||
            icon->width == 0) {
            return;
        }
        // The surface borrows the icon's pixels instead of copying them, with rows of width * 4
        // bytes (128 for a width of 32). That holds because SDL_SetWindowIcon makes its own copy
        // and the surface is freed before this returns; freeing it leaves the borrowed pixels
        // alone. The const_cast is there for SDL's signature, nothing writes through it.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(icon->rgba.data()), static_cast<int>(icon->width),
            static_cast<int>(icon->height), 32, static_cast<int>(icon->width * 4),
            SDL_PIXELFORMAT_RGBA32);
        if (surface != nullptr) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }

    // Moves between windowed, borderless and exclusive full screen. Borderless keeps the desktop's
    // mode; exclusive may switch the monitor to another one, and falls back to borderless if that
    // fails.
    void apply_mode(const Window& desc) {
        const auto& mode = desc.mode;
        if (mode.kind == WindowMode::Kind::Windowed) {
            SDL_SetWindowFullscreen(window, 0);
            return;
        }
        int display = display_index(window, mode.monitor);
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(display, &bounds);
        // SDL goes full screen on the display the window is on, so for another display the window
        // is moved there first, out of full screen, since a full-screen window does not follow a
        // new position.
        if (SDL_GetWindowDisplayIndex(window) != display) {
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
        }
        if (mode.kind == WindowMode::Kind::BorderlessFullscreen) {
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_DisplayMode wanted{};
        // The starting point, which stands when no video mode was asked for or when neither search
        // below finds one.
        SDL_GetDesktopDisplayMode(display, &wanted);
        if (mode.video_mode && exact_display_mode(display, *mode.video_mode, wanted)) {
            // A mode the monitor lists is taken as it is, bit depth included.
        } else if (mode.video_mode) {
            SDL_DisplayMode request{};
            request.w = static_cast<int>(mode.video_mode->width);
            request.h = static_cast<int>(mode.video_mode->height);
            // Back to SDL's whole hertz, with the fraction cut off: 59940 becomes 59. The format
            // is left at 0, which lets SDL go by the desktop's.
            request.refresh_rate = static_cast<int>(mode.video_mode->refresh_rate_millihertz / 1000);
            SDL_DisplayMode closest{};
            // Null when the display has no mode large enough; the desktop's mode is kept then.
            if (SDL_GetClosestDisplayMode(display, &request, &closest) != nullptr) {
                wanted = closest;
            }
        }
        // Has to come before the switch: SDL_WINDOW_FULLSCREEN takes the mode that is set on the
        // window at that moment.
        SDL_SetWindowDisplayMode(window, &wanted);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
            QV_LOG_WARN("Exclusive full screen failed ({}); using borderless", SDL_GetError());
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }

    // Automatic leaves the window where it is. In the centred case the display number is packed
    // into both coordinates, and SDL works out the middle itself.
    void apply_position(const WindowPosition& position) {
        switch (position.kind) {
        case WindowPosition::Kind::Automatic:
            break;
        case WindowPosition::Kind::Centered: {
            int display = display_index(window, position.monitor);
            SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
            break;
        }
        case WindowPosition::Kind::At:
            SDL_SetWindowPosition(window, position.x, position.y);
            break;
        }
    }
};

DesktopWindow::DesktopWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here and not in the header, because destroying the unique_ptr needs the whole of State,
// which only this file has.
DesktopWindow::~DesktopWindow() = default;

// Opens in the order the parts need: display, OpenGL attributes, window, context, then the
// settings that need a window or a current context. On failure the error is returned as text, and
// the local State takes down whatever already exists.
std::expected<std::unique_ptr<DesktopWindow>, std::string> DesktopWindow::open(const Window& desc) {
    if (auto started = open_display(); !started) {
        return std::unexpected(started.error());
    }
    // The attributes come before SDL_CreateWindow, as the pixel format is fixed along with the
    // window; set later they would not reach it.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window receives finished pictures only (tone mapped, then the interface over them, and
    // neither tests depth or stencil): every pass that does draws into targets of its own. Without
    // the two buffers the window holds 4 bytes a pixel less, which a software rasteriser keeps in
    // memory.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);

    // With high DPI allowed, the drawable may have more pixels than the window has units, which is
    // why physical_width and physical_height ask for the drawable's size.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!desc.decorations) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (!desc.visible) {
        flags |= SDL_WINDOW_HIDDEN;
    }
    if (desc.maximize_request) {
        flags |= SDL_WINDOW_MAXIMIZED;
    }
    // Kept for an automatic position, leaving the placing to the system.
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    if (desc.position.kind == WindowPosition::Kind::Centered) {
        // There is no window yet, so the current monitor means display 0 here.
        int display = display_index(nullptr, desc.position.monitor);
        x = y = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else if (desc.position.kind == WindowPosition::Kind::At) {
        x = desc.position.x;
        y = desc.position.y;
    }
    // The resolution is in physical pixels and SDL wants window units: 1280 at a scale of 1.5
    // gives 853.33, rounded to 853. An override takes the place of the reported scale, and neither
    // side goes below 1. apply does the same sum, and the two have to agree.
    const float scale = desc.resolution.scale_factor_override.value_or(desc.resolution.scale_factor);
    const int width = std::max(1, static_cast<int>(std::lround(desc.resolution.width / scale)));
    const int height = std::max(1, static_cast<int>(std::lround(desc.resolution.height / scale)));

    auto state = std::make_unique<State>();
    state->window = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, flags);
    if (state->window == nullptr) {
        return std::unexpected(std::string("Could not open a window: ") + SDL_GetError());
    }
    state->context = SDL_GL_CreateContext(state->window);
    if (state->context == nullptr) {
        return std::unexpected(std::string("Could not create an OpenGL 4.5 core context: ") +
                               SDL_GetError());
    }
    // Before the present mode, which acts on the current context.
    SDL_GL_MakeCurrent(state->window, state->context);
    state->apply_present_mode(desc.present_mode);
    state->apply_mode(desc);
    state->apply_cursor(desc.cursor);
    state->apply_icon(desc.icon);
    state->applied = desc;
    // The window may have gained or missed the focus while it was being created, so the first
    // value is read from the flags; from here on the events tell.
    state->focused = (SDL_GetWindowFlags(state->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    // The pads already plugged in wait as events in SDL's queue and are opened by the first
    // poll_events.
    state->start_gamepads();
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(state)));
}

// Carries the differences between `desc` and the last applied description over to the window, and
// does nothing when they are equal. The three requests (restore, maximize, focus) are not compared
// with the old ones: one left set acts again each time something else in the description changes.
void DesktopWindow::apply(const Window& desc) {
    auto& s = *state_;
    if (desc == s.applied) {
        return;
    }
    // A reference, not a copy, so s.applied must not be written before the last comparison is
    // done.
    const auto& old = s.applied;
    if (desc.title != old.title) {
        SDL_SetWindowTitle(s.window, desc.title.c_str());
    }
    if (desc.present_mode != old.present_mode) {
        s.apply_present_mode(desc.present_mode);
    }
    if (desc.resizable != old.resizable) {
        SDL_SetWindowResizable(s.window, desc.resizable ? SDL_TRUE : SDL_FALSE);
    }
    if (desc.decorations != old.decorations) {
        SDL_SetWindowBordered(s.window, desc.decorations ? SDL_TRUE : SDL_FALSE);
    }
    if (desc.visible != old.visible) {
        desc.visible ? SDL_ShowWindow(s.window) : SDL_HideWindow(s.window);
    }
    // Out of the maximized state first, so a full-screen switch starts from the plain window.
    if (desc.restore_request) {
        SDL_RestoreWindow(s.window);
    }
    if (desc.mode != old.mode) {
        // After a change of mode SDL puts the pointer back where its own window last saw it, which
        // is long past once the pointer went on over a web view: it stays where it is instead. A
        // locked pointer is held by the lock.
        const auto pointer = s.pointer_hold.held() ? std::nullopt : pointer_on_screen(s.window);
        s.apply_mode(desc);
        if (pointer && pointer_on_screen(s.window) != pointer) SDL_WarpMouseGlobal(pointer->x, pointer->y);
    }
    // Only for a windowed window, as full screen takes its size from the display. It comes after
    // the mode, so a description that leaves full screen and sets a new size at once gets both.
    if (desc.resolution != old.resolution && desc.mode.kind == WindowMode::Kind::Windowed) {
        const float scale =
            desc.resolution.scale_factor_override.value_or(desc.resolution.scale_factor);
        SDL_SetWindowSize(s.window,
                          std::max(1, static_cast<int>(std::lround(desc.resolution.width / scale))),
                          std::max(1, static_cast<int>(std::lround(desc.resolution.height / scale))));
    }
    if (desc.position != old.position && desc.mode.kind == WindowMode::Kind::Windowed) {
        s.apply_position(desc.position);
    }
    // After the size and the position, so that these set the plain window and do not disturb the
    // maximized one.
    if (desc.maximize_request) {
        SDL_MaximizeWindow(s.window);
    }
    if (desc.focus_request) {
        SDL_RaiseWindow(s.window);
    }
    if (desc.cursor != old.cursor) {
        s.apply_cursor(desc.cursor);
    }
    if (desc.icon != old.icon) {
        s.apply_icon(desc.icon);
    }
    // Last, since `old` looks into it; from here on equal descriptions return at the top.
    s.applied = desc;
}

// Empties SDL's queue without waiting and returns the events in the order they came. What it notes
// in State matters as well as the list: it has to be called regularly for has_focus, take_exposed
// and the gamepads to follow the system.
std::vector<WindowEvent> DesktopWindow::poll_events() {
    std::vector<WindowEvent> events;
    SDL_Event event;
    const Uint32 own_id = SDL_GetWindowID(state_->window);
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        // Also where SIGINT, SIGTERM and a hang-up arrive. SDL adds a quit of its own when the
        // last window is closed, so one click can give two CloseRequested, and the receiver must
        // bear a repeat.
        case SDL_QUIT:
            events.emplace_back(CloseRequested{});
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != own_id) {
                break;
            }
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                events.emplace_back(CloseRequested{});
                break;
            // These make no event of their own; they only mark that the picture needs drawing
            // again, which take_exposed hands on.
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                state_->exposed = true;
                break;
            // Sent for a change of size by the program as well as by the user. SDL's RESIZED
            // follows it for some of the same changes and goes to the default below, so one change
            // is not reported twice. The numbers are window units, not pixels.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                state_->exposed = true;
                events.emplace_back(WindowResized{static_cast<float>(event.window.data1),
                                                  static_cast<float>(event.window.data2)});
                break;
            case SDL_WINDOWEVENT_MOVED:
                events.emplace_back(WindowMoved{event.window.data1, event.window.data2});
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                state_->focused = true;
                events.emplace_back(WindowFocused{true});
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                state_->focused = false;
                events.emplace_back(WindowFocused{false});
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Goes by the scancode, the key's place on the keyboard, so the layout does not
            // matter. A held key repeats as further presses, since SDL's repeat mark is not looked
            // at.
            events.emplace_back(KeyboardInput{key_from_scancode(event.key.keysym.scancode),
                                              event.type == SDL_KEYDOWN});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (auto button = mouse_button(event.button.button)) {
                events.emplace_back(MouseButtonInput{*button, event.type == SDL_MOUSEBUTTONDOWN});
            }
            break;
        case SDL_MOUSEMOTION:
            // Each movement gives two events: how far the mouse went, then where the pointer is.
            // Under a lock the first is the one to use, because the pointer itself is held still.
            events.emplace_back(MouseMotion{static_cast<float>(event.motion.xrel),
                                            static_cast<float>(event.motion.yrel)});
            events.emplace_back(CursorMoved{static_cast<float>(event.motion.x),
                                            static_cast<float>(event.motion.y)});
            break;
        case SDL_MOUSEWHEEL:
            // The precise values keep the fractions of a notch that touchpads and smooth wheels
            // send.
            events.emplace_back(MouseWheel{event.wheel.preciseX, event.wheel.preciseY});
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // The same field has two meanings: for an added device it is the device index, for a
            // removed one the instance id.
            if (auto connection = state_->open_gamepad(event.cdevice.which)) {
                events.emplace_back(std::move(*connection));
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto connection = state_->close_gamepad(event.cdevice.which)) {
                events.emplace_back(std::move(*connection));
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (auto button = gamepad_button(event.cbutton.button)) {
                events.emplace_back(GamepadButtonInput{event.cbutton.which, *button,
                                                       event.type == SDL_CONTROLLERBUTTONDOWN});
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (auto axis = gamepad_axis(event.caxis)) {
                events.emplace_back(*axis);
            }
            break;
        default:
            break;
        }
    }
    return events;
}

// Waits without taking anything: with a null event SDL leaves what came in the queue for the next
// poll_events. True means an event is there, false that the time ran out or the wait failed.
bool DesktopWindow::wait_event(std::chrono::milliseconds timeout) {
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout.count())) != 0;
}

// May wait for the display, depending on the interval apply_present_mode has set.
void DesktopWindow::swap_buffers() { SDL_GL_SwapWindow(state_->window); }

// Reads and clears in one go, so one exposure is answered with true once. The first call after
// opening is true as well, since the flag starts set.
bool DesktopWindow::take_exposed() { return std::exchange(state_->exposed, false); }

void* DesktopWindow::gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

// The drawable's width in pixels, to be used for viewports and targets; on a scaled display it can
// be larger than the width in a WindowResized event.
std::uint32_t DesktopWindow::physical_width() const {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(state_->window, &w, &h);
    return static_cast<std::uint32_t>(w);
}

std::uint32_t DesktopWindow::physical_height() const {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(state_->window, &w, &h);
    return static_cast<std::uint32_t>(h);
}

bool DesktopWindow::has_focus() const { return state_->focused; }

// Asked of SDL each time, unlike the focus, so a maximizing by the user shows too.
bool DesktopWindow::is_maximized() const {
    return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MAXIMIZED) != 0;
}

// The same numbering as the list from monitors(); nothing when SDL cannot tell which display the
// window is on.
std::optional<std::size_t> DesktopWindow::monitor_index() const {
    int index = SDL_GetWindowDisplayIndex(state_->window);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

// The one way from outside to the SDL window behind state_, so that other SDL code need not know
// State.
struct SdlAccess {
    static SDL_Window* get(const DesktopWindow& window) { return window.state_->window; }
};

// The pointer is only lent: the DesktopWindow destroys the window with itself, so it must not be
// kept longer than that or destroyed by the caller.
SDL_Window* sdl_window(const DesktopWindow& window) { return SdlAccess::get(window); }

} // namespace engine::window
