#pragma once

// How many program builds and first draws a covered frame takes on, judged on a clock passed in.

#include <chrono>
#include <cstdint>

namespace engine::render {

using ReadyingClock = std::chrono::steady_clock;

// What one build or first draw is expected to take, from those measured so far: the latest, or
// half the estimate before it when that is longer. A run of slow compiles (a first run, with no
// shader cache) keeps it high; one slow outlier is forgotten within a few quicker ones after it.
class ReadyingPace {
 public:
  void record(ReadyingClock::duration took);
  ReadyingClock::duration estimate() const { return estimate_; }

 private:
  ReadyingClock::duration estimate_{};
};

// The builds and first draws of one covered frame.
struct ReadyingFrame {
  ReadyingClock::time_point began;
  std::uint32_t readied = 0;
  ReadyingClock::time_point last;  // when the latest of them began
  bool refused = false;            // the budget is spent: the rest waits for the next covered frame
};

// Whether `frame` takes one more at `now`. The first always goes; each later one measures the one
// before it and goes only while it would end within `budget` of the frame's start, as far as the
// pace's estimate tells, so that a quick start does not let a long compile begin at the budget's
// end. Once refused, the frame takes no more.
bool take_ready_slot(ReadyingPace& pace, ReadyingFrame& frame, ReadyingClock::time_point now,
                     ReadyingClock::duration budget);

}  // namespace engine::render
