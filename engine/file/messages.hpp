#pragma once

// The module's refusals, worded in one place. Internal to engine/file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/file/regular_file.hpp"

namespace engine::file::messages {

Refusal missing(const std::filesystem::path& path);
Refusal not_a_file(const std::filesystem::path& path);
// A link where only a file is taken, and one that leads back to itself.
Refusal a_link(const std::filesystem::path& path);
Refusal link_in_a_circle(const std::filesystem::path& path);
Refusal too_large(const std::filesystem::path& path, std::uintmax_t max_size);
// "Could not <what> "<path>": <the system's words for error>".
Refusal failed(const std::string& what, const std::filesystem::path& path, int error);

// Why a file is not replaced where it stands.
Refusal kept_not_a_file(const std::filesystem::path& path);
Refusal kept_link_to_not_a_file(const std::filesystem::path& path, const std::filesystem::path& target);
Refusal kept_link_to_nothing(const std::filesystem::path& path);
Refusal kept_link_in_a_circle(const std::filesystem::path& path);

} // namespace engine::file::messages
