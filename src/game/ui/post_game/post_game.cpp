/*
 * Shows the results of a finished drill and takes the keys that lead out of it, during the
 * PostGame phase. While the PostGameTask resource holds a task, the keys are ignored and no panel
 * is built. Once it is empty, post_game_screen builds the panel from the stats, drill and user
 * settings in the world, and post_game_keybindings turns restart into a new countdown and pause
 * into a return to the Webview state. The panel is scoped to the phase, so nothing here removes it
 * by hand.
 */
#include "quorvex/game/ui/post_game.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ui/style.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/ui/menu.hpp"
#include "quorvex/game/ui/pause.hpp"

namespace quorvex::game::ui::post_game {

using namespace engine::ui;
using state::AppState;
using state::GamePhase;

void post_game_keybindings(engine::Res<drill::submit::PostGameTask> task,
                           engine::Option<engine::Res<input::ActionState>> actions,
                           engine::NextState<AppState>& next_app, engine::NextState<GamePhase>& next_phase) {
    if (task->task || !actions.has_value()) return;
    const input::ActionState& state = **actions;
    // Restart is tested first, so it wins if both keys go down in one frame. It sets only the
    // phase; the app state is left as it is.
    if (state.just_pressed(input::Action::Restart)) {
        next_phase.set(GamePhase::Countdown);
    } else if (state.just_pressed(input::Action::Pause)) {
        next_app.set(AppState::Webview);
    }
}

namespace {

// Each figure becomes one "label: value" line, all joined in one string for a single text entity.
// Values reach the line helper already formatted, so rounding and units can differ per figure.
std::string figure_lines(const stats::Stats& run) {
    const auto line = [](const char* label, const std::string& value) { return fmt::format("{}: {}\n", label, value); };
    std::string text;
    // Rounded to a whole percent: 87.4 gives "87%".
    text += line("Accuracy", fmt::format("{:.0f}%", stats::accuracy_percent(run)));
    text += line("Shots", fmt::format("{}", run.shots));
    text += line("Hits", fmt::format("{}", run.hits));
    text += line("Kills", fmt::format("{}", run.kills));
    text += line("Critical hits", fmt::format("{}", run.critical_hits));
    text += line("Damage", hud::objective_value_text(run, qv_config::game_config::ObjectiveKind::Damage));
    // Without a kill there is no kill time to average.
    text += line("Average kill time",
                 run.kills == 0 ? std::string("-")
                                : menu::score_text(run, qv_config::game_config::ObjectiveKind::AverageKillTime));
    // Drops the newline after the last figure. The string cannot be empty here, since every line
    // above is added unconditionally, so pop_back has a character to remove.
    text.pop_back();
    return text;
}

}  // namespace

// Runs on every update of the phase, not once on entry, since a task may still be held when the
// phase begins. The two early returns make it wait for the task to go and then build just once.
void post_game_screen(engine::World& world) {
    const auto* task = world.get_resource<drill::submit::PostGameTask>();
    if (task && task->task) return;
    // The root spawned below carries this marker, so on later runs the count is above zero and no
    // second panel is stacked on the first.
    if (world.query<engine::Entity, engine::With<PostGameScreen>>().count() > 0) return;

    const auto* font_res = world.get_resource<assets::FontAssets>();
    // This resource and the three after it are optional: a missing one is replaced by a
    // default-constructed value, so the panel is still built. The values are copies, so the spawns
    // below do not lean on pointers into the world.
    const assets::FontAssets fonts = font_res ? *font_res : assets::FontAssets{};
    const auto* run_res = world.get_resource<stats::Stats>();
    const stats::Stats run = run_res ? *run_res : stats::Stats{};
    const auto* drill_res = world.get_resource<qv_config::game_config::GameSettings>();
    const qv_config::game_config::GameSettings drill = drill_res ? *drill_res : qv_config::game_config::GameSettings{};
    const auto* user_res = world.get_resource<qv_config::user_config::UserSettings>();
    const auto bindings = user_res ? user_res->control.bindings : qv_config::user_config::UserSettings{}.control.bindings;
    const engine::StateScoped<GamePhase> scope{GamePhase::PostGame};

    Node root_node;
    root_node.position_type = PositionType::Absolute;
    root_node.width = Val::percent(100);
    root_node.height = Val::percent(100);
    root_node.flex_direction = FlexDirection::Column;
    root_node.align_items = AlignItems::Center;
    root_node.justify_content = JustifyContent::Center;
    // Over the HUD, under the pause screen.
    const engine::Entity root =
        world.spawn(root_node, PostGameScreen{}, ZIndex{5}, engine::Name("PostGameScreen"), scope);

    Node panel_node;
    panel_node.flex_direction = FlexDirection::Column;
    panel_node.align_items = AlignItems::Center;
    panel_node.padding = UiRect::all(Val::px(32));
    panel_node.row_gap = Val::px(12);
    panel_node.min_width = Val::px(360);
    const engine::Entity panel =
        world.spawn(panel_node, BackgroundColor{Color::srgb_u8(24, 26, 44, 0.9f)}, BorderRadius::all(8));
    engine::set_parent(world, panel, root);

    // Each call appends one child to the panel, so the order of the calls below is the order in
    // the column: drill name, score, figures.
    const auto text = [&](std::string content, engine::asset::Handle<engine::asset::Font> font, float size,
                          Color color = Color::white()) {
        const engine::Entity e = world.spawn(Text(std::move(content)), TextFont{font, size, 1.2f}, TextColor{color},
                                             TextLayout{JustifyText::Center, LineBreak::WordBoundary});
        engine::set_parent(world, e, panel);
        return e;
    };
    text(drill.meta.name, fonts.poppins_bold, 32);
    text(menu::score_text(run, drill.objective), fonts.poppins_bold, 48, palette::primary);
    text(figure_lines(run), fonts.rubik_medium, 18);

    Node keys_node;
    keys_node.flex_direction = FlexDirection::Row;
    keys_node.align_items = AlignItems::Center;
    keys_node.margin.top = Val::px(16);
    const engine::Entity keys = world.spawn(keys_node);
    engine::set_parent(world, keys, panel);
    // The pointers refer to the local copy of the bindings, so they are good only within this
    // function. The two hints stand for the same two actions that post_game_keybindings reads.
    const std::pair<const qv_config::user_config::KeyBinding*, const char*> hints[] = {
        {&bindings.restart, "Play again"}, {&bindings.pause, "Back to menu"}};
    for (const auto& [binding, label] : hints) {
        engine::set_parent(world, components::key::spawn_key_prompt(world, *binding, fonts), keys);
        Node label_node;
        label_node.margin = UiRect::px(8, 24, 0, 0);
        const engine::Entity e = world.spawn(label_node, Text(label), TextFont{default_font(), 16, 1.2f},
                                             TextColor{Color::white()});
        engine::set_parent(world, e, keys);
    }
}

void PostGamePlugin::build(engine::App& app) const {
    // The keys come after pause_system because both write NextState<AppState>. For a pause press
    // in InGame(false, false), pause_system asks for InGame(true, false), and the later request
    // for Webview has to replace it.
    app.add_systems(engine::Update,
                    engine::group(engine::system(post_game_keybindings).after(pause::pause_system),
                                  // Before the submission's outcome is read, so a finished one never
                                  // shows the panel for a frame on the way out.
                                  engine::system(post_game_screen).before(drill::submit::post_game_update))
                        .run_if(engine::in_state(GamePhase::PostGame)));
}

}  // namespace quorvex::game::ui::post_game
