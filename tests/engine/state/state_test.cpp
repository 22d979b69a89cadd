/*
 * Drives a small graph of states frame by frame: Mode is the root, InMatch is computed from it,
 * Phase exists while InMatch does, and Running is computed from Mode and Phase together. A test
 * queues a value with request(), which changes nothing until app.update() applies it and runs the
 * exit, transition and enter schedules. Systems on those schedules append lines to Trace, and
 * take() returns and clears them, so a comparison covers both content and order since the previous
 * take().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/state/state.hpp"

using namespace engine;

// A state with data, like a menu that can be open over a match.
struct Mode {
    enum class Kind { Menu, Match } kind = Kind::Menu;
    bool paused = false;
    friend bool operator==(const Mode&, const Mode&) = default;
};
// Has to agree with operator==: equal values must hash alike. The four combinations map to 0 to 3,
// for example 2 * 1 + 1 = 3 for a paused match.
std::size_t hash_value(const Mode& m) { return std::size_t(m.kind) * 2 + m.paused; }
// This text appears in schedule labels and in the expected lines below. The paused flag is shown
// for a match only.
std::string debug_text(const Mode& m) {
    return m.kind == Mode::Kind::Menu ? "Menu" : m.paused ? "Match { paused: true }" : "Match { paused: false }";
}
const Mode menu{};
const Mode playing{Mode::Kind::Match, false};
const Mode paused{Mode::Kind::Match, true};

enum class Phase { Intro, Run, End };
std::string debug_text(Phase p) { return p == Phase::Intro ? "Intro" : p == Phase::Run ? "Run" : "End"; }

// A computed state exists when compute returns a value. The paused flag is ignored here, so
// pausing a match yields an equal InMatch and counts as no change.
struct InMatch {
    static std::optional<InMatch> compute(std::optional<Mode> m) {
        if (m && m->kind == Mode::Kind::Match) return InMatch{};
        return std::nullopt;
    }
    friend bool operator==(InMatch, InMatch) = default;
};
struct Running {
    static std::optional<Running> compute(std::optional<Mode> m, std::optional<Phase> p) {
        // Comparing the optional phase with Run is false when there is no phase, so no separate
        // check is needed.
        if (m && m->kind == Mode::Kind::Match && !m->paused && p == Phase::Run) return Running{};
        return std::nullopt;
    }
    friend bool operator==(Running, Running) = default;
};

struct Trace {
    std::vector<std::string> lines;
};

// States are added after those they derive from: InMatch reads Mode, Phase needs InMatch, and
// Running reads both Mode and Phase. Phase starts at Intro whenever InMatch appears.
App state_app() {
    App app;
    app.insert_resource(Trace{});
    app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)));
    app.init_state(menu)
        .add_computed_state<InMatch>()
        .add_sub_state<Phase>(InMatch{}, Phase::Intro)
        .add_computed_state<Running>()
        .enable_state_scoped_entities<Mode>()
        .enable_state_scoped_entities<Phase>();
    return app;
}

template <class L>
void trace_on(App& app, L label, std::string text) {
    // The text is captured by value because the system outlives this call.
    app.add_systems(label, [text](ResMut<Trace> t) { t->lines.push_back(text); });
}

template <class S>
void request(App& app, S value) {
    // Only records the wish; the current value stays until the next update.
    app.world().resource_mut<NextState<S>>().set(value);
}

// A state that does not exist has no State resource, which is reported as nullopt. This is how the
// tests see that a sub-state is gone.
template <class S>
std::optional<S> state_of(App& app) {
    if (auto* s = app.world().get_resource<State<S>>()) return s->value;
    return std::nullopt;
}

std::vector<std::string> take(App& app) { return std::exchange(app.world().resource_mut<Trace>().lines, {}); }

using Lines = std::vector<std::string>;

TEST(States, ScheduleKeyedByExactValueAndRunInOrder) {
    App app = state_app();
    trace_on(app, OnEnter(menu), "enter Menu");
    trace_on(app, OnExit(menu), "exit Menu");
    trace_on(app, OnEnter(playing), "enter Match");
    trace_on(app, OnEnter(paused), "enter Match paused");
    trace_on(app, OnExit(playing), "exit Match");
    trace_on(app, OnTransition(menu, playing), "Menu -> Match");
    trace_on(app, OnTransition(playing, paused), "Match -> paused");
    trace_on(app, OnEnter(InMatch{}), "enter InMatch");
    trace_on(app, OnExit(InMatch{}), "exit InMatch");
    trace_on(app, OnEnter(Phase::Intro), "enter Intro");
    trace_on(app, OnExit(Phase::Intro), "exit Intro");

    app.update();
    // The initial value is entered on the first update, with no exit or transition before it.
    EXPECT_EQ(take(app), (Lines{"enter Menu"}));

    request(app, playing);
    app.update();
    // The root runs exit, transition and enter first, and the states that depend on it follow,
    // sources before dependents.
    EXPECT_EQ(take(app), (Lines{"exit Menu", "Menu -> Match", "enter Match", "enter InMatch", "enter Intro"}));

    // Pausing changes the value's data only: InMatch and Phase stay, so nothing of theirs runs.
    request(app, paused);
    app.update();
    EXPECT_EQ(take(app), (Lines{"exit Match", "Match -> paused", "enter Match paused"}));
    EXPECT_EQ(state_of<Phase>(app), Phase::Intro);

    request(app, menu);
    app.update();
    // No "exit Match" here: that system is keyed to the unpaused value, and the value being left
    // is the paused one.
    EXPECT_EQ(take(app), (Lines{"enter Menu", "exit InMatch", "exit Intro"}));
    EXPECT_FALSE(state_of<Phase>(app));
    EXPECT_FALSE(state_of<InMatch>(app));
}

TEST(States, LastRequestOfAFrameWinsAndTheCurrentValueChangesNothing) {
    App app = state_app();
    trace_on(app, OnEnter(playing), "enter Match");
    trace_on(app, OnExit(playing), "exit Match");
    trace_on(app, OnEnter(paused), "enter paused");
    app.update();

    request(app, paused);
    request(app, playing);
    app.update();
    // The paused value was overwritten before the update, so it is never entered, not even
    // briefly.
    EXPECT_EQ(take(app), (Lines{"enter Match"}));
    EXPECT_EQ(state_of<Mode>(app), playing);

    request(app, playing);
    app.update();
    EXPECT_EQ(take(app), Lines{});
    // A request for the current value is used up all the same and does not linger for a later
    // frame.
    EXPECT_FALSE(app.world().resource<NextState<Mode>>().pending);
}

// Like a restart: entering Run from End re-requests Run during its own transition.
void rerequest_run(NextState<Phase>& next, ResMut<Trace> t) {
    t->lines.push_back("End -> Run");
    // Run is already the value being entered, so this request asks for nothing new.
    next.set(Phase::Run);
}

TEST(States, ReRequestDuringTheTransitionDoesNotReEnter) {
    App app = state_app();
    trace_on(app, OnEnter(Phase::Run), "enter Run");
    trace_on(app, OnExit(Phase::Run), "exit Run");
    app.add_systems(OnTransition(Phase::End, Phase::Run), rerequest_run);
    request(app, playing);
    app.update();
    request(app, Phase::End);
    app.update();
    // Drops the lines of the setup so that the check below sees the step from End to Run alone.
    take(app);

    request(app, Phase::Run);
    app.update();
    // The request made during the transition could take effect on a later update, so two more are
    // run to show that it does not.
    app.update();
    app.update();
    EXPECT_EQ(take(app), (Lines{"End -> Run", "enter Run"}));
}

// A phase restarted while it is current: asked for with reenter, it is left and entered again,
// scoped entities included; the transition's own plain re-request stays a no-op, and reenter
// of a sub-state its source does not allow is dropped like any request.
TEST(States, ReenterLeavesAndEntersTheCurrentValueAgain) {
    App app = state_app();
    trace_on(app, OnEnter(Phase::Run), "enter Run");
    trace_on(app, OnExit(Phase::Run), "exit Run");
    // Leaving and entering the same value is a transition from Run to itself and has its own
    // schedule.
    app.add_systems(OnTransition(Phase::Run, Phase::Run), [](NextState<Phase>& next, ResMut<Trace> t) {
        t->lines.push_back("Run -> Run");
        next.set(Phase::Run);
    });
    request(app, playing);
    app.update();
    request(app, Phase::Run);
    app.update();
    const Entity scoped = app.world().spawn(StateScoped<Phase>{Phase::Run});
    take(app);

    app.world().resource_mut<NextState<Phase>>().reenter(Phase::Run);
    app.update();
    // The second update shows that one reenter request acts once, although the system above asks
    // for Run again.
    app.update();
    EXPECT_EQ(take(app), (Lines{"exit Run", "Run -> Run", "enter Run"}));
    EXPECT_FALSE(app.world().contains(scoped));
    EXPECT_EQ(state_of<Phase>(app), Phase::Run);

    // A later plain request of the frame wins over reenter, and asks for nothing new.
    app.world().resource_mut<NextState<Phase>>().reenter(Phase::Run);
    request(app, Phase::Run);
    app.update();
    EXPECT_EQ(take(app), Lines{});

    // The root state re-enters too.
    trace_on(app, OnEnter(playing), "enter Match");
    app.world().resource_mut<NextState<Mode>>().reenter(playing);
    app.update();
    EXPECT_EQ(take(app), (Lines{"enter Match"}));
    // Re-entering Mode leaves InMatch unchanged, so Phase is not reset to Intro.
    EXPECT_EQ(state_of<Phase>(app), Phase::Run);

    app.world().resource_mut<NextState<Phase>>().reenter(Phase::Run);
    request(app, menu);
    app.update();
    // Phase is left because its source goes away, and the reenter request is dropped with it:
    // there is no "Run -> Run" and no second entry.
    EXPECT_EQ(take(app), (Lines{"exit Run"}));
    EXPECT_FALSE(state_of<Phase>(app));
}

TEST(States, SubStateRequestIsDroppedWhenItsSourceLeaves) {
    App app = state_app();
    request(app, playing);
    app.update();
    EXPECT_EQ(state_of<Phase>(app), Phase::Intro);

    // Both requests in one frame: the source leaves, so the phase request goes with it.
    request(app, Phase::End);
    request(app, menu);
    app.update();
    EXPECT_FALSE(state_of<Phase>(app));
    EXPECT_FALSE(app.world().resource<NextState<Phase>>().pending);

    // A request while the source does not allow the sub-state is dropped as well.
    request(app, Phase::Run);
    app.update();
    request(app, playing);
    app.update();
    // A request kept from the menu would have made the phase start at Run.
    EXPECT_EQ(state_of<Phase>(app), Phase::Intro);
}

TEST(States, SubStateKeepsItsValueWhileTheSourceStays) {
    App app = state_app();
    request(app, playing);
    app.update();
    request(app, Phase::Run);
    app.update();
    EXPECT_TRUE(state_of<Running>(app));
    request(app, paused);
    app.update();
    // InMatch stays the same through a pause, so Phase is not created anew. Running is recomputed
    // from the paused flag and goes away, then returns after the pause with no phase request.
    EXPECT_EQ(state_of<Phase>(app), Phase::Run);
    EXPECT_FALSE(state_of<Running>(app));
    request(app, playing);
    app.update();
    EXPECT_TRUE(state_of<Running>(app));
}

// Carries no StateScoped, so an entity with it can disappear only through its parent.
struct Owned {};

TEST(States, ScopedEntitiesAreDespawnedWithDescendantsWhenTheirValueIsLeft) {
    App app = state_app();
    request(app, playing);
    app.update();
    World& w = app.world();
    Entity parent = w.spawn(StateScoped<Phase>{Phase::Intro});
    Entity child = w.spawn(Owned{});
    set_parent(w, child, parent);
    // Scoped to a value that is not current yet. Entering Run does not touch it; leaving Run
    // removes it.
    Entity other_value = w.spawn(StateScoped<Phase>{Phase::Run});
    Entity by_mode = w.spawn(StateScoped<Mode>{playing});

    request(app, Phase::Run);
    app.update();
    EXPECT_FALSE(w.contains(parent));
    EXPECT_FALSE(w.contains(child));
    EXPECT_TRUE(w.contains(other_value));
    // Mode did not change in this step, and scoping looks at the state type as well as the value.
    EXPECT_TRUE(w.contains(by_mode));

    // Leaving the match removes the sub-state too: its current value is left as well.
    request(app, menu);
    app.update();
    EXPECT_FALSE(w.contains(other_value));
    EXPECT_FALSE(w.contains(by_mode));
}

void count_runs(ResMut<Trace> t) { t->lines.push_back("ran"); }

TEST(States, RunConditions) {
    App app = state_app();
    // The same function is added twice under different conditions, so the number of lines tells
    // how many of them held: none in the menu, one in Intro, both in Run. Pausing brings it back
    // to none, since in_state compares the whole value and Running is gone.
    app.add_systems(Update, system(count_runs).run_if(in_state(playing)));
    app.add_systems(Update, system(count_runs).run_if(state_exists<Running>()));
    app.update();
    EXPECT_EQ(take(app).size(), 0u);
    request(app, playing);
    app.update();
    EXPECT_EQ(take(app).size(), 1u);
    request(app, Phase::Run);
    app.update();
    EXPECT_EQ(take(app).size(), 2u);
    request(app, paused);
    app.update();
    EXPECT_EQ(take(app).size(), 0u);
}

void read_mode(State<Mode> mode, ResMut<Trace> t) { t->lines.push_back(debug_text(mode.get())); }

TEST(States, StateParameterReadsTheCurrentValue) {
    App app = state_app();
    app.add_systems(Update, read_mode);
    app.update();
    request(app, paused);
    app.update();
    // The request was applied before Update ran, so the second frame already reads the new value.
    EXPECT_EQ(take(app), (Lines{"Menu", "Match { paused: true }"}));
}

// The body is empty because the parameter alone makes the system need the state.
void read_phase(State<Phase>) {}

TEST(StatesDeathTest, MissingStatesEndTheProgramWithTheirName) {
    // The app is built inside the statement, which runs in a child process, and the text is
    // matched as a regular expression against that process's stderr. In the menu no phase exists,
    // so the first Update has nothing to pass.
    EXPECT_DEATH(
        {
            App app = state_app();
            app.add_systems(Update, read_phase);
            app.update();
        },
        "system read_phase reads state Phase, which does not exist");
    EXPECT_DEATH(
        {
            App app;
            app.add_computed_state<InMatch>();
            app.update();
        },
        "state Mode is not registered");
}

TEST(States, LabelsNameTheirValues) {
    EXPECT_EQ(Label(OnEnter(paused)).text(), "OnEnter(Match { paused: true })");
    EXPECT_EQ(Label(OnTransition(Phase::End, Phase::Run)).text(), "OnTransition(End, Run)");
    EXPECT_NE(Label(OnEnter(paused)), Label(OnEnter(playing)));
    EXPECT_NE(Label(OnEnter(paused)), Label(OnExit(paused)));
    // Labels compare by value, so one built from a separate but equal Mode names the same
    // schedule.
    EXPECT_EQ(Label(OnEnter(Mode{Mode::Kind::Match, true})), Label(OnEnter(paused)));
}

// Every change publishes one event with both sides; the start has no value left, a computed
// state that goes away has none entered.
TEST(States, TransitionEventsCarryTheValueLeftAndTheValueEntered) {
    App app = state_app();
    std::vector<std::pair<std::optional<Mode>, std::optional<Mode>>> modes;
    std::vector<std::pair<bool, bool>> in_match;
    app.add_systems(Update, [&](EventReader<StateTransitionEvent<Mode>> mode_events,
                                EventReader<StateTransitionEvent<InMatch>> match_events) {
        for (const auto& e : mode_events.read()) modes.emplace_back(e.exited, e.entered);
        // The pairs hold only whether a side is present, since InMatch has no data to compare.
        for (const auto& e : match_events.read()) in_match.emplace_back(e.exited.has_value(), e.entered.has_value());
    });
    app.update();
    request(app, playing);
    app.update();
    // Asks for the current value, which publishes no event: four updates give three entries in
    // modes.
    request(app, playing);
    app.update();
    request(app, menu);
    app.update();

    using M = std::optional<Mode>;
    EXPECT_EQ(modes, (std::vector<std::pair<M, M>>{{std::nullopt, menu}, {menu, playing}, {playing, menu}}));
    // The start is missing here because InMatch did not exist before or after it.
    EXPECT_EQ(in_match, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
}
