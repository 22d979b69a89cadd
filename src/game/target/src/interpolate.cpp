/*
 * Places the visible targets between two fixed steps, turns them to the player, and resolves which
 * target a hit belongs to. target_interpolate blends from the target's previous_position to its
 * body's present place, so that position must be stored before the body moves. resolve_hit_target
 * finds the owner of a collider and leaves the critical decision to is_critical_hit.
 */
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "quorvex/game/player/player.hpp"
#include "quorvex/game/target/play.hpp"

namespace quorvex::game::target {

// Alpha 0 gives the previous place and 1 the current one; 0.25 between 2 and 6 gives 3.
glm::vec3 interpolated(const glm::vec3& previous, const glm::vec3& current, float alpha) {
    return previous * (1.0f - alpha) + current * alpha;
}

glm::quat facing(const glm::vec3& position, const glm::vec3& viewer) {
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Points from the viewer to the target and becomes the local +z axis, so the target's -z side
    // faces the viewer. If both stand in one place, world +z is used.
    glm::vec3 back = position - viewer;
    const float length = glm::length(back);
    back = (length > 0.0f && std::isfinite(length)) ? back / length : glm::vec3(0.0f, 0.0f, 1.0f);
    glm::vec3 right = glm::cross(up, back);
    const float right_length = glm::length(right);
    // Straight above or below: any right angle to up will do.
    right = right_length > 1e-6f ? right / right_length : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 true_up = glm::cross(back, right);
    return glm::quat_cast(glm::mat3(right, true_up, back));
}

void target_interpolate(InterpolationViewers players, InterpolatedTargets targets,
                        engine::Query<const engine::Transform&, engine::With<TargetPhysics>,
                                      engine::Without<player::Player>> bodies,
                        engine::Res<engine::Time<engine::Virtual>> frame,
                        engine::Res<engine::Time<engine::Fixed>> fixed) {
    std::optional<glm::vec3> viewer;
    std::size_t viewers = 0;
    for (const engine::Transform& player : players) {
        viewer = player.translation;
        ++viewers;
    }
    // Without exactly one player there is no clear viewer, and the targets keep their transforms.
    if (viewers != 1) return;
    if (frame->elapsed() < fixed->elapsed()) engine::panic("overflow when subtracting durations");
    const float overstep = (frame->elapsed() - fixed->elapsed()).as_secs_f32();
    const float step = fixed->delta_secs();
    // The share of a fixed step that has passed since the last one: 0.005 s over a step of 0.02 s
    // gives 0.25.
    const float alpha = step > 0.0f ? overstep / step : 0.0f;
    for (auto [target, transform] : targets) {
        auto body = bodies.get(target.physics);
        if (!body) engine::panic("Target has a missing physics component");
        transform.translation =
            interpolated(target.previous_position, static_cast<const engine::Transform&>(*body).translation, alpha);
        if (target.face_player) transform.rotation = facing(transform.translation, *viewer);
    }
}

// Type 0 goes by the collider hit, types 1 and 2 by the distance from a point on the target. Those
// distances are in world units and are not multiplied by the target's scale.
bool is_critical_hit(std::uint8_t crit_type, const engine::Transform& target, engine::Entity collider,
                     const CritColliders& crit_colliders, const glm::vec3& point) {
    switch (crit_type) {
    case 0:
        return crit_colliders.contains(collider);
    case 1:
        return glm::distance(point, target.translation + glm::vec3(0.0f, 1.135f, 0.0f)) < 0.2f;
    case 2:
        return glm::distance(point, target.translation) < 0.1f;
    default:
        engine::panic("internal error: entered unreachable code");
    }
}

// The collider may be the target itself or one of its direct children; deeper descendants are not
// searched. Returns nothing when no target owns it.
std::optional<std::pair<engine::Entity, bool>> resolve_hit_target(const TargetCollisionQuery& targets,
                                                                  const CritColliders& crit_colliders,
                                                                  engine::Entity collider, const glm::vec3& point) {
    std::optional<engine::Entity> owner;
    if (targets.contains(collider)) {
        owner = collider;
    } else {
        for (auto [entity, target, transform, children] : targets) {
            if (children && std::find(children->begin(), children->end(), collider) != children->end()) {
                owner = entity;
                break;
            }
        }
    }
    if (!owner) return std::nullopt;
    auto [entity, target, transform, children] = *targets.get(*owner);
    return std::pair{entity, is_critical_hit(target.crit_type, transform, collider, crit_colliders, point)};
}

}  // namespace quorvex::game::target
