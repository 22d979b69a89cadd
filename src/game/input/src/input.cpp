/*
 * Turns the user's key bindings into an InputMap and, once a frame, the state of the keyboard,
 * mouse and gamepad into the ActionState that the game asks. Settings changes rebuild the map
 * first, then the gamepad is copied into GamepadState, then the actions are read from both, so a
 * new binding counts in the frame it arrives. A menu that handles a click leaves a mark
 * beforehand, which the action update consumes. The rest captures and releases the cursor by
 * editing the window resource as play starts, stops or is unfocused.
 */
#include "quorvex/game/input/input.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/log/log.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/picking.hpp"
#include "engine/window/window.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::input {

namespace uc = qv_config::user_config;
using engine::input::ButtonInput;
using engine::input::KeyCode;
using engine::input::MouseButton;

namespace {

// Maps a configured key or mouse button to the engine's own type, keys by way of their name. An
// input the engine has no counterpart for is logged and gives nullopt, so the action keeps its
// remaining inputs.
std::optional<InputButton> to_input(const uc::BindingInput& input) {
    if (const auto* key = std::get_if<uc::KeyCode>(&input.value)) {
        if (auto code = engine::input::key_code_from_name(uc::key_name(*key))) return InputButton(*code);
        QV_LOG_WARN("The key {} cannot be read on this system; its binding is left out", uc::key_name(*key));
        return std::nullopt;
    }
    // With the key case returned above, the value has to hold a mouse button here; std::get throws
    // for another alternative.
    const auto& button = std::get<uc::MouseButton>(input.value);
    switch (button.kind) {
        case uc::MouseButtonKind::Left: return InputButton(MouseButton::Left);
        case uc::MouseButtonKind::Right: return InputButton(MouseButton::Right);
        case uc::MouseButtonKind::Middle: return InputButton(MouseButton::Middle);
        case uc::MouseButtonKind::Back: return InputButton(MouseButton::Back);
        case uc::MouseButtonKind::Forward: return InputButton(MouseButton::Forward);
        case uc::MouseButtonKind::Other: break;
    }
    QV_LOG_WARN("Mouse button {} cannot be read on this system; its binding is left out", button.other);
    return std::nullopt;
}

std::optional<InputButton> to_input(const uc::GamepadButton& pad) {
    if (pad.kind == uc::GamepadButtonKind::Other) {
        QV_LOG_WARN("Gamepad button {} is not in the standard mapping; its binding is left out", pad.other);
        return std::nullopt;
    }
    // The cast relies on both enums listing the standard buttons in the same order. Reordering one
    // of them would silently swap bindings.
    return InputButton(GamepadButton(std::uint8_t(pad.kind)));
}

InputButton or_none(std::optional<InputButton> b) { return b ? *b : InputButton(NoButton{}); }

// An unset input gives nullopt without a warning; a set one goes to the to_input overload for its
// type.
template <class T>
std::optional<InputButton> optional_input(const std::optional<T>& input) {
    return input ? to_input(*input) : std::nullopt;
}

// Set by a menu's click in this frame's picking, cleared when the actions have been read.
struct ClickTaken {
    bool taken = false;
};

// In what read() returns, just_pressed implies pressed.
struct Reading {
    bool pressed = false;
    bool just_pressed = false;
};

// Pointers to the frame's input resources. A null one means the world lacks that resource, and its
// inputs then read as up.
struct Devices {
    const ButtonInput<KeyCode>* keys = nullptr;
    const ButtonInput<MouseButton>* mouse = nullptr;
    const GamepadState* pad = nullptr;
    // A menu took the left button's click this frame.
    bool left_taken = false;
};

Reading read(const InputButton& button, const Devices& devices) {
    const auto* keys = devices.keys;
    const auto* mouse = devices.mouse;
    const auto* pad = devices.pad;
    return std::visit(
        [&](const auto& b) -> Reading {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, KeyCode>) {
                if (!keys) return {};
                return {keys->pressed(b) || keys->just_pressed(b), keys->just_pressed(b)};
            } else if constexpr (std::is_same_v<B, MouseButton>) {
                // The mark hides both the held and the just-pressed state, but of the left button
                // alone: a key bound to the same action still fires.
                if (!mouse || (devices.left_taken && b == MouseButton::Left)) return {};
                return {mouse->pressed(b) || mouse->just_pressed(b), mouse->just_pressed(b)};
            } else if constexpr (std::is_same_v<B, GamepadButton>) {
                if (!pad) return {};
                bool just = std::ranges::find(pad->just_pressed, b) != pad->just_pressed.end();
                return {just || std::ranges::find(pad->pressed, b) != pad->pressed.end(), just};
            } else {
                return {};
            }
        },
        button);
}

