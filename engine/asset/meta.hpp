#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace engine::asset {

// The settings file beside an asset: which loader reads it and that loader's settings.
struct AssetMeta {
    std::string loader;
    std::string settings_json = "{}";
};

inline constexpr const char* meta_format_version = "1.0";

std::expected<AssetMeta, std::string> parse_asset_meta(std::span<const std::uint8_t> bytes);

} // namespace engine::asset
