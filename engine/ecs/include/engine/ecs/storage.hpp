#pragma once
// Sparse-set component storage: a paged sparse array maps entity index -> dense slot; the dense
// arrays (entities, ticks, values) are packed so iteration walks memory in order.

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine {

namespace detail {
// Memory for the dense arrays. Large arrays get their own mapping, backed by huge pages where the
// system allows (fewer TLB misses on a long pass), and start at a different cache-line offset
// within the page each time: arrays that a query walks side by side would otherwise all start at
// the same page offset, and their reads and writes would contend for the same cache sets.
void* allocate_column(std::size_t bytes, std::size_t align);
void free_column(void* p, std::size_t bytes, std::size_t align) noexcept;
}  // namespace detail

template <class T>
struct ColumnAllocator {
    using value_type = T;
    ColumnAllocator() = default;
    template <class U>
    ColumnAllocator(const ColumnAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_column(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { detail::free_column(p, n * sizeof(T), alignof(T)); }
    template <class U>
    bool operator==(const ColumnAllocator<U>&) const {
        return true;
    }
};

template <class T>
using DenseArray = std::vector<T, ColumnAllocator<T>>;

class StorageBase {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    static constexpr std::uint32_t page_bits = 12;
    static constexpr std::uint32_t page_mask = (1u << page_bits) - 1;

    // A raw view of the sparse pages for tight loops (valid until the storage changes shape).
    struct SparseView {
        const std::unique_ptr<std::uint32_t[]>* pages = nullptr;
        std::size_t count = 0;
        [[gnu::always_inline]] std::uint32_t find(std::uint32_t entity_index) const {
            std::uint32_t page = entity_index >> page_bits;
            if (page >= count || !pages[page]) return none;
            return pages[page][entity_index & page_mask];
        }
    };
    SparseView sparse() const { return {pages_.data(), pages_.size()}; }

    explicit StorageBase(TypeIndex type) : type_(type) {}
    virtual ~StorageBase();
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;

    TypeIndex type() const { return type_; }
    std::size_t size() const { return dense_.size(); }
    bool empty() const { return dense_.empty(); }
    // Entity slot indices in dense order (the generation lives in the world).
    const std::uint32_t* indices() const { return dense_.data(); }
    // Added and changed ticks are separate arrays: a mutable pass writes only the changed ones.
    Tick* added_ticks() { return added_.data(); }
    const Tick* added_ticks() const { return added_.data(); }
    Tick* changed_ticks() { return changed_.data(); }
    const Tick* changed_ticks() const { return changed_.data(); }
    ComponentTicks ticks_at(std::uint32_t dense) const { return {added_[dense], changed_[dense]}; }

    [[gnu::always_inline]] std::uint32_t dense_index(std::uint32_t entity_index) const {
        std::uint32_t page = entity_index >> page_bits;
        if (page >= pages_.size() || !pages_[page]) return none;
        return pages_[page][entity_index & page_mask];
    }
    bool contains(std::uint32_t entity_index) const { return dense_index(entity_index) != none; }

    // Removes the entity's value (swap-and-pop); returns false when it had none.
    bool remove(std::uint32_t entity_index);

    // True when the dense order no longer follows spawn order (after a swap-and-pop or an insert
    // for an entity spawned before the last one stored).
    bool needs_sort() const { return unordered_; }
    // Restores spawn order; `slots` is the world's entity table.
    void sort(const EntitySlot* slots);

    // How many leading dense slots hold the same entities, in the same order, as `other`'s. Over
    // that prefix a query reads both storages at the loop index with no sparse lookup. Kept per
    // pair until either storage changes shape, so a world at rest pays for the comparison once.
    std::uint32_t aligned_prefix(const StorageBase& other) const;

    void clamp_ticks(Tick now) {
        for (Tick& t : added_) clamp_tick(t, now);
        for (Tick& t : changed_) clamp_tick(t, now);
    }

    // Type-erased access for code that only knows the type index (required components, tools).
    virtual void* value_ptr(std::uint32_t dense) = 0;

protected:
    // Appends a dense slot for the entity; the caller appends the value.
    std::uint32_t push_slot(std::uint32_t entity_index, std::uint64_t seq, Tick tick) {
        auto d = std::uint32_t(dense_.size());
        ++shape_;
        dense_.push_back(entity_index);
        added_.push_back(tick);
        changed_.push_back(tick);
        std::uint32_t page = entity_index >> page_bits;
        if (page >= pages_.size() || !pages_[page]) [[unlikely]]
            add_page(page);
        pages_[page][entity_index & page_mask] = d;
        if (seq < last_seq_) {
            unordered_ = true;
        } else {
            last_seq_ = seq;
        }
        return d;
    }
    virtual void swap_pop_values(std::uint32_t dense) = 0;
    virtual void permute_values(const std::vector<std::uint32_t>& order) = 0;

    TypeIndex type_;
    std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
    DenseArray<std::uint32_t> dense_;
    DenseArray<Tick> added_;
    DenseArray<Tick> changed_;
    std::uint64_t last_seq_ = 0;
    // Bumped whenever an entity is added, removed or moved in the dense arrays.
    std::uint64_t shape_ = 0;
    bool unordered_ = false;

private:
    void add_page(std::uint32_t page);

    struct PrefixMemo {
        const StorageBase* other = nullptr;
        std::uint64_t shape = 0;
        std::uint64_t other_shape = 0;
        std::uint32_t prefix = 0;
    };
    mutable std::array<PrefixMemo, 4> prefix_memo_{};
    mutable std::uint32_t prefix_memo_next_ = 0;
};

template <class T>
class Storage final : public StorageBase {
public:
    static constexpr bool is_tag = std::is_empty_v<T>;

    explicit Storage(TypeIndex type) : StorageBase(type) {}

    T* get(std::uint32_t entity_index) {
        std::uint32_t d = dense_index(entity_index);
        return d == none ? nullptr : at(d);
    }
    // The value array (for a tag type, its single shared instance).
    T* values() {
        if constexpr (is_tag) {
            return &tag_;
        } else {
            return values_.data();
        }
    }
    [[gnu::always_inline]] T* at(std::uint32_t dense) {
        if constexpr (is_tag) {
            (void)dense;
            return &tag_;
        } else {
            return &values_[dense];
        }
    }

    // Adds a value for an entity known not to have one (a fresh spawn).
    template <class... Args>
    void push_new(Entity e, std::uint64_t seq, Tick tick, Args&&... args) {
        if constexpr (!is_tag) values_.emplace_back(std::forward<Args>(args)...);
        push_slot(e.index, seq, tick);
    }

    // Inserts or replaces. Returns true when the entity did not have the component before.
    template <class... Args>
    bool emplace(Entity e, std::uint64_t seq, Tick tick, Args&&... args) {
        std::uint32_t d = dense_index(e.index);
        if (d != none) {
            if constexpr (!is_tag) {
                std::destroy_at(&values_[d]);
                std::construct_at(&values_[d], std::forward<Args>(args)...);
            }
            changed_[d] = tick;
            return false;
        }
        if constexpr (!is_tag) values_.emplace_back(std::forward<Args>(args)...);
        push_slot(e.index, seq, tick);
        return true;
    }

    void* value_ptr(std::uint32_t dense) override { return at(dense); }

private:
    void swap_pop_values(std::uint32_t dense) override {
        if constexpr (!is_tag) {
            if (dense + 1 != values_.size()) {
                std::destroy_at(&values_[dense]);
                std::construct_at(&values_[dense], std::move(values_.back()));
            }
            values_.pop_back();
        } else {
            (void)dense;
        }
    }
    void permute_values(const std::vector<std::uint32_t>& order) override {
        if constexpr (!is_tag) {
            DenseArray<T> sorted;
            sorted.reserve(values_.size());
            for (std::uint32_t from : order) sorted.push_back(std::move(values_[from]));
            values_.swap(sorted);
        } else {
            (void)order;
        }
    }

    DenseArray<T> values_;
    struct NoTag {};
    [[no_unique_address]] std::conditional_t<is_tag, T, NoTag> tag_{};
};

}  // namespace engine
