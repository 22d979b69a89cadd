#pragma once
// The world: entities, their components, resources, events and observers.
//
// Direct use (tests, exclusive systems):
//   World world;
//   Entity e = world.spawn(Position{1, 2}, Velocity{});
//   world.entity(e).insert(Health{10}).remove<Velocity>();
//   for (auto [entity, pos, vel] : world.query<Entity, Position&, const Velocity&>()) ...
//   world.insert_resource(Score{}); world.resource_mut<Score>().points += 1;
//
// Systems get the same access through the parameter types of query.hpp, commands.hpp,
// resource.hpp and event.hpp, each built from a World& and the system's tick window.
//
// Structural changes (spawn, insert, remove, despawn) invalidate running query iterators over
// the storages they touch; systems make them through Commands, applied at sync points.

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/command_queue.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/storage.hpp"

namespace engine {

class World;
class EntityWorldMut;
class Commands;
template <class... Terms>
class Query;
template <class E>
class Trigger;

// A bundle is several components inserted together: a std::tuple of components, or a type
// with `into_bundle() &&` returning such a tuple (bundles nest).
template <class T>
struct is_tuple : std::false_type {};
template <class... Ts>
struct is_tuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept BundleType = is_tuple<std::decay_t<T>>::value || requires(std::decay_t<T>&& b) { std::move(b).into_bundle(); };

// Registration of the components a component brings with it. A component declares its own
// with `static void required_components(engine::RequiredComponents& r)`; the world calls it
// when the component is first stored. Required components are inserted, after the whole bundle,
// only where the entity still lacks them, so the spawner's own values always win.
class RequiredComponents {
public:
    explicit RequiredComponents(World& world, TypeIndex owner) : world_(world), owner_(owner) {}
    // The required component is default-constructed.
    template <class R>
    void add();
    // The required component is made by `make()`.
    template <class R, class F>
    void add(F make);

private:
    World& world_;
    TypeIndex owner_;
};

using ObserverId = std::uint64_t;

namespace detail {
struct Requirement {
    TypeIndex type;
    std::shared_ptr<void> maker;
    void (*insert_if_absent)(void* maker, World& world, Entity e);
};

struct TriggerState;

struct ObserverBase {
    virtual ~ObserverBase() = default;
    virtual void run(void* trigger, World& world) = 0;
    ObserverId id = 0;
    TypeIndex event = 0;
    Entity watched;  // placeholder: every target (a global observer)
};

template <class T>
constexpr bool has_required_components = requires(RequiredComponents& r) { T::required_components(r); };

template <class... Ts>
struct distinct : std::true_type {};
template <class T, class... Ts>
struct distinct<T, Ts...> : std::bool_constant<!(std::is_same_v<T, Ts> || ...) && distinct<Ts...>::value> {};

// Components spawned together that can go straight into their storages.
template <class... Ts>
constexpr bool distinct_plain_components = (!BundleType<Ts> && ...) && distinct<Ts...>::value;
}  // namespace detail

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities ----------------------------------------------------------------------
    Entity spawn_empty() {
        ++live_count_;
        live_order_valid_ = false;
        return allocate(EntitySlot::Live);
    }
    template <class... Cs>
    Entity spawn(Cs&&... components) {
        Entity e = spawn_empty();
        if constexpr (detail::distinct_plain_components<std::decay_t<Cs>...>) {
            // A fresh entity has no components: skip the replace check.
            (storage_or_create<std::decay_t<Cs>>().push_new(e, slots_[e.index].seq, change_tick_,
                                                            std::forward<Cs>(components)),
             ...);
        } else {
            (insert_one(e, std::forward<Cs>(components)), ...);
        }
        (require_one<Cs>(e), ...);
        return e;
    }
    // An id usable at once (commands return it); the entity becomes live when a command first
    // acts on it or at the next flush().
    Entity reserve_entity();
    bool contains(Entity e) const {
        return e.index < slots_.size() && slots_[e.index].generation == e.generation &&
               slots_[e.index].state == EntitySlot::Live;
    }
    // Despawns one entity: its children lose their Parent (they are not despawned) and it leaves
    // its parent's Children. Returns false when the entity was not alive.
    bool despawn(Entity e);
    EntityWorldMut entity(Entity e);
    Option<EntityWorldMut> get_entity(Entity e);
    std::size_t entity_count() const { return live_count_; }

