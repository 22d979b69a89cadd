#include "engine/web/web_view.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <httplib.h>

#include "engine/app/app.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/window/frame_limiter.hpp"
#include "engine/window/plugin.hpp"
#include "engine/web/plugin.hpp"
#include "qv_test/private_display.hpp"
#include "qv_test/test_server.hpp"
#include "qv_test/rude_host.hpp"
#include "qv_test/silent_host.hpp"
#include "qv_test/web_processes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: its macros (None, Bool) break names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The cases click, type and count windows: each draws on an X server of its own, so that what it
// sends reaches its windows and no other test's, and no other test's windows are counted.
class OwnDisplay : public testing::Environment {
public:
    void SetUp() override { qv_test::use_private_display(); }
};
const testing::Environment* const own_display = testing::AddGlobalTestEnvironment(new OwnDisplay);

bool browser_loaded() {
    void* handle = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);  // only drops the reference RTLD_NOLOAD took
    return true;
}

// Each case runs in a process of its own, so this one sees the process as the program starts it.
TEST(WebModule, IsLoadedOnlyWhenViewsAreFirstAskedFor) {
    EXPECT_FALSE(browser_loaded()) << "the browser engine is linked into the program again";
    engine::web::pump();
    engine::web::focus_native_window(1);
    EXPECT_FALSE(browser_loaded()) << "running or focusing views loaded the engine with no view made";

    const bool available = engine::web::available();
    EXPECT_TRUE(browser_loaded());
    if (std::getenv("DISPLAY") != nullptr) { EXPECT_TRUE(available); }
    engine::web::pump();
}

TEST(WebModule, PreparingLoadsTheEngineBesideTheCaller) {
    ASSERT_FALSE(browser_loaded());
    EXPECT_TRUE(engine::web::installed());
    EXPECT_FALSE(browser_loaded()) << "looking for the module loaded it";
    EXPECT_FALSE(engine::web::ready());
    EXPECT_FALSE(engine::web::started());
    engine::web::prepare();
    engine::web::prepare();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!engine::web::ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(engine::web::ready());
    EXPECT_TRUE(browser_loaded()) << "ready before the thread's load returned";
    EXPECT_FALSE(engine::web::started()) << "the engine runs before anything asked for it";
    // The engine the thread loaded is the one views are then made with.
    if (std::getenv("DISPLAY") != nullptr) {
        EXPECT_TRUE(engine::web::available());
        EXPECT_TRUE(engine::web::started());
    }
}

TEST(WebModule, ViewsCannotBeMadeWithoutAWindowToHoldThem) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    auto view = engine::web::WebView::create(0, {.url = "about:blank"});
    ASSERT_FALSE(view.has_value());
    EXPECT_NE(view.error().find("X11 window"), std::string::npos) << view.error();
}

// A mapped 320 x 240 black window of the test's own for views to be placed in, gone with the test.
struct ParentWindow {
    // `readable`: the server keeps what it shows, views included, so that it can be read while
    // windows of tests running beside this one lie over it.
    explicit ParentWindow(bool readable = false) : x(XOpenDisplay(nullptr)) {
        if (x == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(x, DefaultScreen(x));
        attributes.backing_store = readable ? WhenMapped : NotUseful;
        id = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 320, 240, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWBackingStore, &attributes);
        XMapWindow(x, id);
        XSync(x, False);
    }
    ~ParentWindow() {
        if (x == nullptr) return;
        XDestroyWindow(x, id);
        XCloseDisplay(x);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    Display* x;
    Window id = 0;
};

bool mapped(Display* x, unsigned long window) {
    XWindowAttributes attributes{};
    return window != 0 && XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// A file the server offers to be saved, never shown.
void download(qv_test::TestServer& server, const std::string& path, const std::string& name) {
    server.page(path, "a file", "application/octet-stream", 200,
                {{"Content-Disposition", "attachment; filename=" + name}});
}

// A view's test: its parent window, and the site of this machine whose pages the test sets, by
// the name "localhost".
class WebEngine : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
        ASSERT_NE(window.x, nullptr);
    }

    ParentWindow window;
    qv_test::TestServer site;
    const std::string own = site.origin("localhost");
};

// The view's filter judges the pages of its top frame only: a page's frames load without asking it,
// so a frame of another host opens nothing elsewhere and a frame written into the page shows.
TEST_F(WebEngine, FramesOfAPageLoadWithoutTheFilterWhichStillJudgesTheTopFrame) {
    const Window parent = window.id;

    // A stand-in for the site's filter: its own host stays, every other https address would go to
    // the default browser.
    std::vector<std::string> asked, opened, windows, messages;
    engine::web::WebViewSettings settings;
    settings.url = "https://page.invalid/";
    settings.html = "<p>a page</p><iframe src='https://frames.invalid/widget'></iframe>"
                    "<iframe id='own' srcdoc='<p id=inside>written into the page</p>'></iframe>"
                    "<script>addEventListener('load', function () {"
                    "  var p = document.getElementById('own').contentDocument.getElementById('inside');"
                    "  window.ipc.postMessage(p ? p.textContent : 'empty');"
                    "});</script>";
    settings.bounds = {0, 0, 320, 240};
    settings.message_origins = {"https://page.invalid"};
    settings.on_message = [&](std::string_view body) { messages.emplace_back(body); };
    settings.on_navigation = [&](const std::string& url) {
        asked.push_back(url);
        if (url.starts_with("https://page.invalid/")) return true;
        if (url.starts_with("https://")) opened.push_back(url);
        return false;
    };
    settings.on_new_window = [&](const std::string& url) { windows.push_back(url); };
    auto view = engine::web::WebView::create(parent, std::move(settings));
    ASSERT_TRUE(view.has_value()) << view.error();
    const auto pump_until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            engine::web::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); })) << "the page never loaded";
    EXPECT_EQ(messages, std::vector<std::string>{"written into the page"});
    // The frame of the other host had its time to load (or fail) too.
    for (int i = 0; i < 100; ++i) {
        engine::web::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& url : asked) EXPECT_EQ(url.find("frames.invalid"), std::string::npos) << url;
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_TRUE(windows.empty()) << windows.front();

    // The top frame leaving for another host is still judged, once, and the page stays.
    ASSERT_TRUE((*view)->evaluate_script("location.href = 'https://elsewhere.invalid/away'"));
    ASSERT_TRUE(pump_until([&] { return !opened.empty(); })) << "the top frame's navigation was not judged";
    for (int i = 0; i < 50; ++i) {
        engine::web::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, std::vector<std::string>{"https://elsewhere.invalid/away"});
    EXPECT_EQ((*view)->url().value_or(""), "https://page.invalid/");
    view->reset();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        engine::web::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// What the screen shows at a point of `window` (the windows inside it included).
