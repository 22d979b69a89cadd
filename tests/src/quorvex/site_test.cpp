// The real program under the test's X server against a fake web service: the site view, its
// messages and navigation rules, drills started from it, and deep links from second launches.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "documents.hpp"
#include "fixture_map.hpp"
#include "qv_config/json.hpp"
#include "qv_test/close_window.hpp"
#include "qv_test/test_server.hpp"
#include "qv_test/screen_watch.hpp"
#include "qv_test/spawn.hpp"
#include "qv_test/silent_host.hpp"
#include "quorvex/game/drill/submit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv_config::json::Value;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every page reports what it sees to the service it came from.
constexpr const char* report_script = R"(<script>
function report(what){var r={what:what,href:location.href,
 version:typeof __VERSION__==='undefined'?null:__VERSION__,
 info:typeof __INFO__==='undefined'?null:__INFO__,
 session:typeof __SESSION_STORE__==='undefined'?'undefined':__SESSION_STORE__,
 immediate:typeof __IMMEDIATE_DRILL__==='undefined'?null:__IMMEDIATE_DRILL__,
 post:typeof __POST_DRILL_DATA__==='undefined'?'undefined':__POST_DRILL_DATA__,
 capture:typeof CAPTURE_PLAY_DRILL, ipc:typeof window.ipc};
 fetch('/report',{method:'POST',body:JSON.stringify(r)});}
</script>)";

// A hostile value the site keeps in its store: it goes through the game and back as data.
constexpr const char* hostile_playlist = R"(x");window.__HACKED__=1;//</script>`)";

