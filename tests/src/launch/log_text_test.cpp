#include "launch/log_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvex::launch::shown_arguments;
using quorvex::launch::shown_text;

TEST(ShownText, Table) {
    const std::string at_limit(200, 'a');
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"empty", "", 200, ""},
        {"short", "quorvex://game/7", 200, "quorvex://game/7"},
        {"at the limit", at_limit, 200, at_limit},
        {"one past it", at_limit + "b", 200, at_limit + "... (201 bytes)"},
        {"a long link", "quorvex://page/" + std::string(59985, 'a'), 20, "quorvex://page/aaaaa... (60000 bytes)"},
        // The cut falls inside a two-byte and a four-byte character: each is left out whole.
        {"inside a character", "ab\xc3\xa9" "cd", 3, "ab... (6 bytes)"},
        {"inside a long character", "a\xf0\x9f\x8e\xaf" "b", 3, "a... (6 bytes)"},
        {"after a character", "ab\xc3\xa9" "cd", 4, "ab\xc3\xa9... (6 bytes)"},
        // Bytes that are no UTF-8 are cut where they fall, however many continuation bytes.
        {"continuation bytes only", std::string(10, '\x80'), 5, std::string(2, '\x80') + "... (10 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_text(c.text, c.limit), c.shown) << c.name;
    }
}

TEST(ShownArguments, EachIsCutAndTheRestCounted) {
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
