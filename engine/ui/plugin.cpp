/*
 * Connects layout, picking and drawing to the app's schedule. Early in the frame the window's size
 * and mouse input become Viewport and PointerState, which picking reads. Later layout_ui compares
 * the world with what its tracker remembers and, if something differs, computes the boxes and then
 * places the texts inside them. Last, draw_ui hands the world and the glyph atlas to a painter
 * that is created on first use. The systems share their state through world resources, and layout
 * and drawing must use the same UiText pipeline, since placed glyphs refer to its atlas.
 */
#include "engine/ui/plugin.hpp"

#include <unordered_map>

#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/key_code.hpp"
#include "engine/log/log.hpp"
#include "engine/render/world_renderer.hpp"
#include "engine/ui/paint.hpp"
#include "engine/window/events.hpp"
#include "engine/window/plugin.hpp"
#include "engine/window/window.hpp"

namespace engine::ui {

void Node::required_components(RequiredComponents& r) {
    r.add<ComputedNode>();
    r.add<Visibility>();
}

// layout_ui places only texts that have both ComputedNode, which comes with Node, and
// TextLayoutInfo, where the result is stored.
void Text::required_components(RequiredComponents& r) {
    r.add<Node>();
    r.add<TextFont>();
    r.add<TextColor>();
    r.add<TextLayout>();
    r.add<TextLayoutInfo>();
}

std::optional<Color> Color::hex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Alpha starts at 255, so the forms without alpha digits come out opaque.
    std::array<int, 4> v{0, 0, 0, 255};
    if (text.size() == 6 || text.size() == 8) {
        for (std::size_t i = 0; i < text.size() / 2; ++i) {
            int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v[i] = hi * 16 + lo;
        }
    } else if (text.size() == 3 || text.size() == 4) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            int d = digit(text[i]);
            if (d < 0) return std::nullopt;
            // Multiplying by 17 repeats the digit: 8 becomes 136, the same as "88", and F becomes
            // 255.
            v[i] = d * 17;
        }
    } else {
        return std::nullopt;
    }
    return Color{v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
}

namespace {

// What the last layout was made from, to skip frames where nothing it depends on changed.
struct LayoutTracker {
    Tick last_run = 0;
    bool ran = false;
    Viewport viewport;
    // Counts reveal removals, which a Changed query cannot show because the component is gone.
    std::size_t nodes = 0, parents = 0, spans = 0;
    std::uint32_t atlas_generation = 0;
    std::size_t fonts = 0;
};

// Tells whether a T changed between the two ticks, stopping at the first one found. The ticks are
// passed in because layout_ui measures from its own last full run.
template <class T>
bool changed_since(World& world, Tick last, Tick now) {
    Query<Entity, Changed<T>> changed(world, last, now);
    for (auto e : changed) {
        (void)e;
        return true;
    }
    return false;
}

template <class... Ts>
std::size_t count(World& world) {
    std::size_t n = 0;
    for (auto _ : world.query<Entity, With<Ts>...>()) {
        (void)_;
        ++n;
    }
    return n;
}

}  // namespace

void layout_ui(World& world) {
    auto& tracker = world.init_resource<LayoutTracker>();
    auto pipeline = world.init_resource<UiText>().pipeline;
    const Viewport viewport = world.init_resource<Viewport>();
    const Tick now = world.change_tick();
    const std::size_t nodes = count<Node>(world), parents = count<Node, Parent>(world), spans = count<TextSpan>(world);
    const auto* fonts = world.get_resource<asset::Assets<asset::Font>>();
    const std::size_t font_count = fonts ? fonts->size() : 0;

    // Cheap comparisons come first; the change queries below run only when all of these match. A
    // different atlas generation forces a new layout because glyphs placed against the old atlas
    // are not drawn.
    bool dirty = !tracker.ran || !(tracker.viewport == viewport) || tracker.nodes != nodes || tracker.parents != parents ||
                 tracker.spans != spans || tracker.fonts != font_count ||
                 tracker.atlas_generation != pipeline->atlas().generation;
    if (!dirty) {
        const Tick last = tracker.last_run;
        dirty = changed_since<Node>(world, last, now) || changed_since<Text>(world, last, now) ||
                changed_since<TextSpan>(world, last, now) || changed_since<TextFont>(world, last, now) ||
                changed_since<TextLayout>(world, last, now) || changed_since<Children>(world, last, now) ||
                changed_since<ZIndex>(world, last, now) || changed_since<UiTransform>(world, last, now);
    }
    // Moves the tick past `now`, which is stored as last_run below, so that writes made after this
    // point count as newer at the next check.
    world.increment_change_tick();
    if (!dirty) return;

    const float scale = viewport.scale_factor;
    // The layout asks for a text's size several times per pass, mostly with the same width.
    struct Measured {
        std::optional<float> max_width;
        TextSize size;
    };
    // Lives for one pass only, so sizes never outlast a change of text or font. An absent width
    // limit is remembered as its own case.
    std::unordered_map<std::uint32_t, std::vector<Measured>> measured;
    compute_layout(world, viewport, [&](Entity e, std::optional<float> max_width) {
        auto& seen = measured[e.index];
        for (const Measured& m : seen)
            if (m.max_width == max_width) return m.size;
        auto sections = text_sections(world, e);
        const auto* layout = world.get<TextLayout>(e);
        TextLayout tl = layout ? *layout : TextLayout{};
        auto info = pipeline->layout(sections, max_width, std::nullopt, tl.justify, tl.linebreak, scale, false);
        seen.push_back({max_width, {info.width, info.height}});
        return TextSize{info.width, info.height};
    });
    auto place_texts = [&] {
        for (auto [e, node, layout, info] :
             world.query<Entity, const ComputedNode&, const TextLayout*, TextLayoutInfo&>()) {
            auto sections = text_sections(world, e);
            TextLayout tl = layout ? *layout : TextLayout{};
            // Box sizes are physical pixels and the text pipeline is given logical ones. A width
            // of 220 with borders of 2 and padding of 8 on each side at scale 2 leaves (220 - 4 -
            // 16) / 2 = 100.
            const float inner =
                (node.width - node.border[0] - node.border[1] - node.padding[0] - node.padding[1]) / scale;
            // The limit gets half a pixel of slack, 100.5 in that example, so that rounding does
            // not wrap a text whose box was sized to fit it exactly.
            info = pipeline->layout(sections, inner + 0.5f, inner, tl.justify, tl.linebreak, scale, true);
        }
    };
    // Read after measuring and just before placing, so only a change during the placement itself
    // causes the second round.
    const std::uint32_t generation = pipeline->atlas().generation;
    place_texts();
    // A text that grew (or emptied) the atlas left those placed before it against the old one, which
    // are not drawn: all are placed again now, rather than whenever the layout is next dirty.
    if (pipeline->atlas().generation != generation) place_texts();
    tracker.ran = true;
    tracker.viewport = viewport;
    tracker.nodes = nodes;
    tracker.parents = parents;
    tracker.spans = spans;
    tracker.fonts = font_count;
    // Taken after the last placement, so atlas growth caused by this run does not make the next
    // one dirty.
    tracker.atlas_generation = pipeline->atlas().generation;
    tracker.last_run = now;
}

}  // namespace engine::ui

