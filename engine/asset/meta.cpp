/*
 * Reads an asset's settings file in one pass from the outside in, checking that each JSON value
 * exists and has the right type before looking inside it. The first mismatch ends the parse with a
 * message; otherwise the result is the loader's name and its settings as JSON text.
 */
#include "engine/asset/meta.hpp"

#include <nlohmann/json.hpp>

#include "engine/log/shown_text.hpp"

namespace engine::asset {

std::expected<AssetMeta, std::string> parse_asset_meta(std::span<const std::uint8_t> bytes)
{
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::unexpected(std::string("settings file is not a JSON object"));
    auto version = doc.find("meta_format_version");
    if (version == doc.end() || !version->is_string())
        return std::unexpected(std::string("settings file has no \"meta_format_version\""));
    // The version must match exactly; "1.1" is refused just like "2.0".
    if (version->get<std::string>() != meta_format_version)
        return std::unexpected("settings file has format version \"" + log::shown_text(version->get<std::string>()) +
                               "\", expected \"" + meta_format_version + "\"");
    auto asset = doc.find("asset");
    if (asset == doc.end() || !asset->is_object() || !asset->contains("Load") || !(*asset)["Load"].is_object())
        return std::unexpected(std::string("settings file has no \"asset\": {\"Load\": {...}}"));
    const auto& load = (*asset)["Load"];
    auto loader = load.find("loader");
    if (loader == load.end() || !loader->is_string() || loader->get<std::string>().empty())
        return std::unexpected(std::string("settings file names no loader"));
    AssetMeta meta{loader->get<std::string>(), "{}"};
    // Missing or null settings keep the "{}" default, while an array or a string is an error.
    if (auto settings = load.find("settings"); settings != load.end()) {
        if (!settings->is_object() && !settings->is_null())
            return std::unexpected(std::string("settings file's \"settings\" is not an object"));
        if (settings->is_object())
            meta.settings_json = settings->dump();
    }
    return meta;
}

} // namespace engine::asset
