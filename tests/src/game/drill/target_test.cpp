// Targets: the pool, the spawner state, the movement state, the clock of a live target, misses,
// and which target a shot struck.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "drill_fixture.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/target/draw.hpp"
#include "quorvex/game/target/independent_xyz.hpp"
#include "quorvex/game/target/spawning.hpp"

using namespace drill_test;
namespace cfg = qv_config::game_config;
using cfg::GameSettings;
using target::Target;
using target::TargetPhysics;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// A world holding one live target and its body, for the target's own clock.
struct LiveTarget {
    World world;
    Entity entity;
    Entity body;

    // Takes the settings by value and moves them into the world, so a test must finish changing
    // them before it builds a LiveTarget; a later change to its own copy reaches no system.
    explicit LiveTarget(GameSettings settings = GameSettings()) {
        world.insert_resource(std::move(settings));
        // The event queues are registered up front because the systems under test and the tests
        // themselves send to them and read from them.
        world.add_event<target::death::SpawnTargetDeath>();
        world.add_event<player::BulletHitEvent>();
        world.add_event<audio::SoundEvent>();
        Time<> time;
        // One step of 7,812,500 ns is 1/128 s. A rate of 128 per second therefore adds exactly 1
        // per run, which keeps the regeneration figures exact.
        time.advance_by(Duration::from_nanos(7'812'500));
        world.insert_resource(time);
        // The body is spawned before the target because the target stores its entity in physics.
        // Both stand at (0, 0, -10), the place the death event and the shots below are measured
        // against.
        body = world.spawn(TargetPhysics{}, Transform::from_xyz(0.0f, 0.0f, -10.0f));
        // The Disabled marker is taken off here, and off the target below, so that both count as
        // in play.
        world.remove<Disabled>(body);
        Target t;
        // Health and max_health start equal at 10, so a target that was reset after its end can be
        // told by its health being 10 again.
        t.health = t.max_health = 10.0;
        // A one-shot timer of five seconds: a test ends the lifetime by ticking it by that whole
        // length at once.
        t.lifetime = Timer(Duration::from_secs(5), TimerMode::Once);
        t.physics = body;
        t.bbox = {glm::vec3(-0.5f), glm::vec3(0.5f)};
        entity = world.spawn(std::move(t), Transform::from_xyz(0.0f, 0.0f, -10.0f), Visibility(Visibility::Inherited));
        world.remove<Disabled>(entity);
    }
    // Looks the component up at each call, so a test reads what the last system run left and holds
    // no reference across changes to the world. The entity must still carry a Target, since the
    // pointer is dereferenced unchecked.
    Target& target() { return *world.get_mut<Target>(entity); }
    template <class F>
    void run(F system) {
        // A failed ASSERT returns from the function it stands in, so it leaves this helper but not
        // the test that called it. That is also why the helper must return void.
        ASSERT_TRUE(engine::run_system_cached(world, system).has_value());
    }
    // Reads with a fresh cursor at each call, so the result does not depend on what an earlier
    // call has already read.
    std::vector<target::death::SpawnTargetDeath> deaths() {
        std::vector<target::death::SpawnTargetDeath> out;
        EventCursor<target::death::SpawnTargetDeath> cursor;
        for (const auto& d : EventReader<target::death::SpawnTargetDeath>(world, cursor).read()) out.push_back(d);
        return out;
    }
};

GameSettings with_rtc() {
    GameSettings settings;
    // Every end then waits for the player's return: nothing goes back to a spawner here.
    settings.return_to_centre = glm::vec3(0.0f);
    return settings;
}

}  // namespace

