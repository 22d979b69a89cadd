#pragma once
// States: values that drive which systems run. A state type is a plain value type with ==, a
// hash (std::hash or hash_value found by lookup) and, for messages, debug_text().
//
//   app.init_state(AppState::Loading);                      // a state of its own
//   app.add_computed_state<InGame>();                        // InGame::compute(std::optional<AppState>)
//   app.add_sub_state<GamePhase>(InGame{});                  // exists while InGame is present
//   app.enable_state_scoped_entities<GamePhase>();
//   app.add_systems(OnEnter(GamePhase::Countdown), prepare_drill);
//   app.add_systems(OnTransition(GamePhase::Play, GamePhase::Countdown), setup_restart);
//   app.add_systems(Update, update_countdown.run_if(in_state(GamePhase::Countdown)));
//
//   void pause_system(State<AppState> app, NextState<AppState>& next) {
//       if (app.get() == AppState::InGame(false, false)) next.set(AppState::InGame(true, false));
//   }
//
// Requests are applied once per frame in the StateTransition schedule; the last request of a
// frame wins. For each state, dependencies first: the old value's OnExit, then
// OnTransition(old, new), then OnEnter(new), then the states derived from it. Schedules are
// keyed by the exact value, data included. A request for the value the state already holds
// changes nothing and runs nothing, unless it was made with reenter(): then the value is left
// and entered again (OnExit, OnTransition(v, v), OnEnter), as a restart of that phase needs.
// A sub-state's pending request is dropped when its source does not allow it. Computed states have no requests; becoming absent runs OnExit.
//
// State<S> and NextState<S> are resources: Res<State<S>>, Option<Res<State<S>>> (for states
// that may be absent) and ResMut<NextState<S>> work as well as the short forms above.

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"

