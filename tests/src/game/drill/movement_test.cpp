// Moving targets: steering inside the movement box at several step rates, walls, jumps, move
// timers, player avoidance, and patterns that give no usable spacing or box.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drill_fixture.hpp"
#include "quorvex/game/target/independent_xyz.hpp"
#include "quorvex/game/target/movement.hpp"
#include "quorvex/game/target/tagging.hpp"

using namespace drill_test;
namespace cfg = qv_config::game_config;
namespace ixyz = quorvex::game::target::independent_xyz;
using cfg::target::Bounce;
using cfg::target::Turning;
using qv_config::axes::Axes;
using qv_config::rand::F32Generator;
using qv_config::rand::F64Generator;
using qv_config::rand::WyRand;
using quorvex::game::target::Aabb3d;

namespace {

// Steps moving targets by hand and then plays them inside whole drills. A Mover holds one target's
// movement state, random generator and body; each step asks step_movement for a velocity and moves
// the body by it, so a test can set up a state, take a known number of steps and look at the
// result. The order of random draws matters, since a track repeats only from the same seed. The
// last two tests play a DrillApp, where the game's own systems do the stepping and a frame lasts
// 10 ms.
constexpr float unbounded = std::numeric_limits<float>::max();
// Corners are offsets from the target's position, so its centre must stay 0.5 away from a wall.
const Aabb3d unit_target{glm::vec3(-0.5f), glm::vec3(0.5f)};

// A uniform range from speed to speed leaves one possible value, so the tests can count on the
// pattern's exact speed. Timers and jump stay at their defaults for a test to fill in.
cfg::target::IndependentXYZ turning_pattern(float speed, float acceleration) {
    cfg::target::IndependentXYZ pattern;
    pattern.speed = F32Generator::uniform(speed, speed);
    pattern.acceleration = acceleration;
    pattern.x = Turning{1.0f};
    pattern.y = Turning{0.5f};
    pattern.z = Turning{1.0f};
    pattern.directional_randomness = glm::vec3(0.3f);
    return pattern;
}

// A body integrated as the physics step does, with the movement setting its velocity.
struct Mover {
    ixyz::IndependentXYZ movement;
    WyRand rng;
    Aabb3d bbox = unit_target;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    std::optional<glm::vec3> player;

