#include "engine/platform/open_url.hpp"

#include <sys/wait.h>

#include <thread>

#include "engine/platform/process.hpp"

namespace engine::platform {

std::expected<void, Error> open_url(const std::string& url) {
    const std::string arguments[] = {url};
    auto pid = start_process("xdg-open", arguments, true);
    if (!pid) return std::unexpected(pid.error());
    // Reaped aside, so the opener never lingers as a zombie and the caller never waits for it.
    std::thread([pid = *pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace engine::platform
