/*
 * Works out the configuration folder and builds a log layer that writes rolling files in its logs
 * subfolder. Failures to find the folder or create the sink end in an empty optional.
 */
#include "game/storage/storage.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/log/log.hpp"
#include "engine/log/rolling_file.hpp"
#include "engine/platform/dirs.hpp"

namespace quorvex::game::storage {
namespace {

// The writer is kept for the life of the process; a second layer built later leaves it in place.
std::shared_ptr<engine::log::RollingFileSink>& writer_guard() {
    // Allocated and never deleted, so no static destructor releases the sink at exit while
    // something may still log.
    static auto* guard = new std::shared_ptr<engine::log::RollingFileSink>();
    return *guard;
}

} // namespace

std::expected<std::filesystem::path, engine::platform::Error> config_dir() {
    auto dirs = engine::platform::user_dirs();
    if (!dirs) {
        return std::unexpected(dirs.error());
    }
    return dirs->config / "Quorvex";
}

std::optional<engine::log::Layer> file_log_layer_in(const std::filesystem::path& logs_folder) {
    engine::log::RollingFileSettings settings;
    settings.folder = logs_folder;
    settings.prefix = "log";
    settings.max_files = 15;
    settings.queue_capacity = 128000;
    settings.colour = engine::log::colour_enabled();
    auto sink = engine::log::RollingFileSink::create(std::move(settings));
    if (!sink) {
        std::fprintf(stderr, "Failed to build the logger: %s; logging to the console only\n",
                     engine::log::escape_controls(sink.error()).c_str());
        return std::nullopt;
    }
    // Guards the check and the assignment below, so two threads building layers cannot both store
    // their sink.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!writer_guard()) {
        writer_guard() = *sink;
    }
    // The layer uses the sink just created, even when the guard already holds an earlier one.
    return engine::log::Layer(*sink);
}

std::optional<engine::log::Layer> file_log_layer() {
    auto dir = config_dir();
    if (!dir) {
        return std::nullopt;
    }
    return file_log_layer_in(*dir / "logs");
}

} // namespace quorvex::game::storage
