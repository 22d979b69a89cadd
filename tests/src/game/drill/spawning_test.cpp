// Spawners: which configuration and volume come next, where a target is placed in its volume,
// the distance rules, and steps relative to the previous target.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include <glm/gtc/quaternion.hpp>

#include "drill_fixture.hpp"
#include "quorvex/game/level/volume.hpp"
#include "quorvex/game/target/spawning.hpp"

using namespace drill_test;
namespace cfg = qv_config::game_config;
using cfg::level::CuboidVolume;
using cfg::level::PointVolume;
using cfg::target::RelativeSpawn;
using cfg::target::ScheduleType;
using Direction = cfg::target::RelativeSpawnDirection;
using quorvex::game::target::Aabb3d;
using quorvex::game::target::spawning::TargetSpawner;
using quorvex::game::target::spawning::VolumeEntry;

namespace {

// Volume entities and spawners over them, placed by hand.
struct Volumes {
    World world;
    // In the order they were added, which is also the order spawner() hands them over, so
    // entities[i] is volume index i of a spawner built there.
    std::vector<Entity> entities;

    Entity add(cfg::level::Volume volume) {
        // The visit spawns the concrete volume type, not the variant, so that the entity carries a
        // PointVolume or CuboidVolume component for the query in lookup() to match.
        Entity e = std::visit([&](const auto& v) { return world.spawn(v); }, volume);
        entities.push_back(e);
        return e;
    }
    level::volume::LevelVolumes lookup() {
        return level::volume::LevelVolumes(world.query<const PointVolume*, const CuboidVolume*>());
    }
    // Builds a spawner over the volumes added so far, with no first volume. The config is a copy,
    // so one test can reuse and alter its own between calls.
    TargetSpawner spawner(cfg::target::SpawnerConfig config, std::uint64_t seed = 1) {
        std::vector<VolumeEntry> entries;
        for (Entity e : entities) entries.push_back({e, std::nullopt});
        // One configured volume per entry, so the two lists agree in length whatever the test left
        // in the config.
        config.volumes.resize(entries.size());
        if (config.targets.empty()) config.targets = {0};
        auto spawner = TargetSpawner::create(config, 0, entries, std::nullopt);
        // Replaces the generator after creation, so the draws of a test follow from the seed alone
        // and can be replayed from WyRand(seed).
        spawner.rng = qv_config::rand::WyRand(seed);
        return spawner;
    }
    // Runs one placement and returns just the position. The spawner is taken by reference because
    // its schedule, generator and last position must carry over to the next call.
    glm::vec3 place(TargetSpawner& spawner, const Aabb3d& bounds = {}, std::vector<glm::vec3> live = {},
                    std::optional<glm::vec3> reference = std::nullopt) {
        return spawner.next_spawn(bounds, lookup(), live, reference).position;
    }
};

// The size is the full edge length: a size of 4 around 0 reaches from -2 to 2. The default
// rotation is the identity, as glm::quat takes w first.
CuboidVolume cuboid(glm::vec3 center, glm::vec3 size, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return CuboidVolume{center, size, rotation};
}

const Aabb3d unit_sphere{glm::vec3(-0.5f), glm::vec3(0.5f)};

// The generator `draws` steps after `rng`.
qv_config::rand::WyRand advanced(qv_config::rand::WyRand rng, int draws) {
    // One real drawn by the spawner moves the generator as far as one next_u64, so draws can be
    // counted by comparing states. The generator is a copy and the caller's stays put.
    for (int i = 0; i < draws; ++i) rng.next_u64();
    return rng;
}

}  // namespace

