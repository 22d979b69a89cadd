// The interface of a running drill: HUD texts, requirement boxes, countdown, objective bar,
// crosshair geometry and the off-screen indicator placement.

#include "ui_fixture.hpp"

#include <cmath>
#include <numbers>

#include "engine/app/one_shot.hpp"
#include "engine/ecs/name.hpp"
#include "quorvex/game/target/target.hpp"
#include "quorvex/game/camera/camera.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/layout.hpp"
#include "engine/time/time.hpp"
#include "engine/render/components.hpp"
#include "engine/ecs/transform.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/bullet_hit_event.hpp"
#include "quorvex/game/player/player.hpp"
#include "quorvex/game/weapon/weapon.hpp"
#include "quorvex/game/ui/countdown.hpp"
#include "quorvex/game/ui/crosshair.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/ui/objective_bar.hpp"
#include "quorvex/game/ui/offscreen.hpp"
#include "simple_assets/simple_assets.hpp"

using namespace quorvex::game;
using namespace quorvex::game::ui;
using qv_config::game_config::GameSettings;
using qv_config::game_config::ObjectiveKind;
using qv_config::user_config::UserSettings;

namespace {

drill::GameDuration clock(double length, double elapsed) {
    drill::GameDuration d;
    d.timer = engine::Timer::from_seconds(length, engine::TimerMode::Once);
    d.timer.tick(engine::Duration::from_secs_f64(elapsed));
    return d;
}

// An interface app with a drill's resources, the built-in images and fonts loaded.
engine::App play_app(GameSettings drill = {}, UserSettings user = {}) {
    engine::App app = quorvex::testing::make_ui_app();
    app.add_plugins(simple_assets::SimpleAssetsPlugin{});
    app.add_systems(engine::PreStartup,
                    simple_assets::load_asset_collection<assets::ImageAssets, engine::asset::Image>);
    app.insert_resource(std::move(drill));
    app.insert_resource(std::move(user));
    app.insert_resource(clock(60, 0));
    app.insert_resource(stats::Stats{});
    app.init_resource<qv_config::user_score::UserScore>();
    quorvex::testing::update_until(app, [&] {
        return app.world().contains_resource<assets::ImageAssets>() &&
               app.world().contains_resource<assets::FontAssets>();
    });
    return app;
}

template <class F>
void run_once(engine::App& app, F system) {
    auto ran = engine::run_system_cached(app.world(), system);
    ASSERT_TRUE(ran.has_value());
    app.world().flush();
}

std::vector<std::string> names_with_hud(engine::World& world) {
    std::vector<std::string> out;
    for (const engine::Name& name : world.query<const engine::Name&, engine::With<hud::Hud>>()) out.push_back(name.text);
    return out;
}

} // namespace

TEST(HudText, RemainingTimeAndObjectiveValues) {
    const struct {
        double length, elapsed;
        const char* text;
    } times[] = {{10, 9.05, "0.9"}, {61.2, 0, "1:01"}, {10, 10, "0.0"}, {10, 9.75, "0.2"},
                 {60, 0, "1:00"}, {9.5, 0, "0:09"}, {5, 6, "0.0"}};
    for (const auto& row : times)
        EXPECT_EQ(hud::remaining_time_text(clock(row.length, row.elapsed)), row.text) << row.length << " " << row.elapsed;

    stats::Stats s;
    s.damage = 2.5;
    s.kills = 2;
    s.total_killed_target_lifetime = 1.0005;
    s.hits = 7;
    s.critical_hits = 3;
    EXPECT_EQ(hud::objective_value_text(s, ObjectiveKind::Damage), "3");
    EXPECT_EQ(hud::objective_value_text(s, ObjectiveKind::AverageKillTime), "500");
    EXPECT_EQ(hud::objective_value_text(s, ObjectiveKind::Hits), "7");
    EXPECT_EQ(hud::objective_value_text(s, ObjectiveKind::CriticalHits), "3");
    EXPECT_EQ(hud::objective_value_text(stats::Stats{}, ObjectiveKind::AverageKillTime), "0");
    EXPECT_EQ(hud::shortest_decimal(250.0), "250");
    EXPECT_EQ(hud::shortest_decimal(0.35), "0.35");
}