    // ---- components --------------------------------------------------------------------
    // Inserts (or replaces) components and bundles, then the required components still missing.
    template <class... Cs>
    void insert(Entity e, Cs&&... components);
    template <class T>
    bool remove(Entity e);
    template <class T>
    const T* get(Entity e) const {
        return const_cast<World*>(this)->get_unmarked<T>(e);
    }
    // Mutable access; marks the component changed.
    template <class T>
    T* get_mut(Entity e) {
        auto* s = storage<T>();
        if (!s || !contains(e)) return nullptr;
        std::uint32_t d = s->dense_index(e.index);
        if (d == StorageBase::none) return nullptr;
        s->changed_ticks()[d] = change_tick_;
        return s->at(d);
    }
    template <class T>
    bool has(Entity e) const {
        const StorageBase* s = storage_base(type_index<T>());
        return s && contains(e) && s->contains(e.index);
    }
    template <class T>
    Option<ComponentTicks> component_ticks(Entity e) const {
        const StorageBase* s = storage_base(type_index<T>());
        if (!s || !contains(e)) return Option<ComponentTicks>();
        std::uint32_t d = s->dense_index(e.index);
        if (d == StorageBase::none) return Option<ComponentTicks>();
        return Option<ComponentTicks>(s->ticks_at(d));
    }
    // The storage of T, or nullptr while no entity ever had T.
    template <class T>
    Storage<T>* storage() {
        TypeIndex t = type_index<T>();
        return t < storages_.size() ? static_cast<Storage<T>*>(storages_[t].get()) : nullptr;
    }
    template <class T>
    Storage<T>& storage_or_create();
    StorageBase* storage_base(TypeIndex t) const { return t < storages_.size() ? storages_[t].get() : nullptr; }

    // Removal log: after track_removals<T>(), every entity that loses T (remove, despawn) is
    // recorded until take_removed<T>() hands the list over. Meant for one consumer that mirrors
    // T outside the world (a physics object per collider) and must release what went with it;
    // replacing a component is not a removal.
    template <class T>
    void track_removals() {
        TypeIndex t = type_index<T>();
        if (removed_.size() <= t) removed_.resize(t + 1);
        removed_[t].tracked = true;
    }
    template <class T>
    std::vector<Entity> take_removed() {
        TypeIndex t = type_index<T>();
        if (t >= removed_.size()) return {};
        return std::exchange(removed_[t].entities, {});
    }

    // `Comp` requires `Req`, made by `make()` (default-constructed without it).
    template <class Comp, class Req>
    void register_required_components();
    template <class Comp, class Req, class F>
    void register_required_components(F make);

    // ---- resources ---------------------------------------------------------------------
    template <class R>
    void insert_resource(R value);
    // Inserts R's default value unless R exists; returns the resource either way.
    template <class R>
    R& init_resource();
    template <class R>
    bool remove_resource();
    template <class R>
    bool contains_resource() const {
        TypeIndex t = type_index<R>();
        return t < resources_.size() && resources_[t];
    }
    // Panics when R does not exist.
    template <class R>
    const R& resource() const;
    // Panics when R does not exist; marks it changed.
    template <class R>
    R& resource_mut();
    template <class R>
    const R* get_resource() const;
    template <class R>
    R* get_resource_mut();
    template <class R>
    ComponentTicks* resource_ticks();

    // ---- queries -----------------------------------------------------------------------
    // A query whose change window is (last_change_tick(), change_tick()]: what changed since
    // the last clear_trackers().
    template <class... Terms>
    Query<Terms...> query();