// Each row gets a world of its own, so the reset that follows one target's end cannot hide a wrong
// decision in the next row. The rows with two causes at once fix their order: health 0 with the
// lifetime over is a kill, not a timeout.
TEST(TargetController, DecidesKillTimeoutMissLimitOrRegeneration) {
    struct Case {
        const char* name;
        double health;
        bool lifetime_over;
        std::uint32_t misses;
        std::uint32_t miss_limit;
        bool crit;
        std::optional<std::uint8_t> kind;  // none: stays alive
    };
    // NaN compares false with 0 whether by less, equal or greater, so a health check alone cannot
    // end such a target. The second NaN row makes sure that its lifetime still does.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::initializer_list<Case>{
             {"kill beats timeout", 0.0, true, 0, 0, false, target::death::killed},
             {"critical kill", -3.0, false, 0, 0, true, target::death::killed_critically},
             {"timeout", 5.0, true, 0, 0, false, target::death::timed_out},
             {"NaN health never dies by health", nan, false, 0, 0, false, std::nullopt},
             {"NaN health still times out", nan, true, 0, 0, false, target::death::timed_out},
             {"miss limit reached", 5.0, false, 2, 2, false, target::death::timed_out},
             {"below the miss limit", 5.0, false, 1, 2, false, std::nullopt},
             {"no miss limit", 5.0, false, 50, 0, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        GameSettings settings = with_rtc();
        // A limit of 0 means no limit, as the row with 50 misses shows; otherwise the target ends
        // once its misses reach the limit, here 2 of 2 but not 1 of 2.
        settings.target_misses = c.miss_limit;
        LiveTarget live(settings);
        live.target().health = c.health;
        live.target().misses = c.misses;
        live.target().last_hit_was_crit = c.crit;
        // Ticks the full five seconds, so the timer is already finished when the controller looks
        // at it.
        if (c.lifetime_over) live.target().lifetime.tick(Duration::from_secs(5));
        live.run(target::target_controller);
        auto deaths = live.deaths();
        // A target that stays alive sends no death event, and the reset checks below do not apply
        // to it.
        if (!c.kind) {
            EXPECT_TRUE(deaths.empty());
            continue;
        }
        // Stops the test here if the count is wrong, since the next lines index the first death.
        ASSERT_EQ(deaths.size(), 1u);
        EXPECT_EQ(deaths[0].kind, *c.kind);
        // The event carries the place where the target ended, so the death can be shown there
        // although the target itself is hidden.
        EXPECT_EQ(deaths[0].transform.translation, glm::vec3(0.0f, 0.0f, -10.0f));
        // Reset for the next entry, hidden and waiting for the return to centre.
        EXPECT_EQ(live.target().health, 10.0);
        EXPECT_EQ(live.target().misses, 0u);
        EXPECT_EQ(live.target().lifetime.elapsed(), Duration());
        EXPECT_TRUE(live.target().waiting_on_rtc);
        EXPECT_EQ(*live.world.get<Visibility>(live.entity), Visibility::Hidden);
        // Hidden but not disabled: while it waits for the return to centre the target is still an
        // enabled entity, so hiding must be told apart from going back to the pool.
        EXPECT_FALSE(live.world.has<Disabled>(live.entity));
    }
}

// In one step of 1/128 s a rate of 1000 adds about 7.8, which would take 9.9 to about 17.7 and is
// cut to 10. A rate of 128 adds 1, so 4 becomes 5 with no cut.
TEST(TargetController, RegenerationStopsAtMaxHealth) {
    LiveTarget live;
    live.target().health = 9.9;
    live.target().health_regeneration = 1000.0;
    live.run(target::target_controller);
    EXPECT_EQ(live.target().health, 10.0);
    live.target().health = 4.0;
    live.target().health_regeneration = 128.0;
    live.run(target::target_controller);
    EXPECT_DOUBLE_EQ(live.target().health, 5.0);
}

TEST(TargetMisses, ChargesTheLiveTargetNearestTheShotsLine) {
    GameSettings settings;
    // Three misses are the limit, so the shots below can bring the first target exactly to it and
    // then show that the charge passes to the other one.
    settings.target_misses = 3;
    LiveTarget live(settings);
    // A second target off to the side of the same shot.
    Entity side_body = live.world.spawn(TargetPhysics{}, Transform::from_xyz(3.0f, 0.0f, -10.0f));
    live.world.remove<Disabled>(side_body);
    Target side;
    side.health = 1.0;
    // The side target is given no Transform, so its place has to come from its body at (3, 0,
    // -10).
    side.physics = side_body;
    Entity side_target = live.world.spawn(std::move(side), Visibility(Visibility::Inherited));
    live.world.remove<Disabled>(side_target);

    // A hit event with no target stands for a miss. The events are not cleared between shots, so
    // the counts below hold only if the cached system remembers what it has read; reading again
    // would charge earlier shots twice.
    auto shoot = [&](glm::vec3 origin, glm::vec3 point) {
        live.world.send_event(player::BulletHitEvent{.origin = origin, .point = point});
        live.run(target::target_misses);
    };
    // At z -10 this line is at x 0.25, so it passes about 0.25 from the first target and about
    // 2.75 from the second.
    shoot({0, 0, 0}, {0.5f, 0, -20});  // passes near the first target
    EXPECT_EQ(live.target().misses, 1u);
    // The line passes about 0.19 from the second target's centre and about 2.7 from the first's.
    shoot({0, 0, 0}, {2.8f, 0, -10});  // near the second
    EXPECT_EQ(live.world.get<Target>(side_target)->misses, 1u);
    // Both centres are 1.5 from this line, so the tie goes to the target met first and the result
    // stays predictable.
    shoot({1.5f, 0, 0}, {1.5f, 0, -10});  // exactly between: the first in query order
    EXPECT_EQ(live.target().misses, 2u);
    // Origin and point coincide, so there is no line to measure from. The distances from the point
    // itself are 5 to the first centre and about 5.8 to the second.
    shoot({0, 0, -5}, {0, 0, -5});  // no direction: the nearer centre
    EXPECT_EQ(live.target().misses, 3u);
    // At the limit the first target is no candidate any more.
    shoot({0, 0, 0}, {0, 0, -20});
    // The shot went straight through the first target's centre, yet its count stays at the limit
    // of 3 and the charge falls on the second.
    EXPECT_EQ(live.target().misses, 3u);
    EXPECT_EQ(live.world.get<Target>(side_target)->misses, 2u);
    // A hit on a target is no miss, and hidden targets are no candidates.
    *live.world.get_mut<Visibility>(side_target) = Visibility::Hidden;
    // This event is only queued; the run inside the next shoot reads it together with that shot's
    // miss. The miss points straight at the hidden target and the other is at its limit, so
    // neither count may move.
    live.world.send_event(player::BulletHitEvent{.target = live.entity});
    shoot({0, 0, 0}, {3, 0, -10});
    EXPECT_EQ(live.world.get<Target>(side_target)->misses, 2u);
}

