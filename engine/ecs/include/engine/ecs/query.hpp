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
// while iterating (use Commands). The storages it reads are put in spawn order when it is built,
// never later, so what one query handed out stays in place while other queries iterate.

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

// The per-entity steps of iteration must inline into the loop; at -O2 g++ otherwise keeps some
// of them as calls, which costs more than the memory traffic of the loop itself.
#define QV_ECS_INLINE [[gnu::always_inline]] inline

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
    Ref(const T& value, ComponentTicks ticks, Tick last_run, Tick this_run)
        : value_(&value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return ticks_.is_added(last_run_, this_run_); }
    bool is_changed() const { return ticks_.is_changed(last_run_, this_run_); }
    Tick last_changed() const { return ticks_.changed; }

private:
    const T* value_;
    ComponentTicks ticks_;
    Tick last_run_, this_run_;
};

template <class T>
class Mut {
public:
    Mut(T& value, Tick added, Tick& changed, Tick last_run, Tick this_run)
        : value_(&value), added_(added), changed_(&changed), last_run_(last_run), this_run_(this_run) {}
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    T& get() const {
        *changed_ = this_run_;
        return *value_;
    }
    const T& read() const { return *value_; }
    void set_changed() const { *changed_ = this_run_; }
    bool is_added() const { return tick_is_newer(added_, last_run_, this_run_); }
    bool is_changed() const { return tick_is_newer(*changed_, last_run_, this_run_); }

private:
    T* value_;
    Tick added_;
    Tick* changed_;
    Tick last_run_, this_run_;
};

namespace detail {

// A cursor over one storage, built when iteration starts: raw pointers, so the per-entity loop
// keeps them in registers. For the term that drives iteration (`Drives`) the slot is the loop index.
template <class T>
struct Column {
    StorageBase::SparseView sparse;
    T* values = nullptr;
    Tick* added = nullptr;
    Tick* changed = nullptr;

    template <bool Drives>
    QV_ECS_INLINE std::uint32_t slot(std::uint32_t index, std::uint32_t i) const {
        if constexpr (Drives) {
            return i;
        } else {
            return sparse.find(index);
        }
    }
    QV_ECS_INLINE T& value(std::uint32_t d) const {
        if constexpr (std::is_empty_v<T>) {
            (void)d;
            return *values;
        } else {
            return values[d];
        }
    }
};

template <class T>
Column<T> column_of(Storage<T>* s) {
    if (!s) return {};
    return {s->sparse(), s->values(), s->added_ticks(), s->changed_ticks()};
}

// Each term: its Item (void for filters), the storage it requires (a candidate to drive
// iteration), a Cursor built per iteration, match() (finds the dense slot; i is the driver's loop
// index, or StorageBase::none for a lookup by id) and fetch().
template <class Term>
struct QueryTerm;

template <>
struct QueryTerm<Entity> {
    using Item = Entity;
    struct Cursor {};
    void init(World&) {}
    StorageBase* required() const { return nullptr; }
    bool missing() const { return false; }
    Cursor cursor(Tick, Tick) const { return {}; }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor&, std::uint32_t, std::uint32_t, std::uint32_t&) { return true; }
    QV_ECS_INLINE static Entity fetch(const Cursor&, Entity e, std::uint32_t) { return e; }
};

template <class T>
struct StorageTerm {
    static constexpr bool can_drive = true;
    Storage<T>* storage = nullptr;
    void init(World& w);
    StorageBase* required() const { return storage; }
    bool missing() const { return storage == nullptr; }
};

template <class T>
struct OptionalStorageTerm {
    Storage<T>* storage = nullptr;
    void init(World& w);
    StorageBase* required() const { return nullptr; }
    bool missing() const { return false; }
};

template <class T>
struct TickedCursor {
    Column<T> col;
    Tick last_run = 0;
    Tick this_run = 0;
};

template <bool Drives, class T>
QV_ECS_INLINE bool match_required(const Column<T>& c, std::uint32_t index, std::uint32_t i, std::uint32_t& d) {
    d = c.template slot<Drives>(index, i);
    return d != StorageBase::none;
}

