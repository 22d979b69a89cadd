// The site view in a real browser view under the test's X server, entered as the program enters
// the site state: where it opens, and when the program plays offline instead because the site
// cannot be shown.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/ecs/channel.hpp"
#include "engine/state/state.hpp"
#include "engine/web/web_view.hpp"
#include "engine/window/desktop_window.hpp"
#include "engine/window/events.hpp"
#include "game/webview/drill_link.hpp"
#include "game/webview/webview.hpp"
#include "launch/launch_options.hpp"
#include "qv_test/rude_host.hpp"
#include "qv_test/silent_host.hpp"
#include "qv_test/test_server.hpp"
#include "qv_test/web_processes.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/menu.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvex::game::state::AppState;
using quorvex::game::webview::ActiveWebview;
using quorvex::game::webview::WebviewStore;
using quorvex::interop::types::AppMessage;

const std::string site_page = "<!doctype html><p>the site</p>";

// The web service of this machine, by the name the site view shows: `page` for every path.
void serve_page(qv_test::TestServer& service, const std::string& page = site_page) { service.page(".*", page); }

bool from_view(const httplib::Request& req) {
    return req.get_header_value("User-Agent") == quorvex::game::webview::site_user_agent;
}

// The site view's own requests (those with its user agent) answered with `status` (0: as anyone's,
// with the page), every other path as set.
void answer_view_with(qv_test::TestServer& site, int status) {
    site.on(".*", [status](const httplib::Request& req, httplib::Response& res) {
        if (status != 0 && from_view(req)) {
            res.status = status;
            res.set_content(std::to_string(status) + " error", "text/html");
            return;
        }
        res.set_content(site_page, "text/html");
    });
}

// The web service's pages: the site's page, a drill's document, and what the test sets.
void serve_site(qv_test::TestServer& site) {
    answer_view_with(site, 0);
    site.page("/api/v2/gameconfig/.*", "{\"name\":\"linked\"}", "application/json");
}

// Holds the site view's own requests until released.
void hold_view(qv_test::TestServer& site, bool held) {
    if (held) site.hold_if("view", from_view);
    else site.release("view");
}

int asked_by_view(qv_test::TestServer& site) {
    const auto requests = site.requests();
    return int(std::count_if(requests.begin(), requests.end(), [](const qv_test::TestServer::Recorded& r) {
        return r.header("User-Agent") == quorvex::game::webview::site_user_agent;
    }));
}

class SiteView : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        // One game window for all views made here: the toolkit lets go of a closed view's window
        // some time after it is closed, and that window must still have its parent then.
        static std::unique_ptr<engine::window::DesktopWindow> window = [] {
            engine::window::Window description;
            description.title = "site view test";
            description.resolution.width = 320;
            description.resolution.height = 180;
            auto opened = engine::window::DesktopWindow::open(description);
            return opened ? std::move(*opened) : nullptr;
        }();
        ASSERT_NE(window, nullptr) << "the window did not open";
        window_ = window.get();
        std::string pattern = (fs::temp_directory_path() / "qvsiteview-XXXXXX").string();
        data_dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        app_.reset();
        if (window_ != nullptr) step_for(200ms);
        std::error_code ec;
        if (!data_dir_.empty()) fs::remove_all(data_dir_, ec);
    }

    // The program's site state with a web service at `base`, a drill started at `stored` (the
    // base when empty), its views' data in `data_dir`; the default browser notes what it is given.
    // The site is taken to have answered its check, as the built-in menu's check would find it.
    void enter_site(const std::string& base, const std::string& stored = "") {
        app_ = std::make_unique<engine::App>();
        engine::App& app = *app_;
        // The clock the program reads stands still while the browser is waited for here.
        app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration{}));
        quorvex::game::state::add_states(app);
        app.add_event<engine::window::WindowResized>();
        auto site = quorvex::game::webview::site_settings(base);
        site.data_dir = data_dir_;
        site.open_external = [this](const std::string& url) { opened_.push_back(url); };
        app.insert_resource(std::move(site));
        app.add_plugins(quorvex::game::webview::WebviewPlugin{base});
        if (with_site_checks_) {
            // The built-in menu's checks of the site, made before and behind the menu.
            app.insert_resource(quorvex::launch::LaunchOptions{.base_url = base});
            app.init_resource<quorvex::game::ui::menu::SiteViewAvailable>();
            app.add_systems(engine::OnEnter(AppState::Webview), quorvex::game::ui::menu::check_site);
            app.add_systems(engine::Update, engine::system(quorvex::game::ui::menu::site_check_update)
                                                .run_if(engine::in_state(AppState::Webview)));
            app.add_systems(engine::Update, quorvex::game::ui::menu::site_retry_update);
        }
        // A drill ended on the frame the site state is entered in.
        if (drill_just_ended_) {
            app.insert_resource(quorvex::game::drill::GameDuration{.ended_at = engine::Duration{}});
        }
        if (!stored.empty()) app.world().resource_mut<WebviewStore>().url = stored;
        app.world().resource_mut<WebviewStore>().load_drill_id = linked_drill_;
        app.insert_resource(engine::window::Window{});
        app.insert_resource(engine::window::WindowInfo{.physical_width = 320, .physical_height = 180,
                                                       .native_handle = window_->native_handle()});
        app.insert_resource(engine::window::GraphicsAdapter{.name = "test adapter"});
        auto [sender, receiver] = engine::channel<AppMessage>();
        app.insert_resource(quorvex::interop::AppMessageSender(std::move(sender)));
        receiver_.emplace(std::move(receiver));
        app.update();
        app.world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
        app.update();
        if (auto* pending = app.world().get_resource_mut<quorvex::game::webview::PendingSiteView>()) {
            pending->site_answered = true;
        }
    }
    AppState state() { return app_->world().resource<engine::State<AppState>>().get(); }
    const engine::web::WebView* view() {
        const auto* active = app_->world().get_resource<ActiveWebview>();
        return active != nullptr ? active->view.get() : nullptr;
    }
    void step() {
        app_->update();
        (void)window_->poll_events();
        std::this_thread::sleep_for(10ms);
    }
    bool step_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            if (app_) {
                step();
            } else {
                engine::web::pump();
                std::this_thread::sleep_for(10ms);
            }
        }
        return done();
    }
    void step_for(std::chrono::milliseconds time) { step_until([] { return false; }, time); }

    engine::window::DesktopWindow* window_ = nullptr;
    fs::path data_dir_;
    std::unique_ptr<engine::App> app_;
    std::optional<engine::ChannelReceiver<AppMessage>> receiver_;
    std::vector<std::string> opened_;
    bool drill_just_ended_ = false;
    bool with_site_checks_ = false;
    // A drill link that came before the view.
    std::optional<std::uint64_t> linked_drill_;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A drill started from a page the view does not show (its start-drill message said so) brings the
