/*
 * Checks which folders and which program file engine::platform reports for a given environment.
 * The folder tests set HOME and the XDG variables in this process and compare the answers. The
 * first program_file test passes the executable's path in, with a plain folder as the mount. The
 * second needs a real mount, so it hands its table to the own_mount program and reads back one
 * line per row.
 */
#include "engine/platform/dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "own_mount.hpp"
#include "test_env.hpp"

namespace {

using engine::platform::user_dirs;

TEST(UserDirs, FollowTheXdgVariablesAndFallBackToHome) {
    struct Case {
        const char* name;
        std::optional<std::string> home, config, data;
        std::string expect_config, expect_data;
    };
    // The third row gives a relative config folder and an empty data folder: neither is an
    // absolute path, so both fall back to the folders under /home/p.
    const std::vector<Case> cases = {
        {"defaults under home", "/home/p", std::nullopt, std::nullopt, "/home/p/.config",
         "/home/p/.local/share"},
        {"explicit folders", "/home/p", "/cfg", "/dat", "/cfg", "/dat"},
        {"relative values are ignored", "/home/p", "rel/cfg", "", "/home/p/.config",
         "/home/p/.local/share"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("HOME", c.home);
        env.set("XDG_CONFIG_HOME", c.config);
        env.set("XDG_DATA_HOME", c.data);
        auto dirs = user_dirs();
        ASSERT_TRUE(dirs) << c.name;
        EXPECT_EQ(dirs->config, c.expect_config) << c.name;
        EXPECT_EQ(dirs->data, c.expect_data) << c.name;
    }
}

TEST(UserDirs, WithoutHomeTheAccountsFolderIsUsed) {
    ScopedEnv env;
    env.set("HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    auto dirs = user_dirs();
    // The test account always has a home in the password database.
    ASSERT_TRUE(dirs);
    EXPECT_TRUE(dirs->home.is_absolute());
    // The account's folder differs between machines, so the expected path is built from the home
    // that was reported. Data is not checked, as this test leaves XDG_DATA_HOME alone.
    EXPECT_EQ(dirs->config, dirs->home / ".config");
}

TEST(ExecutablePath, IsTheRunningTestBinary) {
    auto path = engine::platform::executable_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "engine_platform_test");
}

// $APPIMAGE and $APPDIR are inherited by every program an AppImage starts, and anyone may set them:
// they count only for the executable inside the image's own mount. Here a folder stands in for
// the mount, with or without being one.
TEST(ProgramFile, TheAppImageCountsOnlyForTheExecutableInsideItsMount) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const fs::path mount = tmp.path() / ".mount_game";
    const fs::path executable = mount / "usr" / "bin" / "quorvex";
    const fs::path image = tmp.path() / "Quorvex.AppImage";
    fs::create_directories(executable.parent_path());
    std::ofstream(executable) << "x";
    std::ofstream(image) << "image";
    const fs::path elsewhere = tmp.path() / "usr" / "bin" / "quorvex";
    const std::optional<fs::path> refused;

    struct Case {
        const char* name;
        fs::path executable;
        std::optional<std::string> appimage, appdir;
        std::optional<fs::path> expect;
    };
    // As text, .mount_gam is a prefix of .mount_game, but it is no folder above the executable, so
    // comparing strings alone would give the wrong answer. In the last three rows the image exists
    // and the executable does lie below APPDIR, so they reach the refusal and not the plain answer
    // of the rows before.
    const std::vector<Case> cases = {
        {"started by another image", elsewhere, image.string(), mount.string(), elsewhere},
        {"a mount whose name is a prefix", executable, image.string(), (tmp.path() / ".mount_gam").string(), executable},
        {"the mount itself", mount, image.string(), mount.string(), mount},
        {"no mount named", executable, image.string(), std::nullopt, executable},
        {"no image named", executable, std::nullopt, mount.string(), executable},
        {"an empty image", executable, "", mount.string(), executable},
        {"a relative image", executable, "Quorvex.AppImage", mount.string(), executable},
        {"a folder holding the program that is no mount", executable, image.string(), mount.string(), refused},
        {"a folder above it", executable, image.string(), tmp.path().string(), refused},
        {"the root folder", executable, image.string(), "/", refused},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("APPIMAGE", c.appimage);
        env.set("APPDIR", c.appdir);
        const auto file = engine::platform::program_file(c.executable);
        if (c.expect) {
            EXPECT_EQ(file, *c.expect) << c.name;
        } else {
            // error() may be read only when there is no value, so a path here ends the test.
            ASSERT_FALSE(file) << c.name << ": " << file->string();
            EXPECT_NE(file.error().message.find("so the program's own file is not known"), std::string::npos)
                << file.error().message;
        }
    }
}

// The running program in a mount of its own: the image counts when $APPDIR is that mount and
// $APPIMAGE leads to a file outside it.
TEST(ProgramFile, TheRunningProgramInItsImagesMountIsTheImage) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const auto executable = engine::platform::executable_path();
    ASSERT_TRUE(executable);
    // own_mount lies in this same folder and mounts the folder it lies in, so this path names the
    // mount inside its namespace as well.
    const fs::path mount = executable->parent_path();
    const fs::path image = tmp.path() / "Quorvex.AppImage";
    std::ofstream(image) << "image";
    fs::create_symlink(image, tmp.path() / "quorvex");
    fs::create_directory(tmp.path() / "folder.AppImage");
    fs::create_directory_symlink(mount, tmp.path() / "mount-link");
    const std::string refused = "refused";

    struct Case {
        const char* name;
        std::string appimage, appdir;
        std::string expect;
    };
    // The image inside its own mount is the test program itself, a file that exists, so a missing
    // file cannot be the ground for refusing it.
    const std::vector<Case> cases = {
        {"the game's own image", image.string(), mount.string(), image.string()},
        {"the image through a link, named as the link", (tmp.path() / "quorvex").string(), mount.string(),
         (tmp.path() / "quorvex").string()},
        {"its mount named through a link", image.string(), (tmp.path() / "mount-link").string(), image.string()},
        {"its mount with a trailing slash", image.string(), mount.string() + "/", image.string()},
        {"a missing image", (tmp.path() / "gone.AppImage").string(), mount.string(), refused},
        {"an image that is a folder", (tmp.path() / "folder.AppImage").string(), mount.string(), refused},
        {"an image inside its own mount", executable->string(), mount.string(), refused},
        {"a folder above the mount", image.string(), mount.parent_path().string(), refused},
    };
    // One mode word, then a pair per row: 17 arguments for the eight rows, so a single process and
    // a single mount serve the whole table.
    std::vector<std::string> args = {"program-file"};
    for (const auto& c : cases) args.insert(args.end(), {c.appimage, c.appdir});
    const auto run = qv_test::in_own_mount(QV_OWN_MOUNT, args, {}, tmp.path());
    // Comes before the check for 0, or a system without such namespaces would fail the test
    // instead of skipping it.
    if (run.code == qv_test::no_mount_namespace) GTEST_SKIP() << "this user may not make a mount namespace";
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    for (const auto& c : cases) {
        std::string line;
        // The output carries no row names, so its order must match the table. If it ends early,
        // line stays empty, which no row expects, and the row fails.
        std::getline(lines, line);
        EXPECT_EQ(line, c.expect) << c.name;
    }
}

} // namespace
