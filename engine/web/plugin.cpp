/*
 * Hooks web views into the app: pump() runs as a First system, and run_until serves as the frame
 * waiter.
 */
#include "engine/web/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/web/web_view.hpp"
#include "engine/window/frame_limiter.hpp"

namespace engine::web {
namespace {

void pump_web_views() { pump(); }

} // namespace

void WebPlugin::build(App& app) {
    app.add_systems(First, pump_web_views);
    app.insert_resource(window::FrameWaiter{run_until});
}

} // namespace engine::web
