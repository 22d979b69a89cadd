#include "quorvex/game/util/commands.hpp"

namespace quorvex::game::util::commands {

void despawn_run(engine::Commands& commands,
                 const engine::Query<engine::Entity, engine::With<state::RemoveOnRestart>>& scoped,
                 const engine::Query<const engine::Parent&>& parents) {
    for (engine::Entity entity : scoped) {
        bool under_run = false;
        for (auto parent = parents.get(entity); parent && !under_run; parent = parents.get((*parent).get()))
            under_run = scoped.contains((*parent).get());
        if (!under_run) commands.entity(entity).despawn_recursive();
    }
}

}  // namespace quorvex::game::util::commands
