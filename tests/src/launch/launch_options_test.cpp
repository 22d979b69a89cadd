/*
 * These tests cover how a program start becomes LaunchOptions: parse_deep_link turns a link into
 * an optional action, create combines the arguments with an optional backend address, and
 * from_process takes both from the real argument list and environment. The link rules are tested
 * alone first, so the create table only has to show which argument is parsed and when the address
 * is replaced.
 */
#include "launch/launch_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvex::launch::AppAction;
using quorvex::launch::LaunchOptions;
using quorvex::launch::parse_deep_link;

// An empty expected value means the link must yield no action.
struct LinkCase {
    std::string link;
    std::optional<AppAction> expected;
};

AppAction game(std::uint64_t id) { return AppAction{AppAction::Game{id}}; }
AppAction playlist(std::uint64_t id) { return AppAction{AppAction::Playlist{id}}; }
AppAction page(std::string path) { return AppAction{AppAction::Page{std::move(path)}}; }

TEST(ParseDeepLink, Table) {
    // An id is one optional plus sign and then digits up to the end of the link. Leading zeros are
    // fine, so 00042 gives 42, while 18446744073709551616, one above the 64-bit maximum, is
    // refused rather than wrapped to 0. A page takes whatever follows "page/" unchanged, even
    // nothing. Scheme and kind are case-sensitive.
    const std::vector<LinkCase> cases = {
        {"quorvex://game/123", game(123)},
        {"quorvex://game/+7", game(7)},
        {"quorvex://game/00042", game(42)},
        {"quorvex://game/18446744073709551615", game(18446744073709551615ull)},
        {"quorvex://game/18446744073709551616", std::nullopt},
        {"quorvex://game/99999999999999999999999", std::nullopt},
        {"quorvex://game/-1", std::nullopt},
        {"quorvex://game/1a", std::nullopt},
        {"quorvex://game/ 5", std::nullopt},
        {"quorvex://game/5 ", std::nullopt},
        {"quorvex://game/+", std::nullopt},
        {"quorvex://game/++5", std::nullopt},
        {"quorvex://game/", std::nullopt},
        {"quorvex://game/5/6", std::nullopt},
        {"quorvex://game", std::nullopt},
        {"quorvex://playlist/9", playlist(9)},
        {"quorvex://playlist/+0", playlist(0)},
        {"quorvex://playlist/", std::nullopt},
        {"quorvex://page/app/x?y=1", page("app/x?y=1")},
        {"quorvex://page/", page("")},
        {"quorvex://page//a//", page("/a//")},
        {"quorvex://Game/1", std::nullopt},
        {"Quorvex://game/1", std::nullopt},
        {"quorvex:game/1", std::nullopt},
        {"other://game/1", std::nullopt},
        {"quorvex://drill/1", std::nullopt},
        {"", std::nullopt},
        {" quorvex://game/1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_deep_link(c.link), c.expected) << c.link;
    }
}

TEST(LaunchOptions, DefaultsHaveTheBuiltInAddressAndNoAction) {
    LaunchOptions options;
    EXPECT_EQ(options.base_url, "https://www.quorvex.com");
    EXPECT_FALSE(options.base_url.ends_with('/'));
    EXPECT_EQ(options.asset_folder, "assets");
    EXPECT_FALSE(options.credential);
    EXPECT_FALSE(options.action);
    EXPECT_FALSE(options.flag);
    EXPECT_EQ(options.graphics_backend, 0);
}

// A backend_url without a value means none was given; an empty string counts as given and replaces
// the address with an empty one.
struct CreateCase {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> backend_url;
    std::optional<AppAction> action;
    std::string base_url;
};

TEST(LaunchOptions, CreateTable) {
    const std::string builtin{quorvex::launch::default_base_url};
    // The bytes ff and fe never occur in UTF-8, and c0 af is an overlong form of a slash. In the
    // multi-byte row the letter c is written as \x63, because a plain c after \xbc would be read
    // as another digit of that escape.
    const std::vector<CreateCase> cases = {
        {"no arguments", {"/opt/quorvex"}, std::nullopt, std::nullopt, builtin},
        {"empty argument list", {}, std::nullopt, std::nullopt, builtin},
        {"link", {"/opt/quorvex", "quorvex://game/5"}, std::nullopt, game(5), builtin},
        {"only the first argument counts",
         {"/opt/quorvex", "quorvex://game/5", "quorvex://game/6"}, std::nullopt, game(5), builtin},
        {"a bad first argument is not rescued by the second",
         {"/opt/quorvex", "--verbose", "quorvex://game/6"}, std::nullopt, std::nullopt, builtin},
        {"the program path is never parsed", {"quorvex://game/1"}, std::nullopt, std::nullopt,
         builtin},
        {"backend replaced unchanged", {"q"}, "  http://localhost:8080/ ", std::nullopt,
         "  http://localhost:8080/ "},
        {"empty backend", {"q"}, "", std::nullopt, ""},
        {"backend that is not UTF-8 keeps the built-in address", {"q"}, "http://\xff\xfe",
         std::nullopt, builtin},
        {"overlong UTF-8 is not text", {"q"}, "http://\xc0\xaf", std::nullopt, builtin},
        {"multi-byte UTF-8 is text", {"q"}, "http://b\xc3\xbc\x63her.example", std::nullopt,
         "http://b\xc3\xbc\x63her.example"},
        {"page link with backend", {"q", "quorvex://page/app"}, "http://h", page("app"),
         "http://h"},
    };
    for (const auto& c : cases) {
        // The view points into the row's own string, which outlives the call to create.
        std::optional<std::string_view> env;
        if (c.backend_url) {
            env = *c.backend_url;
        }
        auto options = LaunchOptions::create(c.args, env);
        EXPECT_EQ(options.action, c.action) << c.name;
        EXPECT_EQ(options.base_url, c.base_url) << c.name;
        EXPECT_FALSE(options.credential) << c.name;
        EXPECT_EQ(options.graphics_backend, 0) << c.name;
    }
}

TEST(LaunchOptions, FromProcessReadsTheEnvironment) {
    ::setenv("QV_BACKEND_URL", "http://127.0.0.1:9", 1);
    // The arguments are writable arrays because argv holds pointers to non-const char, which
    // string literals do not convert to. The null at the end matches what main receives.
    char arg0[] = "quorvex";
    char arg1[] = "quorvex://playlist/+12";
    char* argv[] = {arg0, arg1, nullptr};
    auto options = LaunchOptions::from_process(2, argv);
    ::unsetenv("QV_BACKEND_URL");
    EXPECT_EQ(options.base_url, "http://127.0.0.1:9");
    EXPECT_EQ(options.action, playlist(12));
    // By now the variable is unset, so a second reading must fall back to the built-in address.
    EXPECT_EQ(LaunchOptions::from_process(1, argv).base_url, quorvex::launch::default_base_url);
}

} // namespace
