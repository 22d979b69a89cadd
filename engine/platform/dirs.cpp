/*
 * Finds the user's folders and the file the program was started from. Folders come from
 * environment variables, with the password database behind HOME and fixed subfolders of the home
 * behind the XDG variables. The program's file starts as the link in /proc and is replaced by the
 * AppImage's path only when the environment's claim agrees with the mounts the kernel reports.
 * Nothing is cached, so each call reads the environment again.
 */
#include "engine/platform/dirs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace engine::platform {
namespace {

// Relative values of the XDG variables are invalid and must be ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails the same test, as its first character is the terminating NUL. "conf" is
    // refused and "/home/u/conf" is taken.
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
    // sysconf gives -1 when the system names no limit, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into the buffer, and the path copies it before the buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

Error not_found(std::string message) {
    return Error{std::make_error_code(std::errc::no_such_file_or_directory), std::move(message)};
}

Error unknown_program_file(const std::string& why) {
    return Error{std::make_error_code(std::errc::invalid_argument), why + ", so the program's own file is not known"};
}

// Compared by whole components: "/tmp/.mount_ab" does not hold "/tmp/.mount_abc/AppRun".
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // True only when the folder's components run out first and the path has some left, so a folder
    // is not inside itself.
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
}

// Which mount `path` lies on (for a mount's root, that mount).
std::optional<std::uint64_t> mount_id(const std::filesystem::path& path) {
    struct statx info{};
    // The call can succeed on a kernel that does not report mount ids, so the returned mask is
    // checked before the field is used.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0 || (info.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return info.stx_mnt_id;
}

} // namespace

std::expected<UserDirs, Error> user_dirs() {
    auto home = home_dir();
    if (!home) {
        return std::unexpected(not_found("Could not identify config directory"));
    }
    UserDirs dirs;
    dirs.home = *home;
    // With home /home/u and XDG_CONFIG_HOME set to the relative "conf", this gives
    // /home/u/.config.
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

std::expected<std::filesystem::path, Error> program_file(const std::filesystem::path& executable) {
    const char* image = std::getenv("APPIMAGE");
    const char* mount = std::getenv("APPDIR");
    if (image == nullptr || image[0] != '/' || mount == nullptr || mount[0] != '/') {
        return executable;
    }
    std::error_code ec;
    // Links are resolved on both sides, so the comparison by components below does not depend on
    // how either path was spelled.
    const auto root = std::filesystem::weakly_canonical(mount, ec);
    if (ec) {
        return executable;
    }
    const auto running = std::filesystem::weakly_canonical(executable, ec);
    if (ec) {
        return executable;
    }
    if (!inside(root, running)) {
        return executable;
    }
    // The variables claim the program runs from an AppImage: the file system must show it.
    const auto root_mount = mount_id(root);
    // A mount's root differs from its parent folder in mount id. Ids 87 for the root, 29 for its
    // parent and 87 for the executable pass; 29 for both root and parent means an ordinary folder
    // and gives the error.
    const auto parent_mount = mount_id(root.parent_path());
    const auto running_mount = mount_id(running);
    if (root == root.root_path() || !root_mount || !parent_mount || !running_mount ||
        *root_mount == *parent_mount || *running_mount != *root_mount) {
        return std::unexpected(unknown_program_file("the program runs inside APPDIR \"" + root.string() +
                                                    "\", which is not the mount of an AppImage"));
    }
    const auto file = std::filesystem::canonical(image, ec);
    // The checks look at the file behind any links, while the path returned below keeps the name
    // given in APPIMAGE.
    if (ec || !std::filesystem::is_regular_file(file, ec) || inside(root, file)) {
        return std::unexpected(unknown_program_file("APPIMAGE \"" + std::string(image) +
                                                    "\" does not lead to a file outside its mount"));
    }
    return std::filesystem::path(image);
}

std::expected<std::filesystem::path, Error> program_file() {
    auto executable = executable_path();
    if (!executable) {
        return executable;
    }
    return program_file(*executable);
}

} // namespace engine::platform
