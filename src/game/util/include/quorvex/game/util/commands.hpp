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

// Despawns every entity of a run with its descendants, as the world stands when the command is
// applied: commands queued before it (a camera taken off the player) are already in place.
void despawn_run(engine::Commands& commands);

}  // namespace quorvex::game::util::commands
