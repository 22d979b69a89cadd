#include "engine/platform/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace engine::platform {

std::expected<void, Error> open_url(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (int err = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0) {
        return std::unexpected(Error::from_errno(err, "Could not start xdg-open"));
    }
    // Reaped aside, so the opener never lingers as a zombie and the caller never waits for it.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace engine::platform
