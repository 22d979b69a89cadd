#pragma once
// Query<Terms...>: the entities that match every term, in spawn order.
//
// Data terms (the item is the tuple of these, or the single one when there is one):
//   Entity               the entity id
//   T& / const T&        required component; mutable access marks it changed
//   Option<T&> / T*      optional component (Option<const T&>, const T* for read-only)
//   Has<T>               bool: whether the entity has T
//   Ref<T>               read access plus is_added()/is_changed() for this entity's T
//   Mut<T>               write access that marks T changed only when used (operator->, *, get())
// Filter terms (no item): With<T>, Without<T>, Changed<T>, Added<T>.
//
//   for (auto [e, target, vis] : query) ...        // or query.each([](Entity, Target&, ...) {})
//   if (auto item = query.get(e)) ...              // Option<Item>
//   auto [player, transform] = query.single();    // panics unless exactly one matches
//
// For the app's fetch layer: a system parameter is `Query<Terms...>(world, last_run, this_run)`,
// built each run; Changed/Added compare against (last_run, this_run] and mutable fetches stamp
// this_run. The query holds pointers into the world: do not spawn/insert/remove/despawn directly
// while iterating (use Commands).

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/storage.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

class World;

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Changed {};
template <class T>
struct Added {};
template <class T>
struct Has {};

template <class T>
class Ref {
public:
    Ref(const T& value, const ComponentTicks& ticks, Tick last_run, Tick this_run)
        : value_(&value), ticks_(&ticks), last_run_(last_run), this_run_(this_run) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return ticks_->is_added(last_run_, this_run_); }
    bool is_changed() const { return ticks_->is_changed(last_run_, this_run_); }
    Tick last_changed() const { return ticks_->changed; }

private:
    const T* value_;
    const ComponentTicks* ticks_;
    Tick last_run_, this_run_;
};

template <class T>
class Mut {
public:
    Mut(T& value, ComponentTicks& ticks, Tick last_run, Tick this_run)
        : value_(&value), ticks_(&ticks), last_run_(last_run), this_run_(this_run) {}
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    T& get() const {
        ticks_->changed = this_run_;
        return *value_;
    }
    const T& read() const { return *value_; }
    void set_changed() const { ticks_->changed = this_run_; }
    bool is_added() const { return ticks_->is_added(last_run_, this_run_); }
    bool is_changed() const { return ticks_->is_changed(last_run_, this_run_); }

private:
    T* value_;
    ComponentTicks* ticks_;
    Tick last_run_, this_run_;
};

namespace detail {

// Each term: Item (void for filters), `required` (a storage the entity must be in, which may
// drive iteration), init(), match() caching the dense slot, fetch().
template <class Term>
struct QueryTerm;

template <>
struct QueryTerm<Entity> {
    using Item = Entity;
    StorageBase* required() const { return nullptr; }
    bool missing() const { return false; }
    void init(World&) {}
    bool match(std::uint32_t, const StorageBase*, std::uint32_t, std::uint32_t&, Tick, Tick) const { return true; }
    Entity fetch(Entity e, std::uint32_t, Tick) const { return e; }
};

template <class T>
struct StorageTerm {
    Storage<T>* storage = nullptr;
    void init(World& w);
    StorageBase* required() const { return storage; }
    bool missing() const { return storage == nullptr; }
    std::uint32_t slot(std::uint32_t index, const StorageBase* driver, std::uint32_t i) const {
        return static_cast<const StorageBase*>(storage) == driver ? i : storage->dense_index(index);
    }
};

template <class T>
struct QueryTerm<T&> : StorageTerm<T> {
    using Item = T&;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t& d, Tick, Tick) const {
        d = this->slot(index, driver, i);
        return d != StorageBase::none;
    }
    T& fetch(Entity, std::uint32_t d, Tick now) const {
        this->storage->ticks()[d].changed = now;
        return *this->storage->at(d);
    }
};

