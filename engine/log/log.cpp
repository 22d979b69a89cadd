#include "engine/log/log.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "engine/log/backend.hpp"
#include "engine/log/line_format.hpp"
#include "engine/log/rolling_file.hpp"

namespace engine::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Trace:
        return spdlog::level::trace;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Info:
        return spdlog::level::info;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::sinks::sink> console_sink() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<LineFormatter>(colour_enabled()));
    return sink;
}

struct Backend {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    std::atomic<int> level{static_cast<int>(Level::Info)};

    Backend() {
        logger = std::make_shared<spdlog::logger>("quorvex", console_sink());
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::err);
        std::atexit([] { flush(); });
    }

    std::shared_ptr<spdlog::logger> current() {
        std::lock_guard lock(mutex);
        return logger;
    }
};

// Never destroyed: records logged while the process exits still find their outputs, and the
// flush registered at exit runs before nothing of it is gone.
Backend& backend() {
    static Backend* b = new Backend;
    return *b;
}

} // namespace

bool colour_for_no_color(const char* no_color) {
    return no_color == nullptr || no_color[0] == '\0';
}

bool colour_enabled() {
    static const bool enabled = colour_for_no_color(std::getenv("NO_COLOR"));
    return enabled;
}

bool enabled(Level level) {
    return static_cast<int>(level) >= backend().level.load(std::memory_order_relaxed);
}

void write(Level level, const char* file, int line, std::string message) {
    auto logger = backend().current();
    logger->log(spdlog::source_loc{file, line, ""}, to_spdlog(level), std::string_view(message));
}

void install(const LogSettings& settings) {
    auto& b = backend();
    std::vector<spdlog::sink_ptr> sinks{console_sink()};
    sinks.insert(sinks.end(), settings.layers.begin(), settings.layers.end());
    auto logger = std::make_shared<spdlog::logger>("quorvex", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::err);
    b.level.store(static_cast<int>(settings.level));
    std::lock_guard lock(b.mutex);
    b.logger = std::move(logger);
}

void LogPlugin::build(App& app) {
    LogSettings settings;
    settings.level = level;
    if (custom_layer) {
        if (auto layer = custom_layer(app)) {
            settings.layers.push_back(std::move(*layer));
        }
    }
    install(settings);
}

void flush() {
    auto logger = backend().current();
    for (auto& sink : logger->sinks()) {
        sink->flush();
        if (auto rolling = std::dynamic_pointer_cast<RollingFileSink>(sink)) {
            rolling->drain();
        }
    }
}

} // namespace engine::log
