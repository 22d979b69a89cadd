/*
 * Checks buffered events: writers send into the world, each reader's progress lives in an
 * EventCursor, and an event stays readable until the buffers have been swapped twice. The first
 * tests swap by hand with update_events. The later ones run a simulated frame loop in which a swap
 * can wait for a fixed step, and compare the ids read with the consecutive ids sent, so that a gap
 * or a repeat shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct Hit {
    int id = 0;
};
struct Step {
    int id = 0;
};

// The reader is a temporary, but the cursor outlives it and remembers the position, so a second
// call with the same cursor returns only what was sent in between.
std::vector<int> read_ids(World& world, EventCursor<Hit>& cursor) {
    std::vector<int> ids;
    EventReader<Hit> reader(world, cursor);
    for (const Hit& h : reader.read()) ids.push_back(h.id);
    return ids;
}

TEST(Events, EveryReaderSeesEveryEventOnceForTwoSwaps) {
    World world;
    world.add_event<Hit>();
    world.add_event<Hit>();  // registering twice changes nothing
    EventCursor<Hit> a, b;
    EventWriter<Hit> writer(world);
    writer.send(Hit{1});
    writer.send(Hit{2});
    EXPECT_EQ(read_ids(world, a), (std::vector<int>{1, 2}));
    EXPECT_TRUE(read_ids(world, a).empty()) << "no double read";

    // Moves 1 and 2 to the older buffer, while 3 goes to the newer one. Cursor b has read nothing
    // yet and gets both buffers in sending order; a gets only the 3.
    world.update_events();
    world.send_event(Hit{3});
    EXPECT_EQ(read_ids(world, b), (std::vector<int>{1, 2, 3})) << "a late reader still sees the older buffer";
    EXPECT_EQ(read_ids(world, a), (std::vector<int>{3}));

    // The first of these swaps drops 1 and 2 and the second drops 3, so even a cursor that never
    // read finds nothing.
    world.update_events();
    world.update_events();
    EventCursor<Hit> late;
    EXPECT_TRUE(read_ids(world, late).empty()) << "gone after two swaps";

    world.send_event(Hit{4});
    world.send_event(Hit{5});
    EventReader<Hit> reader(world, a);
    EXPECT_EQ(reader.len(), 2u);
    // Moves the shared cursor past 4 and 5 without reading them, which is why a new reader on the
    // same cursor also finds nothing.
    reader.clear();
    EXPECT_TRUE(reader.is_empty());
    EXPECT_TRUE(read_ids(world, a).empty()) << "mark all read";
}

TEST(Events, ReaderThatFellBehindCountsWhatItMissed) {
    World world;
    world.add_event<Hit>();
    EventCursor<Hit> cursor;
    world.send_event(Hit{1});
    world.update_events();
    world.update_events();
    world.send_event(Hit{2});
    EXPECT_EQ(read_ids(world, cursor), (std::vector<int>{2}));
    // Event 1 was dropped by the second swap before this cursor ever read, so reading resumes at 2
    // and the gap of one is counted.
    EXPECT_EQ(cursor.missed, 1u);
}

TEST(EventsDeathTest, UnregisteredEventStopsReadersAndWriters) {
    World world;
    EventCursor<Hit> cursor;
    EXPECT_DEATH((EventReader<Hit>(world, cursor)), "not registered.*Hit");
    EXPECT_DEATH((EventWriter<Hit>(world)), "not registered.*Hit");
}

// Drives a frame loop with a fixed step of 1/128 s the way the app does: at the start of each frame
// the world swaps if due; the fixed step runs as often as the accumulated time allows, then the
// per-frame systems run. Fixed-step systems read the per-frame events and write their own; per-frame
// systems read the fixed-step events and write their own.
struct LoopResult {
    std::vector<int> frame_events_read_by_fixed;
    std::vector<int> fixed_events_read_by_frame;
    std::vector<int> fixed_events_read_by_fixed;
    int frame_sent = 0;
    int fixed_sent = 0;
    int frames_without_step = 0;
    int frames_with_many_steps = 0;
};

// Feeds the given frame lengths through the loop and records what each kind of reader saw. With
// wait_for_fixed set, a swap becomes due only once a fixed step has signalled; without it the
// world swaps every frame.
LoopResult run_loop(const std::vector<std::int64_t>& frame_ns, bool wait_for_fixed) {
    constexpr std::int64_t step_ns = 7'812'500;  // 1/128 s
    World world;
    world.add_event<Hit>();
    world.add_event<Step>();
    world.set_events_wait_for_fixed_step(wait_for_fixed);
    EventCursor<Hit> fixed_reads_hits;
    EventCursor<Step> frame_reads_steps, fixed_reads_steps;
    LoopResult r;
    // Time left over after the last step carries into the next frame, so short frames add up to a
    // step.
    std::int64_t accumulated = 0;
    for (std::int64_t dt : frame_ns) {
        world.update_events_if_due();
        accumulated += dt;
        int steps = 0;
        while (accumulated >= step_ns) {
            accumulated -= step_ns;
            ++steps;
            EventReader<Hit> hits(world, fixed_reads_hits);
            for (const Hit& h : hits.read()) r.frame_events_read_by_fixed.push_back(h.id);
            EventReader<Step> own(world, fixed_reads_steps);
            // Read before this step sends its own event, so a step sees only its predecessors'
            // events and the very last one stays unread by fixed steps.
            for (const Step& s : own.read()) r.fixed_events_read_by_fixed.push_back(s.id);
            EventWriter<Step>(world).send(Step{r.fixed_sent++});
            world.signal_fixed_step_ran();
        }
        if (steps == 0) ++r.frames_without_step;
        if (steps > 1) ++r.frames_with_many_steps;
        // Runs after the frame's steps, so it sees every Step sent so far, including several from
        // one frame.
        EventReader<Step> steps_reader(world, frame_reads_steps);
        for (const Step& s : steps_reader.read()) r.fixed_events_read_by_frame.push_back(s.id);
        // Sent after the steps of this frame, so a fixed step can read it in a later frame at the
        // earliest.
        EventWriter<Hit>(world).send(Hit{r.frame_sent++});
    }
    return r;
}

// Gives 0 to n - 1, the ids expected when nothing is lost or repeated. The clamp turns the -1 from
// fixed_sent - 1 into an empty list when no step ran.
std::vector<int> upto(int n) {
    std::vector<int> v(std::size_t(std::max(n, 0)));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

struct RateCase {
    const char* name;
    std::vector<std::int64_t> frames;
};

std::vector<std::int64_t> steady(double fps, double seconds) {
    auto n = std::size_t(fps * seconds);
    // Both numbers are truncated: 60 fps for 1 s gives 60 frames of 16,666,666 ns, while 128 fps
    // gives exactly one step per frame.
    return std::vector<std::int64_t>(n, std::int64_t(1e9 / fps));
}

std::vector<std::int64_t> jittered_128() {
    std::vector<std::int64_t> v;
    // A short and a long frame add up to 15,625,000 ns, exactly two steps, so frames alternate
    // between no step and two steps.
    for (int i = 0; i < 200; ++i) v.push_back(i % 2 ? 8'600'000 : 7'025'000);
    return v;
}

TEST(Events, NoEventIsLostOrReadTwiceAcrossFixedStepsAtAnyFrameRate) {
    const RateCase cases[] = {
        {"60 fps", steady(60, 1.0)},
        {"128 fps", steady(128, 1.0)},
        {"128 fps with jitter", jittered_128()},
        {"1000 fps", steady(1000, 0.5)},
        {"30 fps", steady(30, 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopResult r = run_loop(c.frames, true);
        // Fixed readers see every per-frame event sent before the last fixed step; the trailing
        // frames' events are still buffered, waiting for the next step.
        int last_step_frame_events = int(r.frame_events_read_by_fixed.size());
        EXPECT_EQ(r.frame_events_read_by_fixed, upto(last_step_frame_events));
        // At 1000 fps there are at most 8 frames from one step to the next, so no more than 8
        // events can still be waiting; 9 leaves one to spare.
        EXPECT_GE(last_step_frame_events, r.frame_sent - 9);
        EXPECT_EQ(r.fixed_events_read_by_frame, upto(r.fixed_sent));
        EXPECT_EQ(r.fixed_events_read_by_fixed, upto(r.fixed_sent - 1));
    }
}

TEST(Events, TheLoopCasesReallyHaveFramesWithoutAndWithSeveralSteps) {
    // 500 frames of 1 ms hold 64 steps, no two in the same frame, which leaves 436 frames without
    // one.
    EXPECT_GT(run_loop(steady(1000, 0.5), true).frames_without_step, 400);
    EXPECT_GT(run_loop(jittered_128(), true).frames_without_step, 0);
    EXPECT_GT(run_loop(jittered_128(), true).frames_with_many_steps, 0);
    // Each frame of 16.67 ms has room for at least two steps of 7.81 ms, so all 60 frames count.
    EXPECT_GT(run_loop(steady(60, 1.0), true).frames_with_many_steps, 50);
}

TEST(Events, SwappingEveryFrameWouldLosePerFrameEventsAboveTheFixedRate) {
    LoopResult r = run_loop(steady(1000, 0.5), false);
    // An event sent in one frame survives the swap at the start of the next and is dropped by the
    // one after. Each of the 64 steps thus finds only the previous frame's event, about 64 of 500
    // and far below the limit of 250.
    EXPECT_LT(r.frame_events_read_by_fixed.size(), std::size_t(r.frame_sent / 2));
}
}  // namespace
