#pragma once

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "game/config/updater/updater.hpp"
#include "interop/types/app_message.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::interop::events {

// Turns the frame's AppMessage events into state requests and settings changes: an updater status
// becomes the next UpdaterPhase; a fullscreen toggle switches the stored window mode (or, outside a
// drill while the settings keep the window windowed there, the temporary fullscreen) and applies it
// to the window.
void read_app_events(
    engine::Commands commands, engine::EventReader<types::AppMessage> messages,
    engine::Option<engine::Res<engine::State<game::state::AppState>>> app_state,
    engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase,
    engine::ResMut<qv_config::user_config::video::VideoSettings> video,
    engine::ResMut<game::config::updater::TemporaryWindowState> temporary);

} // namespace quorvex::interop::events
