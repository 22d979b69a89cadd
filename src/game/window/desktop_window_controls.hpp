#pragma once

#include "engine/app/system_param.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"
#include "interop/types/app_message.hpp"

namespace quorvex::game::window {

// F11 asks for borderless full screen, left Alt + Enter for exclusive full screen; each fires on
// the frame its key goes down. Both in one frame write both, borderless first. The messages take
// the path of the pages' own fullscreen requests, so the message reader alone decides what they
// change.
void desktop_window_controls(
    engine::EventWriter<interop::types::AppMessage> messages,
    engine::Res<engine::input::ButtonInput<engine::input::KeyCode>> keys);

} // namespace quorvex::game::window