// Builds a small hierarchy to show how far up a collider is traced: the target itself and its
// direct children count, anything deeper does not. All targets stand at the origin, so the hit
// points can be read as offsets.
TEST(HitResolution, FindsTheTargetOfAColliderAndDecidesCriticals) {
    World world;
    // The three values of crit_type used here choose how a critical is decided: 0 by a marked
    // child collider, 1 by nearness to a point above the origin, 2 by nearness to the origin.
    auto make = [&](std::uint8_t crit_type) {
        Target t;
        t.crit_type = crit_type;
        return world.spawn(std::move(t), Transform::from_xyz(0.0f, 0.0f, 0.0f));
    };
    Entity by_collider = make(0);
    Entity crit_child = world.spawn(target::TargetCritCollider{});
    Entity plain_child = world.spawn(Transform{});
    set_parent(world, crit_child, by_collider);
    set_parent(world, plain_child, by_collider);
    // Its parent is a child of the target and not the target, so a search that climbed more than
    // one level would wrongly find one.
    Entity grandchild = world.spawn(Transform{});
    set_parent(world, grandchild, plain_child);
    Entity head = make(1);
    Entity origin = make(2);
    Entity wall = world.spawn(Transform{});

    struct Case {
        const char* name;
        Entity collider;
        glm::vec3 point;
        std::optional<std::pair<Entity, bool>> result;
    };
    // The head point implied by the distances is at height 1.135: 1.3 is 0.165 from it and
    // critical, 1.4 is 0.265 from it and not. For the origin the limit is 0.1 and excluded, since
    // 0.099 counts and 0.1 does not.
    for (const Case& c : std::initializer_list<Case>{
             {"critical child collider", crit_child, {}, std::pair{by_collider, true}},
             {"plain child collider", plain_child, {}, std::pair{by_collider, false}},
             {"the target's own collider", by_collider, {}, std::pair{by_collider, false}},
             {"grandchild belongs to no target", grandchild, {}, std::nullopt},
             {"wall", wall, {}, std::nullopt},
             {"0.165 from the head point", head, {0, 1.3f, 0}, std::pair{head, true}},
             {"0.265 from the head point", head, {0, 1.4f, 0}, std::pair{head, false}},
             {"0.099 from the origin", origin, {0.099f, 0, 0}, std::pair{origin, true}},
             {"0.1 from the origin", origin, {0.1f, 0, 0}, std::pair{origin, false}},
         }) {
        // Children is asked for as a pointer so that targets without children, such as head and
        // origin, are still matched.
        auto targets = world.query<Entity, const Target&, const Transform&, const Children*>();
        auto crits = world.query<Entity, With<target::TargetCritCollider>>();
        EXPECT_EQ(target::resolve_hit_target(targets, crits, c.collider, c.point), c.result) << c.name;
    }
}

TEST(TargetFacing, TurnsForwardTowardsTheViewerWhereverItIs) {
    for (glm::vec3 viewer : {glm::vec3(0, 0, 5), glm::vec3(3, 1, -2), glm::vec3(0, 10, 0), glm::vec3(0, -4, 0),
                             glm::vec3(1, 2, 3)}) {
        // The last viewer equals this position. There is then no direction to normalize, and the
        // expected answer is no turn at all rather than NaN.
        const glm::vec3 position(1, 2, 3);
        const glm::quat q = target::facing(position, viewer);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        if (viewer == position) {
            // A quaternion and its negative are the same rotation, so the dot product is compared
            // by its absolute value.
            EXPECT_NEAR(std::abs(glm::dot(q, glm::quat(1, 0, 0, 0))), 1.0f, 1e-5f);
            continue;
        }
        const glm::vec3 forward = q * glm::vec3(0, 0, -1);
        // Both vectors have length 1, so a dot product of 1 means that they point the same way.
        EXPECT_NEAR(glm::dot(forward, glm::normalize(viewer - position)), 1.0f, 1e-5f);
    }
    EXPECT_EQ(target::interpolated({0, 0, 0}, {2, 4, 6}, 0.0f), glm::vec3(0, 0, 0));
    EXPECT_EQ(target::interpolated({0, 0, 0}, {2, 4, 6}, 0.5f), glm::vec3(1, 2, 3));
}

