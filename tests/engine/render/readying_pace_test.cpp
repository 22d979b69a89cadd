#include "engine/render/frame/readying_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace engine::render {
namespace {

using std::chrono::milliseconds;

struct PaceCase {
  const char* name;
  std::vector<int> costs;     // of the things to ready, in the order they come, in ms
  int budget;                 // ms
  std::vector<int> per_frame; // how many each covered frame readies, until none is left
};

class ReadyingPaceTable : public ::testing::TestWithParam<PaceCase> {};

// Covered frames on a fake clock, one after the other, each readying what the pace lets it.
TEST_P(ReadyingPaceTable, ReadiesAsManyAFrameAsTheRecentOnesLet) {
  const PaceCase& c = GetParam();
  ReadyingPace pace;
  ReadyingClock::time_point now{};
  std::size_t next = 0;
  std::vector<int> per_frame;
  while (next < c.costs.size() && per_frame.size() < 20) {
    ReadyingFrame frame{now};
    int readied = 0;
    while (next < c.costs.size() && take_ready_slot(pace, frame, now, milliseconds(c.budget))) {
      now += milliseconds(c.costs[next++]);
      ++readied;
    }
    EXPECT_EQ(frame.refused, next < c.costs.size()) << "frame " << per_frame.size();
    per_frame.push_back(readied);
    now += milliseconds(1);  // the present between two frames
  }
  EXPECT_EQ(per_frame, c.per_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Readying, ReadyingPaceTable,
    ::testing::Values(
        // Each would end within the budget: as many as fit.
        PaceCase{"quick_ones", std::vector<int>(10, 20), 100, {4, 4, 2}},
        // One slow outlier first: a few frames ready one thing each while its estimate halves,
        // then they ready as many as fit again.
        PaceCase{"one_slow_outlier", [] {
                   std::vector<int> costs(17, 20);
                   costs.insert(costs.begin(), 800);
                   return costs;
                 }(),
                 100, {1, 1, 1, 1, 4, 4, 4, 2}},
        // A quick start does not let a long compile begin near the budget's end, and compiles
        // that stay slow keep every frame at one.
        PaceCase{"slow_ones_after_a_quick_start", {5, 300, 300, 300}, 100, {2, 1, 1}},
        // No budget: one a frame, however quick.
        PaceCase{"no_budget", {1, 1, 1}, 0, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::render
