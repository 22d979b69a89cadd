#pragma once

#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"

namespace quorvex::game {

// Builds the game's engine app and runs its frame loop until the program ends. The result is the
// process's exit status: 0 after a normal end, not 0 when the game window could not be opened.
int run(launch::LaunchOptions launch_options, qv_config::game_config::GameSettings game_settings);

} // namespace quorvex::game