TEST(HudSetup, WhatIsBuiltFollowsTheSettingsAndRequirements) {
    GameSettings drill;
    drill.objective = ObjectiveKind::Damage;
    drill.requirements.minimum_kills = 10;
    drill.requirements.minimum_critical_hits = 4;
    drill.requirements.maximum_average_kill_time = 450.5;
    drill.weapon.clip = qv_config::game_config::weapon::ClipConfig{};
    engine::App app = play_app(drill);
    run_once(app, hud::hud_setup);
    EXPECT_EQ(names_with_hud(app.world()), (std::vector<std::string>{"ScoreUI", "TimerUI", "AccuracyUI", "KillsStat",
                                                                    "CritsStat", "AverageKillTimeStat", "ClipUI"}));
    for (auto [name, node] : app.world().query<const engine::Name&, const engine::ui::Node&>()) {
        if (name.text == "CritsStat") {
            EXPECT_EQ(node.top, engine::ui::Val::px(82));
        }
        if (name.text == "AverageKillTimeStat") {
            EXPECT_EQ(node.top, engine::ui::Val::px(132));
        }
    }
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "/450.5"));

    // The objective's own requirement gets no box; without a clip or with the HUD off, less.
    drill.objective = ObjectiveKind::Kills;
    drill.weapon.clip.reset();
    drill.requirements.maximum_average_kill_time.reset();
    engine::App second = play_app(drill);
    run_once(second, hud::hud_setup);
    EXPECT_EQ(names_with_hud(second.world()), (std::vector<std::string>{"ScoreUI", "TimerUI", "AccuracyUI", "CritsStat"}));
    for (auto [name, node] : second.world().query<const engine::Name&, const engine::ui::Node&>())
        if (name.text == "CritsStat") {
            EXPECT_EQ(node.top, engine::ui::Val::px(32));
        }

    UserSettings off;
    off.hud.stats = false;
    engine::App third = play_app(drill, off);
    run_once(third, hud::hud_setup);
    EXPECT_TRUE(names_with_hud(third.world()).empty());
}

TEST(HudUpdate, AccuracyRoundsHalvesToEvenAndShowsTheRequirement) {
    GameSettings drill;
    drill.requirements.minimum_accuracy = 30;
    engine::App app = play_app(drill);
    run_once(app, hud::hud_setup);
    const struct {
        std::uint32_t hits, shots;
        const char* text;
        bool met;
    } rows[] = {{1, 8, "12", false}, {3, 8, "38", true}, {0, 0, "100", true},
                // A shotgun's pellets land more hits than shots: every one counts.
                {9, 1, "900", true}};
    for (const auto& row : rows) {
        auto& s = app.world().resource_mut<stats::Stats>();
        s.hits = row.hits;
        s.shots = row.shots;
        run_once(app, hud::accuracy_update);
        auto e = quorvex::testing::find_text(app.world(), row.text);
        ASSERT_TRUE(e) << row.text;
        EXPECT_EQ(app.world().get<engine::ui::TextColor>(*e)->color,
                  row.met ? hud::accuracy_met : hud::accuracy_not_met);
    }
}

