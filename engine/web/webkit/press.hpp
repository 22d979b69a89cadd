#pragma once
// What the player's presses in a view start, and so what of it may leave for the default browser.
// Only the browser engine knows what a press started: it marks the navigations and windows its
// page asked for in answer to one (a link followed, a handler of the click or key). A press counts
// for such a mark only while it is fresh, and for one of them; a page asked for by a timer, a
// script or a redirect of a script's navigation starts no chain and is never handed over. The chain
// a press started (the navigation and the redirects of its top-frame load, which the engine marks
// as it marked the navigation) is followed here by address, however long its site takes: what
// comes of it without a mark (a load that failed, the answer to it) is the player's as far as it is
// of the chain, once. The chain is over when a page is committed, at a marked navigation that is
// not the press's, at any other navigation to an address of the chain, at a redirect the engine
// does not mark (another load's), or past chain_limit redirects, which is told. What leaves is the
// address alone: a navigation that carries a body (a form sent by POST) cannot leave whole and
// never leaves as its bare address. One intent leaves once: the clicks of a burst on one link
// (each pressed soon after the one before) lead to one hand-over, in whatever order the browser
// asks about their navigations. No toolkit here: the clock is a parameter, and the table test
// drives it by hand.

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

// How soon after the press whose chain was handed over, or the last press of its burst, another
// press is the same intent (the second click of a double-click, a key held down), not a new one.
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
    // The end of a chain of the press's own that went on past chain_limit: it stays, and that is
    // told.
    GivenUp,
};

class Presses {
public:
    // The player pressed a pointer button, or a key, in the view. A press that started nothing is
    // spent by the next one.
    void pressed(Clock::time_point now);
    // The player let go of a pointer button: the press is fresh again (a press held long over a
    // link is followed when it is let go), and it is still the one click.
    void let_go(Clock::time_point now);

    // The browser is about to navigate one of the page's frames to `uri` (not a redirect), marked as
    // the player's gesture or not, `whole` when its address is all of it (no body). A marked one
    // with a fresh press, or the player's choice of `uri`, begins the press's chain and spends the
    // press. A marked one to the address the burst's first asked for, one for each later click of
    // the burst, is the burst's however late it comes: while the chain is under way, its load
    // asked for again; after, a repeat. Any other marked one (the program's own) ends the chain:
    // what it leads to is not the press's, nor is what any other navigation to an address of the
    // chain leads to.
    void navigation(const std::string& uri, bool gesture, bool whole, Clock::time_point now);

    // The top frame's load is redirected to `uri`: of the chain when the browser marks it as the
    // player's, as long as a chain is under way; one it does not mark ends the chain.
    void redirected(const std::string& uri, bool gesture, bool whole);

    // A page asks for a window at `uri`: granted to a marked request with a fresh press, which it
    // spends, or to the player's choice of `uri`.
    Verdict window(const std::string& uri, bool gesture, bool whole, Clock::time_point now);

    // The player chose, in the browser's own menu, to open `uri`: the browser's navigation to it,
    // or its window, is then the player's, though the browser does not mark it.
    void chose(const std::string& uri, Clock::time_point now);

    // Whether a top-frame page the view does not show, at `uri`, is the player's to take to the
    // default browser: once, for an address of the chain a press started. Any answer but a
    // refusal for want of a press ends the chain. The redirect past the chain's limit is given
    // up, once.
    Verdict take(const std::string& uri);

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
    // Whether `uri` is the address that left last, asked for again at `when` soon enough to be its
    // intent.
    bool repeats(const std::string& uri, Clock::time_point when) const;
    // Whether `uri` is what the player just chose; a choice counts once.
    bool take_choice(const std::string& uri, Clock::time_point now);
    // The chain's link to `uri`.
    const Link* in_chain(const std::string& uri) const;
    // Begins the chain of a press (or choice) that came at `when`.
    void begin(const std::string& uri, bool whole, Clock::time_point when);
    // What becomes of `uri`, the player's, that carries a body or not, asked for by a press at
    // `when`; one that leaves is noted.
    Verdict leave(const std::string& uri, bool whole, Clock::time_point when);

    std::optional<Clock::time_point> press_;
    std::optional<Choice> choice_;
    std::vector<Link> chain_;
    // When the press (or choice) that began the chain came.
    Clock::time_point chain_began_{};
    // Whether the chain is a late navigation of a burst on the address that left last.
    bool chain_repeats_ = false;
    // The address handed over last, and when the press that asked for it last came.
    std::optional<Choice> left_;
    // The burst: presses each within repeat_life of the one before, the address its first marked
    // navigation asked for, and how many of its presses' navigations have been asked about.
    std::optional<Clock::time_point> last_press_;
    int burst_presses_ = 0;
    int burst_navigations_ = 0;
    std::optional<std::string> burst_uri_;
    // The redirect past the last chain's limit, not yet told, and whether that chain was a late
    // one of a burst (told as a repeat, that is not at all).
    std::optional<std::string> given_up_at_;
    bool given_up_repeats_ = false;
};

} // namespace engine::web::press
