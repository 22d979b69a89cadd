/*
 * Draws the crosshair as interface nodes around one root at the window's centre. setup_crosshair
 * spawns the default, hit and miss variants and, if configured, the ads one, each part tagged with
 * its variant and role. Every frame of active play, update_crosshair picks the variants to show
 * and moves the arms and rings of the active one by the weapon's spread. reset_crosshair runs
 * before it and rebuilds the whole tree when the settings or the window scale change. Lengths from
 * the settings are multiplied by a snap factor s, then rounded by Pixels.
 */
#include "quorvex/game/ui/crosshair.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/layout.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/weapon/weapon.hpp"

namespace quorvex::game::ui::crosshair {

using namespace engine::ui;
using qv_config::user_config::crosshair::CrosshairSettings;

namespace {

// The scale factor the interface is drawn at (the window's); 1 without one.
float window_scale(const Viewport* viewport) {
    if (!viewport) return 1.0f;
    // Callers divide by this value, so zero and negative scales become 1.
    return viewport->scale_factor > 0 ? viewport->scale_factor : 1.0f;
}

Color ui_color(const qv_config::color_format::Color& color) {
    const auto srgb = color.to_srgb();
    return Color{srgb.c0, srgb.c1, srgb.c2, srgb.alpha};
}

// Logical lengths land on whole physical pixels, so no edge is drawn half-covered: `k` physical
// pixels per logical one.
struct Pixels {
    float k = 1.0f;
    // At k = 1.5 a logical 5 is 7.5 physical pixels, rounded to 8 and returned as 5.33.
    float at(float logical) const { return std::round(logical * k) / k; }
    // A size: whole pixels, and at least one when the settings ask for any.
    float size(float logical) const {
        // Zero stays zero, so an outline thickness of 0 gives no border, while 0.2 at k = 1 would
        // round to 0 and is raised to one pixel.
        if (logical <= 0) return 0.0f;
        return std::max(std::round(logical * k), 1.0f) / k;
    }
};

// Logical pixels relative to the root, which is the crosshair's centre; left and top are therefore
// negative for parts that reach left of or above it.
struct Box {
    float left = 0, top = 0, width = 0, height = 0;
};

// Position and size are rounded separately, so the far edge, their sum, is on a whole pixel as
// well. The border is set only here; place() leaves it alone, so a new outline thickness needs a
// rebuild.
Node absolute(const Box& box, const Pixels& px, float border) {
    Node node;
    node.position_type = PositionType::Absolute;
    node.left = Val::px(px.at(box.left));
    node.top = Val::px(px.at(box.top));
    node.width = Val::px(px.size(box.width));
    node.height = Val::px(px.size(box.height));
    node.border = UiRect::all(Val::px(px.size(border)));
    return node;
}

// Moves an existing element under the same rounding as absolute(). Fields are written only when
// they differ, so a steady crosshair leaves its nodes untouched.
void place(Node& node, const Box& box, const Pixels& px) {
    const Val left = Val::px(px.at(box.left)), top = Val::px(px.at(box.top));
    const Val width = Val::px(px.size(box.width)), height = Val::px(px.size(box.height));
    if (!(node.left == left)) node.left = left;
    if (!(node.top == top)) node.top = top;
    if (!(node.width == width)) node.width = width;
    if (!(node.height == height)) node.height = height;
}

// The border box of an arm whose inner end lies `gap` from the centre (before the snap factor s).
Box arm_box(CrosshairPart part, const CrosshairSettings& c, float gap, float s) {
    // The gap is measured to the fill, and the outline reaches o further in. With length 6,
    // thickness 2, outline 1, gap 4 and s = 1, the right arm's box runs from 3 to 11 with its fill
    // from 4 to 10, and the left arm mirrors it from -11 to -3.
    const float o = c.outline_thickness, len = c.cross.length, th = c.cross.thickness;
    // Width and height in the settings are the inside; the outline lies around it.
    const float along = (len + 2 * o) * s, across = (th + 2 * o) * s;
    switch (part) {
    case CrosshairPart::LeftArm: return {-(gap + len + o) * s, -(th / 2 + o) * s, along, across};
    case CrosshairPart::RightArm: return {(gap - o) * s, -(th / 2 + o) * s, along, across};
    case CrosshairPart::TopArm: return {-(th / 2 + o) * s, -(gap + len + o) * s, across, along};
    // The bottom arm; callers must pass arm parts only, because any other part would land here as
    // well.
    default: return {-(th / 2 + o) * s, (gap - o) * s, across, along};
    }
}

// A ring of outer diameter `d` centred on the root.
Box ring_box(float d, float s) { return {-d / 2 * s, -d / 2 * s, d * s, d * s}; }

float ring_diameter(CrosshairPart part, const CrosshairSettings& c, float size) {
    // The diameter in the settings runs through the middle of the ring's band, so half the
    // thickness is added outside. Size 20, thickness 2 and outline 1 give h = 1.005: the disc's
    // outer diameter is 21.005, the outer outline's 23.005 and the inner outline's 18.995.
    const float h = (c.disc.thickness + 0.01f) / 2, o = c.outline_thickness;
    switch (part) {
    case CrosshairPart::DiscInnerOutline: return size - h;
    case CrosshairPart::DiscOuterOutline: return size + h + 2 * o;
    default: return size + h;
    }
}

void spawn_elements(engine::World& world, engine::Entity root, CrosshairVariant variant, const CrosshairSettings& c,
                    const Pixels& px, float s) {
    const float o = c.outline_thickness;
    const Color fill = ui_color(c.color), outline = ui_color(c.outline_color);
    // The tag is how update_crosshair later finds the element and knows which formula places it.
    const auto element = [&](CrosshairPart part) { return CrosshairElement{variant, part}; };
    if (c.cross.enabled) {
        // The arms are absolutely positioned and add no size to the holder, which stays a point on
        // the root, so its rotation turns them all about the crosshair's centre.
        Node holder;
        holder.position_type = PositionType::Absolute;
        holder.left = Val::px(0);
        holder.top = Val::px(0);
        const float theta = c.cross.rotation * std::numbers::pi_v<float> / 180.0f;
        engine::Entity cross = world.spawn(holder, UiTransform{theta});
        engine::set_parent(world, cross, root);
        std::vector<CrosshairPart> arms{CrosshairPart::LeftArm, CrosshairPart::RightArm};
        // The T style is the cross without its top arm.
        if (!c.cross.t_style) arms.push_back(CrosshairPart::TopArm);
        arms.push_back(CrosshairPart::BottomArm);
        for (CrosshairPart part : arms) {
            engine::Entity arm = world.spawn(absolute(arm_box(part, c, c.cross.offset, s), px, o * s),
                                             BackgroundColor{fill}, BorderColor{outline}, element(part));
            engine::set_parent(world, arm, cross);
        }
    }
    if (c.dot.enabled) {
        const float d = c.dot.size;
        // The box includes the outline: size 4 with outline 1 and s = 1 gives a 6 px box starting
        // at -3, and its 1 px border leaves 4 px of fill. The huge corner radius rounds it to a
        // circle.
        const Box box{-(d / 2 + o) * s, -(d / 2 + o) * s, (d + 2 * o) * s, (d + 2 * o) * s};
        engine::Entity dot = world.spawn(absolute(box, px, o * s), BackgroundColor{fill}, BorderColor{outline},
                                         BorderRadius::all(std::numeric_limits<float>::max()),
                                         element(CrosshairPart::Dot));
        engine::set_parent(world, dot, root);
    }
    if (c.disc.enabled) {
        // Rings are borders without a background, so their middle stays open. The outlines are
        // half a pixel thicker than the setting and overlap the disc, which is why the disc is
        // spawned after them.
        const struct {
            CrosshairPart part;
            float border;
            Color color;
        } rings[] = {{CrosshairPart::DiscInnerOutline, (o + 0.5f) * s, outline},
                     {CrosshairPart::DiscOuterOutline, (o + 0.5f) * s, outline},
                     {CrosshairPart::Disc, c.disc.thickness * s, fill}};
        for (const auto& ring : rings) {
            const Box box = ring_box(ring_diameter(ring.part, c, c.disc.size), s);
            engine::Entity e = world.spawn(absolute(box, px, ring.border), BorderColor{ring.color},
                                           BorderRadius::all(std::numeric_limits<float>::max()), element(ring.part));
            engine::set_parent(world, e, root);
        }
    }
}

// The root sits on a whole physical pixel at (or just left of and above) the window's centre.
void centre_root(Node& node, const Viewport* viewport, float k) {
    if (!viewport) return;
    const float w = viewport->physical_width, h = viewport->physical_height;
    // Halved and floored in physical pixels, then turned into logical ones: 1921 physical pixels
    // at k = 1.5 give floor(960.5) / 1.5 = 640.
    const Val left = Val::px(std::floor(w / 2) / k), top = Val::px(std::floor(h / 2) / k);
    if (!(node.left == left)) node.left = left;
    if (!(node.top == top)) node.top = top;
}

// Separate timers let a hit and a miss show together, for instance when shots land within 0.05 s
// of each other.
struct HitTimers {
    engine::Timer hit;
    engine::Timer miss;
};

// ceil(sin(a) * p * w / 2): an angle of spread as logical pixels on the screen, for a camera
// whose horizontal projection scale is p over a view w logical pixels wide.
float spread_pixels(float angle, float projection_x, float width) {
    return std::ceil(std::sin(angle) * projection_x * width * 0.5f);
}

void reset_crosshair(engine::Commands commands, engine::Res<qv_config::user_config::UserSettings> settings,
                     engine::Option<engine::Res<Viewport>> window,
                     engine::Query<engine::Entity, engine::With<CrosshairRoot>> roots,
                     engine::Local<float> last_scale) {
    // With no root there is nothing to rebuild yet. The scale is not recorded either, so it is
    // still picked up on a later run.
    if (roots.count() != 1) return;
    bool rebuild = false;
    if (window && (*window).is_changed()) {
        const float k = window_scale(&**window);
        if (k != *last_scale) {
            // The stored scale starts at 0, so the first one seen is only remembered: 0 to 1.5
            // doesn't rebuild, 1.5 to 2 does. A rebuild is needed because borders and the dot keep
            // the size they were spawned with.
            rebuild = *last_scale != 0;
            *last_scale = k;
        }
    }
    if (!rebuild && settings.is_changed()) rebuild = true;
    if (!rebuild) return;
    const engine::Entity root = *roots.begin();
    // Despawning and spawning need the whole world, so the work is queued. The root is checked
    // again because it may be gone by the time the command runs, and setup_crosshair reads
    // settings and scale afresh.
    commands.add([root](engine::World& world) {
        if (world.contains(root)) engine::despawn_recursive(world, root);
        setup_crosshair(world);
    });
}

void update_crosshair(engine::Option<engine::Res<Viewport>> window,
                      engine::Query<engine::ui::Node&, engine::Visibility&, const CrosshairElement&> elements,
                      engine::Query<engine::ui::Node&, engine::With<CrosshairRoot>> roots,
                      engine::Res<qv_config::user_config::UserSettings> settings,
                      engine::Query<const player::Player&> players, engine::Local<HitTimers> timers,
                      engine::EventReader<player::BulletHitEvent> hits, engine::Res<engine::Time<>> time,
                      engine::Query<const engine::render::Camera3d&, engine::With<camera::PlayerCamera>> cameras,
                      engine::Query<const weapon::Loadout&> loadouts) {
    // The unchecked cameras.begin() below relies on this. Returning here also leaves the hit
    // events unread and the timers where they are.
    if (cameras.count() != 1) return;
    for (const auto& hit : hits.read()) {
        // A further event of the same kind starts its 0.05 s again.
        auto& timer = hit.target ? timers->hit : timers->miss;
        timer = engine::Timer::from_seconds(0.05, engine::TimerMode::Once);
    }
    timers->hit.tick(time->delta());
    timers->miss.tick(time->delta());

    const Viewport* win = window ? &**window : nullptr;
    const float k = window_scale(win);
    const float s = pixel_snap(k);
    const Pixels px{k};

    // These stay 0 without exactly one loadout, or for a weapon with neither spread nor shotgun
    // data, and the crosshair then rests at its configured size.
    float firing = 0, moving = 0;
    if (loadouts.count() == 1) {
        const weapon::WeaponState& weapon = (*loadouts.begin()).current();
        // Always set as a pair, so testing a_f below is enough before reading both.
        std::optional<float> a_f, a_m;
        if (weapon.spread) {
            a_f = weapon.spread->firing_inaccuracy + (weapon.shotgun ? weapon.shotgun->max_spread : 0.0f);
            a_m = weapon.spread->movement_inaccuracy;
        } else if (weapon.shotgun) {
            a_f = weapon.shotgun->max_spread;
            a_m = 0.0f;
        }
        if (a_f) {
            const auto& camera = *cameras.begin();
            float w = 1, h = 1;
            if (win) {
                w = win->logical_width();
                h = win->logical_height();
            }
            // The first element of the perspective projection: 1 / (aspect * tan(fov_y / 2)).
            const float projection_x = (h / w) / std::tan(camera.fov_y / 2);
            // The width cancels out, so only the window's height matters. At 1920x1080 with a
            // vertical field of view of 90 degrees, projection_x is 0.5625, and an angle of 0.01
            // gives ceil(0.01 * 0.5625 * 960) = ceil(5.4) = 6.
            firing = spread_pixels(*a_f, projection_x, w);
            moving = spread_pixels(*a_m, projection_x, w);
        }
    }

    const auto& user = *settings;
    bool ads = false;
    // The ads variant takes over only at full zoom; part-way in, the default stays. Testing
    // ads_crosshair first is what allows it to be dereferenced below.
    if (user.ads_crosshair && players.count() == 1) ads = (*players.begin()).zoom.zoom >= 1.0f;
    const bool hit_shown = !timers->hit.finished(), miss_shown = !timers->miss.finished();
    const CrosshairVariant active = ads ? CrosshairVariant::Ads : CrosshairVariant::Default;
    const CrosshairSettings& c = ads ? *user.ads_crosshair : user.crosshair;

    // Done every frame, so a resized window recentres the crosshair without a rebuild.
    for (auto& root : roots) centre_root(root, win, k);
    for (auto [node, visibility, element] : elements) {
        engine::Visibility wanted = engine::Visibility::Inherited;
        switch (element.variant) {
        case CrosshairVariant::Default: wanted = ads ? engine::Visibility::Hidden : engine::Visibility::Inherited; break;
        // Hit and miss depend on their timers alone and show on top of whichever variant is
        // active.
        case CrosshairVariant::Hit: wanted = hit_shown ? engine::Visibility::Inherited : engine::Visibility::Hidden; break;
        case CrosshairVariant::Miss: wanted = miss_shown ? engine::Visibility::Inherited : engine::Visibility::Hidden; break;
        case CrosshairVariant::Ads: wanted = ads ? engine::Visibility::Inherited : engine::Visibility::Hidden; break;
        }
        if (visibility != wanted) visibility = wanted;
        // Hit and miss parts keep the place they were spawned at, since only Default or Ads can be
        // active. Dots don't react to spread in any variant.
        if (element.variant != active || element.part == CrosshairPart::Dot) continue;
        switch (element.part) {
        case CrosshairPart::LeftArm:
        case CrosshairPart::RightArm:
        case CrosshairPart::TopArm:
        case CrosshairPart::BottomArm: {
            // Each kind of spread counts only if the settings ask for it: offset 3, firing 6 and
            // moving 2 give a gap of 11 with both switched on, 9 with firing alone.
            float gap = c.cross.offset;
            if (c.cross.firing_inaccuracy) gap += firing;
            if (c.cross.movement_inaccuracy) gap += moving;
            place(node, arm_box(element.part, c, gap, s), px);
            break;
        }
        // Only the three ring parts arrive here, as the dot was skipped above.
        default: {
            float size = c.disc.size;
            if (c.disc.firing_inaccuracy) size += firing;
            if (c.disc.movement_inaccuracy) size += moving;
            place(node, ring_box(ring_diameter(element.part, c, size), s), px);
            break;
        }
        }
    }
}

} // namespace

float pixel_snap(float scale_factor) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(scale_factor > 0)) return 1.0f;
    // Makes one unit of the settings a whole number of physical pixels, at least one. Scale 1.5
    // gives 1 / 1.5 = 0.667, one physical pixel per unit; 2.75 gives 2 / 2.75 = 0.727, two per
    // unit.
    return std::max(std::floor(scale_factor), 1.0f) / scale_factor;
}