struct FakeService : qv_test::TestServer {
    FakeService() {
        on(updater_path, [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        on("/", [this](const httplib::Request&, httplib::Response& res) {
            // The site's session, which the game hands back with the drill's record.
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            page(res, "report('home');");
        });
        on("/app", [this](const httplib::Request&, httplib::Response& res) {
            page(res, std::string("window.webStore={state:{activePlaylist:") + quoted(hostile_playlist) +
                          "},commit:function(n,v){report('commit '+n+' '+JSON.stringify(v));}};report('app');");
        });
        on("/nav", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "report('nav');var w=window.open('https://www.quorvex.com/popup');"
                      "report('opened '+(w===null));location.href='https://denied.example/away';"
                      "setTimeout(function(){report('still here');},1500);");
        });
        // Pages that leave for a refused host given by its port: by a link, a form and a redirect.
        on("/leave-link", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "report('leave-link');var a=document.createElement('a');"
                      "a.href='https://127.0.0.1:'+new URLSearchParams(location.search).get('port')+'/linked?once=1';"
                      "document.body.appendChild(a);a.click();"
                      "setTimeout(function(){report('still leave-link');},1500);");
        });
        on("/leave-form", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "report('leave-form');var f=document.createElement('form');f.method='post';"
                      "f.action='https://127.0.0.1:'+new URLSearchParams(location.search).get('port')+'/posted';"
                      "var i=document.createElement('input');i.name='secret';i.value='s3cret';f.appendChild(i);"
                      "document.body.appendChild(f);f.submit();"
                      "setTimeout(function(){report('still leave-form');},1500);");
        });
        on("/leave-redirect", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "report('leave-redirect');location.href='/bounce'+location.search;"
                      "setTimeout(function(){report('still leave-redirect');},1500);");
        });
        on("/bounce", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "https://127.0.0.1:" + req.get_param_value("port") + "/redirected");
        });
        on("/leave-blank", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "if(sessionStorage.getItem('left')){report('back');}else{sessionStorage.setItem('left','1');"
                      "report('leave-blank');location='about:blank';}");
        });
        // Starts the drill as from a page at a refused address on 127.0.0.2 (over the scheme and
        // port its query names): the site's own script would give its own address.
        on("/start-elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "report('start-elsewhere');var q=new URLSearchParams(location.search);"
                      "fetch('/api/v2/gameconfig/5261').then(function(r){return r.json();}).then(function(doc){"
                      "doc.origin_url=q.get('scheme')+'://127.0.0.2:'+q.get('port')+'/origin';"
                      "window.ipc.postMessage(JSON.stringify({type:'start-drill',drill:doc}));});");
        });
        // The site's account menu, where the game puts its Quit entry; the page picks that once loaded.
        on("/quit-menu", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!doctype html><html><body><div class='leftbar__bottom'>"
                                        "<a class='leftbar__link' href='#'>Account</a><div class='dropdown-menu'></div>"
                                        "</div>") +
                                report_script +
                                "<script>window.addEventListener('load',function(){"
                                "var quit=document.querySelector('.leftbar__bottom .dropdown-menu').lastElementChild;"
                                "if(quit&&quit.textContent==='Quit')quit.click();else report('no Quit entry');});"
                                "</script></body></html>",
                            "text/html");
        });
        on("/go", [this](const httplib::Request&, httplib::Response& res) {
            page(res, "location.href='http://localhost:'+new URLSearchParams(location.search).get('port')+'/evil';");
        });
        on(gameconfig_path + R"(\d+)", [this](const httplib::Request&, httplib::Response& res) {
            auto document = qv_config::compat_test::base_document();
            qv_config::compat_test::set(document, "best_score", "10");
            if (const int seconds = drill_seconds_.load(); seconds > 0)
                qv_config::compat_test::set(document, "duration", Value(static_cast<std::int64_t>(seconds)));
            res.set_content(qv_config::json::dump(document), "application/json");
        });
        serve_fixture_map(*this);
        on("/api/v1/performance", [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
        on("/report", [](const httplib::Request&, httplib::Response&) {});
    }
    static std::string quoted(const std::string& text) {
        qv_config::json::Writer w;
        w.string(text);
        // Inside an inline script "</" would end the script element.
        std::string literal = std::move(w).take();
        for (auto at = literal.find("</"); at != std::string::npos; at = literal.find("</", at + 3)) {
            literal.replace(at, 2, "<\\/");
        }
        return literal;
    }
    void page(httplib::Response& res, const std::string& script) {
        res.set_content(std::string("<!doctype html><html><body style='background:#2a6;font:28px sans-serif'>"
                                    "<h1>Fake site</h1>") +
                            report_script + "<script>" + script + "</script></body></html>",
                        "text/html");
    }
    void release_updater() { release(updater_path); }
    void hold_updater() { hold(updater_path); }
    // Requests for /app wait from now until release_app().
    void hold_app() {
        app_held_ = {hits(), std::nullopt};
        hold("/app");
    }
    void release_app() {
        release("/app");
        app_held_.second = hits();
    }
    // When a request for /app began to wait, once one did since hold_app().
    std::optional<Clock::time_point> app_held_at() {
        const auto all = requests();
        const std::size_t to = std::min(all.size(), std::size_t(app_held_.second.value_or(int(all.size()))));
        std::optional<Clock::time_point> at;
        for (std::size_t i = std::size_t(app_held_.first); i < to; ++i)
            if (all[i].path == "/app") at = all[i].at;
        return at;
    }
    std::vector<Value> reports() {
        std::vector<Value> out;
        for (const auto& r : requests())
            if (r.path == "/report") out.push_back(qv_config::json::parse(r.body).value_or(Value()));
        return out;
    }
    // The first report of `what`, once it came.
    std::optional<Value> report(const std::string& what, std::size_t nth = 0) {
        for (const auto& r : reports()) {
            if (r["what"].is_string() && r["what"].as_string() == what && nth-- == 0) return r;
        }
        return std::nullopt;
    }
    std::vector<std::string> drills() {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r.path.starts_with(gameconfig_path)) out.push_back(r.path.substr(gameconfig_path.size()));
        return out;
    }
    std::vector<std::string> agents() {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r.path == "/") out.push_back(r.header("User-Agent"));
        return out;
    }

    struct Record {
        std::string body, key, cookie, agent;
    };
    std::vector<Record> records() {
        std::vector<Record> out;
        for (const auto& r : requests())
            if (r.path == "/api/v1/performance")
                out.push_back({r.body, r.header("QVKey"), r.header("Cookie"), r.header("User-Agent")});
        return out;
    }
    // The length of the drills served, in seconds (0: the document's own).
    std::atomic<int> drill_seconds_{0};

    static constexpr const char* updater_path = "/desktop-app/version.json";
    inline static const std::string gameconfig_path = "/api/v2/gameconfig/";

private:
    // The requests, from the first to the last (none when still held), that came while /app was held.
    std::pair<int, std::optional<int>> app_held_{0, 0};
};

// A page on another origin of this machine, which the site rules let the view show.
struct OtherOrigin : qv_test::TestServer {
    OtherOrigin() {
        page("/evil", R"(<!doctype html><html><body><h1>Other origin</h1><script>
fetch('/posted',{method:'POST',body:typeof window.ipc});
window.webkit.messageHandlers.quorvexipc.postMessage('no token');
window.ipc.postMessage(JSON.stringify({type:'start-drill',drill:{id:1}}));</script></body></html>)");
        on("/posted", [](const httplib::Request&, httplib::Response&) {});
    }
    // What the page found as its bridge (typeof window.ipc) once it ran; empty until then.
    std::string posted() { return last("/posted").value_or(Recorded{}).body; }
};

class SiteTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        std::string pattern = (fs::temp_directory_path() / "qvsite-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        fs::create_directories(root_ / "bin");
        // The default browser: records what it was asked to open.
        std::ofstream(root_ / "bin/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (root_ / "opened.txt").string()
                                             << "'\n";
        fs::permissions(root_ / "bin/xdg-open", fs::perms::owner_all);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    pid_t start(const std::vector<std::string>& args, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const std::string base = "http://localhost:" + std::to_string(service_.port());
        // QV_PROGRAM_UNDER_TEST plays another build of the program (a release one) instead.
        const char* under_test = std::getenv("QV_PROGRAM_UNDER_TEST");
        const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
        std::vector<std::pair<std::string, std::string>> set = {{"HOME", (root_ / "home").string()},
                                                                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                                                {"QV_BACKEND_URL", base},
                                                                {"QV_UPDATE_URL", base},
                                                                {"NO_COLOR", "1"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"PATH", (root_ / "bin").string() + ":" + path}};
        set.insert(set.end(), env.begin(), env.end());
        const pid_t pid = qv_test::spawn({.program = under_test != nullptr && *under_test != 0 ? under_test : QV_PROGRAM,
                                          .args = args,
                                          .set = std::move(set),
                                          .unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"},
                                          .out = (root_ / (name + ".out")).string(),
                                          .err = (root_ / (name + ".err")).string()});
        started_.push_back(pid);
        return pid;
    }
    // A second launch hands its link over and leaves at once.
    void link(const std::string& url) {
        const pid_t pid = start({url}, "link");
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << url;
    }
    void stop(pid_t pid) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string err(const std::string& name) { return read(root_ / (name + ".err")); }
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QV_SCREENSHOT_DIR")) {
            // The page may have reported before it painted.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::string command = "import -window root '" + (fs::path(dir) / (name + ".png")).string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    std::string base() const { return "http://localhost:" + std::to_string(service_.port()); }

    fs::path root_;
    FakeService service_;
    std::vector<pid_t> started_;
};

TEST_F(SiteTest, TheSiteStartsDrillsAndFollowsDeepLinksWithinItsRules) {
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, std::chrono::seconds(60)))
        << err("game");
    auto home = *service_.report("home");
    // The globals are there before the page's own scripts run.
    EXPECT_EQ(home["version"], Value("3.0.17-Desktop"));
    ASSERT_TRUE(home["info"].is_string());
    EXPECT_TRUE(home["info"].as_string().starts_with("Quorvex v3.0.17-Desktop Debug Info\n\n")) << home["info"].as_string();
    EXPECT_TRUE(home["session"].is_null());
    EXPECT_TRUE(home["immediate"].is_null());
    EXPECT_EQ(home["post"], Value("undefined"));
    EXPECT_EQ(home["capture"], Value("function"));
    EXPECT_EQ(home["ipc"], Value("object"));
    const auto agents = service_.agents();
    EXPECT_NE(std::find(agents.begin(), agents.end(), "quorvex-client-3.0.17-Desktop"), agents.end());
    screenshot("site-view");

    // Pages never get a window, and what a script asks for off the service without the player's
    // click does not reach the default browser either.
    link("quorvex://page/nav");
    ASSERT_TRUE(eventually([&] { return service_.report("still here").has_value(); }, std::chrono::seconds(30)))
        << err("game");
    EXPECT_TRUE(service_.report("opened true").has_value()) << "window.open gave the page a window";
    EXPECT_EQ((*service_.report("still here"))["href"], Value(base() + "/nav")) << "the view left the service";
    const fs::path opened = root_ / "opened.txt";
    EXPECT_EQ(read(opened), "");
    EXPECT_EQ(count(err("game"), "A window for https://www.quorvex.com asked for without a click by a page of " +
                                     base() + " was refused"),
              1U)
        << err("game");
    EXPECT_EQ(count(err("game"), "A page of https://denied.example asked for without a click was refused"), 1U)
        << err("game");

    // A page of another origin may be shown but gets no bridge, and cannot start a drill.
    OtherOrigin other;
    link("quorvex://page/go?port=" + std::to_string(other.port()));
    ASSERT_TRUE(eventually([&] { return !other.posted().empty(); }, std::chrono::seconds(30))) << err("game");
    EXPECT_EQ(other.posted(), "undefined");
    EXPECT_TRUE(eventually(
        [&] { return err("game").find("did not come through the top frame's bridge was dropped") != std::string::npos; },
        std::chrono::seconds(10)))
        << err("game");

    // A deep link in the site view starts the drill through the page.
    link("quorvex://page/app");
    ASSERT_TRUE(eventually([&] { return service_.report("app").has_value(); }, std::chrono::seconds(30)));
    link("quorvex://game/5261");
    ASSERT_TRUE(eventually([&] { return count(err("game"), "Starting drill ") == 1; }, std::chrono::seconds(30)))
        << err("game");
    EXPECT_EQ(service_.drills(), std::vector<std::string>{"5261"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    screenshot("drill");

    // A drill link while a drill runs leaves it for the page it was started from, which starts it
    // again and gets back what the page kept when it started the first.
    link("quorvex://game/5261");
    ASSERT_TRUE(eventually([&] { return service_.report("app", 1).has_value(); }, std::chrono::seconds(30)))
        << err("game");
    auto back = *service_.report("app", 1);
    EXPECT_EQ(back["href"], Value(base() + "/app"));
    EXPECT_EQ(back["immediate"], Value(5261));
    EXPECT_EQ(back["post"], qv_config::compat_test::parse(R"({"source":null})"));
    ASSERT_TRUE(back["session"].is_object()) << qv_config::json::dump(back["session"]);
    EXPECT_EQ(back["session"]["activePlaylist"], Value(hostile_playlist));
    ASSERT_TRUE(eventually([&] { return count(err("game"), "Starting drill ") == 2; }, std::chrono::seconds(30)))
        << err("game");
    stop(game);
}

// An address the site view refuses is never requested, whether a link, a form or a redirect from
// the service's own page leads there: the page stays, and without the player's click the address
// is not handed to the default browser either, only logged. A page sent to about:blank comes back.
TEST_F(SiteTest, ARefusedAddressIsNeverRequestedNorHandedOverWithoutAClick) {
    // It never answers: a view that asked it would wait.
    qv_test::SilentHost refused;
    const std::string away = "https://127.0.0.1:" + std::to_string(refused.port());
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, std::chrono::seconds(60)))
        << err("game");
    const fs::path opened = root_ / "opened.txt";
    const std::string refusal = "A page of " + away + " asked for without a click was refused";
    for (const std::string& page : std::vector<std::string>{"leave-link", "leave-form", "leave-redirect"}) {
        SCOPED_TRACE(page);
        const int connections = refused.connections();
        const std::size_t refusals = count(err("game"), refusal);
        link("quorvex://page/" + page + "?port=" + std::to_string(refused.port()));
        ASSERT_TRUE(eventually([&] { return service_.report(page).has_value(); }, std::chrono::seconds(30)))
            << err("game");
        EXPECT_TRUE(eventually([&] { return count(err("game"), refusal) > refusals; }, std::chrono::seconds(5)))
            << err("game");
        const bool stayed = eventually([&] { return service_.report("still " + page).has_value(); },
                                       std::chrono::seconds(5));
        EXPECT_TRUE(stayed) << "the page was left";
        if (stayed) {
            EXPECT_EQ((*service_.report("still " + page))["href"],
                      Value(base() + "/" + page + "?port=" + std::to_string(refused.port())));
        }
        EXPECT_EQ(read(opened), "");
        EXPECT_EQ(refused.connections() - connections, 0);
    }

    link("quorvex://page/leave-blank");
    ASSERT_TRUE(eventually([&] { return service_.report("back").has_value(); }, std::chrono::seconds(30)))
        << "the site view stayed blank";
    EXPECT_EQ((*service_.report("back"))["href"], Value(base() + "/leave-blank"));
    EXPECT_EQ(read(opened).find("about:"), std::string::npos) << read(opened);
    stop(game);
}

