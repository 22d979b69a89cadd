#include "quorvex/game/restart/restart.hpp"

#include <unordered_map>

#include "quorvex/game/util/commands.hpp"

namespace quorvex::game::restart {

void setup_restart(engine::NextState<state::GamePhase>& next, engine::Commands commands,
                   engine::Query<engine::Entity, engine::With<camera::PlayerCamera>> cameras,
                   engine::Query<engine::Entity, const target::spawning::TargetSpawner&> spawners,
                   engine::Query<engine::Entity, const target::Target&, engine::With<target::gltf::TargetLoadIndex>>
                       loaded_targets,
                   engine::Query<engine::Visibility&> visibility, target::GroupsAccess groups,
                   target::ChildrenAccess children) {
    // The camera stays for the next run; the player it rides on goes.
    for (engine::Entity camera : cameras) commands.entity(camera).remove_parent();
    util::commands::despawn_run(commands);
    std::unordered_map<std::uint64_t, std::uint32_t> max_targets;
    for (auto [entity, spawner] : spawners) max_targets.emplace(entity.to_bits(), spawner.max_targets);
    for (auto [entity, target] : loaded_targets) {
        const auto max = max_targets.find(target.spawner.to_bits());
        if (max != max_targets.end() && target.target_index >= max->second) {
            commands.entity(entity).despawn_recursive();
            continue;
        }
        if (auto shown = visibility.get(entity)) *shown = engine::Visibility::Hidden;
        target::set_target_collision_groups(entity, engine::physics::NO_GROUPS, engine::physics::NO_GROUPS, children,
                                            groups);
    }
    next.set(state::GamePhase::Countdown);
}

void build(engine::App& app) {
    using state::GamePhase;
    app.add_systems(engine::OnTransition(GamePhase::Play, GamePhase::Countdown), setup_restart);
    app.add_systems(engine::OnTransition(GamePhase::PostGame, GamePhase::Countdown), setup_restart);
    // "Restart" over a countdown enters the countdown again: the run it had begun is cleared the
    // same way, or its player and targets would stand beside the new run's.
    app.add_systems(engine::OnTransition(GamePhase::Countdown, GamePhase::Countdown), setup_restart);
}

}  // namespace quorvex::game::restart
