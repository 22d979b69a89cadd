#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"

#include <gtest/gtest.h>

namespace {

using engine::input::ButtonInput;
using engine::input::KeyCode;

TEST(ButtonInput, PressedAndJustPressedAcrossFrames) {
    ButtonInput<KeyCode> keys;
    keys.press(KeyCode::KeyW);
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.just_pressed(KeyCode::KeyW));
    // Key repeat delivers the press again while held: not a new press.
    keys.clear();
    keys.press(KeyCode::KeyW);
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    EXPECT_FALSE(keys.just_pressed(KeyCode::KeyW));

    keys.release(KeyCode::KeyW);
    EXPECT_FALSE(keys.pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.just_released(KeyCode::KeyW));
    keys.clear();
    EXPECT_FALSE(keys.just_released(KeyCode::KeyW));

    // Down and up within one frame: seen as just pressed and just released, not held.
    keys.press(KeyCode::Space);
    keys.release(KeyCode::Space);
    EXPECT_TRUE(keys.just_pressed(KeyCode::Space));
    EXPECT_TRUE(keys.just_released(KeyCode::Space));
    EXPECT_FALSE(keys.pressed(KeyCode::Space));

    // Releasing a key never seen going down is not a release.
    keys.clear();
    keys.release(KeyCode::KeyQ);
    EXPECT_FALSE(keys.just_released(KeyCode::KeyQ));

    keys.press(KeyCode::ShiftLeft);
    keys.press(KeyCode::KeyA);
    keys.clear();
    keys.release_all();
    EXPECT_FALSE(keys.any_pressed());
    EXPECT_EQ(keys.get_just_released().size(), 2u);
}

TEST(KeyCode, NamesRoundTrip) {
    for (auto code : {KeyCode::Unidentified, KeyCode::KeyA, KeyCode::F11, KeyCode::AltLeft,
                      KeyCode::NumpadEnter, KeyCode::F24}) {
        EXPECT_EQ(engine::input::key_code_from_name(engine::input::key_code_name(code)), code);
    }
    EXPECT_EQ(engine::input::key_code_name(KeyCode::Enter), "Enter");
    EXPECT_FALSE(engine::input::key_code_from_name("enter"));
}

} // namespace