// site back at its start page. The refused address is never asked for: an https one goes to the
// default browser, once, as a page's navigation there would.
TEST_F(SiteView, AStoredAddressTheViewDoesNotShowOpensTheSitesStartPage) {
    qv_test::TestServer service;
    serve_page(service);
    qv_test::SilentHost refused("127.0.0.2");
    const std::string away = "127.0.0.2:" + std::to_string(refused.port());
    const struct {
        std::string stored;
        std::vector<std::string> opened;
    } cases[] = {
        {"http://" + away + "/origin?token=1", {}},
        {"https://" + away + "/origin?token=1", {"https://" + away + "/origin?token=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        opened_.clear();
        const std::size_t asked = service.paths().size();
        testing::internal::CaptureStderr();
        enter_site(service.origin("localhost"), c.stored);
        ASSERT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "no site page";
        step_for(300ms);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(log, "The site view does not show pages of http" + std::string(c.opened.empty() ? "" : "s") +
                                 "://" + away + ": opening the site's start page"),
                  1U)
            << log;
        EXPECT_EQ(log.find("token=1"), std::string::npos) << "the address's query was logged";
        EXPECT_EQ(view()->url().value_or(""), service.origin("localhost") + "/");
        EXPECT_EQ(app_->world().resource<WebviewStore>().url, service.origin("localhost"));
        const auto paths = service.paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + std::ptrdiff_t(asked), paths.end()),
                  std::vector<std::string>{"/"});
        EXPECT_EQ(opened_, c.opened);
        EXPECT_EQ(refused.connections(), 0);
        EXPECT_TRUE(state() == AppState::Webview);
        app_.reset();
    }
}