float clean_deadzone(float deadzone) {
    static bool warned = false;
    if (std::isfinite(deadzone) && deadzone >= 0.0f && deadzone < 1.0f) return deadzone;
    float clamped = std::isfinite(deadzone) && deadzone >= 1.0f ? 0.99f : 0.0f;
    if (!warned) {
        warned = true;
        QV_LOG_WARN("A stick dead zone of {} is outside [0, 1); {} is used", deadzone, clamped);
    }
    return clamped;
}

}  // namespace

glm::vec2 ActionState::axis_pair(Action a) const {
    if (disabled(a)) return glm::vec2(0.0f);
    glm::vec2 v = state(a).axis;
    // Several bound directions add up, so forward on two pads gives 2 and reads 1. The finite
    // check comes first because std::clamp would hand a NaN back. Axes are clamped separately,
    // which leaves a diagonal of (1, 1) longer than 1.
    auto clamp = [](float x) { return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f; };
    return {clamp(v.x), clamp(v.y)};
}

glm::vec2 apply_deadzone(glm::vec2 value, float deadzone) {
    float dz = clean_deadzone(deadzone);
    float len = glm::length(value);
    // The comparison includes equality, so a resting stick with a dead zone of 0 returns here
    // instead of dividing by a zero length.
    if (!std::isfinite(len) || len <= dz) return glm::vec2(0.0f);
    // Keeps the direction and rescales the length. With a dead zone of 0.2, (0.6, 0) has length
    // 0.6 and becomes (0.6 - 0.2) / 0.8 = 0.5 along x.
    return value / len * ((len - dz) / (1.0f - dz));
}

// Appends to what the action already has and does not look for duplicates. They do no harm, since
// update_action_state combines the buttons with a logical or.
void bind_key_binding(InputMap& map, const uc::KeyBinding& binding, Action action) {
    auto& buttons = map[action].buttons;
    if (auto b = optional_input(binding.key)) buttons.push_back(*b);
    if (auto b = optional_input(binding.alt)) buttons.push_back(*b);
    if (auto b = optional_input(binding.pad)) buttons.push_back(*b);
}

InputMap build_input_map(const uc::ControlSettings& controls) {
    InputMap map;
    const auto& b = controls.bindings;
    auto& move = map[Action::Move];
    // Cleaned while the map is built, so the per-frame apply_deadzone receives a value already in
    // range.
    move.stick = StickBinding{GamepadStick::Left, clean_deadzone(controls.gamepad.left_deadzone)};
    // The order must follow VirtualDPad's members: up, down, left, right. Key, alt and pad inputs
    // form separate pads, so a direction missing from one set does not affect the others.
    move.dpads.push_back({or_none(optional_input(b.forward.key)), or_none(optional_input(b.backward.key)),
                          or_none(optional_input(b.left.key)), or_none(optional_input(b.right.key))});
    move.dpads.push_back({or_none(optional_input(b.forward.alt)), or_none(optional_input(b.backward.alt)),
                          or_none(optional_input(b.left.alt)), or_none(optional_input(b.right.alt))});
    move.dpads.push_back({or_none(optional_input(b.forward.pad)), or_none(optional_input(b.backward.pad)),
                          or_none(optional_input(b.left.pad)), or_none(optional_input(b.right.pad))});
    map[Action::Look].stick = StickBinding{GamepadStick::Right, clean_deadzone(controls.gamepad.right_deadzone)};
    bind_key_binding(map, b.jump, Action::Jump);
    bind_key_binding(map, b.fire, Action::Fire);
    bind_key_binding(map, b.ads, Action::Zoom);
    bind_key_binding(map, b.ads_switch, Action::ZoomSwitch);
    bind_key_binding(map, b.restart, Action::Restart);
    bind_key_binding(map, b.pause, Action::Pause);
    return map;
}

void read_gamepad(engine::World& world) {
    auto* state = world.get_resource_mut<GamepadState>();
    if (!state) return;
    const auto* pads = world.get_resource<engine::input::Gamepads>();
    const engine::input::Gamepad* pad = pads ? pads->first() : nullptr;
    // Clearing the state keeps a button that was held as the gamepad disconnected from staying
    // pressed.
    if (!pad) {
        *state = {};
        return;
    }
    using engine::input::GamepadAxis;
    state->pressed = pad->buttons.get_pressed();
    state->just_pressed = pad->buttons.get_just_pressed();
    state->left_stick = {pad->axis(GamepadAxis::LeftStickX), pad->axis(GamepadAxis::LeftStickY)};
    state->right_stick = {pad->axis(GamepadAxis::RightStickX), pad->axis(GamepadAxis::RightStickY)};
}

