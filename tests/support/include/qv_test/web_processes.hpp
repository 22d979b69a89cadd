#pragma once
// The browser engine's web processes of the test that runs.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv_test {

// Ends every web process of this test, as the system would on a crash; returns how many it ended.
inline int kill_web_processes() {
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) {
            killed += ::kill(std::stoi(name), SIGKILL) == 0 ? 1 : 0;
        }
    }
    return killed;
}

} // namespace qv_test
