/*
 * Checks the sizes, line breaks, glyph positions and atlas contents that TextPipeline produces
 * from font files in the source tree. The section helper builds one styled run, and lay sends a
 * list of runs through a single pipeline that its callers share. Widths are mostly compared with
 * other measured widths, while heights follow from font size times 1.2. The atlas test makes its
 * own pipeline, because it depends on how full the atlas is.
 */
#include "qv_test/source_root.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/ui/text.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

// A file that cannot be opened gives a Font with no bytes and no error here; the size check that
// opens the first test reports it for Rubik.
asset::Font read_font(const char* name) {
    std::ifstream in(std::string(qv_test::source_root()) + "/assets/fonts/" + name, std::ios::binary);
    return asset::Font{{std::istreambuf_iterator<char>(in), {}}};
}

// Loaded on first use and kept until the process ends, as sections hold a pointer to the font.
const asset::Font& rubik() {
    static asset::Font font = read_font("Rubik-Medium.ttf");
    return font;
}
const asset::Font& poppins() {
    static asset::Font font = read_font("Poppins-Bold.ttf");
    return font;
}

// Each font here goes with its own key (1 for Rubik, 2 for Poppins, 99 for the broken one), so a
// call that passes another font passes another key too.
TextSection section(std::string_view text, float size = 20, const asset::Font& font = rubik(), std::uint64_t key = 1) {
    TextSection s;
    s.text = text;
    s.font = &font;
    s.font_key = key;
    s.font_size = size;
    return s;
}

// The align width is the last parameter here but goes ahead of justify in the pipeline's layout
// call. Tests that only measure leave raster off.
TextLayoutInfo lay(std::vector<TextSection> sections, std::optional<float> max_width = std::nullopt,
                   JustifyText justify = JustifyText::Left, LineBreak linebreak = LineBreak::WordBoundary,
                   bool raster = false, std::optional<float> align = std::nullopt) {
    static TextPipeline pipeline;
    return pipeline.layout(sections, max_width, align, justify, linebreak, 1.0f, raster);
}

}  // namespace

TEST(Text, MeasuresOneLineByFontSizeAndLineHeight) {
    ASSERT_GT(rubik().data.size(), 10000u);
    auto small = lay({section("Loading...", 16)});
    auto big = lay({section("Loading...", 32)});
    EXPECT_NEAR(big.width, 2 * small.width, 1.0f);
    EXPECT_FLOAT_EQ(small.height, 16 * 1.2f);
    EXPECT_FLOAT_EQ(big.height, 32 * 1.2f);
    EXPECT_GT(small.width, 50);
    EXPECT_LT(small.width, 100);
    auto empty = lay({section("", 20)});
    EXPECT_EQ(empty.width, 0);
    // Empty text has no width but still takes up one line: 20 * 1.2 = 24.
    EXPECT_FLOAT_EQ(empty.height, 24);
}

TEST(Text, ShapingAppliesKerning) {
    // "AV" is kerned tighter than the sum of its letters.
    auto pair = lay({section("AV", 40)});
    auto a = lay({section("A", 40)});
    auto v = lay({section("V", 40)});
    // The half pixel of margin keeps a tiny rounding difference from passing as kerning.
    EXPECT_LT(pair.width, a.width + v.width - 0.5f);
}

TEST(Text, WrapsAtWordBoundariesAndHonoursNewlines) {
    auto one = lay({section("alpha beta gamma", 20)});
    auto wrapped = lay({section("alpha beta gamma", 20)}, one.width * 0.7f);
    EXPECT_FLOAT_EQ(wrapped.height, 2 * 24);
    EXPECT_LE(wrapped.width, one.width * 0.7f);
    // One pixel is narrower than each of the words, yet no word is split: three words make three
    // lines, 72 high.
    auto tiny = lay({section("alpha beta gamma", 20)}, 1.0f);
    EXPECT_FLOAT_EQ(tiny.height, 3 * 24);
    auto no_wrap = lay({section("alpha beta gamma", 20)}, 1.0f, JustifyText::Left, LineBreak::NoWrap);
    EXPECT_FLOAT_EQ(no_wrap.height, 24);
    auto lines = lay({section("one\ntwo", 20)});
    EXPECT_FLOAT_EQ(lines.height, 48);
}

TEST(Text, SpansShareALineAndTheTallestSetsItsHeight) {
    auto number = lay({section("60", 14)});
    auto joined = lay({section("60", 14), section(" FPS", 14)});
    auto suffix = lay({section(" FPS", 14)});
    // The space that opens the suffix must count even at the start of a line, or this sum would
    // fall short.
    EXPECT_NEAR(joined.width, number.width + suffix.width, 0.01f);
    auto mixed = lay({section("0", 24), section(" Kills", 18, poppins(), 2)});
    // The larger span's 28.8 wins over the 21.6 of the 18 px span, though their fonts differ.
    EXPECT_FLOAT_EQ(mixed.height, 24 * 1.2f);
}