TEST(TargetInterpolation, PlacesBetweenStepsAndTurnsOnlyFacingTargetsTowardsTheOnePlayer) {
    struct Case {
        const char* name;
        std::vector<glm::vec3> players;
        bool moved;  // the frame is skipped without exactly one player
    };
    for (const Case& c : std::initializer_list<Case>{
             {"one player", {{0, 1, 10}}, true},
             {"no player", {}, false},
             {"two players", {{0, 1, 10}, {5, 1, 10}}, false},
         }) {
        SCOPED_TRACE(c.name);
        World world;
        Time<Virtual> frame;
        frame.advance_by(Duration::from_millis(30));
        // The frame clock stands at 30 ms and the fixed clock at 20 ms after a step of 20 ms. The
        // 10 ms left over are half a step, so targets are drawn halfway between their last two
        // places.
        Time<Fixed> fixed;
        fixed.advance_by(Duration::from_millis(20));
        world.insert_resource(frame);
        world.insert_resource(fixed);  // a quarter past the last step of 20 ms: alpha 0.5
        for (const glm::vec3& p : c.players) world.spawn(player::Player{}, Transform::from_xyz(p.x, p.y, p.z));
        auto make = [&](bool face) {
            Entity body = world.spawn(TargetPhysics{}, Transform::from_xyz(4.0f, 1.0f, 0.0f));
            Target t;
            t.physics = body;
            t.face_player = face;
            t.previous_position = glm::vec3(0.0f, 1.0f, 0.0f);
            // The starting place (9, 9, 9) lies on neither end of the movement, so a skipped frame
            // can be told from a placed one.
            Entity e = world.spawn(std::move(t), Transform::from_xyz(9.0f, 9.0f, 9.0f));
            world.remove<Disabled>(e);
            return e;
        };
        const Entity facing = make(true), plain = make(false);
        ASSERT_TRUE(engine::run_system_cached(world, target::target_interpolate).has_value());
        const Transform& f = *world.get<Transform>(facing);
        const Transform& p = *world.get<Transform>(plain);
        // Without exactly one player neither place nor rotation is written: the target keeps its
        // 9s and the identity rotation.
        if (!c.moved) {
            EXPECT_EQ(f.translation, glm::vec3(9.0f));
            EXPECT_EQ(f.rotation, glm::quat(1, 0, 0, 0));
            continue;
        }
        // Halfway from previous_position (0, 1, 0) to the body at (4, 1, 0).
        EXPECT_EQ(f.translation, glm::vec3(2.0f, 1.0f, 0.0f));
        EXPECT_EQ(p.translation, glm::vec3(2.0f, 1.0f, 0.0f));
        EXPECT_EQ(p.rotation, glm::quat(1, 0, 0, 0));
        // Forward (-Z) points from the drawn place to the player, level since both are at y 1.
        const glm::vec3 forward = f.rotation * glm::vec3(0, 0, -1);
        EXPECT_NEAR(glm::dot(forward, glm::normalize(c.players[0] - f.translation)), 1.0f, 1e-5f);
        // The up axis still points straight up, so the target turned about the vertical only, with
        // no tilt or roll.
        EXPECT_NEAR((f.rotation * glm::vec3(0, 1, 0)).y, 1.0f, 1e-5f);
    }
}