// A drill started from a page the site view does not show (the start-drill message says where it
// was started) brings the site back at its start page when the drill is left, and the log says
// why. The address is never asked for; an https one goes to the default browser, once.
TEST_F(SiteTest, ADrillStartedFromAnAddressTheViewDoesNotShowLeadsBackToTheStartPage) {
    qv_test::SilentHost refused("127.0.0.2");
    const std::string port = std::to_string(refused.port());
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, std::chrono::seconds(60)))
        << err("game");
    const fs::path opened = root_ / "opened.txt";
    std::size_t homes = 1;
    std::size_t drills = 0;
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        const std::string origin = scheme + "://127.0.0.2:" + port;
        link("quorvex://page/start-elsewhere?scheme=" + scheme + "&port=" + port);
        ++drills;
        ASSERT_TRUE(
            eventually([&] { return count(err("game"), "Starting drill ") == drills; }, std::chrono::seconds(30)))
            << err("game");
        // Left for the page it was started from.
        link("quorvex://game/5261");
        ASSERT_TRUE(eventually([&] { return service_.report("home", homes).has_value(); }, std::chrono::seconds(30)))
            << err("game");
        const auto home = *service_.report("home", homes);
        ++homes;
        EXPECT_EQ(home["href"], Value(base() + "/"));
        EXPECT_EQ(home["immediate"], Value(5261));
        const std::string why = "The site view does not show pages of " + origin + ": opening the site's start page";
        EXPECT_EQ(count(err("game"), why), 1U) << err("game");
        // The start page starts the linked drill.
        ++drills;
        ASSERT_TRUE(
            eventually([&] { return count(err("game"), "Starting drill ") == drills; }, std::chrono::seconds(30)))
            << err("game");
        EXPECT_EQ(count(read(opened), origin + "/origin\n"), scheme == "https" ? 1U : 0U) << read(opened);
        EXPECT_EQ(refused.connections(), 0);
    }
    stop(game);
}

