#pragma once
// The components of interface nodes: the layout style of a node, what it paints, its text and how
// the pointer sees it. A node is an entity with `Node`; its children with `Node` are laid out
// inside it, an entity without a parent node is laid out against the viewport.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ui {

// A length: automatic, logical pixels, percent of the parent's matching size, or percent of the
// viewport's width, height, smaller or larger side.
struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent, Vw, Vh, VMin, VMax };
    Kind kind = Kind::Auto;
    float value = 0;

    static constexpr Val auto_() { return {}; }
    static constexpr Val px(float v) { return {Kind::Px, v}; }
    static constexpr Val percent(float v) { return {Kind::Percent, v}; }
    static constexpr Val vw(float v) { return {Kind::Vw, v}; }
    static constexpr Val vh(float v) { return {Kind::Vh, v}; }
    static constexpr Val vmin(float v) { return {Kind::VMin, v}; }
    static constexpr Val vmax(float v) { return {Kind::VMax, v}; }
    bool is_auto() const { return kind == Kind::Auto; }
    friend bool operator==(const Val&, const Val&) = default;
};

struct UiRect {
    Val left, right, top, bottom;

    static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    static constexpr UiRect px(float l, float r, float t, float b) {
        return {Val::px(l), Val::px(r), Val::px(t), Val::px(b)};
    }
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, Grid, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { Start, End, Center, Stretch };
enum class AlignSelf : std::uint8_t { Auto, Start, End, Center, Stretch };
enum class AlignContent : std::uint8_t { Start, End, Center, Stretch, SpaceBetween, SpaceAround };
enum class Overflow : std::uint8_t { Visible, Clip };

// A grid track: a fixed length or a share of the free space.
struct GridTrack {
    enum class Kind : std::uint8_t { Px, Percent, Fr, Auto };
    Kind kind = Kind::Auto;
    float value = 0;
    static constexpr GridTrack px(float v) { return {Kind::Px, v}; }
    static constexpr GridTrack percent(float v) { return {Kind::Percent, v}; }
    static constexpr GridTrack fr(float v) { return {Kind::Fr, v}; }
    static constexpr GridTrack auto_() { return {}; }
    friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

// Where a grid item sits along one axis: the line it starts at (1 before the first track; 0
// places it automatically, row by row) and how many tracks it covers. A span wider than the
// grid's columns is cut to them.
struct GridPlacement {
    std::uint16_t start = 0;
    std::uint16_t span = 1;
    static constexpr GridPlacement auto_() { return {}; }
    static constexpr GridPlacement line(std::uint16_t start) { return {start, 1}; }
    static constexpr GridPlacement span_of(std::uint16_t tracks) { return {0, tracks}; }
    static constexpr GridPlacement line_span(std::uint16_t start, std::uint16_t tracks) { return {start, tracks}; }
    friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

// The layout style of a node. The defaults are those of a flex row that neither grows nor shrinks
// below its content (shrink 1), with no offsets, margins, padding, border or gaps.
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    Val left, right, top, bottom;
    Val width, height, min_width, min_height, max_width, max_height;
    UiRect margin = UiRect::all(Val::px(0));
    UiRect padding = UiRect::all(Val::px(0));
    UiRect border = UiRect::all(Val::px(0));
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Stretch;
    float flex_grow = 0;
    float flex_shrink = 1;
    Val flex_basis;
    Val row_gap = Val::px(0);
    Val column_gap = Val::px(0);
    Overflow overflow = Overflow::Visible;
    // Grid containers place their children into these tracks, row by row where the children do
    // not say where they go; no columns means one. Rows are added as the children need them.
    std::vector<GridTrack> grid_template_columns;
    std::vector<GridTrack> grid_template_rows;
    // This node's place in its parent's grid.
    GridPlacement grid_row;
    GridPlacement grid_column;

