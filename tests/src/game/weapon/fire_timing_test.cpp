// When the weapon fires: the due-shot rule on a fixed clock, the rate kept over long holds while
// frames are shorter than the interval and one shot a frame below that, the trigger rules and
// bursts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "weapon_fixture.hpp"

namespace {

using namespace weapon_test;
using engine::Duration;

struct DueCase {
  std::string name;
  double fire_rate;
  std::optional<double> ads_modifier;
  std::optional<wc::BurstFireConfig> burst;
  std::uint32_t remaining_burst_shots;
  double last_shot_time, now, delta;
  float zoom;
  std::optional<ShotTime> expected;
};

TEST(NextShot, CaseTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const wc::BurstFireConfig burst3{.count = 3, .delay = 0.125};
  const DueCase cases[] = {
      {"interval not yet strictly passed", 600, {}, {}, 0, 5.0, 5.1, 0.016, 0, std::nullopt},
      {"due inside the frame counts when due", 600, {}, {}, 0, 5.0, 5.11, 0.016, 0, ShotTime{5.1, false}},
      {"after a pause counts from the frame start", 600, {}, {}, 0, 1.0, 9.0, 0.016, 0,
       ShotTime{8.984, false}},
      {"sights fully up slow the rate", 600, 0.5, {}, 0, 5.0, 5.15, 0.016, 1.0f, std::nullopt},
      {"sights fully up, slower interval passed", 600, 0.5, {}, 0, 5.0, 5.21, 0.016, 1.0f,
       ShotTime{5.2, false}},
      {"sights coming up keep the hip rate", 600, 0.5, {}, 0, 5.0, 5.15, 0.016, 0.99f,
       ShotTime{5.134, false}},
      {"a NaN zoom keeps the hip rate", 600, 0.5, {}, 0, 5.0, 5.15, 0.016, fnan, ShotTime{5.134, false}},
      {"no sights record: zoom plays no part", 600, {}, {}, 0, 5.0, 5.15, 0.016, 1.0f,
       ShotTime{5.134, false}},
      {"fire rate 0 never fires", 0, {}, {}, 0, -1000.0, 1e9, 0.016, 0, std::nullopt},
      {"a NaN frame start takes the due time", 600, {}, {}, 0, 5.0, 5.3, nan, 0, ShotTime{5.1, false}},
      {"burst follow-up not strictly due", 60, {}, burst3, 2, 1.0, 1.125, 0.016, 0, std::nullopt},
      {"first burst follow-up", 60, {}, burst3, 2, 1.0, 1.13, 0.016, 0, ShotTime{1.125, true}},
      {"second burst follow-up", 60, {}, burst3, 1, 1.0, 1.26, 0.016, 0, ShotTime{1.25, true}},
      {"no follow-up without a running burst", 60, {}, burst3, 0, 1.0, 1.5, 0.016, 0, std::nullopt},
      {"the interval beats a follow-up", 600, {}, wc::BurstFireConfig{.count = 3, .delay = 0.2}, 2, 1.0,
       1.11, 0.016, 0, ShotTime{1.1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = rifle(c.fire_rate);
    if (c.ads_modifier) {
      config.ads = wc::WeaponConfigAds{};
      config.ads->fire_rate_modifier = *c.ads_modifier;
    }
    config.burst_fire = c.burst;
    WeaponState weapon(config);
    weapon.last_shot_time = c.last_shot_time;
    weapon.remaining_burst_shots = c.remaining_burst_shots;
    const auto shot = weapon.next_shot(c.now, c.delta, c.zoom);
    ASSERT_EQ(shot.has_value(), c.expected.has_value());
    if (shot) {
      EXPECT_NEAR(shot->time, c.expected->time, 1e-12);
      EXPECT_EQ(shot->burst, c.expected->burst);
    }
  }
}

// Frame lengths of one test run: all `longest`, or drawn at random up to it.
struct FramePace {
  std::string name;
  Duration longest;
  bool jittered;
};

TEST(FireTiming, HeldTriggerKeepsTheRateWhileFramesAreShorterThanTheInterval) {
  const FramePace paces[] = {
      {"60 fps", Duration::from_secs_f64(1.0 / 60.0), false},
      {"144 fps", Duration::from_secs_f64(1.0 / 144.0), false},
      {"1000 fps", Duration::from_millis(1), false},
      {"jittered 2-30 ms", Duration::from_millis(30), true},
  };
  for (const auto& pace : paces) {
    for (double rate : {600.0, 857.0, 1200.0, 6000.0}) {
      const double interval = 60.0 / rate;
      if (interval <= pace.longest.as_secs_f64()) continue;
      SCOPED_TRACE(pace.name + " at " + std::to_string(rate) + " rounds per minute");
      Loadout loadout(rifle(rate));
      Clock clock;
      std::mt19937 rng(7);
      std::vector<ShotTime> shots;
      std::uint32_t most_in_a_frame = 0;
      for (Trigger trigger = pressed; clock.now() < 120.013; trigger = held) {
        const Duration delta =
            pace.jittered ? Duration::from_micros(std::uniform_int_distribution<int>(2'000, 30'000)(rng))
                          : pace.longest;
        most_in_a_frame = std::max(most_in_a_frame, frame(loadout, clock, delta, trigger, &shots).shots);
      }
      ASSERT_GT(shots.size(), 2u);
      EXPECT_EQ(most_in_a_frame, 1u);
      // No drift: the press fired at the start of its frame (time 0), each later shot one
      // interval after the one before, in the frame that passes its due time; every minute of
      // the hold holds exactly `rate` shots.
      EXPECT_EQ(shots[0].time, 0.0);
      int off_beat = 0;
      for (std::size_t i = 1; i < shots.size(); ++i) {
        off_beat += std::abs(shots[i].time - shots[i - 1].time - interval) > 1e-9;
      }
      EXPECT_EQ(off_beat, 0);
      const double due = clock.now() / interval;
      ASSERT_GT(std::abs(due - std::round(due)), 1e-6) << "the hold ends on a shot's due time";
      EXPECT_EQ(shots.size(), static_cast<std::size_t>(std::floor(due)) + 1);
      const auto in_a_minute = std::count_if(shots.begin(), shots.end(), [](const ShotTime& s) {
        return s.time < 60.0 - 1e-9;
      });
      EXPECT_EQ(in_a_minute, static_cast<long>(rate));
    }
  }
}

// Frames as long as the interval or longer: one shot a frame, the frame rate caps the fire rate
// and no shot is caught up. A hold that the frames keep up with is in the table for contrast.
TEST(FireTiming, HeldTriggerFiresAtMostOnceAFrame) {
  struct Case {
    std::string name;
    double rate;
    Duration frame_time;
    int frames;
    std::size_t expected;
  };
  const Case cases[] = {
      {"1200 rpm at 10 fps", 1200.0, Duration::from_millis(100), 30, 30},
      {"1200 rpm at 15 fps", 1200.0, Duration::from_secs_f64(1.0 / 15.0), 45, 45},
      {"1200 rpm at 20 fps, the weapon's own rate", 1200.0, Duration::from_millis(50), 60, 60},
      {"6000 rpm at 60 fps", 6000.0, Duration::from_secs_f64(1.0 / 60.0), 60, 60},
      {"6000 rpm at 30 fps", 6000.0, Duration::from_secs_f64(1.0 / 30.0), 90, 90},
      {"3000 rpm at 4 fps", 3000.0, Duration::from_millis(250), 8, 8},
      {"1200 rpm at 144 fps keeps its rate", 1200.0, Duration::from_secs_f64(1.0 / 144.0), 450, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loadout loadout(rifle(c.rate));
    Clock clock;
    std::vector<ShotTime> shots;
    std::uint32_t most_in_a_frame = 0;
    std::vector<double> frame_starts;
    Trigger trigger = pressed;
    for (int i = 0; i < c.frames; ++i, trigger = held) {
      frame_starts.push_back(clock.now());
      most_in_a_frame = std::max(most_in_a_frame, frame(loadout, clock, c.frame_time, trigger, &shots).shots);
    }
    EXPECT_EQ(most_in_a_frame, 1u);
    EXPECT_EQ(shots.size(), c.expected);
    if (60.0 / c.rate <= c.frame_time.as_secs_f64()) {
      // Each shot counts at the start of its frame: the cadence restarts there.
      int off_start = 0;
      for (std::size_t i = 0; i < std::min(shots.size(), frame_starts.size()); ++i)
        off_start += std::abs(shots[i].time - frame_starts[i]) > 1e-9;
      EXPECT_EQ(off_start, 0);
    }
  }
}

TEST(FireTiming, PressAndReleaseInsideOneFrameFiresOnce) {
  for (bool automatic : {true, false}) {
    for (Trigger tap : {tapped, pressed}) {
      SCOPED_TRACE(testing::Message() << (automatic ? "automatic" : "semi-automatic")
                                      << (tap.held ? ", read as pressed" : ", read as released"));
      // Even when several shots of the rate would fit into the frame.
      Loadout loadout(rifle(6000.0, automatic));
      Clock clock;
      frame(loadout, clock, Duration::from_millis(100), released);
      EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), tap).shots, 1u);
      EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), released).shots, 0u);
      EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), tap).shots, 1u);
    }
  }
}

