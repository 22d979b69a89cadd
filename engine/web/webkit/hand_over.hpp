#pragma once
// What of a view's pages may leave for the default browser: a top-frame page the view does not
// show (on_leave) or a window (on_new_window), each only where the player's press started it (see
// press.hpp), once, and only as the whole of what the page asked for (a form sent by POST stays);
// anything else a page asks for is refused and counted. Holds the view's input
// handlers, which see the presses first, and its context menu, whose choices are the player's own.
// Part of the browser engine's module: the toolkit's headers stay inside it.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/web/web_view.hpp"
#include "engine/web/webkit/press.hpp"
#include "engine/web/webkit/watch.hpp"

namespace engine::web::hand_over {

// What the hand-over needs of its view.
struct Hooks {
    // The view's handlers: on_navigation judges, on_leave and on_new_window take what is handed over.
    const WebViewSettings* settings = nullptr;
    watch::Refusals* refusals = nullptr;
    std::function<void(const std::string&)> warn;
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

    // Whether the top frame may show `uri`; one it may not is handed to on_leave when a press
    // started it.
    bool judge(const char* uri);
    // Every navigation the browser asks about but a new window's: false for a top-frame redirect
    // the view does not follow.
    bool navigation(WebKitNavigationAction* action);
    // A page asks for a window; it never gets one of the program's.
    void new_window(WebKitNavigationAction* action);
    // A page was committed, or the program gave the view an address.
    void settled() { presses_.settled(); }

    // For the signal handlers in hand_over.cpp.
    void pressed() { presses_.pressed(press::Clock::now()); }
    void let_go() { presses_.let_go(press::Clock::now()); }
    bool held() const { return held_; }
    // The items of the view's context menu that open what the player chose are watched, until
    // the next menu.
    void forget_choices();
    void watch_choice(GSimpleAction* action, const std::string& uri);
    // The player chose, in that menu, to open `uri`, here or in a window.
    void chose(const std::string& uri);
    bool opens_windows() const { return static_cast<bool>(hooks_.settings->on_new_window); }

private:
    void refuse_form(const std::string& named);
    void refuse_given_up(const std::string& named);

    WebKitWebView* view_;
    Hooks hooks_;
    bool held_ = false;
    press::Presses presses_;
    // The items of the menu shown last that are watched, with their handlers.
    std::vector<std::pair<GSimpleAction*, gulong>> watched_;
};

} // namespace engine::web::hand_over
