// The settings view in a real browser view under the test's X server: it shows the built-in page
// with the game's values, serves the page its fonts, passes on the page's messages, and never leaves
// the page for another one.

#include <gtest/gtest.h>

#include "qv_test/test_server.hpp"
#include "qv_test/web_processes.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "engine/app/one_shot.hpp"
#include "engine/ecs/channel.hpp"
#include "engine/state/state.hpp"
#include "engine/web/web_view.hpp"
#include "engine/window/desktop_window.hpp"
#include "game/webview/webview.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/user_config/settings_json.hpp"

// Last: its macros break ordinary names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvex::interop::types::AppMessage;

class SettingsView : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !engine::web::available()) {
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        }
        // One game window for all cases, as in the program: the toolkit lets go of a closed view's
        // window some time after it is closed, and that window must still have its parent then.
        static std::unique_ptr<engine::window::DesktopWindow> window = [] {
            engine::window::Window description;
            description.title = "settings view test";
            description.resolution.width = 640;
            description.resolution.height = 360;
            auto opened = engine::window::DesktopWindow::open(description);
            return opened ? std::move(*opened) : nullptr;
        }();
        ASSERT_NE(window, nullptr) << "the window did not open";
        window_ = window.get();
        std::string pattern = (fs::temp_directory_path() / "qvsettingsview-XXXXXX").string();
        data_dir_ = ::mkdtemp(pattern.data());
        auto [sender, receiver] = engine::channel<AppMessage>();
        sender_.emplace(std::move(sender));
        receiver_.emplace(std::move(receiver));
    }
    void TearDown() override {
        view_.reset();
        if (window_ != nullptr) pump_for(200ms);
        std::error_code ec;
        if (!data_dir_.empty()) fs::remove_all(data_dir_, ec);
    }

    void open(const quorvex::game::webview::SettingsPageGlobals& globals,
              std::shared_ptr<quorvex::game::webview::DroppedPageMessages> dropped = nullptr) {
        auto view = engine::web::WebView::create(
            window_->native_handle(),
            quorvex::game::webview::settings_view_settings(*sender_, globals, data_dir_, {0, 0, 640, 360},
                                                           std::move(dropped)));
        ASSERT_TRUE(view.has_value()) << view.error();
        view_ = std::move(*view);
    }
    void pump_for(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            engine::web::pump();
            (void)window_->poll_events();
            std::this_thread::sleep_for(10ms);
        }
    }
    // Runs `script` in the page until a message arrives (the page may still be loading), then
    // hands back what came.
    std::vector<AppMessage> ask(const std::string& script) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            (void)view_->evaluate_script(script);
            pump_for(200ms);
            auto messages = receiver_->drain();
            if (!messages.empty()) return messages;
        }
        return {};
    }
    // The user settings of the next UpdateOptions the page sends, as the game writes them.
    std::optional<std::string> next_options(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pump_for(50ms);
            for (const auto& message : receiver_->drain()) {
                if (const auto* update = message.get_if<AppMessage::UpdateOptions>()) {
                    return qv_config::user_config::write_user_settings(*update->options);
                }
            }
        }
        return std::nullopt;
    }
    // A yes-or-no question to the page, answered through the one message that carries a flag.
    std::optional<bool> question(const std::string& expression) {
        auto answer = ask("Promise.resolve(" + expression +
                          ").then(function(v){window.ipc.postMessage(JSON.stringify({type:'ToggleSettings',settings:!!v}))})");
        if (answer.size() != 1 || !answer[0].get_if<AppMessage::ToggleSettings>()) return std::nullopt;
        return answer[0].get_if<AppMessage::ToggleSettings>()->settings;
    }

    engine::window::DesktopWindow* window_ = nullptr;
    fs::path data_dir_;
    std::optional<engine::ChannelSender<AppMessage>> sender_;
    std::optional<engine::ChannelReceiver<AppMessage>> receiver_;
    std::unique_ptr<engine::web::WebView> view_;
};

