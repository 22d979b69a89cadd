/*
 * Builds the screen shown in the ErrorReport state from the report stored as a resource. Entering
 * the state runs setup_error_report, which frees the cursor, lays a dark veil, and stacks one
 * button and two texts in a column. The kind of error decides the title and whether the button
 * quits or goes back to the Webview state.
 */
#include "quorvex/game/ui/error_report.hpp"

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"

namespace quorvex::game::ui::error_report {

using namespace engine::ui;

namespace {
const Color backdrop = Color::black(0.8f);
}

void setup_error_report(engine::World& world)
{
    // The screen is left by a button, so the pointer has to be visible and free to move. Without a
    // window resource this step is skipped.
    if (auto* window = world.get_resource_mut<engine::window::Window>()) {
        window->cursor.visible = true;
        window->cursor.grab_mode = engine::window::CursorGrabMode::None;
    }
    // A missing report is created with default values, so the screen can be built in either case.
    const ErrorReport report = world.init_resource<ErrorReport>();
    // The scope is taken from the current state, so the veil, the column and the overlay are all
    // tied to the state this runs in.
    const auto scope = engine::StateScoped<state::AppState>{world.resource<engine::State<state::AppState>>().get()};
    const auto* fonts = world.get_resource<assets::FontAssets>();
    const assets::FontAssets font_assets = fonts ? *fonts : assets::FontAssets{};

    // White text over whatever the last frame left behind (a bright level, the sky): a dark veil
    // under the screen keeps it readable over any picture.
    Node veil;
    veil.position_type = PositionType::Absolute;
    veil.width = Val::percent(100);
    veil.height = Val::percent(100);
    world.spawn(veil, BackgroundColor{backdrop}, engine::Name("Error Report Backdrop"), scope);

    Node root;
    root.position_type = PositionType::Absolute;
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    root.padding = UiRect::all(Val::px(32));
    root.flex_direction = FlexDirection::Column;
    root.row_gap = Val::px(32);
    root.align_items = AlignItems::Center;
    root.justify_content = JustifyContent::Start;
    engine::Entity screen = world.spawn(root, engine::Name("Error Report"), scope);

    // Neither lambda captures anything, so the unary plus below can turn both into plain function
    // pointers, giving the two branches one type, the one spawn_button takes.
    const auto exit = [](engine::World& w) { w.send_event(engine::AppExit{0}); };
    const auto back = [](engine::World& w) {
        w.init_resource<engine::NextState<state::AppState>>().set(state::AppState::Webview);
    };
    components::button::spawn_button(world, font_assets, button_label(report.kind), false, screen,
                                     report.kind == ErrorKind::Fatal ? +exit : +back);
    // Each call appends to the column, so the title and the message follow the button, which was
    // attached first.
    auto text = [&](std::string content, float size) {
        engine::Entity e = world.spawn(Text(std::move(content)), TextFont{font_assets.rubik_medium, size, 1.2f},
                                       TextColor{Color::white()}, TextLayout{JustifyText::Center, LineBreak::WordBoundary});
        engine::set_parent(world, e, screen);
    };
    text(title(report.kind), 32);
    text(report.message, 24);

    engine::Entity overlay = components::version::spawn_version_overlay(world);
    // The overlay is not a child of the screen, so it needs the scope itself.
    world.insert(overlay, scope);
}

void ErrorReportPlugin::build(engine::App& app)
{
    // The resource exists from the start, before anything has been reported.
    app.init_resource<ErrorReport>();
    app.add_systems(engine::OnEnter(state::AppState::ErrorReport), setup_error_report);
}

} // namespace quorvex::game::ui::error_report
