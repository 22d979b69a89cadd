#pragma once
// What fills the window in place of the game's picture, as the frame loop is told it.

#include "engine/app/system_param.hpp"

namespace engine::render {
struct WorldCovered;
}
namespace engine::window {
struct CoveredFrameLimit;
}
namespace quorvex::game::webview {
struct ActiveWebview;
}

namespace quorvex::game::window {

// While the loading screen covers the world or a web view fills the window, frames are held to
// CoveredFrameLimit: they show nothing new, and the processor they would take belongs to the
// page and the level being loaded. Runs as a frame ends, after whatever put a cover up or took it
// away.
void pace_covered_frames(engine::Commands commands,
                         engine::Option<engine::Res<engine::render::WorldCovered>> world_covered,
                         engine::Option<engine::Res<webview::ActiveWebview>> web_view,
                         engine::Option<engine::Res<engine::window::CoveredFrameLimit>> paced);

} // namespace quorvex::game::window
