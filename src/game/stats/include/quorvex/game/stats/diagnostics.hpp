#pragma once
// The per-frame record of how a drill is played.

#include "engine/app/app.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/resource.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::stats {

// What the frame's action state and gamepad record say about Fire. Without an action state
// nothing is pressed.
FireSample fire_sample(const input::ActionState* actions, const input::GamepadState* gamepad);

// Counts the frame and its Fire press, if any, for the device that coincides with it.
void collect_diagnostics(engine::ResMut<DrillDiagnostics> diagnostics,
                         engine::Option<engine::Res<input::ActionState>> actions,
                         engine::Option<engine::Res<input::GamepadState>> gamepad);

// Registers the counters' resources and collect_diagnostics for every frame of play.
void build(engine::App& app);

}  // namespace quorvex::game::stats
