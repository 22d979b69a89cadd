#include "engine/window/desktop_window.hpp"
#include "engine/window/sdl_state.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace engine::window;

using GetString = const unsigned char* (*)(unsigned int);
using GetInteger = void (*)(unsigned int, int*);
constexpr unsigned int gl_version = 0x1F02;
constexpr unsigned int gl_major = 0x821B;
constexpr unsigned int gl_minor = 0x821C;
constexpr unsigned int gl_profile_mask = 0x9126;
constexpr int gl_core_profile_bit = 0x1;

class DesktopWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        }
    }
};

TEST_F(DesktopWindowTest, OpensWithAnOpenGl45CoreContext) {
    Window desc;
    desc.title = "window test";
    desc.resolution = {320, 180};
    desc.present_mode = PresentMode::AutoNoVsync;
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    auto get_integer = reinterpret_cast<GetInteger>(DesktopWindow::gl_proc_address("glGetIntegerv"));
    ASSERT_NE(get_integer, nullptr);
    int major = 0;
    int minor = 0;
    int profile = 0;
    get_integer(gl_major, &major);
    get_integer(gl_minor, &minor);
    get_integer(gl_profile_mask, &profile);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(profile & gl_core_profile_bit);
    EXPECT_EQ((*window)->physical_width(), 320u);
    EXPECT_EQ((*window)->physical_height(), 180u);
    EXPECT_NE((*window)->native_handle(), 0u);
    (*window)->swap_buffers();
}

TEST_F(DesktopWindowTest, KeysArriveByPhysicalPosition) {
    Window desc;
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    (*window)->poll_events();
    // Pushed as the system would deliver them: the scancode decides, not the layout's character.
    for (auto [scancode, down] : {std::pair{SDL_SCANCODE_F11, true},
                                  std::pair{SDL_SCANCODE_KP_ENTER, true},
                                  std::pair{SDL_SCANCODE_LALT, false}}) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDLK_q;
        SDL_PushEvent(&event);
    }
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    SDL_PushEvent(&motion);

    std::vector<KeyboardInput> keys;
    std::vector<MouseMotion> motions;
    for (const auto& event : (*window)->poll_events()) {
        if (auto key = std::get_if<KeyboardInput>(&event)) {
            keys.push_back(*key);
        } else if (auto m = std::get_if<MouseMotion>(&event)) {
            motions.push_back(*m);
        }
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, engine::input::KeyCode::F11);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_EQ(keys[1].key, engine::input::KeyCode::NumpadEnter);
    EXPECT_EQ(keys[2].key, engine::input::KeyCode::AltLeft);
    EXPECT_FALSE(keys[2].pressed);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0].dx, 5);
    EXPECT_EQ(motions[0].dy, -3);
}

TEST_F(DesktopWindowTest, AppliesChangedDescriptions) {
    Window desc;
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    desc.title = "renamed";
    desc.resolution = {400, 200};
    desc.cursor = {false, CursorGrabMode::Locked};
    (*window)->apply(desc);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    desc.cursor = {};
    (*window)->apply(desc);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    (*window)->poll_events();
    EXPECT_EQ((*window)->physical_width(), 400u);
}

// Where the display server has the pointer: SDL's own answer is a cache.
std::optional<std::pair<int, int>> pointer_on_screen() {
    FILE* pipe = ::popen("xdotool getmouselocation --shell 2>/dev/null", "r");
    if (pipe == nullptr) return std::nullopt;
    std::optional<int> x;
    std::optional<int> y;
    char line[64];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        if (std::strncmp(line, "X=", 2) == 0) x = std::atoi(line + 2);
        if (std::strncmp(line, "Y=", 2) == 0) y = std::atoi(line + 2);
    }
    ::pclose(pipe);
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