namespace engine {

template <class S>
struct State {
    S value;
    const S& get() const { return value; }
    friend bool operator==(const State& a, const S& b) { return a.value == b; }
};

template <class S>
struct NextState {
    std::optional<S> pending;
    // Whether the pending value is entered again when the state already holds it.
    bool again = false;
    void set(S value) {
        pending = std::move(value);
        again = false;
    }
    void reenter(S value) {
        pending = std::move(value);
        again = true;
    }
    void reset() {
        pending.reset();
        again = false;
    }
};

template <class S>
struct OnEnter {
    explicit OnEnter(S v) : value(std::move(v)) {}
    S value;
    friend bool operator==(const OnEnter& a, const OnEnter& b) { return a.value == b.value; }
};
template <class S>
struct OnExit {
    explicit OnExit(S v) : value(std::move(v)) {}
    S value;
    friend bool operator==(const OnExit& a, const OnExit& b) { return a.value == b.value; }
};
template <class S>
struct OnTransition {
    OnTransition(S from, S to) : exited(std::move(from)), entered(std::move(to)) {}
    S exited;
    S entered;
    friend bool operator==(const OnTransition& a, const OnTransition& b) {
        return a.exited == b.exited && a.entered == b.entered;
    }
};

template <class S>
std::string debug_text(const OnEnter<S>& l) {
    return "OnEnter(" + detail::label_text(l.value) + ")";
}
template <class S>
std::string debug_text(const OnExit<S>& l) {
    return "OnExit(" + detail::label_text(l.value) + ")";
}
template <class S>
std::string debug_text(const OnTransition<S>& l) {
    return "OnTransition(" + detail::label_text(l.exited) + ", " + detail::label_text(l.entered) + ")";
}
template <class S>
std::size_t hash_value(const OnEnter<S>& l) {
    return detail::label_hash(l.value);
}
template <class S>
std::size_t hash_value(const OnExit<S>& l) {
    return detail::label_hash(l.value);
}
template <class S>
std::size_t hash_value(const OnTransition<S>& l) {
    return detail::label_hash(l.exited) * 31 + detail::label_hash(l.entered);
}

// Published by every change of S, including its start and its becoming absent: the value left
// and the value entered (either may be absent). Readers that act once per frame take the last
// event of the frame.
template <class S>
struct StateTransitionEvent {
    std::optional<S> exited;
    std::optional<S> entered;
};

// Ties an entity to a state value: it is despawned, with its descendants, when the state leaves
// that value (once enable_state_scoped_entities<S>() was called).
template <class S>
struct StateScoped {
    S value;
};

namespace detail {

template <class S>
struct StateMachine {
    bool started = false;
    // Whether the state changed (value or presence) in this frame's transition step.
    bool changed = false;
    bool scoped = false;
};

// The set of a state's transition system, so derived states order after their sources.
template <class S>
struct StateSet {
    friend bool operator==(StateSet, StateSet) { return true; }
};
template <class S>
std::string debug_text(StateSet<S>) {
    return "StateSet<" + std::string(label_type_name<S>()) + ">";
}

// Sources may be registered after the states derived from them; they must exist once frames run.
template <class S>
const StateMachine<S>& machine_of(World& w, std::string_view needed_by) {
    const StateMachine<S>* m = w.get_resource<StateMachine<S>>();
    if (!m) {
        panic("state " + std::string(label_type_name<S>()) + " is not registered (needed by " + std::string(needed_by) +
              ")");
    }
    return *m;
}

template <class S>
std::optional<S> current_value(World& w) {
    if (const State<S>* s = w.get_resource<State<S>>()) return s->value;
    return std::nullopt;
}

template <class S>
void despawn_scoped(World& w, const S& left) {
    std::vector<Entity> doomed;
    for (auto [e, scoped] : w.query<Entity, const StateScoped<S>&>()) {
        if (scoped.value == left) doomed.push_back(e);
    }
    for (Entity e : doomed) {
        if (w.contains(e)) despawn_recursive(w, e);
    }
}

// Moves the state from one value (or absence) to another and runs the schedules in order.
template <class S>
void change_state(World& w, const std::optional<S>& from, const std::optional<S>& to) {
    if (to) {
        if (auto* s = w.get_resource_mut<State<S>>()) {
            s->value = *to;
        } else {
            w.insert_resource(State<S>{*to});
        }
    } else {
        w.remove_resource<State<S>>();
    }
    if (from) {
        try_run_schedule(w, OnExit<S>(*from));
        if (w.resource<StateMachine<S>>().scoped) despawn_scoped(w, *from);
    }
    if (from && to) try_run_schedule(w, OnTransition<S>(*from, *to));
    if (to) try_run_schedule(w, OnEnter<S>(*to));
    w.resource_mut<Events<StateTransitionEvent<S>>>().send(StateTransitionEvent<S>{from, to});
}

template <class S>
void apply_root_state(World& w) {
    bool changed = false;
    if (!w.resource<StateMachine<S>>().started) {
        w.resource_mut<StateMachine<S>>().started = true;
        change_state<S>(w, std::nullopt, current_value<S>(w));
        changed = true;
    }
    auto& next = w.resource_mut<NextState<S>>();
    std::optional<S> pending = std::exchange(next.pending, std::nullopt);
    const bool again = std::exchange(next.again, false);
    if (pending) {
        std::optional<S> current = current_value<S>(w);
        if (!(current == pending) || again) {
            change_state<S>(w, current, pending);
            changed = true;
        }
    }
    w.resource_mut<StateMachine<S>>().changed = changed;
}

template <class S, class Source>
void apply_sub_state(World& w, const Source& source_value, const S& initial) {
    machine_of<Source>(w, label_type_name<S>());
    const State<Source>* source = w.get_resource<State<Source>>();
    bool allowed = source && source->value == source_value;
    auto& next = w.resource_mut<NextState<S>>();
    std::optional<S> pending = std::exchange(next.pending, std::nullopt);
    const bool again = std::exchange(next.again, false) && pending && allowed;
    std::optional<S> current = current_value<S>(w);
    std::optional<S> target;
    if (allowed) target = pending ? pending : current ? current : std::optional<S>(initial);
    bool changed = !(current == target) || (again && current);
    if (changed) change_state<S>(w, current, target);
    w.resource_mut<StateMachine<S>>().changed = changed;
}

template <class T>
struct OptionalSource;
template <class T>
struct OptionalSource<std::optional<T>> {
    using Type = T;
};
template <class Arg>
using SourceOf = typename OptionalSource<std::remove_cvref_t<Arg>>::Type;

template <class S, class... Arg>
void apply_computed_state(World& w, std::tuple<Arg...>*) {
    // Every source is looked up (no short-circuit), so a missing one is reported at once.
    bool sources_changed = (false | ... | machine_of<SourceOf<Arg>>(w, label_type_name<S>()).changed);
    bool due = !w.resource<StateMachine<S>>().started || sources_changed;
    w.resource_mut<StateMachine<S>>().started = true;
    bool changed = false;
    if (due) {
        std::optional<S> next = S::compute(current_value<SourceOf<Arg>>(w)...);
        std::optional<S> current = current_value<S>(w);
        changed = !(current == next);
        if (changed) change_state<S>(w, current, next);
    }
    w.resource_mut<StateMachine<S>>().changed = changed;
}

}  // namespace detail

// A copy of the current value; the program stops when the state does not exist.
template <class S>
struct SystemParam<State<S>> {
    using State_ = engine::State<S>;
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static State_ fetch(State&, World& w, SystemMeta& m, Tick) {
        const State_* s = w.get_resource<State_>();
        if (!s) panic("system " + m.name + " reads state " + std::string(detail::label_type_name<S>()) + ", which does not exist");
        return *s;
    }
};

template <class S>
struct SystemParam<NextState<S>&> {
    using State = NoState;
    static State init(World& w, SystemMeta& m) {
        if (!w.contains_resource<NextState<S>>()) {
            panic("system " + m.name + " requests state " + std::string(detail::label_type_name<S>()) +
                  ", which is not registered");
        }
        return {};
    }
    static NextState<S>& fetch(State&, World& w, SystemMeta&, Tick) { return *w.get_resource_mut<NextState<S>>(); }
};

// True while the state exists and holds exactly `value`.
template <class S>
Condition in_state(S value) {
    std::string name = "in_state(" + detail::label_text(value) + ")";
    auto system = make_system([value = std::move(value)](Option<Res<State<S>>> s) {
        return s.has_value() && (*s)->value == value;
    });
    system->set_name(std::move(name));
    return Condition(std::move(system));
}

// True while the state exists (a computed or sub-state is present).
template <class S>
Condition state_exists() {
    auto system = make_system([](Option<Res<State<S>>> s) { return s.has_value(); });
    system->set_name("state_exists<" + std::string(detail::label_type_name<S>()) + ">");
    return Condition(std::move(system));
}

template <class S>
App& App::init_state(S initial) {
    World& w = world();
    if (w.contains_resource<detail::StateMachine<S>>()) return *this;
    w.insert_resource(State<S>{std::move(initial)});
    w.insert_resource(NextState<S>{});
    w.insert_resource(detail::StateMachine<S>{});
    w.add_event<StateTransitionEvent<S>>();
    return add_systems(StateTransition, system(&detail::apply_root_state<S>)
                                            .named("apply_state<" + std::string(detail::label_type_name<S>()) + ">")
                                            .in_set(detail::StateSet<S>{}));
}

template <class S, class Source>
App& App::add_sub_state(Source source, S initial) {
    World& w = world();
    std::string name = "apply_sub_state<" + std::string(detail::label_type_name<S>()) + ">";
    if (w.contains_resource<detail::StateMachine<S>>()) return *this;
    w.insert_resource(NextState<S>{});
    w.insert_resource(detail::StateMachine<S>{});
    w.add_event<StateTransitionEvent<S>>();
    return add_systems(StateTransition,
                       system([source = std::move(source), initial = std::move(initial)](World& world) {
                           detail::apply_sub_state<S, Source>(world, source, initial);
                       })
                           .named(std::move(name))
                           .in_set(detail::StateSet<S>{})
                           .after(detail::StateSet<Source>{}));
}

template <class S>
App& App::add_computed_state() {
    World& w = world();
    using Args = typename detail::FnTraits<decltype(&S::compute)>::Args;
    std::string name = "compute_state<" + std::string(detail::label_type_name<S>()) + ">";
    if (w.contains_resource<detail::StateMachine<S>>()) return *this;
    w.insert_resource(detail::StateMachine<S>{});
    w.add_event<StateTransitionEvent<S>>();
    SystemConfigs config =
        system([](World& world) { detail::apply_computed_state<S>(world, static_cast<Args*>(nullptr)); })
            .named(std::move(name))
            .in_set(detail::StateSet<S>{});
    [&]<class... Arg>(std::tuple<Arg...>*) {
        (static_cast<void>(std::move(config).after(detail::StateSet<detail::SourceOf<Arg>>{})), ...);
    }(static_cast<Args*>(nullptr));
    return add_systems(StateTransition, std::move(config));
}

template <class S>
App& App::enable_state_scoped_entities() {
    detail::machine_of<S>(world(), "enable_state_scoped_entities");
    world().resource_mut<detail::StateMachine<S>>().scoped = true;
    return *this;
}

}  // namespace engine
