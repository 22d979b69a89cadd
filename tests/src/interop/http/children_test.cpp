// What a process started by the program is handed of the program's own: standard input, output
// and error, however much the program holds open at that moment.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "engine/log/rolling_file.hpp"
#include "engine/platform/open_url.hpp"
#include "engine/platform/single_instance.hpp"
#include "http_asset_source/http_asset_source.hpp"
#include "interop/http/http.hpp"
#include "qv_test/serve.hpp"
#include "updater/self_update.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The descriptors of this process that are connections to `port` on this machine, from our side.
std::vector<int> connections_to(int port) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t size = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port) {
            found.push_back(fd);
        }
    }
    return found;
}

// "ls -l /proc/self/fd" as the child wrote it: each entry but ls's own reading of the folder.
std::vector<std::string> child_descriptors(const std::string& listing) {
    std::vector<std::string> entries;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::string target = line.substr(arrow + 4);
        if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
        const auto start = line.rfind(' ', arrow - 1);
        entries.push_back(line.substr(start + 1, arrow - start - 1) + " -> " + target);
    }
    return entries;
}

class Children : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-children-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "run");
        // Stands in for the desktop's opener and for a release: lists what it was handed.
        std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\nexec ls -l /proc/self/fd > \"$1\"\n";
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path != nullptr ? path : "/usr/bin:/bin";
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);

        server_.set_keep_alive_max_count(100);
        server_.set_keep_alive_timeout(1);
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = qv_test::serve_in_background(server_);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        server_.stop();
        thread_.join();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string old_path_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(Children, AChildHoldsOnlyWhatItWasGivenWhileTheGameHoldsConnectionsTheLogAndItsLock) {
    // What the game holds open while it runs: the day's log, the single-instance lock and socket,
    // and the kept-alive connections of both HTTP clients.
    auto log = engine::log::RollingFileSink::create({.folder = dir_ / "logs"});
    ASSERT_TRUE(log) << log.error();
    auto instance = engine::platform::claim_instance(dir_ / "run", "test.app", "");
    ASSERT_EQ(instance.role, engine::platform::InstanceClaim::Role::Primary) << instance.note;
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    auto answer = quorvex::interop::http::fetch_json({.url = base + "/"});
    ASSERT_TRUE(answer) << answer.error().message;
    auto asset = http_asset_source::fetch(base + "/");
    ASSERT_TRUE(asset) << asset.error().to_string();

    // Each client keeps its connection, and neither is handed to a process started by anyone
    // (the browser engine's own processes among them).
    const auto connections = connections_to(port_);
    EXPECT_EQ(connections.size(), 2u);
    for (const int fd : connections) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;

    // The program's own children, the way it starts them.
    const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> starters = {
        {"the browser opener", [](const std::string& out) { return bool(engine::platform::open_url(out)); }},
        {"the installed release",
         [this](const std::string& out) {
             std::string argument = out;
             char* args[] = {argument.data()};
             return bool(quorvex::updater::start_release(dir_ / "bin" / "xdg-open", args));
         }},
    };
    int n = 0;
    for (const auto& [name, start] : starters) {
        SCOPED_TRACE(name);
        const fs::path out = dir_ / ("child-" + std::to_string(n++));
        ASSERT_TRUE(start(out.string()));
        std::string listing;
        for (int i = 0; i < 500 && listing.find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
            listing = read_file(out);
        }
        const auto held = child_descriptors(listing);
        ASSERT_EQ(held.size(), 3u) << listing;
        EXPECT_TRUE(held[0].starts_with("0 -> ")) << listing;
        EXPECT_TRUE(held[1].starts_with("1 -> ") && held[1].ends_with(out.string())) << listing;
        EXPECT_TRUE(held[2].starts_with("2 -> ")) << listing;
    }
}

} // namespace