// A lock holds the pointer where the player left it (or in the window's middle when it was
// elsewhere), and letting go leaves it there, not where the locked motion would take it:
// aiming would put it on whatever the next screen shows there. Where the pointer is
// comes from the display server, not from what the window last saw of it: over a web view or
// another program's window the pointer moves without the game window hearing of it.
TEST_F(DesktopWindowTest, ALockHoldsThePointerWhereItWasTakenAndLeavesItThere) {
    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    Window desc;
    desc.title = "pointer test";
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    SDL_Window* sdl = sdl_window(**window);
    (void)std::system("xdotool search --name '^pointer test$' windowfocus --sync > /dev/null 2>&1");
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(sdl, &left, &top);
    const struct {
        const char* name;
        int x, y;
        // Moved there by another program after the window last looked, at (x, y).
        std::optional<std::pair<int, int>> then;
        int held_x, held_y;
    } cases[] = {
        {"in the window", 40, 30, std::nullopt, 40, 30},
        {"beside the window", 360, 30, std::nullopt, 160, 90},
        {"moved on in the window unseen", 40, 30, std::pair{250, 120}, 250, 120},
        {"moved out of the window unseen", 40, 30, std::pair{360, 30}, 160, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_WarpMouseGlobal(left + c.x, top + c.y);
        (*window)->poll_events();
        if (c.then) {
            // SDL has answered where the pointer is, and keeps that answer until its own window
            // sees the pointer again.
            int seen_x = 0;
            int seen_y = 0;
            SDL_GetGlobalMouseState(&seen_x, &seen_y);
            const std::string move = "xdotool mousemove --sync " + std::to_string(left + c.then->first) + " " +
                                     std::to_string(top + c.then->second) + " > /dev/null 2>&1";
            ASSERT_EQ(std::system(move.c_str()), 0);
        }
        desc.cursor = {false, CursorGrabMode::Locked};
        (*window)->apply(desc);
        // Not --sync: that waits for the pointer to move, which the lock does not let it.
        ASSERT_EQ(std::system("xdotool mousemove_relative -- 90 70 > /dev/null 2>&1"), 0);
        float dx = 0;
        float dy = 0;
        for (int i = 0; i < 400 && (dx != 90 || dy != 70); ++i) {
            for (const auto& event : (*window)->poll_events()) {
                if (const auto* motion = std::get_if<MouseMotion>(&event)) {
                    dx += motion->dx;
                    dy += motion->dy;
                }
            }
            SDL_Delay(5);
        }
        EXPECT_EQ(dx, 90) << "the locked motion arrives whole";
        EXPECT_EQ(dy, 70);
        EXPECT_EQ(pointer_on_screen(), (std::pair{left + c.held_x, top + c.held_y})) << "while locked";
        desc.cursor = {};
        (*window)->apply(desc);
        (*window)->poll_events();
        EXPECT_EQ(pointer_on_screen(), (std::pair{left + c.held_x, top + c.held_y})) << "once let go";
    }
}

// A change of mode (a game that plays full screen) leaves the pointer where it is on the screen,
// not where the game window last saw it: over a web view it moved on without the window hearing.
TEST_F(DesktopWindowTest, AChangeOfModeLeavesThePointerWhereItIs) {
    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    Window desc;
    desc.title = "mode test";
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    SDL_Window* sdl = sdl_window(**window);
    (void)std::system("xdotool search --name '^mode test$' windowfocus --sync > /dev/null 2>&1");
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(sdl, &left, &top);
    SDL_WarpMouseGlobal(left + 40, top + 30);
    (*window)->poll_events();
    const std::string move = "xdotool mousemove --sync " + std::to_string(left + 250) + " " + std::to_string(top + 120) +
                             " > /dev/null 2>&1";
    ASSERT_EQ(std::system(move.c_str()), 0);
    for (auto mode : {WindowMode::borderless(MonitorSelection{}), WindowMode::windowed()}) {
        desc.mode = mode;
        (*window)->apply(desc);
        (*window)->poll_events();
        EXPECT_EQ(pointer_on_screen(), (std::pair{left + 250, top + 120})) << static_cast<int>(mode.kind);
    }
}

// A virtual pad stands in for a plugged-in one: the system announces it, the window opens it and
// its buttons and axes arrive in the standard layout, sticks with y up.
TEST_F(DesktopWindowTest, GamepadsArriveInTheStandardLayout) {
    // Pads are read only while a window of the program has the keyboard; the test's window may not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    Window desc;
    desc.resolution = {320, 180};
    auto window = DesktopWindow::open(desc);
    ASSERT_TRUE(window) << window.error();
    (*window)->poll_events();

    SDL_VirtualJoystickDesc pad{};
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad.name = "Virtual pad";
    const int device = SDL_JoystickAttachVirtualEx(&pad);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();

    std::vector<engine::window::WindowEvent> events;
    auto poll_until = [&](auto&& seen) {
        for (int i = 0; i < 100 && !seen(); ++i) {
            for (auto& e : (*window)->poll_events()) events.push_back(std::move(e));
            SDL_Delay(2);
        }
        return seen();
    };
    auto find = [&]<class E>(auto&& match) -> const E* {
        for (const auto& e : events)
            if (const E* typed = std::get_if<E>(&e); typed && match(*typed)) return typed;
        return nullptr;
    };
    auto connected = [&] { return find.operator()<GamepadConnection>([](const auto& c) { return c.connected; }); };
    ASSERT_TRUE(poll_until(connected));
    const std::int32_t id = connected()->id;
    EXPECT_EQ(connected()->name, "Virtual pad");

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
    auto button = [&](engine::input::GamepadButton b) {
        return find.operator()<GamepadButtonInput>([&](const auto& e) { return e.id == id && e.button == b && e.pressed; });
    };
    auto axis = [&](engine::input::GamepadAxis a, float value) {
        return find.operator()<GamepadAxisChanged>(
            [&](const auto& e) { return e.id == id && e.axis == a && std::abs(e.value - value) < 1e-3f; });
    };
    using engine::input::GamepadAxis;
    using engine::input::GamepadButton;
    EXPECT_TRUE(poll_until([&] {
        return button(GamepadButton::North) && button(GamepadButton::LeftTrigger) &&
               axis(GamepadAxis::LeftStickY, 1.0f) && axis(GamepadAxis::RightStickX, 0.5f) &&
               axis(GamepadAxis::RightZ, 1.0f);
    }));

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    EXPECT_TRUE(poll_until([&] {
        return find.operator()<GamepadConnection>([&](const auto& c) { return c.id == id && !c.connected; });
    }));
}

} // namespace