namespace engine::ui {

namespace {

// Kept as a resource so the reading position survives between frames and a move is not read twice.
struct PointerCursor {
    EventCursor<window::CursorMoved> cursor;
};

// The viewport follows the window when there is one.
void update_viewport(World& world) {
    const auto* info = world.get_resource<window::WindowInfo>();
    // A window of zero size leaves the last viewport in place rather than laying everything out
    // against nothing.
    if (!info || info->physical_width == 0 || info->physical_height == 0) return;
    const auto* desc = world.get_resource<window::Window>();
    Viewport vp{static_cast<float>(info->physical_width), static_cast<float>(info->physical_height),
                desc ? desc->resolution.scale_factor_override.value_or(desc->resolution.scale_factor) : 1.0f};
    // The layout divides by the scale, so zero or less must not get through.
    if (vp.scale_factor <= 0) vp.scale_factor = 1;
    auto& current = world.init_resource<Viewport>();
    if (!(current == vp)) current = vp;
}

// Runs after update_viewport, whose scale it uses. Without cursor events or a button resource the
// matching fields of PointerState stay as they are, so they can be set by hand.
void read_pointer(World& world) {
    world.init_resource<PointerState>();
    const float scale = world.init_resource<Viewport>().scale_factor;
    if (world.contains_resource<Events<window::CursorMoved>>()) {
        auto& cursor = world.init_resource<PointerCursor>().cursor;
        EventReader<window::CursorMoved> reader(world, cursor);
        for (const auto& moved : reader.read()) {
            // Turns logical window positions into the physical pixels of the boxes: 100 at scale
            // 1.5 becomes 150. With several moves in a frame the last one stands.
            world.resource_mut<PointerState>().x = moved.x * scale;
            world.resource_mut<PointerState>().y = moved.y * scale;
        }
    }
    if (const auto* buttons = world.get_resource<input::ButtonInput<input::MouseButton>>()) {
        auto& p = world.resource_mut<PointerState>();
        p.pressed = buttons->pressed(input::MouseButton::Left);
        p.just_pressed = buttons->just_pressed(input::MouseButton::Left);
        p.just_released = buttons->just_released(input::MouseButton::Left);
    }
}

struct PainterSlot {
    std::shared_ptr<UiPainter> painter;
    // Set once creation fails, so the error is logged once and not tried again every frame.
    bool failed = false;
};

void draw_ui(World& world) {
    render::RenderTarget target;
    if (const auto* surface = world.get_resource<render::RenderSurface>()) {
        target = surface->target;
    } else if (const auto* info = world.get_resource<window::WindowInfo>()) {
        target = {0, info->physical_width, info->physical_height};
    }
    // Returns before a painter is created, so an empty target does not use up the one attempt.
    if (target.width == 0 || target.height == 0) return;
    auto& slot = world.init_resource<PainterSlot>();
    if (slot.failed) return;
    if (!slot.painter) {
        auto created = UiPainter::create();
        if (!created) {
            QV_LOG_ERROR("the interface cannot be drawn: {}", created.error().message);
            slot.failed = true;
            return;
        }
        slot.painter = std::make_shared<UiPainter>(std::move(*created));
    }
    // This copy of the pointer keeps the painter alive through the draw, independent of the slot.
    auto painter = slot.painter;
    auto pipeline = world.init_resource<UiText>().pipeline;
    painter->draw(world, pipeline->atlas(), target);
}

}  // namespace

void UiPlugin::build(App& app) {
    app.init_resource<UiText>();
    app.init_resource<Viewport>();
    app.init_resource<PointerState>();
    app.init_resource<HoveredNodes>();
    app.init_resource<asset::Assets<asset::Font>>();
    // The chain order matters: the pointer needs the new scale, and picking needs the new pointer.
    app.add_systems(PreUpdate, chain(update_viewport, read_pointer, update_picking));
    ensure_transform_plugin(app);
    app.add_systems(PostUpdate, system(layout_ui).after(propagate_visibility));
}

void UiRenderPlugin::build(App& app) {
    // Drawing earlier would let the 3D picture cover the interface.
    app.add_systems(Last, system(draw_ui).after(render::render_world));
}

}  // namespace engine::ui
