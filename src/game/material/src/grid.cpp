/*
 * Paints the wall texture from the theme: one framed tile at full size, followed by its mip chain.
 * make_grid_image builds a new image with its sampler, while draw_grid_image repaints an existing
 * one after a theme change. Both draw level 0 before generating mips, because the smaller levels
 * are computed from it.
 */
#include "quorvex/game/material/grid.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/ecs/entity.hpp"
#include "mipmap_generator/mipmap_generator.hpp"
#include "qv_config/user_config/user_config.hpp"

namespace quorvex::game::material::grid {

namespace {

// Clamping comes before the cast, as a value outside 0 to 1 would not fit a byte. Rounding takes
// 0.5 to 127.5 and then 128.
void color_bytes(const qv_config::color_format::Color& color, std::uint8_t (&out)[4]) {
    auto srgb = color.to_srgb();
    const float channels[4] = {srgb.c0, srgb.c1, srgb.c2, srgb.alpha};
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(channels[i], 0.0f, 1.0f) * 255.0f));
}

void generate_mips(engine::asset::Image& image) {
    mipmap_generator::MipmapSettings settings;
    settings.filter = mipmap_generator::MipFilter::Triangle;
    // Lets the chain run down to a single pixel: 1024 halves ten times, giving 11 levels.
    settings.min_mip_size = 1;
    if (auto ok = mipmap_generator::generate_mips_texture(image, settings); !ok)
        engine::panic("the grid image's mip chain cannot be made: " + ok.error().message);
}

void draw_level0(const qv_config::user_config::ThemeSettings& theme, engine::asset::Image& image) {
    std::uint8_t wall[4], line[4];
    color_bytes(theme.wall_color, wall);
    color_bytes(theme.line_color, line);
    // Needs `data` to be engaged and sized for level 0; both callers see to that.
    draw_grid_pixels(*image.data, image.width, image.height, wall, line, theme.line_thickness);
}

} // namespace

// `pixels` must hold at least width * height * 4 bytes, in rows without padding.
void draw_grid_pixels(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t (&wall)[4], const std::uint8_t (&line)[4], std::uint32_t thickness) {
    if (width == 0 || height == 0) return;
    // Unsigned on purpose: a thickness past the size wraps these round, and every pixel is line.
    const std::uint32_t right = width - thickness;
    const std::uint32_t bottom = height - thickness;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Widened before multiplying, so the offset isn't computed in 32 bits.
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            bool is_line = y < thickness || x < thickness || x >= right || y >= bottom;
            std::copy_n(is_line ? line : wall, 4, row + static_cast<std::size_t>(x) * 4);
        }
    }
}

engine::asset::Image make_grid_image(const qv_config::user_config::ThemeSettings& theme) {
    engine::asset::Image image;
    image.width = grid_size;
    image.height = grid_size;
    image.format = engine::asset::TextureFormat::Rgba8Unorm;
    image.data.emplace(static_cast<std::size_t>(grid_size) * grid_size * 4, std::uint8_t{0});
    draw_level0(theme, image);
    engine::asset::SamplerDescriptor sampler;
    // Repeating lets one tile cover a wall of any size.
    sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = engine::asset::AddressMode::Repeat;
    sampler.mag_filter = sampler.min_filter = sampler.mipmap_filter = engine::asset::FilterMode::Linear;
    sampler.lod_min_clamp = 0.0f;
    sampler.lod_max_clamp = 32.0f;
    // Anisotropic filtering requires the three filters above to be linear.
    sampler.anisotropy_clamp = 16;
    image.sampler = sampler;
    // The CPU copy is released after upload, which is why draw_grid_image may find no data.
    image.keep_data_after_upload = false;
    generate_mips(image);
    return image;
}

void draw_grid_image(const qv_config::user_config::ThemeSettings& theme, engine::asset::Image& image) {
    // The renderer let go of the last picture once it had it on the GPU.
    if (!image.data) image.data.emplace();
    // Cuts the buffer back to level 0 if it still holds the old chain, or allocates it if it was
    // empty; a 1024 image needs 4,194,304 bytes.
    image.data->resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // Has to match the shortened buffer before the new chain is generated.
    image.mip_level_count = 1;
    draw_level0(theme, image);
    generate_mips(image);
}

} // namespace quorvex::game::material::grid
