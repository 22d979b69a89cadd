#pragma once
// Folders named for the browser engine. It reads every path it is given as UTF-8 text, whatever
// GLib's file name encoding says, and puts a folder it cannot read so (a home named in Latin-1,
// say) somewhere else or aborts on it. Part of the browser engine's module.

#include <expected>
#include <filesystem>
#include <string>

namespace engine::web::folder_name {

// A name of `folder` the browser engine takes, for this process and the helper processes it
// starts: the path itself when it is UTF-8; otherwise, the folder made when missing (mode 0700,
// as the engine makes its own), the name /proc gives it through a descriptor the process keeps
// open until it ends. Fails, saying why, where the folder can be neither made nor reached so.
std::expected<std::string, std::string> for_engine(const std::filesystem::path& folder);

} // namespace engine::web::folder_name
