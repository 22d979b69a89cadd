/*
 * Checks where an address may go and what an app action leaves behind for the site view. The
 * address tests are tables run through the navigation functions, with a lambda in place of the
 * browser opener, so each row can be checked for both the verdict and what was opened. The action
 * tests build a small engine app by hand, run the system once, then read back the stored address,
 * the drill id and the requested state.
 */
#include "game/webview/navigation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "game/webview/webview.hpp"

namespace {

using quorvex::game::state::AppState;
using quorvex::game::webview::NavigationDecision;
using quorvex::game::webview::NavigationHosts;
using quorvex::interop::types::AppAction;
using Kind = NavigationDecision::Kind;

TEST(Navigation, AddressesAreAllowedRefusedOrOpenedInTheBrowser) {
    struct Case {
        std::string url;
        Kind kind;
        // Stays empty for Allow and Refuse rows. Where it is set it equals the url, so an address
        // must reach the browser unchanged.
        std::string opened = {};
    };
    const std::vector<Case> cases = {
        {"https://quorvex.com/app", Kind::Allow},
        {"https://www.quorvex.com/app#/training", Kind::Allow},
        {"https://Dev.Quorvex.COM/x", Kind::Allow},
        // Not a sub-domain: the name only ends the same.
        {"https://evilquorvex.com/", Kind::OpenExternally, "https://evilquorvex.com/"},
        {"https://quorvex.com.evil.net/", Kind::OpenExternally, "https://quorvex.com.evil.net/"},
        {"http://www.quorvex.com/app", Kind::Refuse},
        {"http://localhost:8123/app", Kind::Allow},
        {"http://localhost/", Kind::Allow},
        {"https://localhost:8123/app", Kind::OpenExternally, "https://localhost:8123/app"},
        {"http://127.0.0.1:8123/", Kind::Refuse},
        {"https://accounts.google.com/signin", Kind::Allow},
        {"https://accounts.google.co.uk/signin", Kind::Allow},
        {"https://accounts.google.nowhere/signin", Kind::OpenExternally, "https://accounts.google.nowhere/signin"},
        {"https://x.accounts.google.com/signin", Kind::OpenExternally, "https://x.accounts.google.com/signin"},
        {"https://discord.com/oauth2/authorize?x=1", Kind::Allow},
        {"https://discord.com/api/oauth2/token", Kind::Allow},
        {"https://discord.com/channels/1", Kind::OpenExternally, "https://discord.com/channels/1"},
        {"https://www.googletagmanager.com/gtm.js", Kind::Refuse},
        {"http://www.googletagmanager.com/gtm.js", Kind::Refuse},
        {"https://example.org/a b", Kind::Refuse},
        {"https://example.org/path?q=1", Kind::OpenExternally, "https://example.org/path?q=1"},
        {"about:blank", Kind::Refuse},
        {"data:text/html,<p>x</p>", Kind::Refuse},
        {"file:///etc/passwd", Kind::Refuse},
        {"mailto:someone@example.org", Kind::Refuse},
        {"javascript:alert(1)", Kind::Refuse},
        {"not an address", Kind::Refuse},
        {"", Kind::Refuse},
    };
    // Default hosts are used on purpose: the rows rely on the built-in lists, so a changed default
    // shows up here.
    const NavigationHosts hosts;
    for (const auto& c : cases) {
        const auto decision = quorvex::game::webview::decide_navigation(c.url, hosts);
        EXPECT_EQ(decision.kind, c.kind) << c.url;
        EXPECT_EQ(decision.url, c.opened) << c.url;

        std::vector<std::string> opened;
        // The bool folds Refuse and OpenExternally into false; only the callback tells them apart,
        // which is why both are checked.
        const bool allowed = quorvex::game::webview::is_allowed_navigation(
            c.url, hosts, [&](const std::string& url) { opened.push_back(url); });
        EXPECT_EQ(allowed, c.kind == Kind::Allow) << c.url;
        // An empty string needs its own branch, because std::vector{c.opened} would hold one empty
        // element and so expect one opening. Comparing the whole vector also catches an address
        // opened twice.
        EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector{c.opened}) << c.url;
    }
}

TEST(Navigation, TheSignInProviderHas187CountrySuffixesEachOnce) {
    auto suffixes = quorvex::game::webview::NavigationHosts::default_signin_suffixes();
    // The size alone is not enough: 186 different suffixes plus one repeat also make 187.
    EXPECT_EQ(suffixes.size(), 187u);
    // adjacent_find compares neighbours only, so equal suffixes must be brought together first.
    std::sort(suffixes.begin(), suffixes.end());
    EXPECT_EQ(std::adjacent_find(suffixes.begin(), suffixes.end()), suffixes.end());
}

