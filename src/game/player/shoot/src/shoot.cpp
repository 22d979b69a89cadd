/*
 * Fires the equipped weapon and settles what the shots strike. player_shoot turns the trigger into
 * shots: hitscan pellets are traced at once into BulletHitEvents, while projectile pellets leave
 * as spawn requests whose hits arrive in later steps as the same event. process_bullet reads both
 * kinds and applies damage, criticals, kills and tagging. The two share Stats and each shooter's
 * Loadout, and process_bullet has to run after player_shoot for a hitscan hit to count in its own
 * frame.
 */
#include "quorvex/game/player/shoot.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/app/condition.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/physics/projectile.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/target/play.hpp"
#include "quorvex/game/target/tagging.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/weapon/model/model.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::player {

namespace ep = engine::physics;

namespace {

// The first value is whether the button is held, the second whether it went down this frame;
// weapon::fire gets both.
weapon::Trigger fire_trigger(const engine::World& world) {
    const auto* actions = world.get_resource<input::ActionState>();
    if (!actions) return {};
    return {actions->pressed(input::Action::Fire), actions->just_pressed(input::Action::Fire)};
}

}  // namespace

void player_shoot(engine::World& world) {
    const auto* duration = world.get_resource<drill::GameDuration>();
    auto* stats = world.get_resource_mut<stats::Stats>();
    const auto* context = world.get_resource<ep::PhysicsContext>();
    const auto* time = world.get_resource<engine::Time<>>();
    if (!stats || !time) return;
    if (duration && duration->paused) return;
    std::uint32_t allowed = UINT32_MAX;
    // Compared before subtracting because the values are unsigned: a limit of 10 with 7 shots
    // taken leaves 3, while 12 taken gives 0 instead of wrapping to a huge number. Without a
    // GameDuration there is no limit.
    if (duration) allowed = duration->shot_limit > stats->shots ? duration->shot_limit - stats->shots : 0;
    if (allowed == 0) return;

    const weapon::Trigger trigger = fire_trigger(world);
    const auto targets = world.query<engine::Entity, const target::Target&, const engine::Transform&,
                                     const engine::Children*>();
    const auto crit_colliders = world.query<engine::Entity, engine::With<target::TargetCritCollider>>();
    // Shots only see colliders in the group targets and walls are members of when they can be hit.
    ep::QueryFilter filter;
    filter.groups = ep::CollisionGroups{ep::ALL_GROUPS, ep::GROUP_1};

    std::vector<BulletHitEvent> hits;
    std::vector<physics::projectile::SpawnBulletProjectile> projectiles;
    std::uint32_t shots = 0;
    std::uint32_t clip_empties = 0;
    float reload_seconds = 0.0f;
    for (auto [entity, player, loadout, transform] :
         world.query<engine::Entity, const Player&, weapon::Loadout&, const engine::Transform&>()) {
        // loadout.current() is used further down, so a loadout without a valid equipped weapon has
        // to be skipped here.
        if (loadout.weapons.empty() || loadout.equipped >= loadout.weapons.size()) continue;
        // The shot allowance is shared by the players of the loop: with 3 allowed and 2 fired by
        // the first, the next one gets 1.
        const weapon::FireFrame frame{time->elapsed_secs_f64(), time->delta_secs_f64(), player.zoom.zoom, trigger,
                                      allowed - shots};
        // The pitch is applied first, about the sideways axis, and the yaw then turns the result
        // about the vertical. In the other order, looking up while turned would roll the view.
        const glm::quat look =
            glm::angleAxis(player.yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(player.pitch, glm::vec3(1, 0, 0));
        const glm::vec3 origin = transform.translation;
        const auto weapon_index = static_cast<std::uint32_t>(loadout.equipped);
        const engine::Entity shooter = entity;
        // weapon::fire decides which shots happen; the callback only carries them out. The shot
        // total comes from the returned outcome and not from the pellets, so a volley of 8 pellets
        // does not count as 8 shots.
        const auto outcome = weapon::fire(loadout, frame, [&](weapon::WeaponState& weapon, const weapon::ShotTime&) {
            world.send_event(audio::QueueSoundEvent::Gun);
            const std::size_t pellets = weapon.pellet_count();
            // Projectile weapons send no rays: their pellets strike as they fly.
            if (const auto& projectile = weapon.config.projectile) {
                // A new flag per shot, shared by its pellets, limits the reward to one round per
                // shot even when the pellets land in different steps.
                auto reward = std::make_shared<std::atomic<bool>>(true);
                for (std::size_t i = 0; i < pellets; ++i) {
                    // Positional values: the order must follow the fields of
                    // SpawnBulletProjectile, where speed, gravity and drag_coefficient are all
                    // floats and a swap would still compile.
                    projectiles.push_back(physics::projectile::SpawnBulletProjectile{
                        reward, shooter, weapon_index, projectile->speed, projectile->gravity,
                        projectile->drag_coefficient, origin, weapon.shot_direction(look, i)});
                }
                // Leaves only this callback; the frame's other shots and players still run.
                return;
            }
            // Without the physics context the rays are skipped, but the gun sound has already been
            // queued.
            if (!context) return;
            bool struck_target = false;
            for (std::size_t i = 0; i < pellets; ++i) {
                const glm::vec3 direction = weapon.shot_direction(look, i);
                const auto hit = context->cast_ray(origin, direction, max_shot_distance, true, filter);
                if (!hit) continue;
                // The reward field stays false here, because a hitscan shot is paid directly after
                // its pellet loop. Setting it as well would let process_bullet pay a second round.
                BulletHitEvent event;
                event.weapon = weapon_index;
                event.shooter = shooter;
                event.origin = origin;
                event.point = hit->point;
                event.normal = hit->normal;
                event.tracer = true;
                if (auto owner = target::resolve_hit_target(targets, crit_colliders, hit->entity, hit->point)) {
                    event.target = owner->first;
                    event.critical = owner->second;
                    struck_target = true;
                }
                hits.push_back(event);
            }
            // One round back per shot, however many of its pellets struck.
            if (struck_target) weapon.reward_on_hit();
        });
        shots += outcome.shots;
        clip_empties += outcome.clip_empties;
        // Keeps the reload time of the last loadout that ran a clip empty this frame, for
        // play_reload below.
        if (outcome.clip_empties > 0) reload_seconds = loadout.current().reload.duration().as_secs_f32();
    }
    // The first-person model kicks back with the frame's shots and starts its reload with the clip.
    if (shots > 0) weapon::model::push_kick(world);
    if (clip_empties > 0) weapon::model::play_reload(world, reload_seconds);
    // Added once after the loop, so the allowance worked out at the top stays valid while the
    // players fire.
    stats->shots += shots;
    for (BulletHitEvent& hit : hits) world.send_event(std::move(hit));
    for (auto& projectile : projectiles) world.send_event(std::move(projectile));
    // One event per emptied clip, even when several ran empty in the same frame.
    for (std::uint32_t i = 0; i < clip_empties; ++i) world.send_event(weapon::ClipEmpty{});
}

// Settles hits one at a time in the order they were sent, so a later pellet sees the health an
// earlier one left. The events are copied out first because the loop sends sound events into the
// same world.
void process_bullet(engine::World& world, engine::Local<engine::EventCursor<BulletHitEvent>> cursor) {
    std::vector<BulletHitEvent> events;
    {
        engine::EventReader<BulletHitEvent> reader(world, *cursor);
        for (const BulletHitEvent& hit : reader.read()) events.push_back(hit);
    }
    auto* stats = world.get_resource_mut<stats::Stats>();
    if (!stats) return;
    // On the clock the health bars' shader reads: the drill's clock falls behind it after a pause or
    // slow frames, and the hit flash would never show.
    const float now_ms = engine::render::shader_clock(world) * 1000.0f;

    std::vector<std::pair<engine::Entity, target::tagging::TargetTagged>> tagged;
    for (const BulletHitEvent& hit : events) {
        // Hits on walls and floors carry no target and end here. A target can also have been
        // removed between the strike and this read.
        if (!hit.target || !world.contains(*hit.target)) continue;
        auto* target = world.get_mut<target::Target>(*hit.target);
        auto* loadout = world.get_mut<weapon::Loadout>(hit.shooter);
        if (!target || !loadout || loadout->equipped >= loadout->weapons.size()) continue;
        weapon::WeaponState& weapon = loadout->current_mut();

        double damage = weapon.config.damage;
        if (weapon.damage) {
            const auto [first, last] = weapon.damage->domain();
            // Distances outside the curve read its nearest end: on a domain of 10 to 50, a hit at
            // 70 uses the value at 50 and one at 3 the value at 10.
            const float distance = std::clamp(glm::distance(hit.origin, hit.point), first, last);
            damage = double(weapon.damage->value_at(distance));
        }
        if (hit.critical) {
            // Applied after the distance curve: 20 at this range with a multiplier of 2 deals 40.
            damage *= weapon.config.critical_hit_multiplier;
            stats->critical_hits += 1;
            world.send_event(audio::QueueSoundEvent::Crit);
        }
        const double before = target->health;
        target->health -= damage;
        target->last_hit_time = now_ms;
        target->last_hit_was_crit = hit.critical;
        world.send_event(audio::QueueSoundEvent::Hit);
        stats->hits += 1;
        // Damage past the remaining health is not counted, and a target already at 0 (more
        // pellets of the volley that killed it) takes no more: no negative damage, no second kill.
        const bool was_alive = before > 0.0;
        // The overkill is negative health and is added back: 30 damage on 20 health leaves -10, so
        // 30 - 10 = 20 is counted.
        if (was_alive) stats->damage += damage + std::min(target->health, 0.0);

        // Only projectile hits arrive with reward set. A round is put back only while the clip
        // still has ammo, so a hit that lands after the clip ran empty adds none.
        if (hit.reward && weapon.has_ammo()) weapon.reward_on_hit();
        if (const auto& tagging = weapon.config.tagging)
            tagged.emplace_back(*hit.target, target::tagging::TargetTagged{tagging->strength, tagging->duration});

        // True only for the hit that takes the health from above 0 to 0 or below, so the kill, the
        // lifetime sum, the refresh and the death sound happen once per target.
        if (was_alive && target->health <= 0.0) {
            stats->kills += 1;
            stats->total_killed_target_lifetime += target->lifetime.elapsed_secs_f64();
            weapon.refresh_on_kill();
            world.send_event(audio::SoundEvent::Death);
        }
    }
    // Triggered after the loop, when the pointers to targets and loadouts are no longer in use and
    // handlers may change the world.
    for (auto& [entity, event] : tagged) world.trigger_targets(std::move(event), entity);
}

void ShootPlugin::build(engine::App& app) {
    app.add_event<BulletHitEvent>();
    app.add_event<physics::projectile::SpawnBulletProjectile>();
    app.add_event<weapon::ClipEmpty>();
    app.add_event<audio::QueueSoundEvent>();
    app.add_event<audio::SoundEvent>();
    // After TargetMovement, so the rays meet the targets where this frame has put them.
    app.add_systems(engine::Update, engine::system(player_shoot)
                                        .in_set(GameplaySet::PlayerShoot)
                                        .after(GameplaySet::TargetMovement)
                                        .run_if(engine::in_state(state::InPlay{})));
    // bullet_spawn is ordered between these two systems, after the shots and before the hits are
    // processed.
    app.add_systems(engine::Update, engine::system(process_bullet)
                                        .in_set(GameplaySet::TargetProcessing)
                                        .after(GameplaySet::PlayerShoot)
                                        .run_if(engine::in_state(state::InPlay{})));
}

}  // namespace quorvex::game::player