Rgb colour_at(Display* x, Window window, int px, int py) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const auto channel = [&](unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    const Rgb colour{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return colour;
}

// Until its page is committed a view shows its background colour over everything the window drew,
// from the moment it is made, following its bounds; its own window stays unmapped meanwhile
// (painting it makes the toolkit wait for the page's first picture, up to half a second in which
// the game's frame stands still). Then it shows its page.
TEST_F(WebEngine, AViewShowsItsBackgroundColourUntilItsPageIsCommittedAndThenThePage) {
    ParentWindow window(true);
    ASSERT_NE(window.x, nullptr);
    Display* x = window.x;
    const Window parent = window.id;
    const Rgb black{0, 0, 0}, background{18, 18, 32}, page{40, 160, 80};
    ASSERT_EQ(colour_at(x, parent, 160, 120), black);
    qv_test::TestServer held;
    held.page("/", "<!doctype html><body style='background:rgb(40,160,80)'></body>");
    held.hold("/");

    auto view = engine::web::WebView::create(
        parent, {.url = held.url("/"), .background = {18, 18, 32, 255}, .bounds = {0, 0, 320, 240}});
    ASSERT_TRUE(view.has_value()) << view.error();
    const unsigned long own = (*view)->native_handle();
    for (const auto& [px, py] : {std::pair{0, 0}, {160, 120}, {319, 239}}) {
        EXPECT_EQ(colour_at(x, parent, px, py), background) << "at " << px << ", " << py << " as the view was made";
    }
    pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(colour_at(x, parent, 160, 120), background) << "while the page is held back";
    EXPECT_FALSE(mapped(x, own)) << "shown before its page was committed";

    ASSERT_TRUE((*view)->set_bounds({0, 0, 160, 120}));
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(colour_at(x, parent, 80, 60), background);
    EXPECT_EQ(colour_at(x, parent, 240, 180), black) << "outside the view's bounds";

    held.release("/");
    EXPECT_TRUE(pump_until([&] { return mapped(x, own); })) << "the page was never shown";
    EXPECT_TRUE(pump_until([&] { return colour_at(x, parent, 80, 60) == page; }))
        << colour_at(x, parent, 80, 60) << " where the page is";
    EXPECT_EQ(colour_at(x, parent, 240, 180), black);
    view->reset();
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(colour_at(x, parent, 80, 60), black) << "something of the view stayed";
}

// A page committed before its first picture shows the view's background colour in the view's own
// window, never the toolkit's white, until the page paints.
TEST_F(WebEngine, AViewCommittedBeforeItsPageHasPaintedShowsItsBackgroundColour) {
    ParentWindow window(true);
    ASSERT_NE(window.x, nullptr);
    const Rgb background{18, 18, 32}, page{40, 160, 80};
    // Enough of a document that the browser takes the page without waiting for more.
    const std::string begun = "<!doctype html><html><head><title>unfinished</title><!--" + std::string(4096, '.') + "-->";
    const std::string rest = "</head><body style='background:rgb(40,160,80)'></body></html>";
    qv_test::TestServer unfinished;
    // The answer starts at once with the beginning of the document; only the rest waits.
    unfinished.hold_if("rest");
    unfinished.on("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(begun.size() + rest.size(), "text/html",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write(begun.data(), begun.size());
                                     unfinished.await("rest");
                                     return sink.write(rest.data(), rest.size());
                                 });
    });
    auto view = engine::web::WebView::create(
        window.id, {.url = unfinished.url("/"), .background = {18, 18, 32, 255}, .bounds = {0, 0, 320, 240}});
    ASSERT_TRUE(view.has_value()) << view.error();
    const unsigned long own = (*view)->native_handle();
    ASSERT_TRUE(pump_until([&] { return (*view)->committed() && mapped(window.x, own); }))
        << "the unfinished page was not committed";
    std::vector<Rgb> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until) {
        engine::web::pump();
        const Rgb now = colour_at(window.x, window.id, 160, 120);
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, std::vector<Rgb>{background}) << "while the page had nothing to paint";
    unfinished.release("rest");
    EXPECT_TRUE(pump_until([&] { return colour_at(window.x, window.id, 160, 120) == page; }))
        << colour_at(window.x, window.id, 160, 120) << " where the page is";
    view->reset();
}

// Whatever the process writes to its standard error while it lives (the program's log goes there).
class CapturedLog {
public:
    CapturedLog() : path_(std::filesystem::temp_directory_path() / ("qv-web-log-" + std::to_string(::getpid()))) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        FILE* file = std::fopen(path_.c_str(), "w");
        ::dup2(::fileno(file), 2);
        std::fclose(file);
    }
    ~CapturedLog() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::size_t count(const std::string& part) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

// Waits until the page's process has taken everything the view asked of it before, and the
// top-frame load any of that started (an error page the browser engine shows in place of a failed
// load, say) has ended. A script's answer comes after the process took every earlier request, and
// after it told the view that such a load started.
bool settled(engine::web::WebView& view) {
    auto answered = std::make_shared<bool>(false);
    if (!view.evaluate_script("0", [answered](const std::expected<std::string, std::string>&) { *answered = true; })) {
        return false;
    }
    return pump_until([&] { return *answered; }) && pump_until([&] { return !view.loading() && !view.page_pending(); });
}

// A view whose top frame may show this machine's pages by the name "localhost" only; its filter
// stands in for the site's: every other address is "handed to the default browser" (noted with
// the time it was), and refused.
struct FilteredView {
    using Clock = std::chrono::steady_clock;

    explicit FilteredView(unsigned long parent, const std::string& own_origin, const std::string& url) {
        engine::web::WebViewSettings settings;
        settings.url = url;
        settings.bounds = {0, 0, 320, 240};
        settings.message_origins = {own_origin};
        settings.top_frame_rules = std::vector<engine::web::AddressRule>{{"http", "localhost", false, "/"}};
        settings.on_message = [this](std::string_view body) { messages.emplace_back(body); };
        settings.on_navigation = [this](const std::string& address) {
            if (address.starts_with("http://localhost:")) return true;
            opened.push_back({address, Clock::now()});
            return false;
        };
        settings.on_leave = [this](const std::string& address) { left.push_back(address); };
        settings.on_new_window = [this](const std::string& address) { windows.push_back(address); };
        auto made = engine::web::WebView::create(parent, std::move(settings));
        if (made) view = std::move(*made);
        else error = made.error();
    }
    std::vector<std::string> opened_addresses() const {
        std::vector<std::string> out;
        for (const auto& [address, when] : opened) out.push_back(address);
        return out;
    }

    std::unique_ptr<engine::web::WebView> view;
    std::string error;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, Clock::time_point>> opened;
    std::vector<std::string> left;
    std::vector<std::string> windows;
};

