/*
 * Drives a kinematic capsule through small scenes and checks where it ends up and what the
 * controller reports. A scene holds its own physics world and is built anew for each case. A test
 * places obstacles, then asks for motion through `move`, which stores the request on the
 * controller, runs one step and reads back the output. Expected positions follow from the
 * capsule's size plus the gap kept to surfaces.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "physics_world.hpp"

namespace engine::physics::test {
namespace {

// A capsule 2 m tall: the default offset is 0.02 m, the ground snap 0.4 m.
constexpr float offset = 0.02f;
constexpr float stand_y = 1.0f + offset;

struct Scene {
    PhysicsWorld p;
    Entity player;

    explicit Scene(glm::vec3 start = {0, stand_y, 0}, KinematicCharacterController controller = {},
                   bool floor = true) {
        // Floor: top face at y = 0.
        if (floor) p.world.spawn(Transform::from_xyz(0, -0.5f, 0), Collider::cuboid(50, 0.5f, 50));
        // The player is in every group but 1 and accepts group 2 alone, so a collider must be a
        // member of group 2 to block it.
        player = p.world.spawn(Transform::from_translation(start), RigidBody::KinematicPositionBased,
                               Collider::capsule_y(0.5f, 0.5f), CollisionGroups{ALL_GROUPS & ~GROUP_1, GROUP_2},
                               controller);
    }
    // A ramp rising towards +x whose top face passes through (x0, 0, 0).
    void ramp(float degrees, float x0 = 2.0f) {
        float a = glm::radians(degrees);
        glm::vec3 normal{-std::sin(a), std::cos(a), 0.0f};
        // The box's centre lies 5 m up the slope and half a thickness below the top face, which
        // puts the face's lower edge at (x0, 0, 0). At 30 degrees and x0 = 2 this gives about
        // (6.58, 2.07, 0).
        glm::vec3 centre = glm::vec3(x0, 0, 0) + glm::vec3(std::cos(a), std::sin(a), 0) * 5.0f - normal * 0.5f;
        p.world.spawn(Transform::from_translation(centre).with_rotation(glm::angleAxis(a, glm::vec3(0, 0, 1))),
                      Collider::cuboid(5, 0.5f, 5));
    }
    KinematicCharacterControllerOutput move(glm::vec3 translation) {
        p.world.get_mut<KinematicCharacterController>(player)->translation = translation;
        p.step();
        const auto* out = p.world.get<KinematicCharacterControllerOutput>(player);
        // A missing output fails the test yet returns a default one, so the caller goes on without
        // following a null pointer.
        EXPECT_NE(out, nullptr);
        return out ? *out : KinematicCharacterControllerOutput{};
    }
    glm::vec3 position() { return p.world.get<Transform>(player)->translation; }
};

TEST(CharacterController, StandsGroundedAndConsumesItsRequest) {
    Scene s;
    auto out = s.move({0, 0, 0});
    EXPECT_TRUE(out.grounded);
    EXPECT_NEAR(glm::length(out.effective_translation), 0.0f, 1e-3f);
    EXPECT_FALSE(s.p.world.get<KinematicCharacterController>(s.player)->translation.has_value());

    // No request, no pass: the output keeps what the last pass wrote.
    s.p.step();
    EXPECT_TRUE(s.p.world.get<KinematicCharacterControllerOutput>(s.player)->grounded);
}

TEST(CharacterController, StopsShortOfWallsAndSlidesAlongThem) {
    Scene s({1.5f, stand_y, 0});
    s.p.world.spawn(Transform::from_xyz(3, 1, 0), Collider::cuboid(0.5f, 5, 5));  // face at x = 2.5
    auto out = s.move({1, 0, 1});
    // Face 2.5, less radius 0.5 and gap 0.02, leaves the centre at 1.98.
    EXPECT_NEAR(s.position().x, 2.0f - offset, 0.01f);
    EXPECT_NEAR(s.position().z, 1.0f, 0.01f) << "the motion along the wall is kept";
    EXPECT_NEAR(out.effective_translation.z, 1.0f, 0.01f);
    EXPECT_NEAR(s.position().y, stand_y, 0.01f);

    KinematicCharacterController no_slide;
    no_slide.slide = false;
    Scene blocked({1.5f, stand_y, 0}, no_slide);
    blocked.p.world.spawn(Transform::from_xyz(3, 1, 0), Collider::cuboid(0.5f, 5, 5));
    blocked.move({1, 0, 1});
    // The room to the wall is used up after 0.48 m in x, and x and z advance together, so z should
    // end near 0.48 rather than 1.
    EXPECT_LT(blocked.position().z, 0.5f) << "without sliding the motion ends at the wall";
}

TEST(CharacterController, ClimbsSlopesBelowTheLimitAndNotAbove) {
    struct Case {
        float degrees;
        bool climbs;
    };
    for (Case c : {Case{30, true}, Case{40, true}, Case{50, false}, Case{60, false}}) {
        SCOPED_TRACE(c.degrees);
        Scene s({1.0f, stand_y, 0});
        s.ramp(c.degrees);
        for (int i = 0; i < 40; ++i) s.move({0.05f, 0, 0});  // 2 m towards the ramp
        if (c.climbs) {
            EXPECT_GT(s.position().y, stand_y + 0.3f);
            EXPECT_GT(s.position().x, 2.5f);
        } else {
            EXPECT_LT(s.position().y, stand_y + 0.1f);
            EXPECT_LT(s.position().x, 2.5f);
        }
        // An infinite x could satisfy the one-sided bounds above; NaN would already fail them.
        EXPECT_TRUE(std::isfinite(s.position().x));
    }
}

TEST(CharacterController, SlidesDownSteepSlopesButRestsOnWalkableOnes) {
    struct Case {
        float degrees;
        bool slides;
    };
    for (Case c : {Case{30, false}, Case{60, true}}) {
        SCOPED_TRACE(c.degrees);
        Scene s({5.0f, 8.0f, 0});
        s.ramp(c.degrees, 0.0f);
        // On the 30 degree ramp the capsule lands after about 4 m of the 6 m asked for, so some 20
        // moves are left in which it has to stay put.
        for (int i = 0; i < 60; ++i) s.move({0, -0.1f, 0});  // falling onto the ramp and resting
        float x = s.position().x;
        if (c.slides) {
            EXPECT_LT(x, 4.5f) << "pushed down along the slope";
        } else {
            EXPECT_NEAR(x, 5.0f, 0.05f);
            EXPECT_TRUE(s.p.world.get<KinematicCharacterControllerOutput>(s.player)->grounded);
        }
    }
}

TEST(CharacterController, SnapsDownSmallDropsWhenAsked) {
    struct Case {
        const char* name;
        // A snap length relative to the capsule's height: 0.2 of 2 m is 0.4 m, enough for the 0.3
        // m drop. An empty value turns snapping off.
        std::optional<CharacterLength> snap;
        bool follows;
    };
    for (const Case& c : {Case{"default snap", CharacterLength::relative(0.2f), true}, Case{"no snap", {}, false}}) {
        SCOPED_TRACE(c.name);
        KinematicCharacterController controller;
        controller.snap_to_ground = c.snap;
        Scene s({0, stand_y, 0}, controller, false);
        // The floor ends at x = 1.5; a lower floor 0.3 m down continues beyond it.
        s.p.world.spawn(Transform::from_xyz(-48.5f, -0.5f, 0), Collider::cuboid(50, 0.5f, 50));
        s.p.world.spawn(Transform::from_xyz(51.5f, -0.8f, 0), Collider::cuboid(50, 0.5f, 50));
        s.move({0, 0, 0});
        // The requests total 4 m and have no downward part, so without the snap the capsule keeps
        // its old height past the edge and ends ungrounded.
        for (int i = 0; i < 20; ++i) s.move({0.2f, 0, 0});
        auto out = *s.p.world.get<KinematicCharacterControllerOutput>(s.player);
        EXPECT_GT(s.position().x, 3.5f);
        EXPECT_EQ(out.grounded, c.follows);
        EXPECT_NEAR(s.position().y, c.follows ? stand_y - 0.3f : stand_y, 0.02f);
    }
}

TEST(CharacterController, PassesWhatItsGroupsIgnoreAndSensors) {
    Scene s({0, stand_y, 0});
    // A shootable-only box (group 1) and a sensor stand in the way; a default wall beyond them.
    s.p.world.spawn(Transform::from_xyz(2, 1, 0), Collider::cuboid(0.25f, 2, 2), CollisionGroups{GROUP_1, ALL_GROUPS});
    s.p.world.spawn(Transform::from_xyz(4, 1, 0), Collider::cuboid(0.25f, 2, 2), Sensor{});
    s.p.world.spawn(Transform::from_xyz(6.5f, 1, 0), Collider::cuboid(0.5f, 2, 2));
    for (int i = 0; i < 10; ++i) s.move({1, 0, 0});
    // Ten metres are asked for, so the wall is what stops the capsule: its face at x = 6, less
    // radius and gap.
    EXPECT_NEAR(s.position().x, 5.5f - offset, 0.01f);
}

TEST(CharacterController, GetsOutOfAColliderPlacedOverIt) {
    Scene s({0, stand_y, 0});
    s.p.world.spawn(Transform::from_xyz(0.6f, 1, 0), Collider::cuboid(0.5f, 2, 2));  // overlaps by 0.4 m
    s.move({0, 0, 0});
    // The box's near face is at x = 0.1 and the capsule reached 0.5, so it must move 0.4 m; the
    // bound leaves 1 cm of tolerance.
    EXPECT_LT(s.position().x, -0.39f);
    EXPECT_NEAR(s.position().y, stand_y, 0.02f);
}

}  // namespace
}  // namespace engine::physics::test
