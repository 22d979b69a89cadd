// Asks engine::platform where the running program lies while it runs in a mount of its own folder,
// the way a program run from a disk image sees the image's mount: its folder bind-mounted onto
// itself in a private mount namespace. A program of its own, so that the namespace is made in a
// process of one thread, freshly started, and nothing runs between a fork and an exec.
//
//   own_mount program-file <APPIMAGE> <APPDIR> ...   one line per pair: program_file(), or "refused"
//   own_mount register-scheme <identifier> <scheme>  register_scheme() in this environment
//
// Exits with 77 when the system lets this user make no mount namespace.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/platform/dirs.hpp"
#include "engine/platform/single_instance.hpp"
#include "own_mount.hpp"

namespace {

bool write_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

bool enter_own_mount(const std::filesystem::path& folder) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_file("/proc/self/setgroups", "deny") ||
               !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
               !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto executable = engine::platform::executable_path();
    if (!executable || argc < 2) return 2;
    if (!enter_own_mount(executable->parent_path())) return qv_test::no_mount_namespace;
    const std::string_view what = argv[1];
    if (what == "program-file") {
        for (int i = 2; i + 1 < argc; i += 2) {
            ::setenv("APPIMAGE", argv[i], 1);
            ::setenv("APPDIR", argv[i + 1], 1);
            const auto file = engine::platform::program_file();
            std::printf("%s\n", file ? file->c_str() : "refused");
        }
        return 0;
    }
    if (what == "register-scheme" && argc == 4) {
        engine::platform::prepare(argv[2]);
        const auto registered = engine::platform::register_scheme(argv[3]);
        if (!registered) std::fprintf(stderr, "%s\n", registered.error().message.c_str());
        return registered ? 0 : 1;
    }
    return 2;
}
