/*
 * Runs the in-game UI pieces inside a small headless app and checks the components they leave
 * behind: the frame rate counter, buttons, fades, the crosshair root, nodes hidden during play and
 * key prompts. A test spawns or sets up its piece, changes resources such as the pointer, viewport
 * or next state, and then calls update, since layout, state changes and systems take effect there.
 * Where text has to be measured first, update_until repeats the frames until a size or position
 * shows that the layout is done. The fixture's viewport is 320 by 180, which the expected
 * positions rely on.
 */
#include "ui_fixture.hpp"

#include "engine/diagnostic/frame_time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/window/frame_limiter.hpp"
#include "quorvex/game/audio/audio.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/crosshair.hpp"
#include "quorvex/game/ui/fps.hpp"
#include "quorvex/game/ui/hide_in_play.hpp"
#include "quorvex/game/ui/transitions.hpp"

using namespace quorvex::game::ui;
using quorvex::game::state::AppState;
using namespace engine::ui;

namespace {

// Builds an app whose counter is set up once, according to the given setting. fps_setup is called
// by hand rather than scheduled, after a first update, while fps_update runs in each later update.
// The returned app has therefore not yet run an update with the counter present.
engine::App fps_app(bool fps_on)
{
    engine::App app = quorvex::testing::make_ui_app();
    qv_config::user_config::UserSettings settings;
    settings.hud.fps = fps_on;
    app.insert_resource(std::move(settings));
    app.add_systems(engine::Update, fps::fps_update);
    app.update();
    // Outside a schedule nobody supplies the parameters, so they are built from the world here.
    // The commands are only queued until flush, and without it the counter would not exist when
    // the app is returned.
    auto run = [&](engine::World& world) {
        engine::Commands commands = world.commands();
        fps::fps_setup(commands, engine::Res<qv_config::user_config::UserSettings>(world, 0, world.change_tick()),
                       engine::Res<quorvex::game::assets::FontAssets>(world, 0, world.change_tick()));
        world.flush();
    };
    run(app.world());
    return app;
}

} // namespace

TEST(FpsCounter, OffMeansNoCounter)
{
    engine::App app = fps_app(false);
    app.update();
    EXPECT_EQ(quorvex::testing::count<fps::FpsText>(app.world()), 0u);
}

TEST(FpsCounter, ShowsOnlyTheSuffixUntilMeasuredThenTheMean)
{
    engine::App app = fps_app(true);
    app.update();
    ASSERT_EQ(quorvex::testing::count<fps::FpsText>(app.world()), 1u);
    auto [entity, text] = app.world().query<engine::Entity, const Text&, engine::With<fps::FpsText>>().single();
    // No diagnostics resource has been inserted yet, so there is no rate and the text stays empty.
    EXPECT_EQ(text.text, "");
    EXPECT_EQ(app.world().get<engine::Name>(entity)->text, "FPS");
    EXPECT_EQ(app.world().get<ZIndex>(entity)->value, 999);
    EXPECT_TRUE(app.world().has<quorvex::game::state::RemoveOnRestart>(entity));

    engine::diagnostic::FrameTimeDiagnostics diagnostics;
    // The counter shows the mean of the rates, (50 + 70) / 2 = 60. Averaging the two frame times
    // instead would give about 58.3 and show "58".
    diagnostics.record_frame(1.0 / 50);
    diagnostics.record_frame(1.0 / 70);
    app.insert_resource(std::move(diagnostics));
    // The position checks below need the laid out size, and the box has no width until the text is
    // measured.
    quorvex::testing::update_until(app, [&] { return app.world().get<ComputedNode>(entity)->width > 0; });
    EXPECT_EQ(app.world().get<Text>(entity)->text, "60");
    // Top-right corner, 15 px from the right and 5 from the top.
    const auto& box = *app.world().get<ComputedNode>(entity);
    EXPECT_NEAR(box.x + box.width, 320 - 15, 0.01);
    EXPECT_NEAR(box.y, 5, 0.01);
}

