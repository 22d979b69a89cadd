/*
 * Builds small trees of Node entities, lays them out with compute_layout and compares the
 * ComputedNode of each entity with boxes worked out by hand. The fixture holds the world and the
 * viewport, and a test may change either and run again to see the new result. Sizes in px are
 * given in logical pixels while the computed boxes are physical; the two agree wherever the scale
 * factor is 1. Texts get their size from a measure function passed to the run, so no font is
 * needed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ui/layout.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

struct Box {
    float x, y, w, h;
};

class LayoutTest : public ::testing::Test {
protected:
    World world;
    // Width, height and scale factor. Each run reads the current value, so a test can replace it
    // between runs.
    Viewport viewport{320, 180, 1};

    // Without a parent the node is a root. Siblings are laid out in the order they are created
    // here, which the expected positions rely on.
    Entity node(Node n, std::optional<Entity> parent = std::nullopt) {
        Entity e = world.spawn(std::move(n));
        if (parent) set_parent(world, e, *parent);
        return e;
    }
    void clear() {
        // The entities are gathered first because despawning inside the loop would change the
        // world while the query is walking it.
        std::vector<Entity> all;
        for (auto e : world.query<Entity, With<Node>>()) all.push_back(e);
        for (Entity e : all) world.despawn(e);
    }
    // The default measure gives a text no size of its own, which suits the trees without text. The
    // tests with texts pass their own.
    void run(const MeasureText& measure = [](Entity, std::optional<float>) { return TextSize{}; }) {
        compute_layout(world, viewport, measure);
    }
    // Call it after run(), which fills in the ComputedNode it reads. A failure is reported at
    // these lines and not at the caller's. The tolerance absorbs float rounding.
    void expect_box(Entity e, Box b) {
        const auto& n = *world.get<ComputedNode>(e);
        EXPECT_NEAR(n.x, b.x, 0.01f);
        EXPECT_NEAR(n.y, b.y, 0.01f);
        EXPECT_NEAR(n.width, b.w, 0.01f);
        EXPECT_NEAR(n.height, b.h, 0.01f);
    }
};

Node sized(float w, float h) {
    Node n;
    n.width = Val::px(w);
    n.height = Val::px(h);
    return n;
}

}  // namespace

TEST_F(LayoutTest, FullViewportRootCentresItsChild) {
    Node root;
    root.position_type = PositionType::Absolute;
    root.width = Val::vw(100);
    root.height = Val::vh(100);
    root.align_items = AlignItems::Center;
    root.justify_content = JustifyContent::Center;
    Entity r = node(root);
    // The space left over is halved on each axis: (320 - 100) / 2 = 110 and (180 - 40) / 2 = 70.
    Entity child = node(sized(100, 40), r);
    run();
    expect_box(r, {0, 0, 320, 180});
    expect_box(child, {110, 70, 100, 40});
}

TEST_F(LayoutTest, JustifyContentTable) {
    struct Case {
        // SpaceAround gives each item 100 px, half on either side, so the second starts at 50 + 50
        // + 100 = 200. SpaceEvenly makes three equal gaps of 66.667, and the second starts at
        // 66.667 + 50 + 66.667 = 183.333.
        JustifyContent justify;
        float first, second;
    };
    // Two 50 px items in a 300 px row: 200 px to share.
    const Case cases[] = {
        {JustifyContent::Start, 0, 50},         {JustifyContent::End, 200, 250},
        {JustifyContent::Center, 100, 150},     {JustifyContent::SpaceBetween, 0, 250},
        {JustifyContent::SpaceAround, 50, 200}, {JustifyContent::SpaceEvenly, 66.667f, 183.333f},
    };
    for (const Case& c : cases) {
        // All cases share one world, so the tree of the last case has to go before the next is
        // built.
        clear();
        Node root = sized(300, 50);
        root.justify_content = c.justify;
        Entity r = node(root);
        Entity a = node(sized(50, 10), r), b = node(sized(50, 10), r);
        run();
        // Adds the enumerator's number to a failure, as every case fails at the same two lines.
        SCOPED_TRACE(int(c.justify));
        EXPECT_NEAR(world.get<ComputedNode>(a)->x, c.first, 0.01f);
        EXPECT_NEAR(world.get<ComputedNode>(b)->x, c.second, 0.01f);
    }
}

TEST_F(LayoutTest, AlignItemsAndSelfOnTheCrossAxis) {
    Node root = sized(200, 100);
    root.align_items = AlignItems::Center;
    Entity r = node(root);
    Entity centred = node(sized(20, 20), r);
    Node end = sized(20, 20);
    end.align_self = AlignSelf::End;
    Entity ended = node(end, r);
    // It has no height, which leaves Stretch free to fill the row's 100 px. The other two keep
    // their 20 px: centred at (100 - 20) / 2 = 40, and at the end at 100 - 20 = 80.
    Node stretch;
    stretch.width = Val::px(20);
    stretch.align_self = AlignSelf::Stretch;
    Entity stretched = node(stretch, r);
    run();
    expect_box(centred, {0, 40, 20, 20});
    expect_box(ended, {20, 80, 20, 20});
    expect_box(stretched, {40, 0, 20, 100});
}

TEST_F(LayoutTest, GrowAndShrinkShareFreeSpaceByWeight) {
    Node root = sized(300, 20);
    Entity r = node(root);
    Node a = sized(50, 20), b = sized(50, 20);
    a.flex_grow = 1;
    b.flex_grow = 3;
    Entity ea = node(a, r), eb = node(b, r);
    run();
    // 200 px free: 50 to the first, 150 to the second.
    expect_box(ea, {0, 0, 100, 20});
    expect_box(eb, {100, 0, 200, 20});

    clear();
    r = node(sized(100, 20));
    // The first item keeps the default flex_shrink, so the 1:3 split also checks that this default
    // is 1. Both items start at the same width, which leaves the weights alone to decide the
    // shares.
    Node c = sized(100, 20), d = sized(100, 20);
    d.flex_shrink = 3;
    Entity ec = node(c, r), ed = node(d, r);
    run();
    // 100 px too much, taken 1:3.
    expect_box(ec, {0, 0, 75, 20});
    expect_box(ed, {75, 0, 25, 20});
}

TEST_F(LayoutTest, FlexBasisWinsOverWidth) {
    Entity r = node(sized(200, 20));
    Node a = sized(10, 20);
    // A quarter of the parent's 200 px is 50, which replaces the width of 10 as the starting size.
    a.flex_basis = Val::percent(25);
    Entity ea = node(a, r);
    run();
    expect_box(ea, {0, 0, 50, 20});
}

TEST_F(LayoutTest, WrapBreaksLinesWithGaps) {
    Node root = sized(100, 100);
    root.flex_wrap = FlexWrap::Wrap;
    root.column_gap = Val::px(10);
    root.row_gap = Val::px(5);
    // The three lines take 3 * 20 + 2 * 5 = 70 of 100 px. Start packs them at the top, so the 30
    // px left over do not move them.
    root.align_content = AlignContent::Start;
    Entity r = node(root);
    std::vector<Entity> items;
    // Two items and a gap take 40 + 10 + 40 = 90 px; a third would need 140, so each line holds
    // two. Lines start 20 + 5 = 25 px apart.
    for (int i = 0; i < 5; ++i) items.push_back(node(sized(40, 20), r));
    run();
    expect_box(items[0], {0, 0, 40, 20});
    expect_box(items[1], {50, 0, 40, 20});
    expect_box(items[2], {0, 25, 40, 20});
    expect_box(items[3], {50, 25, 40, 20});
    expect_box(items[4], {0, 50, 40, 20});
}

TEST_F(LayoutTest, ColumnReverseStacksFromTheBottom) {
    Node root = sized(100, 100);
    root.flex_direction = FlexDirection::ColumnReverse;
    // In a column the row gap lies between the items. The first one sits at 100 - 20 = 80 and the
    // second at 80 - 8 - 10 = 62.
    root.row_gap = Val::px(8);
    Entity r = node(root);
    Entity first = node(sized(30, 20), r), second = node(sized(30, 10), r);
    run();
    expect_box(first, {0, 80, 30, 20});
    expect_box(second, {0, 62, 30, 10});
}

TEST_F(LayoutTest, PaddingBorderMarginAndPercentages) {
    Node root = sized(200, 100);
    root.padding = UiRect::all(Val::px(10));
    root.border = UiRect::all(Val::px(2));
    root.flex_direction = FlexDirection::Column;
    Entity r = node(root);
    Node child;
    // The percentage is taken of the content box, not of the full 200 px: half of 176 is 88. The
    // margin then moves the child 4 px right and 6 px down from (12, 12).
    child.width = Val::percent(50);
    child.height = Val::px(30);
    child.margin = UiRect::px(4, 0, 6, 0);
    Entity c = node(child, r);
    Entity auto_sized = node(Node{}, r);
    run();
    // The content box is 176 x 76 at (12, 12).
    expect_box(c, {16, 18, 88, 30});
    const auto& n = *world.get<ComputedNode>(r);
    EXPECT_EQ(n.padding[0], 10);
    EXPECT_EQ(n.border[3], 2);
    // Stretched across the column, no content of its own.
    expect_box(auto_sized, {12, 48, 176, 0});
}

TEST_F(LayoutTest, AbsoluteOffsetsFromEveryEdge) {
    Entity r = node(sized(300, 150));
    Node br = sized(40, 20);
    br.position_type = PositionType::Absolute;
    // Right and bottom offsets are measured to the node's own far edges: 300 - 15 - 40 = 245 and
    // 150 - 5 - 20 = 125.
    br.right = Val::px(15);
    br.bottom = Val::px(5);
    Entity a = node(br, r);
    // The percentages place the top left corner, not the middle. With no size and no content the
    // box stays empty.
    Node centre;
    centre.position_type = PositionType::Absolute;
    centre.left = Val::percent(50);
    centre.top = Val::percent(50);
    Entity b = node(centre, r);
    Node between;
    between.position_type = PositionType::Absolute;
    // With both sides given and no width, the width follows from them: 300 - 10 - 20 = 270.
    between.left = Val::px(10);
    between.right = Val::px(20);
    between.top = Val::px(0);
    between.height = Val::px(5);
    Entity c = node(between, r);
    run();
    expect_box(a, {245, 125, 40, 20});
    expect_box(b, {150, 75, 0, 0});
    expect_box(c, {10, 0, 270, 5});
}

TEST_F(LayoutTest, PercentOffsetsFollowTheViewport) {
    Node root;
    root.position_type = PositionType::Absolute;
    root.left = Val::percent(50);
    root.top = Val::percent(50);
    Entity r = node(root);
    run();
    expect_box(r, {160, 90, 0, 0});
    // The tree is untouched; a second run alone has to pick up the new size.
    viewport = {640, 360, 1};
    run();
    expect_box(r, {320, 180, 0, 0});
}

TEST_F(LayoutTest, ScaleFactorTurnsLogicalIntoPhysicalPixels) {
    // The viewport is in physical pixels already, while px values are doubled by the scale: the
    // padding of 5 moves the child to 10.
    viewport = {640, 360, 2};
    Node root = sized(100, 50);
    root.padding = UiRect::all(Val::px(5));
    Entity r = node(root);
    Entity c = node(sized(10, 10), r);
    run();
    expect_box(r, {0, 0, 200, 100});
    expect_box(c, {10, 10, 20, 20});
}

TEST_F(LayoutTest, GridPlacesChildrenRowByRow) {
    Node root = sized(300, 200);
    root.display = Display::Grid;
    root.grid_template_columns = {GridTrack::px(100), GridTrack::fr(1), GridTrack::fr(2)};
    root.column_gap = Val::px(10);
    root.row_gap = Val::px(4);
    Entity r = node(root);
    std::vector<Entity> cells;
    // The first three cells get a width of 0, the last one 20. It comes fourth in three columns,
    // so it starts a second row at 30 + 4 = 34.
    for (int i = 0; i < 4; ++i) cells.push_back(node(sized(i == 3 ? 20 : 0, 30), r));
    // An automatic width stretches to the column, while an explicit 0 stays 0. Cell 1 shows both:
    // empty in the first run, 60 px once it is made automatic.
    world.get_mut<Node>(cells[0])->width = Val::auto_();
    run();
    // 300 - 100 - 2 * 10 = 180 to share 1:2.
    expect_box(cells[0], {0, 0, 100, 30});
    expect_box(cells[1], {110, 0, 0, 30});
    expect_box(cells[2], {180, 0, 0, 30});
    expect_box(cells[3], {0, 34, 20, 30});
    world.get_mut<Node>(cells[1])->width = Val::auto_();
    run();
    expect_box(cells[1], {110, 0, 60, 30});
}

// Children placed at lines across several tracks: a movement key hint (one cap above three, its
// label across all three columns) keeps its caps equal while the label fits, and a wider label
// widens the automatic columns evenly.
TEST_F(LayoutTest, GridItemsSpanTracksFromTheirLines) {
    Node grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = {GridTrack::auto_(), GridTrack::auto_(), GridTrack::auto_()};
    grid.row_gap = Val::px(2);
    grid.column_gap = Val::px(2);
    Entity g = node(grid);
    auto at = [&](Node n, GridPlacement row, GridPlacement column) {
        n.grid_row = row;
        n.grid_column = column;
        return node(n, g);
    };
    Entity forward = at(sized(26, 26), GridPlacement::line(1), GridPlacement::line(2));
    Entity left = at(sized(26, 26), GridPlacement::line(2), GridPlacement::line(1));
    Entity backward = at(sized(26, 26), GridPlacement::line(2), GridPlacement::line(2));
    Entity right = at(sized(26, 26), GridPlacement::line(2), GridPlacement::line(3));
    Entity label = at(Node{}, GridPlacement::line(3), GridPlacement::line_span(1, 3));
    world.insert(label, Text("Move"));
    // The measure function captures this by reference, so changing the number is enough to make
    // the label wider in the second run.
    float label_width = 40;
    const auto measure = [&](Entity, std::optional<float> max) {
        return TextSize{max ? std::min(*max, label_width) : label_width, 19};
    };
    // The columns keep the caps' 26 px, and the label stretches from its measured 40 to all 82.
    // The height is 26 + 2 + 26 + 2 + 19 = 75.
    run(measure);
    expect_box(forward, {28, 0, 26, 26});
    expect_box(left, {0, 28, 26, 26});
    expect_box(backward, {28, 28, 26, 26});
    expect_box(right, {56, 28, 26, 26});
    expect_box(label, {0, 56, 82, 19});
    expect_box(g, {0, 0, 82, 75});

    // 100 against 3 * 26 + 2 * 2 = 82: each column takes a third of the 18 more.
    label_width = 100;
    // Each column is now 26 + 6 = 32 wide, so the second starts at 34 and the third at 68. The
    // caps keep their own 26 px.
    run(measure);
    expect_box(forward, {34, 0, 26, 26});
    expect_box(right, {68, 28, 26, 26});
    expect_box(label, {0, 56, 100, 19});
}

// Automatic places never overlap: a span that does not fit in the rest of a row starts the next,
// a child named to a column behind the cursor goes a row down, a span wider than the grid is cut
// to its columns, and children that name their row are placed before the others.
TEST_F(LayoutTest, GridAutoPlacementAroundSpansAndNamedPlaces) {
    Node grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = {GridTrack::px(10), GridTrack::px(10), GridTrack::px(10)};
    Entity g = node(grid);
    // No width is set, so each child stretches over its columns and the width of its box shows how
    // many it spans.
    auto item = [&](GridPlacement row, GridPlacement column) {
        Node n;
        n.height = Val::px(5);
        n.grid_row = row;
        n.grid_column = column;
        return node(n, g);
    };
    // Row 1 has its third column taken by the pinned child, though that is spawned last. The first
    // child fills the two columns before it, the second needs a new row, and the third takes the
    // one column left there. Column 1 is then behind the cursor, which opens row 3. The last
    // child, cut to three columns, needs row 4.
    Entity a = item({}, GridPlacement::span_of(2));
    Entity b = item({}, GridPlacement::span_of(2));
    Entity c = item({}, {});
    Entity d = item({}, GridPlacement::line(1));
    Entity e = item({}, GridPlacement::span_of(5));
    Entity pinned = item(GridPlacement::line(1), GridPlacement::line(3));
    run();
    expect_box(pinned, {20, 0, 10, 5});
    expect_box(a, {0, 0, 20, 5});
    expect_box(b, {0, 5, 20, 5});
    expect_box(c, {20, 5, 10, 5});
    expect_box(d, {0, 10, 10, 5});
    expect_box(e, {0, 15, 30, 5});
}

TEST_F(LayoutTest, ZIndexOrdersSiblingsAndRoots) {
    // Spawned first, so without its ZIndex it would not be expected on top of the later root.
    Entity top_root = node(sized(10, 10));
    world.insert(top_root, ZIndex{1000});
    Entity r = node(sized(100, 100));
    Entity a = node(sized(10, 10), r), b = node(sized(10, 10), r);
    // The later sibling would lie above this one; the index turns their order round.
    world.insert(a, ZIndex{2});
    run();
    auto stack = [&](Entity e) { return world.get<ComputedNode>(e)->stack_index; };
    EXPECT_LT(stack(r), stack(b));
    EXPECT_LT(stack(b), stack(a));
    EXPECT_LT(stack(a), stack(top_root));
}

TEST_F(LayoutTest, OverflowClipAndDisplayNone) {
    Node root = sized(50, 50);
    root.overflow = Overflow::Clip;
    root.border = UiRect::all(Val::px(1));
    Entity r = node(root);
    Entity inside = node(sized(100, 100), r);
    // The hidden node takes no part in the row, so the other child gets the full 48 px. Its own
    // child gets an empty box too, in spite of its fixed size.
    Node hidden = sized(30, 30);
    hidden.display = Display::None;
    Entity gone = node(hidden, r);
    Entity under_gone = node(sized(5, 5), gone);
    run();
    // The clip is an optional, so it has to be there before the next line reads it. It holds left,
    // top, right and bottom, and lies inside the 1 px border: 50 - 1 = 49.
    ASSERT_TRUE(world.get<ComputedNode>(inside)->clip);
    EXPECT_EQ(*world.get<ComputedNode>(inside)->clip, (std::array<float, 4>{1, 1, 49, 49}));
    // Overflow limits the children and not the node that sets it.
    EXPECT_FALSE(world.get<ComputedNode>(r)->clip);
    expect_box(gone, {0, 0, 0, 0});
    expect_box(under_gone, {0, 0, 0, 0});
    // The child shrinks along the row to fit and keeps its height; the clip cuts what overflows.
    expect_box(inside, {1, 1, 48, 100});
}

TEST_F(LayoutTest, TextNodesAreMeasuredWithTheWidthTheyMayTake) {
    // A fake text of 100 px that wraps into 20 px lines at any narrower width.
    auto measure = [](Entity, std::optional<float> max_width) {
        if (!max_width || *max_width >= 100) return TextSize{100, 20};
        // The lower bound of 1 keeps a width of 0 from dividing by zero. At 60 px, 100 / 60 rounds
        // up to two lines, 40 px high.
        const float lines = std::ceil(100 / std::max(*max_width, 1.0f));
        return TextSize{*max_width, 20 * lines};
    };
    Node root = sized(60, 200);
    root.flex_direction = FlexDirection::Column;
    root.align_items = AlignItems::Start;
    Entity r = node(root);
    Entity text = node(Node{}, r);
    world.insert(text, Text("x"));
    Node wide;
    wide.position_type = PositionType::Absolute;
    // It has no parent, so the 60 px column does not limit it and the text stays on one line.
    Entity free_text = node(wide);
    world.insert(free_text, Text("y"));
    run(measure);
    expect_box(text, {0, 0, 60, 40});
    expect_box(free_text, {0, 0, 100, 20});
}

TEST_F(LayoutTest, ContentSizedItemsDoNotShrinkBelowTheirContent) {
    // Two-line texts of 20 px lines in a column too short for them.
    auto measure = [](Entity, std::optional<float>) { return TextSize{50, 40}; };
    Node root = sized(100, 60);
    root.flex_direction = FlexDirection::Column;
    Entity r = node(root);
    // Its height comes from its content: 40 px of text and twice 5 of padding make 50. That is
    // also the least it may shrink to.
    Node padded;
    padded.padding = UiRect::all(Val::px(5));
    Entity box = node(padded, r);
    Entity inner = node(Node{}, box);
    world.insert(inner, Text("x"));
    // Together the two items need 100 px of the 60 there are. The padded one holds its 50, so all
    // 40 px too many come off this one.
    Entity fixed = node(sized(100, 50), r);
    run(measure);
    expect_box(box, {0, 0, 100, 50});
    expect_box(inner, {5, 5, 50, 40});
    // The fixed-size item gives way instead.
    expect_box(fixed, {0, 50, 100, 10});
}
