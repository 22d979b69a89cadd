#include "engine/web/web_view.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Last: its macros (None, Bool) break names in the headers above.
#include <X11/Xlib.h>

namespace {

bool browser_loaded() {
    void* handle = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);  // only drops the reference RTLD_NOLOAD took
    return true;
}

// Each case runs in a process of its own, so this one sees the process as the program starts it.
TEST(WebEngine, IsLoadedOnlyWhenViewsAreFirstAskedFor) {
    EXPECT_FALSE(browser_loaded()) << "the browser engine is linked into the program again";
    engine::web::pump();
    engine::web::focus_native_window(1);
    EXPECT_FALSE(browser_loaded()) << "running or focusing views loaded the engine with no view made";

    const bool available = engine::web::available();
    EXPECT_TRUE(browser_loaded());
    if (std::getenv("DISPLAY") != nullptr) { EXPECT_TRUE(available); }
    engine::web::pump();
}

TEST(WebEngine, PreparingLoadsTheEngineBesideTheCaller) {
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

TEST(WebEngine, ViewsCannotBeMadeWithoutAWindowToHoldThem) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    auto view = engine::web::WebView::create(0, {.url = "about:blank"});
    ASSERT_FALSE(view.has_value());
    EXPECT_NE(view.error().find("X11 window"), std::string::npos) << view.error();
}

// A mapped 320 x 240 window of the test's own for views to be placed in, gone with the test.
struct ParentWindow {
    ParentWindow() : x(XOpenDisplay(nullptr)) {
        if (x == nullptr) return;
        id = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 320, 240, 0, 0, 0);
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

// A view is mapped once its page is committed: painting it before makes the toolkit wait for the
// page's first picture, up to half a second in which the game's frame stands still.
TEST(WebEngine, AViewAppearsOnceItsPageIsCommitted) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    ParentWindow window;
    ASSERT_NE(window.x, nullptr);
    Display* x = window.x;
    const Window parent = window.id;

    auto view = engine::web::WebView::create(
        parent, {.url = "https://page.invalid/", .html = "<p>a page</p>", .bounds = {0, 0, 320, 240}});
    ASSERT_TRUE(view.has_value()) << view.error();
    const unsigned long own = (*view)->native_handle();
    EXPECT_FALSE(mapped(x, own)) << "shown before its page was committed";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mapped(x, own) && std::chrono::steady_clock::now() < deadline) {
        engine::web::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(mapped(x, own));
    view->reset();
}

// The view's filter judges the pages of its top frame only: a page's frames load without asking it,
// so a frame of another host opens nothing elsewhere and a frame written into the page shows.
TEST(WebEngine, FramesOfAPageLoadWithoutTheFilterWhichStillJudgesTheTopFrame) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    ParentWindow window;
    ASSERT_NE(window.x, nullptr);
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
    // A window asked for by the page goes to the handler, never into the program.
    ASSERT_TRUE((*view)->evaluate_script("window.open('https://popup.invalid/')"));
    ASSERT_TRUE(pump_until([&] { return !windows.empty(); }));
    EXPECT_EQ(windows.front(), "https://popup.invalid/");

    view->reset();
}

TEST(WebEngine, OriginOfAnAddress) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://Example.COM/path?q=1#top", "https://example.com"},
        {"http://localhost:8080/index.html", "http://localhost:8080"},
        {"http://host:80/", "http://host"},
        {"https://host:443/a", "https://host"},
        {"https://host:80/a", "https://host:80"},
        {"file:///home/player/page.html", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::web::origin_of(c.url), c.origin) << c.url;
}

} // namespace