template <class T>
struct QueryTerm<const T&> : StorageTerm<T> {
    using Item = const T&;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t& d, Tick, Tick) const {
        d = this->slot(index, driver, i);
        return d != StorageBase::none;
    }
    const T& fetch(Entity, std::uint32_t d, Tick) const { return *this->storage->at(d); }
};

template <class T>
struct QueryTerm<Ref<T>> : StorageTerm<T> {
    using Item = Ref<T>;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t& d, Tick, Tick) const {
        d = this->slot(index, driver, i);
        return d != StorageBase::none;
    }
    Tick last_run = 0;
    Ref<T> fetch(Entity, std::uint32_t d, Tick now) const {
        return Ref<T>(*this->storage->at(d), this->storage->ticks()[d], last_run, now);
    }
};

template <class T>
struct QueryTerm<Mut<T>> : StorageTerm<T> {
    using Item = Mut<T>;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t& d, Tick, Tick) const {
        d = this->slot(index, driver, i);
        return d != StorageBase::none;
    }
    Tick last_run = 0;
    Mut<T> fetch(Entity, std::uint32_t d, Tick now) const {
        return Mut<T>(*this->storage->at(d), this->storage->ticks()[d], last_run, now);
    }
};

template <class T>
struct OptionalTerm {
    Storage<std::remove_const_t<T>>* storage = nullptr;
    void init(World& w);
    StorageBase* required() const { return nullptr; }
    bool missing() const { return false; }
    bool match(std::uint32_t index, const StorageBase*, std::uint32_t, std::uint32_t& d, Tick, Tick) const {
        d = storage ? storage->dense_index(index) : StorageBase::none;
        return true;
    }
    T* pointer(std::uint32_t d, Tick now) const {
        if (d == StorageBase::none) return nullptr;
        if constexpr (!std::is_const_v<T>) storage->ticks()[d].changed = now;
        return storage->at(d);
    }
};

template <class T>
struct QueryTerm<T*> : OptionalTerm<T> {
    using Item = T*;
    T* fetch(Entity, std::uint32_t d, Tick now) const { return this->pointer(d, now); }
};

template <class T>
struct QueryTerm<Option<T&>> : OptionalTerm<T> {
    using Item = Option<T&>;
    Option<T&> fetch(Entity, std::uint32_t d, Tick now) const { return Option<T&>::from_ptr(this->pointer(d, now)); }
};

template <class T>
struct QueryTerm<Has<T>> : OptionalTerm<const T> {
    using Item = bool;
    bool fetch(Entity, std::uint32_t d, Tick) const { return d != StorageBase::none; }
};

template <class T>
struct QueryTerm<With<T>> : StorageTerm<T> {
    using Item = void;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t&, Tick, Tick) const {
        return this->slot(index, driver, i) != StorageBase::none;
    }
};

template <class T>
struct QueryTerm<Without<T>> {
    using Item = void;
    Storage<T>* storage = nullptr;
    void init(World& w);
    StorageBase* required() const { return nullptr; }
    bool missing() const { return false; }
    bool match(std::uint32_t index, const StorageBase*, std::uint32_t, std::uint32_t&, Tick, Tick) const {
        return !storage || !storage->contains(index);
    }
};

template <class T, bool Added>
struct TickTerm : StorageTerm<T> {
    using Item = void;
    bool match(std::uint32_t index, const StorageBase* driver, std::uint32_t i, std::uint32_t&, Tick last,
               Tick now) const {
        std::uint32_t d = this->slot(index, driver, i);
        if (d == StorageBase::none) return false;
        const ComponentTicks& t = this->storage->ticks()[d];
        return Added ? t.is_added(last, now) : t.is_changed(last, now);
    }
};
template <class T>
struct QueryTerm<Changed<T>> : TickTerm<T, false> {};
template <class T>
struct QueryTerm<Added<T>> : TickTerm<T, true> {};

