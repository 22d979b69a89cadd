/*
 * Checks how stored video settings turn into values the window and renderer can use. The first two
 * tests cover window mode, monitor and start-up window, which depend on the game state and the
 * number of monitors. The last one feeds out-of-range numbers through the accessors and expects a
 * usable value or an empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qv_config/user_config/video.hpp"

namespace qv_config::user_config::video {
namespace {

TEST(VideoWindowMode, FollowsTheDrillTheSettingsPageAndTheMonitorList) {
  struct Case {
    QvWindowMode mode;
    bool only_in_game;
    bool in_game;
    bool exclusive_allowed;
    DisplayMode expected;
  };
  const Fullscreen sized{WindowSize{1920, 1080}};
  // Each row is stored mode, fullscreen only in game, in game, exclusive allowed, expected mode.
  // With the second flag set and no game running, both fullscreen kinds fall back to Windowed.
  // Fullscreen without exclusive permission becomes borderless, and Windowed stays as it is.
  const Case cases[] = {
      {Fullscreen{}, true, false, true, DisplayMode::Windowed},
      {Fullscreen{}, true, true, true, DisplayMode::ExclusiveFullscreen},
      {Fullscreen{}, true, true, false, DisplayMode::BorderlessFullscreen},
      {sized, false, false, true, DisplayMode::ExclusiveFullscreen},
      {BorderlessWindow{}, false, false, false, DisplayMode::BorderlessFullscreen},
      {BorderlessWindow{}, true, false, true, DisplayMode::Windowed},
      {Windowed{}, false, true, true, DisplayMode::Windowed},
  };
  for (const auto& c : cases) {
    VideoSettings settings;
    settings.window_mode = c.mode;
    settings.only_fullscreen_ingame = c.only_in_game;
    settings.monitor = 1;
    // With two monitors the stored index 1 is the last valid one, so a non-windowed choice must
    // carry it through.
    auto choice = settings.window_mode_for(c.in_game, c.exclusive_allowed, 2);
    EXPECT_EQ(choice.mode, c.expected);
    if (choice.mode != DisplayMode::Windowed) {
      EXPECT_EQ(choice.monitor, 1u);
    }
  }

  VideoSettings unplugged;
  unplugged.window_mode = Fullscreen{};
  // Index 3 does not exist among two monitors: the mode is kept and just the monitor is dropped.
  unplugged.monitor = 3;
  EXPECT_EQ(unplugged.window_mode_for(true, true, 2),
            (WindowModeChoice{DisplayMode::ExclusiveFullscreen, std::nullopt}));
}

TEST(VideoInitialWindow, IsMaximizedWithoutASizeAndNeverExclusive) {
  VideoSettings defaults;
  EXPECT_EQ(defaults.initial_window(1),
            (InitialWindow{{1280, 720}, true, DisplayMode::Windowed, std::nullopt, false}));

  VideoSettings sized;
  sized.window_size = WindowSize{1600, 900};
  sized.only_fullscreen_ingame = false;
  sized.window_mode = Fullscreen{WindowSize{1920, 1080}};
  sized.monitor = 1;
  sized.vsync = true;
  // The window takes its 1600x900 from window_size, not the 1920x1080 inside the mode, and stored
  // Fullscreen starts as borderless.
  EXPECT_EQ(sized.initial_window(2),
            (InitialWindow{{1600, 900}, false, DisplayMode::BorderlessFullscreen, 1u, true}));
  EXPECT_EQ(sized.initial_window(1).monitor, std::nullopt);
}

TEST(VideoSafeValues, NothingStoredCanStallOrBreakTheRenderer) {
  VideoSettings v;
  EXPECT_EQ(v.frame_time_limit(), std::nullopt);
  v.max_fps = 0;
  EXPECT_EQ(v.frame_time_limit(), std::nullopt);
  v.max_fps = 250;
  // 1 / 250 is 0.004 seconds per frame; an unset or zero limit gave no value above.
  EXPECT_DOUBLE_EQ(*v.frame_time_limit(), 0.004);

  // Zero, negative, NaN and infinite scales fall back to 1, while finite positive ones are
  // clamped: 1e-6 rises to the minimum and 1000 drops to the maximum.
  const std::pair<float, float> scales[] = {
      {1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {-2.0f, 1.0f},
      {std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {std::numeric_limits<float>::infinity(), 1.0f}, {1e-6f, min_render_scale},
      {1000.0f, max_render_scale},
  };
  for (auto [stored, used] : scales) {
    v.render_scale = stored;
    EXPECT_EQ(v.effective_render_scale(), used) << stored;
  }

  // Values round down to a power of two between 1 and 16, so 3 gives 2, 12 gives 8 and 0 gives 1.
  const std::pair<std::uint16_t, std::uint16_t> anisotropy[] = {
      {0, 1}, {1, 1}, {2, 2}, {3, 2}, {12, 8}, {16, 16}, {17, 16}, {65535, 16}};
  for (auto [stored, used] : anisotropy) {
    v.anisotropic_filtering = stored;
    EXPECT_EQ(v.effective_anisotropy(), used) << stored;
  }

  // Level 0 means no shadow map, and levels past the table use the largest size, as 255 does.
  const std::pair<std::uint8_t, std::optional<std::uint32_t>> shadows[] = {
      {0, std::nullopt}, {1, 1024u}, {2, 4096u}, {255, 4096u}};
  for (auto [stored, size] : shadows) {
    v.shadows = stored;
    EXPECT_EQ(v.shadow_map_size(), size);
  }

  const std::pair<AntiAliasing, std::uint32_t> samples[] = {
      {AntiAliasing::None, 1}, {AntiAliasing::Msaa2x, 2}, {AntiAliasing::Msaa4x, 4},
      {AntiAliasing::Msaa8x, 8}};
  for (auto [aa, count] : samples) {
    v.anti_aliasing = aa;
    EXPECT_EQ(v.msaa_samples(), count);
  }

  v.monitor = 2;
  EXPECT_EQ(v.monitor_index(3), 2u);
  // An index equal to the monitor count is already one too far.
  EXPECT_EQ(v.monitor_index(2), std::nullopt);
  EXPECT_EQ(v.monitor_index(0), std::nullopt);
}

}  // namespace
}  // namespace qv_config::user_config::video