TEST(ObjectiveBar, FillPassesOneTargetPerChangeAndTheArrowFollowsThePace) {
    qv_config::user_score::UserScore score;
    score.best = 50;
    score.max_visible_target = 200;
    score.pace_target = 200;
    score.targets = {{"Bronze", 50, qv_config::color_format::Color::srgb(0.8f, 0.5f, 0.2f), false, false},
                     {"Silver", 100, qv_config::color_format::Color::srgb(0.7f, 0.7f, 0.7f), true, false},
                     {"Gold tier", 150, qv_config::color_format::Color::srgb(1, 0.8f, 0), false, false}};
    engine::App app = play_app();
    app.insert_resource(score);
    run_once(app, objective_bar::objective_bar_setup);
    // Two visible targets: one tick with its label under it, the last label to the right.
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "50 Bronze"));
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "150 Gold tier"));
    EXPECT_FALSE(quorvex::testing::has_text(app.world(), "100 Silver"));

    auto fill = [&] {
        for (auto [bar, node, bg] : app.world().query<const objective_bar::ObjectiveBar&, const engine::ui::Node&,
                                                      const engine::ui::BackgroundColor&>())
            return std::tuple{bar.index, node.width, bg.color};
        return std::tuple{std::size_t{99}, engine::ui::Val{}, engine::ui::Color{}};
    };
    app.world().resource_mut<stats::Stats>().kills = 120;
    run_once(app, objective_bar::objective_bar_update);
    EXPECT_EQ(std::get<0>(fill()), 1u);
    EXPECT_EQ(std::get<1>(fill()), engine::ui::Val::percent(60));
    app.world().resource_mut<stats::Stats>().kills = 121;
    run_once(app, objective_bar::objective_bar_update);
    EXPECT_EQ(std::get<0>(fill()), 2u);  // the hidden Silver still colours the fill
    app.world().resource_mut<stats::Stats>().kills = 400;
    run_once(app, objective_bar::objective_bar_update);
    EXPECT_EQ(std::get<1>(fill()), engine::ui::Val::percent(100));

    // Half the drill gone: 100 keeps pace with 200, 99 falls behind.
    app.insert_resource(clock(60, 30));
    auto arrow_colour = [&](std::uint32_t kills) {
        app.world().resource_mut<stats::Stats>().kills = kills;
        run_once(app, objective_bar::objective_bar_update_arrow);
        for (const engine::ui::ImageNode& image :
             app.world().query<const engine::ui::ImageNode&, engine::With<objective_bar::ObjectiveBarArrow>>())
            return image.color;
        return engine::ui::Color{};
    };
    EXPECT_EQ(arrow_colour(100), engine::ui::Color::white());
    EXPECT_EQ(arrow_colour(99), objective_bar::behind_pace);
}

TEST(PlayInterface, Screenshots) {
    GameSettings drill;
    drill.objective = ObjectiveKind::Kills;
    drill.requirements.minimum_critical_hits = 4;
    drill.requirements.minimum_accuracy = 50;
    drill.weapon.clip = qv_config::game_config::weapon::ClipConfig{};
    qv_config::user_score::UserScore score;
    score.best = 20;
    score.max_visible_target = 40;
    score.targets = {{"Good", 10, qv_config::color_format::Color::srgb(0.2f, 0.8f, 0.3f), false, false},
                     {"Best", 30, qv_config::color_format::Color::srgb(1, 0.8f, 0), false, false}};
    const struct {
        std::uint32_t kills;
        const char* name;
    } fills[] = {{0, "hud_start"}, {12, "hud_mid_drill"}, {40, "hud_full_bar"}};
    for (const auto& fill : fills) {
        engine::App app = play_app(drill);
        app.insert_resource(score);
        // The 1280 x 720 layout, drawn at a quarter size.
        app.insert_resource(engine::ui::Viewport{320, 180, 0.25f});
        app.insert_resource(clock(60, 17.5));
        run_once(app, hud::hud_setup);
        run_once(app, objective_bar::objective_bar_setup);
        auto& s = app.world().resource_mut<stats::Stats>();
        s.kills = fill.kills;
        s.hits = fill.kills;
        s.shots = fill.kills * 2;
        run_once(app, hud::score_update);
        run_once(app, hud::accuracy_update);
        run_once(app, hud::duration_update);
        run_once(app, objective_bar::objective_bar_update);
        run_once(app, objective_bar::objective_bar_update_arrow);
        // The panels, the clip and the arrow are images: the picture waits for them as for the texts.
        quorvex::testing::update_until_drawable(app);
        std::size_t images = 0;
        for (const engine::ui::ImageNode& image : app.world().query<const engine::ui::ImageNode&>()) {
            EXPECT_NE(app.world().resource<engine::asset::Assets<engine::asset::Image>>().get(image.image), nullptr);
            ++images;
        }
        EXPECT_GE(images, 3u) << "the panels, the clip and the arrow";
        // The HUD's images are some 0.8 % of the quarter-size picture: drawn without them, it
        // must not pass.
        quorvex::testing::expect_matches_reference(quorvex::testing::draw(app.world()), fill.name, 0.002);
    }
}