// Where the site view cannot be made (the web service is at an address it does not show), the
// program plays offline at the built-in menu, as when the site does not answer, and says why; it
// never asks the refused address for anything nor shows the error screen, whose way back would
// lead here again.
TEST_F(SiteView, ASiteViewThatCannotBeMadeLeavesTheBuiltInMenu) {
    qv_test::TestServer service;
    serve_page(service);
    qv_test::SilentHost refused("127.0.0.2");
    const std::string away = "http://127.0.0.2:" + std::to_string(refused.port());
    const std::string mapped = "http://[::ffff:127.0.0.2]:" + std::to_string(refused.port());
    const struct {
        const char* name;
        std::string base;
        std::string why;
    } cases[] = {
        {"a refused address", away + "/",
         "The site view does not show the web service's address (" + away + "): showing the built-in drill menu"},
        {"a refused IPv6 address", mapped + "/",
         "The site view does not show the web service's address (" + mapped + "): showing the built-in drill menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        enter_site(c.base);
        const bool offline = step_until([&] { return state() == AppState::Menu; });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(offline) << log;
        EXPECT_EQ(count(log, c.why), 1U) << log;
        EXPECT_EQ(count(log, "showing the built-in drill menu"), 1U) << log;
        EXPECT_EQ(view(), nullptr);
        EXPECT_EQ(refused.connections(), 0);
        EXPECT_TRUE(service.paths().empty());
        app_.reset();
    }
}

// Where the site view's folder cannot hold its rules for its pages (a plain file stands where they
// are kept, as a full or read-only disk would refuse them), they are compiled where the run can
// keep them: the site is shown, with its rules, and the log says once why they are not in its folder.
TEST_F(SiteView, ASiteViewWhoseFolderCannotHoldItsRulesIsShownWithThem) {
    qv_test::TestServer service;
    serve_page(service);
    fs::create_directories(data_dir_);
    std::ofstream(data_dir_ / "cache") << "not a folder";
    testing::internal::CaptureStderr();
    enter_site(service.origin("localhost"));
    const bool shown = step_until([&] { return view() != nullptr && view()->committed(); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown) << log;
    EXPECT_EQ(count(log, "The web view's rules for its pages could not be kept in \"" + (data_dir_ / "cache").string() +
                             "/rules\" (Not a directory)"),
              1U)
        << log;
    EXPECT_EQ(count(log, "showing the built-in drill menu"), 0U) << log;
    EXPECT_TRUE(state() == AppState::Webview);
    app_.reset();
}

// A site view whose first page never comes (the service took the connection and says nothing)
// gives way to the built-in menu after the time-out, on the clock the program reads; one whose
// page came stays however long the player looks at it.
TEST_F(SiteView, ASiteViewThatShowsNoPageInTimeLeavesTheBuiltInMenu) {
    qv_test::TestServer service;
    serve_page(service);
    qv_test::SilentHost silent;
    const struct {
        const char* name;
        std::string base;
        bool offline;
    } cases[] = {
        {"a page that never comes", "http://localhost:" + std::to_string(silent.port()), true},
        {"a page that came", service.origin("localhost"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        enter_site(c.base);
        EXPECT_TRUE(step_until([&] {
            return view() != nullptr && (c.offline ? silent.connections() > 0 : view()->committed());
        })) << "no site view";
        // From here each frame is a second on the program's clock.
        app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_secs(1)));
        const auto timeout = std::chrono::milliseconds(quorvex::game::webview::site_page_timeout_ms);
        for (int frame = 0; frame < int(timeout / 1s) - 1; ++frame) step();
        EXPECT_TRUE(state() == AppState::Webview) << "left before the time-out";
        for (int frame = 0; frame < 3; ++frame) step();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(state() == AppState::Menu, c.offline);
        EXPECT_EQ(count(log, "Nothing of the site's first page arrived for 15 seconds: showing the built-in drill menu"),
                  c.offline ? 1U : 0U)
            << log;
        EXPECT_EQ(view() == nullptr, c.offline);
        app_.reset();
    }
}

// A site view that showed no page is not waited on again in front of the player: each later exit
// from a built-in drill reaches the menu at once (the program's clock stands still meanwhile) and
// says so once; no view asks the web service for anything (the site is asked again behind the
// menu, by the menu's own check). Asked for the site through a deep link, the program tries the
// view again at once.
TEST_F(SiteView, ASiteViewThatShowedNoPageIsNotWaitedOnAgainInFrontOfThePlayer) {
    qv_test::SilentHost silent;
    const std::string base = "http://localhost:" + std::to_string(silent.port());
    testing::internal::CaptureStderr();
    enter_site(base);
    ASSERT_TRUE(step_until([&] { return view() != nullptr && silent.connections() > 0; })) << "no site view";
    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_secs(1)));
    ASSERT_TRUE(step_until([&] { return state() == AppState::Menu; })) << "the time-out did not come";
    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration{}));
    const int connections = silent.connections();

    for (int exit = 1; exit <= 2; ++exit) {
        SCOPED_TRACE(exit);
        auto& next = app_->world().resource_mut<engine::NextState<AppState>>();
        next.set(AppState::InGame(false, false));
        step();
        // "Exit to menu" in the pause menu of a built-in drill.
        app_->world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
        step();
        EXPECT_TRUE(state() == AppState::Webview);
        step();
        EXPECT_TRUE(state() == AppState::Menu);
        EXPECT_EQ(view(), nullptr);
    }
    step_for(300ms);
    EXPECT_EQ(silent.connections(), connections) << "the service was asked again";
    // The browser engine may hold a new request for the page behind the first, still unanswered.
    silent.hang_up();

    app_->insert_resource(quorvex::launch::LaunchOptions{.base_url = base});
    ASSERT_TRUE(engine::run_system_cached_with(app_->world(), quorvex::game::webview::run_app_action,
                                               quorvex::interop::types::AppAction{
                                                   quorvex::interop::types::AppAction::Page{"app"}}));
    step();
    EXPECT_TRUE(state() == AppState::Webview);
    // The browser engine runs already: the view is made as the site state is entered.
    EXPECT_TRUE(step_until([&] { return view() != nullptr && silent.connections() > connections; }))
        << "the site view was not made again";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "Nothing of the site's first page arrived for 15 seconds: showing the built-in drill menu"), 1U)
        << log;
    EXPECT_EQ(count(log, "The site's first page did not come earlier in this run: showing the built-in drill menu "
                         "while the page is asked for again"),
              1U)
        << log;
    app_.reset();
}

