#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/asset_path.hpp"

namespace engine::asset {

// Identity of an asset type without RTTI: the address of a per-type variable.
struct AssetTypeId {
    const void* key = nullptr;
    const char* name = "";
    friend bool operator==(AssetTypeId a, AssetTypeId b) { return a.key == b.key; }
};

template <class T>
struct AssetTypeName {
    // Specialise (or give T a static `asset_type_name`) for readable error texts.
    static const char* get()
    {
        if constexpr (requires { T::asset_type_name; })
            return T::asset_type_name;
        else
            return "asset";
    }
};

template <class T>
AssetTypeId asset_type_id()
{
    static const char tag = 0;
    return AssetTypeId{&tag, AssetTypeName<T>::get()};
}

using AssetIndex = std::uint64_t;

// Indices come from one process-wide counter and are never reused, so an id names one asset for
// the life of the process. Indices with the top bit set are chosen by code (fixed handles).
AssetIndex next_asset_index();
inline constexpr AssetIndex fixed_asset_index_bit = AssetIndex{1} << 63;

template <class T>
struct AssetId {
    AssetIndex index = 0;

    static constexpr AssetId fixed(std::uint32_t n) { return AssetId{fixed_asset_index_bit | n}; }
    bool is_valid() const { return index != 0; }
    friend auto operator<=>(const AssetId&, const AssetId&) = default;
};

struct UntypedAssetId {
    AssetTypeId type;
    AssetIndex index = 0;

    template <class T>
    static UntypedAssetId of(AssetId<T> id) { return {asset_type_id<T>(), id.index}; }

    friend bool operator==(const UntypedAssetId& a, const UntypedAssetId& b)
    {
        return a.type == b.type && a.index == b.index;
    }
};

// Receives the ids of assets whose last strong handle went away; the store drains it.
class DropQueue {
public:
    void push(AssetIndex index)
    {
        std::lock_guard lock(mutex_);
        dropped_.push_back(index);
    }
    std::vector<AssetIndex> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(dropped_, {});
    }

private:
    std::mutex mutex_;
    std::vector<AssetIndex> dropped_;
};

// Shared by every strong copy of one handle. Its destruction frees the asset (via the drop queue).
class StrongHandle {
public:
    StrongHandle(UntypedAssetId id, std::optional<AssetPath> path, std::shared_ptr<DropQueue> drops)
        : id_(id), path_(std::move(path)), drops_(std::move(drops))
    {
    }
    StrongHandle(const StrongHandle&) = delete;
    StrongHandle& operator=(const StrongHandle&) = delete;
    ~StrongHandle()
    {
        if (drops_)
            drops_->push(id_.index);
    }

    UntypedAssetId id() const { return id_; }
    const std::optional<AssetPath>& path() const { return path_; }

private:
    UntypedAssetId id_;
    std::optional<AssetPath> path_;
    std::shared_ptr<DropQueue> drops_;
};

class UntypedHandle;

// A typed reference to an asset. Copying a strong handle shares ownership; a weak handle is only
// an id. The default handle has the invalid id 0 and names no asset.
template <class T>
class Handle {
public:
    Handle() = default;

    static Handle weak(AssetId<T> id) { return Handle(id, nullptr); }
    static Handle strong(std::shared_ptr<const StrongHandle> strong)
    {
        AssetId<T> id{strong->id().index};
        return Handle(id, std::move(strong));
    }

    AssetId<T> id() const { return id_; }
    UntypedAssetId untyped_id() const { return UntypedAssetId::of(id_); }
    bool is_strong() const { return strong_ != nullptr; }
    bool is_valid() const { return id_.is_valid(); }
    Handle weak_copy() const { return weak(id_); }
    const AssetPath* path() const { return strong_ && strong_->path() ? &*strong_->path() : nullptr; }
    UntypedHandle untyped() const;

    const std::shared_ptr<const StrongHandle>& strong_ref() const { return strong_; }

    friend bool operator==(const Handle& a, const Handle& b) { return a.id_ == b.id_; }

private:
    Handle(AssetId<T> id, std::shared_ptr<const StrongHandle> strong) : id_(id), strong_(std::move(strong)) {}

    AssetId<T> id_;
    std::shared_ptr<const StrongHandle> strong_;
};

// A handle whose asset type is known only at run time (progress trackers hold these).
class UntypedHandle {
public:
    UntypedHandle() = default;
    UntypedHandle(UntypedAssetId id, std::shared_ptr<const StrongHandle> strong)
        : id_(id), strong_(std::move(strong))
    {
    }

    UntypedAssetId id() const { return id_; }
    bool is_strong() const { return strong_ != nullptr; }
    const AssetPath* path() const { return strong_ && strong_->path() ? &*strong_->path() : nullptr; }

    template <class T>
    std::optional<Handle<T>> typed() const
    {
        if (!(id_.type == asset_type_id<T>()))
            return std::nullopt;
        return strong_ ? Handle<T>::strong(strong_) : Handle<T>::weak(AssetId<T>{id_.index});
    }

    friend bool operator==(const UntypedHandle& a, const UntypedHandle& b) { return a.id_ == b.id_; }

private:
    UntypedAssetId id_;
    std::shared_ptr<const StrongHandle> strong_;
};

template <class T>
UntypedHandle Handle<T>::untyped() const
{
    return UntypedHandle(untyped_id(), strong_);
}

} // namespace engine::asset

template <class T>
struct std::hash<engine::asset::AssetId<T>> {
    std::size_t operator()(engine::asset::AssetId<T> id) const noexcept { return std::hash<std::uint64_t>{}(id.index); }
};

template <>
struct std::hash<engine::asset::UntypedAssetId> {
    std::size_t operator()(const engine::asset::UntypedAssetId& id) const noexcept
    {
        return std::hash<std::uint64_t>{}(id.index) ^ (std::hash<const void*>{}(id.type.key) << 1);
    }
};

template <class T>
struct std::hash<engine::asset::Handle<T>> {
    std::size_t operator()(const engine::asset::Handle<T>& h) const noexcept
    {
        return std::hash<engine::asset::AssetId<T>>{}(h.id());
    }
};
