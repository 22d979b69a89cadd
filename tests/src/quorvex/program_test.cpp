// Starts the real program under the test's X server with a home of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "qv_test/private_display.hpp"
#include "qv_test/serve.hpp"
#include "qv_test/special_files.hpp"
#include "qv_test/spawn.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <mutex>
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

    // The test's home and run folders, a plain log and no sound device, then `env`.
    std::vector<std::pair<std::string, std::string>> with_test_home(
        const std::vector<std::pair<std::string, std::string>>& env) const {
        std::vector<std::pair<std::string, std::string>> set = {{"HOME", home_.string()},
                                                                {"XDG_RUNTIME_DIR", runtime_.string()},
                                                                {"NO_COLOR", "1"},
                                                                {"SDL_AUDIODRIVER", "dummy"}};
        set.insert(set.end(), env.begin(), env.end());
        return set;
    }

    Process start(const std::vector<std::string>& args, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::string& program = QV_PROGRAM, const std::vector<std::string>& unset = {}) {
        Process p;
        p.out = root_ / (name + ".out");
        p.err = root_ / (name + ".err");
        std::vector<std::string> dropped = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        dropped.insert(dropped.end(), unset.begin(), unset.end());
        p.pid = qv_test::spawn({.program = program,
                                .args = args,
                                .set = with_test_home(env),
                                .unset = dropped,
                                .out = p.out.string(),
                                .err = p.err.string(),
                                .dir = root_.string()});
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

    auto second = start({"quorvex://game/5"}, "second");
    // A watchdog, not a measure: a second launch that stayed would run until it is ended.
    auto second_exit = wait_exit(second, std::chrono::seconds(30));
    ASSERT_TRUE(second_exit) << "the second launch did not leave";
    EXPECT_EQ(*second_exit, 0);
    // It builds nothing: no window, no frame.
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

    // A link longer than the first takes fails in the launch itself, before anything is sent: it
    // says so and ends with a failure; the first hears nothing of it and goes on alone.
    auto overlong = start({"quorvex://page/" + std::string(100000, 'a')}, "overlong");
    const auto overlong_exit = wait_exit(overlong, std::chrono::seconds(30));
    ASSERT_TRUE(overlong_exit) << "the launch with an over-long link did not leave";
    EXPECT_EQ(*overlong_exit, 1);
    EXPECT_NE(read(overlong.err).find("This launch could not be handed over to the running instance: The launch's "
                                      "arguments and working directory take 100"),
              std::string::npos)
        << read(overlong.err).substr(0, 400);
    EXPECT_EQ(read(overlong.err).find("First frame presented"), std::string::npos);
    EXPECT_EQ(read(first.err).find("Dropped the hand-over"), std::string::npos) << read(first.err);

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

// The whole of the day's log files.
std::string logged(const fs::path& home) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / ".config/Quorvex/logs", ec)) text += read(entry.path());
    return text;
}

// Without a display the program would run unseen: it says why it cannot show itself and ends.
TEST_F(ProgramTest, WithoutAUsableDisplayTheProgramSaysSoAndEnds) {
    std::ofstream(root_ / "no-authority");
    // Whatever server the suite runs under: this one checks who connects, and the program is given
    // an authority without its key.
    const qv_test::RefusingDisplay refusing(root_ / "server-authority");
    ASSERT_TRUE(refusing.name().has_value()) << "no X server could be started";
    int unused = 90;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> unset;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"no display named", {}, {"DISPLAY"}, "cannot open the display: DISPLAY is not set"},
        {"no server at the display", {{"DISPLAY", ":" + std::to_string(unused)}}, {},
         "cannot open the display \":" + std::to_string(unused) + "\""},
        {"a server that refuses the connection",
         {{"DISPLAY", *refusing.name()}, {"XAUTHORITY", (root_ / "no-authority").string()}}, {},
         "cannot open the display \"" + *refusing.name() + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_ / ".config/Quorvex/logs");
        auto game = start({}, "no-display", c.env, QV_PROGRAM, c.unset);
        // A watchdog, not a measure: the program that ran unseen ran until it was ended.
        const auto exit = wait_exit(game, std::chrono::seconds(20));
        ASSERT_TRUE(exit) << "the program runs without a display\n" << read(game.err);
        EXPECT_EQ(*exit, 1) << read(game.err);
        EXPECT_NE(read(game.err).find(c.said), std::string::npos) << read(game.err);
        EXPECT_NE(logged(home_).find(c.said), std::string::npos) << logged(home_);
        EXPECT_EQ(read(game.err).find("First frame presented"), std::string::npos) << read(game.err);
    }
}

