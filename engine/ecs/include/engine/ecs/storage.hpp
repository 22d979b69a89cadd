#pragma once
// Sparse-set component storage: a paged sparse array maps entity index -> dense slot; the dense
// arrays (entities, ticks, values) are packed so iteration walks memory in order.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine {

class StorageBase {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    explicit StorageBase(TypeIndex type) : type_(type) {}
    virtual ~StorageBase();
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;

    TypeIndex type() const { return type_; }
    std::size_t size() const { return dense_.size(); }
    bool empty() const { return dense_.empty(); }
    const Entity* entities() const { return dense_.data(); }
    ComponentTicks* ticks() { return ticks_.data(); }
    const ComponentTicks* ticks() const { return ticks_.data(); }

    std::uint32_t dense_index(std::uint32_t entity_index) const {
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
    // Restores spawn order; `spawn_seq` is indexed by entity index.
    void sort(const std::uint64_t* spawn_seq);

    void clamp_ticks(Tick now) {
        for (ComponentTicks& t : ticks_) {
            clamp_tick(t.added, now);
            clamp_tick(t.changed, now);
        }
    }

    // Type-erased access for code that only knows the type index (required components, tools).
    virtual void* value_ptr(std::uint32_t dense) = 0;

protected:
    static constexpr std::uint32_t page_bits = 12;
    static constexpr std::uint32_t page_mask = (1u << page_bits) - 1;

    // Appends a dense slot for `e`; the caller then appends the value.
    std::uint32_t push_slot(Entity e, std::uint64_t seq, Tick tick);
    virtual void swap_pop_values(std::uint32_t dense) = 0;
    virtual void permute_values(const std::vector<std::uint32_t>& order) = 0;

    TypeIndex type_;
    std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
    std::vector<Entity> dense_;
    std::vector<ComponentTicks> ticks_;
    std::uint64_t last_seq_ = 0;
    bool unordered_ = false;

private:
    std::uint32_t& sparse_slot(std::uint32_t entity_index);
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
    T* at(std::uint32_t dense) {
        if constexpr (is_tag) {
            (void)dense;
            return &tag_;
        } else {
            return &values_[dense];
        }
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
            ticks_[d].changed = tick;
            return false;
        }
        if constexpr (!is_tag) values_.emplace_back(std::forward<Args>(args)...);
        push_slot(e, seq, tick);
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
            std::vector<T> sorted;
            sorted.reserve(values_.size());
            for (std::uint32_t from : order) sorted.push_back(std::move(values_[from]));
            values_.swap(sorted);
        } else {
            (void)order;
        }
    }

    std::vector<T> values_;
    struct NoTag {};
    [[no_unique_address]] std::conditional_t<is_tag, T, NoTag> tag_{};
};

}  // namespace engine