// The clicks that ended a drill do not reach the site's page that replaces it: a press within two
// seconds of the drill's end (on the program's clock, standing still here) is not delivered; once
// they have passed the page takes presses again.
TEST_F(SiteView, APressSoonAfterADrillsEndDoesNotReachThePage) {
    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    qv_test::TestServer service;
    serve_page(service, "<!doctype html><body style='margin:0;height:100vh'"
                    " onmousedown=\"window.ipc.postMessage(JSON.stringify({type:'exit'}))\">"
                    "<script>addEventListener('load',function(){fetch('/ready');});</script>");
    drill_just_ended_ = true;
    enter_site(service.origin("localhost"));
    ASSERT_TRUE(step_until([&] {
        const auto paths = service.paths();
        return std::find(paths.begin(), paths.end(), "/ready") != paths.end();
    })) << "the page did not load";
    // The view takes a click only where it saw the pointer come in.
    const auto press = [&] {
        const std::string move = "xdotool mousemove --window " + std::to_string(view()->native_handle()) +
                                 " 160 90 > /dev/null 2>&1";
        ASSERT_EQ(std::system(move.c_str()), 0);
        step_for(300ms);
        ASSERT_EQ(std::system("xdotool click 1 > /dev/null 2>&1"), 0);
    };
    bool exited = false;
    const auto exit_came = [&] {
        while (auto message = receiver_->try_recv()) {
            exited = exited || std::holds_alternative<AppMessage::Exit>(message->value);
        }
        return exited;
    };
    press();
    EXPECT_FALSE(step_until(exit_came, 1500ms)) << "the press reached the page";

    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(500)));
    for (int frame = 0; frame < 5; ++frame) step();
    press();
    EXPECT_TRUE(step_until(exit_came, 10s)) << "the page takes no presses";
    app_.reset();
}

// A page whose request is closed, reset or answered with what is not HTTP, after the site answered
// its check, is never taken for a page: the built-in menu comes at once, on a clock that stands
// still, and the log names the error.
TEST_F(SiteView, ASitePageThatFailsToLoadLeavesTheBuiltInMenuAtOnce) {
    for (const auto manner : {qv_test::RudeHost::Manner::Close, qv_test::RudeHost::Manner::Reset,
                              qv_test::RudeHost::Manner::NotHttp}) {
        SCOPED_TRACE(static_cast<int>(manner));
        qv_test::RudeHost rude(manner);
        testing::internal::CaptureStderr();
        enter_site(rude.origin());
        const bool offline = step_until([&] { return state() == AppState::Menu; });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(offline) << log;
        EXPECT_EQ(count(log, "A page of " + rude.origin() + " could not be loaded ("), 1U) << log;
        EXPECT_EQ(count(log, "showing the built-in drill menu"), 1U) << log;
        app_.reset();
    }
}

// The browser's network process ended while the site's first page is asked for (its request
// taken and held): the page is asked for again and shown. Ended again under that second request,
// the built-in menu comes, on a clock that stands still, with one log line for each end; the site
// is asked again behind the menu, as when it does not answer in time, never given up for the run.
TEST_F(SiteView, TheNetworkProcessEndingUnderTheFirstPageHasThePageAskedForAgainOnce) {
    for (const int ends : {1, 2}) {
        SCOPED_TRACE(ends);
        qv_test::TestServer service;
        serve_page(service);
        service.hold_in_turn();
        const std::string ended =
            "The browser's network process ended while a page of " + service.origin("localhost") + " loaded (";
        testing::internal::CaptureStderr();
        enter_site(service.origin("localhost"));
        for (int end = 1; end <= ends; ++end) {
            ASSERT_TRUE(step_until([&] { return service.hits() == end; })) << "the page was not asked for";
            ASSERT_GT(qv_test::kill_network_processes(), 0);
        }
        if (ends == 1) {
            EXPECT_TRUE(step_until([&] { return service.hits() == 2; })) << "the page was not asked for again";
            service.let_go(2);
            EXPECT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "the page never came";
        } else {
            EXPECT_TRUE(step_until([&] { return state() == AppState::Menu; })) << "the built-in menu did not come";
        }
        step_for(300ms);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(service.hits(), 2) << log;
        EXPECT_EQ(count(log, ended), std::size_t(ends)) << log;
        EXPECT_EQ(count(log, "): loading the page again"), 1U) << log;
        if (ends == 1) {
            EXPECT_TRUE(state() == AppState::Webview);
            EXPECT_EQ(count(log, "showing the built-in drill menu"), 0U) << log;
        } else {
            EXPECT_EQ(count(log, "), the second time in a row: showing the built-in drill menu"), 1U) << log;
            EXPECT_EQ(view(), nullptr);
            EXPECT_TRUE(app_->world().contains_resource<quorvex::game::webview::SiteOutOfTime>())
                << "not asked again behind the menu";
            EXPECT_FALSE(app_->world().contains_resource<quorvex::game::webview::SiteViewFailed>())
                << "given up for the run";
        }
        app_.reset();
    }
}

