#pragma once
// The monitors the settings page offers: every monitor with its display modes, as the page reads it.

#include <string>

#include "engine/window/desktop_window.hpp"

namespace quorvex::game::webview::monitor {

// The JSON text of the monitor list: {"default_monitor": index of the primary monitor,
// "available": [{"name", "sizes": [{"width", "height", "refresh_rate"}], "default_size"}]}, modes
// ordered largest and fastest first, refresh rates in millihertz.
std::string monitor_list_json(const std::vector<engine::window::Monitor>& monitors);

// The same for the monitors the system lists now.
std::string monitor_list();

} // namespace quorvex::game::webview::monitor