void update_action_state(engine::World& world) {
    const InputMap* map = world.get_resource<InputMap>();
    ActionState* state = world.get_resource_mut<ActionState>();
    if (!map || !state) return;
    Devices devices{world.get_resource<ButtonInput<KeyCode>>(), world.get_resource<ButtonInput<MouseButton>>(),
                    world.get_resource<GamepadState>()};
    if (auto* taken = world.get_resource_mut<ClickTaken>()) {
        // Read and reset in one step, so a taken click hides the left button for a single update
        // and a later press counts again.
        devices.left_taken = std::exchange(taken->taken, false);
    }
    const auto* pad = devices.pad;
    // The index is cast straight to Action, so action_count has to match the number of
    // enumerators.
    for (std::size_t i = 0; i < action_count; ++i) {
        auto action = Action(i);
        const ActionBindings& bindings = (*map)[action];
        Reading r;
        for (const InputButton& b : bindings.buttons) {
            Reading one = read(b, devices);
            r.pressed |= one.pressed;
            r.just_pressed |= one.just_pressed;
        }
        glm::vec2 axis(0.0f);
        for (const VirtualDPad& d : bindings.dpads) {
            // Opposite directions held together cancel out: 1 - 1 = 0. Sums over the pads and the
            // stick may leave [-1, 1]; axis_pair clamps them when they are read.
            axis.x += float(read(d.right, devices).pressed) - float(read(d.left, devices).pressed);
            axis.y += float(read(d.up, devices).pressed) - float(read(d.down, devices).pressed);
        }
        if (bindings.stick && pad) {
            glm::vec2 raw = bindings.stick->stick == GamepadStick::Left ? pad->left_stick : pad->right_stick;
            axis += apply_deadzone(raw, bindings.stick->deadzone);
        }
        // set() does not touch the disabled flag. A disabled action goes on being updated
        // underneath, and enabling it shows the current input at once.
        state->set(action, r.pressed, r.just_pressed, axis);
    }
}

// Creates the mark on first use, which is why InputPlugin does not register it and
// update_action_state copes without it.
void take_click(engine::World& world) { world.init_resource<ClickTaken>().taken = true; }

void update_inputs(engine::Option<engine::Res<uc::UserSettings>> settings, engine::ResMut<InputMap> map) {
    // Replaces the whole map, so inputs added to it by other means are lost at the next settings
    // change.
    if (settings && settings->is_changed()) *map = build_input_map((*settings)->control);
}

void lock_mouse(engine::World& world) {
    if (auto* window = world.get_resource_mut<engine::window::Window>()) {
        window->cursor.grab_mode = engine::window::CursorGrabMode::Locked;
        window->cursor.visible = false;
    }
}

void unlock_mouse(engine::World& world) {
    if (auto* window = world.get_resource_mut<engine::window::Window>()) {
        window->cursor.grab_mode = engine::window::CursorGrabMode::None;
        window->cursor.visible = true;
    }
}

void clear_mouse_inputs(engine::World& world) {
    if (auto* motion = world.get_resource_mut<engine::input::AccumulatedMouseMotion>()) *motion = {};
}

void unlock_cursor_with_middle_mouse(engine::World& world) {
    const auto* enabled = world.get_resource<UnfocusEnabled>();
    const auto* window = world.get_resource<engine::window::Window>();
    const auto* mouse = world.get_resource<ButtonInput<MouseButton>>();
    if (!enabled || !enabled->value || !window || !mouse) return;
    // Taken before anything changes, so one frame either releases or recaptures the cursor. If
    // both buttons go down while it is grabbed, the middle one wins.
    bool grabbed = window->cursor.grab_mode != engine::window::CursorGrabMode::None;
    if (grabbed && mouse->just_pressed(MouseButton::Middle)) {
        unlock_mouse(world);
        return;
    }
    if (grabbed || !mouse->just_pressed(MouseButton::Left)) return;
    // Recapture needs a player camera that has a parent entity; without one the left click leaves
    // the cursor free.
    if (!world.query<const engine::Parent&, engine::With<camera::PlayerCamera>>().is_empty()) lock_mouse(world);
}

void InputPlugin::build(engine::App& app) {
    using state::AppState;
    app.init_resource<ActionState>();
    app.init_resource<InputMap>();
    app.init_resource<GamepadState>();
    // After the interface's picking, whose click observers may take the frame's click.
    app.add_systems(engine::PreUpdate, engine::chain(update_inputs, read_gamepad, update_action_state)
                                           .after(engine::ui::update_picking));
    // Clearing the motion and locking the cursor touch different resources, so the two enter
    // systems need no order between them. Leaving this exact state value releases the cursor
    // again.
    app.add_systems(engine::OnEnter(AppState::InGame(false, false)), clear_mouse_inputs);
    app.add_systems(engine::OnEnter(AppState::InGame(false, false)), lock_mouse);
    app.add_systems(engine::OnExit(AppState::InGame(false, false)), unlock_mouse);
}

void UnfocusPlugin::build(engine::App& app) {
    app.init_resource<UnfocusEnabled>();
    app.add_systems(engine::Update,
                    engine::system(unlock_cursor_with_middle_mouse).run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::input
