/*
 * Checks the generated grid texture at byte level: which pixels carry line or wall colour, the
 * format, sampler and mip chain, and what a redraw changes. The tests build settings with theme(),
 * draw them through make_grid_image or draw_grid_image, and read the result back with pixel(). The
 * expected bytes in wall and line belong to the colours theme() sets, so the two must change
 * together. Redraw tests reuse one image, because what matters there is what survives from the
 * first drawing.
 */
#include <gtest/gtest.h>

#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/material/grid.hpp"

using namespace quorvex::game::material::grid;
using qv_config::color_format::Color;

namespace {

qv_config::user_config::ThemeSettings theme(std::uint32_t thickness) {
    qv_config::user_config::ThemeSettings t;
    t.wall_color = Color::srgb(128 / 255.0f, 128 / 255.0f, 128 / 255.0f);
    // Each component tests a conversion rule: 1.5 clamps to 255, -0.2 clamps to 0, and 0.5 gives
    // 127.5, which must round up to 128 in both blue and alpha.
    t.line_color = Color::srgb(1.5f, -0.2f, 0.5f, 0.5f);
    t.line_thickness = thickness;
    return t;
}

// Reads from the largest mip level, which starts at byte 0 with tightly packed rows of 4-byte
// pixels. In a 1024-wide image, pixel (0, 1) starts at byte 4096. The image must hold its data,
// and x and y must lie inside it.
std::array<std::uint8_t, 4> pixel(const engine::asset::Image& image, std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> out;
    std::copy_n(image.data->data() + (static_cast<std::size_t>(y) * image.width + x) * 4, 4, out.begin());
    return out;
}

constexpr std::array<std::uint8_t, 4> wall{128, 128, 128, 255};
// Out-of-range components are clamped; alpha below 1 stays in the bytes.
constexpr std::array<std::uint8_t, 4> line{255, 0, 128, 128};

} // namespace

TEST(GridImage, LinesFrameEachTileByThickness) {
    struct Case {
        std::uint32_t thickness;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> line_pixels, wall_pixels;
    };
    // Thickness counts inward from every edge. With 5, pixels 0 to 4 and 1019 to 1023 are line and
    // 5 to 1018 are wall. With 512 the lines from opposite edges meet and no wall is left, and
    // 5000, wider than the image, must give the same full cover.
    const std::vector<Case> cases = {
        {0, {}, {{0, 0}, {1023, 1023}, {512, 0}}},
        {5, {{0, 0}, {4, 500}, {500, 4}, {1019, 500}, {500, 1019}, {1023, 1023}}, {{5, 5}, {1018, 1018}, {500, 500}}},
        {512, {{0, 0}, {511, 511}, {512, 512}, {1023, 1023}, {0, 1023}}, {}},
        {5000, {{0, 0}, {700, 700}}, {}},
    };
    for (const auto& c : cases) {
        auto image = make_grid_image(theme(c.thickness));
        for (auto [x, y] : c.line_pixels) EXPECT_EQ(pixel(image, x, y), line) << c.thickness << ": " << x << "," << y;
        for (auto [x, y] : c.wall_pixels) EXPECT_EQ(pixel(image, x, y), wall) << c.thickness << ": " << x << "," << y;
    }
}

TEST(GridImage, IsUnormWithARepeatingSamplerAndAFullMipChain) {
    auto image = make_grid_image(theme(5));
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 1024u);
    // The bytes are sRGB values read as they are: 0x80 grey reaches the shader as 0.502.
    EXPECT_EQ(image.format, engine::asset::TextureFormat::Rgba8Unorm);
    // 1024 is 2 to the power 10, so halving down to 1 x 1 gives 11 levels.
    EXPECT_EQ(image.mip_level_count, 11u);
    std::size_t total = 0;
    // Integer division takes s from 1 to 0, which ends the loop after the 1 x 1 level. The sum is
    // 5,592,404 bytes.
    for (std::uint32_t s = 1024; s >= 1; s /= 2) total += static_cast<std::size_t>(s) * s * 4;
    EXPECT_EQ(image.data->size(), total);
    ASSERT_TRUE(image.sampler);
    EXPECT_EQ(image.sampler->address_mode_u, engine::asset::AddressMode::Repeat);
    EXPECT_EQ(image.sampler->address_mode_v, engine::asset::AddressMode::Repeat);
    EXPECT_EQ(image.sampler->mipmap_filter, engine::asset::FilterMode::Linear);
    EXPECT_EQ(image.sampler->anisotropy_clamp, 16);
}

TEST(GridImage, RedrawChangesEveryLevelAndKeepsTheRest) {
    auto image = make_grid_image(theme(5));
    // A copy of the bytes, since the redraw below replaces those in the image.
    auto before = *image.data;
    auto sampler = image.sampler;
    auto other = theme(5);
    other.wall_color = Color::srgb(0.0f, 0.0f, 1.0f);
    draw_grid_image(other, image);
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.mip_level_count, 11u);
    EXPECT_EQ(image.data->size(), before.size());
    EXPECT_EQ(image.sampler, sampler);
    EXPECT_EQ(pixel(image, 500, 500), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // The 1 x 1 level is the last 4 bytes: it follows the new wall colour too.
    EXPECT_NE(std::vector(image.data->end() - 4, image.data->end()), std::vector(before.end() - 4, before.end()));
}

// Once drawn, the renderer holds the only copy of the pixels: a redraw makes them whole again.
TEST(GridImage, LeavesItsPixelsToTheRendererAndIsRedrawnWithout) {
    auto image = make_grid_image(theme(5));
    EXPECT_FALSE(image.keep_data_after_upload);
    const auto drawn = *image.data;
    // Stands in for the renderer having taken the pixels; the size and the other fields stay set.
    image.data.reset();
    draw_grid_image(theme(5), image);
    ASSERT_TRUE(image.data);
    EXPECT_EQ(*image.data, drawn);
    EXPECT_EQ(image.mip_level_count, 11u);
}
