/*
 * Turns stored video settings into values a window and renderer can act on, replacing unusable
 * ones with a fallback or the nearest allowed value. The methods are const and leave the settings
 * as stored, so a monitor index that is out of range now applies again once enough monitors are
 * present. The startup window and later mode changes are resolved separately but share that
 * monitor check.
 */
#include "qv_config/user_config/video.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv_config::user_config::video {

WindowModeChoice VideoSettings::window_mode_for(bool in_game, bool exclusive_allowed,
                                                std::size_t monitor_count) const {
  // Outside a game this setting wins over the chosen mode; windowed results name no monitor.
  if (!in_game && only_fullscreen_ingame) return {DisplayMode::Windowed, std::nullopt};
  if (std::holds_alternative<Windowed>(window_mode)) return {DisplayMode::Windowed, std::nullopt};
  // Fullscreen without permission for exclusive mode falls back to borderless.
  bool exclusive = exclusive_allowed && std::holds_alternative<Fullscreen>(window_mode);
  return {exclusive ? DisplayMode::ExclusiveFullscreen : DisplayMode::BorderlessFullscreen,
          monitor_index(monitor_count)};
}

InitialWindow VideoSettings::initial_window(std::size_t monitor_count) const {
  InitialWindow window;
  if (window_size) {
    window.size = *window_size;
    window.maximized = false;
  }
  // Exclusive mode is not chosen at startup: a Fullscreen setting opens borderless.
  bool windowed = only_fullscreen_ingame || std::holds_alternative<Windowed>(window_mode);
  window.mode = windowed ? DisplayMode::Windowed : DisplayMode::BorderlessFullscreen;
  window.monitor = monitor_index(monitor_count);
  window.vsync = vsync;
  return window;
}

std::optional<double> VideoSettings::frame_time_limit() const {
  // Zero means no limit, which also keeps the division below defined; 200 gives 0.005 s.
  if (!max_fps || *max_fps == 0) return std::nullopt;
  return 1.0 / static_cast<double>(*max_fps);
}

std::uint32_t VideoSettings::msaa_samples() const {
  switch (anti_aliasing) {
    case AntiAliasing::None: return 1;
    case AntiAliasing::Msaa2x: return 2;
    case AntiAliasing::Msaa4x: return 4;
    case AntiAliasing::Msaa8x: return 8;
  }
  return 1;
}

std::optional<std::uint32_t> VideoSettings::shadow_map_size() const {
  if (shadows == 0) return std::nullopt;
  return shadows == 1 ? 1024u : 4096u;
}

float VideoSettings::effective_render_scale() const {
  // std::clamp would pass NaN through, so non-finite values are caught first.
  if (!std::isfinite(render_scale) || render_scale <= 0.0f) return 1.0f;
  return std::clamp(render_scale, min_render_scale, max_render_scale);
}

std::uint16_t VideoSettings::effective_anisotropy() const {
  // Clamping first keeps std::bit_floor from returning 0, then the value rounds down to a power of
  // two: 0 gives 1, 6 gives 4, 40 gives 16.
  auto clamped = std::clamp<std::uint16_t>(anisotropic_filtering, 1, 16);
  return std::bit_floor(clamped);
}

std::optional<std::uint32_t> VideoSettings::monitor_index(std::size_t monitor_count) const {
  if (!monitor || *monitor >= monitor_count) return std::nullopt;
  return monitor;
}

}  // namespace qv_config::user_config::video