// A spawner takes the first pooled target of the configuration it asks for, whichever spawner it
// was built for; that target's leaving play is reported to the spawner it was built for, and the
// spawners stay full.
TEST(TargetPool, EverySpawnerSlotAndConfigurationIsBuiltAndAnySpawnerTakesFromThePool) {
    GameSettings settings;
    settings.duration = 30.0;
    settings.targets.push_back(settings.targets[0]);
    // The sizes drawn lie between -1 and 0, so none is usable as a scale; the pool is expected to
    // hold them at 0.01. The zero lifetime set next is likewise raised to 10 ms.
    settings.targets[1].size = qv_config::rand::F32Generator::uniform(-1.0f, 0.0f);
    settings.targets[1].lifetime = 0.0;
    settings.target_spawning[0].targets = {0, 1};
    settings.target_spawning[0].distance_from_targets_min = 0.0f;
    // Copied after the edits above, so the second spawner offers the same two configurations and
    // differs just in its limit of 2.
    auto second = settings.target_spawning[0];
    second.max_targets = 2;
    settings.target_spawning.push_back(second);
    DrillApp drill(settings);
    // Entering the game builds the pool, and the counts are taken before play starts, while no
    // target has been drawn from it.
    drill.request(state::AppState::InGame(false, false));
    drill.frames(2);
    // (6 + 2) slots x 2 kinds.
    EXPECT_EQ((drill.count<With<Target>, Without<TargetPhysics>>()), 16u);
    EXPECT_EQ(drill.count<With<TargetPhysics>>(), 16u);
    EXPECT_EQ(drill.named("TargetDeath"), 16u);
    for (auto [e, t, transform] : drill.app.world().query<Entity, const Target&, const Transform&>()) {
        if (t.config_index != 1) continue;
        EXPECT_EQ(transform.scale, glm::vec3(0.01f));
        EXPECT_EQ(t.lifetime.duration(), Duration::from_millis(10));
    }

    drill.request(state::GamePhase::Play);
    drill.frames(1);
    // Counts the live targets by the index of the spawner they were built for, which need not be
    // the spawner that put them into play.
    auto built_for = [&] {
        std::map<std::uint32_t, std::uint32_t> live;
        for (Entity e : drill.live_targets()) {
            const Entity spawner = drill.app.world().get<Target>(e)->spawner;
            live[drill.app.world().get<target::spawning::TargetSpawner>(spawner)->index]++;
        }
        return live;
    };
    // The first spawner's six leave six members of its pool, which come first: the second
    // spawner's two are among them.
    EXPECT_EQ(built_for(), (std::map<std::uint32_t, std::uint32_t>{{0, 8}}));
    // Shooting all eight, three times over, shows that the counts stay right when targets return.
    // Were a return credited to the wrong spawner, one would run over its limit and the other
    // would stay short.
    for (int round = 0; round < 3; ++round) {
        for (Entity e : drill.live_targets()) drill.shoot(e);
        drill.frames(3);
        EXPECT_EQ(drill.live_targets().size(), 8u);
        for (const auto& spawner : drill.app.world().query<const target::spawning::TargetSpawner&>())
            EXPECT_EQ(spawner.current_targets, spawner.max_targets);
    }
}

TEST(TargetSpawnerState, SchedulesStartWhereTheyShould) {
    World world;
    auto volume = [&](glm::vec3 p) { return world.spawn(cfg::level::PointVolume{p}); };
    const Entity p = volume({1, 0, 0}), q = volume({2, 0, 0}), r = volume({3, 0, 0});
    cfg::target::SpawnerConfig config;
    config.max_targets = 2;
    // The ids differ from their positions in the list, so a result shows whether an entry or its
    // index was returned.
    config.targets = {10, 11, 12};
    config.volumes = {{0, {}}, {1, {}}, {2, {}}};
    auto spawner = quorvex::game::target::spawning::TargetSpawner::create(
        config, 0, {{p, {}}, {q, {}}, {r, {}}}, quorvex::game::target::spawning::VolumeEntry{r, {}});
    EXPECT_EQ(spawner.distance_from_targets_min, 0.0f);
    EXPECT_EQ(spawner.distance_from_targets_max, std::numeric_limits<float>::infinity());
    EXPECT_EQ(spawner.last_volume_index, 2u);

    // The first draw is the second entry. The third call is refused because two targets are
    // already counted, and the refusal does not use up an entry: once slots are free, the round
    // wraps to 10 and not to 11.
    EXPECT_EQ(spawner.next_target(), 11u);
    EXPECT_EQ(spawner.next_target(), 12u);
    EXPECT_EQ(spawner.next_target(), std::nullopt);  // full
    spawner.current_targets = 0;
    EXPECT_EQ(spawner.next_target(), 10u);

    level::volume::LevelVolumes volumes(world.query<const cfg::level::PointVolume*, const cfg::level::CuboidVolume*>());
    std::vector<float> xs;
    // The places start at r, the volume handed to create with index 2, and then wrap: 3, 1, 2, 3,
    // 1.
    for (int i = 0; i < 5; ++i) xs.push_back(spawner.next_spawn({}, volumes, {}, std::nullopt).position.x);
    EXPECT_EQ(xs, (std::vector<float>{3, 1, 2, 3, 1}));

    auto a = quorvex::game::target::spawning::TargetSpawner::create(config, 0, {}, std::nullopt);
    auto b = quorvex::game::target::spawning::TargetSpawner::create(config, 1, {}, std::nullopt);
    // The same configuration under another index gives another generator state, so two alike
    // spawners do not draw in step.
    EXPECT_NE(a.rng.state(), b.rng.state());
}

