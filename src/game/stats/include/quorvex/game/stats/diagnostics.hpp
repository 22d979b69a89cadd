#pragma once
// The per-frame record of how a drill is played.

#include "engine/app/app.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/resource.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::stats {

// The Fire action of the current frame, written by the input layer before the drill's systems
// run. Without it only the frame is counted.
struct FireInput {
    FireSample sample;
};

void collect_diagnostics(engine::ResMut<DrillDiagnostics> diagnostics,
                         engine::Option<engine::Res<FireInput>> fire);

// Registers the counters' resources and collect_diagnostics for every frame of play.
void build(engine::App& app);

}  // namespace quorvex::game::stats
