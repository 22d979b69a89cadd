#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/platform/dirs.hpp"
#include "engine/platform/error.hpp"

namespace engine::platform {

// The desktop entry that makes `program` the handler of `scheme` links, the link passed as one
// argument.
std::expected<std::string, Error> scheme_desktop_entry(std::string_view identifier,
                                                       std::string_view scheme,
                                                       const std::filesystem::path& program);

// Writes <data>/applications/<scheme>.desktop and makes it the default handler of the scheme in
// <config>/mimeapps.list, keeping every other entry of that file. Files are replaced atomically and
// left alone when they already say the same.
std::expected<void, Error> register_url_scheme(const UserDirs& dirs, std::string_view identifier,
                                               std::string_view scheme,
                                               const std::filesystem::path& program);

// Replaces `path` with `content` through a temporary file in the same folder.
std::expected<void, Error> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view content);

} // namespace engine::platform
