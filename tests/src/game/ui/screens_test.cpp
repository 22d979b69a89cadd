// The screens around a drill's play: the built-in menu, the level loading cover, the drill
// information bands over the countdown, the pause screen over them and the post-game panel.

#include "ui_fixture.hpp"

#include <chrono>

#include "engine/app/one_shot.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/name.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/mouse.hpp"
#include "engine/render/components.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/events.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/scores/scores.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/countdown.hpp"
#include "quorvex/game/ui/drill_info.hpp"
#include "quorvex/game/ui/hide_in_play.hpp"
#include "quorvex/game/ui/loading.hpp"
#include "quorvex/game/ui/menu.hpp"
#include "quorvex/game/ui/pause.hpp"
#include "quorvex/game/ui/post_game.hpp"
#include "quorvex/game/ui/transitions.hpp"
#include "simple_assets/simple_assets.hpp"

using namespace quorvex::game;
using namespace quorvex::game::ui;
using quorvex::testing::has_text;
using state::AppState;
using state::GamePhase;

namespace {

// An interface app with the drill screens registered as the program registers them, the built-in
// images and fonts loaded, and a 1280 x 720 layout drawn at a quarter size.
engine::App screens_app(qv_config::game_config::GameSettings drill = {},
                        qv_config::user_config::UserSettings user = {}, double best = 0) {
    engine::App app = quorvex::testing::make_ui_app();
    app.add_plugins(simple_assets::SimpleAssetsPlugin{});
    app.add_systems(engine::PreStartup,
                    simple_assets::load_asset_collection<assets::ImageAssets, engine::asset::Image>);
    app.insert_resource(engine::ui::Viewport{320, 180, 0.25f});
    app.insert_resource(std::move(drill));
    app.insert_resource(std::move(user));
    qv_config::user_score::UserScore score;
    score.best = best;
    app.insert_resource(score);
    app.insert_resource(stats::Stats{});
    app.init_resource<drill::submit::PostGameTask>();
    app.add_systems(engine::OnEnter(GamePhase::LoadLevel), drill_info::drill_info_setup, loading::setup_loading);
    app.add_systems(engine::OnExit(GamePhase::LoadLevel), loading::animate_loading);
    app.add_systems(engine::OnEnter(state::InPlay{}), update_hide_in_play);
    app.add_systems(engine::OnExit(state::InPlay{}), update_hide_in_play);
    app.add_systems(engine::Update, transitions::update_transitions);
    app.add_plugins(pause::PausePlugin{}, post_game::PostGamePlugin{});
    quorvex::testing::update_until(app, [&] {
        return app.world().contains_resource<assets::ImageAssets>() &&
               app.world().contains_resource<assets::FontAssets>();
    });
    return app;
}

template <class S>
void enter(engine::App& app, S value) {
    app.world().resource_mut<engine::NextState<S>>().set(value);
    app.update();
}

// Steps until the picture holds every text and image, then compares it with its reference.
void expect_picture(engine::App& app, const std::string& name) {
    quorvex::testing::update_until_drawable(app);
    quorvex::testing::expect_matches_reference(quorvex::testing::draw(app.world()), name);
}

bool visible(engine::App& app, std::string_view name) {
    for (auto [entity, n, visibility] : app.world().query<engine::Entity, const engine::Name&, const engine::Visibility&>())
        if (n.as_str() == name) return visibility != engine::Visibility::Hidden;
    ADD_FAILURE() << name << " is not there";
    return false;
}

std::size_t named(engine::App& app, std::string_view name) {
    std::size_t n = 0;
    for (const engine::Name& entity : app.world().query<const engine::Name&>()) n += entity.as_str() == name;
    return n;
}

}  // namespace

TEST(DrillInfo, DescriptionIsTheTrimmedTextOfItsHtml) {
    const std::pair<const char*, const char*> table[] = {
        {"\n\n  <p>Track the <b>orb</b>.</p>\n  ", "Track the orb."},
        {"plain words", "plain words"},
        {"  <br>\n ", ""},
        {"", ""},
    };
    for (auto [html, text] : table) EXPECT_EQ(drill_info::description_text(html), text) << html;
}