TEST_F(SiteTest, ALinkDuringLoadingWaitsForTheUpdaterAndOpensTheFirstSiteView) {
    service_.hold_updater();
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return err("game").find("First frame presented") != std::string::npos; },
                           std::chrono::seconds(60)))
        << err("game");
    link("quorvex://playlist/12");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(service_.reports().empty()) << "the link skipped the updater";
    screenshot("loading");
    service_.release_updater();
    ASSERT_TRUE(eventually([&] { return service_.report("app").has_value(); }, std::chrono::seconds(60)))
        << err("game");
    EXPECT_EQ((*service_.report("app"))["href"], Value(base() + "/app#/training/playlists/12"));
    EXPECT_FALSE(service_.report("home").has_value());
    stop(game);
}

// What a player does: a drill chosen on the site is played with the mouse, its record reaches the
// web service with the site's session and a valid integrity header, and the site opens again at the
// drill's summary.
TEST_F(SiteTest, APlayedDrillIsSubmittedAndTheSiteOpensAtItsSummary) {
    namespace submit = quorvex::game::drill::submit;
    service_.drill_seconds_ = 3;
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, std::chrono::seconds(60)))
        << err("game");
    link("quorvex://page/app");
    ASSERT_TRUE(eventually([&] { return service_.report("app").has_value(); }, std::chrono::seconds(30)));
    link("quorvex://game/5261");
    ASSERT_TRUE(eventually([&] { return count(err("game"), "Starting drill ") == 1; }, std::chrono::seconds(30)))
        << err("game");
    screenshot("countdown");

    // Clicks in the game window: the first starts the drill, the rest are shots while it runs.
    const std::string click =
        "xdotool search --name '^Quorvex$' windowfocus %1 mousemove --window %1 400 300 click 1 >/dev/null 2>&1";
    int clicks = 0;
    ASSERT_TRUE(eventually(
        [&] {
            (void)std::system(click.c_str());
            ++clicks;
            if (clicks == 8 || clicks == 16) screenshot("after-" + std::to_string(clicks) + "-clicks");
            return !service_.records().empty();
        },
        std::chrono::seconds(60)))
        << err("game");
    const auto record = service_.records().front();
    EXPECT_EQ(record.key, submit::performance_signature(submit::default_performance_key, record.body));
    EXPECT_EQ(record.agent, "quorvex-client-3.0.17-Desktop");
    // The service here listens on a port of its own: its cookies are not kept (only the service's
    // https origin, its development site and this machine without a port keep theirs).
    EXPECT_EQ(record.cookie.find("session=abc123"), std::string::npos) << record.cookie;
    const auto body = qv_config::json::parse(record.body);
    ASSERT_TRUE(body.has_value()) << record.body;
    const Value& game_data = (*body)["gameData"];
    EXPECT_EQ(game_data["game_id"], Value(5261));
    EXPECT_TRUE(game_data["source"].is_null());
    ASSERT_TRUE(game_data["timestamp"].is_number()) << record.body;
    const double played_ms = *game_data["timestamp"].number();
    EXPECT_GE(played_ms, 3000.0);
    EXPECT_LT(played_ms, 4000.0);

    ASSERT_TRUE(eventually([&] { return service_.report("app", 1).has_value(); }, std::chrono::seconds(30)))
        << err("game");
    const auto summary = *service_.report("app", 1);
    EXPECT_EQ(summary["href"], Value(base() + "/app#DRILL_SUMMARY"));
    EXPECT_EQ(summary["post"], qv_config::compat_test::parse(R"({"source":null})"));
    screenshot("summary");
    stop(game);
}