template <class T>
struct QueryTerm<T&> : StorageTerm<T> {
    using Item = T&;
    using Cursor = TickedCursor<T>;
    Cursor cursor(Tick last, Tick now) const {
        return {column_of(this->storage), last, now};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t& d) {
        return match_required<Drives>(c.col, index, i, d);
    }
    QV_ECS_INLINE static T& fetch(const Cursor& c, Entity, std::uint32_t d) {
        c.col.changed[d] = c.this_run;
        return c.col.value(d);
    }
};

template <class T>
struct QueryTerm<const T&> : StorageTerm<T> {
    using Item = const T&;
    using Cursor = Column<T>;
    Cursor cursor(Tick, Tick) const { return column_of(this->storage); }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t& d) {
        return match_required<Drives>(c, index, i, d);
    }
    QV_ECS_INLINE static const T& fetch(const Cursor& c, Entity, std::uint32_t d) { return c.value(d); }
};

template <class T>
struct QueryTerm<Ref<T>> : StorageTerm<T> {
    using Item = Ref<T>;
    using Cursor = TickedCursor<T>;
    Cursor cursor(Tick last, Tick now) const {
        return {column_of(this->storage), last, now};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t& d) {
        return match_required<Drives>(c.col, index, i, d);
    }
    QV_ECS_INLINE static Ref<T> fetch(const Cursor& c, Entity, std::uint32_t d) {
        return Ref<T>(c.col.value(d), ComponentTicks{c.col.added[d], c.col.changed[d]}, c.last_run, c.this_run);
    }
};

template <class T>
struct QueryTerm<Mut<T>> : StorageTerm<T> {
    using Item = Mut<T>;
    using Cursor = TickedCursor<T>;
    Cursor cursor(Tick last, Tick now) const {
        return {column_of(this->storage), last, now};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t& d) {
        return match_required<Drives>(c.col, index, i, d);
    }
    QV_ECS_INLINE static Mut<T> fetch(const Cursor& c, Entity, std::uint32_t d) {
        return Mut<T>(c.col.value(d), c.col.added[d], c.col.changed[d], c.last_run, c.this_run);
    }
};

// Optional access; T is const for the read-only forms.
template <class T>
struct OptionalTerm : OptionalStorageTerm<std::remove_const_t<T>> {
    using Cursor = TickedCursor<std::remove_const_t<T>>;
    Cursor cursor(Tick last, Tick now) const {
        return {column_of(this->storage), last, now};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t, std::uint32_t& d) {
        d = c.col.sparse.find(index);
        return true;
    }
    QV_ECS_INLINE static T* pointer(const Cursor& c, std::uint32_t d) {
        if (d == StorageBase::none) return nullptr;
        if constexpr (!std::is_const_v<T>) c.col.changed[d] = c.this_run;
        return &c.col.value(d);
    }
};

template <class T>
struct QueryTerm<T*> : OptionalTerm<T> {
    using Item = T*;
    QV_ECS_INLINE static T* fetch(const typename OptionalTerm<T>::Cursor& c, Entity, std::uint32_t d) {
        return OptionalTerm<T>::pointer(c, d);
    }
};

template <class T>
struct QueryTerm<Option<T&>> : OptionalTerm<T> {
    using Item = Option<T&>;
    QV_ECS_INLINE static Option<T&> fetch(const typename OptionalTerm<T>::Cursor& c, Entity, std::uint32_t d) {
        return Option<T&>::from_ptr(OptionalTerm<T>::pointer(c, d));
    }
};

template <class T>
struct QueryTerm<Has<T>> : OptionalTerm<const T> {
    using Item = bool;
    QV_ECS_INLINE static bool fetch(const typename OptionalTerm<const T>::Cursor&, Entity, std::uint32_t d) {
        return d != StorageBase::none;
    }
};

template <class T>
struct QueryTerm<With<T>> : StorageTerm<T> {
    using Item = void;
    using Cursor = Column<T>;
    Cursor cursor(Tick, Tick) const { return column_of(this->storage); }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t&) {
        return c.template slot<Drives>(index, i) != StorageBase::none;
    }
};