// While the cover is whole the world is drawn only for its programs; it is drawn again in full
// from the first frame of the fade, whichever way the loading ends.
TEST(LevelLoading, TheWorldIsCoveredUntilTheCoverFades) {
    for (bool completed : {true, false}) {
        engine::App app = screens_app();
        EXPECT_FALSE(app.world().contains_resource<engine::render::WorldCovered>());
        enter(app, AppState::InGame(false, false));
        app.update();
        EXPECT_TRUE(app.world().contains_resource<engine::render::WorldCovered>());
        if (completed) {
            enter(app, GamePhase::Countdown);
        } else {
            enter(app, AppState::Webview);
        }
        EXPECT_FALSE(app.world().contains_resource<engine::render::WorldCovered>()) << completed;
    }
}

// A level that loads within a frame shows "Loading..." in that frame, at every drill of a session:
// the cover's font stays loaded from the start rather than being loaded again with each cover.
TEST(LevelLoading, TheCoverShowsItsTextInItsFirstFrameAtEveryDrill) {
    engine::App app = screens_app();
    // As the program's start-up does.
    ASSERT_TRUE(engine::run_system_cached(app.world(), loading::load_loading_font));
    // The start-up's loading waits for its font; on a busy machine ten frames may not be enough.
    const auto font = app.world().resource<loading::LoadingFont>().font;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!app.world().resource<engine::asset::AssetServer>().load_state(font).is_loaded() &&
           std::chrono::steady_clock::now() < deadline)
        app.update();
    for (int drill = 0; drill < 2; ++drill) {
        // Time for a font to load, had anything asked for it.
        for (int frame = 0; frame < 10; ++frame) app.update();
        enter(app, AppState::InGame(false, false));
        std::size_t glyphs = 0;
        for (auto [text, info] : app.world().query<const engine::ui::Text&, const engine::ui::TextLayoutInfo&>())
            if (text.text == "Loading...") glyphs = info.glyphs.size();
        EXPECT_EQ(glyphs, 10u) << "drill " << drill;
        enter(app, AppState::Webview);
        for (int frame = 0; frame < 3; ++frame) app.update();
    }
}

TEST(DrillInfo, BandsIntroduceTheDrillAndFrameOnlyItsPauses) {
    qv_config::game_config::GameSettings drill;
    drill.meta.name = "Strafe Tracking";
    drill.meta.description = "<p>Keep the crosshair on the <i>strafing</i> target.</p>\n";
    qv_config::user_config::UserSettings user;
    user.control.bindings.restart = {};
    engine::App app = screens_app(drill, user, 12.5);
    // A drill starts loading as it is entered.
    enter(app, AppState::InGame(false, false));

    for (const char* text : {"Strafe Tracking", "Keep the crosshair on the strafing target.", "Best Score: 12.5",
                             "F11", "Fullscreen", "Unbound", "Restart", "Esc", "Pause", "3.0.17-Desktop"})
        EXPECT_TRUE(has_text(app.world(), text)) << text;
    EXPECT_TRUE(has_text(app.world(), "Loading..."));
    expect_picture(app, "level_loading");

    // The cover fades once the level is in; the bands stay through the countdown.
    enter(app, GamePhase::Countdown);
    EXPECT_FALSE(has_text(app.world(), "Loading..."));
    for (int frame = 0; frame < 8; ++frame) app.update();
    for (auto [background, fade] : app.world().query<const engine::ui::BackgroundColor&, const transitions::FadeOut&>()) {
        EXPECT_GT(background.color.a, 0.3f);
        EXPECT_LT(background.color.a, 0.8f);
    }
    for (int frame = 0; frame < 12; ++frame) app.update();
    EXPECT_EQ(quorvex::testing::count<loading::LoadingScreen>(app.world()), 0u);
    EXPECT_TRUE(visible(app, "GameInfoUI"));
    expect_picture(app, "drill_info");

    enter(app, GamePhase::Play);
    EXPECT_FALSE(visible(app, "GameInfoUI"));
    EXPECT_FALSE(visible(app, "PauseFooter"));
    // Paused in play: the bands frame the pause screen, under its buttons and over its backdrop.
    enter(app, AppState::InGame(true, false));
    EXPECT_TRUE(visible(app, "GameInfoUI"));
    EXPECT_TRUE(has_text(app.world(), "PAUSED"));
    expect_picture(app, "pause");
    enter(app, AppState::InGame(false, false));
    EXPECT_FALSE(visible(app, "PauseFooter"));

    // Leaving the drill takes both bands and the version text.
    enter(app, AppState::Menu);
    EXPECT_EQ(named(app, "GameInfoUI") + named(app, "PauseFooter"), 0u);
    EXPECT_FALSE(has_text(app.world(), "3.0.17-Desktop"));
}

