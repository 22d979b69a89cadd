/*
 * Turns styled text sections into glyph quads that point into a shared coverage atlas. layout()
 * cuts each section into words and blanks, has shape() run HarfBuzz on each piece, breaks the
 * resulting runs into lines, and calls raster() to put each glyph's FreeType bitmap in the atlas.
 * Fonts, shaped pieces and atlas glyphs are cached in Impl between calls. Growing or emptying the
 * atlas changes its generation, which makes the layout in progress run once more. text_sections()
 * gathers the input for layout() from an entity and its children.
 */
#include "engine/ui/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/log/log.hpp"

namespace engine::ui {

namespace {

struct ShapedGlyph {
    std::uint32_t id;
    std::uint32_t cluster;  // byte offset in the section's text
    float advance;          // physical pixels
    float x_offset, y_offset;
};

struct Shaped {
    std::vector<ShapedGlyph> glyphs;
    float ascender = 0, descender = 0;  // physical pixels, descender negative
};

// Entries are copied into the map; sharing the bytes keeps them at the one address that FreeType
// and HarfBuzz were given.
struct FontEntry {
    // Both libraries read the bytes in place, so the pipeline keeps its own copy.
    std::shared_ptr<std::vector<std::uint8_t>> data;
    // Stays null when FreeType rejects the data; shape() and raster() then return null.
    FT_Face ft = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    std::unordered_map<std::uint32_t, hb_font_t*> sized;  // by size in 1/64 px
};

struct GlyphKey {
    std::uint64_t font;
    std::uint32_t size64;
    std::uint32_t glyph;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        // The size fills the upper 32 bits and the glyph the lower 32, so the two never overlap
        // before the font is mixed in.
        return std::hash<std::uint64_t>()(k.font * 1000003u ^ (std::uint64_t(k.size64) << 32 | k.glyph));
    }
};
// A glyph with no bitmap, such as a space, is kept with w and h of 0 and takes no atlas room.
struct AtlasGlyph {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    int left = 0, top = 0;  // bearing, physical pixels
};

struct ShapeKey {
    std::uint64_t font;
    std::uint32_t size64;
    std::string text;
};
// Lets shape() look a word up without building a std::string for it; only a miss pays for the
// owned key.
struct ShapeKeyView {
    std::uint64_t font;
    std::uint32_t size64;
    std::string_view text;
};
struct ShapeKeyHash {
    using is_transparent = void;
    std::size_t operator()(const ShapeKeyView& k) const {
        return std::hash<std::string_view>()(k.text) ^ (k.font * 0x9E3779B97F4A7C15ull) ^ (std::size_t(k.size64) << 17);
    }
    // Goes through the view's hash because a stored key and a view of the same text must hash
    // alike to be found.
    std::size_t operator()(const ShapeKey& k) const { return (*this)(ShapeKeyView{k.font, k.size64, k.text}); }
};
struct ShapeKeyEq {
    using is_transparent = void;
    static ShapeKeyView view(const ShapeKey& k) { return {k.font, k.size64, k.text}; }
    static ShapeKeyView view(const ShapeKeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        ShapeKeyView x = view(a), y = view(b);
        return x.font == y.font && x.size64 == y.size64 && x.text == y.text;
    }
};

// One shaped glyph of the paragraph. A newline has `space` false, so the line breaker can tell the
// two kinds of blank apart.
struct Run {
    std::size_t section;
    const ShapedGlyph* glyph;
    bool space, newline;
    float advance;  // logical
};
struct SectionInfo {
    std::uint32_t size64;
    float ascender, descender, line;  // logical
};
// A half-open range of runs. Trailing spaces stay in the range but are left out of the width.
struct Line {
    std::size_t begin, end;
    float width = 0;
};

// The atlas starts at 64 rows and doubles when it fills, up to a square: an interface's texts (a
// few sizes of a few fonts) take a few dozen rows, and each row of glyphs keeps its place as the
// atlas grows. Its pixels are kept twice (here and on the GPU) and uploaded whole when they change.
constexpr std::uint32_t atlas_size = 2048;
constexpr std::uint32_t atlas_first_height = 64;
// Counted in entries and checked as a layout starts, so a single long layout may go past it.
constexpr std::size_t shape_cache_limit = 8192;

}  // namespace

