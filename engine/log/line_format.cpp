/*
 * Turns one spdlog record into a line of text: UTC time, level, target, source place and message.
 * The format method appends the pieces to the buffer in that order, with colour codes around them
 * when colour_ is set. The source path is first shortened by relative_source, and module_target
 * then derives the target from that short path.
 */
#include "engine/log/line_format.hpp"

#include <ctime>

#include <spdlog/details/log_msg.h>

namespace engine::log {
namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view dim = "\x1b[2m";

// Names are padded to five characters so that the columns after them line up. Levels above warn
// all read as ERROR.
std::string_view level_text(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return "TRACE";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return " INFO";
    case spdlog::level::warn:
        return " WARN";
    default:
        return "ERROR";
    }
}

std::string_view level_colour(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return "\x1b[35m";
    case spdlog::level::debug:
        return "\x1b[34m";
    case spdlog::level::info:
        return "\x1b[32m";
    case spdlog::level::warn:
        return "\x1b[33m";
    default:
        return "\x1b[31m";
    }
}

void append(spdlog::memory_buf_t& dest, std::string_view text) {
    dest.append(text.data(), text.data() + text.size());
}

void append_time(spdlog::memory_buf_t& dest, spdlog::log_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = time.time_since_epoch();
    // Rounds down, not toward zero, so the microseconds stay within 0 to 999999 even before the
    // epoch: -0.25 s becomes second -1 and 750000 microseconds.
    auto secs = floor<seconds>(since_epoch);
    auto micros = duration_cast<microseconds>(since_epoch - secs).count();
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (::gmtime_r(&t, &tm) == nullptr) {
        append(dest, "<unknown time>");
        return;
    }
    fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                   tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   micros);
}

} // namespace

// The result is a view into the argument's characters, so it lives only as long as they do. A path
// outside the root loses its leading steps: "../../src/a.cpp" becomes "src/a.cpp".
std::string_view relative_source(std::string_view file) {
    constexpr std::string_view root = QV_LOG_SOURCE_ROOT;
    if (file.starts_with(root)) {
        file.remove_prefix(root.size());
        return file;
    }
    // Sources compiled from inside the build folder are named relative to it.
    while (true) {
        if (file.starts_with("../")) {
            file.remove_prefix(3);
        } else if (file.starts_with("./")) {
            file.remove_prefix(2);
        } else {
            return file;
        }
    }
}

// Joins the folders with "::" and drops the file name: "tools/gen/a.cpp" gives "tools::gen". A
// leading "src" is swapped for the fixed root word, which also stands for a file in no folder; a
// "src" further down is kept as it is.
std::string module_target(std::string_view relative_file) {
    auto slash = relative_file.rfind('/');
    if (slash == std::string_view::npos) {
        return "quorvex";
    }
    auto dir = relative_file.substr(0, slash);
    std::string target;
    std::size_t start = 0;
    bool first = true;
    while (start <= dir.size()) {
        auto next = dir.find('/', start);
        // When no slash is left, next is npos, and as a length that takes the rest of the string.
        auto part = dir.substr(start, next == std::string_view::npos ? next : next - start);
        if (first && part == "src") {
            target = "quorvex";
        } else if (!part.empty()) {
            if (!target.empty()) {
                target += "::";
            }
            target += part;
        }
        first = false;
        if (next == std::string_view::npos) {
            break;
        }
        start = next + 1;
    }
    return target;
}

// Without colour, a line reads: time, "  INFO tools::gen: tools/gen/a.cpp:12: text". A record
// without a source file uses the logger's name as target and leaves out the file column.
void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const bool has_file = msg.source.filename != nullptr && msg.source.filename[0] != '\0';
    const std::string_view file = has_file ? relative_source(msg.source.filename) : std::string_view{};
    const std::string target = has_file ? module_target(file)
                                        : std::string(msg.logger_name.data(), msg.logger_name.size());

    if (colour_) {
        append(dest, dim);
    }
    append_time(dest, msg.time);
    if (colour_) {
        append(dest, reset);
    }
    append(dest, " ");

    if (colour_) {
        append(dest, level_colour(msg.level));
    }
    append(dest, level_text(msg.level));
    if (colour_) {
        append(dest, reset);
    }
    append(dest, " ");

    if (colour_) {
        append(dest, dim);
    }
    append(dest, target);
    append(dest, ":");
    if (colour_) {
        append(dest, reset);
    }
    append(dest, " ");

    if (has_file) {
        if (colour_) {
            append(dest, dim);
        }
        append(dest, file);
        append(dest, ":");
        // Without a positive line number only the file name and its colon are written.
        if (msg.source.line > 0) {
            fmt::format_to(std::back_inserter(dest), "{}:", msg.source.line);
        }
        if (colour_) {
            append(dest, reset);
        }
        append(dest, " ");
    }

    append(dest, std::string_view(msg.payload.data(), msg.payload.size()));
    append(dest, "\n");
}

// The copy must carry the colour choice, since spdlog clones a formatter to give each sink its
// own.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
    return std::make_unique<LineFormatter>(colour_);
}

} // namespace engine::log