// The site's first page sent slowly, a redirect after 8 seconds, another after 16 and the page
// after 22: what arrives is progress, so a page that takes longer than the wait's 15 seconds in all
// is shown, not given up on.
TEST_F(SiteView, AFirstPageThatKeepsArrivingIsWaitedForAndShown) {
    // Two redirects, then the page, each held until the test lets it go.
    qv_test::TestServer page;
    const char* const steps[] = {"/", "/hop", "/page"};
    page.redirect(steps[0], steps[1]);
    page.redirect(steps[1], steps[2]);
    page.page(steps[2], site_page);
    for (const char* step : steps) page.hold(step);
    testing::internal::CaptureStderr();
    enter_site(page.origin("localhost"));
    ASSERT_TRUE(step_until([&] { return view() != nullptr && page.hits("/") > 0; })) << "no site view";
    // From here each frame is a second on the program's clock.
    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_secs(1)));
    for (int second = 1; second <= 22; ++second) {
        if (second == 8 || second == 16 || second == 22) {
            page.release(steps[second == 8 ? 0 : second == 16 ? 1 : 2]);
            // Real time for what was sent to reach the view, with the program's clock standing still.
            const auto until = std::chrono::steady_clock::now() + 500ms;
            while (std::chrono::steady_clock::now() < until) {
                engine::web::pump();
                std::this_thread::sleep_for(5ms);
            }
        }
        step();
        ASSERT_TRUE(state() == AppState::Webview) << "given up after " << second << " seconds";
    }
    EXPECT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); }, 5s)) << "the page never came";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state() == AppState::Webview);
    EXPECT_EQ(view()->url().value_or(""), page.origin("localhost") + "/page");
    EXPECT_EQ(count(log, "first page arrived"), 0U) << log;
    app_.reset();
}

// A first page the view's request got as an error (while anyone else gets the page, as from a proxy
// that fails some requests) is not the site: the built-in menu comes at once with one log line,
// and the page is asked for again behind it. On a later page, the site's own error page is a page
// of the site: it stays.
TEST_F(SiteView, AFirstPageAnsweredWithAnErrorStatusLeavesTheBuiltInMenu) {
    for (const int status : {500, 404}) {
        SCOPED_TRACE(status);
        qv_test::TestServer site;
        serve_site(site);
        answer_view_with(site, status);
        testing::internal::CaptureStderr();
        enter_site(site.origin("localhost"));
        const bool offline = step_until([&] { return state() == AppState::Menu; });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(offline) << log;
        EXPECT_EQ(count(log, "The first page of " + site.origin("localhost") + " was answered with an error (status " +
                                 std::to_string(status) + "): showing the built-in drill menu"),
                  1U)
            << log;
        EXPECT_EQ(count(log, "showing the built-in drill menu"), 1U) << log;
        const auto* late = app_->world().get_resource<quorvex::game::webview::SiteOutOfTime>();
        ASSERT_NE(late, nullptr) << "not asked again";
        EXPECT_TRUE(late->page_failed);
        EXPECT_FALSE(app_->world().contains_resource<quorvex::game::webview::SiteViewFailed>());
        app_.reset();
    }

    qv_test::TestServer site;
    serve_site(site);
    site.page("/missing", "404 error", "text/html", 404);
    testing::internal::CaptureStderr();
    enter_site(site.origin("localhost"));
    ASSERT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "no site page";
    ASSERT_TRUE(app_->world().resource_mut<ActiveWebview>().view->load_url(site.origin("localhost") + "/missing"));
    EXPECT_TRUE(step_until([&] {
        return site.hits("/missing") == 1 && !view()->page_pending() && !view()->loading();
    })) << "the later page did not come";
    step_for(300ms);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state() == AppState::Webview) << log;
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->url().value_or(""), site.origin("localhost") + "/missing");
    EXPECT_FALSE(view()->failure());
    EXPECT_EQ(count(log, "showing the built-in drill menu"), 0U) << log;
    app_.reset();
}

// The site answers its check but the view's first page never comes. Behind the built-in menu the
// page itself is asked for, as the view asks for it, not the site's address: while it does not
// come, every exit to the site state reaches the menu at once and no view is made; once it comes,
// the next exit but one shows the site.
TEST_F(SiteView, AFirstPageThatNeverCameIsAskedForItselfBehindTheMenu) {
    qv_test::TestServer site;
    serve_site(site);
    hold_view(site, true);
    with_site_checks_ = true;
    testing::internal::CaptureStderr();
    enter_site(site.origin("localhost"));
    ASSERT_TRUE(step_until([&] { return view() != nullptr && asked_by_view(site) == 1; })) << "no site view";
    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_secs(1)));
    ASSERT_TRUE(step_until([&] { return state() == AppState::Menu; })) << "the time-out did not come";
    app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration{}));

    const auto exit_to_site = [&] {
        app_->world().resource_mut<engine::NextState<AppState>>().set(AppState::InGame(false, false));
        step();
        // "Exit to menu" in the pause menu of a built-in drill.
        app_->world().resource_mut<engine::NextState<AppState>>().set(AppState::Webview);
        step();
        step();
    };
    for (int exit = 1; exit <= 3; ++exit) {
        SCOPED_TRACE(exit);
        exit_to_site();
        EXPECT_TRUE(state() == AppState::Menu);
        EXPECT_EQ(view(), nullptr);
        // The page asked for behind the menu: one try at a time, held as the view's was.
        EXPECT_TRUE(step_until([&] { return asked_by_view(site) == (exit == 3 ? 3 : 2); }, 10s));
        if (exit == 2) {
            // The try ends without the page (the stand-in gives up with an error status).
            answer_view_with(site, 503);
            hold_view(site, false);
            ASSERT_TRUE(step_until([&] { return site.answered_after_hold() >= 2; }, 10s));
            step_for(300ms);
            answer_view_with(site, 0);
            hold_view(site, true);
        }
        EXPECT_TRUE(app_->world().contains_resource<quorvex::game::webview::SiteOutOfTime>());
    }

    // The page comes: the try behind the menu gets it, and the next entry shows the site.
    hold_view(site, false);
    ASSERT_TRUE(step_until([&] { return !app_->world().contains_resource<quorvex::game::webview::SiteOutOfTime>(); }))
        << "the page that came did not count";
    exit_to_site();
    EXPECT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "the site was not shown";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state() == AppState::Webview) << log;
    EXPECT_EQ(count(log, "Nothing of the site's first page arrived for 15 seconds: showing the built-in drill menu"), 1U)
        << log;
    EXPECT_EQ(count(log, "The site's first page did not come earlier in this run: showing the built-in drill menu "
                         "while the page is asked for again"),
              1U)
        << log;
    EXPECT_EQ(count(log, "The site still does not answer (http status: 503)"), 1U) << log;
    EXPECT_EQ(count(log, "The site answers again: it shows at the next entry"), 1U) << log;
    app_.reset();
}

