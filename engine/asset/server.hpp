#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/load_state.hpp"
#include "engine/asset/loader.hpp"
#include "engine/asset/reader.hpp"

namespace engine::asset {

struct AssetServerSettings {
    // Threads that read and decode assets off the frame thread.
    unsigned io_threads = 3;
};

// Hands out handles at once and loads behind them on an IO task pool. Finished loads wait until
// the frame thread moves them into their stores with apply_loaded<T>() (the asset plugin does that
// every frame); only then is a handle's state Loaded. A handle's state turns Failed as soon as its
// load fails. Loading and applying are safe from any thread, so systems reach the server as a
// read-only resource.
class AssetServer {
public:
    explicit AssetServer(const AssetSourceBuilders& sources, AssetServerSettings settings = {});
    ~AssetServer();
    AssetServer(const AssetServer&) = delete;
    AssetServer& operator=(const AssetServer&) = delete;
    AssetServer(AssetServer&&) noexcept = default;
    AssetServer& operator=(AssetServer&&) noexcept = default;

    // A loader registered later under an existing name or extension takes its place.
    void register_loader(std::shared_ptr<const AssetLoader> loader);

    // Handles of T from this server free their asset in this store; register before loading T.
    template <class T>
    void register_asset(const Assets<T>& store)
    {
        register_type(asset_type_id<T>(), store.drop_queue());
    }

    // "source://path#Label". Asking again for a path whose handle is still alive gives that handle.
    template <class T>
    Handle<T> load(std::string_view path) const
    {
        return *load_untyped(asset_type_id<T>(), path).template typed<T>();
    }
    UntypedHandle load_untyped(AssetTypeId type, std::string_view path) const;

    // NotLoaded for ids this server never handed out.
    LoadState load_state(UntypedAssetId id) const;
    template <class T>
    LoadState load_state(const Handle<T>& handle) const
    {
        return load_state(handle.untyped_id());
    }

    // Moves the finished loads of T into the store and frees the assets whose handles are gone.
    template <class T>
    void apply_loaded(Assets<T>& store) const
    {
        for (auto& done : take_completed(asset_type_id<T>()))
            store.insert(AssetId<T>{done.index}, std::move(done.value).template take<T>());
        for (AssetIndex index : store.drop_queue()->take()) {
            store.remove(AssetId<T>{index});
            forget(index);
        }
    }

    // No load is running; finished ones may still wait for apply_loaded.
    bool is_idle() const;
    bool has_source(std::string_view name) const;

    struct Completed {
        AssetIndex index;
        ErasedAsset value;
    };

private:
    void register_type(AssetTypeId type, std::shared_ptr<DropQueue> drops);
    std::vector<Completed> take_completed(AssetTypeId type) const;
    void forget(AssetIndex index) const;

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace engine::asset