template <class Term>
using term_tuple = std::conditional_t<std::is_void_v<typename QueryTerm<Term>::Item>, std::tuple<>,
                                      std::tuple<typename QueryTerm<Term>::Item>>;

template <class... Terms>
using items_tuple = decltype(std::tuple_cat(std::declval<term_tuple<Terms>>()...));

template <class Tuple>
struct item_of {
    using type = Tuple;
};
template <class One>
struct item_of<std::tuple<One>> {
    using type = One;
};

}  // namespace detail

template <class... Terms>
class Query {
public:
    using Tuple = detail::items_tuple<Terms...>;
    using Item = typename detail::item_of<Tuple>::type;
    static constexpr std::size_t term_count = sizeof...(Terms);
    using Slots = std::array<std::uint32_t, term_count == 0 ? 1 : term_count>;

    Query(World& world, Tick last_run, Tick this_run);

    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Item;
        iterator() = default;
        iterator(const Query* q, std::size_t i) : q_(q), i_(i) { settle(); }
        Item operator*() const { return q_->fetch_at(i_, slots_); }
        iterator& operator++() {
            ++i_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        void settle() {
            while (i_ < q_->extent_ && !q_->match_at(i_, slots_)) ++i_;
        }
        const Query* q_ = nullptr;
        std::size_t i_ = 0;
        Slots slots_{};
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, extent_); }
    const Query& iter() const { return *this; }

    // Calls f with the item's parts spread as arguments (or the single item).
    template <class F>
    void each(F&& f) const {
        Slots slots{};
        for (std::size_t i = 0; i < extent_; ++i) {
            if (!match_at(i, slots)) continue;
            if constexpr (std::tuple_size_v<Tuple> == 1) {
                f(fetch_at(i, slots));
            } else {
                std::apply(f, fetch_at(i, slots));
            }
        }
    }

    Option<Item> get(Entity e) const;
    bool contains(Entity e) const;
    // Exactly one match, or the program stops.
    Item single() const;
    // The match when there is exactly one.
    Option<Item> get_single() const;
    std::size_t count() const {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }
    bool is_empty() const { return begin() == end(); }

private:
    bool match_at(std::size_t i, Slots& slots) const;
    Item fetch_at(std::size_t i, const Slots& slots) const;
    Entity entity_at(std::size_t i) const;
    bool match_entity(std::uint32_t index, Slots& slots) const;

    template <std::size_t... I>
    bool match_terms(std::uint32_t index, std::uint32_t i, Slots& slots, std::index_sequence<I...>) const {
        return (std::get<I>(terms_).match(index, driver_, i, slots[I], last_run_, this_run_) && ...);
    }
    template <std::size_t... I>
    Tuple fetch_terms(Entity e, const Slots& slots, std::index_sequence<I...>) const {
        return std::tuple_cat(fetch_one<I>(e, slots[I])...);
    }
    template <std::size_t I>
    auto fetch_one(Entity e, std::uint32_t d) const {
        using TermT = std::tuple_element_t<I, std::tuple<detail::QueryTerm<Terms>...>>;
        if constexpr (std::is_void_v<typename TermT::Item>) {
            return std::tuple<>();
        } else {
            return std::tuple<typename TermT::Item>(std::get<I>(terms_).fetch(e, d, this_run_));
        }
    }

    World* world_;
    Tick last_run_;
    Tick this_run_;
    std::tuple<detail::QueryTerm<Terms>...> terms_;
    const StorageBase* driver_ = nullptr;
    std::size_t extent_ = 0;
    // Used only when no term requires a component: every live entity, in spawn order.
    std::vector<std::uint32_t> all_;
};

// ---- definitions (World is complete here) ----------------------------------------------

