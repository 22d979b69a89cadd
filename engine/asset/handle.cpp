/*
 * Hands out process-wide asset indices and names load states for messages.
 */
#include "engine/asset/handle.hpp"
#include "engine/asset/load_state.hpp"

namespace engine::asset {

AssetIndex next_asset_index()
{
    // Starts at 1 because 0 is the invalid id; relaxed order suffices, as only uniqueness matters.
    static std::atomic<AssetIndex> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

const char* to_string(LoadState::Kind kind)
{
    switch (kind) {
    case LoadState::Kind::NotLoaded: return "NotLoaded";
    case LoadState::Kind::Loading: return "Loading";
    case LoadState::Kind::Loaded: return "Loaded";
    case LoadState::Kind::Failed: return "Failed";
    }
    return "?";
}

} // namespace engine::asset
