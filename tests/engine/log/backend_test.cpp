#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/log/backend.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"

namespace {

// Control characters in any form, and bytes that are no part of a character (a raw 0x9b is a
// terminal's command start in 8-bit form), are escaped; every well-formed character stays.
TEST(EscapeControls, EscapesEveryControlCharacterAndNothingElse) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text, ünïcode ✓", "plain text, ünïcode ✓"},
        {"line\nforged  INFO line", "line\\nforged  INFO line"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "2J", "csi\\u009b2J"},
        {"\x9b" "2J raw", "\\x9b2J raw"},
        {"c1 \x80\x85\x9f", "c1 \\x80\\x85\\x9f"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        // Overlong forms of a control, a surrogate, beyond U+10FFFF, cut short: bytes of no character.
        {"\xc0\x9b\xe0\x82\x9b", "\\xc0\\x9b\\xe0\\x82\\x9b"},
        {"\xed\xa0\x80|\xf4\x90\x80\x80", "\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80"},
        {"cut \xe2\x9c", "cut \\xe2\\x9c"},
        {"latin-1 caf\xe9!", "latin-1 caf\\xe9!"},
        {"\xf0\x9f\x8e\xaf \xe4\xb8\xad \xf4\x8f\xbf\xbf", "\xf0\x9f\x8e\xaf \xe4\xb8\xad \xf4\x8f\xbf\xbf"},
        {"\\x1b stays", "\\x1b stays"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::log::escape_controls(c.text), c.escaped);
    }
}

TEST(ShownText, Table) {
    const std::string at_limit(200, 'a');
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"empty", "", 200, ""},
        {"short", "quorvex://game/7", 200, "quorvex://game/7"},
        {"at the limit", at_limit, 200, at_limit},
        {"one past it", at_limit + "b", 200, at_limit + "... (201 bytes)"},
        {"a long link", "quorvex://page/" + std::string(59985, 'a'), 20, "quorvex://page/aaaaa... (60000 bytes)"},
        // The cut falls inside a two-byte and a four-byte character: each is left out whole.
        {"inside a character", "ab\xc3\xa9" "cd", 3, "ab... (6 bytes)"},
        {"inside a long character", "a\xf0\x9f\x8e\xaf" "b", 3, "a... (6 bytes)"},
        {"after a character", "ab\xc3\xa9" "cd", 4, "ab\xc3\xa9... (6 bytes)"},
        // Bytes that are no UTF-8 are cut where they fall, however many continuation bytes.
        {"continuation bytes only", std::string(10, '\x80'), 5, std::string(2, '\x80') + "... (10 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::log::shown_text(c.text, c.limit), c.shown) << c.name;
    }
}

// One case for the whole process: the records before the first installation are its subject.
TEST(LogBackend, EarlyRecordsReachTheFirstOutputsAndControlsAreEscaped) {
    QV_LOG_WARN("config.json could not be used: {}", "bad\nbytes");
    QV_LOG_DEBUG("below the installed level");

    // The outputs stay installed until the process ends (and are flushed at exit): the streams
    // must outlive the test.
    static std::ostringstream captured;
    auto layer = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    layer->set_pattern("%l|%v");
    engine::log::LogSettings settings;
    settings.layers.push_back(layer);
    engine::log::install(settings);
    QV_LOG_INFO("link {}", "quorvex://game/1\r\x1b[31mfake");
    engine::log::flush();

    EXPECT_EQ(captured.str(),
              "warning|config.json could not be used: bad\\nbytes\n"
              "info|link quorvex://game/1\\r\\x1b[31mfake\n");

    // A later installation does not see them again.
    static std::ostringstream later;
    auto second = std::make_shared<spdlog::sinks::ostream_sink_mt>(later);
    settings.layers = {second};
    engine::log::install(settings);
    engine::log::flush();
    EXPECT_EQ(later.str(), "");
}

} // namespace
