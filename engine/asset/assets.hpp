#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"

namespace engine::asset {

template <class T>
struct AssetEvent {
    enum class Kind { Added, Modified, Removed };
    Kind kind;
    AssetId<T> id;
    friend bool operator==(const AssetEvent&, const AssetEvent&) = default;
};

// The store of all assets of one type, keyed by id. Every change is recorded as an event so
// that consumers (the renderer's GPU copies, for example) can follow without polling values;
// mutable access counts as a change.
template <class T>
class Assets {
public:
    Assets() : drops_(std::make_shared<DropQueue>()) {}
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;
    Assets(Assets&&) = default;
    Assets& operator=(Assets&&) = default;

    // Stores the value under a new id and returns the first strong handle to it; the asset is
    // freed at the next process_drops() after the last strong handle is gone.
    Handle<T> add(T value)
    {
        Handle<T> handle = reserve_handle();
        insert(handle.id(), std::move(value));
        return handle;
    }

    // A strong handle for an asset that will be inserted later.
    Handle<T> reserve_handle()
    {
        auto strong = std::make_shared<const StrongHandle>(
            UntypedAssetId{asset_type_id<T>(), next_asset_index()}, std::nullopt, drops_);
        return Handle<T>::strong(std::move(strong));
    }

    // Puts a value under an id, replacing any value there.
    void insert(AssetId<T> id, T value)
    {
        auto [it, added] = items_.insert_or_assign(id, std::move(value));
        push({added ? AssetEvent<T>::Kind::Added : AssetEvent<T>::Kind::Modified, id});
    }

    const T* get(AssetId<T> id) const
    {
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : &it->second;
    }
    const T* get(const Handle<T>& handle) const { return get(handle.id()); }

    // Marks the asset modified whether or not the caller writes through the pointer.
    T* get_mut(AssetId<T> id)
    {
        auto it = items_.find(id);
        if (it == items_.end())
            return nullptr;
        push({AssetEvent<T>::Kind::Modified, id});
        return &it->second;
    }
    T* get_mut(const Handle<T>& handle) { return get_mut(handle.id()); }

    // Mutable access that is no change for consumers: for the consumer that lets go of what only
    // it reads (the renderer, of pixels it has uploaded).
    T* get_mut_unrecorded(AssetId<T> id)
    {
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : &it->second;
    }

    std::optional<T> remove(AssetId<T> id)
    {
        auto it = items_.find(id);
        if (it == items_.end())
            return std::nullopt;
        std::optional<T> value(std::move(it->second));
        items_.erase(it);
        push({AssetEvent<T>::Kind::Removed, id});
        return value;
    }
    std::optional<T> remove(const Handle<T>& handle) { return remove(handle.id()); }

    bool contains(AssetId<T> id) const { return items_.contains(id); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    // In id order, which is creation order for ids the store or the server made.
    auto begin() const { return items_.cbegin(); }
    auto end() const { return items_.cend(); }

    // Frees the assets whose last strong handle was dropped; returns their ids. A store registered
    // with an asset server is drained by the server's apply_loaded instead, which also forgets
    // the load states of the freed assets.
    std::vector<AssetId<T>> process_drops()
    {
        std::vector<AssetId<T>> freed;
        for (AssetIndex index : drops_->take()) {
            AssetId<T> id{index};
            if (remove(id))
                freed.push_back(id);
        }
        return freed;
    }

    const std::vector<AssetEvent<T>>& events() const { return events_; }
    std::vector<AssetEvent<T>> take_events() { return std::exchange(events_, {}); }

    const std::shared_ptr<DropQueue>& drop_queue() const { return drops_; }

private:
    void push(AssetEvent<T> event)
    {
        // Repeated mutable access between two drains is one modification for the consumer.
        if (event.kind == AssetEvent<T>::Kind::Modified && !events_.empty() && events_.back() == event)
            return;
        events_.push_back(event);
    }

    std::map<AssetId<T>, T> items_;
    std::vector<AssetEvent<T>> events_;
    std::shared_ptr<DropQueue> drops_;
};

} // namespace engine::asset
