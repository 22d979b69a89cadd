#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/asset/reader.hpp"

namespace quorvex::builtin_assets {

// Every built-in asset file and its settings file, by path relative to the assets folder.
std::span<const engine::asset::EmbeddedFile> files();

// The same files as the registry behind the embedded asset source; built once.
std::shared_ptr<const engine::asset::EmbeddedAssetRegistry> registry();

// The bytes of one built-in file, for data the program uses directly (fonts added to the font
// store without the asset server).
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

} // namespace quorvex::builtin_assets
