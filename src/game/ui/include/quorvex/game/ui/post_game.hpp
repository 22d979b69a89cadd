#pragma once
// After the drill clock has run out. A drill whose record is being submitted keeps its view until
// the answer comes (drill::submit); with nothing pending, a panel shows the run's figures and the
// restart and pause keys play the drill again or leave it.

#include "engine/app/app.hpp"
#include "engine/app/system_param.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/ecs/world.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::post_game {

// The root of the panel with the run's figures.
struct PostGameScreen {};

// With no submission pending: restart plays the drill again, pause goes back to the site (which
// leads on to the program's menu when the site cannot be shown).
void post_game_keybindings(engine::Res<drill::submit::PostGameTask> task,
                           engine::Option<engine::Res<input::ActionState>> actions,
                           engine::NextState<state::AppState>& next_app,
                           engine::NextState<state::GamePhase>& next_phase);

// Builds the panel once no submission is pending; it goes when the phase is left.
void post_game_screen(engine::World& world);

// Both systems every frame of the post-game phase; the keys after the pause key's own handling,
// so that pause leaves the drill here rather than opening the pause screen.
struct PostGamePlugin {
    void build(engine::App& app) const;
};

}  // namespace quorvex::game::ui::post_game
