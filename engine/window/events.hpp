#pragma once

#include <variant>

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

using WindowEvent = std::variant<CloseRequested, WindowResized, WindowMoved, WindowFocused,
                                 KeyboardInput, MouseButtonInput, MouseMotion, MouseWheel,
                                 CursorMoved>;

} // namespace engine::window