template <class T>
struct QueryTerm<Without<T>> : OptionalStorageTerm<T> {
    using Item = void;
    using Cursor = StorageBase::SparseView;
    Cursor cursor(Tick, Tick) const {
        return this->storage ? this->storage->sparse() : StorageBase::SparseView{};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t, std::uint32_t&) {
        return c.find(index) == StorageBase::none;
    }
};

template <class T, bool Added>
struct TickFilter : StorageTerm<T> {
    using Item = void;
    using Cursor = TickedCursor<T>;
    Cursor cursor(Tick last, Tick now) const {
        return {column_of(this->storage), last, now};
    }
    template <bool Drives>
    QV_ECS_INLINE static bool match(const Cursor& c, std::uint32_t index, std::uint32_t i, std::uint32_t&) {
        std::uint32_t d = c.col.template slot<Drives>(index, i);
        if (d == StorageBase::none) return false;
        return tick_is_newer(Added ? c.col.added[d] : c.col.changed[d], c.last_run, c.this_run);
    }
};
template <class T>
struct QueryTerm<Changed<T>> : TickFilter<T, false> {};
template <class T>
struct QueryTerm<Added<T>> : TickFilter<T, true> {};

// Terms that require a component: over the prefix where their storage is aligned with the driver's,
// their slot is the loop index.
template <class Term>
inline constexpr bool requires_component = requires { QueryTerm<Term>::can_drive; };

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
    using Cursors = std::tuple<typename detail::QueryTerm<Terms>::Cursor...>;

    Query(World& world, Tick last_run, Tick this_run);

    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Item;
        iterator() = default;
        iterator(const Query* q, std::size_t i, std::size_t end) : i_(i), end_(end) {
            if (i_ < end_) {
                cursors_ = q->make_cursors();
                indices_ = q->driver_ ? q->driver_->indices() : q->all_->data();
                world_ = q->world_;
                driver_term_ = q->driver_term_;
                aligned_end_ = q->aligned_extent(end_);
                settle();
            }
        }
        Item operator*() const {
            std::uint32_t index = indices_[i_];
            // Read through the world each time: commands spawned in the loop can grow the slot table.
            return unwrap(fetch_terms(cursors_, Entity{index, world_->entity_slots()[index].generation}, slots_,
                                      std::index_sequence_for<Terms...>{}));
        }
        iterator& operator++() {
            ++i_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        QV_ECS_INLINE void settle() {
            // Within the aligned prefix every required slot is the loop index, known at compile
            // time; past it the driving term is a run-time choice.
            while (i_ < aligned_end_) {
                if (match_terms<term_count, true>(cursors_, indices_[i_], std::uint32_t(i_), slots_,
                                                  std::index_sequence_for<Terms...>{}))
                    return;
                ++i_;
            }
            while (i_ < end_ && !match_with_driver(cursors_, driver_term_, indices_[i_], std::uint32_t(i_), slots_))
                ++i_;
        }
        std::size_t i_ = 0;
        std::size_t end_ = 0;
        std::size_t aligned_end_ = 0;
        const std::uint32_t* indices_ = nullptr;
        const World* world_ = nullptr;
        std::size_t driver_term_ = term_count;
        Cursors cursors_{};
        Slots slots_{};
    };

    iterator begin() const {
        std::size_t n = prepare();
        return iterator(this, 0, n);
    }
    iterator end() const {
        std::size_t n = extent();
        return iterator(this, n, n);
    }
    const Query& iter() const { return *this; }

    // Calls f with the item's parts spread as arguments (or with the single item).
    template <class F>
    void each(F&& f) const {
        std::size_t n = prepare();
        if (n == 0) return;
        const Cursors cursors = make_cursors();
        if (driver_) {
            // Where every required storage holds the same entities in the same order as the
            // driver's (the usual case for entities spawned together), all of them are read at the
            // loop index. Past that prefix: one loop per possible driving term, so the driver's
            // slot is the loop index with no per-entity test of which term drives.
            std::size_t aligned = aligned_extent(n);
            if (aligned > 0) each_in<term_count, true>(f, cursors, 0, aligned);
            if (aligned < n) {
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (void)((I == driver_term_ && (each_in<I, false>(f, cursors, aligned, n), true)) || ...);
                }(std::index_sequence_for<Terms...>{});
            }
        } else {
            Slots slots{};
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t index = (*all_)[i];
                if (!match_terms<term_count>(cursors, index, 0, slots, std::index_sequence_for<Terms...>{})) continue;
                call(f, fetch_terms(cursors, world_->entity_at(index), slots, std::index_sequence_for<Terms...>{}));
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
    // Driver slots [from, to). D: the driving term; Aligned: every required term is read at the
    // loop index (D is then unused). Out of line, so the loop has the registers to itself whatever
    // the code around each() keeps live; the cursors are copied in so that the loop's own stores
    // (change ticks are plain integers) cannot be taken to overwrite them.
    template <std::size_t D, bool Aligned, class F>
    [[gnu::noinline]] void each_in(F& f, const Cursors& shared_cursors, std::size_t from, std::size_t to) const {
        if constexpr (Aligned || can_drive<D>()) {
            const Cursors cursors = shared_cursors;
            const std::uint32_t* indices = driver_->indices();
            Slots slots{};
            for (std::size_t i = from; i < to; ++i) {
                std::uint32_t index = indices[i];
                if (!match_terms<D, Aligned>(cursors, index, std::uint32_t(i), slots, std::index_sequence_for<Terms...>{}))
                    continue;
                // The slot table is read afresh: commands spawned by f can grow it.
                call(f, fetch_terms(cursors, Entity{index, world_->entity_slots()[index].generation}, slots,
                                    std::index_sequence_for<Terms...>{}));
            }
        }
    }
    template <std::size_t D>
    static constexpr bool can_drive() {
        if constexpr (D < term_count) {
            return detail::requires_component<std::tuple_element_t<D, std::tuple<Terms...>>>;
        } else {
            return false;
        }
    }
    // The number of leading driver slots at which every required storage is aligned with the
    // driver's (see StorageBase::aligned_prefix); at most n.
    std::size_t aligned_extent(std::size_t n) const {
        if (!driver_) return 0;
        std::size_t aligned = n;
        for_each_term([&](const auto& term) {
            if constexpr (requires { term.can_drive; }) {
                if (term.storage && aligned > 0)
                    aligned = std::min<std::size_t>(aligned, driver_->aligned_prefix(*term.storage));
            }
        });
        return aligned;
    }
    template <class F>
    void for_each_term(F&& f) const {
        std::apply([&](const auto&... t) { (f(t), ...); }, terms_);
    }

    template <class F>
    QV_ECS_INLINE static void call(F& f, Tuple&& items) {
        if constexpr (std::tuple_size_v<Tuple> == 1) {
            f(std::get<0>(std::move(items)));
        } else {
            std::apply(f, std::move(items));
        }
    }
    // The number of candidates.
    std::size_t prepare() const;
    std::size_t extent() const { return missing_ ? 0 : driver_ ? driver_->size() : all_ ? all_->size() : 0; }
    Cursors make_cursors() const {
        return std::apply([&](const auto&... t) { return Cursors{t.cursor(last_run_, this_run_)...}; }, terms_);
    }

    QV_ECS_INLINE static bool match_with_driver(const Cursors& c, std::size_t driver_term, std::uint32_t index,
                                                std::uint32_t i, Slots& slots) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return ((I == driver_term
                         ? detail::QueryTerm<Terms>::template match<true>(std::get<I>(c), index, i, slots[I])
                         : detail::QueryTerm<Terms>::template match<false>(std::get<I>(c), index, i, slots[I])) &&
                    ...);
        }(std::index_sequence_for<Terms...>{});
    }
    QV_ECS_INLINE static Item unwrap(Tuple&& t) {
        if constexpr (std::tuple_size_v<Tuple> == 1) {
            return std::get<0>(std::move(t));
        } else {
            return std::move(t);
        }
    }


    // D: the driving term (term_count: none, every term looks the entity up). Aligned: every
    // required term's slot is the loop index.
    template <std::size_t D, bool Aligned = false, std::size_t... I>
    QV_ECS_INLINE static bool match_terms(const Cursors& c, std::uint32_t index, std::uint32_t i, Slots& slots,
                                          std::index_sequence<I...>) {
        return (detail::QueryTerm<Terms>::template match<I == D || (Aligned && detail::requires_component<Terms>)>(
                    std::get<I>(c), index, i, slots[I]) &&
                ...);
    }
    template <std::size_t... I>
    QV_ECS_INLINE static Tuple fetch_terms(const Cursors& c, Entity e, const Slots& slots, std::index_sequence<I...>) {
        return std::tuple_cat(fetch_one<I>(c, e, slots[I])...);
    }
    template <std::size_t I>
    QV_ECS_INLINE static auto fetch_one(const Cursors& c, Entity e, std::uint32_t d) {
        using TermT = std::tuple_element_t<I, std::tuple<detail::QueryTerm<Terms>...>>;
        if constexpr (std::is_void_v<typename TermT::Item>) {
            return std::tuple<>();
        } else {
            return std::tuple<typename TermT::Item>(TermT::fetch(std::get<I>(c), e, d));
        }
    }
    bool match_entity(Entity e, Slots& slots) const;

    World* world_;
    Tick last_run_;
    Tick this_run_;
    std::tuple<detail::QueryTerm<Terms>...> terms_;
    StorageBase* driver_ = nullptr;
    std::size_t driver_term_ = term_count;
    bool missing_ = false;
    // Used only when no term requires a component: every live entity, in spawn order.
    mutable const std::vector<std::uint32_t>* all_ = nullptr;
};