TEST(LevelLoading, ALevelInWithinAFrameStillShowsTheCoverAndFadesIt) {
    engine::App app = screens_app();
    // A drill starts loading as it is entered.
    enter(app, AppState::InGame(false, false));
    enter(app, GamePhase::Countdown);
    ASSERT_EQ(quorvex::testing::count<loading::LoadingScreen>(app.world()), 1u);
    // The text went with the phase; the background is left to fade from opaque.
    EXPECT_FALSE(has_text(app.world(), "Loading..."));
    for (auto [background, fade] : app.world().query<const engine::ui::BackgroundColor&, const transitions::FadeOut&>())
        EXPECT_GT(background.color.a, 0.9f);
    for (int frame = 0; frame < 20; ++frame) app.update();
    EXPECT_EQ(quorvex::testing::count<loading::LoadingScreen>(app.world()), 0u);
}

TEST(PostGameScreen, ShowsTheRunAndTheKeysOnceNothingIsPending) {
    qv_config::game_config::GameSettings drill;
    drill.meta.name = "Vovididu";
    engine::App app = screens_app(drill);
    auto& run = app.world().resource_mut<stats::Stats>();
    run.shots = 40;
    run.hits = 30;
    run.kills = 12;
    run.critical_hits = 5;
    run.damage = 1234.4;
    run.total_killed_target_lifetime = 6.6;
    // Played unpaused to its end, as a drill's clock ends it.
    enter(app, AppState::InGame(false, false));
    enter(app, GamePhase::Countdown);
    enter(app, GamePhase::Play);
    for (int frame = 0; frame < 20; ++frame) app.update();
    enter(app, GamePhase::PostGame);
    ASSERT_EQ(quorvex::testing::count<post_game::PostGameScreen>(app.world()), 1u);
    EXPECT_TRUE(has_text(app.world(), "12 Kills"));
    EXPECT_TRUE(has_text(app.world(), "Accuracy: 75%\nShots: 40\nHits: 30\nKills: 12\nCritical hits: 5\n"
                                      "Damage: 1234\nAverage kill time: 550 ms"));
    EXPECT_TRUE(has_text(app.world(), "Play again"));
    expect_picture(app, "post_game");

    // Built once; gone with the phase.
    app.update();
    EXPECT_EQ(quorvex::testing::count<post_game::PostGameScreen>(app.world()), 1u);
    enter(app, GamePhase::Countdown);
    EXPECT_EQ(quorvex::testing::count<post_game::PostGameScreen>(app.world()), 0u);
}

TEST(Countdown, TheFirstCountdownWaitsForFireBetweenTheDrillsBands) {
    qv_config::game_config::GameSettings drill;
    drill.meta.name = "Vovididu";
    drill.meta.description = "<p>Kill as many targets as you can in one minute.</p>";
    engine::App app = screens_app(drill, {}, 17);
    app.init_resource<drill::GameDuration>();
    app.add_systems(engine::OnEnter(GamePhase::Countdown), countdown::setup_countdown);
    enter(app, AppState::InGame(false, false));
    enter(app, GamePhase::Countdown);
    for (int frame = 0; frame < 20; ++frame) app.update();
    for (const char* text : {"FIRE TO START", "Vovididu", "Best Score: 17", "Fullscreen"})
        EXPECT_TRUE(has_text(app.world(), text)) << text;
    expect_picture(app, "countdown");
}

