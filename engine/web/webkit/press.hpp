#pragma once
// What the player's presses in a view start, and so what of it may leave for the default browser.
// Only the browser engine knows what a press started: it marks the navigations and windows its
// page asked for in answer to one (a link followed, a handler of the click or key). A press counts
// for such a mark only while it is fresh, and for one of them; a page asked for by a timer, a
// script or a redirect of a script's navigation starts no chain and is never handed over. The chain
// a press started (the navigation and the redirects of its top-frame load, which the engine marks
// as it marked the navigation) is followed here by address: what comes of it without a mark (a
// load that failed, the answer to it) is the player's as far as it is of the chain, once. No
// toolkit here: the clock is a parameter, and the table test drives it by hand.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace engine::web::press {

using Clock = std::chrono::steady_clock;

// How long a press that has started nothing yet may still start something: the page's handler of
// the click or key runs well within it, and the browser lends the gesture to a timer the handler
// sets only for about as long.
inline constexpr std::chrono::milliseconds press_life{1000};

// A redirect chain longer than this is not the player's any more.
inline constexpr std::size_t chain_limit = 20;

class Presses {
public:
    // The player pressed or let go of a pointer button, or pressed a key, in the view. A press that
    // started nothing is spent by the next one.
    void pressed(Clock::time_point now);

    // The browser is about to navigate one of the page's frames to `uri` (not a redirect), marked as
    // the player's gesture or not. A marked one with a fresh press, or the player's choice of `uri`,
    // begins the press's chain and spends the press; any other navigation to an address of the
    // chain is not the press's.
    void navigation(const std::string& uri, bool gesture, Clock::time_point now);

    // The top frame's load is redirected to `uri`: of the chain when the browser marks it as the
    // player's, as long as a chain is under way.
    void redirected(const std::string& uri, bool gesture);

    // A page asks for a window at `uri`: granted to a marked request with a fresh press, which it
    // spends, or to the player's choice of `uri`.
    bool window(const std::string& uri, bool gesture, Clock::time_point now);

    // The player chose, in the browser's own menu, to open `uri`: the browser's navigation to it,
    // or its window, is then the player's, though the browser does not mark it.
    void chose(const std::string& uri, Clock::time_point now);

    // Whether a top-frame page the view does not show, at `uri`, is the player's to take to the
    // default browser: once, for an address of the chain a press started.
    bool take(const std::string& uri);

    // A page was committed, or the program gave the view an address: what came before is over.
    void settled();

private:
    bool fresh(Clock::time_point now) const;
    // Whether `uri` is what the player just chose; a choice counts once.
    bool take_choice(const std::string& uri, Clock::time_point now);
    bool in_chain(const std::string& uri) const;

    std::optional<Clock::time_point> press_;
    struct Choice {
        std::string uri;
        Clock::time_point when;
    };
    std::optional<Choice> choice_;
    std::vector<std::string> chain_;
};

} // namespace engine::web::press
