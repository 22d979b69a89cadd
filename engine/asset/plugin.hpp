#pragma once

#include <memory>
#include <string>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"

namespace engine::asset {

// The sources known before the asset plugin builds the server; a resource.
struct AssetSourceRegistry {
    AssetSourceBuilders builders;
};

// Registers a named source ("https"). The server is built from the sources registered when the
// asset plugin is added; a later registration is never used and is logged as an error.
void register_asset_source(App& app, std::string name, AssetSourceBuilder builder);

// Makes the files compiled into the program the default source.
struct EmbeddedAssetPlugin {
    std::shared_ptr<const EmbeddedAssetRegistry> registry;
    void build(App& app);
};

// Builds the AssetServer resource with the default loaders and the stores of their asset types.
// Without an embedded default source, paths without a source name read files below file_path.
struct AssetPlugin {
    std::string file_path = "assets";
    AssetServerSettings settings;
    void build(App& app);
};

template <class T>
void apply_loaded_assets(Res<AssetServer> server, ResMut<Assets<T>> assets)
{
    server->apply_loaded(*assets);
}

// The store of T as a resource, fed by the server every frame before Update. Safe to call for a
// type whose store already exists.
template <class T>
App& init_asset(App& app)
{
    auto& store = app.world().init_resource<Assets<T>>();
    app.world().resource_mut<AssetServer>().register_asset(store);
    app.add_systems(PreUpdate, apply_loaded_assets<T>);
    return app;
}

} // namespace engine::asset
