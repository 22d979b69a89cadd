#include "game/window/desktop_window_controls.hpp"

namespace quorvex::game::window {

using engine::input::KeyCode;

std::vector<FullscreenToggle> fullscreen_toggles(
    const engine::input::ButtonInput<KeyCode>& keys) {
    std::vector<FullscreenToggle> toggles;
    if (keys.just_pressed(KeyCode::F11)) {
        toggles.push_back({true});
    }
    if (keys.pressed(KeyCode::AltLeft) && keys.just_pressed(KeyCode::Enter)) {
        toggles.push_back({false});
    }
    return toggles;
}

} // namespace quorvex::game::window
