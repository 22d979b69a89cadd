#pragma once

// The log plugin's set-up: where records go besides the console. Included only where logging is
// configured, never by code that merely logs.

#include <memory>
#include <vector>

#include "engine/log/log.hpp"

namespace spdlog::sinks {
class sink;
}

namespace engine::log {

using Layer = std::shared_ptr<spdlog::sinks::sink>;

struct LogSettings {
    Level level = Level::Info;
    // Extra outputs; each receives every record that passes `level`, like the console.
    std::vector<Layer> layers;
};

// Replaces the outputs: the console (standard error) plus `settings.layers`. Before the first call
// records go to the console at the default level.
void install(const LogSettings& settings);

// Writes out everything queued; waits for background writers. Runs at exit as well.
void flush();

// True unless NO_COLOR is set to a non-empty value, read once.
bool colour_enabled();
// The same rule for a given value of NO_COLOR (null when unset).
bool colour_for_no_color(const char* no_color);

} // namespace engine::log
