/*
 * Turns shot requests into flying bullets and flying bullets into hits. bullet_spawn makes two
 * linked entities per request: a body that holds the flight state, and a visual that
 * interpolate_positions moves along with it. bullet_update advances the bodies on the fixed clock,
 * casting a ray ahead of each moving one; a strike becomes a BulletHitEvent, which process_bullet
 * reads. Body and visual are removed together on a strike, at the end of the lifetime, or when the
 * velocity is no longer finite.
 */
#include "quorvex/game/physics/projectile.hpp"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/app/app.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/particles.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/visual/particles/particles.hpp"

namespace quorvex::game::physics::projectile {

namespace ep = engine::physics;

void bullet_spawn(engine::World& world, engine::Local<engine::EventCursor<SpawnBulletProjectile>> cursor) {
    // Copied out first, so that no reader is open on the world's events while entities are spawned
    // below.
    std::vector<SpawnBulletProjectile> requests;
    {
        engine::EventReader<SpawnBulletProjectile> reader(world, *cursor);
        for (const SpawnBulletProjectile& request : reader.read()) requests.push_back(request);
    }
    const auto* effects = world.get_resource<visual::particles::GlobalParticleEffects>();
    const auto* images = world.get_resource<assets::ImageAssets>();
    for (SpawnBulletProjectile& request : requests) {
        const engine::Entity visual = world.spawn(engine::Name("BulletVisual"),
                                                  engine::Transform::from_translation(request.origin),
                                                  state::RemoveOnRestart{});
        // Without the effects (no renderer) the bullet flies unseen.
        if (effects) {
            world.insert(visual, engine::render::ParticleEffect3d{effects->projectile},
                         engine::render::EffectProperties{}, visual::particles::ParticleEffectUpdatePosition{});
            if (images) world.insert(visual, engine::render::EffectMaterial{images->particle1});
        }
        // The values are positional and must keep the field order of BulletProjectile. The
        // velocity is direction times speed, so a direction that is not unit length would change
        // the speed: (0, 0, -1) at 50 gives (0, 0, -50).
        BulletProjectile bullet{engine::Timer::from_seconds(bullet_lifetime_seconds, engine::TimerMode::Once),
                                std::move(request.reward_available),
                                request.shooter,
                                request.weapon,
                                request.direction * request.speed,
                                request.gravity,
                                request.drag_coefficient};
        // Starting previous at the origin makes both ends of the blend equal, so the visual stays
        // at the origin until the first fixed step moves the body.
        world.spawn(engine::Name("Bullet"), std::move(bullet), engine::Transform::from_translation(request.origin),
                    PhysicsInterpolator{visual, request.origin}, state::RemoveOnRestart{});
    }
}

void bullet_update(engine::World& world) {
    const auto* context = world.get_resource<ep::PhysicsContext>();
    if (!context) engine::panic("the physics world is missing while bullets fly");
    const engine::Duration step = world.resource<engine::Time<engine::Fixed>>().timestep();
    const float dt = step.as_secs_f32();
    const auto targets = world.query<engine::Entity, const target::Target&, const engine::Transform&,
                                     const engine::Children*>();
    const auto crit_colliders = world.query<engine::Entity, engine::With<target::TargetCritCollider>>();
    ep::QueryFilter filter;
    // The same groups as the rays in player_shoot, so pellets and hitscan shots look for the same
    // colliders.
    filter.groups = ep::CollisionGroups{ep::ALL_GROUPS, ep::GROUP_1};

    // Hits and removals are only collected inside the query loop; despawning there would change
    // the entities being iterated.
    std::vector<player::BulletHitEvent> hits;
    std::vector<engine::Entity> gone;
    for (auto [entity, bullet, transform, interpolator] :
         world.query<engine::Entity, BulletProjectile&, engine::Transform&, PhysicsInterpolator&>()) {
        const glm::vec3 p = transform.translation;
        const float speed = glm::length(bullet.velocity);
        // A velocity that has overflowed or become NaN has no usable direction for the ray, so the
        // bullet is dropped without a hit.
        if (!std::isfinite(speed)) {
            gone.push_back(entity);
            gone.push_back(interpolator.entity);
            continue;
        }
        // A bullet at rest covers no path this step, so there is nothing to test.
        std::optional<ep::RayHit> hit;
        // The direction is normalised and the length is one step's travel at the speed the bullet
        // enters the step with: 64 units per second over 1/128 s casts 0.5 units.
        if (speed > 0.0f) hit = context->cast_ray(p, bullet.velocity / speed, speed * dt, true, filter);
        if (hit) {
            player::BulletHitEvent event;
            if (auto owner = target::resolve_hit_target(targets, crit_colliders, hit->entity, hit->point)) {
                event.target = owner->first;
                event.critical = owner->second;
            }
            event.weapon = bullet.weapon;
            event.shooter = bullet.shooter;
            event.origin = p;
            event.point = hit->point;
            event.normal = hit->normal;
            // exchange returns the old value, so one pellet of the shot gets true and later ones
            // false. A wall uses up the claim too, because process_bullet skips hits without a
            // target. A null flag means no reward.
            event.reward = bullet.reward_available && bullet.reward_available->exchange(false);
            // The timer has not been ticked for this step yet. At 1/128 s per step, a strike after
            // 12 full steps (0.094 s) draws a tracer, one after 13 (0.102 s) does not.
            event.tracer = bullet.lifetime.elapsed_secs_f64() < tracer_flight_seconds;
            hits.push_back(event);
            gone.push_back(entity);
            gone.push_back(interpolator.entity);
            continue;
        }
        // Drag comes first, then gravity, and the move uses the result. With drag 0.5, gravity 10
        // and dt 0.01, a level 100 becomes 99.5 forward and -0.1 in y, so the bullet moves 0.995
        // and -0.001.
        bullet.velocity *= 1.0f - bullet.drag_coefficient * dt;
        bullet.velocity.y -= bullet.gravity * dt;
        // Written together with the new translation, since interpolate_positions blends between
        // the two.
        interpolator.previous = p;
        transform.translation = p + bullet.velocity * dt;
        bullet.lifetime.tick(step);
        if (bullet.lifetime.finished()) {
            gone.push_back(entity);
            gone.push_back(interpolator.entity);
        }
    }
    for (engine::Entity entity : gone) {
        // Either entity of the pair may already have been removed elsewhere.
        if (world.contains(entity)) world.despawn(entity);
    }
    // The events hold copies of what they need, so they can be sent after their bullets are gone.
    for (player::BulletHitEvent& hit : hits) world.send_event(std::move(hit));
}

void ProjectilePlugin::build(engine::App& app) {
    app.add_event<SpawnBulletProjectile>();
    app.add_event<player::BulletHitEvent>();
    app.add_systems(engine::Update, engine::system(bullet_spawn)
                                        .after(GameplaySet::PlayerShoot)
                                        .before(GameplaySet::TargetProcessing)
                                        .run_if(engine::in_state(state::InPlay{})));
    // The rays therefore run against the collision world as it was before this step's sync.
    app.add_systems(engine::FixedUpdate, engine::system(bullet_update)
                                             .before(engine::physics::PhysicsSet::SyncBackend)
                                             .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::physics::projectile
