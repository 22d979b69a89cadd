#include "engine/log/log.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include <spdlog/details/log_msg_buffer.h>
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

// Records logged before the outputs are installed (settings files read at start) reach only the
// console then; they are kept, up to this many, for the outputs installed first.
constexpr std::size_t max_early_records = 256;

struct Backend {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    std::atomic<int> level{static_cast<int>(Level::Info)};
    bool installed = false;
    std::vector<spdlog::details::log_msg_buffer> early;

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

// The length of the well-formed UTF-8 sequence that begins `text` with a byte of 0x80 or more (no
// overlong form, no surrogate, nothing above U+10FFFF), with its code point; 0 when there is none.
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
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

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text.substr(i), code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string escape_controls(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto escaped = [&](std::string& out, std::string_view prefix, unsigned char value) {
        out += prefix;
        out += hex[value >> 4];
        out += hex[value & 0xf];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            char32_t code = 0;
            const std::size_t length = utf8_sequence(text.substr(i), code);
            if (length == 0) {
                // A byte of no character: a raw C1 control (0x9b starts a terminal command) or
                // a broken sequence.
                escaped(out, "\\x", byte);
                ++i;
            } else if (code <= 0x9f) {
                // C1 controls written in UTF-8 (U+0080 to U+009F): some terminals act on them too.
                escaped(out, "\\u00", static_cast<unsigned char>(code));
                i += length;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            escaped(out, "\\x", byte);
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    return out;
}

void write(Level level, const char* file, int line, std::string message) {
    // Values from outside (links, file contents, server texts) must not drive the terminal or
    // start forged lines in the log file.
    const std::string text = escape_controls(message);
    auto& b = backend();
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(b.mutex);
        logger = b.logger;
        if (!b.installed && b.early.size() < max_early_records) {
            b.early.emplace_back(spdlog::details::log_msg(spdlog::source_loc{file, line, ""}, "quorvex",
                                                          to_spdlog(level), text));
        }
    }
    logger->log(spdlog::source_loc{file, line, ""}, to_spdlog(level), std::string_view(text));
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
    if (b.installed) {
        return;
    }
    b.installed = true;
    // The console printed them already; the other outputs have not seen them.
    for (const auto& record : b.early) {
        if (record.level < to_spdlog(settings.level)) {
            continue;
        }
        for (const auto& layer : settings.layers) {
            if (layer->should_log(record.level)) {
                layer->log(record);
            }
        }
    }
    b.early.clear();
    b.early.shrink_to_fit();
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
