// Layout of a screen of 500 text nodes (25 rows of 20 wrapped labels) per frame: when nothing
// changed, and when every text changed.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/ui/plugin.hpp"
#include "quorvex/game/ui/hud.hpp"

using namespace engine;
using namespace engine::ui;

namespace {

// Builds the tree shared by the two BM_Layout benchmarks: a column root, 25 row nodes under it and
// 20 text nodes under each row, so 526 nodes in all. The font and viewport resources go in first.
// No layout runs here, so callers make the first pass themselves.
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
        // If widths include padding, a row needs 20 x 88 + 19 x 6 = 1874 px of the 1920 - 2 x 8 =
        // 1904 px inside the root, so its labels fit on one line and SpaceBetween shares out the
        // other 30 px.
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
    // The first pass meets a newly spawned tree, so it runs before the loop, which is the only
    // part timed.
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
        // The frame number leads each string, so every text differs from its last value whatever
        // order the query yields: "1 pts 0" becomes "2 pts 0". Formatting the 500 strings is timed
        // along with the layout.
        for (auto& text : world.query<Text&>()) text.text = fmt::format("{} pts {}", frame, i++);
        layout_ui(world);
    }
}
BENCHMARK(BM_LayoutEveryTextChanged)->Unit(benchmark::kMicrosecond);

// The HUD of a running drill at 1920 x 1080 where only the drill clock's text changes: the work of
// a typical frame of play (clock text, then layout).
void BM_DrillHudClockOnly(benchmark::State& state) {
    World world;
    std::ifstream in(std::string(QV_SOURCE_ROOT) + "/assets/fonts/Rubik-Medium.ttf", std::ios::binary);
    world.init_resource<asset::Assets<asset::Font>>().insert(default_font().id(),
                                                             asset::Font{{std::istreambuf_iterator<char>(in), {}}});
    world.insert_resource(Viewport{1920, 1080, 1});
    qv_config::game_config::GameSettings drill;
    drill.requirements.minimum_critical_hits = 10;
    drill.weapon.clip = qv_config::game_config::weapon::ClipConfig{};
    // hud_setup runs at once when called below, not from a queue, so the resources are inserted
    // ahead of it.
    world.insert_resource(drill);
    world.insert_resource(qv_config::user_config::UserSettings{});
    world.insert_resource(quorvex::game::assets::FontAssets{});
    world.insert_resource(quorvex::game::assets::ImageAssets{});
    quorvex::game::drill::GameDuration duration;
    duration.timer = Timer::from_seconds(600, TimerMode::Once);
    world.insert_resource(duration);
    world.insert_resource(quorvex::game::stats::Stats{});
    (void)run_system_cached(world, quorvex::game::ui::hud::hud_setup);
    world.flush();
    layout_ui(world);
    for (auto _ : state) {
        // Ticks by a fixed second, however long the iteration really took.
        world.resource_mut<quorvex::game::drill::GameDuration>().timer.tick(Duration::from_millis(1000));
        (void)run_system_cached(world, quorvex::game::ui::hud::duration_update);
        // Commands queued by duration_update are already applied when run_system_cached returns,
        // so this pass sees them. The first iteration also registers the system; later ones find
        // it in the cache.
        layout_ui(world);
    }
}
BENCHMARK(BM_DrillHudClockOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