// However the player or the system ends the game, while the site view comes up (its page held back)
// or with the site's page shown, it ends as a closed game does: with status 0, no X error, and
// nothing of the run left behind, neither the instance's socket nor the run's own folder of the
// view's rules in the temporary folder (where they are compiled when no folder of the player's
// can hold them). The toolkit's requests are made one at a time here, so that one made on a
// window already gone fails at once rather than now and then.
TEST_F(SiteTest, HoweverTheGameIsEndedItEndsCleanlyWhateverTheSiteViewIsDoing) {
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    fs::create_directories(root_ / "home/.config/Quorvex/webview/cache");
    fs::create_directories(root_ / "home/.cache");
    for (const fs::path& taken :
         {root_ / "home/.config/Quorvex/webview/cache/rules", root_ / "run/quorvex-web", root_ / "home/.cache/quorvex-web"}) {
        std::ofstream(taken) << "not a folder";
    }
    const std::vector<std::pair<std::string, std::string>> env = {{"GDK_SYNCHRONIZE", "1"},
                                                                  {"TMPDIR", temporary.string()},
                                                                  {"XDG_CACHE_HOME", (root_ / "home/.cache").string()}};
    const auto left_in = [](const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& kind) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (kind(entry)) names.push_back(entry.path().filename().string());
        }
        return names;
    };
    const auto rule_folder = [](const fs::directory_entry& entry) {
        return entry.path().filename().string().starts_with("quorvex-web-rules-");
    };
    const auto socket = [](const fs::directory_entry& entry) { return entry.is_socket(); };
    const auto logged = [&] {
        std::string text;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / "home/.config/Quorvex/logs", ec)) text += read(entry.path());
        return text;
    };

    enum class Way { CloseWindow, Quit, Terminate, Interrupt, HangUp };
    enum class View { ComingUp, Shown };
    struct Case {
        std::string name;
        Way way;
        View view;
    };
    const std::vector<Case> cases = {
        {"the window closed while the site view comes up", Way::CloseWindow, View::ComingUp},
        {"the window closed on the site's page", Way::CloseWindow, View::Shown},
        {"the site's Quit", Way::Quit, View::Shown},
        {"SIGTERM while the site view comes up", Way::Terminate, View::ComingUp},
        {"SIGTERM on the site's page", Way::Terminate, View::Shown},
        {"SIGINT while the site view comes up", Way::Interrupt, View::ComingUp},
        {"SIGINT on the site's page", Way::Interrupt, View::Shown},
        {"SIGHUP while the site view comes up", Way::HangUp, View::ComingUp},
        {"SIGHUP on the site's page", Way::HangUp, View::Shown},
    };
    const std::string held = "the view's page";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.forget();
        if (c.view == View::ComingUp) {
            service_.hold_if(held, [](const httplib::Request& request) {
                return request.path == "/" && request.get_header_value("User-Agent").starts_with("quorvex-client");
            });
        }
        const pid_t game = start(c.way == Way::Quit ? std::vector<std::string>{"quorvex://page/quit-menu"}
                                                    : std::vector<std::string>{},
                                 "game", env);
        if (c.view == View::ComingUp) {
            ASSERT_TRUE(service_.wait_held(1, std::chrono::milliseconds(60000))) << err("game");
        } else if (c.way != Way::Quit) {
            ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, 60s)) << err("game");
        }
        switch (c.way) {
        case Way::CloseWindow: ASSERT_EQ(qv_test::close_window("Quorvex"), 1); break;
        case Way::Quit: break;
        case Way::Terminate: ASSERT_EQ(::kill(game, SIGTERM), 0); break;
        case Way::Interrupt: ASSERT_EQ(::kill(game, SIGINT), 0); break;
        case Way::HangUp: ASSERT_EQ(::kill(game, SIGHUP), 0); break;
        }
        std::optional<int> status;
        // A watchdog, not a measure: a game that was not ended runs until it is killed.
        eventually(
            [&] {
                int waited = 0;
                if (::waitpid(game, &waited, WNOHANG) != game) return false;
                status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
                return true;
            },
            60s);
        service_.release(held);
        ASSERT_TRUE(status.has_value()) << "the game did not end\n" << err("game");
        EXPECT_EQ(*status, 0) << err("game");
        EXPECT_FALSE(service_.report("no Quit entry").has_value());
        for (const std::string_view x_error : {"X Window System error", "X Error of failed request"}) {
            EXPECT_EQ(err("game").find(x_error), std::string::npos) << err("game");
            EXPECT_EQ(logged().find(x_error), std::string::npos) << logged();
        }
        // The rules were compiled where the run keeps them for itself.
        EXPECT_NE(err("game").find(temporary.string() + "/quorvex-web-rules-"), std::string::npos) << err("game");
        EXPECT_EQ(left_in(temporary, rule_folder), std::vector<std::string>{});
        EXPECT_EQ(left_in(root_ / "run", socket), std::vector<std::string>{});
        // Each case starts from none, whatever the one before left.
        for (const auto& name : left_in(temporary, rule_folder)) fs::remove_all(temporary / name);
        for (const auto& name : left_in(root_ / "run", socket)) fs::remove(root_ / "run" / name);
    }
}

