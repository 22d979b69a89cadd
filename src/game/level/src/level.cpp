#include "quorvex/game/level/level.hpp"

namespace quorvex::game::level {

// Box rooms are built at once; maps loaded from the web service will hold the drill here until
// they arrive.
void wait_for_level_load(engine::NextState<state::GamePhase>& next) { next.set(state::GamePhase::Countdown); }

}  // namespace quorvex::game::level