    // ---- change ticks ------------------------------------------------------------------
    Tick change_tick() const { return change_tick_; }
    // Returns the tick before the increment: a system takes it as its this_run. Every
    // check_tick_threshold ticks it also clamps ancient ticks (check_change_ticks), so change
    // detection keeps working in long sessions; a caller holding its own old ticks (a system that
    // has not run for that long) clamps them with clamp_tick.
    Tick increment_change_tick() {
        if (Tick(change_tick_ - last_check_tick_) >= check_tick_threshold) [[unlikely]]
            check_change_ticks();
        return change_tick_++;
    }
    Tick last_change_tick() const { return last_change_tick_; }
    // Starts a new change window for direct world queries.
    void clear_trackers() { last_change_tick_ = increment_change_tick(); }
    // Keeps old ticks comparable after the counter wraps; does nothing until check_tick_threshold
    // ticks have passed since the last check. Returns whether it clamped.
    bool check_change_ticks();

    // ---- commands ----------------------------------------------------------------------
    // Commands on the world's own queue (used inside commands and observers to queue more).
    Commands commands();
    CommandQueue& command_queue() { return queue_; }
    // Makes reserved entities live and applies the world's own queue, including whatever the
    // applied commands queue in turn.
    void flush();

    // ---- events (event.hpp) ------------------------------------------------------------
    template <class E>
    void add_event();
    template <class E>
    void send_event(E event);
    // Swaps the buffers of every registered event type now.
    void update_events();
    // The once-per-frame swap. Swaps unless the world waits for fixed steps and none ran since
    // the last swap (see event.hpp for the rule). Returns whether it swapped.
    bool update_events_if_due();
    // Called after every run of the fixed-step schedule.
    void signal_fixed_step_ran() { fixed_step_ran_ = true; }
    // Set by whoever installs a fixed-step schedule.
    void set_events_wait_for_fixed_step(bool wait) { events_wait_for_fixed_ = wait; }

    // ---- observers (observer.hpp) ------------------------------------------------------
    // `observer` is callable as void(Trigger<E>&, World&).
    template <class E, class F>
    ObserverId add_observer(F&& observer);
    template <class E, class F>
    ObserverId observe_entity(Entity target, F&& observer);
    void remove_observer(ObserverId id);
    template <class E>
    void trigger(E event);
    template <class E>
    void trigger_targets(E event, Entity target);

    // ---- for the query and command machinery --------------------------------------------
    const EntitySlot* entity_slots() const { return slots_.data(); }
    // Makes a reserved entity live; true when `e` is (now) alive.
    bool ensure_live(Entity e);
    // Alive, or reserved and not yet live.
    bool exists_or_reserved(Entity e) const {
        return e.index < slots_.size() && slots_[e.index].generation == e.generation &&
               slots_[e.index].state != EntitySlot::Free;
    }
    // Live entity indices in spawn order (for queries without a required component).
    const std::vector<std::uint32_t>& live_in_spawn_order();
    Entity entity_at(std::uint32_t index) const { return {index, slots_[index].generation}; }
    void apply_required(TypeIndex type, Entity e);

private:
    friend class RequiredComponents;
    Entity allocate(EntitySlot::State state) {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = std::uint32_t(slots_.size());
            slots_.emplace_back();
        }
        EntitySlot& slot = slots_[index];
        slot.state = state;
        slot.seq = next_seq_++;
        return {index, slot.generation};
    }

    template <class T>
    T* get_unmarked(Entity e) {
        auto* s = storage<T>();
        return s && contains(e) ? s->get(e.index) : nullptr;
    }
    template <class C>
    void insert_one(Entity e, C&& component);
    template <class C>
    void require_one(Entity e);
    void add_requirement(TypeIndex owner, detail::Requirement r);
    void on_new_storage(TypeIndex type, std::unique_ptr<StorageBase> s);
    struct ResourceBase {
        virtual ~ResourceBase() = default;
        ComponentTicks ticks;
    };
    template <class R>
    struct ResourceSlot final : ResourceBase {
        template <class... A>
        explicit ResourceSlot(A&&... a) : value(std::forward<A>(a)...) {}
        R value;
    };
    ResourceBase* resource_base(TypeIndex t) const { return t < resources_.size() ? resources_[t].get() : nullptr; }
    void set_resource(TypeIndex t, std::unique_ptr<ResourceBase> r);
    ObserverId add_observer_erased(std::shared_ptr<detail::ObserverBase> o);
    // Runs the observers of one trigger: those watching `target` (when given), then the global
    // ones; walks up the hierarchy while the trigger asks to propagate.
    void run_observers(TypeIndex event, void* trigger, detail::TriggerState& state);
    void despawn_observers_of(Entity e);
    void register_event(TypeIndex t, void (*update)(World&));
    void note_removed(TypeIndex t, Entity e) {
        if (t < removed_.size() && removed_[t].tracked) removed_[t].entities.push_back(e);
    }
    [[noreturn]] void panic_missing_resource(std::string_view name) const;
    [[noreturn]] void panic_dead_entity(Entity e, std::string_view what) const;

    std::vector<EntitySlot> slots_;
    std::vector<std::uint32_t> live_order_;  // rebuilt on demand after spawns and despawns
    bool live_order_valid_ = true;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> reserved_;
    std::uint64_t next_seq_ = 1;
    std::size_t live_count_ = 0;

    std::vector<std::unique_ptr<StorageBase>> storages_;
    std::vector<StorageBase*> storage_list_;
    std::vector<std::vector<detail::Requirement>> required_;

    std::vector<std::unique_ptr<ResourceBase>> resources_;

    struct RemovalLog {
        bool tracked = false;
        std::vector<Entity> entities;
    };
    std::vector<RemovalLog> removed_;

    Tick change_tick_ = 1;
    Tick last_change_tick_ = 0;
    Tick last_check_tick_ = 0;

    CommandQueue queue_;
    bool flushing_ = false;

    std::vector<std::pair<TypeIndex, void (*)(World&)>> event_updaters_;
    bool events_wait_for_fixed_ = false;
    bool fixed_step_ran_ = false;

    std::vector<std::vector<std::shared_ptr<detail::ObserverBase>>> global_observers_;
    std::vector<std::shared_ptr<detail::ObserverBase>> entity_observers_;
    ObserverId next_observer_ = 1;
};

