#pragma once
// Observers: callbacks `void(Trigger<E>&, World&)` run, with exclusive world access, when an E is
// triggered. Global observers see every trigger of E; entity observers only triggers targeted at
// their entity. A targeted trigger runs the target's observers first, then the global ones; an
// event type with `static constexpr bool auto_propagate = true` (or an observer calling
// propagate(true)) then repeats that for the target's parent, and so on up the hierarchy.
// Commands.trigger*/EntityCommands.observe take effect when the command is applied; commands that
// observers queue through world.commands() run right after the observers.

#include <memory>
#include <type_traits>
#include <utility>

#include "engine/ecs/world.hpp"

namespace engine {

namespace detail {
struct TriggerState {
    Entity target;
    bool propagate = false;
};
}  // namespace detail

template <class E>
class Trigger {
public:
    Trigger(E& event, detail::TriggerState& state) : event_(&event), state_(&state) {}
    E& event() { return *event_; }
    const E& event() const { return *event_; }
    E* operator->() { return event_; }
    const E* operator->() const { return event_; }
    // The entity the event was triggered on (a placeholder for an untargeted trigger).
    Entity target() const { return state_->target; }
    // Whether the trigger moves on to the target's parent after this target's observers.
    void propagate(bool should) { state_->propagate = should; }

private:
    E* event_;
    detail::TriggerState* state_;
};

namespace detail {
template <class E, class F>
struct Observer final : ObserverBase {
    explicit Observer(F f) : fn(std::move(f)) {}
    void run(void* trigger, World& world) override { fn(*static_cast<Trigger<E>*>(trigger), world); }
    F fn;
};

template <class E>
constexpr bool auto_propagates() {
    if constexpr (requires { E::auto_propagate; }) {
        return E::auto_propagate;
    } else {
        return false;
    }
}
}  // namespace detail

template <class E, class F>
ObserverId World::add_observer(F&& observer) {
    auto o = std::make_shared<detail::Observer<E, std::decay_t<F>>>(std::forward<F>(observer));
    o->event = type_index<E>();
    return add_observer_erased(std::move(o));
}

template <class E, class F>
ObserverId World::observe_entity(Entity target, F&& observer) {
    auto o = std::make_shared<detail::Observer<E, std::decay_t<F>>>(std::forward<F>(observer));
    o->event = type_index<E>();
    o->watched = target;
    return add_observer_erased(std::move(o));
}

template <class E>
void World::trigger(E event) {
    detail::TriggerState state{Entity::placeholder(), false};
    Trigger<E> t(event, state);
    run_observers(type_index<E>(), &t, state);
}

template <class E>
void World::trigger_targets(E event, Entity target) {
    detail::TriggerState state{target, detail::auto_propagates<E>()};
    Trigger<E> t(event, state);
    run_observers(type_index<E>(), &t, state);
}

}  // namespace engine
