/*
 * Checks where a bullet hole is placed and when it disappears. Placement is tested on
 * decal_transform alone. For the age, a world holds one hole and a Time resource, and each frame
 * advances that clock by hand before running bullet_holes_update once.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "quorvex/game/visual/decal/decal.hpp"

using namespace quorvex::game::visual::decal;

TEST(BulletHoleDecal, LiesOnTheSurfaceFacingOutWithItsRoll) {
    struct Case {
        glm::vec3 normal;
        float roll;
    };
    // Straight up and straight down are included because a rotation built from a fixed up vector
    // breaks down when the normal is parallel to it.
    for (auto c : {Case{{0, 0, 1}, 0.0f}, Case{{1, 0, 0}, 0.25f}, Case{{0, 1, 0}, 0.5f}, Case{{0, -1, 0}, 0.9f},
                   Case{glm::normalize(glm::vec3(1, 1, 1)), 0.3f}}) {
        glm::vec3 point(2.0f, 3.0f, 4.0f);
        auto t = decal_transform(point, c.normal, c.roll);
        EXPECT_NEAR(glm::distance(t.translation, point + c.normal * 0.01f), 0.0f, 1e-5f);
        EXPECT_EQ(t.scale, glm::vec3(0.1f));
        glm::vec3 z = t.rotation * glm::vec3(0, 0, 1);
        EXPECT_NEAR(glm::distance(z, c.normal), 0.0f, 1e-5f) << c.normal.x << c.normal.y << c.normal.z;
    }
    // The roll turns the square about the normal by a full turn over [0, 1).
    auto a = decal_transform({}, {0, 0, 1}, 0.0f), b = decal_transform({}, {0, 0, 1}, 0.25f);
    // A roll of 0.25 is a quarter turn, so the two X axes are perpendicular and their dot product
    // is 0.
    glm::vec3 xa = a.rotation * glm::vec3(1, 0, 0), xb = b.rotation * glm::vec3(1, 0, 0);
    EXPECT_NEAR(glm::dot(xa, xb), 0.0f, 1e-5f);
}

TEST(BulletHoleDecal, GoesAtTheFirstFrameTenSecondsOld) {
    engine::App app;
    app.insert_resource(engine::Time<>{});
    auto& world = app.world();
    engine::Entity hole = world.spawn(BulletHole{});
    auto frame = [&](double seconds) {
        world.resource_mut<engine::Time<>>().advance_by(engine::Duration::from_secs_f64(seconds));
        ASSERT_TRUE(engine::run_system_cached(world, bullet_holes_update));
    };
    // 99 frames of 0.1 s make 9.9 s. The paused 5 s must not count, and the next 0.1 s reaches 10.
    for (int i = 0; i < 99; ++i) frame(0.1);
    EXPECT_TRUE(world.contains(hole));
    world.get_mut<BulletHole>(hole)->paused = true;
    frame(5.0);
    EXPECT_TRUE(world.contains(hole));
    world.get_mut<BulletHole>(hole)->paused = false;
    frame(0.1);
    EXPECT_FALSE(world.contains(hole));
}
