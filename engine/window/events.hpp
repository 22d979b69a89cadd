#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "engine/input/gamepad.hpp"
#include "engine/input/key_code.hpp"

namespace engine::window {

struct CloseRequested {};
struct WindowResized {
    float width;
    float height;
};
struct WindowMoved {
    int x;
    int y;
};
struct WindowFocused {
    bool focused;
};
struct KeyboardInput {
    input::KeyCode key;
    bool pressed;
};
struct MouseButtonInput {
    input::MouseButton button;
    bool pressed;
};
// Raw device motion: arrives whether or not the cursor moves.
struct MouseMotion {
    float dx;
    float dy;
};
struct MouseWheel {
    float x;
    float y;
};
struct CursorMoved {
    float x;
    float y;
};
// A gamepad came or went; `id` names it in the events that follow.
struct GamepadConnection {
    std::int32_t id;
    std::string name;
    bool connected;
};
struct GamepadButtonInput {
    std::int32_t id;
    input::GamepadButton button;
    bool pressed;
};
// Sticks in [-1, 1] with y up, triggers in [0, 1].
struct GamepadAxisChanged {
    std::int32_t id;
    input::GamepadAxis axis;
    float value;
};

using WindowEvent = std::variant<CloseRequested, WindowResized, WindowMoved, WindowFocused,
                                 KeyboardInput, MouseButtonInput, MouseMotion, MouseWheel,
                                 CursorMoved, GamepadConnection, GamepadButtonInput,
                                 GamepadAxisChanged>;

} // namespace engine::window