// The answer is false for every row, even for the site's own address, which goes to the browser
// instead. A localhost address, which may load inside the view, is opened nowhere when it asks for
// a new window.
TEST(Navigation, NewWindowsAreNeverOpenedInTheProgram) {
    const NavigationHosts hosts;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.quorvex.com/app", "https://www.quorvex.com/app"},
        {"https://example.org/", "https://example.org/"},
        {"https://www.googletagmanager.com/x", ""},
        {"http://localhost:9/", ""},
        {"about:blank", ""},
        {"::", ""},
    };
    for (const auto& [url, expected] : cases) {
        std::vector<std::string> opened;
        EXPECT_FALSE(quorvex::game::webview::handle_new_window_request(
            url, hosts, [&](const std::string& u) { opened.push_back(u); }))
            << url;
        EXPECT_EQ(opened, expected.empty() ? std::vector<std::string>{} : std::vector{expected}) << url;
    }
}

// run_app_action as its callers run it: a one-shot system queued by a command.
class ActionApp {
public:
    // No view is inserted, which is what the rows "without a view" depend on. NextState starts
    // with nothing pending, so a later value can only come from the action.
    explicit ActionApp(AppState state) {
        app.insert_resource(engine::State<AppState>{state});
        app.init_resource<engine::NextState<AppState>>();
        app.insert_resource(quorvex::launch::LaunchOptions{.base_url = "https://www.quorvex.com"});
        app.insert_resource(quorvex::game::webview::WebviewStore{.url = "https://www.quorvex.com"});
    }
    void run(AppAction action) {
        auto done = engine::run_system_cached_with(app.world(), quorvex::game::webview::run_app_action, action);
        // A failed ASSERT leaves just this helper, not the test that called it, so the checks
        // after run() still execute.
        ASSERT_TRUE(done);
    }
    const quorvex::game::webview::WebviewStore& store() { return app.world().resource<quorvex::game::webview::WebviewStore>(); }
    // Reads what was asked for, not the current state; an empty optional means no change was
    // requested.
    std::optional<AppState> requested() { return app.world().resource<engine::NextState<AppState>>().pending; }
    engine::App app;
};

// A Game action sets the drill id and leaves the address alone; Playlist and Page set the address
// and no drill. Page paths are joined with a slash of their own, so "app" gives "/app" and
// "/user#/x" gives "//user#/x".
TEST(RunAppAction, StoresTheActionForTheSiteViewAndAsksForIt) {
    struct Case {
        std::string name;
        AppState state;
        AppAction action;
        std::string url;
        std::optional<std::uint64_t> drill;
        std::optional<AppState> requested;
    };
    const std::string base = "https://www.quorvex.com";
    const std::vector<Case> cases = {
        {"a drill while one runs: kept for the next site view, which is asked for", AppState::InGame(false, false),
         {AppAction::Game{7}}, base, 7, AppState::Webview},
        {"a playlist from the settings page", AppState::Settings, {AppAction::Playlist{12}},
         base + "/app#/training/playlists/12", std::nullopt, AppState::Webview},
        {"a page whose path begins with a slash", AppState::ErrorReport, {AppAction::Page{"/user#/x"}},
         base + "//user#/x", std::nullopt, AppState::Webview},
        // Loading asks for the site view itself once assets and the updater are done.
        {"a drill during loading waits for it", AppState::Loading, {AppAction::Game{42}}, base, 42, std::nullopt},
        {"a page during loading waits for it", AppState::Loading, {AppAction::Page{"app"}}, base + "/app",
         std::nullopt, std::nullopt},
        {"the site state without a view: nothing to load into", AppState::Webview, {AppAction::Playlist{3}},
         base + "/app#/training/playlists/3", std::nullopt, std::nullopt},
        {"a drill in the site state without a view", AppState::Webview, {AppAction::Game{5}}, base, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new app for each row, so a drill id or pending state from one row cannot satisfy the
        // next.
        ActionApp app(c.state);
        app.run(c.action);
        EXPECT_EQ(app.store().url, c.url) << c.name;
        EXPECT_EQ(app.store().load_drill_id, c.drill) << c.name;
        EXPECT_EQ(app.requested(), c.requested) << c.name;
    }
    EXPECT_EQ(quorvex::game::webview::capture_play_drill_script(7), "CAPTURE_PLAY_DRILL({ drillId: 7 })");
}

} // namespace