TEST(FireTiming, TriggerRules) {
  // Semi-automatic: holding fires once; the next shot needs a new press and the interval.
  Loadout semi(rifle(600.0, false));
  Clock clock;
  const Duration frame_16ms = Duration::from_millis(16);
  EXPECT_EQ(frame(semi, clock, frame_16ms, pressed).shots, 1u);
  std::uint32_t held_shots = 0;
  for (int i = 0; i < 60; ++i) held_shots += frame(semi, clock, frame_16ms, held).shots;
  EXPECT_EQ(held_shots, 0u);
  EXPECT_EQ(frame(semi, clock, frame_16ms, pressed).shots, 1u);
  // A press before the interval has passed is lost, not stored.
  EXPECT_EQ(frame(semi, clock, frame_16ms, pressed).shots, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(frame(semi, clock, frame_16ms, released).shots, 0u);

  // Automatic: a fresh press after a long pause restarts the cadence at the frame start.
  Loadout automatic(rifle(600.0));
  Clock auto_clock;
  std::vector<ShotTime> shots;
  frame(automatic, auto_clock, Duration::from_secs(5), released);
  frame(automatic, auto_clock, frame_16ms, pressed, &shots);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NEAR(shots[0].time, 5.0, 1e-12);
}

TEST(FireTiming, ShotLimitStopsFiring) {
  Loadout loadout(rifle(6000.0));
  Clock clock;
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(100), pressed).shots, 1u);
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(100), held, nullptr, 0, 3).shots, 1u);
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(100), held, nullptr, 0, 0).shots, 0u);
}

