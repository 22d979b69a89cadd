#include "engine/platform/dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_env.hpp"

namespace {

using engine::platform::user_dirs;

TEST(UserDirs, FollowTheXdgVariablesAndFallBackToHome) {
    struct Case {
        const char* name;
        std::optional<std::string> home, config, data;
        std::string expect_config, expect_data;
    };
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
    EXPECT_EQ(dirs->config, dirs->home / ".config");
}

TEST(ExecutablePath, IsTheRunningTestBinary) {
    auto path = engine::platform::executable_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "engine_platform_test");
}

// $APPIMAGE and $APPDIR are inherited by every program an AppImage starts: the image counts only
// for the executable inside its own mount.
TEST(ProgramFile, TheAppImageCountsOnlyForTheExecutableInsideItsMount) {
    namespace fs = std::filesystem;
    TempDir tmp;
    const fs::path mount = tmp.path() / ".mount_game";
    const fs::path executable = mount / "usr" / "bin" / "quorvex";
    const fs::path image = tmp.path() / "Quorvex.AppImage";
    fs::create_directories(executable.parent_path());
    std::ofstream(executable) << "x";
    std::ofstream(image) << "image";
    fs::create_directories(tmp.path() / "folder.AppImage");
    fs::create_directory_symlink(mount, tmp.path() / "link");
    const fs::path elsewhere = tmp.path() / "usr" / "bin" / "quorvex";

    struct Case {
        const char* name;
        fs::path executable;
        std::optional<std::string> appimage, appdir;
        fs::path expect;
    };
    const std::vector<Case> cases = {
        {"the game's own image", executable, image.string(), mount.string(), image},
        {"its mount named through a link", executable, image.string(), (tmp.path() / "link").string(), image},
        {"its mount with a trailing slash", executable, image.string(), mount.string() + "/", image},
        {"started by another image", elsewhere, image.string(), mount.string(), elsewhere},
        {"a mount whose name is a prefix", executable, image.string(), (tmp.path() / ".mount_gam").string(), executable},
        {"the mount itself", mount, image.string(), mount.string(), mount},
        {"no mount named", executable, image.string(), std::nullopt, executable},
        {"no image named", executable, std::nullopt, mount.string(), executable},
        {"an empty image", executable, "", mount.string(), executable},
        {"a relative image", executable, "Quorvex.AppImage", mount.string(), executable},
        {"a missing image", executable, (tmp.path() / "gone.AppImage").string(), mount.string(), executable},
        {"an image that is a folder", executable, (tmp.path() / "folder.AppImage").string(), mount.string(), executable},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("APPIMAGE", c.appimage);
        env.set("APPDIR", c.appdir);
        EXPECT_EQ(engine::platform::program_file(c.executable), c.expect) << c.name;
    }

    ScopedEnv env;
    env.set("APPIMAGE", image.string());
    env.set("APPDIR", mount.string());
    const auto running = engine::platform::program_file();
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, *engine::platform::executable_path());
}

} // namespace
