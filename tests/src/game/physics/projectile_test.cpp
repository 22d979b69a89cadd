// Projectile bullets in an app stepped by hand: flight against the closed forms of drag and
// gravity on the fixed step at several frame rates, what a bullet strikes and when, the shot's one
// reward round, its end after ten seconds of play, and the walls it flies through.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/physics/physics.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/physics/physics.hpp"
#include "quorvex/game/physics/projectile.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/target/target.hpp"

namespace {

using namespace engine;
using namespace quorvex::game;
namespace qp = quorvex::game::physics;
using qp::projectile::BulletProjectile;
using qp::projectile::SpawnBulletProjectile;
using state::AppState;
using state::GamePhase;
namespace ep = engine::physics;

// A power of two, so it is exact in binary and multiplying by it adds no rounding error of its
// own.
constexpr double step = 1.0 / 128.0;
// Frames of exactly one fixed step.
const Duration one_step = Duration::from_nanos(7'812'500);

// Collects every hit for the life of the app, so a test can step many frames and look at the hits
// afterwards.
struct Hits {
    std::vector<player::BulletHitEvent> events;
};

void record(EventReader<player::BulletHitEvent> hits, ResMut<Hits> seen) {
    for (const auto& hit : hits.read()) seen->events.push_back(hit);
}

// A drill in play with nothing but the collision world and the bullets.
class Range {
public:
    // Brings the app into play one state at a time. A change requested through NextState takes
    // effect in a later update, so each request is followed by one, and the phase is set only once
    // InGame has been entered.
    explicit Range(Duration frame) {
        state::add_states(app);
        // Every update advances time by exactly this much, whatever the real clock does.
        app.insert_resource(TimeUpdateStrategy::manual(frame));
        app.add_plugins(qp::PhysicsSchedulePlugin{}, qp::projectile::ProjectilePlugin{});
        app.init_resource<Hits>();
        app.add_systems(Update, record);
        app.update();
        app.world().resource_mut<NextState<AppState>>().set(AppState::InGame(false, false));
        app.update();
        app.world().resource_mut<NextState<GamePhase>>().set(GamePhase::Play);
        app.update();
    }
    // Sends the request and runs one update, after which the bullet exists but has not flown yet.
    // By default each shot gets a reward flag of its own; pellets of one shot have to share one.
    void fire(glm::vec3 direction, float speed, float gravity, float drag,
              qp::projectile::RewardFlag reward = std::make_shared<std::atomic<bool>>(true)) {
        app.world().send_event(SpawnBulletProjectile{std::move(reward), shooter, 0, speed, gravity, drag,
                                                     glm::vec3(0.0f), direction});
        app.update();
    }
    // The pointers lead into the world's own storage, so ask again after each update instead of
    // keeping them.
    std::vector<std::pair<Entity, const BulletProjectile*>> bullets() {
        std::vector<std::pair<Entity, const BulletProjectile*>> out;
        for (auto [e, b] : app.world().query<Entity, const BulletProjectile&>()) out.emplace_back(e, &b);
        return out;
    }
    // Fixed steps a bullet has flown, from its lifetime.
    static long steps_flown(const BulletProjectile& bullet) {
        // Rounded to the nearest whole number, so a tiny error in the elapsed time cannot lose a
        // step.
        return std::lround(bullet.lifetime.elapsed_secs_f64() / step);
    }
    const std::vector<player::BulletHitEvent>& hits() { return app.world().resource<Hits>().events; }