TEST(SpawnSchedules, ConfigurationsAndVolumesComeInScheduleOrder) {
    Volumes v;
    const Entity p = v.add(PointVolume{{1, 0, 0}}), q = v.add(PointVolume{{2, 0, 0}}), r = v.add(PointVolume{{3, 0, 0}});
    (void)p;
    (void)q;
    cfg::target::SpawnerConfig config;
    // With no room for even one target, next_target returns nullopt and must leave the count at 0.
    config.max_targets = 0;
    auto empty = v.spawner(config);
    EXPECT_EQ(empty.next_target(), std::nullopt);
    EXPECT_EQ(empty.current_targets, 0u);

    // The limit has to exceed the number of picks in each loop below (5 and 60), since their
    // results are dereferenced without a check.
    config.max_targets = 100;
    config.targets = {7, 8, 9};
    auto ordered = v.spawner(config);
    std::vector<std::uint32_t> picked;
    for (int i = 0; i < 5; ++i) picked.push_back(*ordered.next_target());
    // The ordered schedule steps on before it reads: from index 0 it first gives targets[1] = 8,
    // then 9, then wraps round to 7.
    EXPECT_EQ(picked, (std::vector<std::uint32_t>{8, 9, 7, 8, 9}));

    std::vector<float> xs;
    // Volumes, unlike configurations, start with the first one. The five picks made above have not
    // moved the volume schedule, as the two advance separately.
    for (int i = 0; i < 4; ++i) xs.push_back(v.place(ordered).x);
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 3, 1}));
    // A first volume goes first and leaves the schedule where it was.
    auto first = v.spawner(config);
    first.first_volume = VolumeEntry{r, std::nullopt};
    xs.clear();
    for (int i = 0; i < 5; ++i) xs.push_back(v.place(first).x);
    EXPECT_EQ(xs, (std::vector<float>{3, 1, 2, 3, 1}));

    // Random configurations stay among the spawner's own.
    config.target_schedule = ScheduleType::UniformRandom;
    auto random = v.spawner(config);
    std::set<std::uint32_t> seen;
    // Equality with the full set checks both ways: nothing foreign appears and nothing is left
    // out. Missing one of three in 60 even draws has a chance of about 1 in 10 billion, and the
    // fixed seed makes each run the same.
    for (int i = 0; i < 60; ++i) seen.insert(*random.next_target());
    EXPECT_EQ(seen, (std::set<std::uint32_t>{7, 8, 9}));
}