TEST(Crosshair, EveryEdgeLiesOnAWholePhysicalPixel) {
    UserSettings user;
    user.crosshair.dot.enabled = false;
    user.crosshair.cross.thickness = 3;  // odd: half of it is not a whole pixel
    user.crosshair.disc.enabled = true;
    const struct {
        float width, height, scale;
    } views[] = {{320, 180, 1}, {321, 181, 1}, {481, 271, 1.5f}, {640, 360, 2}, {1001, 563, 1.25f}};
    for (const auto& view : views) {
        engine::App app = play_app({}, user);
        app.insert_resource(engine::ui::Viewport{view.width, view.height, view.scale});
        run_once(app, crosshair::setup_crosshair);
        app.update();
        int checked = 0;
        for (auto [node, element] :
             app.world().query<const engine::ui::ComputedNode&, const crosshair::CrosshairElement&>()) {
            for (float v : {node.x, node.y, node.width, node.height, node.border[0], node.border[2]})
                EXPECT_FLOAT_EQ(v, std::round(v)) << view.width << "x" << view.height << " @" << view.scale
                                                  << " part " << int(element.part);
            ++checked;
        }
        EXPECT_GT(checked, 8);
    }
}

TEST(Crosshair, PixelSnapFactor) {
    EXPECT_FLOAT_EQ(crosshair::pixel_snap(1), 1);
    EXPECT_FLOAT_EQ(crosshair::pixel_snap(1.5f), 1 / 1.5f);
    EXPECT_FLOAT_EQ(crosshair::pixel_snap(2), 1);
    EXPECT_FLOAT_EQ(crosshair::pixel_snap(0.5f), 2);
}

TEST(Crosshair, Screenshots) {
    UserSettings user;
    user.crosshair.disc.enabled = true;
    user.crosshair.cross.rotation = 0;
    engine::App app = play_app({}, user);
    run_once(app, crosshair::setup_crosshair);
    app.update();
    // Every variant at once, for one picture; the systems show one at a time.
    for (auto&& [visibility] : app.world().query<engine::Visibility&, engine::With<crosshair::CrosshairElement>>())
        visibility = engine::Visibility::Inherited;
    app.update();
    quorvex::testing::expect_matches_reference(quorvex::testing::draw(app.world()), "crosshair_default");
}

namespace {

// The crosshair as a drill runs it, played unpaused: built on entering the countdown and kept by
// its two per-frame systems; one player camera, and a player with its zoom and loadout.
struct CrosshairDrill {
    engine::App app = quorvex::testing::make_ui_app();
    engine::Entity player;

    explicit CrosshairDrill(UserSettings user, qv_config::game_config::weapon::WeaponConfig gun = {}) {
        app.insert_resource(std::move(user));
        app.add_event<player::BulletHitEvent>();
        app.add_plugins(crosshair::CrosshairPlugin{});
        app.world().spawn(engine::render::Camera3d{}, camera::PlayerCamera{});
        player = app.world().spawn(player::Player{}, weapon::Loadout(std::move(gun)));
        app.update();
        app.world().resource_mut<engine::NextState<state::AppState>>().set(state::AppState::InGame(false, false));
        app.update();
        app.world().resource_mut<engine::NextState<state::GamePhase>>().set(state::GamePhase::Countdown);
        app.update();
    }
    bool shown(crosshair::CrosshairVariant variant) {
        bool any = false;
        for (auto [visibility, element] : app.world().query<const engine::Visibility&, const crosshair::CrosshairElement&>())
            if (element.variant == variant) any = any || visibility != engine::Visibility::Hidden;
        return any;
    }
    float left_of(crosshair::CrosshairPart part, crosshair::CrosshairVariant variant = crosshair::CrosshairVariant::Default) {
        for (auto [node, element] : app.world().query<const engine::ui::Node&, const crosshair::CrosshairElement&>())
            if (element.part == part && element.variant == variant) return node.left.value;
        ADD_FAILURE() << "no part " << int(part);
        return 0;
    }
    engine::Entity root() {
        return app.world().query<engine::Entity, engine::With<crosshair::CrosshairRoot>>().single();
    }
    void shot(bool on_target) {
        app.world().send_event(player::BulletHitEvent{.target = on_target ? std::optional(player) : std::nullopt});
    }
};

}  // namespace