// A page the top frame may not show is never requested: not by a link, not by a form (its body
// never leaves), not at the end of a redirect from an allowed page; no connection is even made
// ahead of it. The filter is asked about it once, as soon as the page asks for it, and the page
// shown stays; the page's own frames still load from anywhere.
TEST_F(WebEngine, APageTheTopFrameMayNotShowIsNeverRequested) {
    // It never answers: a view that waits for it never asks its filter.
    qv_test::SilentHost refused;
    qv_test::TestServer frames;
    const std::string away = "http://127.0.0.1:" + std::to_string(refused.port());
    frames.page("/framed", "<p>a frame</p>");
    site.page("/framing", "<iframe src='" + frames.origin("127.0.0.1") + "/framed'></iframe>");
    site.page("/link", "<a id=a href='" + away + "/linked?token=once'>go</a>"
                       "<script>document.getElementById('a').click();</script>");
    site.page("/form", "<form id=f method=post action='" + away + "/posted'><input name=secret value=s3cret></form>"
                       "<script>document.getElementById('f').submit();</script>");
    site.page("/start", "<script>location.href='/bounce';</script>");
    site.redirect("/bounce", away + "/redirected");

    FilteredView view(window.id, own, own + "/framing");
    ASSERT_TRUE(view.view) << view.error;
    EXPECT_TRUE(pump_until([&] { return frames.hits("/framed") == 1; })) << "a frame of another host did not load";
    const struct {
        const char* page;
        std::string opened;
    } cases[] = {
        {"/link", away + "/linked?token=once"},
        {"/form", away + "/posted"},
        {"/start", away + "/redirected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        view.opened.clear();
        const int connections = refused.connections();
        const auto asked = FilteredView::Clock::now();
        ASSERT_TRUE(view.view->load_url(own + c.page));
        const bool judged = pump_until([&] { return !view.opened.empty(); }, std::chrono::seconds(10));
        EXPECT_TRUE(judged) << "the filter was never asked";
        if (judged) {
            EXPECT_LT(view.opened.front().second - asked, std::chrono::seconds(5));
        }
        // Until the refused load has ended the view names it (a redirect's first address); one
        // that went on would wait on the silent host.
        ASSERT_TRUE(settled(*view.view));
        EXPECT_EQ(view.opened_addresses(), judged ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
        EXPECT_EQ(refused.connections() - connections, 0);
        EXPECT_EQ(view.view->url().value_or(""), own + c.page);
    }
    EXPECT_EQ(site.hits("/bounce"), 1);
    view.view.reset();
}

// What a rule lets the top frame request: its scheme, its host (with subdomains when it says so),
// any port, and paths under its prefix, which is matched as written.
TEST_F(WebEngine, TopFrameRulesMatchSchemeHostSubdomainsAndPathPrefixOnAnyPort) {
    for (const char* path : {"/allowed/a", "/Allowed/b", "/other", "/sub", "/allowedx"}) site.page(path, "<p>a page</p>");
    std::vector<std::string> asked;
    engine::web::WebViewSettings settings;
    settings.url = site.origin("localhost") + "/allowed/a";
    settings.bounds = {0, 0, 320, 240};
    // 127.0.0.1 is a subdomain of "0.1" as the rules read hosts.
    settings.top_frame_rules = std::vector<engine::web::AddressRule>{{"http", "LocalHost", false, "/allowed/"},
                                                                     {"http", "0.1", true, "/sub"},
                                                                     {"https", "localhost", false, "/"}};
    settings.on_navigation = [&](const std::string& url) {
        asked.push_back(url);
        return true;
    };
    auto view = engine::web::WebView::create(window.id, std::move(settings));
    ASSERT_TRUE(view.has_value()) << view.error();
    const struct {
        std::string url;
        const char* path;
        bool requested;
    } cases[] = {
        {site.origin("localhost") + "/allowed/a", "/allowed/a", true},
        {site.origin("localhost") + "/Allowed/b", "/Allowed/b", false},
        {site.origin("localhost") + "/other", "/other", false},
        {site.origin("localhost") + "/allowedx", "/allowedx", false},
        {site.origin("127.0.0.1") + "/sub", "/sub", true},
        {site.origin("127.0.0.1") + "/allowed/a", "/allowed/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const int hits = &c == &cases[0] ? 0 : site.hits(c.path);
        if (&c != &cases[0]) {
            ASSERT_TRUE((*view)->load_url(c.url));
        }
        ASSERT_TRUE(pump_until([&] { return std::find(asked.begin(), asked.end(), c.url) != asked.end(); }));
        // Judged before it is requested: on a busy machine the request may come a good while later.
        if (c.requested) {
            EXPECT_TRUE(pump_until([&] { return site.hits(c.path) > hits; })) << "never requested";
        }
        pump_for(std::chrono::milliseconds(300));
        EXPECT_EQ(site.hits(c.path) - hits, c.requested ? 1 : 0);
        asked.clear();
    }
    view->reset();
}

// about: pages are neither requested nor answered; a top frame sent to one comes back to its page.
TEST_F(WebEngine, ATopFrameSentToAnAboutPageComesBack) {
    site.page("/page", "<iframe src='about:blank'></iframe><script>onload=function(){"
                       "if(sessionStorage.getItem('left')){window.ipc.postMessage('back');return;}"
                       "sessionStorage.setItem('left','1');window.ipc.postMessage('leaving');location='about:blank';};"
                       "</script>");
    FilteredView view(window.id, own, own + "/page");
    ASSERT_TRUE(view.view) << view.error;
    ASSERT_TRUE(pump_until([&] { return view.messages.size() >= 2; })) << "the page did not come back";
    EXPECT_EQ(view.messages, (std::vector<std::string>{"leaving", "back"}));
    EXPECT_EQ(view.view->url().value_or(""), own + "/page");
    EXPECT_EQ(view.opened_addresses(), std::vector<std::string>{"about:blank"});
    view.view.reset();
}

// The address a view is made with and every address the program loads into it are judged as a
// page's navigations are, before anything is asked for: a refused one is never requested (not even
// a connection is made ahead of it, nor a TLS hello sent), the filter hears of it once, and the
// page shown stays.
TEST_F(WebEngine, AnAddressTheProgramGivesAViewIsJudgedBeforeItIsRequested) {
    // Not this machine by the name the filter allows: refused over http as over https.
    qv_test::SilentHost refused("127.0.0.2");
    site.page("/page", "<script>window.ipc.postMessage('shown');</script>");
    const std::string away = "127.0.0.2:" + std::to_string(refused.port());
    for (const std::string& address : {"http://" + away + "/start", "https://" + away + "/start"}) {
        SCOPED_TRACE(address);
        FilteredView view(window.id, own, address);
        EXPECT_FALSE(view.view) << "a view was made at a refused address";
        EXPECT_NE(view.error.find("does not show"), std::string::npos) << view.error;
        pump_for(std::chrono::milliseconds(700));
        EXPECT_EQ(view.opened_addresses(), std::vector<std::string>{address});
        EXPECT_EQ(refused.connections(), 0);
    }

    FilteredView view(window.id, own, own + "/page");
    ASSERT_TRUE(view.view) << view.error;
    ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); })) << "the allowed page did not load";
    const std::string loaded = "https://" + away + "/loaded";
    EXPECT_FALSE(view.view->load_url(loaded).has_value());
    pump_for(std::chrono::milliseconds(700));
    EXPECT_EQ(view.opened_addresses(), std::vector<std::string>{loaded});
    EXPECT_EQ(refused.connections(), 0);
    EXPECT_EQ(view.view->url().value_or(""), own + "/page");
    EXPECT_EQ(site.hits("/page"), 1);
    view.view.reset();
}

// A page that leaves for about:blank as soon as it is shown is brought back once, not again and
// again, whatever address it comes back at: the second blank page since the program gave the view
// its address leaves the view on it, says so once and loads nothing more. A later load by the
// program counts afresh.
TEST_F(WebEngine, APageThatAlwaysLeavesForAnAboutPageIsBroughtBackOnceInARow) {
    site.page("/blank", "<script>onload=function(){location='about:blank';};</script>");
    // Brought back, it goes on to a fresh address of its own before it leaves again.
    site.page("/nonce", "<script>onload=function(){if(sessionStorage.getItem('seen')===location.href){"
                        "location='/nonce?n='+Math.random();return;}"
                        "sessionStorage.setItem('seen',location.href);location='about:blank';};</script>");
    const struct {
        const char* path;
        int loads;
    } cases[] = {{"/blank", 2}, {"/nonce", 3}};
    const std::string stayed = "went to an about: page twice in a row: the view stays on that page";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CapturedLog log;
        FilteredView view(window.id, own, own + c.path);
        ASSERT_TRUE(view.view) << view.error;
        for (int load = 1; load <= 2; ++load) {
            SCOPED_TRACE(load);
            if (load == 2) {
                ASSERT_TRUE(view.view->load_url(own + c.path));
                EXPECT_FALSE(view.view->stuck_on_blank());
            }
            EXPECT_TRUE(pump_until([&] { return view.view->stuck_on_blank(); }, std::chrono::seconds(10)))
                << site.hits(c.path) << " loads\n"
                << log.text();
            // Time enough for loads that would follow.
            pump_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(site.hits(c.path), c.loads * load);
            EXPECT_EQ(view.view->url().value_or(""), "about:blank");
            EXPECT_EQ(log.count(stayed), static_cast<std::size_t>(load)) << log.text();
        }
        view.view.reset();
    }
}

// No page opens a window by script without a click, its own neither, and nothing any page offers is
// downloaded. Both are logged once per page, with a count when the page is left, as are the
// messages a page sends that the view does not take.
TEST_F(WebEngine, FramesOfOtherOriginsOpenNoWindowsAndNoPageDownloadsOrFloodsTheLog) {
    namespace fs = std::filesystem;
    // Where the browser would save downloads: a home of the test's own.
    const fs::path home = fs::temp_directory_path() / ("qv-web-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    CapturedLog log;
    qv_test::TestServer other;
    const std::string third = other.origin("127.0.0.1");
    other.page("/widget", "<script>window.open('https://popup.invalid/from-widget');"
                          "window.open('https://popup.invalid/again');</script>");
    download(other, "/file", "refused-download.bin");
    download(site, "/own-file", "refused-download.bin");
    site.page("/page", "<iframe src='" + third + "/widget'></iframe><iframe src='" + third + "/file'></iframe>"
                       "<iframe src='/own-file'></iframe><script>window.open('https://popup.invalid/own');"
                       "for(var i=0;i<300;i++){window.webkit.messageHandlers.quorvexipc.postMessage('no token');}"
                       "window.ipc.postMessage('loaded');</script>");
    site.page("/next", "<p>next</p>");
    {
        FilteredView view(window.id, own, own + "/page");
        ASSERT_TRUE(view.view) << view.error;
        ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); }));
        ASSERT_TRUE(pump_until(
            [&] { return other.hits("/file") > 0 && site.hits("/own-file") > 0 && other.hits("/widget") > 0; }));
        pump_for(std::chrono::seconds(1));
        EXPECT_TRUE(view.windows.empty()) << view.windows.front();
        EXPECT_EQ(log.count("asked for without a click by a page of "), 1U) << log.text();
        EXPECT_EQ(log.count("was dropped"), 1U) << log.text();
        // Whichever of the two came first.
        EXPECT_EQ(log.count("A download from "), 1U) << log.text();
        ASSERT_TRUE(view.view->load_url(own + "/next"));
        ASSERT_TRUE(pump_until([&] { return log.count(" were refused in all on " + own) >= 3; })) << log.text();
        EXPECT_EQ(log.count("300 messages that did not come through the top frame's bridge were refused in all on " +
                            own),
                  1U)
            << log.text();
        EXPECT_EQ(log.count("3 windows asked for without a click were refused in all on " + own), 1U) << log.text();
        EXPECT_EQ(log.count("2 downloads were refused in all on " + own), 1U) << log.text();
        view.view.reset();
    }
    std::vector<fs::path> saved;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().filename().string().find("refused-download") != std::string::npos) {
            saved.push_back(entry.path());
        }
    }
    EXPECT_TRUE(saved.empty()) << saved.front();
    std::error_code ec;
    fs::remove_all(home, ec);
}

