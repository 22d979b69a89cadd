/*
 * Checks that shown_arguments joins arguments with spaces while limiting both the length of each
 * and how many are shown.
 */
#include "launch/log_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvex::launch::shown_arguments;

TEST(ShownArguments, EachIsCutAndTheRestCounted) {
    // The prefix has 15 bytes, so the link has 60015; 200 are shown. Of 10,000 arguments, eight
    // appear and 9992 are counted.
    const std::string link = "quorvex://page/" + std::string(60000, 'a');
    EXPECT_EQ(shown_arguments(std::vector<std::string>{}), "");
    EXPECT_EQ(shown_arguments(std::vector<std::string>{"/opt/quorvex", "quorvex://game/7"}),
              "/opt/quorvex quorvex://game/7");
    EXPECT_EQ(shown_arguments(std::vector<std::string>{"/opt/quorvex", link}),
              "/opt/quorvex " + link.substr(0, 200) + "... (60015 bytes)");
    const std::vector<std::string> many(10'000, "x");
    EXPECT_EQ(shown_arguments(many), "x x x x x x x x (and 9992 more)");
}

} // namespace
