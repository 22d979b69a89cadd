// The drill link's tries in the site view's page, frame by frame on a fake clock, and which of a
// link and a drill start of the page starts its drill.

#include "game/webview/drill_link.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ecs/channel.hpp"
#include "engine/ecs/world.hpp"
#include "game/webview/webview.hpp"

namespace {

using quorvex::game::webview::LinkAnswer;
using quorvex::game::webview::LinkPage;
using quorvex::game::webview::LinkStep;
using quorvex::game::webview::LinkTries;
using quorvex::game::webview::next_link_step;
using Kind = LinkStep::Kind;
using Why = LinkStep::Why;

constexpr LinkPage whole{.committed = true};
constexpr LinkPage loading{.committed = true, .loading = true};
constexpr LinkPage replaced{.committed = true, .pending = true, .loading = true};
constexpr LinkPage first_to_come{.pending = true, .loading = true};

constexpr LinkStep wait{};
constexpr LinkStep try_it{Kind::Try};
constexpr LinkStep started{Kind::Started};
constexpr LinkStep drop(Why why) { return {Kind::Drop, why}; }

struct Frame {
    std::uint64_t ms;
    LinkPage page;
    std::optional<LinkAnswer> answer;
    LinkStep step;
};

TEST(DrillLink, Table) {
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"a page that takes it", {{0, whole, {}, try_it}, {16, whole, {}, wait}, {33, whole, LinkAnswer::Started, started}}},
        {"a page still loading its parts takes it", {{0, loading, {}, try_it}, {16, loading, LinkAnswer::Started, started}}},
        {"the first page and a later one are waited for",
         {{0, first_to_come, {}, wait}, {4000, replaced, {}, wait}, {9999, whole, {}, try_it},
          {10'016, whole, LinkAnswer::Started, started}}},
        {"a whole page without the drill start", {{0, whole, {}, try_it}, {16, whole, LinkAnswer::NoDrillStart, drop(Why::NoDrillStart)}}},
        // Each failure is followed by a pause, and the third ends it: three calls in all.
        {"a drill start that throws",
         {{0, whole, {}, try_it},
          {16, whole, LinkAnswer::Failed, wait},
          {249, whole, {}, wait},
          {250, whole, {}, try_it},
          {266, whole, LinkAnswer::Failed, wait},
          {500, whole, {}, try_it},
          {516, whole, LinkAnswer::Failed, drop(Why::StartFailed)}}},
        {"a failed try in a page being replaced, then the new page takes it",
         {{0, loading, {}, try_it},
          {16, replaced, LinkAnswer::Failed, wait},
          {3000, replaced, {}, wait},
          {3016, loading, {}, try_it},
          {3033, whole, LinkAnswer::Started, started}}},
        // A page that never finishes loading and has no drill start is asked again until the
        // patience is out, a few times a second.
        {"a page that keeps loading without the drill start",
         {{0, loading, {}, try_it},
          {16, loading, LinkAnswer::NoDrillStart, wait},
          {250, loading, {}, try_it},
          {266, loading, LinkAnswer::NoDrillStart, wait},
          {9999, loading, {}, try_it},
          {10'000, loading, LinkAnswer::NoDrillStart, drop(Why::NotTakenInTime)}}},
        {"a later page that never comes", {{0, replaced, {}, wait}, {9999, replaced, {}, wait}, {10'000, replaced, {}, drop(Why::NoPageInTime)}}},
        {"no page ever", {{0, first_to_come, {}, wait}, {10'000, first_to_come, {}, drop(Why::NoPageInTime)}}},
        {"an answer that never comes", {{0, whole, {}, try_it}, {9999, whole, {}, wait}, {10'000, whole, {}, drop(Why::NotTakenInTime)}}},
        // What the page said is taken before the time is looked at.
        {"a start answered after the patience", {{0, whole, {}, try_it}, {12'000, whole, LinkAnswer::Started, started}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTries tries{.came = engine::Duration::from_millis(0)};
        for (const auto& frame : c.frames) {
            const LinkStep step = next_link_step(tries, frame.page, frame.answer, engine::Duration::from_millis(frame.ms));
            EXPECT_EQ(int(step.kind), int(frame.step.kind)) << "at " << frame.ms << " ms";
            EXPECT_EQ(int(step.why), int(frame.step.why)) << "at " << frame.ms << " ms";
        }
    }
}

// A link that came later than the clock's start is timed from when it came.
TEST(DrillLink, ThePatienceRunsFromTheLinksComing) {
    LinkTries tries{.came = engine::Duration::from_secs(100)};
    EXPECT_EQ(next_link_step(tries, replaced, {}, engine::Duration::from_millis(109'999)), wait);
    EXPECT_EQ(next_link_step(tries, replaced, {}, engine::Duration::from_secs(110)), drop(Why::NoPageInTime));
}

// Of a drill link and a drill start of the page, the one that came last starts its drill, judged
// by when the page was asked for its start (which the page's drill start tells as it is asked),
// not by when the start is sent nor when the link is tried; the other is named in one line.
TEST(DrillLink, OfALinkAndADrillStartOfThePageTheOneThatCameLastStarts) {
    using quorvex::game::webview::PageDrillStarts;
    using quorvex::game::webview::SiteDrillStarts;
    using quorvex::interop::types::AppMessage;
    // A step: "ask N" (the page's drill start is asked for its Nth drill; "for link T" when the
    // try of the Tth link asked it), "link D" (a link to drill D comes), "start N" (the page sends
    // the start of its Nth ask; 0 the start-up script's), "own start" (a start the page posts on
    // its own).
    const struct {
        const char* name;
        std::vector<std::string> steps;
        // Of the page's starts, in order, whether each was taken.
        std::vector<bool> taken;
        std::vector<std::string> lines;
    } cases[] = {
        {"no link", {"ask 1", "start 1"}, {true}, {}},
        {"asked after the link came, sent while the link waits", {"link 7", "ask 1", "start 1"}, {true},
         {"The link to drill 7 was not started: a drill start asked for on the page came after it"}},
        {"asked before the link came, sent while the link waits", {"ask 1", "link 7", "start 1"}, {false},
         {"A drill start of the page is not taken: it was asked for before the link to drill 7 came",
          "The link to drill 7 was not started: the view closed"}},
        {"asked before the link and again after it", {"ask 1", "link 7", "ask 2", "start 2"}, {true},
         {"The link to drill 7 was not started: a drill start asked for on the page came after it"}},
        {"asked between two links",
         {"link 7", "ask 1", "link 8", "start 1"},
         {false},
         {"The link to drill 7 was not started: a link to drill 8 came after it",
          "A drill start of the page is not taken: it was asked for before the link to drill 8 came",
          "The link to drill 8 was not started: the view closed"}},
        // The page tells of the link's try only after the later link came.
        {"a link's own ask told late, sent while a later link waits",
         {"link 7", "link 8", "ask 1 for link 1", "start 1"},
         {false},
         {"The link to drill 7 was not started: a link to drill 8 came after it",
          "The link to drill 8 was not started: the view closed"}},
        {"posted by the page on its own while the link waits", {"link 7", "own start"}, {true},
         {"The link to drill 7 was not started: a drill start asked for on the page came after it"}},
        // Its drill was named as not started when the link came.
        {"the start-up script's drill, sent after a link came", {"link 7", "start 0"}, {false},
         {"The link to drill 7 was not started: the view closed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::World world;
        auto starts = std::make_shared<PageDrillStarts>();
        world.insert_resource(SiteDrillStarts{starts});
        auto [sender, receiver] = engine::channel<AppMessage>();
        std::vector<bool> taken;
        testing::internal::CaptureStderr();
        for (const std::string& step : c.steps) {
            const std::string value = step.substr(step.rfind(' ') + 1);
            if (step.starts_with("ask ")) {
                const std::string number = step.substr(4, step.find(' ', 4) - 4);
                const std::string link = step.find(" for link ") != std::string::npos ? R"(,"link":)" + value : "";
                quorvex::game::webview::handle_site_ipc(
                    sender, R"({"type":"drill-asked","asked":)" + number + link + "}", starts.get());
            } else if (step.starts_with("link ")) {
                quorvex::game::webview::keep_drill_link(world, std::stoull(value));
            } else {
                const std::string asked = step == "own start" ? "" : R"(,"asked":)" + value;
                quorvex::game::webview::handle_site_ipc(
                    sender, R"({"type":"start-drill","drill":{"name":"x"})" + asked + "}", starts.get());
                taken.push_back(!receiver.drain().empty());
            }
        }
        // The view closes: a link still waiting is dropped, saying why (one a start came after
        // is named for that start).
        quorvex::game::webview::drop_drill_link(world, "the view closed");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, c.taken);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end - at);
            for (const char* part : {"The link to drill", "A drill start of the page"}) {
                if (const auto from = line.find(part); from != std::string::npos) lines.push_back(line.substr(from));
            }
            at = end == std::string::npos ? log.size() : end + 1;
        }
        EXPECT_EQ(lines, c.lines) << log;
    }
}

} // namespace