// The player's click at (px, py) of the view: the pointer is put there, over the test's window
// raised above the others, and its first button pressed and let go.
void click(Display* x, Window parent, unsigned long view, int px, int py) {
    XRaiseWindow(x, parent);
    XWarpPointer(x, 0, view, 0, 0, 0, 0, px, py);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

// A page reaches the default browser (a window, or a page of another site) only in answer to the
// player's click, once per click: a timer, a loop, a redirect or a page that leaves on its own
// gets nothing handed on, and each is logged once with a count when the page is left.
TEST_F(WebEngine, APageIsHandedOnOnlyInAnswerToAClickOncePerClick) {
    CapturedLog log;
    qv_test::SilentHost elsewhere;
    const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.port());
    const std::string shown = "<script>onload=function(){window.ipc.postMessage('shown');};</script>";
    const std::string button = "<button id=b style='position:fixed;left:0;top:0;width:320px;height:240px'>go</button>";
    site.page("/windows", button + shown +
                              "<script>setTimeout(function(){for(var i=0;i<20;i++)window.open('https://popup.invalid/"
                              "timer');},50);document.getElementById('b').onclick=function(){"
                              "window.open('https://popup.invalid/one');window.open('https://popup.invalid/two');};"
                              "</script>");
    site.page("/leave", button + shown +
                            "<script>document.getElementById('b').onclick=function(){location.href='" + away +
                            "/clicked';};</script>");
    site.page("/leaves", shown + "<script>setTimeout(function(){location.href='" + away + "/timer';},50);</script>");
    site.redirect("/redirected", away + "/redirect");

    FilteredView view(window.id, own, own + "/windows");
    ASSERT_TRUE(view.view) << view.error;
    const auto shown_page = [&] {
        view.messages.clear();
        return pump_until([&] { return !view.messages.empty(); });
    };
    ASSERT_TRUE(shown_page());
    // The timer's windows, all asked for before the page's process takes a script after them.
    ASSERT_TRUE(pump_until([&] { return log.count("A window for https://popup.invalid asked for without a click") > 0; }))
        << log.text();
    ASSERT_TRUE(settled(*view.view));
    EXPECT_TRUE(view.windows.empty()) << view.windows.front();
    EXPECT_EQ(log.count("A window for https://popup.invalid asked for without a click"), 1U) << log.text();
    click(window.x, window.id, view.view->native_handle(), 160, 120);
    ASSERT_TRUE(pump_until([&] { return !view.windows.empty(); })) << "the click opened nothing";
    // The click's second window is asked for in the same turn of the page as its first.
    ASSERT_TRUE(settled(*view.view));
    EXPECT_EQ(view.windows, std::vector<std::string>{"https://popup.invalid/one"});

    ASSERT_TRUE(view.view->load_url(own + "/leaves"));
    ASSERT_TRUE(shown_page());
    ASSERT_TRUE(pump_until([&] { return log.count("asked for without a click was refused") > 0; })) << log.text();
    EXPECT_EQ(log.count("21 windows asked for without a click were refused in all on " + own), 1U) << log.text();
    ASSERT_TRUE(view.view->load_url(own + "/redirected"));
    ASSERT_TRUE(pump_until([&] { return view.opened.size() >= 2; })) << "the redirect was not judged";
    ASSERT_TRUE(view.view->load_url(own + "/leave"));
    ASSERT_TRUE(shown_page());
    EXPECT_EQ(log.count("pages of other sites asked for without a click were refused in all on " + own), 1U)
        << log.text();
    EXPECT_TRUE(view.left.empty()) << view.left.front();
    click(window.x, window.id, view.view->native_handle(), 160, 120);
    ASSERT_TRUE(pump_until([&] { return !view.left.empty(); })) << "the click handed nothing on";
    EXPECT_EQ(view.left, std::vector<std::string>{away + "/clicked"});
    EXPECT_EQ(elsewhere.connections(), 0);
    view.view.reset();
}

// The window the X server sends the keyboard to.
unsigned long keyboard_window(Display* x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

// A key of the keyboard, pressed and let go.
void type_key(Display* x, KeySym key) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    XFlush(x);
}

// How many shown windows of the screen's root `keep` takes.
template <class Keep>
int shown_root_children(Display* x, Keep keep) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return -1;
    int shown = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            keep(children[i], attributes)) {
            ++shown;
        }
    }
    if (children != nullptr) XFree(children);
    return shown;
}

// The windows of the screen that no window manager would handle: the toolkit's menus among them.
int popups(Display* x) {
    return shown_root_children(x, [](Window, const XWindowAttributes& a) { return a.override_redirect != 0; });
}

