/*
 * Turns the pause and restart keys, and clicks on the pause menu, into requests for a new app
 * state or game phase. pause_system reads the input and hands it to pause_keys, which decides
 * without touching the world; the answer is then written to the NextState resources. Entering the
 * paused state without settings runs setup_pause, whose buttons mostly write to the same
 * resources. The menu is thus built by the state change, not by the key handler.
 */
#include "quorvex/game/ui/pause.hpp"


#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/ui/components.hpp"

namespace quorvex::game::ui::pause {

using namespace engine::ui;
using state::AppState;
using state::GamePhase;

// Restart is looked at first, so it wins when both keys go down in one frame. It counts only in
// Play: in another phase, or with no phase at all, it falls through to the pause check. An empty
// result asks for no change.
PauseRequest pause_keys(const AppState& app, std::optional<GamePhase> phase, bool restart_pressed,
                        bool pause_pressed) {
    if (phase == GamePhase::Play && restart_pressed)
        return {AppState::InGame(false, false), GamePhase::Countdown};
    // The flag is flipped, so one key both opens and closes the menu: InGame(false, false) gives
    // InGame(true, false) and the reverse. With settings open the key is ignored. The phase stays
    // empty, so pausing requests no phase change.
    if (pause_pressed && app.is_in_game() && !app.settings) return {AppState::InGame(!app.paused, false), std::nullopt};
    return {};
}

namespace {

template <class S>
void request(engine::World& world, S value) {
    world.init_resource<engine::NextState<S>>().set(value);
}

// A restart over the countdown asks for the phase it is in, so it must enter it again.
void restart_phase(engine::World& world) {
    world.init_resource<engine::NextState<GamePhase>>().reenter(GamePhase::Countdown);
}

std::optional<GamePhase> current_phase(engine::World& world) {
    if (const auto* phase = world.get_resource<engine::State<GamePhase>>()) return phase->get();
    return std::nullopt;
}

}  // namespace

void setup_pause(engine::World& world) {
    // The menu belongs to this exact pair of flags. Opening settings asks for InGame(true, true),
    // a different state, and coming back enters this one again and builds the menu anew.
    const engine::StateScoped<AppState> scope{AppState::InGame(true, false)};
    const auto* font_res = world.get_resource<assets::FontAssets>();
    const assets::FontAssets fonts = font_res ? *font_res : assets::FontAssets{};

    Node backdrop;
    backdrop.position_type = PositionType::Absolute;
    backdrop.width = Val::percent(100);
    backdrop.height = Val::percent(100);
    world.spawn(backdrop, BackgroundColor{Color::black(0.8f)}, ZIndex{1}, engine::Name("PauseMenuBackdrop"), scope);

    Node column;
    column.position_type = PositionType::Absolute;
    column.width = Val::percent(100);
    column.height = Val::percent(100);
    column.flex_direction = FlexDirection::Column;
    column.row_gap = Val::px(8);
    column.align_items = AlignItems::Center;
    column.justify_content = JustifyContent::Center;
    // ZIndex 10 against the backdrop's 1 keeps the menu above the dark layer. The title and the
    // buttons get no scope of their own; they hang from this entity.
    const engine::Entity menu = world.spawn(column, ZIndex{10}, engine::Name("PauseMenu"), scope);

    Node title_node;
    title_node.margin.top = Val::px(128);
    title_node.margin.bottom = Val::px(32);
    const engine::Entity title = world.spawn(title_node);
    engine::set_parent(world, title, menu);
    const engine::Entity title_text =
        world.spawn(Text("PAUSED"), TextFont{fonts.poppins_bold, 72, 1.2f}, TextColor{Color::white()});
    engine::set_parent(world, title_text, title);

    using Action = void (*)(engine::World&);
    struct Entry {
        const char* label;
        bool secondary;
        Action action;
    };
    // None of the lambdas captures anything, so each converts to the plain function pointer in
    // Action and the table can be constexpr. Whatever an action needs must come from the world it
    // is given.
    static constexpr Entry entries[] = {
        {"Resume", false, [](engine::World& w) { request(w, AppState::InGame(false, false)); }},
        {"Restart", true,
         [](engine::World& w) {
             request(w, AppState::InGame(false, false));
             // A level still loading has no countdown to return to.
             if (const auto phase = current_phase(w); phase && *phase != GamePhase::LoadLevel)
                 restart_phase(w);
         }},
        {"Settings", true, [](engine::World& w) { request(w, AppState::InGame(true, true)); }},
        {"Exit to menu", true, [](engine::World& w) { request(w, AppState::Webview); }},
        {"Exit to desktop", true, [](engine::World& w) { w.send_event(engine::AppExit{0}); }},
    };
    for (const Entry& entry : entries)
        components::button::spawn_button(world, fonts, entry.label, entry.secondary, menu, entry.action);
}

void pause_system(engine::World& world) {
    const auto* app = world.get_resource<engine::State<AppState>>();
    const auto* actions = world.get_resource<input::ActionState>();
    if (app == nullptr || actions == nullptr) return;
    const PauseRequest want = pause_keys(app->get(), current_phase(world), actions->just_pressed(input::Action::Restart),
                                         actions->just_pressed(input::Action::Pause));
    if (want.app) request(world, *want.app);
    // A plain set is enough here: pause_keys asks for Countdown only from Play, so the requested
    // phase always differs from the current one.
    if (want.phase) request(world, *want.phase);
}

void PausePlugin::build(engine::App& app) const {
    app.add_systems(engine::OnEnter(AppState::InGame(true, false)), setup_pause);
    // The keys must be read while paused as well as while playing, or the pause key could not
    // close the menu.
    app.add_systems(engine::Update, engine::system(pause_system).run_if(engine::in_state(state::InGame{})));
}

}  // namespace quorvex::game::ui::pause