    App app;
    Entity shooter{};
};

// Position after k steps of v_j = r v_(j-1) - g dt y, p_j = p_(j-1) + v_j dt, from the origin.
glm::dvec3 expected_position(glm::dvec3 v0, double g, double drag, long k) {
    const double r = 1.0 - drag * step;
    // Without drag r is 1 and the sums below would divide by zero, so this case has its own form.
    // Velocity changes before position, so after k steps the fall is g dt² (1 + 2 + ... + k),
    // which is g dt² k(k + 1) / 2.
    if (drag == 0.0) {
        return v0 * (double(k) * step) - glm::dvec3(0.0, g * step * step * double(k) * double(k + 1) / 2.0, 0.0);
    }
    const double rk = std::pow(r, double(k));
    const double sum_r = r * (1.0 - rk) / (1.0 - r);  // r + r^2 + ... + r^k
    // After j steps the falling speed is g dt (1 - r^j) / (1 - r). Adding that up for j from 1 to
    // k gives k - sum_r in place of the bracket.
    const double fall = g * step / (1.0 - r) * (double(k) - sum_r);
    return v0 * (step * sum_r) - glm::dvec3(0.0, step * fall, 0.0);
}

}  // namespace

// Runs each shot for about 0.75 seconds, reads from the bullet how many fixed steps it flew, and
// compares position and velocity with the formulas for that count. The frame rate may change how
// many steps have run, but not where a given step ends.
TEST(ProjectileFlight, DragAndGravityFollowTheirClosedFormsAtAnyFrameRate) {
    struct Case {
        double fps;
        float speed, gravity, drag;
        glm::vec3 direction;
    };
    const Case cases[] = {
        {30.0, 500.0f, 9.81f, 0.0f, {1, 0, 0}},
        {60.0, 120.0f, 9.81f, 0.5f, {0, 0.6f, -0.8f}},
        {144.0, 120.0f, 9.81f, 0.5f, {0, 0.6f, -0.8f}},
        {240.0, 80.0f, 20.0f, 3.0f, {0.8f, 0, 0.6f}},
        {200.0, 80.0f, 0.0f, 100.0f, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, drag " << c.drag);
        // None of these frame lengths is a whole number of steps. A frame at 30 fps holds about
        // 4.27 steps, while at 240 fps it holds about 0.53, so some frames run no step.
        Range range(Duration::from_secs_f64(1.0 / c.fps));
        range.fire(c.direction, c.speed, c.gravity, c.drag);
        ASSERT_EQ(range.bullets().size(), 1u);
        for (int frame = 0; frame < int(c.fps * 0.75); ++frame) range.app.update();
        const auto [entity, bullet] = range.bullets().front();
        const long k = Range::steps_flown(*bullet);
        // 0.75 seconds is 96 steps. The lower bound leaves room for partial frames and still
        // catches a bullet that hardly moved.
        EXPECT_GT(k, 80);
        const glm::dvec3 v0 = glm::dvec3(c.direction) * double(c.speed);
        const glm::dvec3 want = expected_position(v0, c.gravity, c.drag, k);
        const glm::vec3 got = range.app.world().get<Transform>(entity)->translation;
        // The tolerance grows with distance, because single-precision positions collect rounding
        // error: 0.002 near the origin, about 0.6 at 300 units.
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], want[axis], 2e-3 * (1.0 + std::abs(want[axis])));
        // Speed along the shot shrinks by (1 - drag dt) every step.
        const double r = 1.0 - c.drag * step;
        // How many steps' worth of gravity is left in the velocity. Each step's pull is itself
        // slowed by later drag, so the sum is 1 + r + ... + r^(k - 1); without drag it is simply
        // k.
        const double pulled = c.drag == 0.0f ? double(k) : (1.0 - std::pow(r, double(k))) / (c.drag * step);
        const double along = glm::dot(glm::dvec3(bullet->velocity), glm::dvec3(c.direction));
        // Gravity counts only as far as the shot points up or down: direction.y is 0 for level
        // shots and 0.6 for the climbing ones.
        EXPECT_NEAR(along, c.speed * std::pow(r, double(k)) - c.gravity * step * pulled * c.direction.y, 1e-2);
        // What is drawn lies between the last two fixed-step positions.
        const auto& interpolator = *range.app.world().get<qp::PhysicsInterpolator>(entity);
        const glm::vec3 shown = range.app.world().get<Transform>(interpolator.entity)->translation;
        const glm::vec3 span = got - interpolator.previous;
        // With a drag of 100 the speed shrinks to 0.21875 of itself each step, so the bullet soon
        // stands still. The fraction below would then divide by almost zero.
        if (glm::dot(span, span) > 1e-8f) {
            // Where the drawn point lies along the last step: 0 at the previous position, 1 at the
            // current one.
            const float t = glm::dot(shown - interpolator.previous, span) / glm::dot(span, span);
            EXPECT_GE(t, -1e-4f);
            EXPECT_LE(t, 1.0f + 1e-4f);
        }
    }
}

