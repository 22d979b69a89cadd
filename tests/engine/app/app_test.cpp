/*
 * Exercises the app layer: system order, run conditions, commands, one-shot systems, plugins, the
 * frame schedules, the fixed step, events and the runner. Most tests add small systems that append
 * to the Log resource, call update() once per simulated frame and compare the entries with the
 * expected order. Time is advanced by a manual strategy, so the number of fixed steps per frame
 * follows from the chosen frame length and not from the speed of the machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/time/time.hpp"

using namespace engine;

struct Log {
    std::vector<std::string> entries;
};

struct Marker {
    int value = 0;
};

void sys_a(ResMut<Log> log) { log->entries.push_back("a"); }
void sys_b(ResMut<Log> log) { log->entries.push_back("b"); }
void sys_c(ResMut<Log> log) { log->entries.push_back("c"); }
void sys_d(ResMut<Log> log) { log->entries.push_back("d"); }

enum class TestSet { First, Second };

// Each update() advances time by 10 ms, which is longer than one fixed step of 7.8125 ms, so the
// fixed schedules already run in the first frame. Log must be present before a logging system
// runs.
App headless() {
    App app;
    app.insert_resource(Log{});
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
    return app;
}

const std::vector<std::string>& log_of(App& app) { return app.world().resource<Log>().entries; }

using Names = std::vector<std::string>;

// The expected orders follow from one rule: of the systems whose predecessors have run, the one
// registered earliest goes next. With a after b, and c free, registered as a, b, c, the first to
// go is b; that releases a, which was registered before c, giving b, a, c.
TEST(Schedule, OrdersByConstraintsThenRegistration) {
    struct Case {
        const char* what;
        void (*build)(App&);
        Names expected;
    };
    const Case cases[] = {
        {"no constraints keep registration order",
         [](App& app) { app.add_systems(Update, sys_c, sys_a, sys_b); },
         {"c", "a", "b"}},
        {"after a system",
         [](App& app) { app.add_systems(Update, system(sys_a).after(sys_b), sys_b, sys_c); },
         {"b", "a", "c"}},
        {"before a system registered earlier",
         [](App& app) { app.add_systems(Update, sys_a, sys_b, system(sys_c).before(sys_a)); },
         {"b", "c", "a"}},
        {"after a set",
         [](App& app) {
             app.add_systems(Update, system(sys_a).after(TestSet::First), system(sys_b).in_set(TestSet::First),
                             system(sys_c).in_set(TestSet::First));
         },
         {"b", "c", "a"}},
        {"chain of a group",
         [](App& app) { app.add_systems(Update, chain(sys_c, sys_b, sys_a)); },
         {"c", "b", "a"}},
        {"chained sets",
         [](App& app) {
             // The chain lists Second before First, so b runs ahead of a against both the
             // registration order and the order of the enumerators.
             app.configure_sets(Update, sets(TestSet::Second, TestSet::First).chain());
             app.add_systems(Update, system(sys_a).in_set(TestSet::First), system(sys_b).in_set(TestSet::Second));
         },
         {"b", "a"}},
        {"a tuple is a group",
         [](App& app) { app.add_systems(Update, system(std::make_tuple(sys_a, sys_b)).after(sys_c), sys_c); },
         {"c", "a", "b"}},
        {"nested chain keeps group members unordered among themselves",
         [](App& app) { app.add_systems(Update, chain(group(sys_d, sys_c), sys_a), sys_b); },
         {"d", "c", "a", "b"}},
    };
    for (const Case& c : cases) {
        App app = headless();
        c.build(app);
        app.update();
        EXPECT_EQ(log_of(app), c.expected) << c.what;
    }
}

// The arrows in the message point from a system to one that has to run after it: c is after a, b
// is after c and a is after b. sys_d is in the schedule but not in the cycle, so it is not named.
// initialize() hands the error back to the caller.
TEST(Schedule, CycleNamesTheSystems) {
    World world;
    Schedule schedule(Update);
    schedule.add_systems(system(sys_a).after(sys_b));
    schedule.add_systems(system(sys_b).after(sys_c));
    schedule.add_systems(system(sys_c).after(sys_a));
    schedule.add_systems(system(sys_d));
    auto result = schedule.initialize(world);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "schedule Update has a cycle in its system order: sys_a -> sys_c -> sys_b -> sys_a");
}

// Through an app there is no caller to hand the error to: the cycle is found at update() and ends
// the process.
TEST(ScheduleDeathTest, CycleEndsTheProgramWhenRun) {
    App app = headless();
    app.add_systems(Update, system(sys_a).before(sys_b), system(sys_b).before(sys_a));
    EXPECT_DEATH(app.update(), "cycle in its system order: sys_a -> sys_b -> sys_a");
}

// Shared by the two conditions below. It is a global that outlives each test, so it has to be set
// to zero right before the update() that is measured.
int evaluations = 0;
bool counted_false() {
    ++evaluations;
    return false;
}
bool counted_true() {
    ++evaluations;
    return true;
}

// Three members with a true condition cost one evaluation, not three. With a false one both
// members are skipped, while sys_c, outside the group, still runs.
TEST(Conditions, GroupConditionIsEvaluatedOnceForTheWholeGroup) {
    App app = headless();
    app.add_systems(Update, group(sys_a, sys_b, sys_c).run_if(condition(counted_true)));
    evaluations = 0;
    app.update();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(log_of(app), (Names{"a", "b", "c"}));

    App off = headless();
    off.add_systems(Update, group(sys_a, sys_b).run_if(condition(counted_false)), sys_c);
    evaluations = 0;
    off.update();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(log_of(off), (Names{"c"}));
}

TEST(Conditions, GroupConditionHoldsForMembersSplitByOtherSystems) {
    // The members run at different places of the order; the verdict of the first one holds.
    App app = headless();
    // sys_b waits for sys_c, which is registered after the group, so the order is d, a, c, b and
    // sys_c runs between the two members.
    app.add_systems(Update, sys_d, group(sys_a, system(sys_b).after(sys_c)).run_if(condition(counted_true)), sys_c);
    evaluations = 0;
    app.update();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(log_of(app), (Names{"d", "a", "c", "b"}));
}

// The evaluated column counts calls of the two conditions. false && true stops after 1 and so does
// true || false, while the negated true && false needs both operands, so 2, and then runs the
// system.
TEST(Conditions, CombinatorsShortCircuit) {
    struct Case {
        Condition (*make)();
        bool runs;
        int evaluated;
    };
    const Case cases[] = {
        {[] { return condition(counted_true) && condition(counted_true); }, true, 2},
        {[] { return condition(counted_false) && condition(counted_true); }, false, 1},
        {[] { return condition(counted_true) || condition(counted_false); }, true, 1},
        {[] { return condition(counted_false) || condition(counted_true); }, true, 2},
        {[] { return !condition(counted_false); }, true, 1},
        {[] { return !(condition(counted_true) && condition(counted_false)); }, true, 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        App app = headless();
        app.add_systems(Update, system(sys_a).run_if(cases[i].make()));
        evaluations = 0;
        app.update();
        EXPECT_EQ(!log_of(app).empty(), cases[i].runs) << i;
        EXPECT_EQ(evaluations, cases[i].evaluated) << i;
    }
}

// The condition sits on the set and not on the systems. Both members are skipped after a single
// evaluation, and sys_c, which is in no set, is unaffected.
TEST(Conditions, SetConditionAppliesToEveryMember) {
    App app = headless();
    app.configure_sets(Update, sets(TestSet::First).run_if(condition(counted_false)));
    app.add_systems(Update, system(sys_a).in_set(TestSet::First), system(sys_b).in_set(TestSet::First), sys_c);
    evaluations = 0;
    app.update();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(log_of(app), (Names{"c"}));
}

void spawn_marker(Commands commands) { commands.spawn(Marker{7}); }
void count_markers(Query<const Marker&> markers, ResMut<Log> log) {
    log->entries.push_back(std::to_string(markers.count()));
}

// A spawn through Commands is deferred. The first count is 1 and the second 2 because the queued
// commands are applied before the next link of the chain runs; otherwise the first count would be
// 0.
TEST(Commands, ChainAppliesCommandsBetweenLinks) {
    App app = headless();
    app.add_systems(Update, chain(spawn_marker, count_markers, spawn_marker, count_markers));
    app.update();
    EXPECT_EQ(log_of(app), (Names{"1", "2"}));
}

void produce(Local<int> calls, ResMut<Log> log) {
    ++*calls;
    log->entries.push_back("call " + std::to_string(*calls));
}

// The same function is added to two schedules and each registration has its own counter. Both
// therefore log "call 1" in the first frame and "call 2" in the second; a shared counter would run
// from 1 to 4.
TEST(Systems, LocalStateIsPerSystem) {
    App app = headless();
    app.add_systems(Update, produce);
    app.add_systems(PostUpdate, produce);
    app.update();
    app.update();
    EXPECT_EQ(log_of(app), (Names{"call 1", "call 1", "call 2", "call 2"}));
}

int forty_two() { return 42; }
std::string describe(In<int> value) { return "got " + std::to_string(*value); }
void record(In<std::string> text, ResMut<Log> log) { log->entries.push_back(*text); }

// The output type of each stage has to match the In type of the next: 42 goes into describe as an
// int, and its string "got 42" goes into record.
TEST(Systems, PipePassesTheOutputOn) {
    App app = headless();
    app.add_systems(Update, pipe(pipe(forty_two, describe), record));
    app.update();
    EXPECT_EQ(log_of(app), (Names{"got 42"}));
}

struct Counter {
    int value = 0;
};
void add_input(In<int> amount, ResMut<Counter> counter) { counter->value += *amount; }
void bump(ResMut<Counter> counter) { ++counter->value; }
// One frame adds 1 + 10 + 1 = 12 to the counter. bump is queued twice on purpose, to show that a
// repeated system is not registered again.
void queue_runs(Commands commands) {
    run_system_cached(commands, bump);
    run_system_cached_with(commands, add_input, 10);
    run_system_cached(commands, bump);
}

TEST(OneShot, CachedSystemsRunThroughCommandsAndRegisterOnce) {
    App app = headless();
    app.insert_resource(Counter{});
    app.add_systems(Update, queue_runs);
    app.update();
    EXPECT_EQ(app.world().resource<Counter>().value, 12);
    app.update();
    EXPECT_EQ(app.world().resource<Counter>().value, 24);
    // bump and add_input, each registered once.
    auto* registry = app.world().get_resource_mut<RegisteredSystems>();
    ASSERT_NE(registry, nullptr);
    // Two frames queue six runs in total, yet slot 2 is still empty, so later runs reuse the first
    // registrations.
    EXPECT_NE(registry->slot(1), nullptr);
    EXPECT_EQ(registry->slot(2), nullptr);
}

TEST(OneShot, RunByIdWithInputAndErrors) {
    World world;
    world.insert_resource(Counter{});
    auto id = register_system(world, add_input);
    ASSERT_TRUE(run_system_with(world, id, 5).has_value());
    EXPECT_EQ(world.resource<Counter>().value, 5);
    // An id that was never registered gives an error value and does not end the program.
    auto unknown = run_system(world, SystemId<Unit, Unit>{99});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "system 99 is not registered");

    // The output of a one-shot system comes back inside the result, here 9 * 9 = 81.
    auto square = register_system(world, [](In<int> x) { return *x * *x; });
    EXPECT_EQ(run_system_with(world, square, 9).value(), 81);
}

// The system needs its own id, which exists only once it has been registered, so the id is passed
// through this global. It must be set before the first run.
SystemId<Unit, Unit> self_id;
void recursive(World& world) {
    auto r = run_system(world, self_id);
    world.resource_mut<Log>().entries.push_back(r ? "ran" : r.error().message);
}

// The outer run succeeds. The inner one, started while the system is still running, returns an
// error, and that text is what ends up in the log.
TEST(OneShot, ASystemCannotRunItself) {
    World world;
    world.insert_resource(Log{});
    self_id = register_system(world, recursive);
    ASSERT_TRUE(run_system(world, self_id).has_value());
    EXPECT_EQ(world.resource<Log>().entries, (Names{"system recursive tried to run itself recursively"}));
}

struct CountingPlugin {
    void build(App& app) { app.init_resource<Counter>(); }
};
void function_plugin(App& app) { app.insert_resource(Marker{3}); }

// No update() is called: the resources are there as soon as add_plugins returns. A plugin can be a
// type with build() or a plain function.
TEST(Plugins, BuildRunsWhenAdded) {
    App app;
    app.add_plugins(CountingPlugin{}, function_plugin);
    EXPECT_TRUE(app.world().contains_resource<Counter>());
    EXPECT_EQ(app.world().resource<Marker>().value, 3);
    EXPECT_TRUE(app.is_plugin_added<CountingPlugin>());
}

// Tags the parent. It selects what move_parents moves and keeps the parent out of the query in
// look_at_child.
struct Moves {};

void move_parents(Query<Transform&, With<Moves>> parents) {
    for (Transform& t : parents) t.translation.x += 1.0f;
}

// What a system in PostUpdate after propagation sees of the child: its world position and
// whether it is shown, in the frame the parent moved.
struct ChildSeen {
    float x = 0;
    bool visible = false;
};

// single() expects one match. Without<Moves> leaves just the child, although the parent has the
// same components.
void look_at_child(ResMut<ChildSeen> seen,
                   Query<const GlobalTransform&, const InheritedVisibility&, Without<Moves>> children) {
    auto [g, v] = children.single();
    seen->x = g.translation().x;
    seen->visible = v.visible;
}

// The parent starts at x = 10 and moves by 1 in each Update. The child has no x offset of its own,
// so it must be seen at 11 and then 12; a value one frame old would lag behind by 1.
TEST(Plugins, TransformPluginPropagatesAfterUpdateEveryFrame) {
    App app;
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
    app.add_plugins(TransformPlugin{});
    ensure_transform_plugin(app);  // already there: nothing happens
    app.init_resource<ChildSeen>();
    Entity parent = app.world().spawn(Transform::from_xyz(10, 0, 0), Visibility{}, Moves{});
    Entity child = app.world().spawn(Transform::from_xyz(0, 5, 0), Visibility{});
    set_parent(app.world(), child, parent);
    app.add_systems(Update, move_parents);
    app.add_systems(PostUpdate, system(look_at_child).after(propagate_visibility));
    app.update();
    EXPECT_FLOAT_EQ(app.world().resource<ChildSeen>().x, 11.0f);
    EXPECT_TRUE(app.world().resource<ChildSeen>().visible);
    *app.world().get_mut<Visibility>(parent) = Visibility::Hidden;
    app.update();
    EXPECT_FLOAT_EQ(app.world().resource<ChildSeen>().x, 12.0f);
    // The child's own Visibility was not touched, so this result can only come from the hidden
    // parent.
    EXPECT_FALSE(app.world().resource<ChildSeen>().visible);
}

// Each app is built inside the death statement, so the abort hits the child process and not the
// test run. The cases are the same type in two calls, the same function twice in one call, and a
// plugin added after the first update().
TEST(PluginsDeathTest, AddingOneTwiceEndsTheProgram) {
    EXPECT_DEATH(
        {
            App app;
            app.add_plugins(CountingPlugin{});
            app.add_plugins(CountingPlugin{});
        },
        "plugin CountingPlugin was already added to the app");
    EXPECT_DEATH(
        {
            App app;
            app.add_plugins(function_plugin, function_plugin);
        },
        "plugin function_plugin was already added to the app");
    EXPECT_DEATH(
        {
            App app;
            app.update();
            app.add_plugins(CountingPlugin{});
        },
        "cannot be added after the app has started");
}


TEST(MainSchedule, RunsStartupOnceThenTheFrameOrder) {
    App app = headless();
    // Listed in the order in which they should run. The first two belong to startup, which is why
    // the second frame is compared from labels + 2 on.
    static const char* const labels[] = {"PreStartup", "Startup",  "First",     "PreUpdate",   "StateTransition",
                                         "FixedFirst", "FixedUpdate", "FixedLast", "Update", "Custom", "PostUpdate",
                                         "Last"};
    // A schedule of one's own needs two steps: adding it to the app and giving it a place in the
    // main order, here between Update and PostUpdate.
    static constexpr ScheduleName Custom{"Custom"};
    app.add_schedule(Custom);
    app.world().resource_mut<MainScheduleOrder>().insert_after(Update, Custom);
    for (const char* name : labels) {
        app.add_systems(ScheduleName{name}, [name](ResMut<Log> log) { log->entries.push_back(name); });
    }
    // 10 ms per frame: one fixed step in each of the first frames.
    app.update();
    EXPECT_EQ(log_of(app), (Names{labels, labels + std::size(labels)}));
    app.world().resource_mut<Log>().entries.clear();
    app.update();
    // The first frame leaves 10 - 7.8125 = 2.1875 ms over, so the second has 12.1875 ms and again
    // takes one step. A fourth frame would take two and repeat the fixed labels.
    EXPECT_EQ(log_of(app), (Names{labels + 2, labels + std::size(labels)}));
}

TEST(MainScheduleDeathTest, InsertingAfterAnUnknownScheduleEndsTheProgram) {
    App app;
    EXPECT_DEATH(app.world().resource_mut<MainScheduleOrder>().insert_after(ScheduleName{"Nope"}, Update),
                 "schedule Nope is not in the main schedule order");
}

struct StepCount {
    int steps = 0;
};
void count_step(ResMut<StepCount> c) { ++c->steps; }

// The totals are whole steps in the simulated time. At 144 fps a frame is cut to 6,944,444 ns, and
// 288 of them make 1,999,999,872 ns, just short of 256 steps, so 255. At 128 fps a frame is
// exactly one step.
TEST(FixedStep, StepsAtCommonFrameRates) {
    // Two simulated seconds at each frame rate: the fixed clock takes whole steps of 1/128 s,
    // never runs ahead of the frame clock, and keeps the rest as overstep.
    const struct {
        int fps;
        int min_per_frame, max_per_frame;
        int total;
    } cases[] = {
        {30, 4, 5, 255},  // 33,333,333 ns frames fall 20 ns short of two seconds
        {128, 1, 1, 256},
        {144, 0, 1, 255},
        {1000, 0, 1, 256},
    };
    const std::uint64_t step_ns = 7'812'500;
    for (const auto& c : cases) {
        const Duration frame = Duration::from_nanos(1'000'000'000 / c.fps);
        App app;
        app.insert_resource(StepCount{});
        app.insert_resource(TimeUpdateStrategy::manual(frame));
        app.add_systems(FixedUpdate, count_step);
        // The minimum starts far above a possible count, so the first frame replaces it.
        int min_seen = 1 << 30, max_seen = 0, before = 0;
        for (int i = 0; i < 2 * c.fps; ++i) {
            app.update();
            int now = app.world().resource<StepCount>().steps;
            min_seen = std::min(min_seen, now - before);
            max_seen = std::max(max_seen, now - before);
            before = now;
            const auto& fixed = app.world().resource<Time<Fixed>>();
            // Holds after every frame and without rounding: time is either consumed by steps or
            // kept as overstep, and the overstep is shorter than one step.
            ASSERT_EQ(fixed.elapsed() + fixed.overstep(), app.world().resource<Time<Virtual>>().elapsed());
            ASSERT_LT(fixed.overstep(), fixed.timestep());
        }
        EXPECT_EQ(app.world().resource<StepCount>().steps, c.total) << c.fps;
        EXPECT_EQ(min_seen, c.min_per_frame) << c.fps;
        EXPECT_EQ(max_seen, c.max_per_frame) << c.fps;
        // At 30 fps, 1,999,999,980 ns less 255 steps leaves 7,812,480 ns, a fraction of about
        // 0.999997.
        const std::uint64_t total_ns = std::uint64_t(frame.as_nanos()) * std::uint64_t(2 * c.fps);
        EXPECT_NEAR(app.world().resource<Time<Fixed>>().overstep_fraction_f64(),
                    double(total_ns % step_ns) / double(step_ns), 1e-12)
            << c.fps;
    }
}

// alpha is the unused time divided by the step. Eight frames of 1 ms give one step and 187,500 ns
// over, so 0.024; three half-step frames give one step and 0.5.
TEST(FixedStep, StepsOfOneFrameAndOverstepAlpha) {
    struct Case {
        Duration frame;
        int frames;
        int steps;
        double alpha;
    };
    const Case cases[] = {
        {Duration::from_nanos(33'333'333), 1, 4, (33'333'333.0 - 4 * 7'812'500.0) / 7'812'500.0},
        {Duration::from_nanos(7'812'500), 1, 1, 0.0},
        {Duration::from_nanos(3'906'250), 1, 0, 0.5},
        {Duration::from_nanos(3'906'250), 3, 1, 0.5},
        {Duration::from_millis(1), 7, 0, 7'000'000.0 / 7'812'500.0},
        {Duration::from_millis(1), 8, 1, 187'500.0 / 7'812'500.0},
    };
    for (const Case& c : cases) {
        App app;
        app.insert_resource(StepCount{});
        app.insert_resource(TimeUpdateStrategy::manual(c.frame));
        app.add_systems(FixedUpdate, count_step);
        for (int i = 0; i < c.frames; ++i) app.update();
        EXPECT_EQ(app.world().resource<StepCount>().steps, c.steps) << c.frame.as_secs_f64();
        EXPECT_NEAR(app.world().resource<Time<Fixed>>().overstep_fraction_f64(), c.alpha, 1e-12);
    }
}

struct SeenDelta {
    std::vector<Duration> fixed, frame;
};
void see_fixed(Res<Time<>> time, ResMut<SeenDelta> seen) { seen->fixed.push_back(time->delta()); }
void see_frame(Res<Time<>> time, ResMut<SeenDelta> seen) { seen->frame.push_back(time->delta()); }

// A 20 ms frame holds two steps of 7.8125 ms. Both systems read the same Time<> resource type, but
// inside the step its delta is the step length, and by Update it is the frame length again.
TEST(FixedStep, GenericClockIsTheFixedOneInsideTheStep) {
    App app;
    app.insert_resource(SeenDelta{});
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(20)));
    app.add_systems(FixedUpdate, see_fixed);
    app.add_systems(Update, see_frame);
    app.update();
    const auto& seen = app.world().resource<SeenDelta>();
    EXPECT_EQ(seen.fixed, (std::vector<Duration>{Duration::from_nanos(7'812'500), Duration::from_nanos(7'812'500)}));
    EXPECT_EQ(seen.frame, (std::vector<Duration>{Duration::from_millis(20)}));
}

struct Ping {
    int n;
};
// Numbers the events from 1, one per frame, so that a lost or repeated event shows up as a break
// in the sequence.
void send_ping(EventWriter<Ping> w, Local<int> n) { w.send(Ping{++*n}); }
void read_fixed(EventReader<Ping> r, ResMut<Log> log) {
    for (const Ping& p : r.read()) log->entries.push_back(std::to_string(p.n));
}

// At 1 ms per frame a fixed step comes only every eighth frame, so events have to survive several
// frames until the reader runs. The 40 frames contain five steps.
TEST(Events, FixedStepReaderSeesEveryFrameEventAtHighFrameRates) {
    App app = headless();
    app.add_event<Ping>();
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(1)));
    app.add_systems(Update, send_ping);
    app.add_systems(FixedUpdate, read_fixed);
    for (int i = 0; i < 40; ++i) app.update();
    const auto& seen = log_of(app);
    ASSERT_FALSE(seen.empty());
    // Entry i must be event i + 1, which rules out gaps, repeats and reordering. How many events
    // were read in total is not checked.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i + 1));
}

void request_exit(EventWriter<AppExit> w, Local<int> frames) {
    if (++*frames == 3) w.send(AppExit{});
}

// The exit is sent in the third frame. run() must return after that frame, with three counted
// steps and no fourth.
TEST(Runner, DefaultRunnerStopsOnAppExit) {
    App app = headless();
    app.insert_resource(StepCount{});
    app.add_systems(Update, count_step, request_exit);
    app.run();
    EXPECT_EQ(app.world().resource<StepCount>().steps, 3);
}