struct TextPipeline::Impl {
    FT_Library library = nullptr;
    std::unordered_map<std::uint64_t, FontEntry> fonts;
    // Shaped words: texts that change (scores, timers) mostly reuse the words they had.
    std::unordered_map<ShapeKey, Shaped, ShapeKeyHash, ShapeKeyEq> shapes;
    // Survives a growing atlas, whose glyphs keep their texels, but is emptied together with the
    // pixels when a full atlas starts over.
    std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;
    hb_buffer_t* buffer = nullptr;
    GlyphAtlas atlas;
    // Scratch space of layout(), kept to spare allocations.
    std::vector<Run> runs;
    std::vector<SectionInfo> info;
    std::vector<Line> lines;
    // Glyphs are packed left to right on shelves: x and y are the next free texel, h the tallest
    // glyph on the current shelf. Starting at 1 leaves an empty border.
    std::uint32_t shelf_x = 1, shelf_y = 1, shelf_h = 0;
    // Set while layout() repeats itself, to limit it to one repeat.
    bool placing_again = false;

    Impl() {
        if (FT_Init_FreeType(&library) != 0) QV_LOG_ERROR("FreeType could not start; no text is drawn");
        buffer = hb_buffer_create();
        atlas.width = atlas_size;
        atlas.height = atlas_first_height;
        atlas.pixels.assign(std::size_t(atlas.width) * atlas.height, 0);
    }
    // Faces are closed before the library, which would otherwise close them itself. The font bytes
    // are members, so they are freed only after this body has released everything that reads them.
    ~Impl() {
        for (auto& [key, f] : fonts) {
            for (auto& [size, font] : f.sized) hb_font_destroy(font);
            hb_face_destroy(f.face);
            hb_blob_destroy(f.blob);
            if (f.ft) FT_Done_Face(f.ft);
        }
        hb_buffer_destroy(buffer);
        if (library) FT_Done_FreeType(library);
    }