// What the screen (1280x720) shows while the program goes from one view to another, told by a few
// areas: the four corners (the frame-rate counter and the version stand in two of them), two in the
// middle, the site page's plain bottom, the pause menu's "Resume" button beside its label and the
// settings page's first tab.
namespace seen {

enum Area : std::size_t { Middle = 4, SitePage = 6, Resume = 7, SettingsTab = 8 };
const std::vector<qv_test::Area> areas = {{0, 0, 40, 24},     {1240, 0, 40, 24},   {0, 696, 40, 24},
                                          {1240, 696, 40, 24}, {300, 200, 40, 40}, {940, 300, 40, 40},
                                          {620, 600, 40, 40},  {500, 380, 70, 24}, {110, 50, 80, 30}};
const qv_test::Rgb view_background{18, 18, 32};

enum class Kind { PausedDrill, Background, Page, Else };

const char* name(Kind kind) {
    switch (kind) {
    case Kind::PausedDrill: return "the paused drill";
    case Kind::Background: return "the view's background";
    case Kind::Page: return "the page";
    case Kind::Else: return "something else";
    }
    return "?";
}

void PrintTo(Kind kind, std::ostream* out) { *out << name(kind); }

// The whole window in the view's background colour.
bool background(const qv_test::ScreenSample& sample) {
    for (std::size_t area = 0; area < SitePage + 1; ++area) {
        if (!sample.colours[area].near(view_background, 1)) return false;
    }
    return true;
}

bool paused(const qv_test::ScreenSample& sample) { return sample.colours[Resume].near({16, 129, 234}, 12); }

bool site_page(const qv_test::ScreenSample& sample) { return sample.colours[SitePage].near({34, 170, 102}, 12); }

// Its first tab, selected, in the page's blue.
bool settings_page(const qv_test::ScreenSample& sample) {
    const auto& tab = sample.colours[SettingsTab];
    return tab.b > 150 && tab.r < 80;
}

using Page = bool (*)(const qv_test::ScreenSample&);

Kind kind(const qv_test::ScreenSample& sample, Page page) {
    if (page(sample)) return Kind::Page;
    if (background(sample)) return Kind::Background;
    if (paused(sample)) return Kind::PausedDrill;
    return Kind::Else;
}

// The kinds the samples showed one after another, each once for each run of them.
std::vector<Kind> story(const std::vector<qv_test::ScreenSample>& samples, Page page) {
    std::vector<Kind> kinds;
    for (const auto& sample : samples) {
        const Kind k = kind(sample, page);
        if (kinds.empty() || kinds.back() != k) kinds.push_back(k);
    }
    return kinds;
}

// The same, told with the length of each run and the colours that began it.
std::string told(const std::vector<qv_test::ScreenSample>& samples, Page page) {
    std::ostringstream out;
    std::optional<Kind> last;
    int run = 0;
    const auto finish = [&] {
        if (last) out << " x" << run << "\n";
    };
    for (const auto& sample : samples) {
        const Kind k = kind(sample, page);
        if (last == k) {
            ++run;
            continue;
        }
        finish();
        last = k;
        run = 1;
        out << name(k) << " (";
        for (std::size_t area = 0; area < sample.colours.size(); ++area) {
            out << (area ? " " : "") << sample.colours[area];
        }
        out << ")";
    }
    finish();
    return out.str();
}

// How many samples between `from` and `to` did not show the view's background, and the first of them.
std::string not_background(const std::vector<qv_test::ScreenSample>& samples, Clock::time_point from,
                           Clock::time_point to) {
    int others = 0, all = 0;
    std::ostringstream first;
    for (const auto& sample : samples) {
        if (sample.at < from || sample.at > to) continue;
        ++all;
        if (background(sample) || others++ > 0) continue;
        first << ", the first " << std::chrono::duration_cast<std::chrono::milliseconds>(sample.at - from).count()
              << " ms in, with " << sample.colours[Middle] << " in the middle";
    }
    return others == 0 ? std::string() : std::to_string(others) + " of " + std::to_string(all) + first.str();
}

} // namespace seen

