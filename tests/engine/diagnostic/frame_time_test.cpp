/*
 * Feeds frame durations in seconds to the diagnostics and checks the frame rate and frame time
 * derived from them: latest value, plain average and smoothed value. The durations are passed in,
 * so the results do not depend on the machine's speed.
 */
#include "engine/diagnostic/frame_time.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::diagnostic::FrameTimeDiagnostics;

TEST(FrameTimeDiagnostics, KeepsTheLast120FramesAndSmoothsWithTwoOver121) {
    FrameTimeDiagnostics diagnostics;
    // A frame of zero length is counted but gives no rate, which would mean dividing by zero.
    diagnostics.record_frame(0.0);
    EXPECT_EQ(diagnostics.frame_count(), 1u);
    EXPECT_FALSE(diagnostics.fps().smoothed());

    // The first real sample becomes the smoothed value as it is, with no pull towards zero.
    diagnostics.record_frame(1.0 / 100);
    EXPECT_DOUBLE_EQ(*diagnostics.fps().smoothed(), 100.0);
    EXPECT_DOUBLE_EQ(*diagnostics.frame_time_ms().smoothed(), 10.0);

    diagnostics.record_frame(1.0 / 50);
    const double alpha = 2.0 / 121.0;
    // The step is 2/121 of the gap of 50, so 100 falls to about 99.17.
    EXPECT_DOUBLE_EQ(*diagnostics.fps().smoothed(), 100.0 + alpha * (50.0 - 100.0));
    EXPECT_DOUBLE_EQ(*diagnostics.frame_time_ms().value(), 20.0);

    for (int i = 0; i < 200; ++i) {
        diagnostics.record_frame(1.0 / 200);
    }
    EXPECT_EQ(diagnostics.fps().history().size(), 120u);
    // The 200 equal frames have pushed the two earlier samples out of the 120 kept.
    EXPECT_NEAR(*diagnostics.fps().average(), 200.0, 1e-9);
    EXPECT_EQ(diagnostics.frame_count(), 203u);
    // Each equal frame closes the same share of the remaining gap.
    const double before = 100.0 + alpha * (50.0 - 100.0);
    // Unlike the average, the smoothed value still feels the old frames: about 3.6% of the gap
    // remains, which leaves it near 196.4.
    EXPECT_NEAR(*diagnostics.fps().smoothed(), 200.0 + (before - 200.0) * std::pow(1 - alpha, 200),
                1e-9);
}

TEST(FrameTimeDiagnostics, RestartForgetsTheEarlierFrames) {
    FrameTimeDiagnostics diagnostics;
    for (int i = 0; i < 120; ++i) diagnostics.record_frame(1.0 / 144);
    diagnostics.restart();
    EXPECT_TRUE(diagnostics.fps().history().empty());
    EXPECT_FALSE(diagnostics.fps().average());
    EXPECT_FALSE(diagnostics.frame_time_ms().smoothed());
    diagnostics.record_frame(1.0 / 6);
    diagnostics.record_frame(1.0 / 6);
    EXPECT_NEAR(*diagnostics.fps().average(), 6.0, 1e-9);
    EXPECT_NEAR(*diagnostics.fps().smoothed(), 6.0, 1e-9);
    EXPECT_NEAR(*diagnostics.frame_time_ms().average(), 1000.0 / 6, 1e-9);
    // The count goes on through a restart: 120 frames before it and 2 after.
    EXPECT_EQ(diagnostics.frame_count(), 122u);
}

} // namespace