    friend bool operator==(const Node&, const Node&) = default;
    static void required_components(RequiredComponents& r);
};

// Colour with straight alpha; components are sRGB-encoded, 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a = 1) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a};
    }
    static constexpr Color white(float a = 1) { return {1, 1, 1, a}; }
    static constexpr Color black(float a = 1) { return {0, 0, 0, a}; }
    static constexpr Color none() { return {0, 0, 0, 0}; }
    // "RRGGBB", "RRGGBBAA", "RGB" or "RGBA", with or without a leading '#'.
    static std::optional<Color> hex(std::string_view text);
    friend bool operator==(const Color&, const Color&) = default;
};

struct BackgroundColor {
    Color color = Color::none();
    friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};
struct BorderColor {
    Color color = Color::none();
};
// Corner radii in logical pixels, clamped to half the smaller side when drawn.
struct BorderRadius {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    static constexpr BorderRadius all(float r) { return {r, r, r, r}; }
};
// A linear gradient across the node: `angle` in radians, 0 running from bottom to top and growing
// clockwise; drawn over the background colour.
struct BackgroundGradient {
    float angle = 0;
    Color start;
    Color end;
};
// An image stretched over the node's box inside its border, its colours multiplied by `color`
// (white leaves them as they are). Only RGBA8 images are drawn.
struct ImageNode {
    asset::Handle<asset::Image> image;
    Color color = Color::white();
};
// A shadow under the node's box: offsets and spread in logical pixels move and grow it, `blur`
// softens its edge over that many logical pixels.
struct BoxShadow {
    Color color = Color::black();
    float x_offset = 0, y_offset = 0, spread = 0, blur = 0;
};
// Turns the node and everything inside it about the node's centre when drawn; `rotation` in
// radians, positive turning clockwise on screen. The layout and pointer picking keep the
// unturned boxes.
struct UiTransform {
    float rotation = 0;
};
// Stacking among siblings: higher draws later and is picked first. Siblings with equal values
// keep their order in the tree.
struct ZIndex {
    int value = 0;
};
// The text of a node; its `TextSpan` children follow it, each with its own font and colour when
// they carry them.
struct Text {
    std::string text;
    Text() = default;
    explicit Text(std::string t) : text(std::move(t)) {}
    static void required_components(RequiredComponents& r);
};
struct TextSpan {
    std::string text;
    TextSpan() = default;
    explicit TextSpan(std::string t) : text(std::move(t)) {}
};
// An invalid handle means the default font. `line_height` is a factor
// of the font size.
struct TextFont {
    asset::Handle<asset::Font> font;
    float font_size = 20;
    float line_height = 1.2f;
};
struct TextColor {
    Color color = Color::white();
};
enum class JustifyText : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t { WordBoundary, NoWrap };
struct TextLayout {
    JustifyText justify = JustifyText::Left;
    LineBreak linebreak = LineBreak::WordBoundary;
};

// The handle under which the font store keeps the font of texts that name none: put a font there
// with `Assets<Font>::insert(default_font().id(), font)`.
asset::Handle<asset::Font> default_font();

// What the pointer does with a node: whether it hides the nodes below it and whether it takes
// over/out/click events and interaction states itself. A node without one takes the events and
// hides the nodes below only when it is interactive (has an Interaction).
struct Pickable {
    bool should_block_lower = true;
    bool is_hoverable = true;
    static constexpr Pickable ignore() { return {false, false}; }
};

enum class Interaction : std::uint8_t { None, Hovered, Pressed };

// The node's laid-out box in physical pixels of the viewport, written by the layout.
struct ComputedNode {
    float x = 0, y = 0;  // top-left of the border box
    float width = 0, height = 0;
    std::array<float, 4> border{};   // left, right, top, bottom
    std::array<float, 4> padding{};  // left, right, top, bottom
    // Drawing and picking order over the whole tree: later is on top.
    std::uint32_t stack_index = 0;
    // The clip rectangle inherited from ancestors with clipped overflow (x0, y0, x1, y1).
    std::optional<std::array<float, 4>> clip;
    // Where drawing puts a point (x, y) of the box: (a x + c y + tx, b x + d y + ty) as
    // {a, b, c, d, tx, ty}; the product of the turns of the node and its ancestors.
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};

    bool contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

}  // namespace engine::ui
