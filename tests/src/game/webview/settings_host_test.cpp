// The host side of the settings page: the monitors it is offered, its fonts and its messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ecs/channel.hpp"
#include "game/webview/monitor.hpp"
#include "game/webview/webview.hpp"

namespace {

using engine::window::Monitor;
using engine::window::VideoMode;
using quorvex::interop::types::AppMessage;

// The four numbers of a mode are width, height, refresh rate and colour depth. The current mode is
// passed separately and need not appear in the list: the second monitor below has no modes at all.
Monitor monitor(std::string name, std::uint32_t width, std::uint32_t height, std::vector<VideoMode> modes,
                VideoMode current) {
    Monitor m;
    m.name = std::move(name);
    m.width = width;
    m.height = height;
    m.modes = std::move(modes);
    m.current = current;
    return m;
}

// Seven modes go in and six come out. 1920x1080 at 60000 is listed with depths 24, 32 and 24: the
// exact repeat goes, while the two depths stay as two entries that look the same, since depth is
// not written out.
TEST(MonitorList, ModesLargestAndFastestFirstWithColourDepthsFoldedIntoEqualEntries) {
    const std::vector<Monitor> monitors = {
        // The system lists the modes smallest first and one size in two colour depths (and one of
        // them twice); the current mode is not the largest.
        monitor("DP-1", 1920, 1080,
                {{1280, 720, 60000, 24}, {1920, 1080, 60000, 24}, {1920, 1080, 60000, 32}, {1920, 1080, 60000, 24},
                 {1920, 1080, 144000, 24}, {2560, 1080, 60000, 24}, {1920, 1200, 60000, 24}},
                {1920, 1080, 144000, 24}),
        monitor("HDMI \"2\"", 800, 600, {}, {800, 600, 59940, 24}),
    };
    // The text is compared whole, so key order and spacing count too. The default size is the
    // current mode, not the first entry: DP-1 gives 1920x1080 at 144000 although 2560x1080 leads
    // its list. A monitor without modes still gets a default size, and a quote in a name is
    // escaped.
    EXPECT_EQ(quorvex::game::webview::monitor::monitor_list_json(monitors),
              R"({"default_monitor":0,"available":[)"
              R"({"name":"DP-1","sizes":[{"width":2560,"height":1080,"refresh_rate":60000},)"
              R"({"width":1920,"height":1200,"refresh_rate":60000},)"
              R"({"width":1920,"height":1080,"refresh_rate":144000},)"
              R"({"width":1920,"height":1080,"refresh_rate":60000},)"
              R"({"width":1920,"height":1080,"refresh_rate":60000},)"
              R"({"width":1280,"height":720,"refresh_rate":60000}],)"
              R"("default_size":{"width":1920,"height":1080,"refresh_rate":144000}},)"
              R"({"name":"HDMI \"2\"","sizes":[],"default_size":{"width":800,"height":600,"refresh_rate":59940}}]})");
    // With no monitors the default index is still 0, though it then points at no entry.
    EXPECT_EQ(quorvex::game::webview::monitor::monitor_list_json({}), R"({"default_monitor":0,"available":[]})");
}

TEST(SettingsPageFonts, TheFourFontsByExactPathAndNothingElse) {
    using quorvex::game::webview::serve_embedded_font;
    for (const char* path : {"/Poppins-BoldItalic.ttf", "/Rubik-Regular.ttf", "/Poppins-Bold.ttf", "/Rubik-Medium.ttf"}) {
        SCOPED_TRACE(path);
        const auto answer = serve_embedded_font(path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, "font/ttf");
        // Must be an ASSERT, because the next lines index the first header.
        ASSERT_EQ(answer.headers.size(), 1u);
        EXPECT_EQ(answer.headers[0].first, "Access-Control-Allow-Origin");
        // Browsers load fonts under the cross-origin rules, so a page from another origin can use
        // them only with this header.
        EXPECT_EQ(answer.headers[0].second, "*");
        // A TrueType file starts with its version tag 0x00010000.
        ASSERT_GT(answer.body.size(), 1000u);
        // The explicit length 4 matters: without it the string would end at the leading zero byte
        // and be empty.
        EXPECT_EQ(answer.body.substr(0, 4), std::string("\0\1\0\0", 4));
    }
    // Guards against two paths being mapped to the same font data, which the checks in the loop
    // would not notice.
    EXPECT_NE(serve_embedded_font("/Rubik-Regular.ttf").body, serve_embedded_font("/Rubik-Medium.ttf").body);
    // Other built-in fonts, other spellings and other places are not served.
    for (const char* path : {"/rubik-regular.ttf", "/Rubik-Black.ttf", "/HopeGold.ttf", "/fonts/Rubik-Regular.ttf",
                             "Rubik-Regular.ttf", "/Rubik-Regular.ttf/", "/", "", "/../fonts/Rubik-Regular.ttf"}) {
        SCOPED_TRACE(path);
        const auto answer = serve_embedded_font(path);
        // Matching is exact, including case and the leading slash, and a miss carries nothing but
        // its status.
        EXPECT_EQ(answer.status, 404);
        EXPECT_TRUE(answer.content_type.empty());
        EXPECT_TRUE(answer.headers.empty());
        EXPECT_TRUE(answer.body.empty());
    }
}