// A live entity with world access: insert, get, remove, despawn, hierarchy, observers.
class EntityWorldMut {
public:
    EntityWorldMut(World& world, Entity e) : world_(&world), e_(e) {}
    Entity id() const { return e_; }
    World& world() const { return *world_; }

    template <class... Cs>
    EntityWorldMut& insert(Cs&&... components) {
        world_->insert(e_, std::forward<Cs>(components)...);
        return *this;
    }
    template <class... Ts>
    EntityWorldMut& remove() {
        (world_->remove<Ts>(e_), ...);
        return *this;
    }
    template <class T>
    const T* get() const { return world_->get<T>(e_); }
    template <class T>
    T* get_mut() { return world_->get_mut<T>(e_); }
    template <class T>
    bool contains() const { return world_->has<T>(e_); }
    void despawn() { world_->despawn(e_); }
    void despawn_recursive();
    EntityWorldMut& set_parent(Entity parent);
    EntityWorldMut& remove_parent();
    EntityWorldMut& add_child(Entity child);
    template <class E, class F>
    EntityWorldMut& observe(F&& observer) {
        world_->observe_entity<E>(e_, std::forward<F>(observer));
        return *this;
    }

private:
    World* world_;
    Entity e_;
};

// ---- template definitions -------------------------------------------------------------

template <class R>
void RequiredComponents::add() {
    add<R>([] { return R{}; });
}

template <class R, class F>
void RequiredComponents::add(F make) {
    using Maker = std::decay_t<F>;
    detail::Requirement r{type_index<R>(), std::make_shared<Maker>(std::move(make)),
                          [](void* m, World& w, Entity e) {
                              if (!w.has<R>(e)) w.insert(e, (*static_cast<Maker*>(m))());
                          }};
    world_.add_requirement(owner_, std::move(r));
}

template <class Comp, class Req>
void World::register_required_components() {
    RequiredComponents(*this, type_index<Comp>()).add<Req>();
}

template <class Comp, class Req, class F>
void World::register_required_components(F make) {
    RequiredComponents(*this, type_index<Comp>()).add<Req>(std::move(make));
}