// The key hints of a drill with sights of two zoom levels and movement, drawn at half size: the
// "Move" label spans the three columns, so the four caps stand at one width.
TEST(Countdown, KeyHintsStandEqualUnderTheirLabels) {
    qv_config::game_config::GameSettings drill;
    drill.meta.name = "Strafe Tracking";
    drill.weapon.ads = qv_config::game_config::weapon::WeaponConfigAds{};
    drill.weapon.ads->secondary_zoom_amount = 2.0f;
    drill.movement = qv_config::game_config::PlayerMovementConfig{};
    engine::App app = screens_app(drill);
    app.insert_resource(engine::ui::Viewport{640, 360, 0.5f});
    app.init_resource<drill::GameDuration>();
    app.add_systems(engine::OnEnter(GamePhase::Countdown), countdown::setup_countdown);
    enter(app, AppState::InGame(false, false));
    enter(app, GamePhase::Countdown);
    for (int frame = 0; frame < 20; ++frame) app.update();
    for (const char* text : {"Zoom", "Toggle Zoom Level", "Move", "W", "A", "S", "D"})
        EXPECT_TRUE(has_text(app.world(), text)) << text;
    expect_picture(app, "countdown_key_hints");

    std::optional<engine::Entity> grid;
    for (auto [e, name] : app.world().query<engine::Entity, const engine::Name&>())
        if (name.as_str() == "Move") grid = e;
    ASSERT_TRUE(grid);
    std::vector<float> caps;
    float label = 0;
    for (engine::Entity child : app.world().get<engine::Children>(*grid)->entities) {
        const float width = app.world().get<engine::ui::ComputedNode>(child)->width;
        if (app.world().has<engine::ui::Text>(child)) label = width;
        else caps.push_back(width);
    }
    ASSERT_EQ(caps.size(), 4u);
    for (float width : caps) EXPECT_FLOAT_EQ(width, caps[0]);
    // Three caps and two gaps of 2 (1 at half size).
    EXPECT_FLOAT_EQ(label, 3 * caps[0] + 2);
}

// The built-in menu as the program draws it when the site cannot be shown: the logo, the two
// drill cards with their stored scores and the exit button; the cards light up under the pointer.
TEST(Menu, CardsShowTheStoredScoresAndFollowThePointer) {
    using menu::MenuButton;
    engine::App app = screens_app();
    scores::Scores stored;
    stats::Stats previous;
    previous.shots = 30;
    previous.kills = 9;
    stats::Stats best = previous;
    best.kills = 14;
    stored.vovididu = {previous, best};
    app.insert_resource(stored);
    app.init_resource<drill::GameDuration>();
    app.add_systems(engine::OnEnter(AppState::Menu), menu::setup_menu_ui);
    app.add_systems(engine::Update, engine::system(menu::menu_update).run_if(engine::in_state(AppState::Menu)));
    enter(app, AppState::Menu);

    const auto card = [&](MenuButton which) {
        for (auto [e, button] : app.world().query<engine::Entity, const MenuButton&>())
            if (button == which) return e;
        ADD_FAILURE() << "no button " << static_cast<int>(which);
        return engine::Entity{};
    };
    const auto colour = [&](MenuButton which) {
        return app.world().get<engine::ui::BackgroundColor>(card(which))->color;
    };
    EXPECT_TRUE(has_text(app.world(), "Vovididu"));
    EXPECT_TRUE(has_text(app.world(), "Movement Reading Elite"));
    std::vector<std::string> spans;
    for (const engine::ui::TextSpan& span : app.world().query<const engine::ui::TextSpan&>()) spans.push_back(span.text);
    EXPECT_EQ(spans, (std::vector<std::string>{"\nPrevious: ", "9 Kills", "\nBest: ", "14 Kills", "\nPrevious: ",
                                               "0 Hits", "\nBest: ", "0 Hits"}));
    // Every button takes the primary colour in its first frame, the first card too.
    for (MenuButton which : {MenuButton::Vovididu, MenuButton::MovementReadingElite, MenuButton::Exit})
        EXPECT_EQ(colour(which), palette::primary);
    expect_picture(app, "menu");

    // The pointer in window coordinates: the layout's pixels are a quarter of those.
    app.add_event<engine::window::CursorMoved>();
    const engine::ui::ComputedNode box = *app.world().get<engine::ui::ComputedNode>(card(MenuButton::Vovididu));
    const std::pair<engine::window::CursorMoved, engine::ui::Color> steps[] = {
        {{(box.x + box.width / 2) * 4, (box.y + box.height / 2) * 4}, palette::hover},
        {{1, 1}, palette::primary},
    };
    for (auto [pointer, want] : steps) {
        app.world().send_event(pointer);
        app.update();
        EXPECT_EQ(colour(MenuButton::Vovididu), want);
        EXPECT_EQ(colour(MenuButton::MovementReadingElite), palette::primary);
    }
}

