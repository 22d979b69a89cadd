#pragma once
// Commands: deferred world changes, applied in queue order when their queue is applied.
//
//   Entity e = commands.spawn(Target{}, Transform{}).id();   // the id exists at once
//   commands.entity(e).insert(Disabled{}).remove<Health>();
//   commands.add([](World& world) { ... });                    // exclusive world access
//
// For the app's fetch layer: a system parameter is `Commands(world, queue)` where `queue` is the
// system's own CommandQueue (per-system state); the app applies it with `queue.apply(world)` at
// the next sync point. A command may queue more commands through `world.commands()`: they run
// right after it, inside the same apply. Everything queued for one entity in one apply is in place
// before any system runs again, so no system sees an entity half-built.

#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/ecs/world.hpp"

namespace engine {

class Commands;

class EntityCommands {
public:
    EntityCommands(Commands& commands, Entity e) : commands_(&commands), e_(e) {}
    Entity id() const { return e_; }
    Commands& commands() const { return *commands_; }

    // Inserts components or bundles; the program stops if the entity is gone when it applies.
    template <class... Cs>
    EntityCommands& insert(Cs&&... components);
    // Like insert, but does nothing when the entity is gone.
    template <class... Cs>
    EntityCommands& try_insert(Cs&&... components);
    template <class... Ts>
    EntityCommands& remove();
    void despawn();
    // Despawns the entity and all its descendants.
    void despawn_recursive();
    // Despawns the descendants and keeps the entity.
    EntityCommands& despawn_descendants();
    EntityCommands& set_parent(Entity parent);
    // Detaches from the parent; the entity stays.
    EntityCommands& remove_parent();
    EntityCommands& add_child(Entity child);
    // `f(ChildBuilder&)`: spawns children that are attached in spawn order.
    template <class F>
    EntityCommands& with_children(F&& f);
    // A custom command on this entity: `f(EntityWorldMut)`, skipped when the entity is gone.
    template <class F>
    EntityCommands& queue(F&& f);
    // An observer of E triggered on this entity: `f(Trigger<E>&, World&)`.
    template <class E, class F>
    EntityCommands& observe(F&& f);

private:
    Commands* commands_;
    Entity e_;
};

class ChildBuilder;

class Commands {
public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    template <class... Cs>
    EntityCommands spawn(Cs&&... components) {
        Entity e = world_->reserve_entity();
        if constexpr (sizeof...(Cs) == 0) {
            queue_->push([e](World& w) { w.ensure_live(e); });
        } else {
            queue_->push([e, bundle = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](
                             World& w) mutable { w.insert(e, std::move(bundle)); });
        }
        return EntityCommands(*this, e);
    }
    EntityCommands spawn_empty() { return spawn(); }
    // Commands for an existing (or reserved) entity; the program stops when the id is stale.
    EntityCommands entity(Entity e);
    Option<EntityCommands> get_entity(Entity e);

    template <class R>
    void insert_resource(R value) {
        queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class R>
    void init_resource() {
        queue_->push([](World& w) { w.init_resource<R>(); });
    }
    template <class R>
    void remove_resource() {
        queue_->push([](World& w) { w.remove_resource<R>(); });
    }
    template <class E>
    void send_event(E event) {
        queue_->push([ev = std::move(event)](World& w) mutable { w.send_event(std::move(ev)); });
    }
    // Runs the observers of E when the command applies.
    template <class E>
    void trigger(E event) {
        queue_->push([ev = std::move(event)](World& w) mutable { w.trigger(std::move(ev)); });
    }
    template <class E>
    void trigger_targets(E event, Entity target) {
        queue_->push([ev = std::move(event), target](World& w) mutable { w.trigger_targets(std::move(ev), target); });
    }
    // A custom command: `command(World&)` with exclusive access.
    template <class F>
    void add(F&& command) {
        queue_->push(std::forward<F>(command));
    }

    World& world_for_reservation() const { return *world_; }
    CommandQueue& queue() const { return *queue_; }

private:
    World* world_;
    CommandQueue* queue_;
};

class ChildBuilder {
public:
    ChildBuilder(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
    template <class... Cs>
    EntityCommands spawn(Cs&&... components) {
        EntityCommands child = commands_->spawn(std::forward<Cs>(components)...);
        child.set_parent(parent_);
        return child;
    }
    Entity parent_entity() const { return parent_; }
    Commands& commands() const { return *commands_; }

private:
    Commands* commands_;
    Entity parent_;
};

template <class... Cs>
EntityCommands& EntityCommands::insert(Cs&&... components) {
    commands_->add([e = e_, bundle = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](
                       World& w) mutable { w.insert(e, std::move(bundle)); });
    return *this;
}

template <class... Cs>
EntityCommands& EntityCommands::try_insert(Cs&&... components) {
    commands_->add([e = e_, bundle = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](
                       World& w) mutable {
        if (w.ensure_live(e)) w.insert(e, std::move(bundle));
    });
    return *this;
}

template <class... Ts>
EntityCommands& EntityCommands::remove() {
    commands_->add([e = e_](World& w) { (w.remove<Ts>(e), ...); });
    return *this;
}

template <class F>
EntityCommands& EntityCommands::with_children(F&& f) {
    ChildBuilder builder(*commands_, e_);
    f(builder);
    return *this;
}

template <class F>
EntityCommands& EntityCommands::queue(F&& f) {
    commands_->add([e = e_, fn = std::forward<F>(f)](World& w) mutable {
        if (w.ensure_live(e)) fn(EntityWorldMut(w, e));
    });
    return *this;
}

template <class E, class F>
EntityCommands& EntityCommands::observe(F&& f) {
    commands_->add([e = e_, fn = std::forward<F>(f)](World& w) mutable {
        if (w.ensure_live(e)) w.observe_entity<E>(e, std::move(fn));
    });
    return *this;
}

inline Commands World::commands() { return Commands(*this, queue_); }

}  // namespace engine
