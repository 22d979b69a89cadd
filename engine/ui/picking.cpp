/*
 * Hit-tests the pointer against the boxes of the last layout and turns the result into stored
 * state and events. Hits are walked from the top of the stack down, and the hovered and pressed
 * lists kept in HoveredNodes are compared with those of the previous pass to find which nodes were
 * entered, left or clicked. The resource and the Interaction components are written before the
 * first event is triggered, so observers find this pass's state.
 */
#include "engine/ui/picking.hpp"

#include <algorithm>

#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"

namespace engine::ui {

namespace {

bool contains(const std::vector<Entity>& v, Entity e) { return std::find(v.begin(), v.end(), e) != v.end(); }

// Screens are laid out with full-window rows and columns stacked over each other; such a plain
// node must not hide the buttons of the rows below it. Only interactive nodes stop the pointer
// unless a node says otherwise.
Pickable default_pickable(bool interactive) { return Pickable{interactive, true}; }

}  // namespace

void update_picking(World& world) {
    auto& hovered_res = world.init_resource<HoveredNodes>();
    const PointerState pointer = world.init_resource<PointerState>();
    std::vector<Entity> hovered;
    // Without a position nothing is hovered: nodes hovered before get PointerOut, and a release
    // clicks nothing.
    if (pointer.x && pointer.y) {
        struct Hit {
            std::uint32_t stack;
            Entity entity;
            Pickable pick;
        };
        std::vector<Hit> hits;
        for (auto [e, node, pick, vis, interactive] :
             world.query<Entity, const ComputedNode&, const Pickable*, const InheritedVisibility*, Has<Interaction>>()) {
            if (vis && !vis->visible) continue;
            if (!node.contains(*pointer.x, *pointer.y)) continue;
            if (node.clip) {
                const auto& c = *node.clip;
                if (*pointer.x < c[0] || *pointer.y < c[1] || *pointer.x >= c[2] || *pointer.y >= c[3]) continue;
            }
            hits.push_back({node.stack_index, e, pick ? *pick : default_pickable(interactive)});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.stack > b.stack; });
        for (const Hit& h : hits) {
            if (h.pick.is_hoverable) hovered.push_back(h.entity);
            if (h.pick.should_block_lower) break;
        }
    }
    std::vector<Entity> previous = std::move(hovered_res.entities);
    std::vector<Entity> pressed = std::move(hovered_res.pressed);
    // The press fixes the candidates for a click. Pressing on A and releasing over B clicks
    // neither, because a click needs the node in both lists.
    if (pointer.just_pressed) pressed = hovered;
    // A click that goes down and up within one frame still shows as pressed for that frame.
    const std::vector<Entity> shown_pressed =
        pointer.pressed || pointer.just_pressed ? pressed : std::vector<Entity>{};
    std::vector<Entity> clicked;
    if (pointer.just_released) {
        for (Entity e : pressed)
            if (contains(hovered, e)) clicked.push_back(e);
        // A button that is down again by the end of the frame keeps its list for the next release.
        if (!pointer.pressed) pressed.clear();
    }
    {
        auto& res = world.resource_mut<HoveredNodes>();
        res.entities = hovered;
        res.pressed = pressed;
    }

    for (auto [e, interaction] : world.query<Entity, Mut<Interaction>>()) {
        Interaction want = Interaction::None;
        if (contains(hovered, e)) want = contains(shown_pressed, e) ? Interaction::Pressed : Interaction::Hovered;
        // Compared through read() first, so that an unchanged state is not written again.
        if (interaction.read() != want) *interaction = want;
    }
    // A node of the previous pass may have been despawned since, and an observer may despawn
    // others, hence the check before each trigger.
    for (Entity e : previous)
        if (!contains(hovered, e) && world.contains(e)) world.trigger_targets(PointerOut{}, e);
    for (Entity e : hovered)
        if (!contains(previous, e) && world.contains(e)) world.trigger_targets(PointerOver{}, e);
    for (Entity e : clicked)
        if (world.contains(e)) world.trigger_targets(PointerClick{}, e);
    world.flush();
}

}  // namespace engine::ui
