/*
 * Assembles the complete drill path on an app: the drill and script plugins first, then restarts,
 * statistics and submission, with the level plugin added last.
 */
#include "quorvex/game/drill/play.hpp"

#include "engine/state/state.hpp"
#include "quorvex/game/drill/drill.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/level/level.hpp"
#include "quorvex/game/restart/restart.hpp"
#include "quorvex/game/script/script.hpp"
#include "quorvex/game/stats/diagnostics.hpp"

namespace quorvex::game::drill {

void add_drill_play(engine::App& app) {
    app.add_plugins(DrillPlugin{}, script::ScriptPlugin{});
    restart::build(app);
    stats::build(app);
    submit::build(app);
    app.add_plugins(level::LevelPlugin{});
}

}  // namespace quorvex::game::drill
