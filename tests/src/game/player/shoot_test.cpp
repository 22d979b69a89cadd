/*
 * Fires weapons in a small world and checks the hit events, the target's health and the run's
 * counters. Each simulated frame advances the clocks, sets the fire button, lets player_shoot send
 * its events and has process_bullet apply them before the test looks. Clock, input and event state
 * live in the shared world, so the order inside a frame matters, and shots that are meant to fire
 * need idle frames between them to let the fire interval pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "engine/physics/physics.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/physics/projectile.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/player/shoot.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::player {
namespace {

namespace ep = engine::physics;
using qv_config::game_config::weapon::WeaponConfig;

// At 600 rounds a minute shots are 100 ms apart, which is ten of the 10 ms frames below. Damage of
// 60 against the default health of 100 makes the second hit the killing one.
WeaponConfig pistol() {
    WeaponConfig config;
    config.damage = 60.0;
    config.critical_hit_multiplier = 2.0;
    config.fire_rate = 600.0;
    return config;
}

// A player at the origin looking along -Z at a target 10 m away, with a wall 10 m behind it.
struct Range {
    engine::World world;
    // Each reader keeps its own position in the event stream, so the test sees the same hits that
    // process_bullet has already read.
    engine::EventCursor<BulletHitEvent> process_cursor;
    engine::EventCursor<BulletHitEvent> seen_cursor;
    engine::Entity player;
    engine::Entity target;
    engine::Entity wall;

    explicit Range(WeaponConfig config = pistol(), double health = 100.0) {
        world.init_resource<ep::PhysicsContext>();
        world.init_resource<engine::Time<engine::Real>>();
        world.init_resource<engine::Time<engine::Virtual>>();
        world.init_resource<engine::Time<>>();
        world.init_resource<stats::Stats>();
        world.init_resource<input::ActionState>();
        drill::GameDuration duration;
        // High enough that the limit stops no shot unless a test lowers it.
        duration.shot_limit = 1000;
        world.insert_resource(std::move(duration));
        world.add_event<BulletHitEvent>();
        world.add_event<physics::projectile::SpawnBulletProjectile>();
        world.add_event<weapon::ClipEmpty>();
        world.add_event<audio::QueueSoundEvent>();
        world.add_event<audio::SoundEvent>();

        player = world.spawn(Player{}, weapon::Loadout(std::move(config)), engine::Transform{});
        target::Target t;
        t.health = health;
        t.max_health = health;
        // With radius 1 around z = -10, the face towards the player is at z = -9.
        target = world.spawn(std::move(t), engine::Transform::from_translation({0, 0, -10}), ep::Collider::ball(1.0f),
                             ep::CollisionGroups{ep::GROUP_1, ep::ALL_GROUPS});
        // The half depth of 0.5 puts the wall's near face at z = 9.5.
        wall = world.spawn(engine::Transform::from_translation({0, 0, 10}), ep::Collider::cuboid(5, 5, 0.5f));
        // The colliders must be registered before the query pipeline is updated, or the rays of
        // player_shoot would find nothing. This is done once, so a test that moves a collider has
        // to repeat both calls.
        ep::apply_collider_changes(world);
        ep::update_query_pipeline(world);
    }

    // Yaw 0 faces the target along -Z, pi turns to the wall, and pi/2 looks sideways past both.
    void look(float yaw) { world.get_mut<Player>(player)->yaw = yaw; }
    // The clocks of a frame that took `real`, as the app advances them.
    void step(engine::Duration real) {
        // The order carries the time along: the real clock yields the delta, the virtual clock
        // takes what its pause or a slow frame lets through, and the general clock is copied from
        // the result. Copying earlier would leave systems one frame behind.
        auto& clock = world.resource_mut<engine::Time<engine::Real>>();
        clock.advance_by(real);
        auto& game = world.resource_mut<engine::Time<engine::Virtual>>();
        game.advance_with_raw_delta(clock.delta());
        world.resource_mut<engine::Time<>>() = engine::Time<>::from(game);
    }
    // One 10 ms frame of play with the fire button as given.
    std::vector<BulletHitEvent> frame(bool held, bool just_pressed) {
        step(engine::Duration::from_millis(10));
        world.resource_mut<input::ActionState>().set(input::Action::Fire, held, just_pressed);
        player_shoot(world);
        // Runs after player_shoot in the same frame, so health and stats are settled when frame()
        // returns.
        process_bullet(world, engine::Local(process_cursor));
        std::vector<BulletHitEvent> hits;
        engine::EventReader<BulletHitEvent> reader(world, seen_cursor);
        // The hits are copied out before update_events ages the event buffers, so the returned
        // list does not depend on them.
        for (const BulletHitEvent& hit : reader.read()) hits.push_back(hit);
        world.update_events();
        return hits;
    }
    const target::Target& target_state() { return *world.get<target::Target>(target); }
    const stats::Stats& stats() { return world.resource<stats::Stats>(); }
    weapon::WeaponState& weapon() { return world.get_mut<weapon::Loadout>(player)->current_mut(); }
};

// Slow frames and a pause hold the drill's clock back from the real one; a hit is stamped on the
// renderer's shader clock, so the health bar, which flashes for 500 ms after it, flashes.
TEST(PlayerShoot, AHitAfterSlowFramesOrAPauseFlashesOnTheShaderClock) {
    struct Case {
        const char* what;
        int frames;
        int frame_ms;
        bool paused;
    };
    // Six frames of 400 ms make 2.4 s of real time; forty of 50 ms make 2 s, all of it under the
    // pause.
    for (const Case c : {Case{"slow frames", 6, 400, false}, Case{"a pause", 40, 50, true}}) {
        Range range;
        auto& game = range.world.resource_mut<engine::Time<engine::Virtual>>();
        if (c.paused) game.pause();
        for (int i = 0; i < c.frames; ++i) range.step(engine::Duration::from_millis(std::uint64_t(c.frame_ms)));
        game.unpause();
        const double behind = range.world.resource<engine::Time<engine::Real>>().elapsed_secs_f64() -
                              range.world.resource<engine::Time<>>().elapsed_secs_f64();
        // The gap must exceed the 500 ms flash. A hit stamped on the lagging clock would then look
        // older than the flash, and the last check would catch it.
        ASSERT_GT(behind, 0.5) << c.what;
        ASSERT_EQ(range.frame(true, true).size(), 1u) << c.what;
        // The shader clock is in seconds and the hit time in milliseconds, hence the factor of
        // 1000.
        const float age_ms = engine::render::shader_clock(range.world) * 1000.0f - range.target_state().last_hit_time;
        EXPECT_GE(age_ms, 0.0f) << c.what;
        EXPECT_LT(age_ms, 500.0f) << c.what;
    }
}

TEST(PlayerShoot, AShotAtTheTargetDamagesItAndTheSecondKillsIt) {
    Range range;
    const auto hits = range.frame(true, true);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].target, range.target);
    EXPECT_EQ(hits[0].shooter, range.player);
    // The ray meets the ball's near face at z = -9, and the normal there points back at the
    // shooter along +Z.
    EXPECT_NEAR(hits[0].point.z, -9.0f, 1e-3f);
    EXPECT_NEAR(hits[0].normal.z, 1.0f, 1e-3f);
    EXPECT_TRUE(hits[0].tracer);
    EXPECT_FALSE(hits[0].reward);
    EXPECT_DOUBLE_EQ(range.target_state().health, 40.0);
    // The only frame so far took 10 ms, so the stamp reads 10.
    EXPECT_FLOAT_EQ(range.target_state().last_hit_time, 10.0f);
    EXPECT_EQ(range.stats().shots, 1u);
    EXPECT_EQ(range.stats().hits, 1u);
    EXPECT_EQ(range.stats().kills, 0u);

    // Held since the last frame: a non-automatic weapon waits for the next press.
    EXPECT_TRUE(range.frame(true, false).empty());
    // Ten idle frames let the 100 ms fire interval run out and release the button, so the next
    // press can fire.
    for (int i = 0; i < 10; ++i) range.frame(false, false);
    ASSERT_EQ(range.frame(true, true).size(), 1u);
    // Health is not clamped at zero: 100 - 60 - 60 = -20. The damage counter below takes 60 and
    // then only the remaining 40.
    EXPECT_DOUBLE_EQ(range.target_state().health, -20.0);
    EXPECT_EQ(range.stats().kills, 1u);
    // Only the health the target had left counts as damage.
    EXPECT_DOUBLE_EQ(range.stats().damage, 100.0);
    EXPECT_EQ(range.stats().shots, 2u);
}

TEST(PlayerShoot, AShotAtTheWallHitsNoTargetAndAShotAtTheSkySendsNothing) {
    Range range;
    range.look(float(M_PI));
    const auto wall_hits = range.frame(true, true);
    ASSERT_EQ(wall_hits.size(), 1u);
    EXPECT_FALSE(wall_hits[0].target.has_value());
    EXPECT_FALSE(wall_hits[0].critical);
    EXPECT_NEAR(wall_hits[0].point.z, 9.5f, 1e-3f);
    EXPECT_DOUBLE_EQ(range.target_state().health, 100.0);
    EXPECT_EQ(range.stats().hits, 0u);

    range.look(float(M_PI / 2));
    for (int i = 0; i < 10; ++i) range.frame(false, false);
    EXPECT_TRUE(range.frame(true, true).empty());
    // The shot into the sky counts as fired although it produced no hit event.
    EXPECT_EQ(range.stats().shots, 2u);
}

// A projectile weapon casts no ray: each pellet becomes a bullet request, and the pellets of one
// shot share the one reward flag.
TEST(PlayerShoot, AProjectileShotRequestsOneBulletPerPelletAndCastsNoRay) {
    WeaponConfig config = pistol();
    config.projectile = qv_config::game_config::weapon::ProjectileConfig{300.0f, 5.0f, 0.25f};
    config.shotgun = qv_config::game_config::weapon::ShotgunConfig{};
    Range range(std::move(config));
    // Moves the player off the origin so that the bullets' origin is shown to come from its
    // transform.
    range.world.get_mut<engine::Transform>(range.player)->translation = {1.0f, 2.0f, 3.0f};
    // No hit event may appear in this frame, even though the target stands in the line of fire for
    // a ray.
    EXPECT_TRUE(range.frame(true, true).empty());
    EXPECT_DOUBLE_EQ(range.target_state().health, 100.0);
    EXPECT_EQ(range.stats().shots, 1u);

    // A new cursor still finds the requests, although frame() has already called update_events
    // once since they were sent.
    engine::EventCursor<physics::projectile::SpawnBulletProjectile> cursor;
    engine::EventReader<physics::projectile::SpawnBulletProjectile> reader(range.world, cursor);
    std::vector<physics::projectile::SpawnBulletProjectile> bullets;
    for (const auto& bullet : reader.read()) bullets.push_back(bullet);
    ASSERT_EQ(bullets.size(), 7u);
    for (const auto& bullet : bullets) {
        // Compares the pointers, so the pellets must share one flag object and not merely hold
        // equal values.
        EXPECT_EQ(bullet.reward_available, bullets[0].reward_available);
        EXPECT_EQ(bullet.shooter, range.player);
        EXPECT_EQ(bullet.speed, 300.0f);
        EXPECT_EQ(bullet.gravity, 5.0f);
        EXPECT_EQ(bullet.drag_coefficient, 0.25f);
        EXPECT_EQ(bullet.origin, glm::vec3(1.0f, 2.0f, 3.0f));
        EXPECT_NEAR(glm::length(bullet.direction), 1.0f, 1e-5f);
        // For a unit vector this keeps each pellet within about 8 degrees of straight ahead, which
        // leaves room for the spread.
        EXPECT_LT(bullet.direction.z, -0.99f);
    }
    ASSERT_NE(bullets[0].reward_available, nullptr);
    EXPECT_TRUE(bullets[0].reward_available->load());
}

TEST(PlayerShoot, APressAndReleaseInsideOneFrameFiresOnceEvenWhenAutomatic) {
    for (bool automatic : {false, true}) {
        WeaponConfig config = pistol();
        config.automatic = automatic;
        config.fire_rate = 60000.0;  // shots due every millisecond
        // The huge health keeps the target alive, so only the trigger logic limits the count. A 10
        // ms frame spans about ten intervals of 1 ms, yet a tap must give one shot.
        Range range(config, 1e9);
        // The action reads pressed and just pressed for a press released in the same frame.
        EXPECT_EQ(range.frame(true, true).size(), 1u) << automatic;
        EXPECT_TRUE(range.frame(false, false).empty()) << automatic;
        EXPECT_EQ(range.stats().shots, 1u) << automatic;
    }
}

TEST(PlayerShoot, NoShotWhilePausedOrPastTheShotLimit) {
    Range range;
    range.world.resource_mut<drill::GameDuration>().paused = true;
    EXPECT_TRUE(range.frame(true, true).empty());
    // The pause is lifted before the limit drops to 0, so each of the two presses is held back by
    // one condition alone.
    range.world.resource_mut<drill::GameDuration>().paused = false;
    range.world.resource_mut<drill::GameDuration>().shot_limit = 0;
    EXPECT_TRUE(range.frame(true, true).empty());
    EXPECT_EQ(range.stats().shots, 0u);
}

// At 60 a pellet, the first leaves 40 and the second kills. The other five still count as hits but
// add neither a kill nor damage, so the total stays at 60 + 40 = 100.
TEST(ProcessBullet, ExtraPelletsOnATargetAlreadyDeadAddNoKillAndNoNegativeDamage) {
    WeaponConfig config = pistol();
    config.shotgun = qv_config::game_config::weapon::ShotgunConfig{};  // seven pellets, all on the target
    Range range(config, 100.0);
    const auto hits = range.frame(true, true);
    ASSERT_EQ(hits.size(), 7u);
    for (const auto& hit : hits) EXPECT_EQ(hit.target, range.target);
    EXPECT_EQ(range.stats().shots, 1u);
    EXPECT_EQ(range.stats().hits, 7u);
    EXPECT_EQ(range.stats().kills, 1u);
    EXPECT_DOUBLE_EQ(range.stats().damage, 100.0);
}

TEST(ProcessBullet, CriticalsClipRewardsAndRefreshOnKill) {
    WeaponConfig config = pistol();
    config.clip = qv_config::game_config::weapon::ClipConfig{};
    config.clip->size = 3;
    config.clip->reload_time = 1.0;
    config.clip->reward_on_hit = true;
    // Kept off at first, so that a change in the clip can only come from the reward.
    config.clip->refresh_on_kill = false;
    Range range(config, 1000.0);
    range.world.insert(range.target, target::TargetCritCollider{});
    // One below the size of 3, so a returned round is not hidden by a full clip: 2 - 1 + 1 = 2.
    range.weapon().remaining = 2;
    ASSERT_EQ(range.frame(true, true).size(), 1u);
    // The hit gave back the round it took.
    EXPECT_EQ(range.weapon().remaining, 2u);
    EXPECT_EQ(range.stats().critical_hits, 1u);
    // A critical hit deals 60 * 2 = 120, leaving 880 of 1000.
    EXPECT_DOUBLE_EQ(range.target_state().health, 880.0);
    EXPECT_TRUE(range.target_state().last_hit_was_crit);

    // A miss keeps the round spent.
    range.look(float(M_PI));
    for (int i = 0; i < 10; ++i) range.frame(false, false);
    range.frame(true, true);
    EXPECT_EQ(range.weapon().remaining, 1u);

    // Refresh on kill fills the clip.
    range.weapon().config.clip->refresh_on_kill = true;
    // 60 * 100 = 6000 is far more than the 880 left, so the next hit kills.
    range.weapon().config.critical_hit_multiplier = 100.0;
    range.look(0.0f);
    for (int i = 0; i < 10; ++i) range.frame(false, false);
    range.frame(true, true);
    EXPECT_EQ(range.stats().kills, 1u);
    // The reward alone would bring the clip from 1 to 0 and back to 1, so 3 shows that the refresh
    // took place.
    EXPECT_EQ(range.weapon().remaining, 3u);
}

}  // namespace
}  // namespace quorvex::game::player