TEST(MovementState, BuiltFromThePatternAndTheModifiers) {
    using namespace cfg::target;
    cfg::target::IndependentXYZ pattern;
    pattern.speed = qv_config::rand::F32Generator::uniform(2.0f, 6.0f);
    pattern.acceleration = 2.0f;
    pattern.x = Turning{1.0f};
    pattern.y = Turning{0.0f};
    pattern.z = Turning{1.0f};
    for (int i = 0; i < 5; ++i) pattern.timers.push_back(MovementTimer{Turn{qv_config::axes::Axes::X}, qv_config::rand::F64Generator::uniform(1.0, 2.0)});
    drill::DynamicTargetModifiers modifiers;
    modifiers.speed = -3.0f;
    qv_config::rand::WyRand rng(5);
    const quorvex::game::target::Aabb3d box{glm::vec3(-1), glm::vec3(1)};
    auto movement = quorvex::game::target::independent_xyz::init_independent_xyz(pattern, modifiers, rng, box);
    // The modifier of -3 shifts the range 2 to 6 to -1 to 3, and the lower end is then held at 0
    // so that no negative speed can be drawn.
    EXPECT_EQ(movement.speed, qv_config::rand::F32Generator::uniform(0.0f, 3.0f));
    EXPECT_GE(movement.base_speed, 0.0f);
    EXPECT_LT(movement.base_speed, 3.0f);
    // The spacing is the distance needed to stop from top speed, v squared over 2a: with speed 3
    // and acceleration 2 that is 9 / 4 = 2.25.
    EXPECT_FLOAT_EQ(movement.border_spacing, 9.0f / 4.0f);
    EXPECT_TRUE(movement.timers[2].has_value());
    // x and z weigh alike: 45 degrees in the x-z plane, of length acceleration_value.
    EXPECT_NEAR(glm::length(movement.acceleration), 2.0f, 1e-5f);
    EXPECT_NEAR(std::abs(movement.acceleration.x), std::abs(movement.acceleration.z), 1e-5f);
    EXPECT_EQ(movement.acceleration.y, 0.0f);
    EXPECT_EQ(movement.bbox, box);

    pattern.timers.resize(1);
    pattern.x = pattern.y = pattern.z = Bounce{9.8f, qv_config::rand::F32Generator::uniform(1.0f, 2.0f)};
    // 2 - 5 would be -3, so the acceleration is held at 0.
    modifiers.acceleration = -5.0f;
    qv_config::rand::WyRand counted(5);
    movement = quorvex::game::target::independent_xyz::init_independent_xyz(pattern, modifiers, counted, box);
    EXPECT_TRUE(movement.timers[0].has_value());
    EXPECT_FALSE(movement.timers[1].has_value());
    EXPECT_EQ(movement.acceleration, glm::vec3(0.0f));
    EXPECT_EQ(movement.acceleration_value, 0.0f);
    // No acceleration cannot keep the target off the walls: no spacing rather than an infinite one.
    EXPECT_EQ(movement.border_spacing, 0.0f);
    // One timer, one speed and three direction draws, Bounce axes included.
    qv_config::rand::WyRand expected(5);
    // Advances a generator of the same seed by five draws and compares states. The number of draws
    // is part of the contract: one more or fewer would shift everything drawn after it from the
    // same generator.
    for (int i = 0; i < 5; ++i) expected.next_u64();
    EXPECT_EQ(counted.state(), expected.state());
}

// A NaN, negative or infinite weight counts as 0, so the other entry is drawn if it has a weight.
// When nothing is left with a weight, the first entry is the answer, as in the rows with all
// negative and all zero weights.
TEST(WeightedDraws, UnusableWeightsCountAsZeroWhereTheyAreDrawn) {
    using qv_config::rand::F32Generator;
    using qv_config::rand::WeightedRandom;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<float, double>> entries;
        std::vector<float> drawn;  // every value the draws may give
    };
    for (const Case& c : std::initializer_list<Case>{
             {"NaN weight", {{1.0f, double(nan)}, {2.0f, 1.0}}, {2.0f}},
             {"negative weights", {{1.0f, -1.0}, {2.0f, -3.0}}, {1.0f}},
             {"infinite weight", {{1.0f, inf}, {2.0f, 1.0}}, {2.0f}},
             {"all zero", {{1.0f, 0.0}, {2.0f, 0.0}}, {1.0f}},
             {"usable", {{1.0f, 1.0}, {2.0f, 3.0}}, {1.0f, 2.0f}},
         }) {
        SCOPED_TRACE(c.name);
        const F32Generator generator{WeightedRandom<float>{c.entries}};
        const F32Generator drawable = quorvex::game::target::draw::usable(generator, "test size");
        // Only the last row has two possible values; its weights are all usable, so the generator
        // must come back unchanged.
        if (c.drawn.size() == 2) { EXPECT_EQ(drawable, generator); }
        qv_config::rand::WyRand rng(3);
        // The seed is fixed and each of the 50 draws must be among the permitted values; the loop
        // does not ask that both values of the last row turn up.
        for (int i = 0; i < 50; ++i) {
            const float v = drawable.sample(rng);
            EXPECT_NE(std::find(c.drawn.begin(), c.drawn.end(), v), c.drawn.end()) << v;
        }
    }

    GameSettings settings;
    settings.duration = 30.0;
    settings.targets[0].size = F32Generator{WeightedRandom<float>{{{0.5f, double(nan)}, {0.9f, 1.0}}}};
    DrillApp drill(settings);
    drill.play();
    // Stops if the drill is not full, since the loop below would pass without checking anything on
    // an empty list.
    ASSERT_EQ(drill.live_targets().size(), 6u);
    for (Entity e : drill.live_targets()) EXPECT_EQ(drill.app.world().get<Transform>(e)->scale, glm::vec3(0.9f));
}

