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
// left alone when they already say the same; a file that is a link stays one and the file it leads
// to is replaced, and what is not a file (a folder, FIFO, device, a link to none or to nothing) is
// left as it is and the registration fails (engine::file::Replacement).
std::expected<void, Error> register_url_scheme(const UserDirs& dirs, std::string_view identifier,
                                               std::string_view scheme,
                                               const std::filesystem::path& program);

} // namespace engine::platform