TEST(Text, AlignmentMovesGlyphsWithinTheBox) {
    auto left = lay({section("Exit", 18)}, std::nullopt, JustifyText::Left, LineBreak::WordBoundary, true, 200.0f);
    auto centre = lay({section("Exit", 18)}, std::nullopt, JustifyText::Center, LineBreak::WordBoundary, true, 200.0f);
    auto right = lay({section("Exit", 18)}, std::nullopt, JustifyText::Right, LineBreak::WordBoundary, true, 200.0f);
    ASSERT_EQ(left.glyphs.size(), 4u);
    ASSERT_EQ(centre.glyphs.size(), 4u);
    // The measured width is that of the text, not of the 200 px box, so this is the free space:
    // centring shifts the first glyph by half of it, right alignment by all of it.
    const float slack = 200 - left.width;
    EXPECT_NEAR(centre.glyphs[0].x - left.glyphs[0].x, slack / 2, 1.0f);
    EXPECT_NEAR(right.glyphs[0].x - left.glyphs[0].x, slack, 1.0f);
    for (const auto& g : left.glyphs) {
        EXPECT_GT(g.u1, g.u0);
        EXPECT_GT(g.v1, g.v0);
        EXPECT_GE(g.y, 0);
        // The line is 21.6 high; the extra pixel allows for glyph edges rounded outwards.
        EXPECT_LE(g.y + g.height, 18 * 1.2f + 1);
    }
}

TEST(Text, UnreadableFontDrawsNothing) {
    asset::Font broken{{0, 1, 0, 0, 9, 9, 9}};
    auto info = lay({section("text", 20, broken, 99)});
    EXPECT_EQ(info.width, 0);
    EXPECT_TRUE(info.glyphs.empty());
}

// Glyphs that no longer fit make the atlas taller: what it held keeps its texels, and texts laid
// out before come out again at the same texels under the new generation.
TEST(Text, AFullAtlasGrowsAndKeepsTheGlyphsItHolds) {
    TextPipeline pipeline;
    auto lay_out = [&](std::string_view text, float size) {
        const TextSection s = section(text, size);
        return pipeline.layout({&s, 1}, std::nullopt, std::nullopt, JustifyText::Left, LineBreak::NoWrap, 1.0f, true);
    };
    struct Texels {
        std::uint32_t x, y, w, h;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Texels&) const = default;
    };
    // Turns normalised coordinates back into whole texels using the atlas's present size, so it
    // must run before the atlas grows past the one the layout was made for. A glyph at row 64 has
    // v0 = 0.125 in an atlas 512 high, but 0.0625 in one 1024 high.
    auto texels = [&](const TextLayoutInfo& info) {
        const GlyphAtlas& atlas = pipeline.atlas();
        std::vector<Texels> all;
        for (const auto& g : info.glyphs) {
            Texels t{static_cast<std::uint32_t>(std::lround(g.u0 * atlas.width)),
                     static_cast<std::uint32_t>(std::lround(g.v0 * atlas.height)),
                     static_cast<std::uint32_t>(std::lround((g.u1 - g.u0) * atlas.width)),
                     static_cast<std::uint32_t>(std::lround((g.v1 - g.v0) * atlas.height)), {}};
            for (std::uint32_t row = 0; row < t.h; ++row)
                for (std::uint32_t col = 0; col < t.w; ++col)
                    t.bytes.push_back(atlas.pixels[(t.y + row) * atlas.width + t.x + col]);
            all.push_back(std::move(t));
        }
        return all;
    };

    const auto before = lay_out("Quorvex 0:58", 24);
    const auto held = texels(before);
    ASSERT_FALSE(held.empty());
    const std::uint32_t first_height = pipeline.atlas().height;
    // Each new size needs new glyph images, which fills the atlas. The limit ends the loop after
    // 18 sizes (40 to 380) if it never grows, and the assertion below then fails.
    for (float size = 40; pipeline.atlas().height == first_height && size < 400; size += 20)
        lay_out("ABCDEFGHIJKLMNOPQRSTUVWXYZ", size);

    const GlyphAtlas& atlas = pipeline.atlas();
    ASSERT_GT(atlas.height, first_height);
    EXPECT_EQ(atlas.pixels.size(), std::size_t(atlas.width) * atlas.height);
    const auto after = lay_out("Quorvex 0:58", 24);
    // The old layout's v coordinates were scaled to the old height; the changed generation marks
    // them as out of date.
    EXPECT_NE(after.atlas_generation, before.atlas_generation);
    EXPECT_EQ(texels(after), held);
}