// What the crosshair shows frame by frame (16 ms frames): the hit one for 0.05 s after a hit, kept
// that long after a second hit; the miss one after a miss; the sights' one in place of the default
// one at full zoom; and the arms open by the weapon's spread.
TEST(Crosshair, UpdateShowsShotsZoomAndSpread) {
    using crosshair::CrosshairPart;
    using crosshair::CrosshairVariant;
    UserSettings user;
    user.ads_crosshair = user.crosshair;
    qv_config::game_config::weapon::WeaponConfig gun;
    gun.spread = qv_config::game_config::weapon::SpreadConfig{};
    CrosshairDrill drill(user, gun);
    drill.app.update();
    EXPECT_TRUE(drill.shown(CrosshairVariant::Default));
    for (CrosshairVariant v : {CrosshairVariant::Hit, CrosshairVariant::Miss, CrosshairVariant::Ads})
        EXPECT_FALSE(drill.shown(v)) << int(v);

    // 16, 32 and 48 ms of the 50 after a hit show it; a second hit two frames on starts it again.
    drill.shot(true);
    drill.app.update();
    EXPECT_TRUE(drill.shown(CrosshairVariant::Hit));
    drill.app.update();
    drill.shot(true);
    for (int frame = 0; frame < 3; ++frame) {
        drill.app.update();
        EXPECT_TRUE(drill.shown(CrosshairVariant::Hit)) << frame;
    }
    drill.app.update();
    EXPECT_FALSE(drill.shown(CrosshairVariant::Hit));
    EXPECT_FALSE(drill.shown(CrosshairVariant::Miss));
    drill.shot(false);
    drill.app.update();
    EXPECT_TRUE(drill.shown(CrosshairVariant::Miss));
    EXPECT_FALSE(drill.shown(CrosshairVariant::Hit));

    // Fully zoomed: the sights' crosshair instead of the default one.
    drill.app.world().get_mut<player::Player>(drill.player)->zoom.zoom = 1.0f;
    drill.app.update();
    EXPECT_TRUE(drill.shown(CrosshairVariant::Ads));
    EXPECT_FALSE(drill.shown(CrosshairVariant::Default));
    drill.app.world().get_mut<player::Player>(drill.player)->zoom.zoom = 0.5f;
    drill.app.update();
    EXPECT_FALSE(drill.shown(CrosshairVariant::Ads));
    EXPECT_TRUE(drill.shown(CrosshairVariant::Default));

    // 0.05 rad of firing spread on a 320 x 180 view of 45 degrees: ceil(sin 0.05 * 1.358 * 160) = 11.
    const float left = drill.left_of(CrosshairPart::LeftArm), right = drill.left_of(CrosshairPart::RightArm);
    const float hit_left = drill.left_of(CrosshairPart::LeftArm, CrosshairVariant::Hit);
    drill.app.world().get_mut<weapon::Loadout>(drill.player)->current_mut().spread->firing_inaccuracy = 0.05f;
    drill.app.update();
    EXPECT_FLOAT_EQ(drill.left_of(CrosshairPart::LeftArm), left - 11);
    EXPECT_FLOAT_EQ(drill.left_of(CrosshairPart::RightArm), right + 11);
    // The hit crosshair keeps the geometry it was built with.
    EXPECT_FLOAT_EQ(drill.left_of(CrosshairPart::LeftArm, CrosshairVariant::Hit), hit_left);
}