// What a press starts, and only that, leaves for the default browser, once: a press that starts
// nothing does not arm a later navigation of a timer, and a key typed into a field neither. What
// the player picks from the browser's own menu is theirs as a click is. A double-click is one
// intent, its second click come before the first was handed over, and a form sent by POST, whose
// fields its address does not carry, never leaves bare. Each case waits for what it checks: the
// page's answer to the press, the filter's judgement; a case's late hand-over would be found by
// the cases after it, and once the last page after them is shown.
TEST_F(WebEngine, WhatAPressStartsAndOnlyThatIsHandedOver) {
    CapturedLog log;
    qv_test::SilentHost elsewhere;
    const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.port());
    const std::string whole = " style='position:fixed;left:0;top:0;width:320px;height:240px;margin:0'";
    const std::string shown = "<script>onload=function(){window.ipc.postMessage('shown');};</script>";
    // Leaves, by a timer the page set when it loaded, once the player has done something: once, so
    // that it does not go on asking while the next case's page loads.
    const auto later = [&](const std::string& done, const std::string& to) {
        return "<script>var t=setInterval(function(){if(" + done + "){clearInterval(t);location.href='" + to +
               "';}},50);</script>";
    };
    site.redirect("/first", own + "/second");
    site.redirect("/second", away + "/chain");
    // A click's load through 20 redirects, the last to a page the view does not show: past the
    // press's limit, it is given up and told.
    for (int hop = 0; hop < 19; ++hop) {
        site.redirect("/hop" + std::to_string(hop), own + "/hop" + std::to_string(hop + 1));
    }
    site.redirect("/hop19", away + "/far");
    const std::string given_up = "A page of " + away +
                                 " that a click's redirects led to was refused: it came by redirect 20 of the click's "
                                 "load, and only 19 are followed";
    // Answered once the page has followed both clicks of the double-click.
    site.redirect("/double", away + "/double");
    site.hold("/double");
    enum class Act { Click, DoubleClick, TypeInField, EnterOnLink, MenuOpen, MenuNewWindow };
    const std::string form_refused = "A form sent to " + away + " was refused";
    // A page names what it sends to as long as it likes; the log shows the start of it.
    std::string long_host;
    while (long_host.size() < 100000) long_host += std::string(49, 'w') + ".";
    long_host += "invalid";
    const struct {
        const char* name;
        std::string page;
        Act act;
        std::vector<std::string> left;
        std::vector<std::string> windows;
        // What the log says of a case that hands nothing over.
        std::string refusal = "asked for without a click";
        // How many times the view's filter is asked about pages it does not show.
        std::size_t judged = 1;
    } cases[] = {
        {"a bare click then a timer", "<div id=d" + whole + "></div><script>var c=0;document.onclick=function(){c=1;};"
         "</script>" + later("c", away + "/timer"), Act::Click, {}, {}},
        {"a click on a link", "<a href='" + away + "/link'" + whole + ">go</a>", Act::Click, {away + "/link"}, {}},
        {"a button that leaves at once",
         "<button" + whole + " onclick=\"location.href='" + away + "/button'\">go</button>", Act::Click,
         {away + "/button"}, {}},
        {"a key typed into a field then a timer",
         "<input id=f" + whole + " onfocus=\"window.ipc.postMessage('ready')\">" +
             later("document.getElementById('f').value", away + "/typed"),
         Act::TypeInField, {}, {}},
        {"Enter on a link", "<a href='" + away + "/enter' onfocus=\"window.ipc.postMessage('focused')\">go</a>"
         "<script>document.onclick=function(){window.ipc.postMessage('ready');};</script>", Act::EnterOnLink,
         {away + "/enter"}, {}},
        {"a redirect chain a click started", "<a href='/first'" + whole + ">go</a>", Act::Click, {away + "/chain"}, {}},
        {"a redirect chain a click started, past its limit", "<a href='/hop0'" + whole + ">go</a>", Act::Click, {}, {},
         given_up},
        {"a link opened from the menu", "<a href='" + away + "/menu'" + whole + ">go</a>", Act::MenuOpen,
         {away + "/menu"}, {}},
        {"a window from the menu", "<a href='https://popup.invalid/menu'" + whole + ">go</a>", Act::MenuNewWindow, {},
         {"https://popup.invalid/menu"}},
        // Each click tells that the page followed it, once the link has been followed.
        {"a double-click on a link", "<a href='/double'" + whole +
         " onclick=\"setTimeout(function(){window.ipc.postMessage('followed');},0)\">go</a>",
         Act::DoubleClick, {away + "/double"}, {}},
        {"a form sent by POST with its button",
         "<form method=post action='" + away + "/post'><input type=hidden name=secret value=kept><button" + whole +
             ">go</button></form>",
         Act::Click, {}, {}, form_refused},
        {"a form sent by POST from a click's handler",
         "<form id=p method=post action='" + away + "/handler'><input type=hidden name=secret value=kept></form><div" +
             whole + " onclick=\"document.getElementById('p').submit()\"></div>",
         Act::Click, {}, {}, form_refused},
        {"a form sent by POST into a window",
         "<form method=post target=_blank action='https://popup.invalid/post'><input type=hidden name=secret "
         "value=kept><button" + whole + ">go</button></form>",
         Act::Click, {}, {}, "A form sent to https://popup.invalid was refused", 0},
        {"a form sent by POST into a window of a long-named host",
         "<form method=post target=_blank action='https://" + long_host + "/post'><input type=hidden name=secret "
         "value=kept><button" + whole + ">go</button></form>",
         Act::Click, {}, {}, "A form sent to " + engine::log::shown_text("https://" + long_host) + " was refused", 0},
        {"a form sent by GET", "<form method=get action='" + away + "/get'><input type=hidden name=q value=kept><button" +
         whole + ">go</button></form>", Act::Click, {away + "/get?q=kept"}, {}},
    };
    FilteredView view(window.id, own, own + "/none");
    ASSERT_TRUE(view.view) << view.error;
    const auto show = [&](const std::string& path, const std::string& page) {
        site.page(path, page + shown);
        view.messages.clear();
        if (!view.view->load_url(own + path)) return false;
        // This page, not a late message of the one before it.
        return pump_until(
            [&] { return std::find(view.messages.begin(), view.messages.end(), "shown") != view.messages.end(); });
    };
    // What each case handed over, at the end of the whole list so far: one that came late would be
    // among the next case's.
    std::vector<std::string> all_left, all_windows;
    const auto since = [](const std::vector<std::string>& all, std::size_t from) {
        const auto first = all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size()));
        return std::vector<std::string>(first, all.end());
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(show("/case-" + std::to_string(++n), c.page))
            << "the view is at " << view.view->url().value_or("no address") << "\n" << log.text();
        // The click is sent on the test's own connection: the view's window, mapped on the
        // toolkit's, is there to take it first.
        ASSERT_TRUE(pump_until([&] { return mapped(window.x, view.view->native_handle()); }));
        const std::size_t refusals = log.count("asked for without a click");
        const std::size_t told = log.count(c.refusal);
        const std::size_t asked = view.opened.size();
        const std::size_t left_before = view.left.size(), windows_before = view.windows.size();
        switch (c.act) {
        case Act::Click: click(window.x, window.id, view.view->native_handle(), 160, 120); break;
        case Act::DoubleClick: {
            // The second click before the first is handed over: the site answers the link once the
            // page has followed both. It is sent once the page has followed the first (a click
            // sent while the page still handles the one before may never reach it).
            const auto followed = [&] { return std::count(view.messages.begin(), view.messages.end(), "followed"); };
            click(window.x, window.id, view.view->native_handle(), 160, 120);
            ASSERT_TRUE(pump_until([&] { return followed() == 1; })) << "the page did not follow the first click";
            click(window.x, window.id, view.view->native_handle(), 160, 120);
            ASSERT_TRUE(pump_until([&] { return followed() == 2; }))
                << "the page did not follow the second click: " << testing::PrintToString(view.messages);
            EXPECT_EQ(view.left.size(), left_before) << "handed over before the site answered";
            site.release("/double");
            break;
        }
        case Act::TypeInField:
        case Act::EnterOnLink:
            // Into the field, or beside the link: the view takes the keyboard.
            view.messages.clear();
            click(window.x, window.id, view.view->native_handle(), 160, 120);
            ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); })) << "the click did not land";
            // The keys go where the X server's focus is: the view's, once its toolkit has sent the
            // focus the click gave it.
            ASSERT_TRUE(pump_until([&] { return keyboard_window(window.x) == view.view->native_handle(); }))
                << "the click did not give the view the keyboard";
            if (c.act == Act::TypeInField) {
                type_key(window.x, XK_a);
            } else {
                view.messages.clear();
                type_key(window.x, XK_Tab);
                ASSERT_TRUE(pump_until([&] {
                    return std::find(view.messages.begin(), view.messages.end(), "focused") != view.messages.end();
                })) << "Tab did not reach the link";
                type_key(window.x, XK_Return);
            }
            break;
        case Act::MenuOpen:
        case Act::MenuNewWindow: {
            const int before = popups(window.x);
            XRaiseWindow(window.x, window.id);
            XWarpPointer(window.x, 0, view.view->native_handle(), 0, 0, 0, 0, 160, 120);
            XTestFakeButtonEvent(window.x, 3, True, CurrentTime);
            XTestFakeButtonEvent(window.x, 3, False, CurrentTime);
            XFlush(window.x);
            ASSERT_TRUE(pump_until([&] { return popups(window.x) > before; })) << "no menu came";
            // Its first item opens the link here, the second in a window.
            type_key(window.x, XK_Down);
            if (c.act == Act::MenuNewWindow) type_key(window.x, XK_Down);
            type_key(window.x, XK_Return);
            break;
        }
        }
        if (c.left.empty() && c.windows.empty()) {
            ASSERT_TRUE(pump_until([&] { return log.count(c.refusal) > told; })) << log.text();
            EXPECT_EQ(view.opened.size(), asked + c.judged);
        } else {
            ASSERT_TRUE(pump_until([&] {
                return view.left.size() + view.windows.size() > left_before + windows_before;
            })) << log.text();
            // The hand-over is told in the judgement of the page it hands over.
            ASSERT_TRUE(pump_until([&] { return view.opened.size() >= asked + c.judged || !c.windows.empty(); }));
            EXPECT_EQ(log.count("asked for without a click"), refusals) << log.text();
        }
        EXPECT_EQ(since(view.left, left_before), c.left);
        EXPECT_EQ(since(view.windows, windows_before), c.windows);
        all_left.insert(all_left.end(), c.left.begin(), c.left.end());
        all_windows.insert(all_windows.end(), c.windows.begin(), c.windows.end());
    }
    // A page committed after them: what the last case's page asked for has all been judged.
    const std::size_t refusals = log.count("asked for without a click");
    ASSERT_TRUE(show("/after", "<p>after</p>"));
    EXPECT_EQ(view.left, all_left);
    EXPECT_EQ(view.windows, all_windows);
    EXPECT_EQ(log.count("asked for without a click"), refusals) << log.text();
    EXPECT_EQ(elsewhere.connections(), 0);
    view.view.reset();
}