TEST(DrillReflection, TheDrillsComponentsAreRegisteredByPathWithTheirFieldsInOrder) {
    // The braces matter: with parentheses the line would declare a function taking a function, not
    // an object.
    DrillApp drill{GameSettings()};
    const auto& registry = drill.app.world().resource<engine::reflect::TypeRegistry>();
    struct Case {
        const char* path;
        std::vector<std::string> fields;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"quorvex::game::target::Target",
              {"target_index", "config_index", "health", "max_health", "health_regeneration", "lifetime", "misses",
               "bbox", "spawner", "last_hit_time", "spawn_timer", "previous_position", "physics", "waiting_on_rtc",
               "death", "last_hit_was_crit", "face_player", "crit_type"}},
             {"quorvex::game::target::spawning::TargetSpawner",
              {"index", "current_targets", "max_targets", "time_between_targets", "target_schedule",
               "last_target_config_index", "targets", "volume_schedule", "volumes", "last_volume_index",
               "first_volume", "last_volume", "last_position", "relative_spawn", "distance_from_targets_min",
               "distance_from_targets_max", "grounded"}},
             {"quorvex::game::target::spawning::relative::RelativeTargetSpawner", {"rules", "last_direction"}},
             {"quorvex::game::target::gltf::TargetLoadIndex", {"spawner_index", "target_index", "config_index", "aabb"}},
             {"quorvex::game::target::independent_xyz::IndependentXYZ",
              {"base_speed", "current_speed", "speed_modifier", "speed_modifier_duration", "velocity", "acceleration",
               "jump", "x", "y", "z", "speed", "acceleration_value", "directional_randomness",
               "reset_timer_on_wall_hit", "border_spacing", "bbox", "timers"}},
             {"quorvex::game::target::independent_xyz::jump::JumpState",
              {"position", "velocity", "applied", "timer", "interval", "impulse", "gravity",
               "acceleration_multiplier"}},
             {"quorvex::game::target::independent_xyz::TargetMoveTimer", {"timer", "interval", "action"}},
             {"qv_config::game_config::level::PointVolume", {}},
             {"qv_config::game_config::level::CuboidVolume", {}},
         }) {
        SCOPED_TRACE(c.path);
        const auto* registration = registry.get(c.path);
        ASSERT_NE(registration, nullptr);
        // An empty list means that only the registration itself is checked for that type.
        if (c.fields.empty()) continue;
        std::vector<std::string> names;
        for (const auto& f : registration->info->fields) names.push_back(f.name);
        // Compares names and order together, so adding, renaming or moving a reflected field must
        // be matched in the table above.
        EXPECT_EQ(names, c.fields);
    }
    // AxisState is reflected as an enum, so its shape is in variants and not in fields.
    const auto* axis = registry.get("quorvex::game::target::independent_xyz::AxisState");
    ASSERT_NE(axis, nullptr);
    ASSERT_EQ(axis->info->variants.size(), 2u);
    EXPECT_EQ(axis->info->variants[0].name, "Turning");
    EXPECT_EQ(axis->info->variants[1].name, "Bounce");
}

