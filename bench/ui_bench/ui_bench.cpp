// Layout of a screen of 500 text nodes (25 rows of 20 wrapped labels) per frame: when nothing
// changed, and when every text changed.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ui/plugin.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

void build_screen(World& world) {
    std::ifstream in(std::string(QV_SOURCE_ROOT) + "/assets/fonts/Rubik-Medium.ttf", std::ios::binary);
    asset::Font font{{std::istreambuf_iterator<char>(in), {}}};
    world.init_resource<asset::Assets<asset::Font>>().insert(default_font().id(), std::move(font));
    world.insert_resource(Viewport{1920, 1080, 1});
    Node root;
    root.width = Val::vw(100);
    root.height = Val::vh(100);
    root.flex_direction = FlexDirection::Column;
    root.padding = UiRect::all(Val::px(8));
    root.row_gap = Val::px(4);
    Entity r = world.spawn(root);
    for (int row = 0; row < 25; ++row) {
        Node line;
        line.flex_wrap = FlexWrap::Wrap;
        line.column_gap = Val::px(6);
        line.justify_content = JustifyContent::SpaceBetween;
        Entity l = world.spawn(line);
        set_parent(world, l, r);
        for (int col = 0; col < 20; ++col) {
            Node cell;
            cell.width = Val::px(88);
            cell.padding = UiRect::all(Val::px(2));
            Entity t = world.spawn(cell, Text(fmt::format("Target {} hit {}", row, col)), TextFont{{}, 14, 1.2f},
                                   BackgroundColor{Color::black(0.5f)});
            set_parent(world, t, l);
        }
    }
}

void BM_LayoutUnchanged(benchmark::State& state) {
    World world;
    build_screen(world);
    layout_ui(world);
    for (auto _ : state) layout_ui(world);
}
BENCHMARK(BM_LayoutUnchanged)->Unit(benchmark::kMicrosecond);

void BM_LayoutEveryTextChanged(benchmark::State& state) {
    World world;
    build_screen(world);
    layout_ui(world);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        int i = 0;
        for (auto& text : world.query<Text&>()) text.text = fmt::format("{} pts {}", frame, i++);
        layout_ui(world);
    }
}
BENCHMARK(BM_LayoutEveryTextChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
