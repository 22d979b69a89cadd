// Starts the real program under the test's X server with a home of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

struct Process {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        }
        std::string pattern = (fs::temp_directory_path() / "qvprogram-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        home_ = root_ / "home";
        runtime_ = root_ / "run";
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }
    void TearDown() override {
        for (auto& p : started_) {
            if (p.pid > 0 && ::kill(p.pid, 0) == 0) {
                ::kill(p.pid, SIGKILL);
                ::waitpid(p.pid, nullptr, 0);
            }
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    Process start(const std::vector<std::string>& args, const std::string& name) {
        Process p;
        p.out = root_ / (name + ".out");
        p.err = root_ / (name + ".err");
        p.pid = ::fork();
        if (p.pid == 0) {
            ::setenv("HOME", home_.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("NO_COLOR", "1", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            int out = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (::chdir(root_.c_str()) != 0) {
                ::_exit(120);
            }
            std::vector<char*> argv;
            std::string program = QV_PROGRAM;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        started_.push_back(p);
        return p;
    }

    static std::optional<int> wait_exit(const Process& p, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    fs::path root_;
    fs::path home_;
    fs::path runtime_;
    std::vector<Process> started_;
};

TEST_F(ProgramTest, ASecondLaunchHandsItsLinkToTheFirstAndLeavesWithoutAWindow) {
    auto first = start({}, "first");
    ASSERT_TRUE(eventually([&] { return read(first.err).find("First frame presented") != std::string::npos; },
                           std::chrono::seconds(15)))
        << read(first.err);

    // The single-instance socket is private to the user.
    fs::path socket;
    for (const auto& entry : fs::directory_iterator(runtime_)) {
        if (entry.is_socket()) {
            socket = entry.path();
        }
    }
    ASSERT_FALSE(socket.empty());
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto started = Clock::now();
    auto second = start({"quorvex://game/5"}, "second");
    auto second_exit = wait_exit(second, std::chrono::seconds(5));
    const auto took = Clock::now() - started;
    ASSERT_TRUE(second_exit) << "the second launch did not leave";
    EXPECT_EQ(*second_exit, 0);
    // It builds nothing: far quicker than a start, even on a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_EQ(read(second.err).find("First frame presented"), std::string::npos) << read(second.err);

    EXPECT_TRUE(eventually(
        [&] {
            return read(first.err).find("A second launch handed over from " + root_.string() + ": " +
                                        QV_PROGRAM + " quorvex://game/5") != std::string::npos;
        },
        std::chrono::seconds(5)))
        << read(first.err);

    auto third = start({"quorvex://game/not-a-number", "ignored"}, "third");
    EXPECT_EQ(wait_exit(third, std::chrono::seconds(5)), 0);
    EXPECT_TRUE(eventually(
        [&] {
            return read(first.out) == "Failed to parse deep link request: quorvex://game/not-a-number\n";
        },
        std::chrono::seconds(5)))
        << read(first.out);

    // The window carries the game's title; only the first launch has one.
    std::string windows;
    if (FILE* pipe = ::popen("xdotool search --name '^Quorvex$' 2>/dev/null", "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            windows += buffer;
        }
        ::pclose(pipe);
    }
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(first, std::chrono::seconds(5)), 0);

    // What the first launch left for the user.
    EXPECT_TRUE(fs::exists(home_ / ".local/share/applications/quorvex.desktop"));
    EXPECT_NE(read(home_ / ".config/mimeapps.list").find("x-scheme-handler/quorvex=quorvex.desktop"),
              std::string::npos);
    std::string log_text;
    for (const auto& entry : fs::directory_iterator(home_ / ".config/Quorvex/logs")) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("log."));
        log_text += read(entry.path());
    }
    EXPECT_NE(log_text.find(" INFO engine::window: engine/window/plugin.cpp:"), std::string::npos)
        << log_text;
    EXPECT_NE(log_text.find("quorvex://game/5"), std::string::npos);
    EXPECT_FALSE(fs::exists(socket)) << "the socket outlived the program";
}

TEST_F(ProgramTest, ALogsFolderThatCannotBeMadeLeavesTheGameRunning) {
    fs::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config/Quorvex") << "a file where the folder should be";
    auto game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return read(game.err).find("First frame presented") != std::string::npos; },
                           std::chrono::seconds(15)))
        << read(game.err);
    const auto err = read(game.err);
    EXPECT_NE(err.find("Failed to build the logger"), std::string::npos) << err;
    EXPECT_NE(err.find("logging to the console only"), std::string::npos) << err;
    ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(game, std::chrono::seconds(5)), 0);
}

TEST_F(ProgramTest, StoredSettingsThatCannotBeUsedDoNotLockTheUserOut) {
    const fs::path config = home_ / ".config/Quorvex";
    fs::create_directories(config);
    // Wider and higher than any display can hold: opened fitted to the monitor.
    std::ofstream(config / "video.json") << R"({"window_size":[20000,20000]})";
    // Bytes that would rewrite the terminal and forge a log line, in a file that does not read.
    std::ofstream(config / "config.json") << R"({"fov_type":"\u001b[2J\n2099-01-01T00:00:00.000000Z  INFO forged"})";
    auto game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return read(game.err).find("First frame presented") != std::string::npos; },
                           std::chrono::seconds(15)))
        << read(game.err);
    ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(game, std::chrono::seconds(5)), 0);

    const auto err = read(game.err);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find("\n2099"), std::string::npos) << err;
    // The warning came before the log file existed, and reached it all the same.
    std::string log_text;
    for (const auto& entry : fs::directory_iterator(config / "logs")) {
        log_text += read(entry.path());
    }
    EXPECT_NE(log_text.find("config.json could not be used"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("\\x1b[2J\\n2099"), std::string::npos) << log_text;
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(config)) {
        kept += entry.path().filename().string().starts_with("config.json.bad-") ? 1 : 0;
    }
    EXPECT_EQ(kept, 1u);
}

} // namespace
