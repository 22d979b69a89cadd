#pragma once

// The folders the player's files live in, which the player may move or delete while the program
// runs: whoever writes there makes them again, and may say which it made.

#include <expected>
#include <filesystem>
#include <optional>

#include "engine/file/regular_file.hpp"

namespace engine::file {

// Makes `folder` and whichever of its parents are missing. Gives the outermost folder this call
// made, or nothing when `folder` was there already (a link to a folder counts as one). Fails
// (a Failed refusal, "Could not create the folder ...") where a folder cannot be made or something
// else stands at `folder`; folders made before the failure stay.
std::expected<std::optional<std::filesystem::path>, Refusal> make_folders(const std::filesystem::path& folder);

} // namespace engine::file
