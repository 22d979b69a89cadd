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
// replaces. Run from an AppImage, the executable lies in the image's temporary mount, gone once
// the program ends, and the runtime names the image in $APPIMAGE and its mount in $APPDIR. A
// program started by another AppImage inherits both, so $APPIMAGE counts only when `executable`
// lies inside $APPDIR and $APPIMAGE is an absolute path to an existing regular file; otherwise the
// file is `executable` itself.
std::filesystem::path program_file(const std::filesystem::path& executable);

// The same for the running executable.
std::expected<std::filesystem::path, Error> program_file();

} // namespace engine::platform
