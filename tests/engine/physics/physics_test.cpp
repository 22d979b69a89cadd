/*
 * Checks what ray casts, shape casts and the collider bookkeeping report for small hand-placed
 * scenes. A test spawns entities, calls `refresh` so that the query side sees them, and then casts
 * through `context`; a transform changed afterwards stays invisible to queries until the next
 * refresh. Removals are also tried through their own system, and velocity-driven bodies through
 * whole steps. Expected distances follow from the placed centres and the shapes' extent along the
 * ray.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics_world.hpp"

namespace engine::physics::test {
namespace {

constexpr float eps = 1.0e-3f;

struct RayCase {
    const char* name;
    Collider collider;
    glm::vec3 at;
    glm::vec3 origin;
    glm::vec3 direction;
    // Counted in multiples of `direction`, so it is a distance in metres only when that vector has
    // length 1.
    float expected_toi;
    glm::vec3 expected_normal;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

TEST(PhysicsQueries, RaysHitEachShapeAtItsSurface) {
    // The corners are wound so that the normal points down: (10, 0, 0) x (5, 0, 10) = (0, -100,
    // 0). A ray from below therefore meets the side this normal faces.
    auto tri = Collider::trimesh({{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}}, {0, 1, 2});
    ASSERT_TRUE(tri.has_value());
    // Distances come from centre and extent: the capsule's cap is hit at 5 - 1 - 0.5 = 3.5, and a
    // ball 4.5 m away gives 2.25 for a direction of length 2. The cuboid turned by 30 degrees
    // shows a slanted face, met 1 / cos 30 = 1.1547 before its centre, with normal (sin 30, 0, cos
    // 30). The capsule turned by 90 degrees about x points along the ray and reaches 1.5 m from
    // its centre.
    const RayCase cases[] = {
        {"ball", Collider::ball(0.5f), {0, 0, -5}, {0, 0, 0}, {0, 0, -1}, 4.5f, {0, 0, 1}},
        {"cuboid", Collider::cuboid(1, 1, 2), {0, 0, -10}, {0, 0, 0}, {0, 0, -1}, 8.0f, {0, 0, 1}},
        {"capsule side", Collider::capsule_y(1, 0.5f), {3, 0, 0}, {0, 0.8f, 0}, {1, 0, 0}, 2.5f, {-1, 0, 0}},
        {"capsule cap", Collider::capsule_y(1, 0.5f), {0, 5, 0}, {0, 0, 0}, {0, 1, 0}, 3.5f, {0, -1, 0}},
        {"half-space", Collider::half_space({0, 1, 0}), {0, -2, 0}, {0, 3, 0}, {0, -1, 0}, 5.0f, {0, 1, 0}},
        {"triangle from below", *tri, {0, 4, 0}, {0, 0, 0}, {0, 1, 0}, 4.0f, {0, -1, 0}},
        {"direction not unit", Collider::ball(0.5f), {0, 0, -5}, {0, 0, 0}, {0, 0, -2}, 2.25f, {0, 0, 1}},
        {"turned cuboid", Collider::cuboid(1, 1, 1), {0, 0, -10}, {0, 0, 0}, {0, 0, -1}, 10.0f - 1.1547005f,
         {0.5f, 0, 0.8660254f}, glm::angleAxis(0.5235988f, glm::vec3(0, 1, 0))},
        {"capsule lying on its side", Collider::capsule_y(1, 0.5f), {0, 0, -5}, {0, 0, 0}, {0, 0, -1}, 3.5f,
         {0, 0, 1}, glm::angleAxis(1.5707964f, glm::vec3(1, 0, 0))},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld p;
        p.world.spawn(Transform::from_translation(c.at).with_rotation(c.rotation), c.collider);
        p.refresh();
        auto hit = p.context().cast_ray(c.origin, c.direction, 100.0f, true);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(hit->toi, c.expected_toi, 0.01f);
        EXPECT_NEAR(glm::dot(hit->normal, c.expected_normal), 1.0f, eps);
        glm::vec3 expected_point = c.origin + c.direction * c.expected_toi;
        EXPECT_NEAR(glm::length(hit->point - expected_point), 0.0f, 0.02f);
    }
}

TEST(PhysicsQueries, MaximumLengthSolidityAndBadInput) {
    PhysicsWorld p;
    Entity ball = p.world.spawn(Transform::from_xyz(0, 0, -5), Collider::ball(1.0f));
    p.refresh();
    const PhysicsContext& ctx = p.context();
    EXPECT_FALSE(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 3.9f, true)) << "stops at the maximum length";
    EXPECT_TRUE(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 4.1f, true));

    // The origin is 0.2 m from the centre, inside the ball. A solid ray hits at once, and with no
    // surface crossed the normal is zero, so callers can't use it as a direction.
    auto inside = ctx.cast_ray({0, 0, -5.2f}, {0, 0, -1}, 10.0f, true);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->entity, ball);
    EXPECT_EQ(inside->toi, 0.0f);
    EXPECT_EQ(inside->normal, glm::vec3(0.0f));
    auto hollow = ctx.cast_ray({0, 0, -5.2f}, {0, 0, -1}, 10.0f, false);
    EXPECT_TRUE(!hollow || hollow->toi > 0.0f) << "a non-solid ray does not stop where it starts";

    // A zero or NaN direction and a NaN or negative length give no hit instead of an error.
    EXPECT_FALSE(ctx.cast_ray({0, 0, 0}, {0, 0, 0}, 10.0f, true));
    EXPECT_FALSE(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, NAN, true));
    EXPECT_FALSE(ctx.cast_ray({0, 0, 0}, {NAN, 0, -1}, 10.0f, true));
    EXPECT_FALSE(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, -1.0f, true));
}

TEST(PhysicsQueries, ShotGroupsPassThePlayerAndMovementWallsButHitTargets) {
    PhysicsWorld p;
    // Along -Z: the player's capsule, a movement-area wall (group 2 only), then a target.
    p.world.spawn(Transform::from_xyz(0, 0, -2), Collider::capsule_y(0.5f, 0.5f),
                  CollisionGroups{ALL_GROUPS & ~GROUP_1, GROUP_2});
    p.world.spawn(Transform::from_xyz(0, 0, -4), Collider::cuboid(5, 5, 0.1f), CollisionGroups{GROUP_2, ALL_GROUPS});
    Entity target = p.world.spawn(Transform::from_xyz(0, 0, -8), Collider::ball(0.5f));
    p.refresh();

    QueryFilter shots;
    // A collider must be in group 1 and accept group 1. The player's capsule fails both, the wall
    // fails the first although it accepts all groups, and the target with default groups passes
    // both: 8 - 0.5 = 7.5.
    shots.groups = CollisionGroups{GROUP_1, GROUP_1};
    auto hit = p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100.0f, true, shots);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, target);
    EXPECT_NEAR(hit->toi, 7.5f, 0.01f);

    auto unfiltered = p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100.0f, true);
    ASSERT_TRUE(unfiltered.has_value());
    EXPECT_NEAR(unfiltered->toi, 1.5f, 0.01f) << "without a filter the capsule is first";
}

TEST(PhysicsQueries, SensorsExclusionsAndPredicates) {
    PhysicsWorld p;
    Entity sensor = p.world.spawn(Transform::from_xyz(0, 0, -2), Collider::ball(0.5f), Sensor{});
    Entity near = p.world.spawn(Transform::from_xyz(0, 0, -4), Collider::ball(0.5f));
    Entity far = p.world.spawn(Transform::from_xyz(0, 0, -6), Collider::ball(0.5f));
    p.refresh();
    const PhysicsContext& ctx = p.context();

    EXPECT_EQ(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 100, true)->entity, sensor);
    QueryFilter no_sensors;
    no_sensors.exclude_sensors = true;
    EXPECT_EQ(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 100, true, no_sensors)->entity, near);
    // Copied from `no_sensors`, so the sensor stays excluded as well; otherwise it would be the
    // first hit again.
    QueryFilter skip_near = no_sensors;
    skip_near.exclude_collider = near;
    EXPECT_EQ(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 100, true, skip_near)->entity, far);
    // The predicate works alone here: it turns down both the sensor and the near ball, and the ray
    // goes on behind them.
    QueryFilter only_far;
    only_far.predicate = [&](Entity e) { return e == far; };
    EXPECT_EQ(ctx.cast_ray({0, 0, 0}, {0, 0, -1}, 100, true, only_far)->entity, far);
}

TEST(PhysicsQueries, ShapeCastStopsAtContact) {
    PhysicsWorld p;
    Entity floor = p.world.spawn(Transform::from_xyz(0, -1, 0), Collider::cuboid(10, 1, 10));
    p.refresh();
    // The ball's centre starts at y = 5 and is at 0.5 when it touches the floor's top at y = 0,
    // hence 4.5; the 4 m cast below ends short of that.
    auto hit = p.context().cast_shape(Collider::ball(0.5f), {0, 5, 0}, glm::quat(1, 0, 0, 0), {0, -1, 0}, 10.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, floor);
    EXPECT_NEAR(hit->toi, 4.5f, 0.02f);
    EXPECT_NEAR(hit->normal.y, 1.0f, eps);
    EXPECT_FALSE(p.context().cast_shape(Collider::ball(0.5f), {0, 5, 0}, glm::quat(1, 0, 0, 0), {0, -1, 0}, 4.0f));
    EXPECT_FALSE(p.context().cast_shape(Collider::half_space({0, 1, 0}), {0, 5, 0}, glm::quat(1, 0, 0, 0),
                                        {0, -1, 0}, 10.0f))
        << "only convex shapes are swept";
}

TEST(PhysicsColliders, FollowTheirEntitiesOnceTheQueriesAreRefreshed) {
    PhysicsWorld p;
    Entity ball = p.world.spawn(Transform::from_xyz(0, 0, -5), Collider::ball(0.5f));
    p.refresh();
    p.world.get_mut<Transform>(ball)->translation = {3, 0, -5};
    EXPECT_TRUE(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true)) << "queries see the last refresh";
    p.refresh();
    EXPECT_FALSE(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true));
    EXPECT_TRUE(p.context().cast_ray({3, 0, 0}, {0, 0, -1}, 100, true));

    // Children are placed through their parents; the entity's scale scales the shape.
    Entity parent = p.world.spawn(Transform::from_xyz(0, 10, 0));
    // The parent lifts the child to y = 10, and scale 2 makes its radius 1, so the hit is at 5 - 1
    // = 4. Unscaled it would be 4.5.
    Entity child = p.world.spawn(Transform::from_xyz(0, 0, -5).with_scale(glm::vec3(2.0f)), Collider::ball(0.5f));
    set_parent(p.world, child, parent);
    p.refresh();
    auto hit = p.context().cast_ray({0, 10, 0}, {0, 0, -1}, 100, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, child);
    EXPECT_NEAR(hit->toi, 4.0f, 0.01f);
}

TEST(PhysicsColliders, ObjectsGoWithTheirComponentOrEntity) {
    PhysicsWorld p;
    Entity a = p.world.spawn(Transform::from_xyz(0, 0, -5), Collider::ball(0.5f));
    Entity b = p.world.spawn(Transform::from_xyz(0, 0, -8), Collider::ball(0.5f));
    Entity c = p.world.spawn(Transform::from_xyz(0, 0, -11), Collider::ball(0.5f));
    p.refresh();
    EXPECT_EQ(p.context().collider_count(), 3u);

    p.world.remove<Collider>(a);
    p.world.despawn(b);
    // Runs the removal system alone, without a refresh, so the count shows that it drops the
    // colliders of a removed component and of a despawned entity by itself.
    p.run(process_removals);
    EXPECT_EQ(p.context().collider_count(), 1u);
    EXPECT_FALSE(p.context().has_collider(a));
    EXPECT_FALSE(p.context().has_collider(b));
    EXPECT_EQ(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true)->entity, c);

    // A new entity in b's slot gets its own object, not b's.
    Entity d = p.world.spawn(Transform::from_xyz(0, 0, -2), Collider::ball(0.5f));
    p.refresh();
    EXPECT_TRUE(p.context().has_collider(d));
    EXPECT_EQ(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true)->entity, d);

    // A replaced collider is rebuilt with its new shape.
    p.world.insert(d, Collider::ball(1.5f));
    p.refresh();
    EXPECT_NEAR(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true)->toi, 0.5f, 0.01f);
}

TEST(PhysicsColliders, BadShapesAndPosesStayOut) {
    EXPECT_FALSE(Collider::trimesh({{0, 0, 0}}, {}).has_value());
    EXPECT_EQ(Collider::trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1}).error(),
              "triangle mesh collider has 2 indices, not a multiple of three");
    EXPECT_EQ(Collider::trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3}).error(),
              "triangle mesh collider index 3 is past its 3 positions");

    PhysicsWorld p;
    p.world.spawn(Transform::from_xyz(NAN, 0, -5), Collider::ball(0.5f));
    p.refresh();
    // The entity exists, but its NaN position keeps its collider out of the physics world, and the
    // cast below finds nothing.
    EXPECT_EQ(p.context().collider_count(), 0u);
    EXPECT_FALSE(p.context().cast_ray({0, 0, 0}, {0, 0, -1}, 100, true));
}

TEST(PhysicsStep, VelocityBodiesMoveByOneStepAndWriteBack) {
    PhysicsWorld p;
    Entity body = p.world.spawn(Transform::from_xyz(0, 0, 0), Collider::ball(0.5f),
                                RigidBody::KinematicVelocityBased, Velocity{{128, 0, 0}, {}});
    // Has a velocity but no rigid body, so the steps must leave it where it is.
    Entity fixed = p.world.spawn(Transform::from_xyz(0, 5, 0), Collider::ball(0.5f), Velocity{{128, 0, 0}, {}});
    p.step();
    p.step();
    EXPECT_NEAR(p.world.get<Transform>(body)->translation.x, 2.0f, 1e-4f);
    EXPECT_EQ(p.world.get<Transform>(fixed)->translation.x, 0.0f) << "only velocity-driven bodies integrate";
    p.refresh();
    // The ray comes down at x = 2, where it would miss the ball if the query side had kept the
    // starting position.
    EXPECT_EQ(p.context().cast_ray({2, 3, 0}, {0, -1, 0}, 100, true)->entity, body);
}

}  // namespace
}  // namespace engine::physics::test
