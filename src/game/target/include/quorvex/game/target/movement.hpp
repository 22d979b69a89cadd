#pragma once
// The fixed-step system that steers moving targets through their physics bodies.

#include <optional>

#include <glm/vec3.hpp>

#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/physics/physics.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/target/independent_xyz.hpp"
#include "quorvex/game/target/target.hpp"

namespace quorvex::game::target::independent_xyz {

using MovingTargets = engine::Query<Target&, IndependentXYZ&, engine::Without<Disabled>>;
using MovingBodies =
    engine::Query<const engine::Transform&, engine::physics::Velocity&, engine::With<TargetPhysics>>;

// The player position when exactly one entity is marked.
template <class Marker>
std::optional<glm::vec3> single_position(const engine::Query<const engine::Transform&, engine::With<Marker>>& players) {
    std::optional<glm::vec3> found;
    std::size_t count = 0;
    for (const engine::Transform& transform : players) {
        found = transform.translation;
        ++count;
    }
    return count == 1 ? found : std::nullopt;
}

void step_moving_targets(const std::optional<glm::vec3>& player, MovingTargets& targets, MovingBodies& bodies,
                         engine::Duration step, float dt);

// Moving targets keep away from the one entity carrying `Marker` (the player).
template <class Marker>
void independent_xyz_movement(engine::Query<const engine::Transform&, engine::With<Marker>> players,
                              MovingTargets targets, MovingBodies bodies, engine::Res<engine::Time<>> time) {
    step_moving_targets(single_position(players), targets, bodies, time->delta(), time->delta_secs());
}

using LooseBodies = engine::Query<engine::Transform&, const engine::physics::Velocity&, engine::With<TargetPhysics>,
                                  engine::Without<Disabled>, engine::Without<engine::physics::Collider>>;

// The physics step moves only bodies in the collision world; the bodies of targets without a
// collider are moved here by the same velocity, after it.
void integrate_loose_bodies(LooseBodies bodies, engine::Res<engine::Time<>> time);

}  // namespace quorvex::game::target::independent_xyz
