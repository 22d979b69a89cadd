// Damped springs: the tick against the closed form of its own recurrence, reading between ticks,
// reflection, and ticking on the fixed step of a headless app in play.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/app/app.hpp"
#include "engine/reflect/reflection.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/util/spring.hpp"

namespace {

using quorvex::game::util::spring::Spring;
using engine::Duration;

// The fields left out keep their defaults, and the tests rely on those being a spring at rest with
// no push.
Spring<float> kick_spring() { return {.stiffness = 3.0f, .damping = 0.9f, .inverse_mass = 1.0f, .last_update = {}}; }

// Step response: the same push held on every tick. Starting at rest, value and velocity move by
// the same increments and stay equal, so x(n+1) = x(n) * r + dt * m * k * T with
// r = 1 - dt * m * (k + c), and x(n) = T * k / (k + c) * (1 - r^n).
double closed_form(double k, double c, double m, double dt, double push, int n) {
    // With k 3, c 0.9, m 1 and dt 1/128, r is 1 - 3.9/128 = 0.96953125. One tick of a unit push
    // then gives 3/3.9 * 3.9/128 = 3/128 = 0.0234375, the value the single push test expects.
    const double r = 1.0 - dt * m * (k + c);
    return push * k / (k + c) * (1.0 - std::pow(r, n));
}

TEST(Spring, StepResponseMatchesTheClosedFormAtEveryStepSize) {
    struct Row {
        float stiffness, damping, inverse_mass, dt, push;
        int ticks;
    };
    // The rows vary the step size, the push and its sign, the damping down to none and the inverse
    // mass, since each of them enters r or the final value differently.
    const Row rows[] = {
        {3.0f, 0.9f, 1.0f, 1.0f / 128.0f, 1.0f, 1},    {3.0f, 0.9f, 1.0f, 1.0f / 128.0f, 1.0f, 128},
        {3.0f, 0.9f, 1.0f, 1.0f / 128.0f, 0.25f, 512}, {3.0f, 0.9f, 1.0f, 1.0f / 64.0f, 1.0f, 64},
        {3.0f, 0.9f, 1.0f, 1.0f / 30.0f, 1.0f, 30},    {3.0f, 0.9f, 1.0f, 1.0f / 256.0f, 1.0f, 256},
        {3.0f, 0.5f, 1.0f, 1.0f / 128.0f, -0.7f, 200}, {3.0f, 0.5f, 2.0f, 1.0f / 128.0f, 1.0f, 100},
        {10.0f, 0.0f, 1.0f, 1.0f / 60.0f, 1.0f, 40},
    };
    for (const Row& row : rows) {
        Spring<float> s{.stiffness = row.stiffness, .damping = row.damping, .inverse_mass = row.inverse_mass, .last_update = {}};
        for (int i = 0; i < row.ticks; ++i) {
            // The push is set again before every tick because step clears target once it has used
            // it. Set only once, the spring would decay instead of climbing to push * k / (k + c).
            s.target = row.push;
            s.step(row.dt, Duration::from_secs_f64(double(i + 1) * row.dt));
        }
        const double expected =
            closed_form(row.stiffness, row.damping, row.inverse_mass, row.dt, row.push, row.ticks);
        SCOPED_TRACE(::testing::Message() << "k " << row.stiffness << " c " << row.damping << " m "
                                          << row.inverse_mass << " dt " << row.dt << " n " << row.ticks);
        // The tick adds up float rounding over as many as 512 steps while the closed form is
        // worked out in double, so a small error is allowed. It is absolute up to a magnitude of 1
        // and relative above that.
        EXPECT_NEAR(s.current, expected, 1e-5 * std::max(1.0, std::abs(expected)));
        EXPECT_FLOAT_EQ(s.velocity, s.current);
        EXPECT_EQ(s.target, 0.0f);
    }
}

TEST(Spring, OnePushActsForOneTickAndTheValueFallsBack) {
    Spring<float> s = kick_spring();
    // A step of 1/128 s is exactly 7,812,500 ns, so the float step and the integer times passed
    // below agree without rounding.
    const float dt = 1.0f / 128.0f;
    s.target = 1.0f;
    s.step(dt, Duration::from_nanos(7'812'500));
    EXPECT_FLOAT_EQ(s.current, 0.0234375f);
    EXPECT_FLOAT_EQ(s.velocity, 0.0234375f);
    EXPECT_EQ(s.prev, 0.0f);
    EXPECT_EQ(s.target, 0.0f);
    EXPECT_EQ(s.last_update, Duration::from_nanos(7'812'500));

    // No push this time, so the value is only multiplied by r: 0.0234375 * 0.96953125 =
    // 0.022723388671875. prev takes over the value from before the tick.
    s.step(dt, Duration::from_nanos(15'625'000));
    EXPECT_FLOAT_EQ(s.current, 0.022723388671875f);
    EXPECT_FLOAT_EQ(s.velocity, 0.022723388671875f);
    EXPECT_FLOAT_EQ(s.prev, 0.0234375f);

    // With no further pushes it settles back to rest.
    for (int i = 0; i < 128 * 20; ++i) s.step(dt, Duration::from_secs(1));
    // 2560 ticks are 20 s of motion, although every one was given the same time of 1 s. The motion
    // follows dt, and the time passed in is only recorded.
    EXPECT_NEAR(s.current, 0.0f, 1e-6f);

    // With no push and no motion every term is zero, so the spring has to stay at exactly 0 and no
    // tolerance is needed.
    Spring<float> still = kick_spring();
    for (int i = 0; i < 100; ++i) still.step(dt, Duration::from_millis(i));
    EXPECT_EQ(still.current, 0.0f);
    EXPECT_EQ(still.velocity, 0.0f);
}

TEST(Spring, ReadingBetweenTicksInterpolatesAndExtrapolates) {
    // The constants are all zero because nothing ticks here: reading uses only prev, current and
    // last_update. The result is prev + (current - prev) * elapsed / step with a step of 7,812,500
    // ns. Two steps late gives 2 + 2 * 2 = 6. The read half a step before the tick needs a
    // negative elapsed time, as a difference clamped at zero would give 2 instead of 1.
    Spring<float> s{.prev = 2.0f, .current = 4.0f, .target = 0.0f, .velocity = 0.0f, .stiffness = 0.0f, .damping = 0.0f, .inverse_mass = 0.0f, .last_update = Duration::from_secs(10)};
    const struct {
        Duration at;
        float value;
    } rows[] = {
        {Duration::from_secs(10), 2.0f},                               // at the tick: prev
        {Duration::from_secs(10) + Duration::from_nanos(3'906'250), 3.0f},  // half a step later
        {Duration::from_secs(10) + Duration::from_nanos(7'812'500), 4.0f},  // one step later
        {Duration::from_secs(10) + Duration::from_nanos(15'625'000), 6.0f}, // a frame late: beyond
        {Duration::from_secs(10) - Duration::from_nanos(3'906'250), 1.0f},  // before the tick
    };
    for (const auto& row : rows) EXPECT_FLOAT_EQ(s.value_at(row.at), row.value) << row.at.as_secs_f64();
}

TEST(Spring, TwoDimensionsMoveIndependently) {
    Spring<glm::vec2> s{.stiffness = 3.0f, .damping = 0.5f, .inverse_mass = 1.0f, .last_update = {}};
    Spring<float> x{.stiffness = 3.0f, .damping = 0.5f, .inverse_mass = 1.0f, .last_update = {}};
    Spring<float> y = x;
    for (int i = 0; i < 50; ++i) {
        // The axes are pushed on different ticks, x during the first ten and y on every third, so
        // any mixing of the two would show. Pushes are added to target rather than assigned.
        const glm::vec2 push(i < 10 ? 1.0f : 0.0f, i % 3 == 0 ? -0.09f : 0.0f);
        s.target += push;
        x.target += push.x;
        y.target += push.y;
        const Duration now = Duration::from_nanos(7'812'500ull * (i + 1));
        s.step(1.0f / 128.0f, now);
        x.step(1.0f / 128.0f, now);
        y.step(1.0f / 128.0f, now);
    }
    // Exact comparison is intended: each component goes through the same float operations as its
    // scalar twin.
    EXPECT_EQ(s.current.x, x.current);
    EXPECT_EQ(s.current.y, y.current);
    EXPECT_EQ(s.velocity.x, x.velocity);
    EXPECT_EQ(s.velocity.y, y.velocity);
    // 2 ms is about a quarter of a step, so this reads between prev and current rather than on a
    // tick.
    const Duration later = Duration::from_nanos(7'812'500ull * 50 + 2'000'000);
    EXPECT_EQ(s.value_at(later), glm::vec2(x.value_at(later), y.value_at(later)));
}

TEST(Spring, ReflectedByNameAndRebuilt) {
    using namespace engine::reflect;
    TypeRegistry registry;
    registry.register_type<Spring<float>>();
    registry.register_type<Spring<glm::vec2>>();
    registry.register_type<Spring<glm::vec3>>();
    for (const char* path : {"quorvex::game::util::spring::Spring<f32>", "quorvex::game::util::spring::Spring<glm::vec2>",
                             "quorvex::game::util::spring::Spring<glm::vec3>"})
        EXPECT_NE(registry.get(path), nullptr) << path;

    Spring<glm::vec2> s{.prev = {1, 2}, .current = {3, 4}, .target = {5, 6}, .velocity = {7, 8},
                        .stiffness = 3.0f, .damping = 0.5f, .inverse_mass = 1.0f,
                        .last_update = Duration::from_millis(1500)};
    const Ref view = Ref::of(s);
    const char* names[] = {"prev", "current", "target", "velocity", "stiffness", "damping", "inverse_mass",
                           "last_update"};
    ASSERT_EQ(view.field_count(), 8u);
    // Names are compared by position as well, so reordering the fields fails here even though
    // lookup by name would still work.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(view.name_at(i), names[i]);
    EXPECT_EQ(*view.field("damping")->downcast<float>(), 0.5f);
    EXPECT_EQ(*view.field("last_update")->downcast<Duration>(), Duration::from_millis(1500));

    const Box copy = view.clone_value();
    // The clone is taken through reflection alone and then built back into the concrete type, so a
    // field lost on the way would break the equality.
    EXPECT_EQ(build<Spring<glm::vec2>>(copy.ref()), s);

    // A struct holding one field works as a patch: stiffness is overwritten and fields it does not
    // name keep their values.
    DynamicStruct push;
    push.insert("stiffness", 9.0f);
    Spring<glm::vec2> changed = s;
    ASSERT_TRUE(Mut::of(changed).try_apply(Ref::of(push)));
    EXPECT_EQ(changed.stiffness, 9.0f);
    EXPECT_EQ(changed.current, s.current);
}

namespace st = quorvex::game::state;

// Only queues the new state. It takes effect during a later app.update, which is why each request
// below is followed by one before the next is made.
template <class S>
void request(engine::App& app, S value) {
    app.world().resource_mut<engine::NextState<S>>().set(value);
}

TEST(SpringPlugin, TicksOnTheFixedStepOnlyInPlay) {
    using namespace engine;
    App app;
    st::add_states(app);
    // Frames of exactly four fixed steps.
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_nanos(4 * 7'812'500)));
    app.add_plugins(quorvex::game::util::spring::SpringPlugin{});
    const Entity e = app.world().spawn(kick_spring(), Spring<glm::vec2>{.stiffness = 3.0f, .damping = 0.5f,
                                                                          .inverse_mass = 1.0f, .last_update = {}});
    EXPECT_NE(app.world().resource<reflect::TypeRegistry>().get<Spring<glm::vec3>>(), nullptr);
    // The component is looked up at every call, so no reference is held across an update.
    auto kick = [&]() -> Spring<float>& { return *app.world().get_mut<Spring<float>>(e); };
    auto sway = [&]() -> Spring<glm::vec2>& { return *app.world().get_mut<Spring<glm::vec2>>(e); };

    app.update();
    kick().target = 1.0f;
    // Fixed time passes here without any ticks of the spring, so the push must still be waiting in
    // target when play begins.
    app.update();
    EXPECT_EQ(kick().current, 0.0f) << "not in play yet";
    EXPECT_EQ(kick().target, 1.0f);

    request(app, st::AppState::InGame(false, false));
    app.update();
    request(app, st::GamePhase::Countdown);
    app.update();
    request(app, st::GamePhase::Play);
    app.update();
    // The push was consumed by the first tick of play; the three later ticks of that frame let it
    // fall back, and the tick's time is the fixed clock's.
    Spring<float> expected = kick_spring();
    expected.target = 1.0f;
    // The first step takes the push and clears it, and the other three decay: 0.0234375 *
    // 0.96953125^3, about 0.02136. The empty time is harmless because only current is compared.
    for (int i = 0; i < 4; ++i) expected.step(1.0f / 128.0f, {});
    EXPECT_FLOAT_EQ(kick().current, expected.current);
    EXPECT_EQ(kick().last_update, app.world().resource<Time<Fixed>>().elapsed());
    // The two components are pushed in opposite directions, and only the signs are checked, to
    // show that the plugin also ticks the vec2 springs.
    sway().target = {0.5f, -0.05f};
    app.update();
    EXPECT_GT(sway().current.x, 0.0f);
    EXPECT_LT(sway().current.y, 0.0f);

    request(app, st::AppState::InGame(true, false));
    app.update();
    // Copied after the update that applies the pause, so it does not matter what that frame did to
    // the spring. The later updates must leave every field alone, last_update included.
    const Spring<float> paused = kick();
    for (int i = 0; i < 3; ++i) app.update();
    EXPECT_EQ(kick(), paused);
}

}  // namespace