// While the frame loop holds its frames under a cover (here to the player's cap of 30 a second),
// the views are serviced as their events come, not once a frame: a page's message and the
// program's answer to it go back and forth many times between two frames.
TEST(WebModule, PagesAreServicedBetweenTheFramesHeldUnderACover) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    engine::window::Window description;
    description.title = "frame wait test";
    description.visible = false;
    description.resolution = {64, 64, 1.0f, std::nullopt};
    engine::App app;
    app.add_plugins(engine::window::WindowPlugin{.primary_window = description}, engine::web::WebPlugin{});
    // A hidden window has no focus: it would otherwise run at the pace of an unfocused one.
    app.insert_resource(engine::window::UpdateSettings{.unfocused_mode = engine::window::UpdateMode::continuous()});
    app.insert_resource(engine::window::FramerateLimit::per_second(30));
    app.insert_resource(engine::window::CoveredFrameLimit{});

    constexpr int wanted = 60;
    int frame = 0;
    // The frame in which each round trip came back.
    std::vector<int> returned;
    std::unique_ptr<engine::web::WebView> view;
    std::string error;
    int closed_at = -1;
    app.add_systems(engine::Update, [&](engine::World& world) {
        ++frame;
        if (frame == 1) {
            engine::web::WebViewSettings settings;
            settings.url = "http://localhost/";
            settings.html = "<script>var n=0;window.pong=function(){window.ipc.postMessage(String(++n));};"
                            "onload=window.pong;</script>";
            settings.bounds = {0, 0, 64, 64};
            settings.message_origins = {"http://localhost"};
            settings.on_message = [&](std::string_view) {
                returned.push_back(frame);
                if (returned.size() < wanted) (void)view->evaluate_script("pong()");
            };
            const auto handle = world.resource<engine::window::WindowInfo>().native_handle;
            auto made = engine::web::WebView::create(handle, std::move(settings));
            if (made) view = std::move(*made);
            else error = made.error();
        }
        // Done, stopped, or the watchdog: the view goes some frames before the window it is in.
        if (closed_at < 0 && (returned.size() >= wanted || !view || frame > 30 * 60)) {
            view.reset();
            closed_at = frame;
        }
        if (closed_at >= 0 && frame > closed_at + 10) world.send_event(engine::AppExit{});
    });
    app.run();

    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(returned.size(), std::size_t{wanted}) << "in " << frame << " frames";
    // The page's start-up is left out. Held to the frame, each round trip would take one at least.
    const int frames = returned.back() - returned[10];
    EXPECT_LT(frames, (wanted - 10) / 3) << "round trips held to the frames";
}

// A top-frame page whose request is closed, reset or answered with what is not HTTP is never
// taken for a page: nothing is committed (the browser's own error page neither) and the view says
// at once that it cannot be shown, naming the error. A download refused is no such failure.
TEST_F(WebEngine, APageThatFailsToLoadIsNeverTakenForAPage) {
    const struct {
        const char* name;
        std::optional<qv_test::RudeHost::Manner> manner;
    } cases[] = {
        {"closed", qv_test::RudeHost::Manner::Close},
        {"reset", qv_test::RudeHost::Manner::Reset},
        {"not HTTP", qv_test::RudeHost::Manner::NotHttp},
        {"TLS to a server that does not speak it", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qv_test::RudeHost> rude;
        std::string origin;
        if (c.manner) {
            rude.emplace(*c.manner);
            origin = rude->origin();
        } else {
            origin = "https" + own.substr(4);
        }
        auto view = engine::web::WebView::create(window.id, {.url = origin + "/page", .bounds = {0, 0, 320, 240}});
        ASSERT_TRUE(view.has_value()) << view.error();
        ASSERT_TRUE(pump_until([&] { return (*view)->failure().has_value(); })) << "the failure was not seen";
        EXPECT_EQ((*view)->failure()->find("A page of " + origin + " could not be loaded ("), 0U) << *(*view)->failure();
        ASSERT_TRUE(settled(**view));
        EXPECT_FALSE((*view)->committed()) << "an error page was taken for the page";
    }
    // A first page that leads off the site, the view having shown nothing yet, will never be there:
    // the view cannot be shown, at once, and nothing is asked of the address or handed over.
    {
        qv_test::SilentHost elsewhere;
        const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.port());
        site.redirect("/start", away + "/landing");
        FilteredView redirected(window.id, own, own + "/start");
        ASSERT_TRUE(redirected.view) << redirected.error;
        ASSERT_TRUE(pump_until([&] { return redirected.view->failure().has_value(); })) << "the failure was not seen";
        EXPECT_EQ(*redirected.view->failure(), "A page of " + own +
                                                   " could not be loaded (it led to " + away +
                                                   ", which this view does not show)");
        // Followed, the redirect would keep the load waiting on the silent host.
        ASSERT_TRUE(settled(*redirected.view));
        EXPECT_FALSE(redirected.view->committed());
        EXPECT_TRUE(redirected.left.empty()) << redirected.left.front();
        EXPECT_EQ(elsewhere.connections(), 0);
    }
    // An answer that is not a page (a download, refused) is no failure: the page shown stays.
    site.page("/page", "<p>a page</p>");
    download(site, "/file", "refused-download.bin");
    auto view = engine::web::WebView::create(window.id, {.url = own + "/page",
                                                         .bounds = {0, 0, 320, 240}});
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(pump_until([&] { return (*view)->committed(); }));
    CapturedLog log;
    ASSERT_TRUE((*view)->load_url(own + "/file"));
    ASSERT_TRUE(pump_until([&] { return log.count("A download from " + own + " was refused") == 1; })) << log.text();
    // The load the answer started ends once the download is refused; until then the view names it.
    ASSERT_TRUE(settled(**view));
    EXPECT_EQ(site.hits("/file"), 1);
    EXPECT_FALSE((*view)->failure()) << *(*view)->failure();
    EXPECT_EQ((*view)->url().value_or(""), own + "/page");
}

