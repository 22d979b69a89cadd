#pragma once

#include <cstddef>

#include "engine/diagnostic/frame_time.hpp"

namespace engine {
class App;
}

namespace engine::diagnostic {

// Records each frame's real duration into the FrameTimeDiagnostics resource.
struct FrameTimeDiagnosticsPlugin {
    std::size_t history_length = FrameTimeDiagnostics::default_history;
    double smoothing_factor = FrameTimeDiagnostics::default_smoothing;
    void build(App& app);
};

} // namespace engine::diagnostic