// The crosshair is built again when the user settings change or the window's scale factor does,
// and only then; the first frame's look at the scale factor is no change.
TEST(Crosshair, ResetRebuildsOnSettingsAndScaleChanges) {
    CrosshairDrill drill(UserSettings{});
    drill.app.update();
    const engine::Entity first = drill.root();
    drill.app.update();
    EXPECT_EQ(drill.root(), first);
    // Another size at the same scale is no reason.
    drill.app.insert_resource(engine::ui::Viewport{321, 181, 1});
    drill.app.update();
    EXPECT_EQ(drill.root(), first);

    drill.app.world().resource_mut<UserSettings>().crosshair.cross.length = 9;
    drill.app.update();
    const engine::Entity second = drill.root();
    EXPECT_NE(second, first);
    EXPECT_FALSE(drill.app.world().contains(first));
    drill.app.update();
    EXPECT_EQ(drill.root(), second);

    drill.app.insert_resource(engine::ui::Viewport{640, 360, 2});
    drill.app.update();
    EXPECT_NE(drill.root(), second);
    EXPECT_EQ(quorvex::testing::count<crosshair::CrosshairRoot>(drill.app.world()), 1u);
}

// The clip display follows the loadout when it changes: the rounds left, and the bar at the share
// of the clip they fill, or during a reload at the share of the reload gone.
TEST(HudUpdate, ClipTextAndReloadBar) {
    engine::World world;
    qv_config::game_config::weapon::WeaponConfig gun;
    gun.clip = qv_config::game_config::weapon::ClipConfig{.size = 5, .reload_time = 2.0};
    const engine::Entity player = world.spawn(weapon::Loadout(gun));
    const engine::Entity text = world.spawn(engine::ui::Text(""), hud::ClipText{});
    const engine::Entity bar = world.spawn(engine::ui::Node{}, hud::ClipProgress{});
    const auto run = [&] {
        ASSERT_TRUE(engine::run_system_cached(world, hud::clip_ui_update).has_value());
        world.flush();
    };
    const struct {
        const char* name;
        std::uint32_t remaining;
        std::optional<double> reloaded;  // seconds into a reload
        const char* text;
        float width;
    } cases[] = {
        {"a full clip", 5, std::nullopt, "5", 172},
        {"three of five", 3, std::nullopt, "3", 172 * 0.6f},
        {"empty", 0, std::nullopt, "0", 0},
        {"a quarter through the reload", 0, 0.5, "0", 43},
    };
    for (const auto& c : cases) {
        auto& weapon = world.get_mut<weapon::Loadout>(player)->current_mut();
        weapon.remaining = c.remaining;
        if (c.reloaded) {
            weapon.start_reload();
            weapon.reload.set_elapsed(engine::Duration::from_secs_f64(*c.reloaded));
        }
        run();
        EXPECT_EQ(world.get<engine::ui::Text>(text)->text, c.text) << c.name;
        EXPECT_EQ(world.get<engine::ui::Node>(bar)->width, engine::ui::Val::px(c.width)) << c.name;
    }
    // A frame without a change of the loadout leaves the display alone.
    world.get_mut<engine::ui::Text>(text)->text = "kept";
    run();
    EXPECT_EQ(world.get<engine::ui::Text>(text)->text, "kept");
}

