#pragma once
// What fills the window in place of the game's picture, as the frame loop is told it.

#include "engine/app/system_param.hpp"

namespace engine {
template <class S>
struct State;
}
namespace engine::render {
struct WorldCovered;
struct StillWorld;
}
namespace engine::window {
struct CoveredFrameLimit;
}
namespace quorvex::game::webview {
struct ActiveWebview;
}
namespace quorvex::game::state {
struct AppState;
}

namespace quorvex::game::window {

// The world stands still (engine::render::StillWorld) on every screen with no play behind it: the
// built-in menu, the error report, the settings page and a paused drill. Runs before the frame is
// drawn.
void hold_still_world(engine::Commands commands, engine::Option<engine::Res<engine::State<state::AppState>>> app_state,
                      engine::Option<engine::Res<engine::render::StillWorld>> held);

// While the loading screen covers the world, a web view fills the window or the world stands
// still, frames are held to CoveredFrameLimit: they show nothing new but a hover or a press, and
// the processor they would take belongs to the page and the level being loaded. Runs as a frame
// ends, after whatever put a cover up or took it away.
void pace_covered_frames(engine::Commands commands,
                         engine::Option<engine::Res<engine::render::WorldCovered>> world_covered,
                         engine::Option<engine::Res<webview::ActiveWebview>> web_view,
                         engine::Option<engine::Res<engine::render::StillWorld>> still_world,
                         engine::Option<engine::Res<engine::window::CoveredFrameLimit>> paced);

} // namespace quorvex::game::window
