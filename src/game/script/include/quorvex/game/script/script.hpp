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
#include "quorvex/game/target/spawning.hpp"
#include "quorvex/game/target/target.hpp"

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

// The target actions: DespawnAllTargets lets every target's lifetime run out, EditTargetHealth
// adds to every target's health; targets out of play keep the change until they next leave play.
void target_events(engine::EventReader<qv_config::game_config::action::ScriptAction> actions,
                   engine::Query<target::Target&, engine::Without<target::TargetPhysics>> targets);

// The spawner and modifier actions. A change of the maximum (the first spawner's) builds the pool
// members of its new slots and fills it up; one the drill could not keep is refused with a
// warning. Changes that are not finite numbers are refused the same way.
void target_spawner_events(engine::Commands commands,
                           engine::EventReader<qv_config::game_config::action::ScriptAction> actions,
                           engine::Query<engine::Entity, target::spawning::TargetSpawner&> spawners,
                           engine::Query<const target::Target&> targets,
                           engine::ResMut<drill::DynamicTargetModifiers> modifiers,
                           engine::Res<qv_config::game_config::GameSettings> settings);
}  // namespace action

struct ScriptPlugin {
    void build(engine::App& app);
};

}  // namespace quorvex::game::script