// A drill's counter over slow frames: once play begins it shows their mean, not one still held
// up by the menu's fast frames before it.
TEST(FpsCounter, PlayStartsTheMeanAfresh)
{
    engine::App app = fps_app(true);
    engine::diagnostic::FrameTimeDiagnostics diagnostics;
    // These fast frames are the menu's. Were they kept, the six slow ones below would give (120 *
    // 144 + 6 * 6) / 126, about 137, instead of 6.
    for (int frame = 0; frame < 120; ++frame)
        diagnostics.record_frame(1.0 / 144);
    app.insert_resource(std::move(diagnostics));
    app.add_systems(engine::OnEnter(quorvex::game::state::GamePhase::Play), fps::fps_restart);
    // Setting NextState only asks for the change, and the next update carries it out. InGame is
    // entered in one update and Play asked for after it, so that OnEnter(Play) runs in the second.
    app.world().resource_mut<engine::NextState<quorvex::game::state::AppState>>().set(
        quorvex::game::state::AppState::InGame(false, false));
    app.update();
    app.world().resource_mut<engine::NextState<quorvex::game::state::GamePhase>>().set(
        quorvex::game::state::GamePhase::Play);
    app.update();
    auto& measured = app.world().resource_mut<engine::diagnostic::FrameTimeDiagnostics>();
    // Checked before new frames are recorded, which shows that entering Play itself cleared the
    // history.
    EXPECT_TRUE(measured.fps().history().empty());
    for (int frame = 0; frame < 6; ++frame)
        measured.record_frame(1.0 / 6);
    app.update();
    auto [entity, text] = app.world().query<engine::Entity, const Text&, engine::With<fps::FpsText>>().single();
    EXPECT_EQ(text.text, "6");
}

// A counter built anew while a cover paces the frames (a setting changed over a paused drill)
// shows the rate shown before, not an empty count; once the counter has gone (between drills) the
// next one waits for a rate of its own.
TEST(FpsCounter, ACounterBuiltAnewUnderACoverShowsTheRateShownBefore)
{
    engine::App app = fps_app(true);
    engine::World& world = app.world();
    engine::diagnostic::FrameTimeDiagnostics diagnostics;
    diagnostics.record_frame(1.0 / 40);
    app.insert_resource(std::move(diagnostics));
    app.update();
    // Uses single(), so exactly one counter must exist when this is called. The text is copied
    // out, which lets the result outlive a despawn of the entity.
    const auto counter = [&] {
        auto [entity, text] = world.query<engine::Entity, const Text&, engine::With<fps::FpsText>>().single();
        return std::pair<engine::Entity, std::string>(entity, text.text);
    };
    // Repeats the setup done in fps_app, as a rebuild of the HUD would.
    const auto build = [&] {
        engine::Commands commands = world.commands();
        fps::fps_setup(commands, engine::Res<qv_config::user_config::UserSettings>(world, 0, world.change_tick()),
                       engine::Res<quorvex::game::assets::FontAssets>(world, 0, world.change_tick()));
        world.flush();
    };
    ASSERT_EQ(counter().second, "40");

    app.insert_resource(engine::window::CoveredFrameLimit{});
    // Makes the two outcomes differ: the mean is now (40 + 60) / 2 = 50, so a "40" below can only
    // be the rate shown before the cover.
    world.resource_mut<engine::diagnostic::FrameTimeDiagnostics>().record_frame(1.0 / 60);
    // No update runs between the despawn and the rebuild, so fps_update never meets a world
    // without a counter and the old rate is carried over.
    engine::despawn_recursive(world, counter().first);
    build();
    app.update();
    EXPECT_EQ(counter().second, "40");

    engine::despawn_recursive(world, counter().first);
    // This update runs with no counter present, and that makes the old rate be forgotten. The
    // cover is still in place, so the counter built next stays empty although the diagnostics hold
    // two frames.
    app.update();
    build();
    app.update();
    EXPECT_EQ(counter().second, "");
}

