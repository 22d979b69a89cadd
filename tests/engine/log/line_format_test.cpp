/*
 * Pins the exact text LineFormatter writes for a log record, plain and coloured, and the target
 * module_target derives from a source path. The formatter tests share one helper that builds an
 * spdlog record, runs it through a fresh formatter and returns the bytes, so layout, padding and
 * escape codes are all compared literally. The last test calls module_target directly.
 */
#include "qv_test/source_root.hpp"
#include "engine/log/line_format.hpp"

#include <gtest/gtest.h>

#include <spdlog/details/log_msg.h>

namespace {

using engine::log::LineFormatter;
using engine::log::module_target;

// Counted from the Unix epoch, so 0 is 1970-01-01T00:00:00Z.
std::chrono::system_clock::time_point at(std::int64_t micros) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

// The default time is 1738326896 s plus 123456 µs, which is the 2025-01-31T12:34:56.123456Z the
// golden lines expect.
std::string format(bool colour, spdlog::level::level_enum level, const char* file, int line,
                   std::string_view text, std::int64_t micros = 1738326896123456) {
    // The record only views the text and points at the file name; both belong to the caller and
    // outlive this call.
    spdlog::details::log_msg msg(at(micros), spdlog::source_loc{file, line, ""}, "quorvex", level,
                                 text);
    spdlog::memory_buf_t out;
    LineFormatter(colour).format(msg, out);
    // The buffer is not null-terminated, so its size has to be passed.
    return std::string(out.data(), out.size());
}

TEST(LineFormatter, PlainGoldenLines) {
    // The path is absolute under the source root, so the expected lines also prove that this
    // prefix is stripped.
    const std::string root = qv_test::source_root();
    const std::string file = root + "/src/game/storage/storage.cpp";
    struct Case {
        spdlog::level::level_enum level;
        std::string expected;
    };
    // Levels are right-aligned to five columns, hence the extra space before INFO and WARN.
    const std::vector<Case> cases = {
        {spdlog::level::trace, "2025-01-31T12:34:56.123456Z TRACE quorvex::game::storage: src/game/storage/storage.cpp:42: hello\n"},
        {spdlog::level::debug, "2025-01-31T12:34:56.123456Z DEBUG quorvex::game::storage: src/game/storage/storage.cpp:42: hello\n"},
        {spdlog::level::info, "2025-01-31T12:34:56.123456Z  INFO quorvex::game::storage: src/game/storage/storage.cpp:42: hello\n"},
        {spdlog::level::warn, "2025-01-31T12:34:56.123456Z  WARN quorvex::game::storage: src/game/storage/storage.cpp:42: hello\n"},
        {spdlog::level::err, "2025-01-31T12:34:56.123456Z ERROR quorvex::game::storage: src/game/storage/storage.cpp:42: hello\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(false, c.level, file.c_str(), 42, "hello"), c.expected);
    }
}

TEST(LineFormatter, ColouredGoldenLine) {
    // The padding space of WARN falls inside the colour sequence, and the message itself carries
    // no colour.
    const std::string file = std::string(qv_test::source_root()) + "/engine/platform/dirs.cpp";
    EXPECT_EQ(format(true, spdlog::level::warn, file.c_str(), 7, "careful"),
              "\x1b[2m2025-01-31T12:34:56.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
              "\x1b[2mengine::platform:\x1b[0m \x1b[2mengine/platform/dirs.cpp:7:\x1b[0m careful\n");
    // 46 characters reach just past the level: 4 + 27 + 4 for the dimmed time, 1 space, 5 for the
    // red code, 5 for ERROR.
    EXPECT_EQ(format(true, spdlog::level::err, file.c_str(), 7, "x").substr(0, 46),
              "\x1b[2m2025-01-31T12:34:56.123456Z\x1b[0m \x1b[31mERROR");
}

TEST(LineFormatter, TimeAndSourceEdges) {
    // Whole seconds keep six zero digits; the epoch itself formats.
    EXPECT_EQ(format(false, spdlog::level::info, "/elsewhere/x.cpp", 1, "m", 0).substr(0, 28),
              "1970-01-01T00:00:00.000000Z ");
    // A file outside the repository keeps its path; no line number writes the file alone.
    EXPECT_EQ(format(false, spdlog::level::info, "/elsewhere/lib/x.cpp", 0, "m", 0),
              "1970-01-01T00:00:00.000000Z  INFO elsewhere::lib: /elsewhere/lib/x.cpp: m\n");
    // Sources compiled from the build folder are named relative to it.
    EXPECT_EQ(format(false, spdlog::level::info, "../../engine/window/w.cpp", 5, "m", 0),
              "1970-01-01T00:00:00.000000Z  INFO engine::window: engine/window/w.cpp:5: m\n");
    // Without a source the target is the logger's name.
    EXPECT_EQ(format(false, spdlog::level::info, nullptr, 0, "m", 0),
              "1970-01-01T00:00:00.000000Z  INFO quorvex: m\n");
}

// The file name is dropped and folders are joined with "::". A leading src becomes quorvex, other
// top folders keep their name, and a bare file name gives quorvex alone.
TEST(ModuleTarget, FollowsTheSourceFolders) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/main.cpp", "quorvex"},
        {"src/game/storage/storage.cpp", "quorvex::game::storage"},
        {"src/interop/types/x.cpp", "quorvex::interop::types"},
        {"engine/window/window.cpp", "engine::window"},
        {"qv_config/user_config/video.cpp", "qv_config::user_config"},
        {"main.cpp", "quorvex"},
    };
    for (const auto& [file, target] : cases) {
        EXPECT_EQ(module_target(file), target) << file;
    }
}

} // namespace