    // The movement is built in the body because it is declared before rng: in the initializer list
    // it would draw from a generator not yet seeded.
    Mover(const cfg::target::IndependentXYZ& pattern, const Aabb3d& box, glm::vec3 start, std::uint64_t seed = 7)
        : rng(seed), position(start) {
        movement = ixyz::init_independent_xyz(pattern, drill::DynamicTargetModifiers{}, rng, box);
    }
    // The new velocity is worked out from the old position and then moves the body, so wall and
    // player checks see where the step began. dt comes from the rounded Duration, which keeps the
    // timers and the integration on the same step length.
    void step(double hz) {
        const Duration step = Duration::from_secs_f64(1.0 / hz);
        const float dt = step.as_secs_f32();
        velocity = ixyz::step_movement(movement, rng, bbox, position, velocity, player, step, dt);
        position += velocity * dt;
    }
};

// Tests the target's whole bounding box, not its centre: in a box from -4 to 4 on x, a unit target
// may have its centre from -3.5 to 3.5. The slack absorbs float rounding.
bool inside(const Mover& m, const Aabb3d& box, float slack) {
    for (int i = 0; i < 3; ++i) {
        if (m.position[i] + m.bbox.min[i] < box.min[i] - slack) return false;
        if (m.position[i] + m.bbox.max[i] > box.max[i] + slack) return false;
    }
    return true;
}

// Needed beside inside, which a NaN position would pass because comparisons with NaN are false.
bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

TEST(TargetMovement, StaysInsideItsBoxAtEveryStepRateWithoutTunnelling) {
    const Aabb3d box{glm::vec3(-4.0f, 0.0f, -14.0f), glm::vec3(4.0f, 3.0f, -10.0f)};
    cfg::target::IndependentXYZ bouncing = turning_pattern(6.0f, 20.0f);
    bouncing.y = Bounce{9.8f, F32Generator::uniform(3.0f, 6.0f)};
    // At 20 Hz this one can cover 30 / 20 = 1.5 units in a step, more than the 30 * 30 / (2 * 400)
    // = 1.125 units it needs to stop, so braking alone cannot keep it inside.
    cfg::target::IndependentXYZ fast = turning_pattern(30.0f, 400.0f);
    fast.reset_timer_on_wall_hit = true;
    fast.timers.push_back({cfg::target::RandomizeAcceleration{Axes::XYZ}, F64Generator::uniform(0.2, 0.5)});
    cfg::target::IndependentXYZ jumping = turning_pattern(5.0f, 30.0f);
    jumping.jump = cfg::target::JumpConfig{F64Generator::uniform(0.1, 0.3), F32Generator::uniform(4.0f, 8.0f), 9.8f,
                                           0.5f};
    const struct {
        const char* name;
        cfg::target::IndependentXYZ pattern;
    } patterns[] = {{"turning", turning_pattern(8.0f, 25.0f)}, {"bouncing", bouncing}, {"fast", fast},
                    {"jumping", jumping}};
    for (const auto& [name, pattern] : patterns) {
        for (double hz : {20.0, 60.0, 128.0, 144.0, 500.0}) {
            SCOPED_TRACE(testing::Message() << name << " at " << hz << " Hz");
            Mover m(pattern, box, glm::vec3(0.0f, 1.5f, -12.0f));
            glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
            // Twenty simulated seconds whatever the rate: 400 steps at 20 Hz, 10000 at 500 Hz.
            const int steps = static_cast<int>(hz * 20.0);
            for (int i = 0; i < steps; ++i) {
                m.step(hz);
                ASSERT_TRUE(finite(m.position) && finite(m.velocity)) << "step " << i;
                ASSERT_TRUE(inside(m, box, 1e-4f)) << "step " << i << " at " << m.position.x << ", " << m.position.y
                                                    << ", " << m.position.z;
                low = glm::min(low, m.position);
                high = glm::max(high, m.position);
            }
            // It really moves about, not stuck at its start.
            EXPECT_GT(high.x - low.x, 2.0f);
            EXPECT_GT(high.z - low.z, 1.0f);
        }
    }
}

TEST(TargetMovement, SameSeedSameTrack) {
    const Aabb3d box{glm::vec3(-4.0f), glm::vec3(4.0f)};
    // The first two share a seed and must end at exactly the same position. The third differs in
    // its seed alone, which shows that the seed really shapes the track.
    Mover a(turning_pattern(8.0f, 25.0f), box, glm::vec3(0.0f), 99);
    Mover b(turning_pattern(8.0f, 25.0f), box, glm::vec3(0.0f), 99);
    Mover c(turning_pattern(8.0f, 25.0f), box, glm::vec3(0.0f), 100);
    for (int i = 0; i < 500; ++i) {
        a.step(128.0);
        b.step(128.0);
        c.step(128.0);
    }
    EXPECT_EQ(a.position, b.position);
    EXPECT_NE(a.position, c.position);
}

TEST(TargetMovement, TurningAxisTurnsAtTheBorderSpacing) {
    // Speed 10 and acceleration 50: turned 1.0 unit inside the wall.
    cfg::target::IndependentXYZ pattern = turning_pattern(10.0f, 50.0f);
    // Without sideways turning or randomness, the wall is the one thing left to change the
    // direction.
    pattern.y = pattern.z = Turning{0.0f};
    pattern.directional_randomness = glm::vec3(0.0f);
    const Aabb3d box{glm::vec3(-10.0f), glm::vec3(10.0f)};
    Mover m(pattern, box, glm::vec3(0.0f));
    // The stopping distance from full speed: 10 * 10 / (2 * 50) = 1.
    ASSERT_FLOAT_EQ(m.movement.border_spacing, 1.0f);
    auto& axis = std::get<ixyz::AxisStateTurning>(m.movement.x);
    // lower = -10 - (-0.5) = -9.5: the first turn happens at the first step below -8.5.
    m.position.x = -8.4f;
    // The axis and the combined acceleration are both pointed at the lower wall, so the starting
    // direction does not depend on the seed.
    axis.acceleration = -1.0f;
    m.movement.acceleration = glm::vec3(-50.0f, 0.0f, 0.0f);
    m.step(128.0);
    EXPECT_LT(axis.acceleration, 0.0f);
    // -8.6 is below -8.5, so this step turns the axis and the combined acceleration along with it.
    m.position.x = -8.6f;
    m.step(128.0);
    EXPECT_GT(axis.acceleration, 0.0f);
    EXPECT_GT(m.movement.acceleration.x, 0.0f);
}

TEST(TargetMovement, AvoidsAPlayerCloserThanTwoUnitsInXAndZ) {
    // Both distances must be under 2: 1.9 and 1.9 push, while exactly 2.0 on one axis does not,
    // even with 0 on the other. Height plays no part, as the player 5 units up shows.
    const struct {
        glm::vec3 player;
        bool pushed;
    } cases[] = {{{1.9f, 0.0f, 1.9f}, true}, {{-1.9f, 5.0f, -1.9f}, true}, {{2.0f, 0.0f, 0.0f}, false},
                 {{0.0f, 0.0f, 2.0f}, false}};
    for (const auto& c : cases) {
        cfg::target::IndependentXYZ pattern = turning_pattern(1.0f, 10.0f);
        pattern.directional_randomness = glm::vec3(0.0f);
        Mover m(pattern, Aabb3d{glm::vec3(-unbounded), glm::vec3(unbounded)}, glm::vec3(0.0f));
        // Points at the player on an axis where the player stands off to one side, so that a push
        // shows as an exact reversal.
        m.movement.acceleration = glm::vec3(c.player.x > 0 ? 5.0f : -5.0f, 0.0f, c.player.z > 0 ? 5.0f : -5.0f);
        m.player = c.player;
        const glm::vec3 before = m.movement.acceleration;
        m.step(128.0);
        if (c.pushed) {
            EXPECT_EQ(m.movement.acceleration.x, -before.x) << c.player.x;
            EXPECT_EQ(m.movement.acceleration.z, -before.z) << c.player.z;
        } else {
            EXPECT_EQ(m.movement.acceleration, before) << c.player.x << " " << c.player.z;
        }
    }
}

TEST(TargetMovement, UnusableSpacingsBoxesAndStepsGiveFiniteStillTargets) {
    // No acceleration: an infinite spacing would have been the pattern's.
    cfg::target::IndependentXYZ still = turning_pattern(5.0f, 0.0f);
    // A volume of no size where the target cannot fit, and one that is just a point.
    const struct {
        const char* name;
        cfg::target::IndependentXYZ pattern;
        Aabb3d box;
        Aabb3d bbox;
    } cases[] = {
        {"zero acceleration", still, {glm::vec3(-3.0f), glm::vec3(3.0f)}, unit_target},
        {"zero acceleration, zero speed", turning_pattern(0.0f, 0.0f), {glm::vec3(-3.0f), glm::vec3(3.0f)}, unit_target},
        {"zero-size volume", turning_pattern(5.0f, 20.0f), {glm::vec3(1.0f), glm::vec3(1.0f)}, unit_target},
        {"zero-size volume and target", turning_pattern(5.0f, 20.0f), {glm::vec3(1.0f), glm::vec3(1.0f)}, Aabb3d{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mover m(c.pattern, c.box, c.box.center());
        // Can be set after construction because the bounding box is read in step; the movement was
        // built from the volume alone.
        m.bbox = c.bbox;
        EXPECT_TRUE(std::isfinite(m.movement.border_spacing));
        const glm::vec3 start = m.position;
        for (int i = 0; i < 400; ++i) {
            m.step(128.0);
            ASSERT_TRUE(finite(m.position) && finite(m.velocity));
        }
        // Exact equality: the target may not creep at all in 400 steps, even in a volume it does
        // not fit.
        EXPECT_EQ(m.position, start);
    }
    // A step of no time leaves the body's velocity alone rather than dividing by zero.
    Mover m(turning_pattern(5.0f, 20.0f), {glm::vec3(-3.0f), glm::vec3(3.0f)}, glm::vec3(2.4f));
    // At 2.4 the target is 0.1 short of its limit 3 - 0.5 = 2.5. The velocity passed in, not the
    // Mover's own zero, must come back.
    const glm::vec3 v = ixyz::step_movement(m.movement, m.rng, m.bbox, m.position, glm::vec3(1.0f), std::nullopt,
                                            Duration(), 0.0f);
    EXPECT_EQ(v, glm::vec3(1.0f));
}

TEST(TargetMovement, WithoutAMovementVolumeItRoamsTheUnboundedBoxFreely) {
    // The width of this box overflows to infinity in float, and that must not leak into the
    // position or velocity.
    Mover m(turning_pattern(8.0f, 25.0f), Aabb3d{glm::vec3(-unbounded), glm::vec3(unbounded)}, glm::vec3(0.0f));
    for (int i = 0; i < 1280; ++i) {
        m.step(128.0);
        ASSERT_TRUE(finite(m.position) && finite(m.velocity));
    }
    // No wall turns it: ten seconds at up to 8 units/s takes it well away.
    EXPECT_GT(glm::length(m.position), 20.0f);
    EXPECT_LE(glm::length(m.velocity), 8.0f + 1e-4f);
}

TEST(TargetJump, HopsAfterEachGroundIntervalAndIsHeldUnderTheTop) {
    // Speed and acceleration of zero leave the jump as the only motion.
    cfg::target::IndependentXYZ pattern = turning_pattern(0.0f, 0.0f);
    pattern.jump = cfg::target::JumpConfig{F64Generator::uniform(0.5, 0.5), F32Generator::uniform(5.0f, 5.0f), 10.0f,
                                           0.0f};
    // Room for a hop of 1 unit above the start; a free hop would reach 1.25.
    const Aabb3d box{glm::vec3(-5.0f, 0.0f, -5.0f), glm::vec3(5.0f, 2.0f, 5.0f)};
    Mover m(pattern, box, glm::vec3(0.0f, 0.5f, 0.0f));
    std::vector<int> take_offs;
    float highest = 0.0f;
    bool airborne = false;
    float landed = 0.0f;
    for (int i = 1; i <= 200; ++i) {  // 2 s at 100 Hz
        m.step(100.0);
        // Step 190 is 1.9 s: the first hop ended at about 1.5 s and the second starts at about 2
        // s, so the target is on the ground.
        if (i == 190) landed = m.position.y;
        highest = std::max(highest, m.position.y);
        const bool now = m.movement.jump->position > 0.0f;
        if (now && !airborne) take_offs.push_back(i);
        airborne = now;
        ASSERT_TRUE(inside(m, box, 1e-4f)) << i;
    }
    // 0.5 s on the ground, then a 1 s hop (5 up at gravity 10), then 0.5 s on the ground again.
    ASSERT_GE(take_offs.size(), 2u);
    EXPECT_EQ(take_offs[0], 50);
    // Being held under the top does not shorten the hop; one step either way is allowed for
    // rounding.
    EXPECT_NEAR(take_offs[1] - take_offs[0], 150, 1);
    // The centre stops at 2 - 0.5 = 1.5.
    EXPECT_NEAR(highest, 1.5f, 1e-3f);
    // Down by what was applied: back where it took off.
    EXPECT_NEAR(landed, 0.5f, 1e-3f);
}

TEST(TargetMoveTimer, TurnFlipsTurningAxesAndRedirectsAtEachInterval) {
    cfg::target::IndependentXYZ pattern = turning_pattern(4.0f, 10.0f);
    pattern.timers.push_back({cfg::target::Turn{Axes::XZ}, F64Generator::uniform(0.25, 0.25)});
    Mover m(pattern, Aabb3d{glm::vec3(-unbounded), glm::vec3(unbounded)}, glm::vec3(0.0f));
    auto sign = [&](const ixyz::AxisState& a) { return std::get<ixyz::AxisStateTurning>(a).acceleration > 0.0f; };
    const bool x0 = sign(m.movement.x), y0 = sign(m.movement.y), z0 = sign(m.movement.z);
    // At 128 Hz a step is 7.8125 ms, so 32 steps are exactly 250 ms and 31 fall short.
    for (int i = 0; i < 31; ++i) m.step(128.0);  // 0.242 s
    EXPECT_EQ(sign(m.movement.x), x0);
    m.step(128.0);  // 0.25 s
    EXPECT_NE(sign(m.movement.x), x0);
    EXPECT_NE(sign(m.movement.z), z0);
    EXPECT_EQ(sign(m.movement.y), y0);
    EXPECT_EQ(m.movement.acceleration.x > 0.0f, !x0);
}

// A randomizing timer draws, after its next length, one value per turning axis of its set in the
// order X, Y, Z, and turns that axis when the value is even; a bouncing axis draws nothing.
TEST(TargetMoveTimer, RandomizeAccelerationTurnsAnAxisOnAnEvenDraw) {
    cfg::target::IndependentXYZ pattern = turning_pattern(4.0f, 10.0f);
    // The bouncing axis sits between X and Z: if it drew a value, the prediction for Z would be
    // off by one draw.
    pattern.y = Bounce{0.0f, F32Generator::uniform(1.0f, 1.0f)};
    pattern.timers.push_back({cfg::target::RandomizeAcceleration{Axes::XYZ}, F64Generator::uniform(0.25, 0.75)});
    auto acceleration = [](const ixyz::AxisState& a) { return std::get<ixyz::AxisStateTurning>(a).acceleration; };
    int turned = 0, kept = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Mover m(pattern, Aabb3d{glm::vec3(-unbounded), glm::vec3(unbounded)}, glm::vec3(0.0f), seed);
        auto& slot = *m.movement.timers[0];
        slot.timer.set_elapsed(slot.timer.duration() - Duration::from_millis(1));  // fires on the next step
        // A copy taken before the step, so that the prediction reads the same values without
        // advancing the movement's generator. It has to draw the timer's next length first, as the
        // movement does.
        WyRand replay = m.rng;
        slot.interval.sample(replay);
        const bool x_even = replay.next_u64() % 2 == 0;
        const bool z_even = replay.next_u64() % 2 == 0;
        const float x = acceleration(m.movement.x), z = acceleration(m.movement.z);
        m.step(128.0);
        EXPECT_EQ(acceleration(m.movement.x), x_even ? -x : x);
        EXPECT_EQ(acceleration(m.movement.z), z_even ? -z : z);
        turned += x_even + z_even;
        kept += !x_even + !z_even;
    }
    // Of 80 draws both outcomes must be common, or the test would prove just one branch.
    EXPECT_GT(turned, 10);
    EXPECT_GT(kept, 10);
}

// A tagging hit slows a moving target to 1 - strength, and the movement brings it back to full
// speed over the tag's duration.
TEST(TargetMovementSystem, TaggingSlowsAMovingTargetWhichThenRecovers) {
    cfg::GameSettings settings = cfg::GameSettings::tracking();
    DrillApp drill(settings);
    drill.play();
    const auto live = drill.live_targets();
    ASSERT_EQ(live.size(), 1u);
    const Entity tagged = live[0];
    drill.app.world().trigger_targets(target::tagging::TargetTagged{0.6f, 2.0f}, tagged);
    // Returns a fresh copy at each call, so a check reads the state after the frames just run.
    auto movement = [&] { return *drill.app.world().get<ixyz::IndependentXYZ>(tagged); };
    // 1 - 0.6, already in force without a frame having run.
    EXPECT_FLOAT_EQ(movement().speed_modifier, 0.4f);
    EXPECT_EQ(movement().speed_modifier_duration, 2.0f);
    // 0.5 per second: 0.7 after 0.6 s (to within a fixed step), full speed after 1.2 s.
    drill.frames(60);
    EXPECT_NEAR(movement().speed_modifier, 0.7f, 0.01f);
    EXPECT_NEAR(movement().current_speed, 0.7f * movement().base_speed, 0.1f);
    drill.frames(61);
    // 0.4 + 0.5 * 1.21 would be 1.005; the modifier stops at exactly 1.
    EXPECT_EQ(movement().speed_modifier, 1.0f);
    EXPECT_EQ(movement().current_speed, movement().base_speed);
}

TEST(TargetMovementSystem, MovingTargetsOfAHeadlessDrillStayInTheirVolume) {
    cfg::GameSettings settings;
    settings.target_movement = {turning_pattern(6.0f, 30.0f)};
    settings.targets[0].movement = 0;
    const auto box = std::get<cfg::level::CuboidVolume>(settings.volumes[1]).aabb();
    DrillApp drill(settings);
    drill.play();
    std::vector<glm::vec3> first;
    for (auto [t, m] : drill.app.world().query<const target::Target&, const ixyz::IndependentXYZ&, Without<Disabled>>())
        first.push_back(t.previous_position);
    ASSERT_FALSE(first.empty());
    int moved = 0;
    // Three seconds of play, with the bounds checked after each frame so that a short escape is
    // not missed.
    for (int frame = 0; frame < 300; ++frame) {
        drill.frames(1);
        for (auto [t, transform] :
             drill.app.world().query<const target::Target&, const Transform&, Without<target::TargetPhysics>,
                                     Without<Disabled>>()) {
            ASSERT_GE(transform.translation.x + t.bbox.min.x, box.min.x - 1e-3f);
            ASSERT_LE(transform.translation.x + t.bbox.max.x, box.max.x + 1e-3f);
            ASSERT_GE(transform.translation.z + t.bbox.min.z, box.min.z - 1e-3f);
            ASSERT_LE(transform.translation.z + t.bbox.max.z, box.max.z + 1e-3f);
        }
    }
    std::size_t i = 0;
    for (auto [t, m] : drill.app.world().query<const target::Target&, const ixyz::IndependentXYZ&, Without<Disabled>>()) {
        // Targets are paired with their first positions by query order, which holds while none
        // enters or leaves play; nothing is shot here.
        if (i < first.size() && glm::distance(t.previous_position, first[i]) > 0.5f) ++moved;
        ++i;
    }
    EXPECT_GT(moved, 0);
}