// ---- definitions (World is complete here) ----------------------------------------------

namespace detail {
template <class T>
void StorageTerm<T>::init(World& w) {
    storage = w.storage<T>();
}
template <class T>
void OptionalStorageTerm<T>::init(World& w) {
    storage = w.storage<T>();
}
}  // namespace detail

template <class... Terms>
Query<Terms...>::Query(World& world, Tick last_run, Tick this_run)
    : world_(&world), last_run_(last_run), this_run_(this_run) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&](auto& t) {
                t.init(world);
                if (t.missing()) missing_ = true;
                if (StorageBase* s = t.required()) {
                    if (!driver_ || s->size() < driver_->size()) {
                        driver_ = s;
                        driver_term_ = I;
                    }
                }
            }(std::get<I>(terms_)),
            ...);
    }(std::index_sequence_for<Terms...>{});
    if (missing_) {
        driver_ = nullptr;
        driver_term_ = term_count;
        return;
    }
    // Spawn order is restored here, before the query can hand out anything, and never while one
    // iterates: a system's parameters are all built before it runs, so a reference one query gave
    // stays valid while another of the same system walks the same storage.
    for_each_term([&](const auto& term) {
        if constexpr (requires { term.storage; }) {
            if (term.storage && term.storage->needs_sort()) [[unlikely]]
                term.storage->sort(world_->entity_slots());
        }
    });
}

template <class... Terms>
std::size_t Query<Terms...>::prepare() const {
    if (missing_) return 0;
    if (!driver_) {
        all_ = &world_->live_in_spawn_order();
        return all_->size();
    }
    return driver_->size();
}

template <class... Terms>
bool Query<Terms...>::match_entity(Entity e, Slots& slots) const {
    if (missing_ || !world_->contains(e)) return false;
    return match_terms<term_count>(make_cursors(), e.index, 0, slots, std::index_sequence_for<Terms...>{});
}

template <class... Terms>
bool Query<Terms...>::contains(Entity e) const {
    Slots slots{};
    return match_entity(e, slots);
}

template <class... Terms>
auto Query<Terms...>::get(Entity e) const -> Option<Item> {
    Slots slots{};
    if (!match_entity(e, slots)) return Option<Item>();
    return Option<Item>(unwrap(fetch_terms(make_cursors(), e, slots, std::index_sequence_for<Terms...>{})));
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