// A click on a card shows in the frame that takes it: the card turns to its pressed colour while
// the menu is still up, and only the next frame enters the drill and builds the loading cover.
TEST(Menu, AClickedCardShowsInTheFrameOfTheClick) {
    engine::App app = screens_app();
    app.init_resource<scores::Scores>();
    app.init_resource<drill::GameDuration>();
    app.add_systems(engine::OnEnter(AppState::Menu), menu::setup_menu_ui);
    app.add_systems(engine::Update, engine::system(menu::menu_update).run_if(engine::in_state(AppState::Menu)));
    app.add_event<engine::window::CursorMoved>();
    auto& buttons = app.world().init_resource<engine::input::ButtonInput<engine::input::MouseButton>>();
    enter(app, AppState::Menu);
    expect_picture(app, "menu");
    engine::Entity card{};
    for (auto [e, button] : app.world().query<engine::Entity, const menu::MenuButton&>())
        if (button == menu::MenuButton::Vovididu) card = e;
    const engine::ui::ComputedNode box = *app.world().get<engine::ui::ComputedNode>(card);
    app.world().send_event(engine::window::CursorMoved{(box.x + box.width / 2) * 4, (box.y + box.height / 2) * 4});
    app.update();
    const engine::render::Image hovered = quorvex::testing::draw(app.world());

    buttons.press(engine::input::MouseButton::Left);
    int frames = 0;
    for (engine::render::Image picture = hovered; picture.data == hovered.data && frames < 10;) {
        app.update();
        buttons.clear();
        ++frames;
        picture = quorvex::testing::draw(app.world());
    }
    EXPECT_EQ(frames, 1) << "frames from the click to the first changed picture";
    EXPECT_EQ(app.world().get<engine::ui::BackgroundColor>(card)->color, palette::pressed);
    EXPECT_TRUE(app.world().resource<engine::State<AppState>>().get() == AppState::Menu);
    EXPECT_EQ(quorvex::testing::count<loading::LoadingScreen>(app.world()), 0u);

    app.update();
    EXPECT_TRUE(app.world().resource<engine::State<AppState>>().get() == AppState::InGame(false, false));
    EXPECT_EQ(quorvex::testing::count<loading::LoadingScreen>(app.world()), 1u);
}

// "Restart" returns to the countdown, except while the level is still loading: that has no
// countdown to return to yet, so the button only unpauses.
TEST(PauseMenu, RestartReturnsToTheCountdownButOnlyUnpausesWhileTheLevelLoads) {
    engine::App app = screens_app();
    app.add_event<engine::window::CursorMoved>();
    auto& buttons = app.world().init_resource<engine::input::ButtonInput<engine::input::MouseButton>>();
    // The pause menu's button, not the key hint of the same name below it.
    const auto restart_button = [&] {
        for (auto [e, button, children] :
             app.world().query<engine::Entity, const components::button::QvButton&, const engine::Children&>())
            for (engine::Entity child : children.entities)
                if (const auto* text = app.world().get<engine::ui::Text>(child); text && text->text == "Restart")
                    return std::optional(e);
        return std::optional<engine::Entity>{};
    };
    const auto click_restart = [&] {
        quorvex::testing::update_until(app, [&] {
            const auto button = restart_button();
            return button && app.world().get<engine::ui::ComputedNode>(*button)->width > 0;
        });
        const auto& box = *app.world().get<engine::ui::ComputedNode>(*restart_button());
        app.world().send_event(engine::window::CursorMoved{(box.x + box.width / 2) * 4, (box.y + box.height / 2) * 4});
        buttons.press(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
        buttons.release(engine::input::MouseButton::Left);
        app.update();
        buttons.clear();
        app.update();
    };
    const auto phase = [&] { return app.world().resource<engine::State<GamePhase>>().get(); };
    const auto state = [&] { return app.world().resource<engine::State<AppState>>().get(); };

    enter(app, AppState::InGame(false, false));
    ASSERT_EQ(phase(), GamePhase::LoadLevel);
    enter(app, AppState::InGame(true, false));
    click_restart();
    EXPECT_TRUE(state() == AppState::InGame(false, false));
    EXPECT_EQ(phase(), GamePhase::LoadLevel);

    enter(app, GamePhase::Countdown);
    enter(app, GamePhase::Play);
    enter(app, AppState::InGame(true, false));
    click_restart();
    EXPECT_TRUE(state() == AppState::InGame(false, false));
    EXPECT_EQ(phase(), GamePhase::Countdown);
}
