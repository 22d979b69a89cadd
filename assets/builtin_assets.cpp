/*
 * Gives access to the files() table in two ways: through one shared registry, or by a linear
 * search for an exact path.
 */
#include "assets/builtin_assets.hpp"

namespace quorvex::builtin_assets {

std::shared_ptr<const engine::asset::EmbeddedAssetRegistry> registry()
{
    // A static local is initialised once, even if several threads make the first call together.
    static const std::shared_ptr<const engine::asset::EmbeddedAssetRegistry> shared = [] {
        auto r = std::make_shared<engine::asset::EmbeddedAssetRegistry>();
        const auto all = files();
        r->insert_all(all.data(), all.size());
        return r;
    }();
    return shared;
}

std::optional<std::span<const std::uint8_t>> find(std::string_view path)
{
    for (const auto& file : files())
        if (file.path == path)
            return std::span<const std::uint8_t>(file.data, file.size);
    return std::nullopt;
}

} // namespace quorvex::builtin_assets