TEST_F(SettingsView, ShowsThePageWithTheGamesValuesAndItsFontsAndPassesOnItsMessages) {
    qv_config::user_config::UserSettings user;
    user.fov = 97.0f;
    quorvex::game::webview::SettingsPageGlobals globals;
    globals.user_settings = qv_config::user_config::write_user_settings(user);
    globals.video_settings = qv_config::user_config::write_video_settings({});
    globals.monitors = R"({"default_monitor":0,"available":[]})";
    globals.sensitivity = R"([{"id":2,"name":"Other Game","slug":"other","yawdeg":0.022}])";
    open(globals);

    const auto restart = ask("window.ipc.postMessage(JSON.stringify({type:'Restart'}))");
    ASSERT_EQ(restart.size(), 1u) << "the page's message did not arrive";
    EXPECT_TRUE(restart[0].get_if<AppMessage::Restart>());
    EXPECT_EQ(view_->url().value_or(""), quorvex::game::webview::settings_page_url);

    // The globals were there before the page's scripts: the page's store holds the game's values.
    EXPECT_EQ(question("window.stateSync.fov === 97 && window.gameSync === null && "
                       "window.sensitivitySync.some(function(g){return g.name === 'Other Game'})"),
              true);
    // Its fonts come through the view's own scheme.
    EXPECT_EQ(question("document.fonts.load('700 16px Poppins').then(function(f){return f.length > 0})"), true);
    EXPECT_EQ(question("document.fonts.load('400 16px Rubik').then(function(f){return f.length > 0})"), true);
}

TEST_F(SettingsView, NeverLeavesItsPageNorOpensAnother) {
    // Another page on this machine, which must never be shown in the settings view.
    qv_test::TestServer elsewhere;
    elsewhere.page(".*", "<script>window.ipc&&window.ipc.postMessage('{\"type\":\"Exit\"}')</script>");
    quorvex::game::webview::SettingsPageGlobals globals;
    globals.user_settings = qv_config::user_config::write_user_settings({});
    globals.video_settings = qv_config::user_config::write_video_settings({});
    globals.monitors = R"({"default_monitor":0,"available":[]})";
    open(globals);
    ASSERT_EQ(question("true"), true) << "the page did not load";

    (void)view_->evaluate_script("window.open('" + elsewhere.url("/window") + "');"
                                 "var f=document.createElement('iframe');f.src='" + elsewhere.url("/frame") +
                                 "';document.body.appendChild(f);location.href='" + elsewhere.url("/top") + "';");
    pump_for(3s);
    // A frame of the page may load (its messages are not the page's); a new window is never
    // opened, and the page is not left for another: another page's answer is never shown, so its
    // script never speaks to the game.
    EXPECT_EQ(elsewhere.hits("/window"), 0);
    EXPECT_TRUE(receiver_->drain().empty());
    EXPECT_EQ(view_->url().value_or(""), quorvex::game::webview::settings_page_url);

    (void)view_->load_url(elsewhere.url("/load"));
    pump_for(2s);
    EXPECT_TRUE(receiver_->drain().empty());
    // Still the page, still talking.
    EXPECT_EQ(question("window.stateSync.fov > 0"), true);
}

quorvex::game::webview::SettingsPageGlobals default_globals() {
    quorvex::game::webview::SettingsPageGlobals globals;
    globals.user_settings = qv_config::user_config::write_user_settings({});
    globals.video_settings = qv_config::user_config::write_video_settings({});
    globals.monitors = R"({"default_monitor":0,"available":[]})";
    return globals;
}

