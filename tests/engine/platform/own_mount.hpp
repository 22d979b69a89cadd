#pragma once
// Runs the own_mount program (own_mount.cpp), which lies in the folder of this test's program, in a
// mount of that folder of its own.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qv_test/spawn.hpp"

namespace qv_test {

inline constexpr int no_mount_namespace = 77;

struct OwnMountRun {
    // own_mount's exit code (no_mount_namespace: the system allows no mount namespace), or -1.
    int code = -1;
    std::string out;
    std::string err;
};

// Runs own_mount (`program`: the test build names it QV_OWN_MOUNT) with `args` and `env` set over
// the test's environment; what it printed is kept in `scratch`, a folder of the test's.
inline OwnMountRun in_own_mount(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::filesystem::path& scratch) {
    const auto out = scratch / "own_mount.out";
    const auto err = scratch / "own_mount.err";
    const pid_t child =
        spawn({.program = program, .args = args, .set = env, .out = out.string(), .err = err.string()});
    OwnMountRun run;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
    run.code = WEXITSTATUS(status);
    for (auto [path, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
        std::ifstream in(path);
        std::ostringstream read;
        read << in.rdbuf();
        *text = read.str();
    }
    return run;
}

} // namespace qv_test
