#pragma once
// All game input other than raw mouse motion goes through named actions: one ActionState for the
// whole game, updated at the start of every frame from an InputMap built from the user's key
// bindings. Mouse motion for looking is read straight from the frame's accumulated motion.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/ecs/resource.hpp"
#include "engine/input/gamepad.hpp"
#include "engine/input/key_code.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace qv_config::user_config {
struct ControlSettings;
struct KeyBinding;
struct UserSettings;
}  // namespace qv_config::user_config

namespace quorvex::game::input {

enum class Action : std::uint8_t { Move, Look, Jump, Fire, Zoom, ZoomSwitch, Restart, Pause };
inline constexpr std::size_t action_count = 8;

// Gamepad buttons in the standard mapping's order, the order of the bindings' "button<N>" texts.
using GamepadButton = engine::input::GamepadButton;

// The first connected gamepad's buttons and sticks (x right, y up); empty without a gamepad.
struct GamepadState {
    std::vector<GamepadButton> pressed;
    std::vector<GamepadButton> just_pressed;
    glm::vec2 left_stick{0.0f};
    glm::vec2 right_stick{0.0f};
};

// A button that is never pressed: fills the unbound directions of a direction pad.
struct NoButton {
    friend bool operator==(NoButton, NoButton) = default;
};

using InputButton = std::variant<NoButton, engine::input::KeyCode, engine::input::MouseButton, GamepadButton>;

// Four buttons read as a two-axis value: right - left, up - down.
struct VirtualDPad {
    InputButton up, down, left, right;
};

enum class GamepadStick : std::uint8_t { Left, Right };

struct StickBinding {
    GamepadStick stick = GamepadStick::Left;
    // Circular: deflections within it read 0; the rest is rescaled so full deflection reads 1.
    float deadzone = 0.0f;
};

struct ActionBindings {
    std::vector<InputButton> buttons;
    std::vector<VirtualDPad> dpads;
    std::optional<StickBinding> stick;
};

struct InputMap {
    std::array<ActionBindings, action_count> actions;
    ActionBindings& operator[](Action a) { return actions[std::size_t(a)]; }
    const ActionBindings& operator[](Action a) const { return actions[std::size_t(a)]; }
};

// The frame's state of every action. A button is pressed while any of its inputs is held or went
// down this frame, so a press and release inside one frame still reads pressed (and just
// pressed) once. A disabled action reads as not pressed and (0, 0).
class ActionState {
public:
    bool pressed(Action a) const { return !disabled(a) && state(a).pressed; }
    bool just_pressed(Action a) const { return !disabled(a) && state(a).just_pressed; }
    // Each axis clamped to [-1, 1].
    glm::vec2 axis_pair(Action a) const;
    bool disabled(Action a) const { return state(a).disabled; }
    void disable(Action a) { slot(a).disabled = true; }
    void enable(Action a) { slot(a).disabled = false; }

    // For tests and the updater: set what the inputs say.
    void set(Action a, bool pressed, bool just_pressed, glm::vec2 axis = glm::vec2(0.0f)) {
        auto& s = slot(a);
        s.pressed = pressed;
        s.just_pressed = just_pressed;
        s.axis = axis;
    }

private:
    struct Slot {
        bool pressed = false;
        bool just_pressed = false;
        bool disabled = false;
        glm::vec2 axis{0.0f};
    };
    const Slot& state(Action a) const { return slots_[std::size_t(a)]; }
    Slot& slot(Action a) { return slots_[std::size_t(a)]; }
    std::array<Slot, action_count> slots_{};
};

// The map of the user's control settings: Move from the left stick and three direction pads (the
// bindings' key, alt and pad inputs), Look from the right stick, the buttons from their bindings.
InputMap build_input_map(const qv_config::user_config::ControlSettings& controls);
// Adds the set inputs of one binding to an action.
void bind_key_binding(InputMap& map, const qv_config::user_config::KeyBinding& binding, Action action);
// A stick value after its circular dead zone. A dead zone outside [0, 1) (or NaN) is clamped,
// with a warning, so the value stays finite.
glm::vec2 apply_deadzone(glm::vec2 value, float deadzone);

// A menu acted on the left mouse button's click: the actions read that button as up for the rest
// of the frame, so a quick click (down and up within one frame) that leaves a menu for play is
// neither a shot nor the press that starts the countdown. For the click observers of the
// interface's picking, which runs before the actions are read.
void take_click(engine::World& world);

// Copies the first connected gamepad into GamepadState (PreUpdate, before the actions).
void read_gamepad(engine::World& world);
// Reads the keyboard, mouse and gamepad into the ActionState (PreUpdate, after the picking).
void update_action_state(engine::World& world);
// Rebuilds the InputMap when the user settings change (and at the first frame).
void update_inputs(engine::Option<engine::Res<qv_config::user_config::UserSettings>> settings,
                   engine::ResMut<InputMap> map);

// Capture of the cursor while a drill is played.
void lock_mouse(engine::World& world);
void unlock_mouse(engine::World& world);
// Drops the motion gathered before the cursor was captured.
void clear_mouse_inputs(engine::World& world);

// Whether the middle button releases the cursor (and the left one takes it back). Off unless set.
struct UnfocusEnabled {
    bool value = false;
};
void unlock_cursor_with_middle_mouse(engine::World& world);

// The ActionState and InputMap (from the user settings), their per-frame update, and the cursor
// capture on entering and leaving play.
struct InputPlugin {
    void build(engine::App& app);
};
struct UnfocusPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::input
