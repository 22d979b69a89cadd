#include "engine/platform/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace engine::platform {
namespace {

// Relative values of the XDG variables are invalid and must be ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

Error not_found(std::string message) {
    return Error{std::make_error_code(std::errc::no_such_file_or_directory), std::move(message)};
}

} // namespace

std::expected<UserDirs, Error> user_dirs() {
    auto home = home_dir();
    if (!home) {
        return std::unexpected(not_found("Could not identify config directory"));
    }
    UserDirs dirs;
    dirs.home = *home;
    dirs.config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    dirs.data = absolute_env("XDG_DATA_HOME").value_or(*home / ".local" / "share");
    return dirs;
}

std::expected<std::filesystem::path, Error> runtime_dir() {
    if (auto dir = absolute_env("XDG_RUNTIME_DIR")) {
        return *dir;
    }
    return std::unexpected(not_found("XDG_RUNTIME_DIR is not set"));
}

std::expected<std::filesystem::path, Error> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::unexpected(Error{ec, "Could not find the running program: " + ec.message()});
    }
    return path;
}

} // namespace engine::platform
