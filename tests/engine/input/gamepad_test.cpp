#include "engine/input/gamepad.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::input::GamepadAxis;
using engine::input::GamepadButton;
using engine::input::Gamepads;

TEST(Gamepads, ButtonsOfAllPadsTogetherAndLetGoWhenAPadGoes) {
    Gamepads pads;
    pads.connect(3, "first");
    pads.connect(8, "second");
    ASSERT_EQ(pads.first()->id, 3);

    pads.press(3, GamepadButton::South);
    pads.press(8, GamepadButton::South);
    EXPECT_TRUE(pads.buttons().just_pressed(GamepadButton::South));
    pads.clear();
    // Held on the second pad: letting go on the first does not release it.
    pads.release(3, GamepadButton::South);
    EXPECT_TRUE(pads.buttons().pressed(GamepadButton::South));
    EXPECT_FALSE(pads.buttons().just_released(GamepadButton::South));
    EXPECT_FALSE(pads.find(3)->buttons.pressed(GamepadButton::South));

    // A pad pulled out while a button is held leaves nothing held behind.
    pads.disconnect(8);
    EXPECT_FALSE(pads.buttons().pressed(GamepadButton::South));
    EXPECT_TRUE(pads.buttons().just_released(GamepadButton::South));
    EXPECT_EQ(pads.find(8), nullptr);

    // Events of a pad that is not connected change nothing.
    pads.press(8, GamepadButton::Start);
    pads.set_axis(8, GamepadAxis::LeftStickX, 1.0f);
    EXPECT_FALSE(pads.buttons().pressed(GamepadButton::Start));

    // Losing the focus lets go of everything.
    pads.press(3, GamepadButton::North);
    pads.release_all();
    EXPECT_FALSE(pads.buttons().pressed(GamepadButton::North));
    EXPECT_FALSE(pads.find(3)->buttons.pressed(GamepadButton::North));
}

TEST(Gamepads, AxesAreClampedAndTriggersPressTheirButtons) {
    Gamepads pads;
    pads.connect(1, "pad");
    struct Case {
        GamepadAxis axis;
        float value, stored;
    };
    for (Case c : {Case{GamepadAxis::LeftStickX, -1.00003f, -1.0f}, Case{GamepadAxis::RightStickY, 0.25f, 0.25f},
                   Case{GamepadAxis::RightStickX, NAN, 0.0f}, Case{GamepadAxis::LeftZ, -0.5f, 0.0f},
                   Case{GamepadAxis::RightZ, 2.0f, 1.0f}}) {
        pads.set_axis(1, c.axis, c.value);
        EXPECT_EQ(pads.first()->axis(c.axis), c.stored) << int(c.axis);
    }

    // The right trigger's button follows its travel, with a gap between press and release.
    struct Step {
        float value;
        bool pressed, just_pressed;
    };
    pads.set_axis(1, GamepadAxis::RightZ, 0.0f);
    pads.clear();
    for (Step s : {Step{0.45f, false, false}, Step{0.5f, true, true}, Step{0.45f, true, false},
                   Step{0.8f, true, false}, Step{0.39f, false, false}, Step{0.6f, true, true}}) {
        pads.set_axis(1, GamepadAxis::RightZ, s.value);
        SCOPED_TRACE(s.value);
        EXPECT_EQ(pads.buttons().pressed(GamepadButton::RightTrigger2), s.pressed);
        EXPECT_EQ(pads.buttons().just_pressed(GamepadButton::RightTrigger2), s.just_pressed);
        EXPECT_FALSE(pads.buttons().pressed(GamepadButton::LeftTrigger2));
        pads.clear();
    }
}

}  // namespace