// The browser engine hands a page the pointer's back and forward buttons as its main button; in
// the settings view they reach the page as themselves and bind as "mouse3" and "mouse4".
TEST_F(SettingsView, TheBackAndForwardButtonsBindAsThemselves) {
    open(default_globals());
    ASSERT_EQ(question("!!document.querySelector('.subtab')"), true) << "the page did not load";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    for (const auto& [toolkit_button, field, text] :
         {std::tuple{8u, "key", "\"forward\":{\"key\":\"mouse3\""},
          std::tuple{9u, "alt", "\"alt\":\"mouse4\""}}) {
        SCOPED_TRACE(toolkit_button);
        (void)view_->evaluate_script(
            std::string("document.querySelector('.subtab[data-subtab=\"bindings\"]').click();"
                        "document.querySelectorAll('.row[data-key=\"settings.controls.actions.forward\"] .binding')[") +
            (std::string(field) == "key" ? "0" : "1") + "].click();");
        ASSERT_EQ(question("!!document.querySelector('.row[data-key=\"settings.controls.actions.forward\"] .choose')"), true)
            << "the binding does not wait for a button";
        XRaiseWindow(x, window_->native_handle());
        XWarpPointer(x, 0, view_->native_handle(), 0, 0, 0, 0, 320, 300);
        XTestFakeButtonEvent(x, toolkit_button, True, CurrentTime);
        XTestFakeButtonEvent(x, toolkit_button, False, CurrentTime);
        XFlush(x);
        const auto options = next_options();
        ASSERT_TRUE(options.has_value()) << "nothing was bound";
        EXPECT_NE(options->find(text), std::string::npos) << *options;
    }
    XCloseDisplay(x);
}

// A message the game cannot read leaves one log line with its reason, and the page is given the
// settings the game keeps: it shows them, and what it sends then reads.
TEST_F(SettingsView, AMessageThatDoesNotReadIsLoggedAndThePageGetsTheKeptSettings) {
    auto dropped = std::make_shared<quorvex::game::webview::DroppedPageMessages>();
    open(default_globals(), dropped);
    ASSERT_EQ(question("true"), true) << "the page did not load";
    testing::internal::CaptureStderr();
    // The page's messages come in the order it posts them: once the one after it has come, the one
    // that does not read has been handled.
    ASSERT_TRUE(view_->evaluate_script("window.stateSync = {mouse_dpi: 1600.7, fov: 80};"
                                       "window.ipc.postMessage(JSON.stringify({type:'Restart'}))"));
    std::vector<AppMessage> after;
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         after.empty() && std::chrono::steady_clock::now() < end;) {
        pump_for(20ms);
        after = receiver_->drain();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].get_if<AppMessage::Restart>()) << "only what reads reaches the game";
    EXPECT_NE(log.find("The settings page sent a message the game cannot read (invalid type: floating point "
                       "`1600.7`, expected u32)"),
              std::string::npos)
        << log;

    qv_config::user_config::UserSettings kept;
    kept.fov = 91.0f;
    kept.mouse_dpi = 1600;
    engine::World world;
    world.insert_resource(quorvex::game::webview::ActiveWebview{std::move(view_)});
    world.insert_resource(quorvex::game::webview::SettingsPageDrops{dropped});
    world.insert_resource(kept);
    world.insert_resource(qv_config::user_config::video::VideoSettings{});
    ASSERT_TRUE(engine::run_system_cached(world, quorvex::game::webview::restore_settings_page).has_value());
    view_ = std::move(world.resource_mut<quorvex::game::webview::ActiveWebview>().view);

    // The page shows the kept settings, and says so in a message that reads.
    const auto echoed = next_options();
    ASSERT_TRUE(echoed.has_value()) << "the page did not take the kept settings";
    EXPECT_NE(echoed->find("\"fov\":91.0,"), std::string::npos) << *echoed;
    EXPECT_NE(echoed->find("\"mouse_dpi\":1600,"), std::string::npos) << *echoed;
    EXPECT_EQ(question("window.stateSync.mouse_dpi === 1600 && window.stateSync.fov === 91"), true);
    EXPECT_FALSE(dropped->take_restore().has_value()) << "given once";
}

