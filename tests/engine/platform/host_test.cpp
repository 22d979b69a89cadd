/*
 * Checks by example which host names count as the local machine, and that two names are equal when
 * they differ only in case.
 */
#include "engine/platform/host.hpp"

#include <gtest/gtest.h>

namespace {

using engine::platform::is_local_machine;
using engine::platform::same_host;

TEST(Host, TheLocalMachineByAnyOfItsNames) {
    const struct {
        const char* host;
        bool local;
    } cases[] = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"::1", true},
        {"[::1]", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"[::2]", false},
        {"localhost.example", false},
        {"mylocalhost", false},
        {"[127.0.0.1]", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_local_machine(c.host), c.local) << c.host;
}

TEST(Host, NamesAreComparedWithoutCase) {
    EXPECT_TRUE(same_host("Quorvex.COM", "quorvex.com"));
    EXPECT_TRUE(same_host("", ""));
    EXPECT_FALSE(same_host("quorvex.com", "quorvex.co"));
    EXPECT_FALSE(same_host("quorvex.com", "quorvex.com."));
}

} // namespace