TEST(ProjectileFlight, TheDefaultBulletCoversSpeedOver128InOneStep) {
    Range range(one_step);
    range.fire({0, 0, -1}, 500.0f, 9.81f, 0.0f);
    while (Range::steps_flown(*range.bullets().front().second) < 1) range.app.update();
    ASSERT_EQ(Range::steps_flown(*range.bullets().front().second), 1);
    const auto [entity, bullet] = range.bullets().front();
    // 500 / 128 is 3.90625, and without drag nothing else acts along z.
    EXPECT_FLOAT_EQ(range.app.world().get<Transform>(entity)->translation.z, -3.90625f);
    EXPECT_FLOAT_EQ(bullet->velocity.y, float(-9.81 / 128.0));
}

TEST(ProjectileHits, WallsAndTargetsAreStruckWhereThePathMeetsThem) {
    // A 10 ms frame is 1.28 steps, so frames and steps do not line up.
    Range range(Duration::from_millis(10));
    World& world = range.app.world();
    // A wall 3 units behind, a target 100 ahead (its surface at 99), and a player-only wall between.
    world.spawn(Transform::from_xyz(0, 0, 3.5f), ep::Collider::cuboid(5, 5, 0.5f));
    target::Target t;
    t.health = 100.0;
    // In GROUP_1, which bullets strike. The wall at -50 is in GROUP_2 and stands in the way of the
    // second bullet, so reaching this target proves that it was passed through.
    const Entity target = world.spawn(std::move(t), Transform::from_xyz(0, 0, -100), ep::Collider::ball(1.0f),
                                      ep::CollisionGroups{ep::GROUP_1, ep::ALL_GROUPS});
    world.spawn(Transform::from_xyz(0, 0, -50), ep::Collider::cuboid(5, 5, 0.5f),
                ep::CollisionGroups{ep::GROUP_2, ep::ALL_GROUPS});

    range.fire({0, 0, 1}, 500.0f, 9.81f, 0.0f);
    // No gravity, so the path stays on the z axis and the expected origin and point are simple
    // multiples of the step length.
    range.fire({0, 0, -1}, 500.0f, 0.0f, 0.0f);
    // 30 frames are about 38 steps, and the far target needs 26.
    for (int frame = 0; frame < 30 && !range.bullets().empty(); ++frame) range.app.update();
    EXPECT_TRUE(range.bullets().empty());
    // The visuals went with their bullets.
    for (const Name& name : world.query<const Name&>()) EXPECT_NE(name.as_str(), "BulletVisual");

    const auto& hits = range.hits();
    // The near wall is struck first: its surface is 3 units away and the first step covers
    // 3.90625.
    ASSERT_EQ(hits.size(), 2u);
    const auto& wall = hits[0];
    EXPECT_FALSE(wall.target.has_value());
    EXPECT_EQ(wall.origin, glm::vec3(0.0f));
    EXPECT_NEAR(wall.point.z, 3.0f, 1e-4f);
    EXPECT_NEAR(wall.normal.z, -1.0f, 1e-4f);
    // This hit comes on the bullet's first step and asks for a tracer; the one on the 26th step
    // below does not.
    EXPECT_TRUE(wall.tracer);
    EXPECT_TRUE(wall.reward);

    const auto& struck = hits[1];
    EXPECT_EQ(struck.target, target);
    EXPECT_FALSE(struck.critical);
    // The 26th step's ray, from 25 steps out, meets the target.
    EXPECT_FLOAT_EQ(struck.origin.z, -25.0f * 3.90625f);
    // 25 steps reach 97.65625 and the 26th would reach 101.5625, so the surface at 99 lies within
    // that ray.
    EXPECT_NEAR(struck.point.z, -99.0f, 1e-3f);
    EXPECT_FALSE(struck.tracer);
}