// Handles one body with its own channel and drop record, so no count or queued message carries
// over between calls. An empty result means the body was refused.
std::vector<AppMessage> messages_for(std::string_view body) {
    auto [sender, receiver] = engine::channel<AppMessage>();
    quorvex::game::webview::DroppedPageMessages dropped;
    quorvex::game::webview::handle_local_ipc(sender, dropped, body);
    return receiver.drain();
}

// Counts matches that do not overlap, so "aa" is found twice in "aaaa". The part must not be
// empty: the search would then never move forward and the loop would not end.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(SettingsPageMessages, AppMessagesInTheirJsonFormPassAndAnythingElseIsDropped) {
    const auto restart = messages_for(R"({"type":"Restart"})");
    ASSERT_EQ(restart.size(), 1u);
    EXPECT_TRUE(restart[0].get_if<AppMessage::Restart>());

    const auto back = messages_for(R"({"type":"ToggleSettings","settings":false})");
    ASSERT_EQ(back.size(), 1u);
    // Checked with ASSERT because the next line dereferences the pointer, which is null for
    // another kind of message.
    ASSERT_TRUE(back[0].get_if<AppMessage::ToggleSettings>());
    EXPECT_FALSE(back[0].get_if<AppMessage::ToggleSettings>()->settings);

    const auto fullscreen = messages_for(R"({"type":"ToggleFullscreen","borderless":true})");
    ASSERT_EQ(fullscreen.size(), 1u);
    EXPECT_TRUE(fullscreen[0].get_if<AppMessage::ToggleFullscreen>());

    // The site's own message names, wrong case, broken or truncated text and bad values.
    for (const char* body : {R"({"type":"restart"})", R"({"type":"settings","settings":false})", R"({"type":"Restart")",
                             R"({"type":"ToggleSettings","settings":"no"})", R"({"type":"UpdateOptions","options":1})",
                             "", "null", "[]"}) {
        SCOPED_TRACE(body);
        // "null" and "[]" are valid JSON, so being parseable is not enough; the body must also
        // have the shape of a message.
        EXPECT_TRUE(messages_for(body).empty());
    }
}

// A message that does not read is never dropped without a word: the first of each reason is
// logged with the reason, the others are counted and their count is logged when the page goes;
// each one asks for the page to be given the kept settings again. What reads goes on through.
TEST(SettingsPageMessages, OneThatDoesNotReadIsLoggedOncePerReasonCountedAndHasThePageRestored) {
    using quorvex::game::webview::DroppedPageMessages;
    auto [sender, receiver] = engine::channel<AppMessage>();
    const std::string fractional_dpi = R"({"type":"UpdateOptions","options":{"mouse_dpi":1600.7}})";
    // Fails for a different reason than the fractional number, so it earns a log line of its own.
    const std::string empty_key =
        R"({"type":"UpdateOptions","options":{"control":{"bindings":{"forward":{"key":""}}}}})";
    testing::internal::CaptureStderr();
    {
        // Held in an inner scope so that its end, and the summary it logs then, falls at a known
        // point.
        auto dropped = std::make_unique<DroppedPageMessages>();
        EXPECT_FALSE(dropped->take_restore());
        quorvex::game::webview::handle_local_ipc(sender, *dropped, fractional_dpi);
        EXPECT_TRUE(dropped->take_restore());
        // Taking a restore clears the request until another message is refused.
        EXPECT_FALSE(dropped->take_restore()) << "asked for once per message";
        for (const auto& body : {fractional_dpi, empty_key, fractional_dpi, std::string(R"({"type":"Restart"})"),
                                 fractional_dpi}) {
            quorvex::game::webview::handle_local_ipc(sender, *dropped, body);
        }
        EXPECT_TRUE(dropped->take_restore());
        const std::string during = testing::internal::GetCapturedStderr();
        // Five messages are refused by now, but for two reasons, hence two lines.
        EXPECT_EQ(count(during, "The settings page sent a message the game cannot read"), 2u) << during;
        EXPECT_EQ(count(during, "1600.7"), 1u) << during;
        EXPECT_EQ(count(during, "the page is given the saved settings again"), 2u) << during;
        // Started before the scope closes, so the summary written as the record is destroyed lands
        // in this second capture.
        testing::internal::CaptureStderr();
    }
    const std::string after = testing::internal::GetCapturedStderr();
    // The four are the fractional message sent once before the loop and three times in it.
    EXPECT_EQ(count(after, "4 messages of the settings page could not be read in all ("), 1u) << after;
    EXPECT_EQ(count(after, "1600.7"), 1u) << after;
    EXPECT_EQ(count(after, "could not be read"), 1u) << "the reason met once has its line already: " << after;
    const auto passed = receiver.drain();
    // Of the six messages sent, only the Restart in the middle reaches the receiver; refusals
    // around it do not hold it back.
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].get_if<AppMessage::Restart>());
}

} // namespace