template <class T>
Storage<T>& World::storage_or_create() {
    static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "components are plain value types");
    static_assert(std::is_move_constructible_v<T>, "components must be movable");
    TypeIndex t = type_index<T>();
    if (t >= storages_.size() || !storages_[t]) {
        on_new_storage(t, std::make_unique<Storage<T>>(t));
        if constexpr (detail::has_required_components<T>) {
            RequiredComponents r(*this, t);
            T::required_components(r);
        }
    }
    return *static_cast<Storage<T>*>(storages_[t].get());
}

template <class C>
void World::insert_one(Entity e, C&& component) {
    using T = std::decay_t<C>;
    if constexpr (BundleType<T>) {
        if constexpr (is_tuple<T>::value) {
            std::apply([&](auto&&... parts) { (insert_one(e, std::forward<decltype(parts)>(parts)), ...); },
                       std::forward<C>(component));
        } else {
            insert_one(e, T(std::forward<C>(component)).into_bundle());
        }
    } else {
        storage_or_create<T>().emplace(e, slots_[e.index].seq, change_tick_, std::forward<C>(component));
    }
}

template <class C>
void World::require_one(Entity e) {
    using T = std::decay_t<C>;
    if constexpr (BundleType<T>) {
        if constexpr (is_tuple<T>::value) {
            [&]<class... Ts>(std::type_identity<std::tuple<Ts...>>) {
                (require_one<Ts>(e), ...);
            }(std::type_identity<T>{});
        } else {
            require_one<decltype(std::declval<T&&>().into_bundle())>(e);
        }
    } else {
        TypeIndex t = type_index<T>();
        if (t < required_.size() && !required_[t].empty()) apply_required(t, e);
    }
}

template <class... Cs>
void World::insert(Entity e, Cs&&... components) {
    if (!ensure_live(e)) panic_dead_entity(e, "insert components into");
    (insert_one(e, std::forward<Cs>(components)), ...);
    (require_one<Cs>(e), ...);
}

template <class T>
bool World::remove(Entity e) {
    auto* s = storage<T>();
    if (!s || !contains(e) || !s->remove(e.index)) return false;
    note_removed(s->type(), e);
    return true;
}

template <class R>
void World::insert_resource(R value) {
    TypeIndex t = type_index<R>();
    if (auto* r = resource_base(t)) {
        auto& slot = static_cast<ResourceSlot<R>&>(*r);
        std::destroy_at(&slot.value);
        std::construct_at(&slot.value, std::move(value));
        slot.ticks.changed = change_tick_;
        return;
    }
    auto slot = std::make_unique<ResourceSlot<R>>(std::move(value));
    slot->ticks = {change_tick_, change_tick_};
    set_resource(t, std::move(slot));
}

template <class R>
R& World::init_resource() {
    TypeIndex t = type_index<R>();
    if (!resource_base(t)) {
        auto slot = std::make_unique<ResourceSlot<R>>();
        slot->ticks = {change_tick_, change_tick_};
        set_resource(t, std::move(slot));
    }
    return static_cast<ResourceSlot<R>&>(*resource_base(t)).value;
}

template <class R>
bool World::remove_resource() {
    TypeIndex t = type_index<R>();
    if (!resource_base(t)) return false;
    resources_[t].reset();
    return true;
}

template <class R>
const R* World::get_resource() const {
    auto* r = resource_base(type_index<R>());
    return r ? &static_cast<ResourceSlot<R>*>(r)->value : nullptr;
}

template <class R>
R* World::get_resource_mut() {
    auto* r = resource_base(type_index<R>());
    if (!r) return nullptr;
    r->ticks.changed = change_tick_;
    return &static_cast<ResourceSlot<R>*>(r)->value;
}

template <class R>
const R& World::resource() const {
    const R* r = get_resource<R>();
    if (!r) panic_missing_resource(type_name<R>());
    return *r;
}

template <class R>
R& World::resource_mut() {
    R* r = get_resource_mut<R>();
    if (!r) panic_missing_resource(type_name<R>());
    return *r;
}

template <class R>
ComponentTicks* World::resource_ticks() {
    auto* r = resource_base(type_index<R>());
    return r ? &r->ticks : nullptr;
}

}  // namespace engine

#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/resource.hpp"
