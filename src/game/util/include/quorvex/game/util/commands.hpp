#pragma once
// Spawning what belongs to one run of a drill: the entity carries RemoveOnRestart from the flush
// that creates it, so a restart never misses it.

#include <utility>

#include "engine/ecs/commands.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::util::commands {

template <class... Cs>
engine::EntityCommands spawn_restart_scoped(engine::Commands& commands, Cs&&... components) {
    auto entity = commands.spawn(std::forward<Cs>(components)...);
    entity.insert(state::RemoveOnRestart{});
    return entity;
}

}  // namespace quorvex::game::util::commands
