// The drill link's tries in the site view's page, frame by frame on a fake clock.

#include "game/webview/drill_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

} // namespace
