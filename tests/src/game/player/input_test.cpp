/*
 * Puts raw key, mouse button and gamepad state into a small world and checks the actions, axes,
 * labels and cursor state that come out. Settings become an InputMap when the fixture is built; a
 * test then presses devices, and a frame turns them into the ActionState before dropping the
 * button edges, so presses must come before the frame that should see them. Dead-zone, label and
 * cursor tests do without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/window/window.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/input/label.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::input {
namespace {

namespace uc = qv_config::user_config;
using engine::input::ButtonInput;
using engine::input::KeyCode;
using engine::input::MouseButton;

struct Inputs {
    engine::World world;
    explicit Inputs(const uc::ControlSettings& controls = {}) {
        world.insert_resource(build_input_map(controls));
        world.init_resource<ActionState>();
        world.init_resource<ButtonInput<KeyCode>>();
        world.init_resource<ButtonInput<MouseButton>>();
        world.init_resource<GamepadState>();
    }
    ButtonInput<KeyCode>& keys() { return world.resource_mut<ButtonInput<KeyCode>>(); }
    // Actions are updated before the button edges are cleared, or a press would be lost before
    // anything read it. Gamepad state is left alone, so a test resets it itself. The returned
    // reference points into the world, so the next call changes what it shows.
    const ActionState& frame() {
        update_action_state(world);
        keys().clear();
        world.resource_mut<ButtonInput<MouseButton>>().clear();
        return world.resource<ActionState>();
    }
};

TEST(InputActions, APressAndReleaseInsideOneFrameFiresOnce) {
    Inputs in;
    in.world.resource_mut<ButtonInput<MouseButton>>().press(MouseButton::Left);
    in.world.resource_mut<ButtonInput<MouseButton>>().release(MouseButton::Left);
    // The button is already up when this frame runs, so Fire has to come from the recorded press
    // and not from the held state.
    const ActionState& first = in.frame();
    EXPECT_TRUE(first.just_pressed(Action::Fire));
    EXPECT_TRUE(first.pressed(Action::Fire));
    const ActionState& second = in.frame();
    EXPECT_FALSE(second.just_pressed(Action::Fire));
    EXPECT_FALSE(second.pressed(Action::Fire));
}

// A menu's click takes the left button for its frame only, and only that button.
TEST(InputActions, AClickAMenuTookIsNoPressOfTheGame) {
    uc::ControlSettings controls;
    controls.bindings.fire.alt = uc::BindingInput(uc::KeyCode::KeyF);
    Inputs in(controls);
    const auto click = [&](bool taken) {
        auto& mouse = in.world.resource_mut<ButtonInput<MouseButton>>();
        mouse.press(MouseButton::Left);
        mouse.release(MouseButton::Left);
        // Taking comes after the press is recorded and before the frame reads it; later, Fire
        // would already have seen it.
        if (taken) take_click(in.world);
    };
    click(true);
    EXPECT_FALSE(in.frame().pressed(Action::Fire));

    click(true);
    in.keys().press(KeyCode::KeyF);
    EXPECT_TRUE(in.frame().just_pressed(Action::Fire)) << "the fire key is no click";
    // A frame with nothing down lets Fire go up, so the click below starts a new press.
    in.keys().release_all();
    in.frame();

    click(false);
    EXPECT_TRUE(in.frame().just_pressed(Action::Fire)) << "the next click is the game's";
}

TEST(InputActions, MoveFromKeysAltKeysAndStick) {
    uc::ControlSettings controls;
    controls.bindings.forward.alt = uc::BindingInput(uc::KeyCode::ArrowUp);
    Inputs in(controls);
    in.keys().press(KeyCode::KeyW);
    in.keys().press(KeyCode::ArrowUp);
    in.keys().press(KeyCode::KeyD);
    EXPECT_EQ(in.frame().axis_pair(Action::Move), glm::vec2(1, 1)) << "both forward keys read no more than 1";
    in.keys().release_all();
    // A dead zone of 0.1 stretches the rest to the full range: (0.55 - 0.1) / (1 - 0.1) = 0.5.
    in.world.resource_mut<GamepadState>().left_stick = {0.55f, 0.0f};
    EXPECT_NEAR(in.frame().axis_pair(Action::Move).x, 0.5f, 1e-5f);

    // W is down and the stick still stands at 0.55, yet a disabled Move must read zero from both
    // and stay disabled through the update.
    in.world.resource_mut<ActionState>().disable(Action::Move);
    in.keys().press(KeyCode::KeyW);
    EXPECT_EQ(in.frame().axis_pair(Action::Move), glm::vec2(0, 0));
}

TEST(InputActions, UnsetForwardStillLeavesTheOtherDirections) {
    uc::ControlSettings controls;
    controls.bindings.forward = {};
    InputMap map = build_input_map(controls);
    // An unset binding leaves NoButton in its slot and keeps the pad; dropping the pad would lose
    // back, left and right too.
    for (const VirtualDPad& pad : map[Action::Move].dpads) EXPECT_TRUE(std::holds_alternative<NoButton>(pad.up));
    Inputs in(controls);
    in.keys().press(KeyCode::KeyS);
    EXPECT_EQ(in.frame().axis_pair(Action::Move), glm::vec2(0, -1));
}

TEST(InputActions, ButtonsFromTheirBindings) {
    uc::ControlSettings controls;
    controls.bindings.jump.alt = uc::BindingInput(uc::MouseButton::back());
    Inputs in(controls);
    in.world.resource_mut<ButtonInput<MouseButton>>().press(MouseButton::Back);
    EXPECT_TRUE(in.frame().pressed(Action::Jump));
    in.world.resource_mut<GamepadState>().pressed = {GamepadButton::Start};
    EXPECT_TRUE(in.frame().pressed(Action::Pause));
    in.world.resource_mut<GamepadState>().pressed.clear();
    // Right stays down over both frames below: the first reports the press, the second a held
    // button.
    in.world.resource_mut<ButtonInput<MouseButton>>().press(MouseButton::Right);
    EXPECT_TRUE(in.frame().pressed(Action::Zoom));
    EXPECT_FALSE(in.frame().just_pressed(Action::Zoom)) << "held, not pressed again";
}

TEST(InputActions, CircularDeadZone) {
    struct Case {
        float deadzone, deflection, expected;
    };
    // Where (d - z) / (1 - z) breaks down, the result must still be finite and in range: a zone of
    // 1 would divide 0 by 0, a zone of 5 at 0.5 would give -4.5 / -4 = 1.125 and not 0, and NaN
    // counts as no dead zone.
    for (Case c : {Case{0.1f, 0.1f, 0.0f}, Case{0.1f, 0.55f, 0.5f}, Case{0.1f, 1.0f, 1.0f}, Case{0.0f, 0.3f, 0.3f},
                   Case{1.0f, 1.0f, 1.0f}, Case{5.0f, 0.5f, 0.0f}, Case{NAN, 0.3f, 0.3f}}) {
        SCOPED_TRACE(c.deadzone);
        glm::vec2 v = apply_deadzone({0.0f, c.deflection}, c.deadzone);
        EXPECT_NEAR(v.y, c.expected, 1e-5f);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    }
    // Circular: a diagonal inside the radius reads zero on both axes.
    EXPECT_EQ(apply_deadzone({0.06f, 0.06f}, 0.1f), glm::vec2(0.0f));
}

TEST(KeyBindingLabel, TheInputsShortTextOrUnboundIn16PxOfTheGivenFont) {
    // No font is loaded; a handle from a fixed id is enough to compare.
    const auto font = engine::asset::Handle<engine::asset::Font>::weak(engine::asset::AssetId<engine::asset::Font>::fixed(7));
    struct Case {
        std::optional<uc::BindingInput> input;
        const char* text;
    };
    for (const Case& c : {Case{std::nullopt, "Unbound"}, Case{uc::BindingInput(uc::KeyCode::KeyW), "W"},
                          Case{uc::BindingInput(uc::KeyCode::Escape), "Esc"},
                          Case{uc::BindingInput(uc::KeyCode::ShiftLeft), "LShift"},
                          Case{uc::BindingInput(uc::MouseButton::right()), "Mouse Right"}}) {
        SCOPED_TRACE(c.text);
        auto [text, text_font] = key_binding_label(c.input, font);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text_font.font, font);
        EXPECT_EQ(text_font.font_size, 16.0f);
        EXPECT_FLOAT_EQ(text_font.line_height, 1.2f);
    }
}

TEST(CursorCapture, LockHidesAndUnlockShowsAndStaleMotionIsDropped) {
    engine::World world;
    world.init_resource<engine::window::Window>();
    world.insert_resource(engine::input::AccumulatedMouseMotion{30, 40});
    // Motion gathered before the capture must go, or the view would jump by it.
    clear_mouse_inputs(world);
    lock_mouse(world);
    EXPECT_EQ(world.resource<engine::input::AccumulatedMouseMotion>().dx, 0.0f);
    EXPECT_EQ(world.resource<engine::window::Window>().cursor.grab_mode, engine::window::CursorGrabMode::Locked);
    EXPECT_FALSE(world.resource<engine::window::Window>().cursor.visible);
    unlock_mouse(world);
    EXPECT_EQ(world.resource<engine::window::Window>().cursor.grab_mode, engine::window::CursorGrabMode::None);
    EXPECT_TRUE(world.resource<engine::window::Window>().cursor.visible);

    // The middle button does nothing while unfocusing is off (the default).
    lock_mouse(world);
    world.init_resource<UnfocusEnabled>();
    // The button stays down through both calls below, so the flag alone decides between them.
    world.init_resource<ButtonInput<MouseButton>>().press(MouseButton::Middle);
    unlock_cursor_with_middle_mouse(world);
    EXPECT_EQ(world.resource<engine::window::Window>().cursor.grab_mode, engine::window::CursorGrabMode::Locked);
    world.resource_mut<UnfocusEnabled>().value = true;
    unlock_cursor_with_middle_mouse(world);
    EXPECT_EQ(world.resource<engine::window::Window>().cursor.grab_mode, engine::window::CursorGrabMode::None);
}

}  // namespace
}  // namespace quorvex::game::input