// Until its first page is there a web view shows its background colour over the whole window, from
// the frame it is made in on: never the drill it replaces, whether left paused with "Exit to menu"
// or ended by a submitted run, nor the bare drill under the settings page opened from the pause
// menu. The service holds the site's page back for a while.
TEST_F(SiteTest, UntilItsPageIsThereAViewShowsItsBackgroundAndNeverTheDrillItReplaces) {
    if (run("xdotool getdisplaygeometry") != "1280 720\n") GTEST_SKIP() << "needs a 1280x720 screen";
    using seen::Kind;
    service_.drill_seconds_ = 3;
    const pid_t game = start({}, "game");
    ASSERT_TRUE(eventually([&] { return service_.report("home").has_value(); }, 60s)) << err("game");
    link("quorvex://page/app");
    ASSERT_TRUE(eventually([&] { return service_.report("app").has_value(); }, 30s));
    link("quorvex://game/5261");
    ASSERT_TRUE(eventually([&] { return count(err("game"), "Starting drill ") == 1; }, 30s)) << err("game");

    const auto now_paused = [] {
        const auto sample = qv_test::read_screen(seen::areas);
        return sample && seen::paused(*sample);
    };
    const auto pause = [&] {
        for (int attempt = 0; attempt < 10; ++attempt) {
            (void)std::system("xdotool search --name '^Quorvex$' windowfocus %1 key Escape >/dev/null 2>&1");
            if (eventually(now_paused, 3s)) return true;
        }
        return false;
    };
    // The game takes a click only where it saw the pointer settle.
    const auto click = [](int x, int y) {
        (void)std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str());
        std::this_thread::sleep_for(500ms);
        (void)std::system("xdotool click 1");
    };
    const auto shows = [](const qv_test::ScreenWatch& watch, seen::Page page) {
        return eventually(
            [&] {
                const auto samples = watch.samples();
                return !samples.empty() && page(samples.back());
            },
            30s);
    };
    ASSERT_TRUE(pause()) << "the drill did not pause\n" << err("game");

    {
        SCOPED_TRACE("the settings page opened from the pause menu");
        qv_test::ScreenWatch watch(seen::areas);
        click(640, 487);
        ASSERT_TRUE(shows(watch, seen::settings_page)) << "the settings page did not open\n" << err("game");
        const auto samples = watch.stop();
        // A page that is not held back may come before the background was ever sampled: what
        // matters is that nothing of the drill shows between the click and the page.
        const auto story = seen::story(samples, seen::settings_page);
        EXPECT_TRUE(story == (std::vector<Kind>{Kind::PausedDrill, Kind::Background, Kind::Page}) ||
                    story == (std::vector<Kind>{Kind::PausedDrill, Kind::Page}))
            << seen::told(samples, seen::settings_page);
    }
    click(140, 657);
    ASSERT_TRUE(eventually(now_paused, 30s)) << "the settings page's Back did not lead to the pause menu";

    {
        SCOPED_TRACE("Exit to menu");
        service_.hold_app();
        qv_test::ScreenWatch watch(seen::areas);
        click(640, 535);
        ASSERT_TRUE(eventually([&] { return service_.app_held_at().has_value(); }, 30s)) << err("game");
        std::this_thread::sleep_for(1500ms);
        const auto released = Clock::now();
        service_.release_app();
        ASSERT_TRUE(shows(watch, seen::site_page)) << err("game");
        const auto samples = watch.stop();
        EXPECT_EQ(seen::story(samples, seen::site_page),
                  (std::vector<Kind>{Kind::PausedDrill, Kind::Background, Kind::Page}))
            << seen::told(samples, seen::site_page);
        EXPECT_EQ(seen::not_background(samples, *service_.app_held_at(), released), "")
            << "while the page was held back";
    }

    ASSERT_TRUE(eventually([&] { return service_.report("app", 1).has_value(); }, 30s)) << err("game");
    link("quorvex://game/5261");
    ASSERT_TRUE(eventually([&] { return count(err("game"), "Starting drill ") == 2; }, 30s)) << err("game");
    // The drill, past the site page and the level's loading screen (whose colour is the view's).
    ASSERT_TRUE(eventually(
        [] {
            const auto sample = qv_test::read_screen(seen::areas);
            return sample && seen::kind(*sample, seen::site_page) == Kind::Else;
        },
        30s));
    {
        SCOPED_TRACE("a submitted run");
        service_.hold_app();
        qv_test::ScreenWatch watch(seen::areas);
        // The first click starts the drill, the rest are shots while it runs.
        const std::string shoot =
            "xdotool search --name '^Quorvex$' windowfocus %1 mousemove --window %1 400 300 click 1 >/dev/null 2>&1";
        ASSERT_TRUE(eventually(
            [&] {
                (void)std::system(shoot.c_str());
                return !service_.records().empty();
            },
            60s))
            << err("game");
        ASSERT_TRUE(eventually([&] { return service_.app_held_at().has_value(); }, 30s)) << err("game");
        std::this_thread::sleep_for(1500ms);
        const auto released = Clock::now();
        service_.release_app();
        ASSERT_TRUE(shows(watch, seen::site_page)) << err("game");
        const auto samples = watch.stop();
        EXPECT_EQ(seen::story(samples, seen::site_page), (std::vector<Kind>{Kind::Else, Kind::Background, Kind::Page}))
            << seen::told(samples, seen::site_page);
        EXPECT_EQ(seen::not_background(samples, *service_.app_held_at(), released), "")
            << "while the page was held back";
    }
    ASSERT_TRUE(eventually([&] { return service_.report("app", 2).has_value(); }, 30s)) << err("game");
    EXPECT_EQ((*service_.report("app", 2))["href"], Value(base() + "/app#DRILL_SUMMARY"));
    stop(game);
}

} // namespace