// The player ends the game while the update check waits on a name lookup that never answers. The
// game ends at once, and a launch made as it ends is not handed to it but opens a window itself.
TEST_F(ProgramTest, AQuitDuringALookupThatNeverAnswersEndsAtOnceAndALaunchMeanwhileOpensAWindow) {
    const fs::path mark = root_ / "lookup-began";
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    // The shim comes before the sanitizer's runtime in the list of preloaded libraries.
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    auto first = start({}, "first",
                       {{"LD_PRELOAD", QV_RESOLVER_SHIM},
                        {"QV_TEST_LOOKUP_MARK", mark.string()},
                        {"QV_UPDATE_URL", "http://updates.never-answers.test"},
                        {"ASAN_OPTIONS", asan}});
    ASSERT_TRUE(eventually(
        [&] { return fs::exists(mark) && read(first.err).find("First frame presented") != std::string::npos; },
        std::chrono::seconds(60)))
        << read(first.err);

    const auto asked = Clock::now();
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    auto second = start({}, "second");
    const auto exit = wait_exit(first, std::chrono::seconds(30));
    const auto took = Clock::now() - asked;
    ASSERT_TRUE(exit) << "the program did not end\n" << read(first.err);
    EXPECT_EQ(*exit, 0) << read(first.err);
    EXPECT_LT(took, std::chrono::seconds(3)) << read(first.err);
    // The check itself stopped, lookup and all: the end did not have to leave it behind.
    EXPECT_EQ(read(first.err).find("did not stop in time"), std::string::npos) << read(first.err);

    EXPECT_TRUE(eventually([&] { return read(second.err).find("First frame presented") != std::string::npos; },
                           std::chrono::seconds(60)))
        << read(second.err);
    EXPECT_FALSE(wait_exit(second, std::chrono::milliseconds(0))) << read(second.err);
    ASSERT_EQ(::kill(second.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(second, std::chrono::seconds(10)), 0) << read(second.err);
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

std::string utc_date(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    return date;
}

// Every file the program opens from the user's folders at start, replaced by something that is
// not a file of bounded size: the game still reaches its first frame and says why each one went
// unused.
TEST_F(ProgramTest, WhatIsNotAFileInTheUsersFoldersIsRefusedAndTheGameStarts) {
    struct Expected {
        fs::path path;  // under the home
        std::string said;  // what the line says before the quoted path
    };
    const auto now = std::chrono::system_clock::now();
    const fs::path logs = ".config/Quorvex/logs";
    // A desktop entry that cannot be written ends the registration before the list of default
    // applications is read, so it is tried in a start of its own.
    const std::vector<std::vector<Expected>> starts = {
        {{".config/Quorvex/config.json", "config.json could not be used, the defaults apply: "},
         {".config/Quorvex/video.json", "video.json could not be used, the defaults apply: "},
         {".config/quorvex-demo/scores.json", "The best scores start empty: "},
         // Both days' files, so that a start just past midnight meets one as well.
         {logs / ("log." + utc_date(now)), "Couldn't create writer for logs: "},
         {logs / ("log." + utc_date(now + std::chrono::hours(24))), "Couldn't create writer for logs: "},
         {".config/mimeapps.list", "Links will not open the game: "}},
        {{".local/share/applications/quorvex.desktop", ""}},
    };
    int run = 0;
    for (const auto& c : qv_test::special_files) {
        for (const auto& files : starts) {
            SCOPED_TRACE(std::string(c.name) + (files.size() > 1 ? " in place of each file" : " as the desktop entry"));
            home_ = root_ / ("home-" + std::to_string(run));
            for (const auto& file : files) {
                ASSERT_TRUE(qv_test::make_special_file(c.kind, home_ / file.path)) << file.path;
            }
            auto game = start({}, "game-" + std::to_string(run++));
            EXPECT_TRUE(eventually([&] { return read(game.err).find("First frame presented") != std::string::npos; },
                                   std::chrono::seconds(15)))
                << read(game.err);
            const auto err = read(game.err);
            bool log_refused = false;
            for (const auto& file : files) {
                const auto line = file.said + "\"" + (home_ / file.path).string() + "\" " + c.reason;
                const bool said = err.find(line) != std::string::npos;
                if (file.path.parent_path() == logs) {
                    log_refused = log_refused || said;
                } else {
                    EXPECT_TRUE(said) << line << "\n" << err;
                }
            }
            if (files.size() > 1) {
                EXPECT_TRUE(log_refused) << err;
            }
            ::kill(game.pid, SIGTERM);
            EXPECT_EQ(wait_exit(game, std::chrono::seconds(5)), 0) << err;
        }
    }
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

// An update as the user gets it: the program runs from one executable file (an AppImage, whose
// runtime sets APPIMAGE, and APPDIR to the mount that holds the program); the update site offers a
// newer, signed one. Here the "AppImage" is a script that records which version started under
// which process id and then runs the program, its folder mounted onto itself in a mount namespace
// of the program's own standing in for the image's mount.
class UpdateTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) return;
        if (output_of("command -v minisign").empty()) GTEST_SKIP() << "needs the minisign tool";
        if (std::system(("unshare " + unshare_options() + " true >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "needs a mount namespace of its own";
        }
        keys_ = root_ / "keys";
        fs::create_directories(keys_);
        ASSERT_EQ(std::system(("minisign -G -W -p '" + (keys_ / "k.pub").string() + "' -s '" +
                               (keys_ / "k.sec").string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        public_key_ = output_of("base64 -w0 '" + (keys_ / "k.pub").string() + "'");
        app_ = root_ / "Applications" / "Quorvex.AppImage";
        fs::create_directories(app_.parent_path());
        std::ofstream(app_) << stand_in("3.0.17");
        fs::permissions(app_, fs::perms::owner_all);
        release_ = stand_in("3.0.18");
        std::ofstream(keys_ / "release") << release_;
        ASSERT_EQ(std::system(("minisign -S -s '" + (keys_ / "k.sec").string() + "' -m '" + (keys_ / "release").string() +
                               "' -x '" + (keys_ / "release.minisig").string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        signature_ = output_of("base64 -w0 '" + (keys_ / "release.minisig").string() + "'");
        // The user's settings, which the new version must come up with.
        fs::create_directories(home_ / ".config/Quorvex");
        settings_ = R"({"fov":97.5,"sensitivity":2.25})";
        std::ofstream(home_ / ".config/Quorvex/config.json") << settings_;

        server_.Get("/desktop-app/version.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++manifests_;
            // Once the release went out, the program asking is that release: nothing newer.
            if (downloads_ > 0) {
                res.status = 204;
                return;
            }
            res.set_content(R"({"version":"3.0.18","platforms":{"linux-x86_64":{"url":")" + base() +
                                R"(/release","signature":")" + signature_ + R"(","format":"appimage"}}})",
                            "application/json");
        });
        server_.Get("/release", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            if (holding_) {
                // A release of many megabytes on a slow line: a few arrive, then the line waits.
                res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset,
                                                                                    httplib::DataSink& sink) {
                    if (offset < held_bytes) {
                        const std::string chunk(64 * 1024, 'x');
                        return sink.write(chunk.data(), chunk.size());
                    }
                    while (counted(holding_) && sink.is_writable()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    return false;
                });
                return;
            }
            ++downloads_;
            res.set_content(served_.empty() ? release_ : served_, "application/octet-stream");
        });
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++site_pages_;
            res.set_content("<!doctype html><title>site</title><h1>site</h1>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = qv_test::serve_in_background(server_);
    }
    void TearDown() override {
        // The version the old one started is not this process's child.
        for (pid_t pid : adopted_) {
            if (pid > 0) ::kill(pid, SIGKILL);
        }
        {
            std::lock_guard lock(mutex_);
            holding_ = 0;
        }
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
        ProgramTest::TearDown();
    }

    // A user who may not mount maps itself to root in a user namespace of its own first.
    static std::string unshare_options() { return ::geteuid() == 0 ? "--mount" : "--map-root-user --mount"; }
    std::string stand_in(const std::string& version) const {
        return "#!/bin/sh\n# Quorvex " + version + "\necho " + version + " $$ >> '" + (root_ / "started").string() +
               "'\nexec unshare " + unshare_options() +
               " sh -c 'mount --bind \"$1\" \"$1\" || exit 1; APPDIR=\"$1\" APPIMAGE=\"$2\" program=\"$3\"; "
               "export APPDIR APPIMAGE; shift 3; exec \"$program\" \"$@\"' sh '" +
               fs::path(QV_PROGRAM).parent_path().string() + "' \"$0\" '" + QV_PROGRAM + "' \"$@\"\n";
    }
    std::string base() const { return "http://localhost:" + std::to_string(port_); }
    Process start_app() {
        return start({}, "game", {{"QV_BACKEND_URL", base()}, {"QV_UPDATE_URL", base()}, {"QV_UPDATE_PUBKEY", public_key_}},
                     app_.string());
    }
    // The process ids started as each version, in order.
    std::vector<std::pair<std::string, pid_t>> started_versions() {
        std::vector<std::pair<std::string, pid_t>> out;
        std::istringstream in(read(root_ / "started"));
        std::string version;
        pid_t pid = 0;
        while (in >> version >> pid) out.emplace_back(version, pid);
        return out;
    }
    // Running, and not a zombie left for its parent to collect.
    static bool running(pid_t pid) {
        const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }
    int counted(const int& counter) {
        std::lock_guard lock(mutex_);
        return counter;
    }
    // What stands in the folder of the program file.
    std::vector<std::string> beside_the_program() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Whether `pid` has a file open in the program file's folder, other than the program file,
    // holding at least `bytes`: the download being written.
    bool writing_beside_the_program(pid_t pid, std::uintmax_t bytes) const {
        std::error_code ec;
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
            const std::string to = fs::read_symlink(entry.path(), ec).string();
            struct stat info{};
            if (!ec && to.starts_with(app_.parent_path().string() + "/") && to != app_.string() &&
                ::stat(entry.path().c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) >= bytes) {
                return true;
            }
        }
        return false;
    }
    static constexpr std::size_t held_bytes = 4 << 20;

    fs::path keys_;
    fs::path app_;
    std::string public_key_;
    std::string release_;
    std::string signature_;
    std::string settings_;
    std::string served_;
    std::vector<pid_t> adopted_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int manifests_ = 0;
    int downloads_ = 0;
    int site_pages_ = 0;
    // While set, the release is served in part and then held back.
    int holding_ = 0;
};