// A view whose web process ends (killed, or ended by the view once the browser engine finds that it
// no longer answers) loads its page again, once: the second end leaves a view that cannot be shown.
TEST_F(WebEngine, AViewWhoseWebProcessEndsLoadsItsPageAgainOnce) {
    CapturedLog log;
    site.page("/killed", "<script>onload=function(){window.ipc.postMessage('shown');};</script>");
    site.page("/hung", "<script>onload=function(){window.ipc.postMessage('shown');"
                       "setTimeout(function(){while(true){}},100);};</script>");
    const struct {
        const char* page;
        bool hang;
        std::string ended;
    } cases[] = {
        {"/killed", false, "The web process of " + own + " ended (it crashed)"},
        {"/hung", true, "The web process of " + own + " ended (the program ended it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        FilteredView view(window.id, own, own + c.page);
        ASSERT_TRUE(view.view) << view.error;
        for (int end = 1; end <= 2; ++end) {
            SCOPED_TRACE(end);
            ASSERT_TRUE(pump_until([&] { return view.messages.size() == std::size_t(end); })) << "not shown";
            if (c.hang) {
                // The program asks something of the page, as a deep link to a drill does, and gets no answer.
                pump_for(std::chrono::milliseconds(300));
                ASSERT_TRUE(view.view->evaluate_script("1"));
            } else {
                ASSERT_GT(qv_test::kill_web_processes(), 0);
            }
            if (end == 1) {
                ASSERT_TRUE(pump_until([&] { return site.hits(c.page) == 2; }, std::chrono::seconds(30)))
                    << "the page was not loaded again\n"
                    << log.text();
            } else {
                ASSERT_TRUE(pump_until([&] { return view.view->failure().has_value(); }, std::chrono::seconds(30)))
                    << log.text();
                EXPECT_EQ(*view.view->failure(), c.ended + ", the second time for this view");
                EXPECT_FALSE(view.view->failure_may_mend()) << "the page's own process failed it";
            }
        }
        pump_for(std::chrono::milliseconds(300));
        EXPECT_EQ(site.hits(c.page), 2) << "loaded again after the second end";
        EXPECT_EQ(log.count(c.ended + ": loading the page again"), 1U) << log.text();
        EXPECT_EQ(log.count("The web process of " + own + " did not answer for 5 seconds: ending it"), c.hang ? 2U : 0U)
            << log.text();
    }
}

// The browser's network process, which makes every request of the view, ended while a page of
// the top frame is asked for (its request taken by the server and held): the page is asked for
// again, once, and shown. Ended again under that second request, no page having come between,
// the view cannot be shown, for now: the site itself never failed. A page that came between
// starts the count again.
TEST_F(WebEngine, ALoadTheNetworkProcessDropsByEndingIsAskedForAgainOnceInARow) {
    CapturedLog log;
    const struct {
        const char* name;
        // Ends of the network process, each under the request that is then held: of the first
        // page, and, with `later`, of a second page asked for once the first is shown.
        int ends;
        bool later;
        bool shown;
    } cases[] = {
        {"ended once under the first page", 1, false, true},
        {"ended twice in a row under the first page", 2, false, false},
        {"ended under the first page and under a later one", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::TestServer held;
        held.page(".*", "<script>onload=function(){window.ipc.postMessage(location.pathname);};</script>");
        held.hold_in_turn();
        const std::string own = held.origin("localhost");
        const std::string ended = "The browser's network process ended while a page of " + own + " loaded (";
        const std::size_t logged = log.count(ended);
        const std::size_t again = log.count("): loading the page again");
        FilteredView view(window.id, own, own + "/first");
        ASSERT_TRUE(view.view) << view.error;
        int asked = 1;
        for (int end = 1; end <= c.ends; ++end) {
            SCOPED_TRACE(end);
            if (c.later && end == 2) {
                held.let_go(asked);
                ASSERT_TRUE(pump_until([&] { return view.messages.size() == 1; })) << "the first page was not shown";
                ASSERT_TRUE(view.view->load_url(own + "/later"));
                ++asked;
            }
            ASSERT_TRUE(pump_until([&] { return held.hits() == asked; })) << "not asked for";
            ASSERT_GT(qv_test::kill_network_processes(), 0);
            ++asked;
            if (end == 2 && !c.later) {
                ASSERT_TRUE(pump_until([&] { return view.view->failure().has_value(); }, std::chrono::seconds(30)))
                    << log.text();
            } else {
                ASSERT_TRUE(pump_until([&] { return held.hits() == asked; }, std::chrono::seconds(30)))
                    << "not asked for again\n" << log.text();
            }
        }
        held.let_go(asked);
        if (c.shown) {
            ASSERT_TRUE(pump_until([&] { return view.messages.size() == (c.later ? 2U : 1U); })) << log.text();
            EXPECT_EQ(view.messages.back(), c.later ? "/later" : "/first");
            EXPECT_FALSE(view.view->failure()) << *view.view->failure();
            EXPECT_EQ(log.count(ended) - logged, std::size_t(c.ends)) << log.text();
        } else {
            pump_for(std::chrono::milliseconds(300));
            EXPECT_EQ(held.hits(), 2) << "asked for again after the second end";
            EXPECT_FALSE(view.view->committed());
            const auto failure = view.view->failure().value_or("");
            EXPECT_EQ(failure.find(ended), 0U) << failure;
            EXPECT_TRUE(failure.ends_with("), the second time in a row")) << failure;
            EXPECT_TRUE(view.view->failure_may_mend());
            EXPECT_EQ(log.count(ended) - logged, 1U) << log.text();
        }
        EXPECT_EQ(log.count("): loading the page again") - again, c.shown ? std::size_t(c.ends) : 1U) << log.text();
    }
}

// The top-level windows of this process on the screen: the toolkit's dialogs would be among them.
int own_top_level_windows(Display* x) {
    const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
    if (pid_atom == 0) return shown_root_children(x, [](Window, const XWindowAttributes&) { return false; });
    return shown_root_children(x, [&](Window window, const XWindowAttributes&) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success ||
            data == nullptr) {
            return false;
        }
        const bool own = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(::getpid());
        XFree(data);
        return own;
    });
}

// A page opens no window of the toolkit's own (a print dialog, a file chooser, a sign-in) and no
// script dialog holds the view: each is refused or answered by the program with a log line, and the
// program's next load goes through.
TEST_F(WebEngine, APageOpensNoWindowOfTheToolkitsOwnAndNoDialogHoldsTheView) {
    CapturedLog log;
    const std::string shown = "<script>addEventListener('load',function(){window.ipc.postMessage('shown');});</script>";
    site.page("/next", shown);
    const struct {
        const char* page;
        std::string html;
        int status;
        // Run by the program once the page is shown, as with the player's gesture.
        const char* then;
        std::string line;
    } cases[] = {
        {"/print", shown + "<script>addEventListener('load',function(){window.print();});</script>", 200, nullptr,
         "A page of " + own + " asked to print: refused"},
        {"/file", shown + "<input type=file id=f>", 200, "document.getElementById('f').click()",
         "A page of " + own + " asked to choose a file: refused"},
        {"/alerts", shown + "<script>addEventListener('load',function(){setTimeout(function(){for(;;)alert('again');},"
                            "50);});</script>",
         200, nullptr, "A page of " + own + " opened a script dialog (alert): answered by the program"},
        {"/leaving", shown + "<script>onbeforeunload=function(e){e.preventDefault();e.returnValue='stay';"
                             "return 'stay';};</script>",
         200, "document.body.click()",
         "A page of " + own + " opened a script dialog (leave this page?): answered by the program"},
        {"/signin", shown, 401, nullptr,
         "A page of " + own + " asked for a sign-in of the browser's own (HTTP authentication): refused"},
    };
    for (const auto& c : cases) {
        site.page(c.page, c.html, "text/html", c.status, {{"WWW-Authenticate", "Basic realm=\"own\""}});
    }
    FilteredView view(window.id, own, own + "/next");
    ASSERT_TRUE(view.view) << view.error;
    ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); }));
    const int windows = own_top_level_windows(window.x);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        view.messages.clear();
        ASSERT_TRUE(view.view->load_url(own + c.page));
        ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); })) << "not shown";
        if (c.then != nullptr) { ASSERT_TRUE(view.view->evaluate_script(c.then)); }
        if (std::string_view(c.page) != "/leaving") {
            EXPECT_TRUE(pump_until([&] { return log.count(c.line) == 1; })) << log.text();
        }
        pump_for(std::chrono::milliseconds(300));
        EXPECT_EQ(own_top_level_windows(window.x), windows) << "a window of the toolkit's own";
        view.messages.clear();
        ASSERT_TRUE(view.view->load_url(own + "/next"));
        EXPECT_TRUE(pump_until([&] { return !view.messages.empty(); }, std::chrono::seconds(30)))
            << "the next load did not go through\n"
            << log.text();
        EXPECT_EQ(log.count(c.line), 1U) << log.text();
        EXPECT_FALSE(view.view->failure()) << *view.view->failure();
    }
    EXPECT_EQ(log.count("script dialogs were answered by the program in all on " + own), 1U) << log.text();
    view.view.reset();
}