TEST(SpawnSchedules, LeastActiveCountsTargetsInsideEachVolumeAndBreaksTiesAtRandom) {
    struct Case {
        const char* name;
        std::vector<glm::vec3> live;
        std::set<float> chosen;  // centre x of the volumes ever chosen
    };
    // A is turned 45 degrees about y: (1.3, 0, 1.3) lies in its world box but outside it.
    const glm::quat turned = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0));
    // Counts as A to B: 2 to 1 picks B; 1 to 1 may pick either; 1 to 2 picks A, as y = 1 is the
    // top face of a box of half height 1; 0 to 1 picks A. In the last case the point lies 1.3 *
    // sqrt(2) = 1.84 along one of A's own axes, beyond its half size of 1, while A's world box
    // reaches 1.41.
    for (const Case& c : std::initializer_list<Case>{
             {"fewer in B", {{0, 0, 0}, {0.5f, 0, 0}, {10, 0, 0}}, {10.0f}},
             {"equal counts", {{0, 0, 0}, {10, 0, 0}}, {0.0f, 10.0f}},
             {"a target on A's face counts for A", {{0, 1, 0}, {10, 0, 0}, {10, 0.5f, 0}}, {0.0f}},
             {"only A's own box counts", {{1.3f, 0, 1.3f}, {10, 0, 0}}, {0.0f}},
         }) {
        SCOPED_TRACE(c.name);
        Volumes v;
        v.add(cuboid({0, 0, 0}, {2, 2, 2}, turned));
        v.add(cuboid({10, 0, 0}, {2, 2, 2}));
        cfg::target::SpawnerConfig config;
        config.volume_schedule = ScheduleType::LeastActive;
        std::set<float> chosen;
        // A fresh spawner for each seed leaves the tie break as the one thing that varies. With
        // equal counts both volumes should turn up within 40 seeds; with unequal counts the same
        // one must win each time.
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            auto spawner = v.spawner(config, seed);
            spawner.next_spawn({}, v.lookup(), c.live, std::nullopt);
            // A was added first, so index 0 stands for centre x 0 and the other index for B at 10.
            chosen.insert(spawner.last_volume_index == 0 ? 0.0f : 10.0f);
        }
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(SpawnPositions, PointsAreExactAndCuboidsKeepRoomAroundTheTarget) {
    struct Case {
        const char* name;
        cfg::level::Volume volume;
        Aabb3d bounds;
        bool grounded;
        // Coordinates every placement must have (NaN: any within the cuboid).
        glm::vec3 expected;
    };
    // NaN marks a free coordinate. It compares unequal even to itself, so the loop below has to
    // test it with isnan before comparing.
    const float any = std::numeric_limits<float>::quiet_NaN();
    // Narrow in x: the limits are -0.5 + 0.8 = 0.3 and 0.5 - 0.8 = -0.3; they cross, and the lower
    // one is used. On the floor: the floor is at 2 - 2 = 0 and the target reaches 0.5 below its
    // origin, giving 0.5. In the flat cuboid: -0.05 + 0.5 = 0.45, although the target then sticks
    // out of the top.
    for (const Case& c : std::initializer_list<Case>{
             {"point, whatever the size", PointVolume{{4, 5, 6}}, {glm::vec3(-9), glm::vec3(9)}, true, {4, 5, 6}},
             {"too narrow in x: the lower limit", cuboid({0, 0, 0}, {1, 10, 10}), unit_sphere, false, {0.3f, any, any}},
             {"grounded on the floor", cuboid({0, 2, 0}, {10, 4, 10}), unit_sphere, true, {any, 0.5f, any}},
             {"grounded ignores the target's own top room", cuboid({0, 0, 0}, {10, 0.1f, 10}), unit_sphere, true,
              {any, 0.45f, any}},
         }) {
        SCOPED_TRACE(c.name);
        Volumes v;
        v.add(c.volume);
        cfg::target::SpawnerConfig config;
        config.grounded = c.grounded;
        // No candidate can be 1000 away from the live target at the origin, so this also shows
        // that the fixed coordinates hold when the distance rule fails.
        config.distance_from_targets_min = 1000.0f;
        auto spawner = v.spawner(config);
        for (int i = 0; i < 20; ++i) {
            const glm::vec3 p = v.place(spawner, c.bounds, {{0, 0, 0}});
            for (int axis = 0; axis < 3; ++axis) {
                if (!std::isnan(c.expected[axis])) {
                    EXPECT_FLOAT_EQ(p[axis], c.expected[axis]) << axis;
                }
            }
            EXPECT_EQ(spawner.last_position, p);
        }
    }
    // Room of 0.8 to each side and 0.25 above the target stays inside a roomy cuboid.
    Volumes v;
    // The half size is 2, so x and z stay within -1.2 to 1.2 and y within -1.5 to 1.25. The range
    // in y is lopsided because the extra room is kept above the target and not below it.
    v.add(cuboid({0, 0, 0}, {4, 4, 4}));
    auto spawner = v.spawner({});
    for (int i = 0; i < 200; ++i) {
        const glm::vec3 p = v.place(spawner, unit_sphere);
        EXPECT_LE(std::abs(p.x), 2.0f - 0.8f);
        EXPECT_LE(std::abs(p.z), 2.0f - 0.8f);
        EXPECT_GE(p.y, -2.0f + 0.5f);
        EXPECT_LE(p.y, 2.0f - 0.75f);
    }
}

TEST(SpawnDistances, CandidatesKeepTheLimitsWhereTheyCanAndTheFirstIsTakenWhereNoneCan) {
    Volumes v;
    v.add(cuboid({0, 0, 0}, {20, 20, 20}));
    cfg::target::SpawnerConfig config;
    config.distance_from_targets_min = 3.0f;
    config.distance_from_targets_max = 5.0f;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        auto spawner = v.spawner(config, seed);
        const glm::vec3 reference(0, 0, 0);
        // No targets are live, so the reference alone has to bring the distance limits into force.
        // The shell between 3 and 5 fills about 410 of the cuboid's 8000 cubic units, some 5%, so
        // 256 candidates are all but certain to hit it.
        const glm::vec3 p = v.place(spawner, {}, {}, reference);
        const float d = glm::distance(p, reference);
        EXPECT_GT(d, 3.0f);
        EXPECT_LE(d, 5.0f);
    }

    // Nothing in play and no reference: the first draw (three reals) is taken.
    auto alone = v.spawner(config, 9);
    // A copy taken before the placement, which moves the spawner's own generator.
    const auto before = alone.rng;
    v.place(alone);
    EXPECT_EQ(alone.rng.state(), advanced(before, 3).state());

    // A minimum beyond the cuboid's diagonal: 255 more draws, and the first candidate stays.
    config.distance_from_targets_min = 100.0f;
    auto crowded = v.spawner(config, 9);
    // The same seed without the raised limits yields the first candidate by itself, to compare
    // with what the crowded spawner falls back to.
    const glm::vec3 first = v.place(alone = v.spawner({}, 9));
    const glm::vec3 p = v.place(crowded, {}, {{0, 0, 0}});
    EXPECT_EQ(p, first);
    // All 256 candidates are drawn, three reals each, making 768 draws. The search has to end
    // there, and later spawns depend on the generator standing at exactly this point.
    EXPECT_EQ(crowded.rng.state(), advanced(qv_config::rand::WyRand(9), 256 * 3).state());
}