    // Finds a font by its key alone, so a key must stand for the same bytes as long as the
    // pipeline lives. Missing data stores nothing and is tried again at the next call; unreadable
    // data is stored with a null `ft`, so the error is logged once per key.
    FontEntry* font(const TextSection& s) {
        auto it = fonts.find(s.font_key);
        if (it != fonts.end()) return &it->second;
        if (!library || !s.font || s.font->data.empty()) return nullptr;
        FontEntry f;
        f.data = std::make_shared<std::vector<std::uint8_t>>(s.font->data);
        const auto* data = reinterpret_cast<const FT_Byte*>(f.data->data());
        if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(f.data->size()), 0, &f.ft) != 0) {
            QV_LOG_ERROR("a font could not be read ({} bytes); its text is not drawn", s.font->data.size());
            f.ft = nullptr;
            return &fonts.emplace(s.font_key, f).first->second;
        }
        f.blob = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(f.data->size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        // Index 0 is also the face FreeType opened above; both must read the same one, as the
        // glyph ids HarfBuzz returns are rendered by FreeType.
        f.face = hb_face_create(f.blob, 0);
        return &fonts.emplace(s.font_key, f).first->second;
    }

    // With the scale set to size64, HarfBuzz reports positions in 1/64 pixel. At 20 px the scale
    // is 1280, and an advance of half an em comes out as 640, or 10 px.
    hb_font_t* sized(FontEntry& f, std::uint32_t size64) {
        auto it = f.sized.find(size64);
        if (it != f.sized.end()) return it->second;
        hb_font_t* font = hb_font_create(f.face);
        hb_font_set_scale(font, static_cast<int>(size64), static_cast<int>(size64));
        f.sized.emplace(size64, font);
        return font;
    }

    // Returns the shaped piece from the cache, or shapes and stores it. The pointer holds until
    // `shapes` is cleared, since adding entries to an unordered_map does not move the others. Each
    // piece is shaped alone, so no kerning or ligature reaches across a blank or a section border.
    // A null result is not cached.
    const Shaped* shape(const TextSection& s, std::string_view text, std::uint32_t size64) {
        if (auto it = shapes.find(ShapeKeyView{s.font_key, size64, text}); it != shapes.end()) return &it->second;
        ShapeKey key{s.font_key, size64, std::string(text)};
        FontEntry* f = font(s);
        if (!f || !f->ft) return nullptr;
        hb_font_t* hf = sized(*f, size64);
        hb_buffer_reset(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        // Sections carry no direction or script, and hb_shape needs them, so they are derived from
        // the characters of the piece.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hf, buffer, nullptr, 0);
        unsigned count = 0;
        // After shaping, `codepoint` holds a glyph index of the font instead of a character;
        // raster() passes it to FT_Load_Glyph.
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        Shaped out;
        out.glyphs.reserve(count);
        for (unsigned g = 0; g < count; ++g)
            out.glyphs.push_back({info[g].codepoint, info[g].cluster, pos[g].x_advance / 64.0f,
                                  pos[g].x_offset / 64.0f, pos[g].y_offset / 64.0f});
        hb_font_extents_t ext{};
        hb_font_get_h_extents(hf, &ext);
        out.ascender = ext.ascender / 64.0f;
        out.descender = ext.descender / 64.0f;
        return &shapes.emplace(std::move(key), std::move(out)).first->second;
    }

    // Returns the glyph's place in the atlas, rendering it on first use. It may grow or empty the
    // atlas and then calls itself to try again, so a pointer from an earlier call must not be kept
    // across this one.
    const AtlasGlyph* raster(const TextSection& s, std::uint32_t size64, std::uint32_t glyph) {
        GlyphKey key{s.font_key, size64, glyph};
        if (auto it = glyphs.find(key); it != glyphs.end()) return &it->second;
        FontEntry* f = font(s);
        if (!f || !f->ft) return nullptr;
        // At 72 dpi a point is a pixel, so size64 is taken as 1/64 pixels, the same size HarfBuzz
        // shaped with. The width of 0 means equal to the height.
        FT_Set_Char_Size(f->ft, 0, size64, 72, 72);
        if (FT_Load_Glyph(f->ft, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
        const FT_Bitmap& bm = f->ft->glyph->bitmap;
        AtlasGlyph out;
        out.w = bm.width;
        out.h = bm.rows;
        out.left = f->ft->glyph->bitmap_left;
        out.top = f->ft->glyph->bitmap_top;
        if (out.w > 0 && out.h > 0) {
            // The extra 1 keeps a texel empty between neighbours. With shelf_x at 2020, a glyph 30
            // wide needs 2051 of 2048 columns and opens a new shelf.
            if (shelf_x + out.w + 1 > atlas.width) {
                shelf_x = 1;
                shelf_y += shelf_h + 1;
                shelf_h = 0;
            }
            if (shelf_y + out.h + 1 > atlas.height && atlas.height < atlas_size) {
                // Texts laid out against the old height (their texture coordinates) are laid out again.
                atlas.height = std::min(atlas_size, atlas.height * 2);
                // The width stays the same, so existing texels keep their offsets and the new rows
                // are simply added at the end.
                atlas.pixels.resize(std::size_t(atlas.width) * atlas.height, 0);
                ++atlas.generation;
                ++atlas.revision;
                return raster(s, size64, glyph);
            }
            if (shelf_y + out.h + 1 > atlas.height) {
                // Full: start over. Texts laid out against the old generation are laid out again.
                std::fill(atlas.pixels.begin(), atlas.pixels.end(), 0);
                glyphs.clear();
                shelf_x = shelf_y = 1;
                shelf_h = 0;
                ++atlas.generation;
                return raster(s, size64, glyph);
            }
            out.x = shelf_x;
            out.y = shelf_y;
            // Copied row by row because bitmap rows lie bm.pitch bytes apart and atlas rows
            // atlas.width.
            for (std::uint32_t row = 0; row < out.h; ++row)
                std::memcpy(&atlas.pixels[(out.y + row) * atlas.width + out.x], bm.buffer + row * bm.pitch, out.w);
            shelf_x += out.w + 1;
            shelf_h = std::max(shelf_h, out.h);
            ++atlas.revision;
        }
        return &glyphs.emplace(key, out).first->second;
    }
};

// These members are defined here, where Impl is complete, because unique_ptr needs the full type
// to delete it.
TextPipeline::TextPipeline() : impl_(std::make_unique<Impl>()) {}
TextPipeline::TextPipeline(TextPipeline&&) noexcept = default;
TextPipeline& TextPipeline::operator=(TextPipeline&&) noexcept = default;
TextPipeline::~TextPipeline() = default;

const GlyphAtlas& TextPipeline::atlas() const { return impl_->atlas; }

// Shapes the sections into runs, breaks the runs into lines, measures the lines, then places the
// glyphs. Shaping and rasterizing work in physical pixels and the rest in logical ones, so `scale`
// must be above zero. Without `rasterize` only the width and height are filled in and the atlas is
// left alone.
TextLayoutInfo TextPipeline::layout(std::span<const TextSection> sections, std::optional<float> max_width,
                                    std::optional<float> align_width, JustifyText justify, LineBreak linebreak,
                                    float scale, bool rasterize) {
    // Runs point into the cache, so it is only ever emptied between layouts.
    if (impl_->shapes.size() >= shape_cache_limit) impl_->shapes.clear();
    const std::uint32_t generation = impl_->atlas.generation;
    auto& runs = impl_->runs;
    auto& info = impl_->info;
    runs.clear();
    info.assign(sections.size(), SectionInfo{});
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const TextSection& s = sections[i];
        // A 20 px font at scale 1.5 gives 1920, which is 30 physical pixels.
        const auto size64 = static_cast<std::uint32_t>(std::lround(s.font_size * scale * 64.0f));
        // Words and the white space between them are shaped (and cached) one by one.
        const Shaped* metrics = size64 ? impl_->shape(s, " ", size64) : nullptr;
        info[i] = {size64, metrics ? metrics->ascender / scale : s.font_size * 0.8f,
                   metrics ? metrics->descender / scale : -s.font_size * 0.2f, s.font_size * s.line_height};
        if (!metrics) continue;
        std::size_t at = 0;
        while (at < s.text.size()) {
            const bool blank = s.text[at] == ' ' || s.text[at] == '\t' || s.text[at] == '\n';
            // A blank is a piece of its own and a word runs up to the next blank: "ab  c" gives
            // "ab", " ", " " and "c". Bytes of multi-byte UTF-8 characters never equal these
            // blanks, so no character is cut.
            std::size_t end = at + 1;
            if (!blank)
                while (end < s.text.size() && s.text[end] != ' ' && s.text[end] != '\t' && s.text[end] != '\n') ++end;
            const Shaped* shaped = impl_->shape(s, s.text.substr(at, end - at), size64);
            if (shaped)
                for (const ShapedGlyph& g : shaped->glyphs)
                    runs.push_back({i, &g, blank && s.text[at] != '\n', s.text[at] == '\n', g.advance / scale});
            at = end;
        }
    }

    // Greedy line breaking at spaces; a word longer than the line stands alone on it.
    auto& lines = impl_->lines;
    lines.clear();
    const bool wrap = max_width && linebreak == LineBreak::WordBoundary;
    {
        Line cur{0, 0};
        float pen = 0;
        std::size_t k = 0;
        while (k < runs.size()) {
            // The newline's run belongs to neither line: one ends before it and the next begins
            // after it.
            if (runs[k].newline) {
                cur.end = k;
                lines.push_back(cur);
                cur = Line{k + 1, k + 1};
                pen = 0;
                ++k;
                continue;
            }
            // The word is measured over runs, not sections, so "foo" and "bar" in adjoining
            // sections with no blank between them stay together.
            std::size_t word_end = k;
            float word = 0;
            while (word_end < runs.size() && !runs[word_end].space && !runs[word_end].newline)
                word += runs[word_end++].advance;
            // Requiring pen > 0 avoids an empty line before an overlong word. The 0.01 absorbs
            // float rounding: with a limit of 100 and the pen at 60, a word of 40 stays and one of
            // 45 wraps.
            if (wrap && pen > 0 && pen + word > *max_width + 0.01f) {
                cur.end = k;
                lines.push_back(cur);
                cur = Line{k, k};
                pen = 0;
            }
            pen += word;
            // The spaces after a word stay on its line, so a wrapped line starts with a word.
            k = word_end;
            while (k < runs.size() && runs[k].space) pen += runs[k++].advance;
        }
        // Added even when empty, so there is at least one line, and a text ending in a newline
        // gets a last empty one.
        cur.end = runs.size();
        lines.push_back(cur);
    }

    TextLayoutInfo out;
    float widest = 0;
    for (Line& ln : lines) {
        std::size_t last = ln.end;
        // Trailing spaces take no room at the end of a line.
        while (last > ln.begin && runs[last - 1].space) --last;
        float w = 0;
        for (std::size_t k = ln.begin; k < last; ++k) w += runs[k].advance;
        ln.width = w;
        widest = std::max(widest, w);
    }
    // May be narrower than a line, in which case centred and right-aligned text starts at a
    // negative x.
    const float box = align_width ? *align_width : widest;
    float y = 0;
    for (const Line& ln : lines) {
        float line_h = 0, asc = 0, desc = 0;
        for (std::size_t k = ln.begin; k < ln.end; ++k) {
            const SectionInfo& si = info[runs[k].section];
            line_h = std::max(line_h, si.line);
            asc = std::max(asc, si.ascender);
            desc = std::min(desc, si.descender);
        }
        // An empty line takes its height from the section of the newline that ends it, or from the
        // last section at the end of the text. With no sections the height is 0.
        if (ln.begin == ln.end) {
            const SectionInfo* si = sections.empty() ? nullptr : &info[std::min(ln.begin < runs.size() ? runs[ln.begin].section : sections.size() - 1, sections.size() - 1)];
            line_h = si ? si->line : 0;
            asc = si ? si->ascender : 0;
            desc = si ? si->descender : 0;
        }
        // Centres the span from ascender to descender in the line. With a height of 24, asc 16 and
        // desc -4, the baseline lies (24 - 20) / 2 + 16 = 18 below the line's top.
        const float baseline = y + (line_h - (asc - desc)) / 2 + asc;
        float x = justify == JustifyText::Center ? (box - ln.width) / 2 : justify == JustifyText::Right ? box - ln.width : 0;
        if (rasterize) {
            for (std::size_t k = ln.begin; k < ln.end; ++k) {
                const Run& r = runs[k];
                const TextSection& s = sections[r.section];
                const AtlasGlyph* g = impl_->raster(s, info[r.section].size64, r.glyph->id);
                if (g && g->w > 0) {
                    // Snap to whole physical pixels so glyphs keep their hinted shapes.
                    const float gx = std::round((x + r.glyph->x_offset / scale) * scale + g->left) / scale;
                    // The offset and `top` count upwards while y grows downwards, hence the minus
                    // signs. At scale 2, a baseline of 18.3 and a top of 20 give 16.6, rounded to
                    // 17, or 8.5 logical pixels.
                    const float gy = std::round((baseline - r.glyph->y_offset / scale) * scale - g->top) / scale;
                    // Read after raster(), which may just have changed the height.
                    const float aw = static_cast<float>(impl_->atlas.width), ah = static_cast<float>(impl_->atlas.height);
                    out.glyphs.push_back({gx, gy, g->w / scale, g->h / scale, g->x / aw, g->y / ah, (g->x + g->w) / aw,
                                          (g->y + g->h) / ah, s.color});
                }
                // Glyphs without a bitmap, such as spaces, still move the pen.
                x += r.advance;
            }
        }
        y += line_h;
    }
    out.width = widest;
    out.height = y;
    // A glyph that grew (or emptied) the atlas left the glyphs placed before it pointing at their
    // old places: the text is placed once more, against the atlas as it is now.
    if (generation != impl_->atlas.generation && !impl_->placing_again) {
        impl_->placing_again = true;
        // The inner call refills the shared runs, info and lines, so nothing after it may rely on
        // their earlier contents.
        out = layout(sections, max_width, align_width, justify, linebreak, scale, rasterize);
        impl_->placing_again = false;
    }
    out.atlas_generation = impl_->atlas.generation;
    return out;
}

asset::Handle<asset::Font> default_font() {
    return asset::Handle<asset::Font>::weak(asset::AssetId<asset::Font>::fixed(0x5146));
}

// The sections hold views and pointers into the world's components and font assets, so use them
// before those change.
std::vector<TextSection> text_sections(const World& world, Entity node) {
    std::vector<TextSection> out;
    const auto* text = world.get<Text>(node);
    if (!text) return out;
    const auto* fonts = world.get_resource<asset::Assets<asset::Font>>();
    // A font component is taken whole, with its size and line height, or else all three come from
    // `base`. Colour is inherited separately.
    auto section = [&](std::string_view s, const TextFont* font, const TextColor* color, const TextSection* base)
        -> std::optional<TextSection> {
        TextSection out_section;
        out_section.text = s;
        if (font) {
            asset::Handle<asset::Font> handle = font->font.is_valid() ? font->font : default_font();
            out_section.font = fonts && handle.is_valid() ? fonts->get(handle) : nullptr;
            out_section.font_key = handle.id().index;
            out_section.font_size = font->font_size;
            out_section.line_height = font->line_height;
        } else if (base) {
            out_section.font = base->font;
            out_section.font_key = base->font_key;
            out_section.font_size = base->font_size;
            out_section.line_height = base->line_height;
        }
        out_section.color = color ? color->color : base ? base->color : Color::white();
        if (!out_section.font) return std::nullopt;
        return out_section;
    };
    // Declared after the lambda, so default_font() inside it still means the function.
    TextFont default_font;
    const TextFont* root_font = world.get<TextFont>(node);
    auto first = section(text->text, root_font ? root_font : &default_font, world.get<TextColor>(node), nullptr);
    if (!first) return out;
    out.push_back(*first);
    if (const auto* children = world.get<Children>(node)) {
        for (Entity c : *children) {
            const auto* span = world.get<TextSpan>(c);
            if (!span) continue;
            // Spans inherit from the node's own section, not from the span before them, and only
            // direct children are read.
            auto s = section(span->text, world.get<TextFont>(c), world.get<TextColor>(c), &out.front());
            // One span without its font withholds the whole text, so it is not laid out with a
            // gap.
            if (!s) return {};
            out.push_back(*s);
        }
    }
    return out;
}

}  // namespace engine::ui