// Eight pellets share one flag. Each strike tries to claim it, so exactly one hit may carry the
// reward; which pellet that is does not matter here.
TEST(ProjectileHits, OnlyTheFirstPelletOfAShotToStrikeClaimsTheReward) {
    Range range(Duration::from_millis(10));
    range.app.world().spawn(Transform::from_xyz(0, 0, -3.5f), ep::Collider::cuboid(50, 50, 0.5f));
    auto reward = std::make_shared<std::atomic<bool>>(true);
    for (int i = 0; i < 8; ++i) {
        // 0.785 is close to an eighth of a full turn, so the pellets form a ring around the aim.
        // At the wall, 3 units away, each is about 0.15 off centre, far inside its edges.
        const float a = float(i) * 0.785f;
        range.app.world().send_event(SpawnBulletProjectile{reward, range.shooter, 0, 500.0f, 9.81f, 0.0f, glm::vec3(0.0f),
                                                           glm::normalize(glm::vec3(0.05f * std::cos(a), 0.05f * std::sin(a), -1.0f))});
    }
    range.app.update();
    // All eight still exist after the update that spawned them. One step of flight would already
    // have taken them to the wall.
    ASSERT_EQ(range.bullets().size(), 8u);
    for (int frame = 0; frame < 5; ++frame) range.app.update();
    ASSERT_EQ(range.hits().size(), 8u);
    EXPECT_EQ(std::count_if(range.hits().begin(), range.hits().end(), [](const auto& h) { return h.reward; }), 1);
    // Claiming the reward clears the flag the pellets share.
    EXPECT_FALSE(reward->load());
}

TEST(ProjectileLifetime, ABulletThatStrikesNothingEndsAfterTenSecondsOfPlay) {
    Range range(one_step);
    range.fire({0, 1, 0}, 50.0f, 0.0f, 0.0f);
    // Paused play does not count.
    range.app.world().resource_mut<NextState<AppState>>().set(AppState::InGame(true, false));
    // 100 frames of one step each: unpaused, the bullet would have flown about that many steps.
    for (int frame = 0; frame < 100; ++frame) range.app.update();
    ASSERT_EQ(range.bullets().size(), 1u);
    EXPECT_EQ(Range::steps_flown(*range.bullets().front().second), 0);
    range.app.world().resource_mut<NextState<AppState>>().set(AppState::InGame(false, false));
    range.app.update();
    while (!range.bullets().empty() && Range::steps_flown(*range.bullets().front().second) < 1279) range.app.update();
    // Ten seconds are 1280 steps, so after 1279 the bullet must still be there.
    ASSERT_EQ(range.bullets().size(), 1u);
    for (int frame = 0; frame < 3; ++frame) range.app.update();
    EXPECT_TRUE(range.bullets().empty());
    // Running out of time is not a strike and must send no hit event.
    EXPECT_TRUE(range.hits().empty());
}

// A bullet whose speed falls to nothing has no path to test; it only falls.
TEST(ProjectileFlight, ABulletAtRestFallsWithoutAPathTest) {
    Range range(Duration::from_millis(10));
    range.fire({0, 0, -1}, 0.0f, 9.81f, 0.0f);
    for (int frame = 0; frame < 10; ++frame) range.app.update();
    ASSERT_EQ(range.bullets().size(), 1u);
    const glm::vec3 at = range.app.world().get<Transform>(range.bullets().front().first)->translation;
    // Normalising a path of zero length would give values that are not numbers. Minus infinity
    // would even pass the next check, so finiteness is tested on its own.
    EXPECT_TRUE(std::isfinite(at.y));
    EXPECT_LT(at.y, 0.0f);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
}
