#pragma once
// What the player's presses in a view start, and so what of it may leave for the default browser.
// Only the browser engine knows what a press started: it marks the navigations and windows its
// page asked for in answer to one (a link followed, a handler of the click or key). A press counts
// for such a mark only while it is fresh, and for one of them; a page asked for by a timer, a
// script or a redirect of a script's navigation starts no chain and is never handed over. The chain
// a press started (the navigation and the redirects of its top-frame load, which the engine marks
// as it marked the navigation) is followed here by address: what comes of it without a mark (a
// load that failed, the answer to it) is the player's as far as it is of the chain, once, and only
// for a few seconds after the press. A redirect the engine does not mark is another load's: the
// chain is over. What leaves is the address alone: a navigation that carries a body (a form sent
// by POST) cannot leave whole and never leaves as its bare address. One intent leaves once: the
// same address again just after it left (a double-click) stays. No toolkit here: the clock is a
// parameter, and the table test drives it by hand.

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

// How long after its press a chain may still lead to a hand-over: far longer than a site takes to
// answer a link and its redirects, far shorter than the life of a page whose link went to a frame,
// or whose navigation the page cancelled.
inline constexpr std::chrono::milliseconds chain_life{5000};

// How soon after an address was handed over, or last asked for again, the same address asked for
// again is the same intent (the second click of a double-click, a key held down), not a new one.
inline constexpr std::chrono::milliseconds repeat_life{1000};

// What is to be done with what a press may have started.
enum class Verdict {
    // It is the player's: it leaves.
    HandOver,
    // No press of the player's started it: it stays, and the refusal is told.
    NotPressed,
    // The press's own, but it carries a body its address does not: it stays, and that is told.
    NotWhole,
    // The player's, but it left just now already: it stays, and nothing is told.
    Repeated,
};

class Presses {
public:
    // The player pressed or let go of a pointer button, or pressed a key, in the view. A press that
    // started nothing is spent by the next one.
    void pressed(Clock::time_point now);

    // The browser is about to navigate one of the page's frames to `uri` (not a redirect), marked as
    // the player's gesture or not, `whole` when its address is all of it (no body). A marked one
    // with a fresh press, or the player's choice of `uri`, begins the press's chain and spends the
    // press; any other navigation to an address of the chain is not the press's.
    void navigation(const std::string& uri, bool gesture, bool whole, Clock::time_point now);

    // The top frame's load is redirected to `uri`: of the chain when the browser marks it as the
    // player's, as long as a chain is under way; one it does not mark ends the chain.
    void redirected(const std::string& uri, bool gesture, bool whole, Clock::time_point now);

    // A page asks for a window at `uri`: granted to a marked request with a fresh press, which it
    // spends, or to the player's choice of `uri`.
    Verdict window(const std::string& uri, bool gesture, bool whole, Clock::time_point now);

    // The player chose, in the browser's own menu, to open `uri`: the browser's navigation to it,
    // or its window, is then the player's, though the browser does not mark it.
    void chose(const std::string& uri, Clock::time_point now);

    // Whether a top-frame page the view does not show, at `uri`, is the player's to take to the
    // default browser: once, for an address of the chain a press started. Any answer but a
    // refusal for want of a press ends the chain.
    Verdict take(const std::string& uri, Clock::time_point now);

    // A page was committed, or the program gave the view an address: what came before is over.
    void settled();

private:
    struct Link {
        std::string uri;
        bool whole = true;
    };
    struct Choice {
        std::string uri;
        Clock::time_point when;
    };

    bool fresh(Clock::time_point now) const;
    // Whether `uri` is the address that left last, asked for again soon enough to be its intent.
    bool repeats(const std::string& uri, Clock::time_point now) const;
    // Whether `uri` is what the player just chose; a choice counts once.
    bool take_choice(const std::string& uri, Clock::time_point now);
    // Whether a chain is under way and still within its time.
    bool chain_live(Clock::time_point now) const;
    // The chain's link to `uri`, while the chain is still the press's.
    const Link* in_chain(const std::string& uri, Clock::time_point now) const;
    // What becomes of `uri`, the player's, that carries a body or not; one that leaves is noted.
    Verdict leave(const std::string& uri, bool whole, Clock::time_point now);

    std::optional<Clock::time_point> press_;
    std::optional<Choice> choice_;
    std::vector<Link> chain_;
    // When the press (or choice) that began the chain came.
    Clock::time_point chain_began_{};
    // Whether the chain is a late navigation of a burst on the address that left last.
    bool chain_repeats_ = false;
    // The address handed over last, and when it was last asked for.
    std::optional<Choice> left_;
};

} // namespace engine::web::press
