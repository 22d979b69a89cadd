// The drill clock: its reset, the shot limit, the remaining-time text and the two ways a drill
// ends.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "drill_fixture.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/script/script.hpp"

using namespace drill_test;
using qv_config::game_config::GameSettings;
using qv_config::game_config::weapon::BurstFireConfig;

// Checks the drill clock on two levels. Most cases set fields on a bare GameDuration, or build
// settings, and compare one computed value; the others run a DrillApp in 10 ms frames, where the
// clock and the drill's phase act on each other. In those, play() must come first, because it
// leaves the app one frame into play with the clock already ticking. The shot limit is duration
// times rounds per minute over 60, times the burst count: 60 s at 600 with bursts of 3 gives 1800.
TEST(GameDuration, ShotLimitIsTheDrillsShotsSaturated) {
    struct Case {
        double duration;
        double fire_rate;
        std::optional<std::uint32_t> burst;
        std::uint32_t limit;
    };
    // NaN fails every ordered comparison, so a plain range check could let it through to the
    // integer conversion; the expected limit for it is 0, as for a negative duration.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::initializer_list<Case>{
             {60.0, 600.0, std::nullopt, 600},
             {60.0, 600.0, 3u, 1800},
             {1.0, 59.0, std::nullopt, 0},  // fractions are cut off
             {-5.0, 600.0, std::nullopt, 0},
             {nan, 600.0, std::nullopt, 0},
             {1e12, 6000.0, std::nullopt, std::numeric_limits<std::uint32_t>::max()},
         }) {
        SCOPED_TRACE(c.duration);
        GameSettings settings;
        settings.duration = c.duration;
        settings.weapon.fire_rate = c.fire_rate;
        if (c.burst) settings.weapon.burst_fire = BurstFireConfig{.count = *c.burst};
        EXPECT_EQ(drill::shot_limit(settings), c.limit);
    }
}

TEST(GameDuration, ResetGivesAFreshClockAndKeepsWhatOutlivesARun) {
    GameSettings settings;
    settings.duration = 42.5;
    drill::GameDuration clock;
    // Every field that reset touches or must keep is moved off its default first, so a value that
    // merely stayed at its default cannot pass.
    clock.countdown_started = true;
    clock.paused = true;
    clock.play_time = Duration::from_secs(9);
    clock.timer.tick(Duration::from_secs(3));
    quorvex::launch::LaunchOptions launch;
    clock.reset(settings, launch);
    // With the launch flag unset the countdown lasts one second; the second reset below, with the
    // flag set, makes it zero.
    EXPECT_EQ(clock.countdown.duration(), Duration::from_secs(1));
    EXPECT_EQ(clock.timer.duration(), Duration::from_millis(42500));
    EXPECT_EQ(clock.timer.elapsed(), Duration());
    EXPECT_FALSE(clock.paused);
    // The started flag and the played time must survive: a restart counts down without a new press
    // because of the first.
    EXPECT_TRUE(clock.countdown_started);
    EXPECT_EQ(clock.play_time, Duration::from_secs(9));

    launch.flag = true;
    clock.reset(settings, launch);
    EXPECT_EQ(clock.countdown.duration(), Duration());
}

TEST(GameDuration, RemainingText) {
    struct Case {
        double left;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {60.0, "1:00"}, {1.5, "0:01"}, {0.95, "0.9"}, {0.0, "0.0"}, {65.0, "1:05"}, {720.0, "12:00"}}) {
        // From a minute down to 1.5 s the text is minutes and two-digit seconds, below a second it
        // is tenths. Both are cut, not rounded: 1.5 gives 0:01 and 0.95 gives 0.9.
        drill::GameDuration clock;
        clock.timer = Timer(Duration::from_secs(800), TimerMode::Once);
        clock.timer.tick(Duration::from_secs_f64(800.0 - c.left));
        EXPECT_EQ(clock.remaining_text(), c.text) << c.left;
    }
}

TEST(GameDuration, PausedClockStandsStillButAFinishedOneStillEndsTheDrill) {
    DrillApp drill([] {
        GameSettings settings;
        settings.duration = 0.05;
        return settings;
    }());
    drill.play();
    drill.clock().paused = true;
    // Taken after play(), so it already holds the first frame of play.
    const Duration held = drill.clock().timer.elapsed();
    drill.frames(3);
    EXPECT_EQ(drill.clock().timer.elapsed(), held);
    EXPECT_EQ(drill.phase(), state::GamePhase::Play);

    // Ticking the timer by hand passes its 0.05 s length while the pause flag is still set. One
    // frame notices the finished timer and the next applies the phase change.
    drill.clock().timer.tick(Duration::from_secs(1));
    drill.frames(2);
    EXPECT_EQ(drill.phase(), state::GamePhase::PostGame);
}

// Presses are held back for two seconds of frame time after a drill's end, and never before one.
TEST(GameDuration, PressesAreHeldForTwoSecondsAfterTheEnd) {
    // The hold is the end time plus two seconds minus now, never below zero: an end at 10 s seen
    // at 11.5 s leaves 500 ms, and at exactly 12 s nothing is left.
    const struct {
        std::optional<Duration> ended_at;
        Duration now;
        Duration held;
    } cases[] = {
        {std::nullopt, Duration::from_secs(100), Duration{}},
        {Duration::from_secs(10), Duration::from_secs(10), Duration::from_secs(2)},
        {Duration::from_secs(10), Duration::from_millis(11'500), Duration::from_millis(500)},
        {Duration::from_secs(10), Duration::from_secs(12), Duration{}},
        {Duration::from_secs(10), Duration::from_secs(40), Duration{}},
    };
    for (const auto& c : cases) {
        drill::GameDuration clock;
        clock.ended_at = c.ended_at;
        EXPECT_EQ(clock.presses_held_for(c.now), c.held) << c.now.as_secs_f64();
    }
}

TEST(GameDuration, EndGameActionRecordsTheFullLengthPlusOneFrame) {
    GameSettings settings;
    settings.duration = 60.0;
    settings.dynamic_actions = {qv_config::game_config::action::ScriptRule{
        qv_config::game_config::action::AbsoluteTime{0.5}, {qv_config::game_config::action::EndGame{}}, 1}};
    DrillApp drill(settings);
    drill.play();
    // Sixty frames are 0.6 s, enough to pass the rule's 0.5 s and far short of the 60 s length, so
    // the clock itself cannot have ended the drill.
    drill.frames(60);
    EXPECT_EQ(drill.phase(), state::GamePhase::PostGame);
    // The rule fired at 0.5 s of drill time: the played time is recorded as for a clock that ran
    // out, the full minute plus the frame the drill ended in.
    EXPECT_LT(drill.clock().timer.elapsed(), Duration::from_secs(1));
    EXPECT_EQ(drill.clock().play_time, Duration::from_secs(60) + Duration::from_millis(10));
}
