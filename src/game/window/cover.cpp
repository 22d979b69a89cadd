#include "game/window/cover.hpp"

#include "engine/ecs/commands.hpp"
#include "engine/render/components.hpp"
#include "engine/window/frame_limiter.hpp"
#include "game/webview/webview.hpp"

namespace quorvex::game::window {

void pace_covered_frames(engine::Commands commands,
                         engine::Option<engine::Res<engine::render::WorldCovered>> world_covered,
                         engine::Option<engine::Res<webview::ActiveWebview>> web_view,
                         engine::Option<engine::Res<engine::window::CoveredFrameLimit>> paced) {
    const bool covered = world_covered || web_view;
    if (covered && !paced) {
        commands.insert_resource(engine::window::CoveredFrameLimit{});
    } else if (!covered && paced) {
        commands.remove_resource<engine::window::CoveredFrameLimit>();
    }
}

} // namespace quorvex::game::window
