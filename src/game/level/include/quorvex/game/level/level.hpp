#pragma once

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::level {

// Moves a loading drill on to its countdown once nothing of its level is still loading.
void wait_for_level_load(engine::NextState<state::GamePhase>& next);

}  // namespace quorvex::game::level
