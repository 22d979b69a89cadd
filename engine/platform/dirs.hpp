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

} // namespace engine::platform
