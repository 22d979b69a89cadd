/*
 * Builds the small pieces that the screens share: buttons, key caps, the version overlay and the
 * defaults of the crosshair root. The spawn functions create a box entity, hang a text entity
 * under it and return the box, so the caller can place or scope it. A button also keeps its kind
 * in QvButton, which the pointer handlers read to filter their events and to restore its colour.
 */
#include "quorvex/game/ui/components.hpp"

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/name.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/input/label.hpp"
#include "quorvex/game/ui/crosshair.hpp"

namespace quorvex::game::ui::components::button {

using namespace engine::ui;

// spawn_button names no Node, radius or border colour, so a button's layout and outline come from
// these defaults.
void QvButton::required_components(engine::RequiredComponents& r)
{
    r.add<Node>([] {
        Node node;
        node.width = Val::px(300);
        node.padding = UiRect::all(Val::px(8));
        node.border = UiRect::all(Val::px(1));
        node.flex_direction = FlexDirection::Row;
        node.align_items = AlignItems::Center;
        node.justify_content = JustifyContent::Center;
        return node;
    });
    r.add<BorderRadius>([] { return BorderRadius::all(8); });
    r.add<BorderColor>([] { return BorderColor{palette::button_border}; });
}

engine::Entity spawn_button(engine::World& world, const assets::FontAssets& fonts, std::string label, bool secondary)
{
    // The colour is chosen by the same rule as in button_on_pointer_out. The two must agree, or a
    // button would change its resting colour after the first hover.
    engine::Entity button = world.spawn(QvButton{secondary},
                                        BackgroundColor{secondary ? palette::secondary : palette::primary},
                                        Interaction::None);
    // The label ignores picking so that the pointer events target the button beneath it. The
    // handlers look for QvButton on the target, and the label has none.
    engine::Entity text = world.spawn(Text(std::move(label)), TextFont{fonts.poppins_bold_italic, 18, 1.2f},
                                      TextColor{Color::white()}, Pickable::ignore());
    engine::set_parent(world, text, button);
    return button;
}

// Adds a parent and a click action to the plain button. The observer sits on this one entity and
// keeps a copy of the function pointer, which it calls without a check, so on_click must not be
// null.
engine::Entity spawn_button(engine::World& world, const assets::FontAssets& fonts, std::string label, bool secondary,
                            engine::Entity parent, void (*on_click)(engine::World&))
{
    const engine::Entity button = spawn_button(world, fonts, std::move(label), secondary);
    engine::set_parent(world, button, parent);
    world.observe_entity<PointerClick>(button, [on_click](engine::Trigger<PointerClick>&, engine::World& w) {
        // Runs ahead of the action on every click, whatever the action then does to the world.
        input::take_click(w);
        on_click(w);
    });
    return button;
}

void button_on_pointer_over(engine::Trigger<PointerOver>& trigger, engine::World& world)
{
    const engine::Entity e = trigger.target();
    // The trigger's target may be an entity that is not a button, so both components are checked
    // before the colour is written and the sound is sent.
    if (!world.has<QvButton>(e) || !world.has<BackgroundColor>(e))
        return;
    world.get_mut<BackgroundColor>(e)->color = palette::hover;
    world.send_event(audio::SoundEvent::Hover);
}

void button_on_pointer_out(engine::Trigger<PointerOut>& trigger, engine::World& world)
{
    const engine::Entity e = trigger.target();
    const auto* button = world.get<QvButton>(e);
    if (!button || !world.has<BackgroundColor>(e))
        return;
    // Hover has overwritten the colour, so the resting one is worked out again from the flag kept
    // in QvButton.
    world.get_mut<BackgroundColor>(e)->color = button->secondary ? palette::secondary : palette::primary;
}

} // namespace quorvex::game::ui::components::button

namespace quorvex::game::ui::components::key {

using namespace engine::ui;

// The cap comes back without a parent; the caller attaches it.
engine::Entity spawn_key_prompt(engine::World& world, const qv_config::user_config::KeyBinding& binding,
                                const assets::FontAssets& fonts)
{
    Node node;
    node.height = Val::px(26);
    // With a height of 26 as well, a short label gives a square cap, while a longer one can widen
    // it.
    node.min_width = Val::px(26);
    node.padding = UiRect::px(4, 4, 0, 0);
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
    engine::Entity cap = world.spawn(node, BackgroundColor{Color::white()}, BorderRadius::all(5));
    engine::Entity text =
        world.spawn(input::key_binding_label(binding.key, fonts.poppins_bold), TextColor{Color::black()});
    engine::set_parent(world, text, cap);
    return cap;
}

} // namespace quorvex::game::ui::components::key

namespace quorvex::game::ui::components::version {

using namespace engine::ui;

engine::Entity spawn_version_overlay(engine::World& world)
{
    Node node;
    node.position_type = PositionType::Absolute;
    node.left = Val::px(0);
    node.bottom = Val::px(0);
    node.padding = UiRect::px(4, 0, 0, 0);
    // The overlay carries no state scope, so a caller that wants it gone with its screen has to
    // add one.
    engine::Entity overlay = world.spawn(VersionOverlay{}, node, ZIndex{1000});
    engine::Entity text = world.spawn(VersionText{}, Text(version_text), TextFont{default_font(), 12, 1.2f},
                                      TextColor{Color::white()});
    engine::set_parent(world, text, overlay);
    return overlay;
}

} // namespace quorvex::game::ui::components::version

namespace quorvex::game::ui::crosshair {

void CrosshairRoot::required_components(engine::RequiredComponents& r)
{
    r.add<engine::Name>([] { return engine::Name("CrosshairRoot"); });
    r.add<engine::ui::Node>([] {
        engine::ui::Node node;
        node.position_type = engine::ui::PositionType::Absolute;
        // At 50% on both axes it is the node's top left corner, not its middle, that lands on the
        // centre; no size or offset is set here.
        node.left = engine::ui::Val::percent(50);
        node.top = engine::ui::Val::percent(50);
        return node;
    });
    r.add<engine::ui::ZIndex>();
}

} // namespace quorvex::game::ui::crosshair
