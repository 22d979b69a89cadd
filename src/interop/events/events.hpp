#pragma once

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "interop/types/app_message.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::interop::events {

// Turns the frame's AppMessage events into state requests: an updater status becomes the next
// UpdaterPhase.
void read_app_events(engine::EventReader<types::AppMessage> messages,
                     engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase);

} // namespace quorvex::interop::events
