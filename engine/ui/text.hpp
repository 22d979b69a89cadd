#pragma once
// Text: shaping (HarfBuzz), line breaking, alignment and glyph rasterization into one coverage
// atlas (FreeType). Works without a GPU; the painter uploads the atlas.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/asset/loaders.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/style.hpp"

namespace engine::ui {

// One run of text with one look. `font_key` names the font data for the caches (the asset id).
struct TextSection {
    std::string_view text;
    const asset::Font* font = nullptr;
    std::uint64_t font_key = 0;
    float font_size = 20;
    float line_height = 1.2f;
    Color color = Color::white();
};

struct PositionedGlyph {
    // Quad of the glyph's coverage, logical pixels from the top-left of the text block.
    float x = 0, y = 0, width = 0, height = 0;
    // Atlas coordinates, 0 to 1.
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    Color color;
};

// The laid-out text of a node; written by the UI systems, read by the painter.
struct TextLayoutInfo {
    float width = 0, height = 0;  // logical pixels
    std::vector<PositionedGlyph> glyphs;
    // Which atlas the coordinates refer to.
    std::uint32_t atlas_generation = 0;
};

// The coverage of every rasterized glyph, one byte per texel.
struct GlyphAtlas {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    // Bumped whenever texels change; a new generation after the atlas was cleared.
    std::uint32_t revision = 0;
    std::uint32_t generation = 0;
};

class TextPipeline {
public:
    TextPipeline();
    TextPipeline(TextPipeline&&) noexcept;
    TextPipeline& operator=(TextPipeline&&) noexcept;
    ~TextPipeline();

    // Lays the sections out as one paragraph. `max_width` (logical pixels) wraps at word
    // boundaries unless `linebreak` is NoWrap; lines are aligned within `align_width` when given
    // (else within the widest line). Glyphs are rasterized at `scale` physical pixels per logical
    // pixel only when `rasterize` is set.
    TextLayoutInfo layout(std::span<const TextSection> sections, std::optional<float> max_width,
                          std::optional<float> align_width, JustifyText justify, LineBreak linebreak,
                          float scale, bool rasterize);

    const GlyphAtlas& atlas() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The sections of a text node (its Text and its TextSpan children), with the default font for
// texts that name none. Empty when a font is not loaded yet.
std::vector<TextSection> text_sections(const World& world, Entity node);

}  // namespace engine::ui
