/*
 * Gives each living target's body its velocity for the step, and moves loose bodies along theirs.
 */
#include "quorvex/game/target/movement.hpp"

#include <cmath>

#include "engine/ecs/entity.hpp"

namespace quorvex::game::target::independent_xyz {

void step_moving_targets(const std::optional<glm::vec3>& player, MovingTargets& targets, MovingBodies& bodies,
                         engine::Duration step, float dt) {
    for (auto [target, movement] : targets) {
        auto body = bodies.get(target.physics);
        if (!body) engine::panic("Target has a missing physics component");
        auto [transform, velocity] = *body;
        if (!(target.health > 0.0)) continue;
        // Stored before the body moves, because target_interpolate blends from it. Targets without
        // health skip this and keep their last velocity.
        target.previous_position = transform.translation;
        velocity.linvel =
            step_movement(movement, target.rng, target.bbox, transform.translation, velocity.linvel, player, step, dt);
    }
}

void integrate_loose_bodies(LooseBodies bodies, engine::Res<engine::Time<>> time) {
    const float dt = time->delta_secs();
    for (auto [transform, velocity] : bodies) {
        const glm::vec3 next = transform.translation + velocity.linvel * dt;
        // A step to a place that is not finite is dropped whole, so the body keeps its last finite
        // position.
        if (std::isfinite(next.x) && std::isfinite(next.y) && std::isfinite(next.z)) transform.translation = next;
    }
}

}  // namespace quorvex::game::target::independent_xyz