void setup_crosshair(engine::World& world) {
    const auto& user = world.resource<qv_config::user_config::UserSettings>();
    const auto* window = world.get_resource<Viewport>();
    const float k = window_scale(window);
    const float s = pixel_snap(k);
    const Pixels px{k};
    engine::Entity root = world.spawn(CrosshairRoot{}, state::RemoveOnRestart{});
    // CrosshairRoot has to bring a Node with it, because the pointer is used unchecked.
    centre_root(*world.get_mut<Node>(root), window, k);
    // No visibility is chosen here; update_crosshair sets it for each part on its next run.
    spawn_elements(world, root, CrosshairVariant::Default, user.crosshair, px, s);
    spawn_elements(world, root, CrosshairVariant::Hit, user.hit_crosshair, px, s);
    spawn_elements(world, root, CrosshairVariant::Miss, user.miss_crosshair, px, s);
    if (user.ads_crosshair) spawn_elements(world, root, CrosshairVariant::Ads, *user.ads_crosshair, px, s);
}

void CrosshairPlugin::build(engine::App& app) {
    using state::AppState;
    app.add_systems(engine::OnEnter(state::GamePhase::Countdown), setup_crosshair);
    // The outer condition covers both systems, so outside InGame(false, false) the crosshair is
    // neither rebuilt nor updated. Running after PlayerShoot lets the update see the shots of the
    // same frame.
    app.add_systems(engine::Update,
                    engine::group(engine::system(reset_crosshair).run_if(engine::in_state(state::InGame{})),
                                  engine::system(update_crosshair)
                                      .after(reset_crosshair)
                                      .after(GameplaySet::PlayerShoot))
                        .run_if(engine::in_state(AppState::InGame(false, false))));
}

} // namespace quorvex::game::ui::crosshair