namespace detail {
template <class T>
void StorageTerm<T>::init(World& w) {
    storage = w.storage<T>();
}
template <class T>
void OptionalTerm<T>::init(World& w) {
    storage = w.storage<std::remove_const_t<T>>();
}
template <class T>
void QueryTerm<Without<T>>::init(World& w) {
    storage = w.storage<T>();
}
}  // namespace detail

template <class... Terms>
Query<Terms...>::Query(World& world, Tick last_run, Tick this_run)
    : world_(&world), last_run_(last_run), this_run_(this_run) {
    bool missing = false;
    bool any_required = false;
    StorageBase* driver = nullptr;
    std::apply(
        [&](auto&... term) {
            (
                [&](auto& t) {
                    t.init(world);
                    if constexpr (requires { t.last_run; }) t.last_run = last_run;
                    if (t.missing()) missing = true;
                    if (StorageBase* s = t.required()) {
                        any_required = true;
                        if (!driver || s->size() < driver->size()) driver = s;
                    }
                }(term),
                ...);
        },
        terms_);
    if (missing) return;
    if (any_required) {
        if (driver->needs_sort()) driver->sort(world.spawn_sequence());
        driver_ = driver;
        extent_ = driver->size();
    } else {
        all_ = world.live_in_spawn_order();
        extent_ = all_.size();
    }
}

template <class... Terms>
Entity Query<Terms...>::entity_at(std::size_t i) const {
    return driver_ ? driver_->entities()[i] : world_->entity_at(all_[i]);
}

template <class... Terms>
bool Query<Terms...>::match_at(std::size_t i, Slots& slots) const {
    std::uint32_t index = driver_ ? driver_->entities()[i].index : all_[i];
    return match_terms(index, std::uint32_t(i), slots, std::index_sequence_for<Terms...>{});
}

template <class... Terms>
auto Query<Terms...>::fetch_at(std::size_t i, const Slots& slots) const -> Item {
    Entity e = entity_at(i);
    if constexpr (std::tuple_size_v<Tuple> == 1) {
        return std::get<0>(fetch_terms(e, slots, std::index_sequence_for<Terms...>{}));
    } else {
        return fetch_terms(e, slots, std::index_sequence_for<Terms...>{});
    }
}

template <class... Terms>
bool Query<Terms...>::match_entity(std::uint32_t index, Slots& slots) const {
    if (extent_ == 0) return false;
    // No driver slot applies to a lookup by id: every term does its own sparse lookup.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (std::get<I>(terms_).match(index, nullptr, 0, slots[I], last_run_, this_run_) && ...);
    }(std::index_sequence_for<Terms...>{});
}

template <class... Terms>
bool Query<Terms...>::contains(Entity e) const {
    Slots slots{};
    return world_->contains(e) && match_entity(e.index, slots);
}

template <class... Terms>
auto Query<Terms...>::get(Entity e) const -> Option<Item> {
    Slots slots{};
    if (!world_->contains(e) || !match_entity(e.index, slots)) return Option<Item>();
    if constexpr (std::tuple_size_v<Tuple> == 1) {
        return Option<Item>(std::get<0>(fetch_terms(e, slots, std::index_sequence_for<Terms...>{})));
    } else {
        return Option<Item>(fetch_terms(e, slots, std::index_sequence_for<Terms...>{}));
    }
}

template <class... Terms>
auto Query<Terms...>::get_single() const -> Option<Item> {
    auto it = begin();
    if (it == end()) return Option<Item>();
    auto next = it;
    ++next;
    if (next != end()) return Option<Item>();
    return Option<Item>(*it);
}

template <class... Terms>
auto Query<Terms...>::single() const -> Item {
    auto it = begin();
    if (it == end()) panic("Query::single found no matching entity");
    auto next = it;
    ++next;
    if (next != end()) panic("Query::single found more than one matching entity");
    return *it;
}

template <class... Terms>
Query<Terms...> World::query() {
    return Query<Terms...>(*this, last_change_tick_, change_tick_);
}

}  // namespace engine
