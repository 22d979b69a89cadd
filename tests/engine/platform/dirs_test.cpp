#include "engine/platform/dirs.hpp"

#include <gtest/gtest.h>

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

} // namespace
