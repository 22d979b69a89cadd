/*
 * Checks how Duration converts float seconds and does arithmetic, how a Timer counts its ticks,
 * and how Time<Virtual> turns raw deltas into virtual time. The tests pass each time step in by
 * hand instead of waiting on a clock. Order matters within a timer test, because each tick changes
 * the state that the next expectations read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/time/duration.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"

using namespace engine;

namespace {

// Both texts are compared whole, so a change of wording in the conversion has to be made here too.
const char* const negative = "cannot convert float seconds to Duration: value is negative";
const char* const too_big = "cannot convert float seconds to Duration: value is either too big or NaN";

TEST(Duration, FromSecondsRoundsToTheNearestNanosecond) {
    struct Case {
        double secs;
        std::uint64_t whole;
        std::uint32_t nanos;
    };
    // 1e-10 s is 0.1 ns and rounds to nothing; 6e-10 s is 0.6 ns and rounds up to 1. Near
    // 123456789 doubles lie about 15 ns apart, so that literal loses its last digit before the
    // call. The last value, 2^64 - 2048, is the largest double below 2^64.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {1.5, 1, 500'000'000},
        {0.0078125, 0, 7'812'500},
        {60.0, 60, 0},
        // 0.1 is slightly above one tenth in binary; the nearest nanosecond is still 100 ms.
        {0.1, 0, 100'000'000},
        {1e-10, 0, 0},
        {6e-10, 0, 1},
        {123456789.000000001, 123456789, 0},
        {18446744073709549568.0, 18446744073709549568ull, 0},
    };
    for (const auto& c : cases) {
        auto d = Duration::try_from_secs_f64(c.secs);
        ASSERT_TRUE(d.has_value()) << c.secs;
        EXPECT_EQ(d->as_secs(), c.whole) << c.secs;
        EXPECT_EQ(d->subsec_nanos(), c.nanos) << c.secs;
    }
}

TEST(Duration, FromSecondsRejectsWhatNoDurationHolds) {
    const double inf = std::numeric_limits<double>::infinity();
    // Minus infinity counts as negative, not as too big. 2^64 is the first double whose whole
    // seconds overflow 64 bits.
    const struct {
        double secs;
        const char* message;
    } cases[] = {
        {-1e-9, negative},
        {-5.0, negative},
        {-inf, negative},
        {inf, too_big},
        {std::nan(""), too_big},
        {18446744073709551616.0, too_big},
        {1e300, too_big},
    };
    for (const auto& c : cases) {
        auto d = Duration::try_from_secs_f64(c.secs);
        ASSERT_FALSE(d.has_value()) << c.secs;
        EXPECT_EQ(d.error().message, c.message) << c.secs;
    }
}

TEST(DurationDeathTest, InfallibleFormEndsTheProgramWithTheText) {
    // The call runs in a child process whose error output is searched for the text, so part of the
    // message is enough.
    EXPECT_DEATH(Duration::from_secs_f64(-1.0), "value is negative");
}

TEST(Duration, ArithmeticIsExact) {
    Duration step = Duration::from_nanos(7'812'500);
    EXPECT_EQ(step * 128, Duration::from_secs(1));
    EXPECT_EQ(Duration::from_secs(1) / 128, step);
    // 999,999,999 + 2 ns carries into one more second and leaves 1 ns; the subtraction borrows it
    // back.
    EXPECT_EQ(Duration(1, 999'999'999) + Duration(0, 2), Duration(2, 1));
    EXPECT_EQ(Duration(2, 1) - Duration(0, 2), Duration(1, 999'999'999));
    EXPECT_EQ(Duration::from_millis(5).saturating_sub(Duration::from_secs(1)), Duration{});
    EXPECT_DOUBLE_EQ(Duration::from_millis(1500).as_secs_f64(), 1.5);
}

TEST(Timer, OnceStopsAtItsLengthAndStaysFinished) {
    Timer t = Timer::from_seconds(1.0, TimerMode::Once);
    t.tick(Duration::from_millis(600));
    EXPECT_FALSE(t.finished());
    EXPECT_FLOAT_EQ(t.fraction(), 0.6f);
    // 1200 ms in all is cut to the length of 1 s.
    t.tick(Duration::from_millis(600));
    EXPECT_TRUE(t.finished());
    EXPECT_TRUE(t.just_finished());
    EXPECT_EQ(t.times_finished_this_tick(), 1u);
    EXPECT_EQ(t.elapsed(), Duration::from_secs(1));
    // A tick after the end clears just_finished() but leaves finished() set.
    t.tick(Duration::from_millis(600));
    EXPECT_TRUE(t.finished());
    EXPECT_FALSE(t.just_finished());
    EXPECT_EQ(t.elapsed(), Duration::from_secs(1));
}

TEST(Timer, RepeatingCountsEveryCompletionOfOneTick) {
    Timer t(Duration::from_millis(100), TimerMode::Repeating);
    // 350 ms is three lengths of 100 with 50 left over as the new elapsed time.
    t.tick(Duration::from_millis(350));
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(t.times_finished_this_tick(), 3u);
    EXPECT_EQ(t.elapsed(), Duration::from_millis(50));
    // 50 + 20 = 70 ms completes nothing, and for a repeating timer finished() goes back to false.
    t.tick(Duration::from_millis(20));
    EXPECT_FALSE(t.finished());
    EXPECT_EQ(t.times_finished_this_tick(), 0u);
}

TEST(Timer, ZeroLengthFinishesAtTheFirstTick) {
    Timer once(Duration{}, TimerMode::Once);
    // Elapsed over length would be 0 / 0 here, so an empty timer has to report itself as full.
    EXPECT_FLOAT_EQ(once.fraction(), 1.0f);
    once.tick(Duration{});
    EXPECT_TRUE(once.just_finished());

    Timer repeating(Duration{}, TimerMode::Repeating);
    repeating.tick(Duration::from_millis(16));
    EXPECT_EQ(repeating.times_finished_this_tick(), 1u);
    EXPECT_EQ(repeating.elapsed(), Duration{});
}

TEST(Timer, PausedTimerKeepsItsTime) {
    Timer t(Duration::from_secs(1), TimerMode::Repeating);
    t.tick(Duration::from_millis(1000));
    EXPECT_TRUE(t.just_finished());
    t.pause();
    // A paused tick adds no time, yet it still clears the completion left by the tick before.
    t.tick(Duration::from_secs(5));
    EXPECT_EQ(t.elapsed(), Duration{});
    EXPECT_FALSE(t.just_finished());
    EXPECT_FALSE(t.finished());
    t.unpause();
    t.tick(Duration::from_millis(300));
    EXPECT_EQ(t.elapsed(), Duration::from_millis(300));
}

TEST(Timer, SetDurationKeepsElapsedAndResetClearsIt) {
    Timer t(Duration::from_secs(2), TimerMode::Once);
    t.tick(Duration::from_millis(1500));
    t.set_duration(Duration::from_secs(1));
    EXPECT_EQ(t.elapsed(), Duration::from_millis(1500));
    EXPECT_FALSE(t.finished());
    // The new length takes effect at the next tick, even one of no time: 1500 ms is then cut to 1
    // s.
    t.tick(Duration{});
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(t.elapsed(), Duration::from_secs(1));
    t.pause();
    t.reset();
    EXPECT_EQ(t.elapsed(), Duration{});
    EXPECT_FALSE(t.finished());
    EXPECT_TRUE(t.paused());
    EXPECT_EQ(t.duration(), Duration::from_secs(1));
}

TEST(VirtualTime, PausesAndCapsLongStalls) {
    Time<Virtual> v;
    v.advance_with_raw_delta(Duration::from_millis(10));
    v.pause();
    v.advance_with_raw_delta(Duration::from_millis(10));
    EXPECT_EQ(v.delta(), Duration{});
    v.unpause();
    // 3 s is capped at 250 ms. With the 10 ms before the pause and none during it, that makes 260.
    v.advance_with_raw_delta(Duration::from_secs(3));
    EXPECT_EQ(v.delta(), Duration::from_millis(250));
    EXPECT_EQ(v.elapsed(), Duration::from_millis(260));
    EXPECT_DOUBLE_EQ(v.elapsed_secs_f64(), 0.26);
}

}  // namespace
