#pragma once
// What of a view's pages may leave for the default browser: a top-frame page the view does not
// show (on_leave) or a window (on_new_window), each only in answer to the player's press, one per
// press; anything else a page asks for is refused and counted. Holds the view's input handlers,
// which see the presses first. Part of the browser engine's module: the toolkit's headers stay
// inside it.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "engine/web/web_view.hpp"
#include "engine/web/webkit/watch.hpp"

namespace engine::web::hand_over {

// What the hand-over needs of its view.
struct Hooks {
    // The view's handlers: on_navigation judges, on_leave and on_new_window take what is handed over.
    const WebViewSettings* settings = nullptr;
    watch::Refusals* refusals = nullptr;
    std::string (*origin_of)(std::string_view url) = nullptr;
    // A top-frame page the view does not show was refused, `named` by its origin.
    std::function<void(const std::string& named)> refused;
};

class HandOver {
public:
    // Listens to the view's presses from its creation until it is destroyed.
    HandOver(WebKitWebView* view, Hooks hooks);
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // While held, the pointer's button presses and releases in the view never reach its page.
    void hold_presses(bool held) { held_ = held; }

    // Whether the top frame may show `uri`; one it may not is handed to on_leave in answer to a press.
    bool judge(const char* uri);
    // A page asks for a window; it never gets one of the program's.
    void new_window(WebKitNavigationAction* action);
    // A page was committed, or the program gave the view an address.
    void settled();

    // For the signal handlers in hand_over.cpp.
    void pressed() { press_unused_ = true; }
    bool held() const { return held_; }

private:
    WebKitWebView* view_;
    Hooks hooks_;
    bool held_ = false;
    // Whether the player pressed a button or a key in the view that has not yet led to a page or a
    // window handed to on_leave or on_new_window: one hand-over per press, none without one.
    bool press_unused_ = false;
};

// The address a navigation asks for, and one of its request's headers (null when absent).
std::string request_uri(WebKitNavigationAction* action);
const char* request_header(WebKitNavigationAction* action, const char* name);

} // namespace engine::web::hand_over