// A page that sends what does not read after each restore is given the kept settings a few times in
// a row, then no more, with one log line; a message that reads starts the count again. What is
// handed back is the first message refused since the last restore.
TEST(DroppedPageMessages, RestoresAFewTimesInARowAndHandsBackTheFirstRefusedMessage) {
    quorvex::game::webview::DroppedPageMessages dropped;
    testing::internal::CaptureStderr();
    dropped.drop("bad", "first");
    dropped.drop("bad", "second");
    auto restore = dropped.take_restore();
    ASSERT_TRUE(restore.has_value());
    EXPECT_EQ(restore->refused, "first");
    EXPECT_FALSE(dropped.take_restore().has_value()) << "nothing was refused since";

    for (int i = 1; i < quorvex::game::webview::DroppedPageMessages::restores_in_a_row; ++i) {
        dropped.drop("bad", "echo");
        EXPECT_TRUE(dropped.take_restore().has_value()) << i;
    }
    dropped.drop("bad", "echo");
    EXPECT_FALSE(dropped.take_restore().has_value()) << "given up";
    dropped.drop("bad", "echo");
    EXPECT_FALSE(dropped.take_restore().has_value()) << "still given up";
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "it is given them no more until a message of it reads";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line";

    dropped.read();
    dropped.drop("bad", std::string(300 * 1024, 'x'));
    restore = dropped.take_restore();
    ASSERT_TRUE(restore.has_value()) << "a message that reads starts again";
    EXPECT_FALSE(restore->refused.has_value()) << "too long to hand back";
}

// A settings page that cannot be shown, because its web process ended a second time or because it
// keeps leaving for a blank page, sends the program back to where the page was opened from, with a
// log line. The first end of its process has the page loaded again, with the game's values.
TEST_F(SettingsView, APageThatCannotBeShownGoesBackToWhereItWasOpenedFrom) {
    using quorvex::game::state::AppState;
    quorvex::game::webview::SettingsPageGlobals globals;
    qv_config::user_config::UserSettings user;
    user.fov = 97.0f;
    globals.user_settings = qv_config::user_config::write_user_settings(user);
    globals.video_settings = qv_config::user_config::write_video_settings({});
    globals.monitors = R"({"default_monitor":0,"available":[]})";
    const struct {
        const char* name;
        std::function<void()> fault;
        std::string line;
        AppState from;
        AppState back;
    } cases[] = {
        {"its web process ended", [] { ASSERT_GT(qv_test::kill_web_processes(), 0); },
         "The web process of asset://settings ended (it crashed), the second time for this view: the settings page "
         "cannot be shown, back to the site",
         AppState::Settings, AppState::Webview},
        // Later than a gesture carries over to a timer: the program's script counts as the player's.
        {"it left for a blank page",
         [this] {
             ASSERT_TRUE(view_->evaluate_script("setTimeout(function(){location.href='about:blank'},1500)"));
             pump_for(2500ms);
         },
         "The settings page left for a blank page twice in a row: the settings page cannot be shown, back to the "
         "paused drill",
         AppState::InGame(true, true), AppState::InGame(true, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(globals);
        ASSERT_EQ(question("window.stateSync.fov === 97"), true) << "the page did not load";
        c.fault();
        EXPECT_EQ(question("window.stateSync.fov === 97"), true) << "the page did not come back";
        c.fault();
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!view_->failure() && !view_->stuck_on_blank() && std::chrono::steady_clock::now() < end) pump_for(50ms);

        engine::World world;
        world.insert_resource(engine::State<AppState>{c.from});
        world.insert_resource(quorvex::game::webview::ActiveWebview{std::move(view_)});
        testing::internal::CaptureStderr();
        quorvex::game::webview::watch_settings_view(world);
        const std::string log = testing::internal::GetCapturedStderr();
        const auto* next = world.get_resource<engine::NextState<AppState>>();
        ASSERT_NE(next, nullptr) << "the program stayed";
        EXPECT_TRUE(next->pending == c.back);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

} // namespace
