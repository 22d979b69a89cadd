/*
 * Checks where the game's config folder is placed and how the log file under it is built. The
 * folder tests steer the lookup through HOME and XDG_CONFIG_HOME, and the logging tests work in a
 * temporary folder and read back either the written file or the captured stderr. One test gives up
 * root for good, so it does its work in a forked child and passes the result back as an exit code.
 */
#include "game/storage/storage.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include "../../../engine/platform/test_env.hpp"
#include "engine/log/rolling_file.hpp"

namespace {

using quorvex::game::storage::config_dir;
using quorvex::game::storage::file_log_layer;
using quorvex::game::storage::file_log_layer_in;

TEST(ConfigDir, IsQuorvexInTheConfigHome) {
    {
        ScopedEnv env;
        env.set("HOME", "/home/p");
        // With both variables set, XDG_CONFIG_HOME wins over HOME.
        env.set("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(config_dir().value(), "/cfg/Quorvex");
    }
    {
        ScopedEnv env;
        env.set("HOME", "/home/p");
        env.set("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(config_dir().value(), "/home/p/.config/Quorvex");
    }
}

TEST(ConfigDir, FailsWhenNoHomeCanBeFound) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become a user without an account";
    }
    // Dropping root cannot be undone, so a child does it and the test runner keeps its rights. The
    // group goes first, because after setuid the process may no longer change it. The child leaves
    // through _exit, which skips the runner's exit handlers, with 0 for the expected error, 1 for
    // another outcome and 3 if the ids could not be changed.
    pid_t child = ::fork();
    if (child == 0) {
        // A uid with no entry in the password database, and no HOME: nowhere to look.
        if (::setgid(54321) != 0 || ::setuid(54321) != 0) {
            ::_exit(3);
        }
        ::unsetenv("HOME");
        ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
        // XDG_CONFIG_HOME is set here, yet the lookup is still expected to fail: without a home it
        // does not help.
        auto dir = config_dir();
        bool ok = !dir && dir.error().message == "Could not identify config directory" &&
                  dir.error().code == std::errc::no_such_file_or_directory;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileLogLayer, CreatesTheConfigAndLogsFoldersAndWritesTodaysFile) {
    TempDir tmp;
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", tmp.path().string());
    auto layer = file_log_layer();
    ASSERT_TRUE(layer);
    spdlog::details::log_msg msg(spdlog::source_loc{"/x/y.cpp", 9, ""}, "q", spdlog::level::warn,
                                 "into the file");
    (*layer)->log(msg);
    auto rolling = std::dynamic_pointer_cast<engine::log::RollingFileSink>(*layer);
    ASSERT_TRUE(rolling);
    // Drain before opening the file, so the check does not depend on when the sink writes the
    // message out.
    rolling->drain();
    auto file = tmp.path() / "Quorvex" / "logs" /
                engine::log::RollingFileSink::file_name("log", std::chrono::system_clock::now());
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    const auto text = content.str();
    EXPECT_NE(text.find("into the file\n"), std::string::npos) << text;
    // Colour follows NO_COLOR of the environment the tests run in.
    if (engine::log::colour_enabled()) {
        // Code 33 turns on yellow and 0 resets it. Both enclose the level padded to five
        // characters, so the plain text searched for below would not match here.
        EXPECT_NE(text.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find(" WARN x: /x/y.cpp:9: into the file\n"), std::string::npos) << text;
    }
}

TEST(FileLogLayer, AFolderThatCannotBeMadeLeavesTheConsoleAndSaysSo) {
    TempDir tmp;
    // A regular file in the place of a parent folder makes creating "logs" fail even for root,
    // which a permission bit would not.
    std::ofstream(tmp.path() / "Quorvex") << "a file where the folder should be";
    testing::internal::CaptureStderr();
    auto layer = file_log_layer_in(tmp.path() / "Quorvex" / "logs");
    auto said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(layer);
    EXPECT_NE(said.find("Failed to build the logger"), std::string::npos) << said;
    EXPECT_NE(said.find("logging to the console only"), std::string::npos) << said;
    // A single newline means that both phrases stand on one line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

TEST(NoColor, OnlyANonEmptyValueTurnsColourOff) {
    EXPECT_TRUE(engine::log::colour_for_no_color(nullptr));
    EXPECT_TRUE(engine::log::colour_for_no_color(""));
    EXPECT_FALSE(engine::log::colour_for_no_color("1"));
    // Being non-empty is what counts, not the value, so "0" turns colour off just as "1" does.
    EXPECT_FALSE(engine::log::colour_for_no_color("0"));
}

} // namespace
