/*
 * Starts a child through posix_spawn, with an argument list that begins with the program's name.
 */
#include "engine/platform/process.hpp"

#include <spawn.h>

#include <vector>

extern char** environ;

namespace engine::platform {

std::expected<pid_t, Error> start_process(const std::string& program, std::span<const std::string> args,
                                          bool search_path) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once all the strings are in place, because growing the vector could move
    // them and leave argv dangling.
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (const int err = posix_spawn_file_actions_init(&actions); err != 0) {
        return std::unexpected(Error::from_errno(err, "Could not start " + program));
    }
    int err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    if (err == 0) {
        // Both calls return the error number instead of setting errno, so it shares err with the
        // step before, whose failure skips the spawn.
        err = search_path ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(Error::from_errno(err, "Could not start " + program));
    return pid;
}

} // namespace engine::platform