TEST(RelativeSpawning, StepsFromTheLastTargetTurningBackAtTheBorders) {
    struct Case {
        const char* name;
        cfg::level::Volume volume;
        RelativeSpawn rules;
        glm::vec3 start;
        std::vector<glm::vec3> steps;  // the expected places, with a step of exactly 3
    };
    const CuboidVolume big = cuboid({0, 0, 0}, {40, 40, 40});
    // The faces of the big cuboid are at -20 and 20. From x = 18 a step to 21 would leave it, so
    // the direction flips to give 15 and then stays negative: 12, 9. From z = -15 the next step
    // reaches -18, and -21 would be outside, so it returns to -15.
    for (const Case& c : std::initializer_list<Case>{
             {"no direction: stays", big, {}, {1, 2, 3}, {{1, 2, 3}, {1, 2, 3}}},
             {"oscillating in x", big, {Direction::OscillateStartingPositive, Direction::None, Direction::None},
              {0, 0, 0}, {{3, 0, 0}, {0, 0, 0}, {3, 0, 0}}},
             {"continuing in x from near the +x face",
              big,
              {Direction::StartPositiveAndContinue, Direction::None, Direction::None},
              {18, 0, 0},
              {{15, 0, 0}, {12, 0, 0}, {9, 0, 0}}},
             {"continuing in -z until the -z face turns it",
              big,
              {Direction::None, Direction::None, Direction::StartNegativeAndContinue},
              {0, 0, -12},
              {{0, 0, -15}, {0, 0, -18}, {0, 0, -15}}},
             {"a point volume keeps the target at the point", PointVolume{{1, 1, 1}},
              {Direction::StartPositiveAndContinue, Direction::None, Direction::None}, {1, 1, 1},
              {{1, 1, 1}, {1, 1, 1}}},
         }) {
        SCOPED_TRACE(c.name);
        Volumes v;
        v.add(c.volume);
        cfg::target::SpawnerConfig config;
        config.relative_spawn = c.rules;
        config.distance_from_targets_min = 3.0f;
        // Equal limits leave the drawn step length no freedom: min + (max - min) * u is 3 for any
        // u.
        config.distance_from_targets_max = 3.0f;
        auto spawner = v.spawner(config);
        // Setting the last position and volume by hand makes the very first placement a step from
        // the start instead of a fresh draw.
        spawner.last_position = c.start;
        spawner.last_volume = VolumeEntry{v.entities[0], std::nullopt};
        std::vector<glm::vec3> places;
        // The live target is far more than the maximum of 3 away from each expected place, yet the
        // steps come out exact: relative steps are not held to the distance from live targets.
        for (std::size_t i = 0; i < c.steps.size(); ++i) places.push_back(v.place(spawner, {}, {{50, 50, 50}}));
        EXPECT_EQ(places, c.steps);
    }

    // Every moving axis of a point volume turns back at every step.
    Volumes point;
    point.add(PointVolume{{0, 0, 0}});
    cfg::target::SpawnerConfig config;
    config.relative_spawn = RelativeSpawn{Direction::StartPositiveAndContinue, Direction::None,
                                          Direction::StartNegativeAndContinue};
    config.distance_from_targets_min = config.distance_from_targets_max = 1.0f;
    auto spawner = point.spawner(config);
    spawner.last_position = glm::vec3(0);
    point.place(spawner);
    // Copied before the next placement overwrites it. The stored direction is the one after
    // turning: (+x, -z) has already become (-0.707, 0, 0.707), and the second step flips it back.
    const glm::vec3 first = *spawner.relative_spawn->last_direction;
    point.place(spawner);
    EXPECT_NEAR(first.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(first.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(glm::distance(*spawner.relative_spawn->last_direction, -first), 0.0f, 1e-6f);
}

TEST(RelativeSpawning, DrawsOnlyWhatTheRulesNeedAndNormalisesTheDirection) {
    Volumes v;
    v.add(cuboid({0, 0, 0}, {100, 100, 100}));
    cfg::target::SpawnerConfig config;
    config.distance_from_targets_min = 2.0f;
    config.distance_from_targets_max = 4.0f;

    // All None: only the step length is drawn, and the target stays where the last one was.
    config.relative_spawn = RelativeSpawn{};
    auto still = v.spawner(config, 3);
    still.last_position = glm::vec3(5, 6, 7);
    still.last_volume = VolumeEntry{v.entities[0], std::nullopt};
    // A zero direction has no length to normalise, and the result must still be the old position
    // and not NaN.
    EXPECT_EQ(v.place(still), glm::vec3(5, 6, 7));
    EXPECT_EQ(still.rng.state(), advanced(qv_config::rand::WyRand(3), 1).state());

    // A range on x (one draw), +1 on y, nothing on z, then the length: H = min + (max - min) u.
    config.relative_spawn = RelativeSpawn{Direction::RandomRange, Direction::StartPositiveAndContinue, Direction::None};
    auto ranged = v.spawner(config, 3);
    ranged.last_position = glm::vec3(0);
    ranged.last_volume = VolumeEntry{v.entities[0], std::nullopt};
    // Replays the draws in the spawner's order, x first and then the length. Swapping the two
    // lines would give other values from the same seed.
    qv_config::rand::WyRand replay(3);
    const float x = 2.0f * replay.next_f32() - 1.0f;
    const float h = 2.0f + 2.0f * replay.next_f32();
    // Normalising keeps the step at length h. With x = 0.75 the raw vector is 1.25 long, and the
    // step would come out a quarter too far. At most 4 from the centre of a cuboid of half size
    // 50, no border interferes.
    const glm::vec3 expected = glm::normalize(glm::vec3(x, 1.0f, 0.0f)) * h;
    const glm::vec3 p = v.place(ranged);
    EXPECT_NEAR(glm::distance(p, expected), 0.0f, 1e-5f);
    EXPECT_EQ(ranged.rng.state(), replay.state());
}

TEST(RelativeSpawning, TheFirstTargetUsesTheFirstVolumeAndLaterOnesStepOnInTheScheduledOne) {
    Volumes v;
    const Entity start = v.add(PointVolume{{0, 0, 0}});
    const Entity roam = v.add(cuboid({0, 0, 20}, {40, 40, 10}));
    cfg::target::SpawnerConfig config;
    config.relative_spawn = RelativeSpawn{Direction::None, Direction::None, Direction::StartPositiveAndContinue};
    config.distance_from_targets_min = config.distance_from_targets_max = 2.0f;
    config.volumes.resize(1);
    config.targets = {0};
    // Calls create directly, as the helper would put both volumes in the schedule and pass no
    // first one. The seed does not matter here: the direction is fixed and equal limits fix the
    // length.
    auto spawner = TargetSpawner::create(config, 0, {{roam, std::nullopt}}, VolumeEntry{start, std::nullopt});
    EXPECT_EQ(v.place(spawner), glm::vec3(0, 0, 0));
    // One step on from the point would stay short of the cuboid: +z turns back, the step is
    // drawn into the cuboid and fitted with room around the target.
    const glm::vec3 second = v.place(spawner);
    EXPECT_EQ(spawner.last_volume, (VolumeEntry{roam, std::nullopt}));
    EXPECT_NEAR(glm::distance(second, glm::vec3(0, 0, 15.8f)), 0.0f, 1e-5f);
    // The position remembered for the next step is the one before room was made, so it differs
    // from the returned 15.8.
    EXPECT_EQ(spawner.last_position, glm::vec3(0, 0, 15));
    // Then on from there, in the same cuboid: -z would leave it, so +z.
    EXPECT_EQ(v.place(spawner), glm::vec3(0, 0, 17));
}
