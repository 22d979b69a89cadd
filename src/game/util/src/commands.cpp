#include "quorvex/game/util/commands.hpp"

#include <vector>

namespace quorvex::game::util::commands {

void despawn_run(engine::Commands& commands) {
    // The run's entities are looked up when the command is applied, not when the system read the
    // world: commands queued before it (the camera leaving the player) change which entities hang
    // under which, and an entity of the run that is no longer under another of them must still go.
    commands.add([](engine::World& world) {
        std::vector<engine::Entity> scoped;
        for (engine::Entity entity : world.query<engine::Entity, engine::With<state::RemoveOnRestart>>())
            scoped.push_back(entity);
        // One that went with an ancestor of the run despawned earlier in this loop is skipped.
        for (engine::Entity entity : scoped)
            if (world.contains(entity)) engine::despawn_recursive(world, entity);
    });
}

}  // namespace quorvex::game::util::commands
