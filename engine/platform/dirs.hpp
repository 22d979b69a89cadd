#pragma once

#include <expected>
#include <filesystem>

#include "engine/platform/error.hpp"

namespace engine::platform {

// The per-user folders the program keeps its files in. All three must resolve: a session without
// a home cannot be trusted to keep any of them.
struct UserDirs {
    std::filesystem::path home;
    std::filesystem::path config; // $XDG_CONFIG_HOME, default ~/.config
    std::filesystem::path data;   // $XDG_DATA_HOME, default ~/.local/share
};

// Fails with a not-found error carrying "Could not identify config directory".
std::expected<UserDirs, Error> user_dirs();

// The folder the single-instance socket lives in ($XDG_RUNTIME_DIR), when the session has one.
std::expected<std::filesystem::path, Error> runtime_dir();

// The running executable's absolute path.
std::expected<std::filesystem::path, Error> executable_path();

// The file the program was started from, the one to launch it again and the one an update
// replaces. Run from an AppImage, the executable lies in the image's mount, a file system of its
// own that is gone once the program ends, and the runtime names the image in $APPIMAGE and its
// mount in $APPDIR. Every program started from there inherits both, and anyone may set them, so:
// - unset, relative, or naming a folder `executable` does not lie in: they are another program's,
//   and the file is `executable` itself;
// - naming a folder that holds `executable`: they count only when that folder is not "/", is the
//   root of a mount, `executable` lies on that very mount, and $APPIMAGE leads (through links) to
//   a regular file outside it. The file is then $APPIMAGE as named. Otherwise the program cannot
//   tell which file it runs from, and the result is an error saying why.
std::expected<std::filesystem::path, Error> program_file(const std::filesystem::path& executable);

// The same for the running executable.
std::expected<std::filesystem::path, Error> program_file();

} // namespace engine::platform
