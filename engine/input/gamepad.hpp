#pragma once
// Gamepads as the window loop reports them: buttons by their place on a standard pad, sticks and
// triggers as axes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/button_input.hpp"

namespace engine::input {

// The buttons of a standard pad, in the standard layout's order: the face buttons by where they
// sit, two extra action buttons some pads have, shoulders (LeftTrigger, RightTrigger) and
// triggers (LeftTrigger2, RightTrigger2), the centre buttons, stick presses, the direction pad.
enum class GamepadButton : std::uint8_t {
    South, East, North, West, C, Z, LeftTrigger, LeftTrigger2, RightTrigger, RightTrigger2,
    Select, Start, Mode, LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight,
};

// Sticks read in [-1, 1] with x to the right and y up; triggers in [0, 1].
enum class GamepadAxis : std::uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY, LeftZ, RightZ };
inline constexpr std::size_t gamepad_axis_count = 6;

// A trigger counts as its button from this far down, and lets go below the lower mark, so a
// finger resting near the point does not chatter.
inline constexpr float trigger_press_threshold = 0.5f;
inline constexpr float trigger_release_threshold = 0.4f;

struct Gamepad {
    // The system's id of the connected device; ids are not reused while the program runs.
    std::int32_t id = 0;
    std::string name;
    ButtonInput<GamepadButton> buttons;
    std::array<float, gamepad_axis_count> axes{};

    float axis(GamepadAxis a) const { return axes[std::size_t(a)]; }
};

// The connected gamepads in the order they arrived, and the buttons of all of them together
// (held while any pad holds it). A resource the window loop keeps.
class Gamepads {
public:
    void connect(std::int32_t id, std::string name);
    // Buttons the pad held are let go.
    void disconnect(std::int32_t id);
    void press(std::int32_t id, GamepadButton button);
    void release(std::int32_t id, GamepadButton button);
    // Values outside the axis's range (or NaN) are clamped into it; a trigger also presses and
    // releases its button.
    void set_axis(std::int32_t id, GamepadAxis axis, float value);
    // Every pad lets go of everything, as when the window loses the focus.
    void release_all();
    // Forgets this frame's changes; runs before the next frame's input arrives.
    void clear();

    const std::vector<Gamepad>& connected() const { return pads_; }
    const Gamepad* first() const { return pads_.empty() ? nullptr : &pads_.front(); }
    const Gamepad* find(std::int32_t id) const;
    // All pads together: what went down this frame on any pad is in its just-pressed set.
    const ButtonInput<GamepadButton>& buttons() const { return any_; }

private:
    Gamepad* find_mut(std::int32_t id);
    void let_go(GamepadButton button);

    std::vector<Gamepad> pads_;
    ButtonInput<GamepadButton> any_;
};

}  // namespace engine::input