TEST(OffscreenPlacement, TargetsAroundTheView) {
    using offscreen::OffscreenIndicator;
    using offscreen::place_offscreen_indicator;
    const glm::vec2 view{1920, 1080}, node{256, 128};
    const float pi = std::numbers::pi_v<float>;
    // Straight right on the ellipse: (W - 200) / 2 right of the centre, turned a quarter.
    auto right = place_offscreen_indicator(OffscreenIndicator{}, {5, 0, -3}, view, node);
    ASSERT_TRUE(right);
    EXPECT_FLOAT_EQ(right->left + node.x / 2, 960 + (1920 - 200) / 2.0f);
    EXPECT_FLOAT_EQ(right->top + node.y / 2, 540);
    EXPECT_FLOAT_EQ(*right->rotation, pi / 2);
    // Straight above: not turned; with insets (100, 0) 490 above the centre.
    auto above = place_offscreen_indicator(OffscreenIndicator{{100, 0}, true, true}, {0, 2, -1}, view, node);
    ASSERT_TRUE(above);
    EXPECT_NEAR(*above->rotation, 0, 1e-6);
    EXPECT_FLOAT_EQ(above->top + node.y / 2, 540 - 490);
    // Behind and to the left: placed by x and y alone, like in front.
    auto behind = place_offscreen_indicator(OffscreenIndicator{}, {-1, 0, 4}, view, node);
    auto front = place_offscreen_indicator(OffscreenIndicator{}, {-1, 0, -4}, view, node);
    ASSERT_TRUE(behind && front);
    EXPECT_FLOAT_EQ(behind->left, front->left);
    // On the view's edge instead of the ellipse: right edge at mid-height.
    auto edge = place_offscreen_indicator(OffscreenIndicator{{200, 200}, false, false}, {3, 0, -1}, view, node);
    ASSERT_TRUE(edge);
    EXPECT_FLOAT_EQ(edge->left + node.x / 2, 1920);
    EXPECT_FALSE(edge->rotation);
    // A corner direction on the edge: the top edge for a wide view.
    auto corner = place_offscreen_indicator(OffscreenIndicator{{0, 0}, false, false}, {1, 1, -1}, view, node);
    ASSERT_TRUE(corner);
    EXPECT_FLOAT_EQ(corner->top + node.y / 2, 0);
    // On the view axis there is no direction: nothing, and never NaN.
    EXPECT_FALSE(place_offscreen_indicator(OffscreenIndicator{}, {0, 0, -5}, view, node));
    EXPECT_FALSE(place_offscreen_indicator(OffscreenIndicator{}, {0, 0, 0}, view, node));
}


// Which spawns light an indicator: only a target whose box lies wholly outside one of the view's
// side planes, and only while the switch is on; spawns made while it was off stay unshown.
TEST(OffscreenIndicators, LightOnlyForTargetsWhollyOutOfView) {
    engine::World world;
    UserSettings user;
    world.insert_resource(user);
    world.insert_resource(engine::ui::Viewport{1920, 1080, 1});
    engine::Time<> time;
    time.advance_by(engine::Duration::from_millis(100));
    world.insert_resource(time);
    world.add_event<target::TargetSpawnEvent>();
    world.insert_resource(assets::ImageAssets{});
    engine::render::Camera3d camera;
    camera.fov_y = std::numbers::pi_v<float> / 2;  // the side planes at |y| = -z and |x| = 16/9 (-z)
    world.spawn(camera, engine::GlobalTransform{}, camera::PlayerCamera{});
    const float edge = 10.0f * 16.0f / 9.0f;
    auto spawn_target = [&](glm::vec3 at) {
        target::Target t;
        t.bbox = {glm::vec3(-0.5f), glm::vec3(0.5f)};
        return world.spawn(std::move(t), engine::Transform::from_translation(at));
    };
    const engine::Entity ahead = spawn_target({0, 0, -10});
    const engine::Entity right = spawn_target({30, 0, -10});
    const engine::Entity crossing = spawn_target({edge + 0.3f, 0, -10});  // its box reaches into the view
    const engine::Entity above = spawn_target({0, 12, -10});
    offscreen::target::setup_offscreen_indicators(world);
    world.flush();
    std::vector<engine::Entity> indicators;
    for (auto [e, indicator] : world.query<engine::Entity, const offscreen::target::OffscreenTargetIndicator&>())
        indicators.push_back(e);
    for (engine::Entity e : indicators) world.insert(e, engine::ui::ComputedNode{.width = 256, .height = 128});
    auto alpha = [&](engine::Entity target) {
        for (auto [indicator, image] :
             world.query<const offscreen::target::OffscreenTargetIndicator&, const engine::ui::ImageNode&>())
            if (indicator.target == target) return image.color.a;
        return -1.0f;
    };
    auto left = [&](engine::Entity target) {
        for (auto [indicator, node] : world.query<const offscreen::target::OffscreenTargetIndicator&, const engine::ui::Node&>())
            if (indicator.target == target) return node.left;
        return engine::ui::Val::px(-1);
    };

    world.resource_mut<UserSettings>().hud.spawn_indicator = false;
    world.send_event(target::TargetSpawnEvent{above});
    offscreen::target::update_offscreen_indicators(world);
    world.resource_mut<UserSettings>().hud.spawn_indicator = true;
    offscreen::target::update_offscreen_indicators(world);
    EXPECT_EQ(alpha(above), 0.0f) << "a spawn made while the switch was off is never shown";

    for (engine::Entity e : {ahead, right, crossing}) world.send_event(target::TargetSpawnEvent{e});
    offscreen::target::update_offscreen_indicators(world);
    EXPECT_EQ(alpha(ahead), 0.0f);
    EXPECT_EQ(alpha(crossing), 0.0f);
    EXPECT_FLOAT_EQ(alpha(right), 0.9f) << "lit, then faded by the frame's 0.1 s of its second";
    // Straight right: at the right end of the inset ellipse.
    EXPECT_EQ(left(right), engine::ui::Val::px(960 - 128 + (1920 - 200) / 2.0f));
}

