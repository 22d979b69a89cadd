/*
 * Builds the JSON text of the monitor list in one pass over the monitors. Each monitor's modes are
 * copied, sorted and stripped of repeats before write_size writes them, and the monitor's own
 * current size goes through the same helper, so both have the same shape. No state is kept:
 * monitor_list asks the system again on each call.
 */
#include "game/webview/monitor.hpp"

#include <algorithm>
#include <tuple>

#include "qv_config/json.hpp"

namespace quorvex::game::webview::monitor {
namespace {

void write_size(qv_config::json::Writer& out, std::uint32_t width, std::uint32_t height, std::uint32_t millihertz) {
    out.begin_object();
    out.key("width");
    out.unsigned_integer(width);
    out.key("height");
    out.unsigned_integer(height);
    out.key("refresh_rate");
    out.unsigned_integer(millihertz);
    out.end_object();
}

} // namespace

std::string monitor_list_json(const std::vector<engine::window::Monitor>& monitors) {
    qv_config::json::Writer out;
    out.begin_object();
    // The system lists its primary monitor first.
    out.key("default_monitor");
    out.unsigned_integer(0);
    out.key("available");
    out.begin_array();
    for (const auto& monitor : monitors) {
        auto modes = monitor.modes;
        auto key = [](const engine::window::VideoMode& m) {
            return std::tie(m.width, m.height, m.refresh_rate_millihertz, m.bit_depth);
        };
        // Largest first, with ties settled by the next field: 1920x1080 at 144000 comes before
        // 1920x1080 at 60000. The sort must stay ahead of std::unique, which drops only equal
        // neighbours.
        std::sort(modes.begin(), modes.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
        modes.erase(std::unique(modes.begin(), modes.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                    modes.end());
        out.begin_object();
        out.key("name");
        out.string(monitor.name);
        out.key("sizes");
        out.begin_array();
        for (const auto& mode : modes) write_size(out, mode.width, mode.height, mode.refresh_rate_millihertz);
        out.end_array();
        out.key("default_size");
        // Taken from the monitor itself, not looked up in the modes written above.
        write_size(out, monitor.width, monitor.height, monitor.current.refresh_rate_millihertz);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return std::move(out).take();
}

std::string monitor_list() { return monitor_list_json(engine::window::monitors()); }

} // namespace quorvex::game::webview::monitor
