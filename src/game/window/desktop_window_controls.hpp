#pragma once

#include <vector>

#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"

namespace quorvex::game::window {

// A request to switch the game window between windowed and full screen.
struct FullscreenToggle {
    bool borderless;
    bool operator==(const FullscreenToggle&) const = default;
};

// F11 asks for borderless full screen, left Alt + Enter for exclusive full screen; each fires on
// the frame its key goes down. Both in one frame give both, borderless first.
std::vector<FullscreenToggle> fullscreen_toggles(
    const engine::input::ButtonInput<engine::input::KeyCode>& keys);

} // namespace quorvex::game::window
