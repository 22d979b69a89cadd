/*
 * Ties the play interface to the game's phases and fixes the order its systems need. Entering the
 * level load builds the drill information and the loading screen, entering the countdown builds
 * the HUD, and the per-frame updates run only while the state counts as in play. Setup reads what
 * the drill systems prepare, so the ordering here is part of its correctness.
 */
#include "quorvex/game/ui/play.hpp"

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/drill/drill.hpp"
#include "quorvex/game/gameplay_set.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/countdown.hpp"
#include "quorvex/game/ui/crosshair.hpp"
#include "quorvex/game/ui/drill_info.hpp"
#include "quorvex/game/ui/hud.hpp"
#include "quorvex/game/ui/loading.hpp"
#include "quorvex/game/ui/objective_bar.hpp"
#include "quorvex/game/ui/offscreen.hpp"

namespace quorvex::game::ui {

void PlayInterfacePlugin::build(engine::App& app) {
    using namespace engine;
    using state::GamePhase;
    app.add_plugins(crosshair::CrosshairPlugin{}, countdown::CountdownPlugin{});
    // Built once per drill, with its validation: a restart does not load the level again.
    app.add_systems(OnEnter(GamePhase::LoadLevel), group(drill_info::drill_info_setup, loading::setup_loading));
    // Leaving the phase starts the fade of the cover put up on entering it.
    app.add_systems(OnExit(GamePhase::LoadLevel), loading::animate_loading);
    app.add_systems(Startup, loading::load_loading_font);
    // The HUD writes the drill's duration into its clock as it is built, so it must follow
    // prepare_drill.
    app.add_systems(OnEnter(GamePhase::Countdown),
                    group(system(hud::hud_setup).after(drill::prepare_drill),
                          system(countdown::setup_countdown).after(drill::prepare_drill),
                          objective_bar::objective_bar_setup,
                          // The indicators point at the drill's first targets, so they follow them.
                          system(offscreen::target::setup_offscreen_indicators).after(drill::create_targets)));
    // Clock and arrow wait for the timer, and the counters for target processing, so they show
    // this frame's values instead of the last one's.
    app.add_systems(Update,
                    group(system(hud::duration_update).after(drill::game_duration),
                          system(objective_bar::objective_bar_update_arrow).after(drill::game_duration),
                          system(hud::score_update).after(GameplaySet::TargetProcessing),
                          system(hud::accuracy_update).after(GameplaySet::TargetProcessing),
                          system(hud::clip_ui_update).after(GameplaySet::TargetProcessing),
                          system(objective_bar::objective_bar_update).after(GameplaySet::TargetProcessing),
                          offscreen::target::update_offscreen_indicators)
                        .run_if(in_state(state::InPlay{})));
}

} // namespace quorvex::game::ui
