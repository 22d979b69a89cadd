/*
 * Moves targets through their time in play. A visible target regenerates until it is killed, runs
 * out of time or has been missed too often; then it is hidden, its death effect is requested, and
 * after its spawn delay it goes back to the pool while a replacement is queued. target_misses
 * feeds this by charging each missed shot to one target, and target_controller acts on the count.
 */
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "quorvex/game/target/play.hpp"

namespace quorvex::game::target {

namespace {

// Out of play: back to the pool, and the spawner asked for a replacement where it left.
void hand_back(engine::Commands& commands, engine::Entity entity, const Target& target, const LiveBodies& bodies) {
    commands.entity(entity).insert(Disabled{});
    commands.entity(target.physics).insert(Disabled{});
    // The replacement is queued from the physics body's position, not from the target's own
    // transform.
    auto body = bodies.get(target.physics);
    if (!body) engine::panic("Target has a missing physics component");
    queue_respawn(commands, static_cast<const engine::Transform&>(*body).translation, target.spawner);
}

}  // namespace

void target_controller(engine::Commands commands, LiveTargets targets, LiveBodies bodies, GroupsAccess groups,
                       ChildrenAccess children, engine::EventWriter<audio::SoundEvent> sounds,
                       engine::EventWriter<death::SpawnTargetDeath> deaths,
                       engine::Res<engine::Time<>> time,
                       engine::Res<qv_config::game_config::GameSettings> settings) {
    const engine::Duration delta = time->delta();
    const double delta_secs = time->delta_secs_f64();
    const bool return_to_centre = settings->return_to_centre.has_value();
    const std::uint32_t miss_limit = settings->target_misses;
    for (auto [entity, target, visibility, transform] : targets) {
        if (visibility == engine::Visibility::Hidden) {
            target.spawn_timer.tick(delta);
            // Both conditions must hold: a finished delay does not release a target that still
            // waits on the return to centre.
            if (!target.spawn_timer.finished() || target.waiting_on_rtc) continue;
            hand_back(commands, entity, target, bodies);
            continue;
        }

        target.lifetime.tick(delta);
        std::uint8_t kind;
        // Health is tested first, so a target shot dead in the same update in which its lifetime
        // ends counts as killed, not timed out.
        if (target.health <= 0.0) {
            kind = target.last_hit_was_crit ? death::killed_critically : death::killed;
        } else if (target.lifetime.finished()) {
            kind = death::timed_out;
        } else if (miss_limit != 0 && target.misses >= miss_limit) {
            kind = death::timed_out;
        } else {
            // Health 90 with 20 per second over half a second gives 100, cut to 95 if that is the
            // maximum. A NaN maximum means no cap.
            const double regenerated = target.health + target.health_regeneration * delta_secs;
            target.health = std::isnan(target.max_health) ? regenerated : std::min(regenerated, target.max_health);
            continue;
        }

        deaths.send(death::SpawnTargetDeath{transform, target.death, kind});
        target.health = target.max_health;
        // A finished lifetime or a full miss count left in place would end the target again as
        // soon as it is visible.
        target.lifetime.reset();
        target.misses = 0;
        if (return_to_centre) target.waiting_on_rtc = true;
        visibility = engine::Visibility::Hidden;
        // In no collision group, the hidden target cannot stop shots while it waits.
        set_target_collision_groups(entity, engine::physics::NO_GROUPS, engine::physics::NO_GROUPS, children, groups);
        sounds.send(audio::SoundEvent::Despawn);
        // With no delay and no return to centre the target is handed back in this same update;
        // otherwise the hidden branch above finishes the job later.
        if (target.spawn_timer.duration() != engine::Duration() || return_to_centre) {
            target.spawn_timer.reset();
            continue;
        }
        hand_back(commands, entity, target, bodies);
    }
}

void target_misses(engine::Res<qv_config::game_config::GameSettings> settings,
                   engine::EventReader<player::BulletHitEvent> hits,
                   engine::Query<Target&, const engine::Visibility&, engine::Without<Disabled>> targets,
                   engine::Query<const engine::Transform&, engine::With<TargetPhysics>> bodies) {
    const std::uint32_t limit = settings->target_misses;
    if (limit == 0) {
        // A limit of 0 turns the rule off; the shots are still consumed, so they cannot be counted
        // later.
        hits.clear();
        return;
    }
    for (const auto& hit : hits.read()) {
        if (hit.target) continue;
        glm::vec3 direction = hit.point - hit.origin;
        const float length = glm::length(direction);
        // A shot without a usable length gets a zero direction, so the comparison below becomes
        // the plain distance from the shot's origin.
        direction = (length > 0.0f && std::isfinite(length)) ? direction / length : glm::vec3(0.0f);
        Target* nearest = nullptr;
        float best = std::numeric_limits<float>::infinity();
        for (auto [target, visibility] : targets) {
            // Targets already at the limit are passed over, so further misses in the same batch go
            // to the next nearest one. The negated comparison also rejects NaN health.
            if (target.misses >= limit || visibility != engine::Visibility::Inherited || !(target.health > 0.0)) continue;
            auto body = bodies.get(target.physics);
            if (!body) engine::panic("Target has a missing physics component");
            const glm::vec3 centre = target.bbox.center() + static_cast<const engine::Transform&>(*body).translation;
            // The point on the shot's line as far out as the target, not the foot of a
            // perpendicular. From the origin along x, a centre at (3, 4, 0) is compared with (5,
            // 0, 0). A target behind the shooter is thus measured against a point in front and
            // scores as far away.
            const glm::vec3 on_line = hit.origin + direction * glm::distance(hit.origin, centre);
            const float distance = glm::distance(on_line, centre);
            if (std::isnan(distance)) engine::panic("Distance between targets shouldn't be NaN");
            // Of equally near targets the first one found is kept.
            if (!nearest || distance < best) {
                nearest = &target;
                best = distance;
            }
        }
        if (nearest) nearest->misses += 1;
    }
}

}  // namespace quorvex::game::target
