#pragma once
// The browser engine's helper processes of the test that runs.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv_test {

// Ends every helper process of this test whose name (as the system shortens it) begins with
// `prefix`, as the system would on a crash; returns how many it ended. A helper is ended only once
// it has been seen at work: the browser engine ends the whole program when one of its helpers
// dies before it has told the engine its process id, in the first tenth of a second or so.
inline int kill_helpers(const std::string& prefix) {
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
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1).starts_with(prefix)) {
            killed += ::kill(std::stoi(name), SIGKILL) == 0 ? 1 : 0;
        }
    }
    return killed;
}

// The processes that show the pages.
inline int kill_web_processes() { return kill_helpers("WebKitWebProces"); }

// The one process that makes every request of every view.
inline int kill_network_processes() { return kill_helpers("WebKitNetworkPr"); }

} // namespace qv_test
