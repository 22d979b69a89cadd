/*
 * Keeps button state in two places that must agree: each pad's own set, and any_, which holds a
 * button while at least one pad does. Events for an id that is not connected are dropped. A press
 * goes into both sets, while a single release reaches any_ only through let_go. Trigger axes feed
 * the same press and release, so they follow the same path.
 */
#include "engine/input/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine::input {

namespace {

bool is_trigger(GamepadAxis axis) { return axis == GamepadAxis::LeftZ || axis == GamepadAxis::RightZ; }

}  // namespace

void Gamepads::connect(std::int32_t id, std::string name) {
    // A second connect with a known id only renames the pad; its held buttons and axes stay.
    if (Gamepad* pad = find_mut(id)) {
        pad->name = std::move(name);
        return;
    }
    Gamepad pad;
    pad.id = id;
    pad.name = std::move(name);
    pads_.push_back(std::move(pad));
}

void Gamepads::disconnect(std::int32_t id) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Gamepad& p) { return p.id == id; });
    if (it == pads_.end()) return;
    // Copied because the erase destroys the pad, which must be gone before let_go asks who still
    // holds each button.
    const std::vector<GamepadButton> held = it->buttons.get_pressed();
    pads_.erase(it);
    for (GamepadButton b : held) let_go(b);
}

void Gamepads::press(std::int32_t id, GamepadButton button) {
    Gamepad* pad = find_mut(id);
    if (pad == nullptr) return;
    pad->buttons.press(button);
    any_.press(button);
}

void Gamepads::release(std::int32_t id, GamepadButton button) {
    Gamepad* pad = find_mut(id);
    if (pad == nullptr || !pad->buttons.pressed(button)) return;
    pad->buttons.release(button);
    let_go(button);
}

void Gamepads::set_axis(std::int32_t id, GamepadAxis axis, float value) {
    Gamepad* pad = find_mut(id);
    if (pad == nullptr) return;
    const float low = is_trigger(axis) ? 0.0f : -1.0f;
    // NaN is tested first because std::clamp would hand it back unchanged.
    value = std::isnan(value) ? 0.0f : std::clamp(value, low, 1.0f);
    pad->axes[std::size_t(axis)] = value;
    if (!is_trigger(axis)) return;
    const GamepadButton button = axis == GamepadAxis::LeftZ ? GamepadButton::LeftTrigger2 : GamepadButton::RightTrigger2;
    // Readings of 0.5, 0.45 and 0.39 press, keep and release the button; between the marks nothing
    // changes.
    if (value >= trigger_press_threshold) {
        press(id, button);
    } else if (value < trigger_release_threshold) {
        release(id, button);
    }
}

void Gamepads::release_all() {
    for (Gamepad& pad : pads_) pad.buttons.release_all();
    any_.release_all();
}

void Gamepads::clear() {
    for (Gamepad& pad : pads_) pad.buttons.clear();
    any_.clear();
}

const Gamepad* Gamepads::find(std::int32_t id) const {
    auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Gamepad& p) { return p.id == id; });
    return it == pads_.end() ? nullptr : &*it;
}

Gamepad* Gamepads::find_mut(std::int32_t id) { return const_cast<Gamepad*>(std::as_const(*this).find(id)); }

void Gamepads::let_go(GamepadButton button) {
    // The caller has already updated or removed its own pad, or that pad would count as a holder
    // here.
    const bool still_held =
        std::any_of(pads_.begin(), pads_.end(), [button](const Gamepad& p) { return p.buttons.pressed(button); });
    if (!still_held) any_.release(button);
}

}  // namespace engine::input