// A drill link that comes while the view's page is on its way (the first page, or a later one) is
// kept and started in the page once it is there: the page's drill start asks for the drill and
// posts it. One whose view closes first, also one that came before the view, is dropped with one
// log line. A drill the player starts on the page still shown, after the link came, starts in its
// place, and the log names the link. (A page being replaced sends no drill it asked for before
// the link: the browser holds the old page's requests while the new one is on its way.)
TEST_F(SiteView, ADrillLinkDuringAPageLoadStartsTheDrillWhenThePageIsThere) {
    using quorvex::interop::types::AppAction;
    // A drill the player starts on the page shown while the later page is on its way.
    enum class Player { None, AfterTheLink };
    const struct {
        const char* name;
        bool later_page;
        bool closed_first;
        // The link came before the view: its start-up script was to start the drill.
        bool before_view = false;
        Player player = Player::None;
    } cases[] = {
        {"the first page", false, false},
        {"a later page", true, false},
        {"a view closed before its page", false, true},
        {"a link before a view closed before its page", false, true, true},
        // The page has the drill's document at hand and posts it at the click.
        {"a later page, the player's drill started on the page shown after the link came", true, false, false,
         Player::AfterTheLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::TestServer site;
        serve_site(site);
        const std::string held = c.later_page ? "/later" : "/";
        site.hold(held);
        testing::internal::CaptureStderr();
        linked_drill_ = c.before_view ? std::optional<std::uint64_t>(7) : std::nullopt;
        enter_site(site.origin("localhost"));
        app_->insert_resource(quorvex::launch::LaunchOptions{.base_url = site.origin("localhost")});
        const auto run = [&](const std::string& script) {
            ASSERT_TRUE(app_->world().resource_mut<ActiveWebview>().view->evaluate_script(script));
        };
        if (c.later_page) {
            site.release("/");
            ASSERT_TRUE(step_until([&] { return view() != nullptr && view()->committed() && !view()->loading(); }));
            site.hold("/later");
            ASSERT_TRUE(app_->world().resource_mut<ActiveWebview>().view->load_url(site.origin("localhost") + "/later"));
        }
        ASSERT_TRUE(step_until([&] { return site.hits(held) == 1; })) << "the page was not asked for";
        if (!c.before_view) {
            ASSERT_TRUE(engine::run_system_cached_with(app_->world(), quorvex::game::webview::run_app_action,
                                                       AppAction{AppAction::Game{7}}));
        }
        std::vector<std::string> started;
        const auto drill_started = [&] {
            while (auto message = receiver_->try_recv()) {
                if (const auto* start = std::get_if<AppMessage::StartGame>(&message->value)) {
                    const auto* name = start->server_config.find("name");
                    started.push_back(name != nullptr && name->is_string() ? name->as_string() : "?");
                }
            }
            return !started.empty();
        };
        if (c.player == Player::AfterTheLink) {
            ASSERT_TRUE(app_->world().contains_resource<quorvex::game::webview::PendingDrillLink>());
            run("window.ipc.postMessage(JSON.stringify({type:'start-drill',drill:{name:'clicked'}}))");
            EXPECT_TRUE(step_until(drill_started)) << "the player's drill did not start";
        } else {
            EXPECT_FALSE(step_until(drill_started, 1s)) << "started in the page being replaced";
        }
        EXPECT_EQ(site.hits("/api/v2/gameconfig/7"), 0);
        if (c.closed_first) {
            app_->world().resource_mut<engine::NextState<AppState>>().set(AppState::Menu);
            step();
            step();
        }
        site.release(held);
        const bool link_starts = !c.closed_first && c.player != Player::AfterTheLink;
        if (c.player == Player::AfterTheLink) {
            // The later page is there, and could take the link: nothing more starts.
            ASSERT_TRUE(step_until([&] { return !view()->page_pending() && !view()->loading(); }));
            for (int frame = 0; frame < 5; ++frame) step();
            drill_started();
        } else {
            EXPECT_EQ(step_until(drill_started, c.closed_first ? 1s : 20s), link_starts);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(site.hits("/api/v2/gameconfig/7"), link_starts ? 1 : 0);
        EXPECT_EQ(started, link_starts ? std::vector<std::string>{"linked"}
                                       : c.player == Player::AfterTheLink ? std::vector<std::string>{"clicked"}
                                                                          : std::vector<std::string>{});
        EXPECT_EQ(count(log, "The link to drill 7 was not started: the site view closed before its page could take it"),
                  c.closed_first ? 1U : 0U)
            << log;
        EXPECT_EQ(count(log, "The link to drill 7 was not started: a drill start asked for on the page came after it"),
                  c.player == Player::AfterTheLink ? 1U : 0U)
            << log;
        EXPECT_EQ(count(log, "was not started"), c.closed_first || c.player == Player::AfterTheLink ? 1U : 0U) << log;
        EXPECT_FALSE(app_->world().contains_resource<quorvex::game::webview::PendingDrillLink>());
        app_.reset();
    }
}

// A drill link the page does not take is not tried for ever: a drill start that throws is called
// three times, a page that never finishes loading without one and a later page that never comes
// are waited on for the link's patience; then the link is dropped with one log line, and the page
// is asked nothing more.
TEST_F(SiteView, ADrillLinkThePageDoesNotTakeIsDroppedWithOneLine) {
    using quorvex::interop::types::AppAction;
    qv_test::SilentHost silent;
    // Each call of the page's drill start, as the page sees it, in the page's own count.
    const std::string counted = "window.calls=(window.calls||0)+1;";
    const struct {
        const char* name;
        std::string page;
        // The view goes on to a page of the site held for good before the link comes.
        bool later_page = false;
        std::string why;
        std::optional<int> calls;
    } cases[] = {
        {"a drill start that throws",
         "<!doctype html><script>window.CAPTURE_PLAY_DRILL=function(){" + counted +
             "throw new Error('not now');};</script>",
         false, "the drill start of the page shown (%) failed 3 times\n", 3},
        {"a page without a drill start that never finishes loading",
         "<!doctype html><script>Object.defineProperty(window,'CAPTURE_PLAY_DRILL',{configurable:true,get:function(){" +
             counted + "return undefined;}});</script><img src=\"http://127.0.0.1:" + std::to_string(silent.port()) +
             "/held.png\">",
         false, "the page shown (%) did not take it within 10 s", std::nullopt},
        {"a later page that never comes", site_page, true,
         "no page that could take it came within 10 s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::TestServer site;
        serve_page(site, c.page);
        const std::string base = site.origin("localhost");
        testing::internal::CaptureStderr();
        // The page's address may carry its secrets: the log names its origin only.
        enter_site(base, base + "/?token=1");
        app_->insert_resource(quorvex::launch::LaunchOptions{.base_url = base});
        ASSERT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "no site page";
        if (c.later_page) {
            ASSERT_TRUE(step_until([&] { return !view()->loading(); }));
            site.hold("/later");
            ASSERT_TRUE(app_->world().resource_mut<ActiveWebview>().view->load_url(base + "/later"));
            ASSERT_TRUE(step_until([&] { return site.hits("/later") == 1; })) << "the later page was not asked for";
        }
        // From here each frame is half a second on the program's clock.
        app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(500)));
        ASSERT_TRUE(engine::run_system_cached_with(app_->world(), quorvex::game::webview::run_app_action,
                                                   AppAction{AppAction::Game{7}}));
        EXPECT_TRUE(step_until([&] {
            return !app_->world().contains_resource<quorvex::game::webview::PendingDrillLink>();
        })) << "the link was never given up";
        // The page's count, asked after every try made: nothing more is tried from here.
        std::optional<std::string> calls;
        const auto ask = [&] {
            calls.reset();
            ASSERT_TRUE(app_->world().resource_mut<ActiveWebview>().view->evaluate_script(
                "String(window.calls||0)", [&](std::expected<std::string, std::string> result) {
                    calls = result.value_or("none");
                }));
        };
        if (!c.later_page) {
            ask();
            ASSERT_TRUE(step_until([&] { return calls.has_value(); }));
            const std::string first = *calls;
            for (int frame = 0; frame < 10; ++frame) step();
            ask();
            ASSERT_TRUE(step_until([&] { return calls.has_value(); }));
            EXPECT_EQ(*calls, first) << "tried after it was given up";
            if (c.calls) {
                EXPECT_EQ(*calls, std::to_string(*c.calls));
            } else {
                const int made = std::stoi(*calls);
                EXPECT_GT(made, 0);
                EXPECT_LE(made, 41) << "more than a few times a second";
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        std::string why = c.why;
        if (auto at = why.find('%'); at != std::string::npos) why.replace(at, 1, base);
        EXPECT_EQ(count(log, "The link to drill 7 was not started: " + why), 1U) << log;
        EXPECT_EQ(count(log, "was not started"), 1U) << log;
        EXPECT_EQ(log.find("token=1"), std::string::npos) << log;
        EXPECT_TRUE(state() == AppState::Webview);
        app_.reset();
    }
}

// Drill links that come together: the latest wins, each one it replaced is logged once as not
// started, and its drill never starts, wherever its start stood when the later link came. The
// page counts the drill documents it has been given, so the test knows when a start replaced in
// the page had its document and could have sent it.
TEST_F(SiteView, OfDrillLinksThatComeTogetherTheLatestStartsItsDrillAndOnlyIt) {
    using quorvex::interop::types::AppAction;
    const std::string counting_page =
        "<!doctype html><script>window.docs=0;var json=Response.prototype.json;Response.prototype.json=function(){"
        "return json.call(this).then(function(d){window.docs++;return d;});};</script><p>the site</p>";
    const struct {
        const char* name;
        // Link 7 came before the view: the view's start-up script starts it.
        bool before_view;
        // The page's drill start throws at link 8's first try; the next try waits on the program's
        // clock, which stands still until the page has sent drill 7.
        bool sent_before_try;
    } cases[] = {
        {"a link the page took, its drill's document still to come", false, false},
        {"a link the page took, its drill sent before the later link is tried", false, true},
        {"the drill the view's start-up script starts", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::TestServer site;
        serve_page(site, c.sent_before_try
                             ? counting_page + "<script>var start=window.CAPTURE_PLAY_DRILL;window.CAPTURE_PLAY_DRILL="
                                               "function(a){if(a.drillId===8&&!window.threw){window.threw=true;"
                                               "throw new Error('not yet');}return start(a);};</script>"
                             : counting_page);
        site.page("/api/v2/gameconfig/7", "{\"name\":\"seven\"}", "application/json");
        site.page("/api/v2/gameconfig/8", "{\"name\":\"eight\"}", "application/json");
        site.hold("/api/v2/gameconfig/7");
        const std::string base = site.origin("localhost");
        testing::internal::CaptureStderr();
        linked_drill_ = c.before_view ? std::optional<std::uint64_t>(7) : std::nullopt;
        enter_site(base);
        app_->insert_resource(quorvex::launch::LaunchOptions{.base_url = base});
        ASSERT_TRUE(step_until([&] { return view() != nullptr && view()->committed(); })) << "no site page";
        const auto link = [&](std::uint64_t drill) {
            ASSERT_TRUE(engine::run_system_cached_with(app_->world(), quorvex::game::webview::run_app_action,
                                                       AppAction{AppAction::Game{drill}}));
        };
        if (!c.before_view) link(7);
        ASSERT_TRUE(step_until([&] { return site.hits("/api/v2/gameconfig/7") == 1; })) << "drill 7 was not asked for";
        std::vector<std::string> started;
        const auto take_messages = [&] {
            while (auto message = receiver_->try_recv()) {
                if (const auto* start = std::get_if<AppMessage::StartGame>(&message->value)) {
                    const auto* name = start->server_config.find("name");
                    started.push_back(name != nullptr && name->is_string() ? name->as_string() : "?");
                }
            }
        };
        // Whether the page has been given `count` drill documents.
        const auto documents_given = [&](int count) {
            return step_until([&] {
                std::optional<std::string> docs;
                if (!app_->world().resource_mut<ActiveWebview>().view->evaluate_script(
                        "String(window.docs)",
                        [&](std::expected<std::string, std::string> result) { docs = result.value_or("none"); })) {
                    return false;
                }
                return step_until([&] { return docs.has_value(); }, 5s) && *docs == std::to_string(count);
            });
        };
        if (c.sent_before_try) {
            link(8);
            ASSERT_TRUE(step_until([&] {
                const auto* waiting = app_->world().get_resource<quorvex::game::webview::PendingDrillLink>();
                return waiting != nullptr && waiting->tries.failures == 1;
            })) << "link 8 was not tried";
            site.release("/api/v2/gameconfig/7");
            ASSERT_TRUE(documents_given(1));
            for (int frame = 0; frame < 5; ++frame) step();
            app_->insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(500)));
        } else {
            link(8);
        }
        ASSERT_TRUE(step_until([&] {
            take_messages();
            return !started.empty();
        })) << "no drill started";
        if (!c.sent_before_try) {
            site.release("/api/v2/gameconfig/7");
            ASSERT_TRUE(documents_given(2));
        }
        for (int frame = 0; frame < 5; ++frame) step();
        take_messages();
        EXPECT_EQ(started, std::vector<std::string>{"eight"});
        EXPECT_EQ(site.hits("/api/v2/gameconfig/8"), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(log, "The link to drill 7 was not started: a link to drill 8 came after it"), 1U) << log;
        EXPECT_EQ(count(log, "was not started"), 1U) << log;
        // Drill 7 is named once, when link 8 came, whenever the page sent it.
        EXPECT_EQ(count(log, "is not taken"), 0U) << log;
        app_.reset();
    }
}

} // namespace
