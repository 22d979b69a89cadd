/*
 * Turns two keyboard shortcuts into ToggleFullscreen messages and changes no window itself.
 */
#include "game/window/desktop_window_controls.hpp"

namespace quorvex::game::window {

using engine::input::KeyCode;
using interop::types::AppMessage;

void desktop_window_controls(engine::EventWriter<AppMessage> messages,
                             engine::Res<engine::input::ButtonInput<KeyCode>> keys) {
    if (keys->just_pressed(KeyCode::F11)) {
        messages.send(AppMessage{AppMessage::ToggleFullscreen{true}});
    }
    // Alt counts for as long as it is held, Enter only on its press, so keeping both down sends
    // one message.
    if (keys->pressed(KeyCode::AltLeft) && keys->just_pressed(KeyCode::Enter)) {
        messages.send(AppMessage{AppMessage::ToggleFullscreen{false}});
    }
}

} // namespace quorvex::game::window
