/*
 * Installs the frame time resource, sized by the plugin's settings, and a system in Last that
 * hands it each frame's duration from the real clock.
 */
#include "engine/diagnostic/plugin.hpp"

#include "engine/app/app.hpp"
#include "engine/time/time.hpp"

namespace engine::diagnostic {
namespace {

void record_frame_time(Res<Time<Real>> time, ResMut<FrameTimeDiagnostics> diagnostics) {
    diagnostics->record_frame(time->delta_secs_f64());
}

} // namespace

void FrameTimeDiagnosticsPlugin::build(App& app) {
    app.insert_resource(FrameTimeDiagnostics(history_length, smoothing_factor));
    app.add_systems(Last, record_frame_time);
}

} // namespace engine::diagnostic
