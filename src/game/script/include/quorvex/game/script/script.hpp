#pragma once
// A drill's scripted rules: one condition entity per rule, built when the countdown begins, and
// the schedule in which conditions and actions run every frame of play.

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::script {

// Runs once per frame right after Update.
inline constexpr engine::ScheduleName ScriptUpdate{"ScriptUpdate"};

bool run_if_scripts_enabled(engine::Res<qv_config::game_config::GameSettings> settings);

// One condition entity per rule of the drill.
void setup_scripts(engine::Commands commands, engine::Res<qv_config::game_config::GameSettings> settings);

namespace action {
// The drill-level action: EndGame ends the drill at once.
void game_events(engine::ResMut<drill::GameDuration> duration,
                 engine::EventReader<qv_config::game_config::action::ScriptAction> actions,
                 engine::NextState<state::GamePhase>& next, engine::Res<engine::Time<engine::Virtual>> time);
}  // namespace action

struct ScriptPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::script