TEST_F(UpdateTest, ANewerReleaseReplacesTheProgramAndRunsInItsPlaceWithTheUsersSettings) {
    std::ofstream(app_.parent_path() / ".Quorvex.AppImage.quorvex-tmp-a1B2c3") << "half a release";
    // Named as earlier versions named their temporary files, but perhaps the player's: kept.
    std::ofstream(app_.parent_path() / "Quorvex.AppImage.tmp-a1B2c3") << "half a release, or not";
    std::ofstream(app_.parent_path() / "Quorvex.AppImage.tmp-notes") << "the player's notes\n";
    auto old = start_app();
    // Its exit code is left alone: the leak checker of the test build cannot always walk the
    // browser's and the system bus's threads at exit.
    ASSERT_TRUE(wait_exit(old, std::chrono::seconds(90))) << "the old version did not end\n" << read(old.err);
    EXPECT_EQ(counted(downloads_), 1);
    EXPECT_EQ(read(app_), release_) << "the program file is not the release";

    std::vector<std::pair<std::string, pid_t>> versions;
    ASSERT_TRUE(eventually([&] { return (versions = started_versions()).size() >= 2; }, std::chrono::seconds(10)))
        << read(old.err);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], (std::pair<std::string, pid_t>{"3.0.17", old.pid}));
    EXPECT_EQ(versions[1].first, "3.0.18");
    adopted_.push_back(versions[1].second);

    // The new version is the one instance: it asked the site for updates, found none, opened the
    // site view and stays.
    ASSERT_TRUE(eventually([&] { return counted(site_pages_) > 0; }, std::chrono::seconds(90))) << read(old.err);
    EXPECT_EQ(counted(manifests_), 2);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(running(versions[1].second)) << read(old.err);
    const std::string err = read(old.err);
    EXPECT_NE(err.find("Restarting as the updated program " + app_.string()), std::string::npos) << err;
    EXPECT_EQ(err.find("A second launch handed over"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not be used"), std::string::npos) << err;
    EXPECT_EQ(read(home_ / ".config/Quorvex/config.json"), settings_);
    // Nothing of the download left beside the program, nor what an earlier killed download left
    // there under the name it gives; the files that only may be such stay.
    EXPECT_EQ(beside_the_program(), (std::vector<std::string>{"Quorvex.AppImage", "Quorvex.AppImage.tmp-a1B2c3",
                                                               "Quorvex.AppImage.tmp-notes"}));
    EXPECT_EQ(read(app_.parent_path() / "Quorvex.AppImage.tmp-notes"), "the player's notes\n");
}

// The player quits, or the program is killed, while a release downloads: nothing of it stays
// beside the program, which is still the version it was.
TEST_F(UpdateTest, AnUpdateCutShortByTheProgramsEndLeavesNothingBesideTheProgram) {
    holding_ = 1;
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "ended");
        auto game = start_app();
        ASSERT_TRUE(eventually([&] { return writing_beside_the_program(game.pid, held_bytes); },
                               std::chrono::seconds(90)))
            << "the download did not begin\n" << read(game.err);
        ASSERT_EQ(::kill(game.pid, signal), 0);
        const auto exit = wait_exit(game, std::chrono::seconds(60));
        ASSERT_TRUE(exit) << "the program did not end\n" << read(game.err);
        if (signal == SIGTERM) {
            EXPECT_EQ(*exit, 0) << read(game.err);
        }
        EXPECT_EQ(beside_the_program(), std::vector<std::string>{"Quorvex.AppImage"});
        EXPECT_EQ(read(app_), stand_in("3.0.17"));
    }
    EXPECT_EQ(started_versions().size(), 2u);
}

TEST_F(UpdateTest, ATamperedReleaseLeavesTheRunningVersionAndSaysWhy) {
    served_ = release_;
    served_.replace(served_.find("3.0.18"), 6, "6.6.66");
    auto old = start_app();
    ASSERT_TRUE(eventually([&] { return counted(site_pages_) > 0; }, std::chrono::seconds(90)))
        << "the old version did not go on to the site\n" << read(old.err);
    EXPECT_FALSE(wait_exit(old, std::chrono::seconds(1))) << read(old.err);
    EXPECT_EQ(counted(downloads_), 1);
    EXPECT_EQ(read(app_), stand_in("3.0.17"));
    EXPECT_EQ(started_versions().size(), 1u);
    const std::string err = read(old.err);
    EXPECT_NE(err.find("Failed to update: Failed to download new update the signature does not match the file"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::distance(fs::directory_iterator(app_.parent_path()), fs::directory_iterator()), 1);
    ASSERT_EQ(::kill(old.pid, SIGTERM), 0);
    EXPECT_TRUE(wait_exit(old, std::chrono::seconds(10)));
}

} // namespace
