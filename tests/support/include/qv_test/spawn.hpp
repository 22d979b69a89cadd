#pragma once
// Starts a program for a test that drives it from outside, as a player's desktop would.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qv_test {

struct Spawn {
    std::string program;
    std::vector<std::string> args;
    // Set in the program's environment, over the test's own.
    std::vector<std::pair<std::string, std::string>> set;
    // Left out of it.
    std::vector<std::string> unset;
    std::string out = "/dev/null";
    std::string err = "/dev/null";
    // Empty: the test's own working folder.
    std::string dir;
};

// Forks and executes `spawn.program`; the child's process id, or -1. The child keeps the test's
// display authority (XAUTHORITY) whatever home it is given, and is handed no SDL_VIDEODRIVER
// unless `set` names one; SIGHUP, SIGINT, SIGQUIT and SIGTERM reach it with their default actions
// and unblocked, whatever the test inherited. The child's arguments and
// environment are made before the fork: between fork and exec it may not allocate, since another
// thread of the test (a local server) may hold the allocator's lock at the fork.
pid_t spawn(const Spawn& spawn);

} // namespace qv_test