TEST(DrillReflection, GeneratorsAreNeverCopiedThroughReflection) {
    using engine::reflect::CloneError;
    using engine::reflect::FieldNotCloneable;
    using engine::reflect::Ref;
    // A fixed seed for the thread's generator keeps the run repeatable.
    util::rng::seed_thread_rng(11);
    Target target;
    target.target_index = 3;
    target.health = 42.0;
    target.crit_type = 2;
    target.rng = qv_config::rand::WyRand(77);
    cfg::target::SpawnerConfig config;
    config.max_targets = 4;
    config.targets = {0};
    // Set so that the spawner holds a relative_spawn, which is dereferenced below and can be
    // cloned although its owner cannot.
    config.relative_spawn = cfg::target::RelativeSpawn{};
    auto spawner = quorvex::game::target::spawning::TargetSpawner::create(config, 2, {}, std::nullopt);

    // A clone would repeat the original's draws: refused, naming the generator.
    auto cloned = Ref::of(target).clone();
    ASSERT_FALSE(cloned);
    EXPECT_EQ(cloned.error(), CloneError(FieldNotCloneable{"rng", "", "quorvex::game::target::Target"}));
    auto cloned_spawner = Ref::of(spawner).clone();
    ASSERT_FALSE(cloned_spawner);
    EXPECT_EQ(cloned_spawner.error(),
              CloneError(FieldNotCloneable{"rng", "", "quorvex::game::target::spawning::TargetSpawner"}));
    EXPECT_TRUE(Ref::of(*spawner.relative_spawn).clone());

    // Built from reflected values: every field kept, a fresh generator of its own.
    auto copy = Ref::of(target).clone_value();
    auto built = engine::reflect::build<Target>(copy.ref());
    ASSERT_TRUE(built);
    EXPECT_EQ(built->target_index, 3u);
    EXPECT_EQ(built->health, 42.0);
    EXPECT_EQ(built->crit_type, 2);
    EXPECT_NE(built->rng.state(), target.rng.state());
    // The two are equal although their generators differ, because rng is not among the reflected
    // fields that are compared.
    EXPECT_EQ(Ref::of(*built).partial_eq(Ref::of(target)), true);
    auto spawner_copy = Ref::of(spawner).clone_value();
    auto built_spawner = engine::reflect::build<quorvex::game::target::spawning::TargetSpawner>(spawner_copy.ref());
    ASSERT_TRUE(built_spawner);
    EXPECT_EQ(built_spawner->index, 2u);
    EXPECT_EQ(built_spawner->max_targets, 4u);
    EXPECT_TRUE(built_spawner->relative_spawn.has_value());
    EXPECT_NE(built_spawner->rng.state(), spawner.rng.state());

    // Every reflected field is needed.
    auto* record = copy.mut().downcast<engine::reflect::DynamicStruct>();
    ASSERT_NE(record, nullptr);
    // Index 4 is health_regeneration in the registered order. With that one field gone the build
    // must fail rather than fill in a default.
    record->fields().erase(record->fields().begin() + 4);
    EXPECT_FALSE(engine::reflect::build<Target>(copy.ref()));
}

TEST(DrillReflection, MovementStateClonesAndAppliesTimerSlotsByVariant) {
    using engine::reflect::DynamicEnum;
    using engine::reflect::Mut;
    using engine::reflect::Ref;
    using namespace cfg::target;
    cfg::target::IndependentXYZ pattern;
    pattern.x = Turning{1.0f};
    // One axis is a Bounce and another a Turning, so the clone has to carry both variants.
    pattern.y = Bounce{9.8f, qv_config::rand::F32Generator::uniform(1.0f, 2.0f)};
    pattern.timers.push_back(MovementTimer{Turn{qv_config::axes::Axes::X}, qv_config::rand::F64Generator::uniform(1.0, 2.0)});
    qv_config::rand::WyRand rng(5);
    auto movement = quorvex::game::target::independent_xyz::init_independent_xyz(
        pattern, drill::DynamicTargetModifiers{}, rng, {glm::vec3(-1), glm::vec3(1)});
    auto cloned = Ref::of(movement).clone();
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->ref().partial_eq(Ref::of(movement)), true);
    EXPECT_EQ(Ref::of(movement.y).variant_name(), "Bounce");
    const float* gravity = Ref::of(movement.y).field("gravity")->downcast<float>();
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(*gravity, 9.8f);

    // "None" empties a slot; "Some" fills an empty one from the value.
    const auto original = movement.timers[0];
    // Saved before the slot is emptied, since it is the value the slot is filled from again.
    auto saved = Ref::of(movement.timers[0]).clone_value();
    // The slot is a view into movement itself, so what is applied to it shows directly in
    // movement.timers.
    auto slot = Mut::of(movement).field("timers")->field(std::size_t{0});
    ASSERT_TRUE(slot);
    ASSERT_TRUE(slot->try_apply(Ref::of(DynamicEnum::unit("None"))));
    EXPECT_FALSE(movement.timers[0].has_value());
    // The slot holds no timer at this point, so the value has to be built anew and cannot just be
    // written field by field over an old one.
    ASSERT_TRUE(slot->try_apply(saved.ref()));
    ASSERT_TRUE(movement.timers[0].has_value());
    EXPECT_EQ(Ref::of(movement.timers[0]).partial_eq(Ref::of(original)), true);
}
