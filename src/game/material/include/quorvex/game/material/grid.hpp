#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/asset/image.hpp"

namespace qv_config::user_config {
struct ThemeSettings;
}

namespace quorvex::game::material::grid {

inline constexpr std::uint32_t grid_size = 1024;

// Fills level 0 with wall-coloured tiles framed by `thickness` pixels of line colour on every
// side. Colours are sRGB RGBA bytes. A thickness of the width or more makes everything line.
void draw_grid_pixels(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t (&wall)[4], const std::uint8_t (&line)[4], std::uint32_t thickness);

// The 1024 x 1024 grid image of the walls, with its CPU copy and full mip chain; the bytes hold
// the theme's sRGB values and are read without sRGB decoding.
engine::asset::Image make_grid_image(const qv_config::user_config::ThemeSettings& theme);

// Redraws an existing grid image in place for a new theme, mip chain included; its size, format
// and sampler stay. The image must still hold its CPU copy.
void draw_grid_image(const qv_config::user_config::ThemeSettings& theme, engine::asset::Image& image);

} // namespace quorvex::game::material::grid