TEST(Button, HoverAndRestingColoursByKind)
{
    engine::App app = quorvex::testing::make_ui_app();
    app.world().add_observer<PointerOver>(components::button::button_on_pointer_over);
    app.world().add_observer<PointerOut>(components::button::button_on_pointer_out);
    app.add_event<quorvex::game::audio::SoundEvent>();
    std::vector<quorvex::game::audio::SoundEvent> sounds;
    // Collects the sounds over the whole pointer path, so the final comparison also catches a
    // sound played twice or on leaving a button.
    app.add_systems(engine::Last, [&](engine::EventReader<quorvex::game::audio::SoundEvent> events) {
        for (auto e : events.read()) sounds.push_back(e);
    });
    app.update();
    const auto fonts = app.world().resource<quorvex::game::assets::FontAssets>();
    Node column;
    column.flex_direction = FlexDirection::Column;
    engine::Entity root = app.world().spawn(column);
    engine::Entity primary = components::button::spawn_button(app.world(), fonts, "One", false);
    engine::Entity secondary = components::button::spawn_button(app.world(), fonts, "Two", true);
    // A node with a background but no button parts. The observers are registered for the whole
    // world, so they have to leave such a node alone.
    engine::Entity plain = app.world().spawn(Node{}, BackgroundColor{Color::black()});
    app.world().get_mut<Node>(plain)->height = Val::px(20);
    app.world().get_mut<Node>(plain)->width = Val::px(20);
    for (engine::Entity e : {primary, secondary, plain})
        engine::set_parent(app.world(), e, root);
    // Built with a colour of the other kind: the resting colour still follows the kind.
    app.world().get_mut<BackgroundColor>(secondary)->color = palette::primary;
    // The second button stands below the first in the column, so its y rises above 0 only once the
    // layout has run.
    quorvex::testing::update_until(app, [&] { return app.world().get<ComputedNode>(secondary)->y > 0; });

    const auto& pb = *app.world().get<ComputedNode>(primary);
    const auto& sb = *app.world().get<ComputedNode>(secondary);
    const auto& qb = *app.world().get<ComputedNode>(plain);
    EXPECT_EQ(pb.width, 300);
    auto colour = [&](engine::Entity e) { return app.world().get<BackgroundColor>(e)->color; };
    // Puts the pointer 5 px inside the node's top left corner and runs one update, in which the
    // hover change is found and the observers react.
    auto move_to = [&](const ComputedNode& b) {
        app.world().resource_mut<PointerState>().x = b.x + 5;
        app.world().resource_mut<PointerState>().y = b.y + 5;
        app.update();
    };
    move_to(pb);
    EXPECT_EQ(colour(primary), palette::hover);
    EXPECT_EQ(*app.world().get<Interaction>(primary), Interaction::Hovered);
    // Going straight from one button to the next has to do both halves in a single update: the
    // first returns to its resting colour and the second takes the hover colour.
    move_to(sb);
    EXPECT_EQ(colour(primary), palette::primary);
    EXPECT_EQ(colour(secondary), palette::hover);
    EXPECT_EQ(*app.world().get<Interaction>(primary), Interaction::None);
    // The second button was given the primary colour above, so getting the secondary one here
    // shows that the resting colour comes from its kind and not from a remembered value.
    move_to(qb);
    EXPECT_EQ(colour(secondary), palette::secondary);
    EXPECT_EQ(colour(plain), Color::black());
    // One hover sound per button entered; the plain node makes none.
    using quorvex::game::audio::SoundEvent;
    EXPECT_EQ(sounds, (std::vector<SoundEvent>{SoundEvent::Hover, SoundEvent::Hover}));
    // The button's look.
    EXPECT_EQ(app.world().get<BorderRadius>(primary)->top_left, 8);
    EXPECT_EQ(app.world().get<BorderColor>(primary)->color, palette::button_border);
    EXPECT_FLOAT_EQ(pb.border[0], 1);
    EXPECT_FLOAT_EQ(pb.padding[2], 8);
}

TEST(FadeOut, FadesTheBackgroundThenRemovesTheTree)
{
    engine::App app = quorvex::testing::make_ui_app();
    app.add_systems(engine::Update, transitions::update_transitions);
    app.update();
    const Color grey{0.5f, 0.5f, 0.5f, 1};
    // One update advances the clock by 16 ms, a quarter of these 64 ms. Alpha goes from 1 to 0.75
    // and then 0.5, and the fourth update reaches the end and removes the node.
    engine::Entity slow = app.world().spawn(Node{}, BackgroundColor{grey},
                                            transitions::FadeOut{engine::Timer::from_seconds(0.064, engine::TimerMode::Once)});
    // The child has no fade of its own, so it can only disappear together with its parent.
    engine::Entity child = app.world().spawn(Node{});
    engine::set_parent(app.world(), child, slow);
    // A duration of zero is already over in the first update, so the node goes at once without a
    // visible step.
    engine::Entity instant = app.world().spawn(Node{}, BackgroundColor{grey},
                                               transitions::FadeOut{engine::Timer::from_seconds(0, engine::TimerMode::Once)});
    app.update();
    EXPECT_FALSE(app.world().contains(instant));
    EXPECT_NEAR(app.world().get<BackgroundColor>(slow)->color.a, 0.75f, 0.01f);
    // Fading changes alpha alone, and the colour channels keep their values.
    EXPECT_EQ(app.world().get<BackgroundColor>(slow)->color.r, 0.5f);
    app.update();
    EXPECT_NEAR(app.world().get<BackgroundColor>(slow)->color.a, 0.5f, 0.01f);
    app.update();
    app.update();
    EXPECT_FALSE(app.world().contains(slow));
    EXPECT_FALSE(app.world().contains(child));
}

