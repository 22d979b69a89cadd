#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "qv_config/meta.hpp"

namespace qv_config::user_config::video {

enum class AntiAliasing : std::uint8_t { None, Msaa2x, Msaa4x, Msaa8x };

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// A normal window.
struct Windowed {
  friend bool operator==(const Windowed&, const Windowed&) = default;
};
// Borderless fullscreen on the chosen monitor.
struct BorderlessWindow {
  friend bool operator==(const BorderlessWindow&, const BorderlessWindow&) = default;
};
// Exclusive fullscreen on the chosen monitor, with the video mode closest to `size`, or the
// monitor's current one when absent; borderless whenever exclusive fullscreen is not allowed.
struct Fullscreen {
  std::optional<WindowSize> size;

  friend bool operator==(const Fullscreen&, const Fullscreen&) = default;
};

struct QvWindowMode : std::variant<Windowed, BorderlessWindow, Fullscreen> {
  using variant::variant;
};

// How the window should be shown right now; the window layer turns it into its own description.
enum class DisplayMode : std::uint8_t { Windowed, BorderlessFullscreen, ExclusiveFullscreen };

struct WindowModeChoice {
  DisplayMode mode = DisplayMode::Windowed;
  // Fullscreen modes: the monitor by its stored index; absent means the monitor the window is on.
  std::optional<std::uint32_t> monitor;

  friend bool operator==(const WindowModeChoice&, const WindowModeChoice&) = default;
};

struct InitialWindow {
  WindowSize size{1280, 720};
  bool maximized = true;
  DisplayMode mode = DisplayMode::Windowed;  // never exclusive at start-up
  std::optional<std::uint32_t> monitor;      // fullscreen on it, or centred on it when windowed
  bool vsync = false;

  friend bool operator==(const InitialWindow&, const InitialWindow&) = default;
};

struct VideoSettings {
  std::optional<std::uint32_t> max_fps;
  AntiAliasing anti_aliasing = AntiAliasing::Msaa4x;
  std::uint8_t shadows = 1;
  bool bloom = true;
  bool vsync = false;
  float render_scale = 1.0f;
  std::uint16_t anisotropic_filtering = 16;
  std::optional<std::uint32_t> monitor;
  QvWindowMode window_mode = BorderlessWindow{};
  std::optional<WindowSize> window_size;  // absent: the window is maximized
  bool only_fullscreen_ingame = true;

  // `monitor_count` is how many monitors the system lists now: a stored index past them (a monitor
  // unplugged since) falls back to the monitor the window is on, or to the primary one at start-up.
  WindowModeChoice window_mode_for(bool in_game, bool exclusive_allowed,
                                   std::size_t monitor_count) const;
  InitialWindow initial_window(std::size_t monitor_count) const;

  // The stored values are kept as read, so the settings page shows them back unchanged; the
  // consumers go through these, which never hand out a value that would break the frame loop or
  // the renderer.

  // Seconds per frame for the frame limiter; absent when there is no cap (a cap of 0 included).
  std::optional<double> frame_time_limit() const;
  std::uint32_t msaa_samples() const;
  // Texels of the directional shadow map; absent when shadows are off.
  std::optional<std::uint32_t> shadow_map_size() const;
  // A finite scale within [min_render_scale, max_render_scale]; 1.0 for zero, negative or NaN.
  float effective_render_scale() const;
  // The largest power of two not above the stored value, within 1..16.
  std::uint16_t effective_anisotropy() const;
  // The stored monitor when the system lists that many monitors; absent otherwise.
  std::optional<std::uint32_t> monitor_index(std::size_t monitor_count) const;

  friend bool operator==(const VideoSettings&, const VideoSettings&) = default;
};

inline constexpr float min_render_scale = 0.1f;
inline constexpr float max_render_scale = 4.0f;

constexpr auto describe(meta::Of<AntiAliasing>) {
  using namespace meta;
  using E = AntiAliasing;
  return enumeration<E>("qv_config::user_config::video", "AntiAliasing", unit("None", E::None),
                        unit("Msaa2x", E::Msaa2x), unit("Msaa4x", E::Msaa4x),
                        unit("Msaa8x", E::Msaa8x));
}

constexpr auto describe(meta::Of<WindowSize>) {
  using namespace meta;
  return tuple_record<WindowSize>("qv_config::user_config::video", "WindowSize",
                                  &WindowSize::width, &WindowSize::height);
}

constexpr auto describe(meta::Of<QvWindowMode>) {
  using namespace meta;
  return tagged<QvWindowMode>("qv_config::user_config::video", "QvWindowMode",
                              adjacent("type", "value"), unit_variant<Windowed>("Windowed"),
                              unit_variant<BorderlessWindow>("BorderlessWindow"),
                              tuple_variant<Fullscreen>("Fullscreen", &Fullscreen::size));
}

constexpr auto describe(meta::Of<VideoSettings>) {
  using namespace meta;
  using R = VideoSettings;
  return record<R>("qv_config::user_config::video", "VideoSettings",
                   field("max_fps", &R::max_fps), field("anti_aliasing", &R::anti_aliasing),
                   field("shadows", &R::shadows), field("bloom", &R::bloom),
                   field("vsync", &R::vsync), field("render_scale", &R::render_scale),
                   field("anisotropic_filtering", &R::anisotropic_filtering),
                   field("monitor", &R::monitor), field("window_mode", &R::window_mode),
                   field("window_size", &R::window_size),
                   field("only_fullscreen_ingame", &R::only_fullscreen_ingame))
      .all_defaulted();
}

}  // namespace qv_config::user_config::video
