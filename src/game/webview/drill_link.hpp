#pragma once
// A drill link that came while the site view was open: tried in the page once the page can take
// it, for a bounded time and a bounded number of failed tries, then dropped with one log line.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/time/duration.hpp"

namespace engine {
class World;
}

namespace quorvex::game::webview {

// How long a link waits for a page that takes it, from when it came.
inline constexpr engine::Duration drill_link_patience = engine::Duration::from_secs(10);
// A try that did not start the drill is not made again sooner than this.
inline constexpr engine::Duration drill_link_spacing = engine::Duration::from_millis(250);
// Tries whose drill start failed (it threw, or could not be run) before the link is dropped.
inline constexpr int drill_link_failures = 3;

// What the view tells of its top frame.
struct LinkPage {
    // A page has been committed since the view was made.
    bool committed = false;
    // A page is asked for and not there yet: a try now would run in the page it replaces.
    bool pending = false;
    // The page, or its own parts, are still loading.
    bool loading = false;
};

// The answer of a try: the drill start was called, the page has none, or it failed.
enum class LinkAnswer { Started, NoDrillStart, Failed };

// Where a link stands in its tries; the clock is the caller's.
struct LinkTries {
    engine::Duration came;
    std::optional<engine::Duration> last_try;
    int failures = 0;
    bool answer_due = false;
};

struct LinkStep {
    enum class Kind { Wait, Try, Started, Drop };
    enum class Why { None, NoDrillStart, StartFailed, NoPageInTime, NotTakenInTime };
    Kind kind = Kind::Wait;
    Why why = Why::None;
    bool operator==(const LinkStep&) const = default;
};

// What to do with a link this frame, given the view's page, the answer of the try under way if it
// has come, and the time now.
LinkStep next_link_step(LinkTries& tries, const LinkPage& page, std::optional<LinkAnswer> answer,
                        engine::Duration now);

// The drill starts of the open site view's page, shared by the view's message handler and the
// drill links, so that of a link and a drill start of the page the one that came last starts its
// drill. A start the page sends while a link waits for it is judged by when the page was asked for
// it: the page's own drill start tells the game of each ask as it is made, and numbers its start
// after it; a start the page posts on its own is judged as asked for when it comes. The page
// itself lets only the last start it was asked for send its drill.
struct PageDrillStarts {
    // Links that came to this view, counted: each one's ticket.
    std::uint64_t links = 0;
    // The ticket of the link the page's starts wait for, and its drill; 0 when none does.
    std::uint64_t awaited = 0;
    std::uint64_t awaited_drill = 0;
    // The drill the page was last asked to start (by a link it took, or by its start-up script)
    // while it has not sent it.
    std::optional<std::uint64_t> asked;
    // The page's last ask, by its number, and the links that had come by then; made by the try of
    // the last of them, or not.
    struct Ask {
        std::uint64_t number = 0;
        std::uint64_t links = 0;
        bool by_link = false;
    };
    std::optional<Ask> last_ask;
    // The ticket of a waiting link that a start of the page came after: it is dropped.
    std::uint64_t overtaken = 0;
};

// A resource while the site view is open.
struct SiteDrillStarts {
    std::shared_ptr<PageDrillStarts> starts;
};

// The page's drill start was asked for a drill now: its `number`th ask in its page, made by the
// try of the link with ticket `link` when it says so.
void note_page_drill_ask(PageDrillStarts& starts, std::uint64_t number, std::optional<std::uint64_t> link);
// A drill start the page sends now, numbered by the page's drill start (0: the drill its start-up
// script starts, asked for before any link to the view) or posted by the page on its own
// (nullopt): whether it is taken. One that came after the waiting link takes its place.
bool take_page_drill_start(PageDrillStarts& starts, std::optional<std::uint64_t> number);
// The one line for a drill start of the page that the link to `drill`, which came after it,
// leaves out.
void log_page_drill_start_not_taken(std::uint64_t drill);

// A resource while a drill link waits for the open site view's page.
struct PendingDrillLink {
    std::uint64_t id = 0;
    // Its ticket in the view's PageDrillStarts.
    std::uint64_t ticket = 0;
    LinkTries tries;
    // The answer of the try under way, once it has come.
    std::shared_ptr<std::optional<std::expected<std::string, std::string>>> answer;
};

// The one line for a link that is given up.
void log_drill_link_not_started(std::uint64_t drill, std::string_view why);
// The one line for a link that a later one, to drill `later`, replaced before its drill started.
void log_drill_link_replaced(std::uint64_t drill, std::uint64_t later);
// Why a link is not started when a drill start of the page came after it.
inline constexpr std::string_view overtaken_by_page = "a drill start asked for on the page came after it";

// Keeps a drill link for the open site view, in place of an earlier one that has not started its
// drill (one still waiting, one the page took, or the drill the view's start-up script starts),
// which the log then names as not started.
void keep_drill_link(engine::World& world, std::uint64_t id);
// Each frame in the site state: tries the pending drill link in the page when the page is there,
// on Time<Real>'s clock; one a start of the page came after is dropped.
void start_pending_drill_link(engine::World& world);
// The site view closes: a link still waiting is dropped, and the log says why (the start of the
// page that came after it, when one did).
void drop_drill_link(engine::World& world, std::string_view why);

} // namespace quorvex::game::webview
