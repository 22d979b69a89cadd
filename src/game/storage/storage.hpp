#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "engine/log/backend.hpp"
#include "engine/platform/error.hpp"

namespace quorvex::game::storage {

// <config home>/Quorvex: where the settings files, the web views' data and the logs live. Computed,
// never created: whoever writes into it creates what is missing.
std::expected<std::filesystem::path, engine::platform::Error> config_dir();

// The daily log files in <config_dir>/logs, for the log plugin. Nothing when the configuration
// folder cannot be found. When the logs folder or today's file cannot be made the program goes on
// with the console alone and says so once there.
std::optional<engine::log::Layer> file_log_layer();

// The same over an explicit folder, for callers that know where the logs go.
std::optional<engine::log::Layer> file_log_layer_in(const std::filesystem::path& logs_folder);

} // namespace quorvex::game::storage
