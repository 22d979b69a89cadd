#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace engine::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

bool enabled(Level level);
// Control characters in `message` are written escaped (\n, \r, \t, \x1b, \u009b), and so is
// every byte that is not part of well-formed UTF-8 (\x9b).
void write(Level level, const char* file, int line, std::string message);

// The text with every control character and every byte of no character escaped as write() logs it.
std::string escape_controls(std::string_view text);

// Whether `text` is well-formed UTF-8 as escape_controls reads it: no overlong form, surrogate or
// code point past U+10FFFF.
bool is_utf8(std::string_view text);

} // namespace engine::log

#define QV_LOG(level, ...)                                                                        \
    do {                                                                                          \
        if (::engine::log::enabled(level)) {                                                      \
            ::engine::log::write(level, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__));          \
        }                                                                                         \
    } while (false)

#define QV_LOG_TRACE(...) QV_LOG(::engine::log::Level::Trace, __VA_ARGS__)
#define QV_LOG_DEBUG(...) QV_LOG(::engine::log::Level::Debug, __VA_ARGS__)
#define QV_LOG_INFO(...) QV_LOG(::engine::log::Level::Info, __VA_ARGS__)
#define QV_LOG_WARN(...) QV_LOG(::engine::log::Level::Warn, __VA_ARGS__)
#define QV_LOG_ERROR(...) QV_LOG(::engine::log::Level::Error, __VA_ARGS__)
