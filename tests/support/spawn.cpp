#include "qv_test/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace qv_test {

namespace {

// What the X server asks of a client is found through XAUTHORITY, or else in ~/.Xauthority: a
// program given a home of its own still needs the test's.
std::optional<std::string> display_authority() {
    if (const char* file = std::getenv("XAUTHORITY"); file != nullptr && *file != '\0') return file;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.Xauthority";
    }
    return std::nullopt;
}

} // namespace

pid_t spawn(const Spawn& spawn) {
    // The program draws on the test's display as a player's desktop has it: with the display's
    // authority, and with SDL's own choice of driver unless the test names one.
    auto set = spawn.set;
    const auto given = [&](std::string_view name) {
        return std::any_of(set.begin(), set.end(), [&](const auto& entry) { return entry.first == name; });
    };
    if (!given("XAUTHORITY")) {
        if (auto authority = display_authority()) set.emplace_back("XAUTHORITY", *authority);
    }
    std::vector<std::string> unset = spawn.unset;
    if (!given("SDL_VIDEODRIVER")) unset.emplace_back("SDL_VIDEODRIVER");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view line(*entry);
        const std::string_view key = line.substr(0, line.find('='));
        const auto named = [&](std::string_view name) { return name == key; };
        const bool dropped = std::any_of(unset.begin(), unset.end(), named) ||
                             std::any_of(set.begin(), set.end(), [&](const auto& entry) { return named(entry.first); });
        if (!dropped) environment.emplace_back(line);
    }
    for (const auto& [key, value] : set) environment.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& line : environment) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::vector<std::string> words;
    words.push_back(spawn.program);
    words.insert(words.end(), spawn.args.begin(), spawn.args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(spawn.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(spawn.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (!spawn.dir.empty() && ::chdir(spawn.dir.c_str()) != 0) ::_exit(120);
    // A shell that starts the test in the background, or nohup, leaves it ignoring some of these;
    // the program would inherit that, where a desktop starts it with each of them in force.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        ::signal(number, SIG_DFL);
        sigaddset(&ending, number);
    }
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

} // namespace qv_test
