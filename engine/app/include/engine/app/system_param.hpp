#pragma once
// How each parameter type of a system is fetched. A specialization SystemParam<P> gives
//   using State = ...;                                   // kept per system between runs
//   static State init(World&, SystemMeta&);              // once, before the first run
//   static P fetch(State&, World&, SystemMeta&, Tick this_run);
//   static void apply(State&, World&);                   // optional: deferred work, applied
//                                                        // right after the system returns

#include "engine/app/system.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

struct NoState {};

template <class T>
struct SystemParam<Res<T>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static Res<T> fetch(State&, World& w, SystemMeta& m, Tick now) { return Res<T>(w, m.last_run, now); }
};

template <class T>
struct SystemParam<ResMut<T>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static ResMut<T> fetch(State&, World& w, SystemMeta& m, Tick now) { return ResMut<T>(w, m.last_run, now); }
};

template <class T>
struct SystemParam<Option<Res<T>>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static Option<Res<T>> fetch(State&, World& w, SystemMeta& m, Tick now) {
        return Res<T>::fetch_optional(w, m.last_run, now);
    }
};

template <class T>
struct SystemParam<Option<ResMut<T>>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static Option<ResMut<T>> fetch(State&, World& w, SystemMeta& m, Tick now) {
        return ResMut<T>::fetch_optional(w, m.last_run, now);
    }
};

template <class... Terms>
struct SystemParam<Query<Terms...>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static Query<Terms...> fetch(State&, World& w, SystemMeta& m, Tick now) {
        return Query<Terms...>(w, m.last_run, now);
    }
};

template <>
struct SystemParam<Commands> {
    using State = CommandQueue;
    static State init(World&, SystemMeta&) { return {}; }
    static Commands fetch(State& queue, World& w, SystemMeta&, Tick) { return Commands(w, queue); }
    static void apply(State& queue, World& w) {
        if (!queue.empty()) queue.apply(w);
        w.flush();
    }
};

template <class E>
struct SystemParam<EventReader<E>> {
    using State = EventCursor<E>;
    static State init(World&, SystemMeta&) { return {}; }
    static EventReader<E> fetch(State& cursor, World& w, SystemMeta&, Tick) { return EventReader<E>(w, cursor); }
};

template <class E>
struct SystemParam<EventWriter<E>> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static EventWriter<E> fetch(State&, World& w, SystemMeta&, Tick) { return EventWriter<E>(w); }
};

template <class T>
struct SystemParam<Local<T>> {
    using State = T;
    static State init(World&, SystemMeta&) { return T{}; }
    static Local<T> fetch(State& value, World&, SystemMeta&, Tick) { return Local<T>(value); }
};

// An exclusive system: it may change the world in any way while it runs.
template <>
struct SystemParam<World&> {
    using State = NoState;
    static State init(World&, SystemMeta&) { return {}; }
    static World& fetch(State&, World& w, SystemMeta&, Tick) { return w; }
};

}  // namespace engine
