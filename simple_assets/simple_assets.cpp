/*
 * Reports how far the tracked assets have loaded, asking the asset server for each handle's state
 * on every call instead of caching it. The plugin registers the tracker that load_asset_collection
 * fills and state_after_assets_load polls. A handle that is not loaded holds back all_loaded
 * whatever the reason; first_failure tells a failure apart.
 */
#include "simple_assets/simple_assets.hpp"

#include "engine/ecs/entity.hpp"

namespace simple_assets {

bool AssetProgressTracker::all_loaded(const engine::asset::AssetServer& server) const
{
    for (const auto& handle : handles)
        if (!server.load_state(handle.id()).is_loaded())
            return false;
    return true;
}

std::optional<std::string> AssetProgressTracker::first_failure(const engine::asset::AssetServer& server) const
{
    for (const auto& handle : handles) {
        auto state = server.load_state(handle.id());
        if (state.is_failed())
            return state.error();
    }
    return std::nullopt;
}

float AssetProgressTracker::progress(const engine::asset::AssetServer& server) const
{
    // Avoids 0/0, which would be NaN, and agrees with all_loaded on an empty tracker.
    if (handles.empty())
        return 1.0f;
    std::size_t loaded = 0;
    for (const auto& handle : handles)
        loaded += server.load_state(handle.id()).is_loaded() ? 1 : 0;
    // Converted before dividing, since integer division would drop the fraction: 3 of 4 gives
    // 0.75.
    return float(loaded) / float(handles.size());
}

void SimpleAssetsPlugin::build(engine::App& app)
{
    app.init_resource<AssetProgressTracker>();
}

void panic_unfilled_collection()
{
    engine::panic("Unable to construct AssetCollection, all fields with asset paths must be handles.");
}

} // namespace simple_assets