TEST(FireTiming, EndlessRatesFireOnceAFrame) {
  // The drill check refuses these rates; a weapon built past it still fires once a frame.
  for (double rate : {std::numeric_limits<double>::infinity(), 1e300}) {
    Loadout loadout(rifle(rate));
    Clock clock;
    EXPECT_EQ(frame(loadout, clock, Duration::from_millis(16), pressed).shots, 1u);
    EXPECT_EQ(frame(loadout, clock, Duration::from_millis(16), held).shots, 1u);
    EXPECT_EQ(frame(loadout, clock, Duration::from_millis(16), held).shots, 1u);
  }
}

// Bursts on a 1000 fps clock, so that each follow-up fires in the millisecond it falls due.
struct BurstRun {
  Loadout loadout;
  Clock clock;
  std::vector<ShotTime> shots;
  std::uint32_t empties = 0;

  explicit BurstRun(wc::WeaponConfig config) : loadout(std::move(config)) {}
  void run(double until, Trigger first, Trigger rest = released) {
    for (Trigger t = first; clock.now() < until - 1e-9; t = rest) {
      empties += frame(loadout, clock, Duration::from_millis(1), t, &shots).clip_empties;
    }
  }
  WeaponState& weapon() { return loadout.current_mut(); }
};

TEST(Bursts, FollowUpsFireWithoutTheTrigger) {
  auto config = rifle(60.0, false);
  config.burst_fire = wc::BurstFireConfig{.count = 3, .delay = 0.1};
  BurstRun run(config);
  run.run(0.5, tapped);
  ASSERT_EQ(run.shots.size(), 3u);
  EXPECT_FALSE(run.shots[0].burst);
  EXPECT_NEAR(run.shots[1].time, run.shots[0].time + 0.1, 1e-12);
  EXPECT_TRUE(run.shots[1].burst);
  EXPECT_NEAR(run.shots[2].time, run.shots[0].time + 0.2, 1e-12);
  EXPECT_EQ(run.weapon().remaining_burst_shots, 0u);
  // The next burst needs the trigger and more than one second since the first shot.
  run.run(1.0, tapped);
  EXPECT_EQ(run.shots.size(), 3u);
  run.run(1.05, tapped);
  EXPECT_EQ(run.shots.size(), 4u);
}

