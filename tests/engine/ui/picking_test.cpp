/*
 * Checks which entities the pointer reaches when nodes overlap, and what a press and release do to
 * them. Screen owns a World; its hover and click write the PointerState resource and then run
 * update_picking, whose results show up as Interaction components and PointerClick triggers. The
 * tests read back both. Nodes are placed by hand with box, so no layout has to run first.
 */
#include "engine/ui/picking.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/ecs/observer.hpp"

namespace {

using namespace engine::ui;
using engine::Entity;
using engine::World;

ComputedNode box(float x, float y, float w, float h, std::uint32_t stack) {
    ComputedNode n;
    n.x = x;
    n.y = y;
    n.width = w;
    n.height = h;
    n.stack_index = stack;
    return n;
}

struct Screen {
    World world;
    std::vector<Entity> clicked;

    Entity button(ComputedNode at) {
        Entity e = world.spawn(at, Interaction::None);
        // The observer captures this Screen by pointer, so a Screen must stay where it was built
        // while its world is in use.
        world.observe_entity<PointerClick>(e, [this](engine::Trigger<PointerClick>& t, World&) {
            clicked.push_back(t.target());
        });
        return e;
    }
    // The pointer at (x, y), pressed and released within one frame, as a quick tap or a
    // scripted click arrives; then a frame with the pointer still.
    void click(float x, float y) {
        world.init_resource<PointerState>() = {x, y, false, true, true};
        update_picking(world);
        // Read between the two updates, because the second one, with the pointer still, turns
        // Pressed back into Hovered.
        for (auto [e, interaction] : world.query<Entity, const Interaction&>())
            if (interaction == Interaction::Pressed) pressed_in_click_frame.push_back(e);
        world.resource_mut<PointerState>() = {x, y, false, false, false};
        update_picking(world);
    }
    std::vector<Entity> pressed_in_click_frame;
    void hover(float x, float y) {
        world.init_resource<PointerState>() = {x, y, false, false, false};
        update_picking(world);
    }
    // Only for entities that carry an Interaction, since the result of get is dereferenced.
    Interaction state(Entity e) { return *world.get<Interaction>(e); }
};

// A menu as screens lay it out: a full-window row of cards, and above it (later in the stack) a
// full-window row holding the exit button. The upper row must not hide the cards.
TEST(Picking, PlainFullWindowNodesLetThePointerThroughToTheButtonsBelow) {
    Screen s;
    s.world.spawn(box(0, 0, 1280, 720, 0));
    Entity card = s.button(box(315, 299, 176, 122, 1));
    Entity label = s.world.spawn(box(335, 319, 136, 82, 2), Pickable::ignore());
    s.world.spawn(box(0, 0, 1280, 720, 3));
    Entity exit = s.button(box(590, 578, 100, 78, 4));

    // This point lies within the card (x 315 to 491, y 299 to 421), its label and both full-window
    // nodes, but outside the exit button, which starts at (590, 578).
    s.hover(400, 360);
    EXPECT_EQ(s.state(card), Interaction::Hovered);
    EXPECT_EQ(s.state(exit), Interaction::None);
    s.click(400, 360);
    EXPECT_EQ(s.clicked, std::vector<Entity>{card}) << "the label lets the click through to its card";
    EXPECT_EQ(s.pressed_in_click_frame, std::vector<Entity>{card}) << "a click within one frame still presses";
    EXPECT_EQ(s.state(card), Interaction::Hovered) << "and is let go in the next";
    (void)label;

    s.clicked.clear();
    s.pressed_in_click_frame.clear();
    s.click(640, 600);
    EXPECT_EQ(s.clicked, std::vector<Entity>{exit});
    EXPECT_EQ(s.state(card), Interaction::None);
}

TEST(Picking, BlockingNodesAndInteractiveNodesHideWhatLiesBelow) {
    struct Case {
        const char* name;
        bool cover_interactive;
        std::optional<Pickable> cover_pick;
        bool below_reached;
    };
    // Without a Pickable, the cover blocks only if it has an Interaction; a Pickable decides
    // instead of that default. In the last row the cover is hovered and still lets the pointer
    // through, so both entities are Hovered at once.
    for (const Case& c : {Case{"plain cover", false, std::nullopt, true},
                          Case{"cover that says it blocks", false, Pickable{}, false},
                          Case{"interactive cover", true, std::nullopt, false},
                          Case{"interactive cover that lets through", true, Pickable{false, true}, true}}) {
        SCOPED_TRACE(c.name);
        Screen s;
        Entity below = s.button(box(0, 0, 100, 100, 0));
        Entity cover = s.world.spawn(box(0, 0, 100, 100, 1));
        if (c.cover_interactive) s.world.insert(cover, Interaction::None);
        if (c.cover_pick) s.world.insert(cover, *c.cover_pick);
        s.hover(50, 50);
        EXPECT_EQ(s.state(below), c.below_reached ? Interaction::Hovered : Interaction::None);
        if (c.cover_interactive) { EXPECT_EQ(s.state(cover), Interaction::Hovered); }
    }
}

}  // namespace
