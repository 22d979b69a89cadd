#pragma once

// The log plugin's set-up: where records go besides the console. Included only where logging is
// configured, never by code that merely logs.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/log/log.hpp"

namespace spdlog::sinks {
class sink;
}

namespace engine {
class App;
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

// The log plugin: the console at `level`, plus the layer `custom_layer` gives (asked once, while
// the plugin is added).
struct LogPlugin {
    Level level = Level::Info;
    std::function<std::optional<Layer>(App&)> custom_layer;
    void build(App& app);
};

// Writes out everything queued; waits for background writers. Runs at exit as well.
void flush();

// True unless NO_COLOR is set to a non-empty value, read once.
bool colour_enabled();
// The same rule for a given value of NO_COLOR (null when unset).
bool colour_for_no_color(const char* no_color);

} // namespace engine::log
