#pragma once

// The layout of a log line. Includes spdlog: keep to sources that build outputs.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

namespace engine::log {

// "2025-01-31T12:34:56.123456Z  INFO engine::platform: engine/platform/x.cpp:42: message"
class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(bool colour) : colour_(colour) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    bool colour_;
};

// A source path as the log shows it: relative to the repository when it lies inside it.
std::string_view relative_source(std::string_view file);
// The module path of a source file: "src/game/storage/x.cpp" is "quorvex::game::storage".
std::string module_target(std::string_view relative_file);

} // namespace engine::log