TEST(CrosshairRoot, RequiredValuesOnlyWhereMissing)
{
    engine::App app = quorvex::testing::make_ui_app();
    engine::Entity root = app.world().spawn(crosshair::CrosshairRoot{});
    // This root brings its own Node and Name. They must survive as given, while the bare root
    // above gets default ones.
    Node own;
    own.width = Val::px(7);
    engine::Entity custom = app.world().spawn(crosshair::CrosshairRoot{}, own, engine::Name("Mine"));
    app.update();
    EXPECT_EQ(app.world().get<engine::Name>(root)->text, "CrosshairRoot");
    EXPECT_EQ(app.world().get<ZIndex>(root)->value, 0);
    const Node& node = *app.world().get<Node>(root);
    EXPECT_EQ(node.position_type, PositionType::Absolute);
    // Half of the 320 by 180 viewport gives the 160 and 90 checked below. Being percentages, the
    // offsets follow a resize without the node being touched.
    EXPECT_EQ(node.left, Val::percent(50));
    EXPECT_EQ(node.top, Val::percent(50));
    EXPECT_TRUE(node.right.is_auto());
    EXPECT_EQ(node.flex_shrink, 1);
    EXPECT_EQ(app.world().get<engine::Name>(custom)->text, "Mine");
    EXPECT_EQ(app.world().get<Node>(custom)->width, Val::px(7));
    // The root sits at the window's centre, also after a resize.
    EXPECT_EQ(app.world().get<ComputedNode>(root)->x, 160);
    EXPECT_EQ(app.world().get<ComputedNode>(root)->y, 90);
    app.insert_resource(Viewport{640, 480, 1});
    app.update();
    EXPECT_EQ(app.world().get<ComputedNode>(root)->x, 320);
    EXPECT_EQ(app.world().get<ComputedNode>(root)->y, 240);
}

TEST(HideInPlay, HiddenOnlyWhilePlayingUnpaused)
{
    // The first InGame argument decides: while it is false the node is hidden whatever the second
    // one is, and when it is true the node shows again, as it does in the menu.
    const std::pair<AppState, engine::Visibility> table[] = {
        {AppState::InGame(false, true), engine::Visibility::Hidden},
        {AppState::InGame(false, false), engine::Visibility::Hidden},
        {AppState::InGame(true, false), engine::Visibility::Visible},
        {AppState::Menu, engine::Visibility::Visible},
    };
    for (auto [state, want] : table) {
        // Each row gets a fresh app, so no visibility carries over from the row before. The state
        // is requested ahead of the first update, so that one update both enters it and runs the
        // system.
        engine::App app = quorvex::testing::make_ui_app();
        app.add_systems(engine::Update, update_hide_in_play);
        engine::Entity e = app.world().spawn(Node{}, HideInPlay{});
        app.world().resource_mut<engine::NextState<AppState>>().set(state);
        app.update();
        EXPECT_EQ(*app.world().get<engine::Visibility>(e), want);
    }
}

TEST(KeyPrompt, ShowsTheKeyOrUnbound)
{
    using qv_config::user_config::KeyBinding;
    engine::App app = quorvex::testing::make_ui_app();
    app.update();
    const auto fonts = app.world().resource<quorvex::game::assets::FontAssets>();
    KeyBinding bound;
    bound.key = qv_config::user_config::BindingInput(qv_config::user_config::MouseButton::left());
    components::key::spawn_key_prompt(app.world(), bound, fonts);
    // A default KeyBinding holds no input, which gives the "Unbound" label.
    engine::Entity cap = components::key::spawn_key_prompt(app.world(), KeyBinding{}, fonts);
    // Waits for the cap to grow wider than its 26 px height, which the measured label brings
    // about. Before that the text has no usable box.
    quorvex::testing::update_until(app, [&] { return app.world().get<ComputedNode>(cap)->width > 26; });
    const auto& box = *app.world().get<ComputedNode>(cap);
    EXPECT_EQ(box.height, 26);
    ASSERT_TRUE(quorvex::testing::find_text(app.world(), "Mouse Left"));
    const auto& text = *app.world().get<ComputedNode>(*quorvex::testing::find_text(app.world(), "Unbound"));
    // The label starts 4 px inside the cap and is centred on its height, at 26 / 2 = 13.
    EXPECT_NEAR(text.x - box.x, 4, 0.01);
    EXPECT_NEAR(text.y + text.height / 2, box.y + 13, 0.01);
}