TEST(Countdown, WaitsForAFreshFirePressThenCountsToPlay) {
    GameSettings drill;
    drill.weapon.ads = qv_config::game_config::weapon::WeaponConfigAds{};
    drill.movement = qv_config::game_config::PlayerMovementConfig{};
    engine::App app = play_app(drill);
    auto& duration = app.world().resource_mut<drill::GameDuration>();
    duration.countdown = engine::Timer::from_seconds(1, engine::TimerMode::Once);
    app.insert_resource(quorvex::game::input::ActionState{});
    app.world().resource_mut<engine::NextState<state::AppState>>().set(state::AppState::InGame(false, false));
    app.update();
    app.world().resource_mut<engine::NextState<state::GamePhase>>().set(state::GamePhase::Countdown);
    app.update();
    run_once(app, countdown::setup_countdown);
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "FIRE TO START"));
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "Zoom"));
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "Move"));
    EXPECT_FALSE(quorvex::testing::has_text(app.world(), "Toggle Zoom Level"));

    // Held from before: nothing starts.
    app.world().resource_mut<quorvex::game::input::ActionState>().set(quorvex::game::input::Action::Fire, true, false);
    run_once(app, countdown::update_countdown);
    EXPECT_FALSE(app.world().resource<drill::GameDuration>().countdown_started);
    // A fresh press starts it and takes the instructions away; digits follow the timer.
    app.world().resource_mut<quorvex::game::input::ActionState>().set(quorvex::game::input::Action::Fire, true, true);
    run_once(app, countdown::update_countdown);
    app.world().resource_mut<quorvex::game::input::ActionState>().set(quorvex::game::input::Action::Fire, true, false);
    EXPECT_TRUE(app.world().resource<drill::GameDuration>().countdown_started);
    EXPECT_EQ(quorvex::testing::count<countdown::CountdownInstruction>(app.world()), 0u);
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "3"));
    auto& timer = app.world().resource_mut<drill::GameDuration>().countdown;
    timer.set_elapsed(engine::Duration::from_secs_f64(0.5));
    run_once(app, countdown::update_countdown);
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "2"));
    app.world().resource_mut<drill::GameDuration>().countdown.set_elapsed(engine::Duration::from_secs_f64(0.99));
    run_once(app, countdown::update_countdown);
    app.update();
    EXPECT_EQ(app.world().resource<engine::State<state::GamePhase>>().get(), state::GamePhase::Play);

    // After a restart the panel is not built again.
    run_once(app, countdown::setup_countdown);
    EXPECT_FALSE(quorvex::testing::has_text(app.world(), "FIRE TO START"));
}
