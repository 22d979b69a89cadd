/*
 * Steps a simulated player at 128 ticks a second and compares its speed and position with values
 * worked out by hand. A test sets the input with hold(), which stays in force over the ticks that
 * follow, then reads the body's state; walking, friction, zoom, gravity, jumps and ramps are
 * checked this way. The bundle test looks at the built components, and the last test calls the
 * position interpolation with clocks it sets itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "player_sim.hpp"
#include "quorvex/game/physics/physics.hpp"

namespace quorvex::game::player::test {
namespace {

TEST(PlayerMovement, GroundSpeedApproachesWalkSpeedWhateverTheKeys) {
    struct Case {
        const char* name;
        glm::vec2 move;
        float yaw;
        glm::vec3 direction;
    };
    const Case cases[] = {
        {"forward", {0, 1}, 0.0f, {0, 0, -1}},
        {"right", {1, 0}, 0.0f, {1, 0, 0}},
        {"forward and right (no faster)", {1, 1}, 0.0f, glm::normalize(glm::vec3(1, 0, -1))},
        {"forward turned left", {0, 1}, 1.5707964f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        // Yaw turns the input into a world direction: at pi / 2, forward goes from -Z to -X.
        sim.world.get_mut<Player>(sim.player)->yaw = c.yaw;
        sim.hold(c.move);
        glm::vec3 start = sim.position();
        sim.ticks(256);  // 2 s
        EXPECT_NEAR(sim.horizontal_speed(), 4.0f, 0.02f);
        EXPECT_NEAR(sim.state().moved_speed, 4.0f, 0.02f);
        glm::vec3 moved = sim.position() - start;
        EXPECT_NEAR(glm::dot(glm::normalize(moved), c.direction), 1.0f, 1e-3f);
        EXPECT_NEAR(moved.y, 0.0f, 0.01f);
    }
}

TEST(PlayerMovement, FrictionStopsTheBodyOnceKeysAreReleased) {
    Sim sim;
    sim.hold({0, 1});
    sim.ticks(256);
    sim.hold({0, 0});
    // Two ticks let the release work through, so the step measured below holds friction and no
    // acceleration.
    sim.tick();
    sim.tick();
    // One step of friction: the speed falls by speed * friction * dt.
    float before = sim.horizontal_speed();
    sim.tick();
    EXPECT_NEAR(sim.horizontal_speed(), before * (1.0f - 5.2f / 128.0f), 0.01f);
    // Friction alone multiplies the speed by about 0.96 a step and would never reach zero. From 4
    // m/s it takes about 89 steps to fall to the 0.1 m/s stop speed, so 128 are enough.
    sim.ticks(128);
    EXPECT_EQ(sim.horizontal_speed(), 0.0f) << "at or below the stop speed the body stops";
    EXPECT_EQ(sim.state().moved_speed, 0.0f);

    // Two opposite keys: no acceleration, friction still applies.
    sim.hold({0, 1});
    sim.ticks(256);
    sim.hold({1, 0});
    // A zero axis is what two opposite keys cancel to.
    sim.world.resource_mut<input::ActionState>().set(input::Action::Move, false, false, {0, 0});
    sim.ticks(128);
    EXPECT_EQ(sim.horizontal_speed(), 0.0f);
}

// Half of 4 m/s gains less than the 0.1 m/s stop speed in one step: the body must still get going.
TEST(PlayerMovement, FullZoomSlowsWalkingButNotBefore) {
    // The modifier is not blended in with the progress: 0.99 still walks at 4 m/s, and 1.0 at 4 *
    // 0.5 = 2 m/s.
    for (float progress : {0.99f, 1.0f}) {
        SCOPED_TRACE(progress);
        gc::GameSettings drill;
        Sim sim;
        auto& loadout = *sim.world.get_mut<weapon::Loadout>(sim.player);
        gc::weapon::WeaponConfigAds ads;
        ads.zoom_amount = 2.0f;
        ads.duration = 0.2f;
        ads.speed_modifier = 0.5f;
        loadout.weapons[0].config.ads = ads;
        sim.world.get_mut<Player>(sim.player)->zoom.zoom = progress;
        sim.hold({0, 1});
        sim.ticks(256);
        EXPECT_NEAR(sim.horizontal_speed(), progress >= 1.0f ? 2.0f : 4.0f, 0.02f);
    }
}

TEST(PlayerMovement, WithoutGravityEveryStepIsAGroundStep) {
    // Converted drills have no gravity: walking off a ledge keeps the height, friction still acts.
    Sim sim(movement(), {0, 5, 0}, false);
    sim.hold({0, 1});
    sim.ticks(64);
    // With a gravity of 20, this half second would already cost 2.5 m of height.
    EXPECT_NEAR(sim.position().y, 5.0f, 1e-4f);
    sim.hold({0, 0});
    sim.ticks(256);
    EXPECT_EQ(sim.horizontal_speed(), 0.0f);
}

TEST(PlayerMovement, AirStepFallsAndAcceleratesByTheAirFactor) {
    Sim sim(movement(20.0f, 8.0f), {0, 10, 0}, false);
    sim.hold({0, 1});
    sim.tick();  // the first pass only seeds the controller's output
    sim.tick();
    const float dt = 1.0f / 128.0f;
    EXPECT_FALSE(sim.grounded());
    EXPECT_NEAR(sim.horizontal_speed(), 5.5f * 4.0f * dt, 1e-3f);
    // The controller reports the distance moved in a step, so dividing by dt gives a speed: -20 /
    // 128 = -0.156 m/s after one step of gravity.
    auto v = sim.world.get<ep::KinematicCharacterControllerOutput>(sim.body)->effective_translation / dt;
    EXPECT_NEAR(v.y, -20.0f * dt, 1e-3f);
    sim.ticks(127);
    // The bound is 10 - 9 = 1 m, which is 90 percent of the ideal 10 m fall.
    EXPECT_LT(sim.position().y, 10.0f - 0.5f * 20.0f * 0.9f) << "about g t^2 / 2 after a second";
}

TEST(PlayerMovement, JumpRisesToItsApexAndLands) {
    Sim sim(movement(20.0f, 8.0f));
    sim.ticks(4);
    ASSERT_TRUE(sim.grounded());
    const float ground = sim.position().y;
    sim.hold({0, 0}, true);
    sim.tick();
    // Jump is let go after one tick, so landing does not start another jump.
    sim.hold({0, 0}, false);
    float apex = ground;
    int airborne = 0;
    // The first pass runs even if grounded() still reports the floor from before take-off; after
    // that, landing ends the loop. The cap of 256 steps makes a body that never lands fail the
    // checks below and not hang the test.
    for (int i = 0; i < 256 && (airborne == 0 || !sim.grounded()); ++i) {
        sim.tick();
        apex = std::max(apex, sim.position().y);
        ++airborne;
    }
    // v^2 / 2g = 1.6 m, reached after v / g = 0.4 s; down again after about 0.8 s.
    EXPECT_NEAR(apex - ground, 1.6f, 0.08f);
    // 0.8 s is about 102 steps, with a tolerance of about 6.
    EXPECT_NEAR(airborne / 128.0f, 0.8f, 0.05f);
    EXPECT_TRUE(sim.grounded());
    EXPECT_NEAR(sim.position().y, ground, 0.03f);
}

TEST(PlayerMovement, WalksUpGentleSlopesAndNotSteepOnes) {
    for (float degrees : {30.0f, 60.0f}) {
        SCOPED_TRACE(degrees);
        Sim sim;
        float a = glm::radians(degrees);
        glm::vec3 normal{0.0f, std::cos(a), std::sin(a)};  // the ramp rises towards -Z
        // Puts the lower edge of the ramp's top face on the floor at z = -2: 5 up the slope is
        // half its length, and 0.5 back along the normal is half its thickness. At 30 degrees the
        // centre's y is 2.5 - 0.43 = 2.07.
        glm::vec3 centre = glm::vec3(0, 0, -2) + glm::vec3(0, std::sin(a), -std::cos(a)) * 5.0f - normal * 0.5f;
        sim.world.spawn(engine::Transform::from_translation(centre).with_rotation(
                            glm::angleAxis(a, glm::vec3(1, 0, 0))),
                        ep::Collider::cuboid(5, 0.5f, 5));
        sim.hold({0, 1});
        sim.ticks(256);
        if (degrees < 45.0f) {
            EXPECT_GT(sim.position().y, 2.0f);
        } else {
            // The two bounds together rule out both climbing the ramp and passing through its foot
            // at z = -2.
            EXPECT_LT(sim.position().y, 1.2f);
            EXPECT_GT(sim.position().z, -2.5f);
        }
    }
}

TEST(PlayerMovement, SpawnBuildsTheBundles) {
    auto m = movement();
    m.height = 0.2f;
    // The names bind by position, so they must follow the order of the returned parts.
    auto [mv, kind, interpolator, collider, groups, controller, transform] =
        player_physics_bundle(m, {1, 2, 3}, engine::Entity{7, 0});
    EXPECT_EQ(collider, ep::Collider::capsule_y(0.5f, 0.5f)) << "a low height still gives a half-height of 0.5";
    EXPECT_EQ(kind, ep::RigidBody::KinematicPositionBased);
    EXPECT_EQ(interpolator.entity, (engine::Entity{7, 0}));
    EXPECT_EQ(interpolator.previous, glm::vec3(1, 2, 3));
    EXPECT_FALSE(groups.interacts_with({ep::GROUP_1, ep::GROUP_1})) << "shots never hit the player";
    EXPECT_EQ(mv.stop_speed, 0.1f);

    Sim sim;
    EXPECT_EQ(sim.world.get<engine::Name>(sim.player)->text, "Player");
    EXPECT_EQ(sim.state().moved_speed, 0.0f);
}

TEST(PlayerMovement, InterpolationDrawsBetweenTheLastTwoSteps) {
    engine::World world;
    auto& frame = world.init_resource<engine::Time<engine::Virtual>>();
    auto& fixed = world.init_resource<engine::Time<engine::Fixed>>();
    // Ten steps of 1/128 s put the fixed clock exactly on a step, so draw() alone sets the time
    // into the next one.
    fixed.advance_by(engine::Duration::from_nanos(7'812'500 * 10));
    engine::Entity shown = world.spawn(engine::Transform::from_xyz(0, 0, 0).with_scale(glm::vec3(2.0f)));
    engine::Entity gone = world.spawn(engine::Transform{});
    world.spawn(engine::Transform::from_xyz(10, 0, 0), physics::PhysicsInterpolator{shown, {0, 2, 0}});
    // Its target is despawned before the first draw, so the system must pass over a missing entity
    // and still move the other.
    world.spawn(engine::Transform::from_xyz(1, 1, 1), physics::PhysicsInterpolator{gone, {0, 0, 0}});
    world.despawn(gone);
    auto draw = [&](engine::Duration into_step) {
        // advance_by adds to the clock, so each draw starts again from zero.
        frame = engine::Time<engine::Virtual>();
        frame.advance_by(fixed.elapsed() + into_step);
        world.increment_change_tick();
        engine::Tick now = world.change_tick();
        physics::interpolate_positions(engine::Res<engine::Time<engine::Virtual>>(world, 0, now),
                                       engine::Res<engine::Time<engine::Fixed>>(world, 0, now),
                                       {world, 0, now}, {world, 0, now});
        return world.get<engine::Transform>(shown)->translation;
    };
    EXPECT_EQ(draw(engine::Duration()), glm::vec3(0, 2, 0)) << "on a step: the previous position";
    // Half of 7'812'500 ns gives x = 10 / 2 = 5 and y = 2 / 2 = 1.
    EXPECT_EQ(draw(engine::Duration::from_nanos(3'906'250)), glm::vec3(5, 1, 0)) << "half-way: the mid-point";
    EXPECT_EQ(world.get<engine::Transform>(shown)->scale, glm::vec3(2.0f)) << "only the translation is written";
}

}  // namespace
}  // namespace quorvex::game::player::test
