/*
 * Collects asset sources in a registry resource, then builds the server from them, so sources must
 * be registered before AssetPlugin is built. The later calls log an error and change nothing.
 */
#include "engine/asset/plugin.hpp"

#include "engine/asset/loaders.hpp"
#include "engine/log/log.hpp"

namespace engine::asset {

void register_asset_source(App& app, std::string name, AssetSourceBuilder builder)
{
    if (app.world().contains_resource<AssetServer>()) {
        QV_LOG_ERROR("asset source '{}' was registered after the asset server was built and is not used", name);
        return;
    }
    app.world().init_resource<AssetSourceRegistry>().builders.insert(std::move(name), std::move(builder));
}

void EmbeddedAssetPlugin::build(App& app)
{
    if (app.world().contains_resource<AssetServer>()) {
        QV_LOG_ERROR("the embedded asset source was registered after the asset server was built and is not used");
        return;
    }
    app.world().init_resource<AssetSourceRegistry>().builders.set_default(embedded_asset_source(registry));
}

void AssetPlugin::build(App& app)
{
    // This is a copy, so the file default set below does not appear in the registry.
    AssetSourceBuilders builders = app.world().init_resource<AssetSourceRegistry>().builders;
    if (!builders.default_source())
        builders.set_default(file_asset_source(file_path));
    AssetServer server(builders, settings);
    register_default_loaders(server);
    // The server must be a resource before the init_asset calls, which look it up to register each
    // store.
    app.insert_resource(std::move(server));
    init_asset<Image>(app);
    init_asset<AudioSource>(app);
    init_asset<Font>(app);
    init_asset<Shader>(app);
    init_asset<Gltf>(app);
    init_asset<GltfScene>(app);
    init_asset<GltfAnimation>(app);
}

} // namespace engine::asset
