/*
 * Two systems keep marker resources in step with what is on screen, touching them only when their
 * presence has to change. hold_still_world turns the program state into StillWorld;
 * pace_covered_frames reads that marker beside the loading cover and the web view and turns the
 * three into CoveredFrameLimit.
 */
#include "game/window/cover.hpp"

#include "engine/ecs/commands.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/window/frame_limiter.hpp"
#include "game/webview/webview.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::window {

void hold_still_world(engine::Commands commands, engine::Option<engine::Res<engine::State<state::AppState>>> app_state,
                      engine::Option<engine::Res<engine::render::StillWorld>> held) {
    using state::AppState;
    // Without a state resource the world counts as moving, so a marker left over is removed.
    const bool still = app_state && ((*app_state)->get() == AppState::Menu ||
                                     (*app_state)->get() == AppState::ErrorReport ||
                                     (*app_state)->get() == AppState::Settings || (*app_state)->get().paused);
    if (still && !held) {
        commands.insert_resource(engine::render::StillWorld{});
    } else if (!still && held) {
        commands.remove_resource<engine::render::StillWorld>();
    }
}

void pace_covered_frames(engine::Commands commands,
                         engine::Option<engine::Res<engine::render::WorldCovered>> world_covered,
                         engine::Option<engine::Res<webview::ActiveWebview>> web_view,
                         engine::Option<engine::Res<engine::render::StillWorld>> still_world,
                         engine::Option<engine::Res<engine::window::CoveredFrameLimit>> paced) {
    // Only presence counts here: if a web view closes while StillWorld is held, the limit stays
    // until that goes too.
    const bool covered = world_covered || web_view || still_world;
    if (covered && !paced) {
        commands.insert_resource(engine::window::CoveredFrameLimit{});
    } else if (!covered && paced) {
        commands.remove_resource<engine::window::CoveredFrameLimit>();
    }
}

} // namespace quorvex::game::window
