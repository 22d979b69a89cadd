#include "qv_test/private_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qv_test {

namespace {

pid_t server = -1;

void end_server(pid_t pid) {
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts Xvfb with `options` besides its own, on a display number no other server holds: its
// process and the number, once the server is ready for clients.
std::optional<std::pair<pid_t, std::string>> start_server(const std::vector<std::string>& options) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    // The server writes the number it took, then a newline, to this descriptor.
    const std::string fd = std::to_string(ends[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x720x24", "-nolisten", "tcp"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // It goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::fcntl(ends[1], F_SETFD, 0);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // Until the number comes, or the server is gone (the pipe closes with it).
    std::string number;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(ends[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    ::close(ends[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        end_server(pid);
        return std::nullopt;
    }
    return std::pair{pid, ":" + number};
}

// The one entry of an authority file that holds `key` for every address and display (FamilyWild),
// in the file's form: big-endian 16-bit lengths before each field.
std::string authority_entry(const std::string& key) {
    std::string entry;
    const auto length = [&](std::size_t n) {
        entry += static_cast<char>((n >> 8) & 0xFF);
        entry += static_cast<char>(n & 0xFF);
    };
    length(0xFFFF);
    length(0);  // the address
    length(0);  // the display number
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    length(protocol.size());
    entry += protocol;
    length(key.size());
    entry += key;
    return entry;
}

} // namespace

bool use_private_display() {
    if (server > 0) return true;
    auto started = start_server({});
    if (!started) return false;
    server = started->first;
    std::atexit([] {
        end_server(server);
        server = -1;
    });
    ::setenv("DISPLAY", started->second.c_str(), 1);
    return true;
}

RefusingDisplay::RefusingDisplay(const std::filesystem::path& authority) {
    std::random_device random;
    std::string key;
    for (int i = 0; i < 16; ++i) key += static_cast<char>(random() & 0xFF);
    {
        std::ofstream file(authority, std::ios::binary | std::ios::trunc);
        // The key is the server's alone: no one else on the machine reads it.
        std::error_code ec;
        std::filesystem::permissions(authority, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ec);
        if (ec) return;
        file << authority_entry(key);
        if (!file.flush()) return;
    }
    if (auto started = start_server({"-auth", authority.string()})) {
        server_ = started->first;
        name_ = started->second;
    }
}

RefusingDisplay::~RefusingDisplay() {
    if (server_ > 0) end_server(server_);
}

} // namespace qv_test
