/*
 * Shows the count before a drill and moves the game on to the play phase when it runs out.
 * setup_countdown builds the digit box and, unless the countdown has already started, a panel with
 * the start prompt and key hints. update_countdown then waits for the fire press, removes that
 * panel, locks the cursor and ticks the timer. Both share drill::GameDuration: its
 * countdown_started flag decides whether there is a panel to build and a press to wait for, and
 * its timer gives the digit.
 */
#include "quorvex/game/ui/countdown.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"

namespace quorvex::game::ui::countdown {

using namespace engine::ui;
using state::GamePhase;

namespace {

// Takes the node by value, so the caller's copy keeps its own alignment.
Node centred(Node node) {
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
    return node;
}

// The empty font handle leaves the choice of font to the interface; NoWrap keeps a label such as
// "Toggle Zoom Level" on one line under its cap.
engine::Entity label(engine::World& world, const char* text) {
    return world.spawn(Text(text), TextFont{{}, 16, 1.2f}, TextColor{Color::white()},
                       TextLayout{JustifyText::Center, LineBreak::NoWrap});
}

// A key cap above its label.
engine::Entity hint_group(engine::World& world, const char* name, const qv_config::user_config::KeyBinding& binding,
                          const assets::FontAssets& fonts) {
    Node column;
    column.flex_direction = FlexDirection::Column;
    column.row_gap = Val::px(8);
    column.align_items = AlignItems::Center;
    engine::Entity group = world.spawn(engine::Name(name), column);
    engine::set_parent(world, components::key::spawn_key_prompt(world, binding, fonts), group);
    engine::set_parent(world, label(world, name), group);
    return group;
}

} // namespace

void setup_countdown(engine::World& world) {
    const auto& fonts = world.resource<assets::FontAssets>();
    const auto& duration = world.resource<drill::GameDuration>();
    const auto& drill = world.resource<qv_config::game_config::GameSettings>();
    const auto& bindings = world.resource<qv_config::user_config::UserSettings>().control.bindings;
    // Goes on the two top-level nodes only. The box, digit and hints carry no scope and belong to
    // the phase through their parents, so a new top-level node here needs the scope too.
    const engine::StateScoped<GamePhase> scope{GamePhase::Countdown};

    Node root;
    root.position_type = PositionType::Absolute;
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    engine::Entity countdown = world.spawn(engine::Name("Countdown"), centred(root), ZIndex{0}, scope);
    Node box;
    box.width = Val::px(128);
    box.height = Val::px(128);
    // The margin counts when the box is centred: 128 + 256 = 384 px are centred together, which
    // lifts the middle of the box 128 px above the middle of the screen and leaves room for the
    // panel below.
    box.margin.bottom = Val::px(256);
    box.border = UiRect::px(1, 1, 0, 0);
    box.align_items = AlignItems::Center;
    engine::Entity frame = world.spawn(box, BorderColor{Color::white()}, BorderRadius::all(8));
    engine::set_parent(world, frame, countdown);
    Node digit;
    // The full width lets the centred text sit in the middle of the box; the box's align_items
    // does the same vertically.
    digit.width = Val::percent(100);
    engine::Entity text = world.spawn(digit, Text("3"), TextFont{fonts.rubik_medium, 32, 1.2f},
                                      TextColor{Color::white()}, TextLayout{JustifyText::Center, LineBreak::NoWrap},
                                      CountdownText{});
    engine::set_parent(world, text, frame);

    // A restart counts down at once: the player already knows how to start.
    if (duration.countdown_started) return;

    Node panel;
    panel.position_type = PositionType::Absolute;
    // Starts at half the height, and the margin adds 32 px, so the panel stays clear of the digit
    // box, whose lower edge is 64 px above the middle.
    panel.top = Val::percent(50);
    panel.width = Val::percent(100);
    panel.margin.top = Val::px(32);
    panel.flex_direction = FlexDirection::Column;
    engine::Entity instructions =
        world.spawn(engine::Name("Instructions"), centred(panel), CountdownInstruction{}, ZIndex{0}, scope);
    engine::set_parent(world,
                       world.spawn(Text("FIRE TO START"), TextFont{fonts.poppins_bold, 32, 1.2f},
                                   TextColor{Color::white()}, TextLayout{JustifyText::Center, LineBreak::NoWrap}),
                       instructions);
    Node row;
    row.column_gap = Val::px(32);
    row.margin.top = Val::px(64);
    // Aligned at the bottom because the movement group is two caps high and the zoom groups one;
    // the labels then share a line.
    row.align_items = AlignItems::End;
    engine::Entity hints = world.spawn(row);
    engine::set_parent(world, hints, instructions);

    // Hints appear only for what the drill allows. The second zoom level is part of the ads
    // settings, so it can only be looked up inside this branch.
    if (drill.weapon.ads) {
        engine::set_parent(world, hint_group(world, "Zoom", bindings.ads, fonts), hints);
        if (drill.weapon.ads->secondary_zoom_amount)
            engine::set_parent(world, hint_group(world, "Toggle Zoom Level", bindings.ads_switch, fonts), hints);
    }
    if (drill.movement) {
        Node grid;
        grid.display = Display::Grid;
        grid.grid_template_columns = {GridTrack::auto_(), GridTrack::auto_(), GridTrack::auto_()};
        grid.row_gap = Val::px(2);
        grid.column_gap = Val::px(2);
        grid.margin.top = Val::px(16);
        engine::Entity move = world.spawn(engine::Name("Move"), grid);
        engine::set_parent(world, move, hints);
        // "forward" above the middle of the three lower caps, the label across all three columns,
        // so every column is as wide as its cap.
        const auto cell = [&](engine::Entity child, GridPlacement row, GridPlacement column) {
            // The child must already have a Node, since the pointer is used without a check.
            auto& node = *world.get_mut<Node>(child);
            node.grid_row = row;
            node.grid_column = column;
            engine::set_parent(world, child, move);
        };
        const auto key = [&](const qv_config::user_config::KeyBinding& binding) {
            return components::key::spawn_key_prompt(world, binding, fonts);
        };
        cell(key(bindings.forward), GridPlacement::line(1), GridPlacement::line(2));
        cell(key(bindings.left), GridPlacement::line(2), GridPlacement::line(1));
        cell(key(bindings.backward), GridPlacement::line(2), GridPlacement::line(2));
        cell(key(bindings.right), GridPlacement::line(2), GridPlacement::line(3));
        cell(label(world, "Move"), GridPlacement::line(3), GridPlacement::line_span(1, 3));
    }
}

void update_countdown(engine::World& world) {
    auto& duration = world.resource_mut<drill::GameDuration>();
    if (!duration.countdown_started) {
        // Only the drill's own view takes the press that starts it: a click on the pause screen's
        // buttons must not start the countdown, nor lock the cursor under the open menu.
        const auto* app = world.get_resource<engine::State<state::AppState>>();
        // Without an AppState resource this test is skipped and the press alone decides; without
        // an ActionState the countdown can't start.
        if (app && !(app->get() == state::AppState::InGame(false, false))) return;
        const auto* actions = world.get_resource<input::ActionState>();
        if (!actions || !actions->just_pressed(input::Action::Fire)) return;
        duration.countdown_started = true;
        // Collected first, so that nothing is despawned while the query is still being walked.
        std::vector<engine::Entity> panels;
        for (engine::Entity e : world.query<engine::Entity, engine::With<CountdownInstruction>>()) panels.push_back(e);
        for (engine::Entity e : panels) engine::despawn_recursive(world, e);
        if (auto* window = world.get_resource_mut<engine::window::Window>()) {
            window->cursor.visible = false;
            window->cursor.grab_mode = engine::window::CursorGrabMode::Locked;
        }
    }
    // Reached in the same frame as the press, so that frame's time already counts. After a restart
    // with the flag still set, ticking begins with the first update.
    const auto delta = world.resource<engine::Time<>>().delta();
    duration.countdown.tick(delta);
    if (duration.countdown.finished()) {
        // Returning here keeps the last digit on screen: at the end the formula below would give
        // ceil(0 * 3) = 0.
        world.resource_mut<engine::NextState<GamePhase>>().set(GamePhase::Play);
        return;
    }
    const float length = duration.countdown.duration().as_secs_f32();
    // A countdown of no length counts as complete, which avoids dividing by zero.
    const float fraction = length > 0 ? duration.countdown.elapsed_secs() / length : 1.0f;
    // Splits the countdown into three equal parts whatever its length. With 6 s in total and 2.4 s
    // elapsed, the fraction is 0.4 and ceil(0.6 * 3) = ceil(1.8) = 2, so each digit stays for 2 s.
    const auto value = fmt::format("{}", std::ceil((1.0f - fraction) * 3.0f));
    for (auto& text : world.query<Text&, engine::With<CountdownText>>())
        if (text.text != value) text.text = value;
}

void CountdownPlugin::build(engine::App& app) const {
    // The phase condition also stops the timer: it ticks nowhere else here, so time outside the
    // countdown phase isn't counted.
    app.add_systems(engine::Update, engine::system(update_countdown).run_if(engine::in_state(GamePhase::Countdown)));
}

} // namespace quorvex::game::ui::countdown
