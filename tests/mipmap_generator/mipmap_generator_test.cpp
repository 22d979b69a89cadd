/*
 * Checks the generator that appends smaller copies of an image behind its own pixels, in the same
 * byte vector, and records the number of levels. The tests compare level counts and total sizes
 * with a separate sum, pin a few pixels worked out by hand, and run the generator again on its own
 * output. The last test expects a refused image to keep its data and level count.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "mipmap_generator/mipmap_generator.hpp"

using namespace mipmap_generator;
using engine::asset::Image;
using engine::asset::TextureDimension;
using engine::asset::TextureFormat;

namespace {

// Holds level 0 only, with the byte count taken from the format, so it serves other uncompressed
// formats as well.
Image rgba(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0, TextureFormat format = TextureFormat::Rgba8UnormSrgb)
{
    Image image;
    image.width = w;
    image.height = h;
    image.format = format;
    image.data = std::vector<std::uint8_t>(std::size_t(w) * h * engine::asset::bytes_per_pixel(format), fill);
    return image;
}

// Sides halve rounding down and are not held at 1, so the level count must end before a side
// reaches 0. For 5x3 with two levels that is 15 + 2 = 17 pixels, or 68 bytes at 4 bytes each.
std::size_t chain_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::size_t bpp)
{
    std::size_t total = 0;
    for (std::uint32_t l = 0; l < levels; ++l, w /= 2, h /= 2)
        total += std::size_t(w) * h * bpp;
    return total;
}

} // namespace

TEST(MipChain, LevelCountsAndSizes)
{
    struct Case {
        std::uint32_t w, h, min;
        std::uint32_t levels;
    };
    // The chain stops before the shorter side would drop below the minimum. 300x200 with minimum
    // 16 has heights 200, 100, 50 and 25, and the next would be 12, so 4 levels. 1024x256 ends at
    // 4x1 after 9 levels, and a minimum of 0 acts like 1.
    const Case cases[] = {
        {1024, 1024, 1, 11}, {1024, 256, 1, 9}, {1024, 1024, 64, 5}, {1024, 1024, 0, 11},
        {64, 1, 1, 1},       {5, 3, 1, 2},      {1, 1, 1, 1},         {300, 200, 16, 4},
    };
    for (const auto& c : cases) {
        Image image = rgba(c.w, c.h);
        MipmapSettings settings{MipFilter::Nearest, c.min, std::nullopt};
        ASSERT_TRUE(generate_mips_texture(image, settings)) << c.w << "x" << c.h;
        EXPECT_EQ(image.mip_level_count, c.levels) << c.w << "x" << c.h << " min " << c.min;
        EXPECT_EQ(image.data->size(), chain_bytes(c.w, c.h, c.levels, 4)) << c.w << "x" << c.h;
    }
    Image big = rgba(1024, 1024);
    ASSERT_TRUE(generate_mips_texture(big, {}));
    // All eleven levels, 1398101 pixels of 4 bytes, so the default settings do not end the chain
    // early.
    EXPECT_EQ(big.data->size(), 5592404u);
}

TEST(MipChain, KnownValues)
{
    // 2x2 grey+alpha down to 1x1: the tent filter averages all four pixels.
    Image ga;
    ga.width = ga.height = 2;
    ga.format = TextureFormat::Rg8Unorm;
    // Grey and alpha alternate. The first 8 bytes are level 0, so bytes 8 and 9 are the single
    // pixel of level 1. Its grey is a plain average: the two pixels with alpha 0 count in full.
    ga.data = std::vector<std::uint8_t>{0, 255, 100, 255, 200, 0, 255, 0};
    ASSERT_TRUE(generate_mips_texture(ga, {MipFilter::Triangle, 1, std::nullopt}));
    ASSERT_EQ(ga.data->size(), 10u);
    EXPECT_EQ((*ga.data)[8], 139); // (0 + 100 + 200 + 255) / 4 = 138.75
    EXPECT_EQ((*ga.data)[9], 128); // 127.5 rounds half away from zero

    // A uniform image stays uniform through every level with every filter: weights sum to one.
    for (MipFilter filter : {MipFilter::Nearest, MipFilter::Triangle, MipFilter::CatmullRom, MipFilter::Gaussian,
                             MipFilter::Lanczos3}) {
        // Odd sides make the filters cover uneven spans: 13x7 goes to 6x3 and then 3x1.
        Image image = rgba(13, 7, 77);
        ASSERT_TRUE(generate_mips_texture(image, {filter, 1, std::nullopt}));
        EXPECT_EQ(image.mip_level_count, 3u);
        for (std::uint8_t v : *image.data)
            ASSERT_EQ(v, 77) << "filter " << int(filter);
    }

    // Nearest on a 4x1 ramp keeps every second pixel.
    Image ramp;
    ramp.width = 4;
    ramp.height = 2;
    ramp.format = TextureFormat::R8Unorm;
    ramp.data = std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_TRUE(generate_mips_texture(ramp, {MipFilter::Nearest, 1, std::nullopt}));
    // Level 1 is 2x1 and takes the second row's second and fourth pixels, 60 and 80.
    EXPECT_EQ(*ramp.data, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 60, 80}));
}

TEST(MipChain, SrgbAndLinearGiveTheSameBytes)
{
    Image a = rgba(16, 8, 0, TextureFormat::Rgba8UnormSrgb);
    // The 512 bytes count from 0 to 255 twice, as the 8-bit value wraps.
    std::iota(a.data->begin(), a.data->end(), std::uint8_t{0});
    Image b = a;
    b.format = TextureFormat::Rgba8Unorm;
    ASSERT_TRUE(generate_mips_texture(a, {MipFilter::Lanczos3, 1, std::nullopt}));
    ASSERT_TRUE(generate_mips_texture(b, {MipFilter::Lanczos3, 1, std::nullopt}));
    // Equal bytes mean that sRGB values are filtered as stored, without a conversion to linear
    // light.
    EXPECT_EQ(*a.data, *b.data);
}

TEST(MipChain, LongerDataIsCutToLevelZero)
{
    Image image = rgba(8, 8, 0);
    std::iota(image.data->begin(), image.data->end(), std::uint8_t{0});
    ASSERT_TRUE(generate_mips_texture(image, {}));
    const std::vector<std::uint8_t> first = *image.data;
    ASSERT_EQ(first.size(), chain_bytes(8, 8, 4, 4));

    // Running again over a whole chain must not push the old levels into level 0.
    ASSERT_TRUE(generate_mips_texture(image, {}));
    EXPECT_EQ(*image.data, first);

    // The data holds 340 bytes at this point, so this shortens it to 261: level 0 and five bytes
    // of the old level 1. A tail that is no whole level must be dropped too.
    image.data->resize(8 * 8 * 4 + 5, 0xEE);
    ASSERT_TRUE(generate_mips_texture(image, {}));
    EXPECT_EQ(*image.data, first);
}

TEST(MipChain, RejectedImagesAreLeftUnchanged)
{
    struct Case {
        Image image;
        std::string message;
    };
    std::vector<Case> cases;
    {
        // Wrong in two ways, format and dimension; the expected message shows that compression is
        // checked first. The next case likewise puts the dimension before the layer count.
        Image i = rgba(4, 4);
        i.format = TextureFormat::Bc7RgbaUnorm;
        i.dimension = TextureDimension::D3;
        cases.push_back({i, "Compressed images not supported"});
    }
    {
        Image i = rgba(4, 4);
        i.dimension = TextureDimension::D3;
        i.depth_or_array_layers = 4;
        cases.push_back({i, "Image has dimension D3 but only TextureDimension::D2 is supported."});
    }
    {
        Image i = rgba(4, 4);
        i.depth_or_array_layers = 6;
        cases.push_back({i, "Image contains 6 layers only a single layer is supported."});
    }
    {
        Image i = rgba(4, 4);
        i.data.reset();
        cases.push_back({i, "Conversion into dynamic image not supported for GPU storage texture."});
    }
    cases.push_back({rgba(4, 4, 1, TextureFormat::Bgra8UnormSrgb),
                     "Conversion into dynamic image not supported for Bgra8UnormSrgb."});
    {
        Image i = rgba(4, 4);
        // One byte short of the 4 x 4 x 4 = 64 that level 0 needs.
        i.data->resize(63);
        cases.push_back({i, "Failed to convert into Rgba8UnormSrgb."});
    }
    for (auto& c : cases) {
        // A full copy, pixels included, taken before the call so that a partial change would show.
        const Image before = c.image;
        auto result = generate_mips_texture(c.image, {MipFilter::Triangle, 1, CompressionSpeed::Fast});
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(c.image.data, before.data);
        EXPECT_EQ(c.image.mip_level_count, before.mip_level_count);
    }
}