// The bridge and the view's start-up script are in the pages of the view's own origins only.
TEST_F(WebEngine, APageOfAnotherOriginGetsNeitherTheBridgeNorTheStartUpScript) {
    const std::string page = "<script>fetch('/seen-' + typeof window.ipc + '-' + typeof window.__secret);</script>";
    site.page("/page", page);
    const struct {
        std::string own;
        const char* seen;
    } cases[] = {
        {site.origin("localhost"), "/seen-object-string"},
        {site.origin("127.0.0.1"), "/seen-undefined-undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        auto view = engine::web::WebView::create(window.id, {.url = site.origin("localhost") + "/page",
                                                             .init_script = "window.__secret = 'session';",
                                                             .bounds = {0, 0, 320, 240},
                                                             .message_origins = {c.own}});
        ASSERT_TRUE(view.has_value()) << view.error();
        EXPECT_TRUE(pump_until([&] { return site.hits(c.seen) == 1; }))
            << site.hits("/seen-object-string") << " " << site.hits("/seen-undefined-undefined");
    }
}

// Whatever a page's own address holds past its host (escapes the browser leaves as they are, a
// fragment), the page is of its origin, and its messages arrive.
TEST_F(WebEngine, APageWhoseAddressHoldsEscapesIsOfItsOrigin) {
    CapturedLog log;
    site.page("/t/flood", "<script>window.ipc.postMessage(location.search+location.hash);</script>");
    for (const std::string query : {"?q=a%00b", "?q=%0A", "?q=a%00b%0A%zz#frag"}) {
        SCOPED_TRACE(query);
        FilteredView view(window.id, own, own + "/t/flood" + query);
        ASSERT_TRUE(view.view) << view.error;
        ASSERT_TRUE(pump_until([&] { return !view.messages.empty(); })) << log.text();
        EXPECT_EQ(view.messages, std::vector<std::string>{query});
    }
    EXPECT_EQ(log.count("was dropped"), 0U) << log.text();
}

// A view's data stays in the folder it is given, whatever the folder's name: one named in Latin-1,
// which the browser engine cannot take as it is, holds the view's rules, cookies and storage, and
// nothing of them goes anywhere else. Where such a folder cannot even be made, a view keeps
// nothing past the run and says so once; one with rules, which must be compiled into it, is
// refused with the reason.
TEST_F(WebEngine, AViewKeepsItsDataInItsFolderWhateverItsName) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-web-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path home = pattern;
    const std::filesystem::path latin1 = home / "caf\xe9";
    site.page("/keep", "<script>localStorage.setItem('kept', 'yes'); document.cookie = 'seen=1; max-age=3600';"
                       "window.ipc.postMessage(localStorage.getItem('kept') + ' ' + document.cookie);</script>");
    const auto settings = [&](const std::filesystem::path& data, std::vector<std::string>& messages,
                              const char* rule_path) {
        engine::web::WebViewSettings s;
        s.url = own + "/keep";
        s.bounds = {0, 0, 320, 240};
        s.data_dir = data;
        s.message_origins = {own};
        if (rule_path != nullptr) {
            s.top_frame_rules = std::vector<engine::web::AddressRule>{{"http", "localhost", false, rule_path}};
        }
        s.on_navigation = [](const std::string&) { return true; };
        s.on_message = [&messages](std::string_view body) { messages.emplace_back(body); };
        return s;
    };
    {
        std::vector<std::string> messages;
        auto view = engine::web::WebView::create(window.id, settings(latin1 / "webview", messages, "/"));
        ASSERT_TRUE(view.has_value()) << view.error();
        ASSERT_TRUE(pump_until([&] { return !messages.empty(); })) << "the page never loaded";
        EXPECT_EQ(messages.front(), "yes seen=1");
        const auto data = latin1 / "webview";
        EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(data / "localstorage"); }));
        view->reset();
        EXPECT_FALSE(std::filesystem::is_empty(data / "cache" / "rules"));
        EXPECT_GT(std::filesystem::file_size(data / "cookies.sqlite"), 0U);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"caf\xe9"});
    }
    {
        CapturedLog log;
        const std::filesystem::path nowhere = "/proc/caf\xe9/webview";
        std::vector<std::string> messages;
        // Its rules are compiled where this run can keep them, and the log says why.
        auto ruled = engine::web::WebView::create(window.id, settings(nowhere, messages, "/keep"));
        ASSERT_TRUE(ruled.has_value()) << ruled.error();
        ASSERT_TRUE(pump_until([&] { return messages.size() == 1; }));
        ruled->reset();
        EXPECT_EQ(log.count("The web view's rules for its pages could not be kept in "
                            "\"/proc/caf\\xe9/webview/cache/rules\" (could not make \"/proc/caf\\xe9\""),
                  1U)
            << log.text();
        for (int i = 0; i < 2; ++i) {
            auto view = engine::web::WebView::create(window.id, settings(nowhere, messages, nullptr));
            ASSERT_TRUE(view.has_value()) << view.error();
            ASSERT_TRUE(pump_until([&] { return messages.size() == static_cast<std::size_t>(i + 2); }));
        }
        EXPECT_EQ(log.count("The web views keep no cookies or storage past this run: could not make \"/proc/caf"), 1U)
            << log.text();
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

TEST(WebModule, OriginOfAnAddress) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://Example.COM/path?q=1#top", "https://example.com"},
        {"http://localhost:8080/index.html", "http://localhost:8080"},
        {"http://host:80/", "http://host"},
        {"https://host:443/a", "https://host"},
        {"https://host:80/a", "https://host:80"},
        {"http://[::FFFF:127.0.0.2]:8080/app", "http://[::ffff:127.0.0.2]:8080"},
        {"https://[::1]/", "https://[::1]"},
        {"http://localhost:8080/t/flood?q=a%00b", "http://localhost:8080"},
        {"http://localhost:8080/t?q=%0A#frag", "http://localhost:8080"},
        {"http://localhost:8080/a%zz?x=%#%", "http://localhost:8080"},
        {"http://us%00er@localhost:8080/", "http://localhost:8080"},
        {"HTTP://LOCALHOST:0080/", "http://localhost"},
        {"file:///home/player/page.html", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::web::origin_of(c.url), c.origin) << c.url;
}

// A script evaluated in a page answers with its value, or with why it has none; an answer still to
// come when its view is closed reaches its caller all the same, after the view. While a page is
// asked for and not there, the view says so.
TEST_F(WebEngine, EvaluatedScriptsAnswerWithTheirValueAndAPageOnItsWayIsSeen) {
    qv_test::SilentHost silent;
    engine::web::WebViewSettings settings;
    settings.url = "https://page.invalid/";
    settings.html = "<p>a page</p><script>window.answer = 41;</script>";
    settings.bounds = {0, 0, 320, 240};
    auto view = engine::web::WebView::create(window.id, settings);
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(pump_until([&] { return (*view)->committed() && !(*view)->loading(); })) << "the page did not load";
    EXPECT_FALSE((*view)->page_pending());

    const struct {
        const char* script;
        std::optional<std::string> value;
    } cases[] = {
        {"answer + 1", "42"},
        {"typeof window.missing === 'function'", "false"},
        {"throw new Error('no')", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<std::expected<std::string, std::string>> answer;
        ASSERT_TRUE((*view)->evaluate_script(c.script, [&](auto result) { answer = std::move(result); }));
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); })) << "no answer";
        EXPECT_EQ(answer->has_value(), c.value.has_value()) << (*answer ? **answer : answer->error());
        if (c.value && *answer) { EXPECT_EQ(**answer, *c.value); }
    }

    ASSERT_TRUE((*view)->load_url("http://127.0.0.1:" + std::to_string(silent.port()) + "/"));
    EXPECT_TRUE(pump_until([&] { return (*view)->page_pending() && silent.connections() > 0; }))
        << "the page on its way was not seen";
    EXPECT_TRUE((*view)->committed());

    auto late = std::make_shared<std::optional<std::expected<std::string, std::string>>>();
    ASSERT_TRUE((*view)->evaluate_script("var t = Date.now(); while (Date.now() - t < 500) {} 1",
                                         [late](auto result) { *late = std::move(result); }));
    view->reset();
    silent.hang_up();
    EXPECT_TRUE(pump_until([&] { return late->has_value(); }, std::chrono::seconds(10))) << "no answer after the view";
}

} // namespace
