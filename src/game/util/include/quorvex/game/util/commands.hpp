#pragma once
// Spawning what belongs to one run of a drill: the entity carries RemoveOnRestart from the flush
// that creates it, so a restart never misses it.

#include <utility>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::util::commands {

template <class... Cs>
engine::EntityCommands spawn_restart_scoped(engine::Commands& commands, Cs&&... components) {
    auto entity = commands.spawn(std::forward<Cs>(components)...);
    entity.insert(state::RemoveOnRestart{});
    return entity;
}

// Despawns every entity of a run with its descendants. One that hangs under another of the run
// (a target's bars) goes with that one instead of being despawned a second time.
void despawn_run(engine::Commands& commands,
                 const engine::Query<engine::Entity, engine::With<state::RemoveOnRestart>>& scoped,
                 const engine::Query<const engine::Parent&>& parents);

}  // namespace quorvex::game::util::commands
