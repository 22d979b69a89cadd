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
#include <utility>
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

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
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

// The processes whose parent is `pid`.
std::vector<std::string> children_of(pid_t pid) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) names.push_back(stat.substr(0, close + 1));
    }
    return names;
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

    Process start(const std::vector<std::string>& args, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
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
            for (const auto& [key, value] : env) {
                ::setenv(key.c_str(), value.c_str(), 1);
            }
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
    const std::string windows = output_of("xdotool search --name '^Quorvex$' 2>/dev/null");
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

// Reads one pixel of a window as the X server shows it: "r,g,b", empty when it cannot be read.
std::string window_pixel(const std::string& window, int x, int y) {
    const std::string command = "import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    const std::string text = output_of(command);
    const auto open = text.find(": (");
    const auto close = text.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return text.substr(open + 3, close - open - 3);
}

// The real window with no window manager: the pointer that the X server moves and clicks (as a
// mouse would) hovers a card of the built-in menu and starts its drill.
TEST_F(ProgramTest, APointerClickOnAMenuCardStartsItsDrill) {
    if (output_of("command -v xdotool import").empty()) GTEST_SKIP() << "needs xdotool and import";
    // The web service is out of reach at once, so the program goes straight to its own menu.
    auto game = start({}, "game", {{"QV_BACKEND_URL", "http://127.0.0.1:1"}, {"QV_UPDATE_URL", "http://127.0.0.1:1"}});
    ASSERT_TRUE(eventually([&] { return read(game.err).find("built-in drill menu") != std::string::npos; },
                           std::chrono::seconds(30)))
        << read(game.err);
    // Offline the browser is never needed: its libraries stay out and none of its processes starts.
    const std::string maps = read(fs::path("/proc") / std::to_string(game.pid) / "maps");
    EXPECT_EQ(maps.find("libwebkit2gtk"), std::string::npos) << "the browser engine was loaded offline";
    EXPECT_EQ(maps.find("libquorvex_web"), std::string::npos) << "the web-view module was loaded offline";
    EXPECT_TRUE(children_of(game.pid).empty()) << children_of(game.pid).front();

    std::string window = output_of("xdotool search --name '^Quorvex$' 2>/dev/null");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    int width = 0, height = 0;
    std::istringstream geometry(output_of("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(geometry, line);) {
        if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
    }
    ASSERT_GT(width, 700);
    ASSERT_GT(height, 400);

    // The wide second card covers the middle of the window; the Exit button sits 64 px above
    // its bottom edge.
    const int card_x = width / 2, card_y = height / 2 - 55;
    const int exit_x = width / 2, exit_y = height - 70;
    const std::string primary = "16,129,234", hover = "40,140,236";
    const auto move = [&](int x, int y) {
        return std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                            std::to_string(y))
                               .c_str()) == 0;
    };
    // The pointer is moved again while the picture is awaited, one pixel to and fro: on a loaded
    // machine, the one move made as the menu appears has been seen to go unnoticed.
    int moves = 0;
    ASSERT_TRUE(eventually(
        [&] { return move(5 + moves++ % 2, 5) && window_pixel(window, card_x, card_y) == primary; },
        std::chrono::seconds(10)))
        << window_pixel(window, card_x, card_y);
    EXPECT_TRUE(eventually(
        [&] { return move(card_x, card_y + 40 + moves++ % 2) && window_pixel(window, card_x, card_y) == hover; },
        std::chrono::seconds(10)))
        << "the card under the pointer takes the hover colour";
    EXPECT_EQ(window_pixel(window, exit_x, exit_y), primary);

    ASSERT_EQ(std::system("xdotool click 1"), 0);
    // The menu goes as the drill loads: the Exit button is no longer drawn.
    EXPECT_TRUE(eventually(
        [&] {
            const std::string now = window_pixel(window, exit_x, exit_y);
            return !now.empty() && now != primary;
        },
        std::chrono::seconds(30)))
        << read(game.err);

    ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(game, std::chrono::seconds(10)), 0);
}

} // namespace
