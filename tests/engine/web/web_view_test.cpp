#include "engine/web/web_view.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
    if (std::getenv("DISPLAY") != nullptr) EXPECT_TRUE(available);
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

bool mapped(Display* x, unsigned long window) {
    XWindowAttributes attributes{};
    return window != 0 && XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// A view is mapped once its page is committed: painting it before makes the toolkit wait for the
// page's first picture, up to half a second in which the game's frame stands still.
TEST(WebEngine, AViewAppearsOnceItsPageIsCommitted) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X11 display";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);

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
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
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
