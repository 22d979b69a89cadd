#include "game/webview/drill_link.hpp"

#include <utility>

#include "engine/log/log.hpp"
#include "engine/time/time.hpp"
#include "game/webview/navigation.hpp"
#include "game/webview/webview.hpp"

namespace quorvex::game::webview {
namespace {

LinkStep drop(LinkStep::Why why) { return {LinkStep::Kind::Drop, why}; }

engine::Duration now_on(const engine::World& world) {
    const auto* clock = world.get_resource<engine::Time<engine::Real>>();
    return clock != nullptr ? clock->elapsed() : engine::Duration{};
}

std::string shown_page(const engine::web::WebView& view) {
    const auto url = view.url();
    return origin_named(url ? *url : std::string());
}

std::string seconds(engine::Duration time) { return std::to_string(time.as_secs()) + " s"; }

} // namespace

LinkStep next_link_step(LinkTries& tries, const LinkPage& page, std::optional<LinkAnswer> answer,
                        engine::Duration now) {
    if (answer) {
        tries.answer_due = false;
        switch (*answer) {
        case LinkAnswer::Started:
            return {LinkStep::Kind::Started};
        case LinkAnswer::NoDrillStart:
            // A page that has come whole without the drill start will not define it.
            if (page.committed && !page.pending && !page.loading) return drop(LinkStep::Why::NoDrillStart);
            break;
        case LinkAnswer::Failed:
            if (++tries.failures >= drill_link_failures) return drop(LinkStep::Why::StartFailed);
            break;
        }
    }
    // A try whose answer never comes (a page that hangs) ends here too.
    if (now.saturating_sub(tries.came) >= drill_link_patience) {
        return drop(page.committed && !page.pending ? LinkStep::Why::NotTakenInTime : LinkStep::Why::NoPageInTime);
    }
    if (tries.answer_due) return {};
    // A page still to come would replace the one the drill starts in.
    if (!page.committed || page.pending) return {};
    if (tries.last_try && now.saturating_sub(*tries.last_try) < drill_link_spacing) return {};
    tries.last_try = now;
    tries.answer_due = true;
    return {LinkStep::Kind::Try};
}

void note_page_drill_ask(PageDrillStarts& starts, std::uint64_t number, std::optional<std::uint64_t> link) {
    // A link's own try is asked for when that link was tried, however late the page tells it.
    const bool by_link = link && *link != 0 && *link <= starts.links;
    starts.last_ask =
        PageDrillStarts::Ask{.number = number, .links = by_link ? *link : starts.links, .by_link = by_link};
}

bool take_page_drill_start(PageDrillStarts& starts, std::optional<std::uint64_t> number) {
    // Posted by the page on its own, or under a number it never told: asked for as it comes.
    std::uint64_t links_then = starts.links;
    bool by_link = false;
    if (number == 0U) {
        links_then = 0;
    } else if (number && starts.last_ask && starts.last_ask->number == *number) {
        links_then = starts.last_ask->links;
        by_link = starts.last_ask->by_link;
    }
    starts.last_ask.reset();
    if (starts.awaited == 0) return true;
    // The waiting link's own drill, sent before the page's answer to its try came.
    if (by_link && links_then == starts.awaited) {
        starts.awaited = 0;
        return true;
    }
    if (links_then < starts.awaited) {
        // A link's drill, or the start-up script's, was named as not started when the later link came.
        if (!by_link && number != 0U) log_page_drill_start_not_taken(starts.awaited_drill);
        return false;
    }
    starts.overtaken = std::exchange(starts.awaited, 0);
    return true;
}

void log_page_drill_start_not_taken(std::uint64_t drill) {
    QV_LOG_INFO("A drill start of the page is not taken: it was asked for before the link to drill {} came", drill);
}

void log_drill_link_not_started(std::uint64_t drill, std::string_view why) {
    QV_LOG_WARN("The link to drill {} was not started: {}", drill, why);
}

void log_drill_link_replaced(std::uint64_t drill, std::uint64_t later) {
    log_drill_link_not_started(drill, "a link to drill " + std::to_string(later) + " came after it");
}

void keep_drill_link(engine::World& world, std::uint64_t id) {
    const auto* site = world.get_resource<SiteDrillStarts>();
    PageDrillStarts* starts = site != nullptr ? site->starts.get() : nullptr;
    // Only one of them is there: each is the one before this link.
    std::optional<std::uint64_t> earlier;
    if (const auto* waiting = world.get_resource<PendingDrillLink>()) earlier = waiting->id;
    if (starts != nullptr && !earlier) earlier = starts->asked;
    if (earlier) log_drill_link_replaced(*earlier, id);
    if (starts != nullptr) starts->asked.reset();
    // Said once: a first page that never comes has nothing more to tell of it.
    if (auto* wait = world.get_resource_mut<SitePageWait>()) wait->drill.reset();
    const std::uint64_t ticket = starts != nullptr ? ++starts->links : 0;
    if (starts != nullptr) {
        starts->awaited = ticket;
        starts->awaited_drill = id;
    }
    world.insert_resource(PendingDrillLink{.id = id, .ticket = ticket, .tries = {.came = now_on(world)}});
}

void drop_drill_link(engine::World& world, std::string_view why) {
    if (const auto* link = world.get_resource<PendingDrillLink>()) {
        const auto* site = world.get_resource<SiteDrillStarts>();
        PageDrillStarts* starts = site != nullptr ? site->starts.get() : nullptr;
        const bool overtaken = starts != nullptr && link->ticket != 0 && starts->overtaken == link->ticket;
        log_drill_link_not_started(link->id, overtaken ? overtaken_by_page : why);
        if (starts != nullptr && starts->awaited == link->ticket) starts->awaited = 0;
        world.remove_resource<PendingDrillLink>();
    }
}

void start_pending_drill_link(engine::World& world) {
    auto* link = world.get_resource_mut<PendingDrillLink>();
    auto* active = world.get_resource_mut<ActiveWebview>();
    if (link == nullptr || active == nullptr || !active->view) return;
    if (const auto* site = world.get_resource<SiteDrillStarts>();
        site != nullptr && site->starts && link->ticket != 0 && site->starts->overtaken == link->ticket) {
        drop_drill_link(world, overtaken_by_page);
        return;
    }
    engine::web::WebView& view = *active->view;
    std::optional<LinkAnswer> answer;
    if (link->answer && *link->answer) {
        const auto result = std::move(**link->answer);
        link->answer.reset();
        if (!result) {
            answer = LinkAnswer::Failed;
        } else {
            answer = *result == "true" ? LinkAnswer::Started : LinkAnswer::NoDrillStart;
        }
    }
    const LinkPage page{.committed = view.committed(), .pending = view.page_pending(), .loading = view.loading()};
    const LinkStep step = next_link_step(link->tries, page, answer, now_on(world));
    switch (step.kind) {
    case LinkStep::Kind::Wait:
        return;
    case LinkStep::Kind::Started:
        world.remove_resource<PendingDrillLink>();
        return;
    case LinkStep::Kind::Try: {
        link->answer = std::make_shared<std::optional<std::expected<std::string, std::string>>>();
        // The page's drill start tells the game that this ask is the link's own.
        const std::string ticket = std::to_string(link->ticket);
        const std::string script = "(function(){if(typeof window.CAPTURE_PLAY_DRILL!=='function')return false;"
                                   "window.__QV_LINK__=" + ticket + ";try{" + capture_play_drill_script(link->id) +
                                   ";}finally{delete window.__QV_LINK__;}return true;})()";
        const auto* site = world.get_resource<SiteDrillStarts>();
        std::shared_ptr<PageDrillStarts> starts = site != nullptr ? site->starts : nullptr;
        // Taken as the page answers, before any message it sends after: the start of the drill
        // comes after this answer, and is the link's.
        auto answered = [answer = link->answer, starts = std::move(starts), id = link->id,
                         ticket = link->ticket](std::expected<std::string, std::string> result) {
            if (starts && result && *result == "true" && starts->awaited == ticket) {
                starts->awaited = 0;
                starts->asked = id;
            }
            *answer = std::move(result);
        };
        auto tried = view.evaluate_script(script, std::move(answered));
        // Not run at all: answered as a failed try, on the next frame.
        if (!tried) *link->answer = std::unexpected(std::move(tried.error()));
        return;
    }
    case LinkStep::Kind::Drop:
        break;
    }
    std::string why;
    switch (step.why) {
    case LinkStep::Why::NoDrillStart:
        why = "the page shown (" + shown_page(view) + ") cannot start drills";
        break;
    case LinkStep::Why::StartFailed:
        // What the page threw is left out: the browser engine names the script's whole address in it.
        why = "the drill start of the page shown (" + shown_page(view) + ") failed " +
              std::to_string(drill_link_failures) + " times";
        break;
    case LinkStep::Why::NotTakenInTime:
        why = "the page shown (" + shown_page(view) + ") did not take it within " + seconds(drill_link_patience);
        break;
    case LinkStep::Why::NoPageInTime:
    case LinkStep::Why::None:
        why = "no page that could take it came within " + seconds(drill_link_patience);
        break;
    }
    drop_drill_link(world, why);
}

} // namespace quorvex::game::webview