TEST(Bursts, FollowUpsShorterThanAFrameFireOneAFrame) {
  auto config = rifle(60.0, false);
  config.burst_fire = wc::BurstFireConfig{.count = 3, .delay = 0.01};
  Loadout loadout(config);
  Clock clock;
  std::vector<ShotTime> shots;
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), tapped, &shots).shots, 1u);
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), released, &shots).shots, 1u);
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), released, &shots).shots, 1u);
  EXPECT_EQ(frame(loadout, clock, Duration::from_millis(50), released, &shots).shots, 0u);
  ASSERT_EQ(shots.size(), 3u);
  // The follow-ups keep their own times within the burst.
  EXPECT_NEAR(shots[1].time, shots[0].time + 0.01, 1e-12);
  EXPECT_NEAR(shots[2].time, shots[0].time + 0.02, 1e-12);
}

TEST(Bursts, CountOneAndCountZeroHaveNoFollowUps) {
  for (std::uint32_t count : {1u, 0u}) {
    SCOPED_TRACE(count);
    auto config = rifle(60.0, false);
    config.burst_fire = wc::BurstFireConfig{.count = count, .delay = 0.1};
    BurstRun run(config);
    run.run(0.9, tapped);
    EXPECT_EQ(run.shots.size(), 1u);
    EXPECT_EQ(run.weapon().remaining_burst_shots, 0u);
  }
}

TEST(Bursts, IntervalShorterThanTheBurstKeepsFiringUntilTheClipEmpties) {
  auto config = rifle(600.0, false);
  config.burst_fire = wc::BurstFireConfig{.count = 3, .delay = 0.2};
  config.clip = wc::ClipConfig{.size = 25, .reload_time = 1.0};
  BurstRun run(config);
  run.run(1.05, tapped);
  // Every interval shot restarts the burst: one shot each 0.1 s, no follow-up ever fires.
  EXPECT_EQ(run.shots.size(), 11u);
  EXPECT_TRUE(std::none_of(run.shots.begin(), run.shots.end(), [](auto& s) { return s.burst; }));
  run.run(3.0, released);
  EXPECT_EQ(run.shots.size(), 25u);
  EXPECT_EQ(run.empties, 1u);
}

TEST(Bursts, AnEmptyClipEndsTheBurst) {
  // Two rounds left: the interval shot and one follow-up.
  auto config = rifle(60.0, false);
  config.burst_fire = wc::BurstFireConfig{.count = 3, .delay = 0.1};
  config.clip = wc::ClipConfig{.size = 2, .reload_time = 0.5};
  BurstRun two(config);
  two.run(0.5, tapped);
  EXPECT_EQ(two.shots.size(), 2u);
  EXPECT_EQ(two.empties, 1u);
  EXPECT_EQ(two.weapon().remaining_burst_shots, 0u);

  // One round: the shot empties the clip and leaves no burst to resume after the reload.
  config.clip->size = 1;
  BurstRun one(config);
  one.run(0.5, tapped);
  EXPECT_EQ(one.shots.size(), 1u);
  EXPECT_EQ(one.empties, 1u);
  EXPECT_EQ(one.weapon().remaining_burst_shots, 0u);
  one.weapon().reload.tick(Duration::from_secs(1));
  one.weapon().remaining = 1;
  one.run(2.0, released);
  EXPECT_EQ(one.shots.size(), 1u);
}

}  // namespace
