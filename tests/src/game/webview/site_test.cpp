/*
 * Checks, without opening a browser view, the texts and values that pass between the program and
 * the site's pages. Message bodies go in through messages_for and come back as the AppMessages
 * they caused; the start-up script, page address, cookie text and device description are compared
 * as plain text built from small inputs. The tests share no state: each message body gets its own
 * channel and each test its own store. The last test adds the plugin to an app to see what is
 * reflected of the store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/channel.hpp"
#include "engine/reflect/reflection.hpp"
#include "game/webview/webview.hpp"

namespace {

using quorvex::game::webview::WebviewStore;
using quorvex::interop::types::AppMessage;

// The channel is drained right after the call, so handle_site_ipc must have sent its messages by
// the time it returns. The result holds what this one body caused and nothing from an earlier one.
std::vector<AppMessage> messages_for(std::string_view body) {
    auto [sender, receiver] = engine::channel<AppMessage>();
    quorvex::game::webview::handle_site_ipc(sender, body);
    return receiver.drain();
}

TEST(SiteMessages, EachKnownTypeSendsItsMessageAndAnythingElseNothing) {
    auto exit = messages_for(R"({"type":"exit"})");
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_TRUE(exit[0].get_if<AppMessage::Exit>());

    auto settings = messages_for(R"({"type":"settings","settings":false})");
    ASSERT_EQ(settings.size(), 1u);
    ASSERT_TRUE(settings[0].get_if<AppMessage::ToggleSettings>());
    // The body said false, yet the message carries true: the page's own value does not decide it.
    EXPECT_TRUE(settings[0].get_if<AppMessage::ToggleSettings>()->settings);

    auto fullscreen = messages_for(R"({"type":"toggle-fullscreen"})");
    ASSERT_EQ(fullscreen.size(), 1u);
    ASSERT_TRUE(fullscreen[0].get_if<AppMessage::ToggleFullscreen>());
    EXPECT_TRUE(fullscreen[0].get_if<AppMessage::ToggleFullscreen>()->borderless);

    auto drill = messages_for(R"({"type":"start-drill","drill":{"id":5,"name":"x"}})");
    ASSERT_EQ(drill.size(), 1u);
    ASSERT_TRUE(drill[0].get_if<AppMessage::StartGame>());
    EXPECT_EQ(drill[0].get_if<AppMessage::StartGame>()->server_config["id"], qv_config::json::Value(5));

    // A start without a drill is still sent, with a null config, rather than dropped like an
    // unknown type.
    auto no_drill = messages_for(R"({"type":"start-drill"})");
    ASSERT_EQ(no_drill.size(), 1u);
    ASSERT_TRUE(no_drill[0].get_if<AppMessage::StartGame>());
    EXPECT_TRUE(no_drill[0].get_if<AppMessage::StartGame>()->server_config.is_null());

    // Each body misses in its own way: a type that is a number, wrong letter case, another key,
    // bare text, nothing at all, an array, and an object without its closing brace.
    for (std::string_view body : {R"({"type":3})", R"({"type":"Exit"})", R"({"kind":"exit"})", "exit", "",
                                  R"(["exit"])", R"({"type":"exit")"}) {
        EXPECT_TRUE(messages_for(body).empty()) << body;
    }
}

TEST(SiteScript, StoreValuesArriveAsDataInTheirOrder) {
    WebviewStore store;
    std::string script = quorvex::game::webview::site_init_script(store, "Info `line`\n");
    // The newline must come out as a backslash and an n, since a raw line break inside a quoted
    // JavaScript string is a syntax error. Backticks need no escape there.
    EXPECT_TRUE(script.starts_with(R"(__INFO__="Info `line`\n";)")) << script;
    EXPECT_NE(script.find(R"(__SESSION_STORE__=(function(t){try{return JSON.parse(t);}catch(e){return null;}})("null");)"),
              std::string::npos);
    // Unset values leave no assignment at all, not one to null.
    EXPECT_EQ(script.find("__IMMEDIATE_DRILL__="), std::string::npos);
    EXPECT_EQ(script.find("__POST_DRILL_DATA__="), std::string::npos);
    EXPECT_NE(script.find("__VERSION__='3.0.17-Desktop';"), std::string::npos);

    // Texts a page sent earlier come back as string literals, whatever they hold.
    store.session_store = R"(null;alert("x")</script>)";
    store.load_drill_id = 18446744073709551615ull;
    // A stored JSON null counts as present: it is written out as JSON.parse("null"), where the
    // empty store above wrote nothing.
    store.post_drill_data = qv_config::json::Value();
    script = quorvex::game::webview::site_init_script(store, "");
    // The quotes inside the text are escaped so that they do not end the literal early.
    const auto session = script.find(R"(("null;alert(\"x\")</script>");)");
    const auto drill = script.find("__IMMEDIATE_DRILL__=18446744073709551615;");
    const auto after = script.find(R"(__POST_DRILL_DATA__=JSON.parse("null");)");
    const auto version = script.find("__VERSION__=");
    // A missing part gives npos, the largest size_t, which would make the order checks below
    // misleading, so these three are settled first.
    ASSERT_NE(session, std::string::npos) << script;
    ASSERT_NE(drill, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(session, drill);
    EXPECT_LT(drill, after);
    EXPECT_LT(after, version);
}

TEST(SiteScript, TheSummaryAnchorFollowsTheStoredAddress) {
    WebviewStore store{.url = "https://www.quorvex.com/app#/drill/5?x=1"};
    EXPECT_EQ(quorvex::game::webview::site_address(store), "https://www.quorvex.com/app#/drill/5?x=1");
    store.show_drill_summary = true;
    // The anchor goes at the very end, even after an address that already has a fragment and a
    // query.
    EXPECT_EQ(quorvex::game::webview::site_address(store), "https://www.quorvex.com/app#/drill/5?x=1#DRILL_SUMMARY");
}

TEST(SiteSettings, OnlyTheServiceSendsMessagesAndKeepsCookies) {
    auto https = quorvex::game::webview::site_settings("https://www.quorvex.com");
    EXPECT_EQ(https.message_origins, std::vector<std::string>{"https://www.quorvex.com"});
    EXPECT_EQ(https.cookie_prefixes, (std::vector<std::string>{"https://www.quorvex.com/", "https://dev.quorvex.com/",
                                                               "http://localhost/"}));
    // A service reached at another address sends messages from there, but keeps no cookies of its
    // own: the kept addresses stay the same three.
    for (const char* base : {"http://LOCALHOST:8080/", "https://staging.example.test", "http://localhost"}) {
        auto other = quorvex::game::webview::site_settings(base);
        EXPECT_EQ(other.cookie_prefixes, https.cookie_prefixes) << base;
    }
    // The base is reduced to its origin: the host in lower case, the port kept, the closing slash
    // dropped.
    EXPECT_EQ(quorvex::game::webview::site_settings("http://LOCALHOST:8080/").message_origins,
              std::vector<std::string>{"http://localhost:8080"});
    // Pairs keep their order and are joined by a semicolon without a space; an equals sign within
    // a value stays as it is.
    EXPECT_EQ(quorvex::game::webview::cookie_text({{"a", "1"}, {"session", "x=y"}}), "a=1;session=x=y");
    EXPECT_EQ(quorvex::game::webview::cookie_text({}), "");
}

TEST(SiteScript, TheDiagnosticTextDescribesTheGraphicsDevice) {
    engine::window::GraphicsAdapter adapter{.name = "NVIDIA GeForce RTX 3070/PCIe/SSE2", .vendor_id = 0x10DE,
                                            .device_id = 0x2484, .device_type = "DiscreteGpu",
                                            .driver = "4.6.0 NVIDIA 535.1", .driver_info = "GLSL 4.60"};
    // The ids are given in hexadecimal above but printed in decimal: 0x10DE is 4318 and 0x2484 is
    // 9348.
    EXPECT_EQ(quorvex::game::util::info::debug_info(adapter),
              "Quorvex v3.0.17-Desktop Debug Info\n\nAdapterInfo {\n    name: NVIDIA GeForce RTX 3070/PCIe/SSE2,\n"
              "    vendor: 4318,\n    device: 9348,\n    device_type: DiscreteGpu,\n    driver: 4.6.0 NVIDIA 535.1,\n"
              "    driver_info: GLSL 4.60,\n    backend: OpenGL,\n}\n");
}

TEST(SiteStore, ReflectedByNameWithoutTheDrillsData) {
    engine::App app;
    app.add_plugins(quorvex::game::webview::WebviewPlugin{"https://www.quorvex.com"});
    // The app is never updated here, so the type has to be registered while the plugin is being
    // added.
    const auto& registry = app.world().resource<engine::reflect::TypeRegistry>();
    EXPECT_NE(registry.get("quorvex::game::webview::WebviewStore"), nullptr);

    WebviewStore store{.url = "https://www.quorvex.com/app", .cookie = "a=1", .user_agent = "agent",
                       .post_drill_data = qv_config::json::Value(5), .session_store = R"({"activePlaylist":3})",
                       .show_drill_summary = true, .load_drill_id = 7};
    const auto view = engine::reflect::Ref::of(store);
    // post_drill_data sits between user_agent and session_store in the store but is left out here,
    // so index 3 is session_store.
    const std::vector<std::string> names{"url", "cookie", "user_agent", "session_store", "show_drill_summary",
                                         "load_drill_id"};
    ASSERT_EQ(view.field_count(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(view.name_at(i), names[i]);
    EXPECT_EQ(*view.field("cookie")->downcast<std::string>(), "a=1");
    // The downcast names the field's whole type, the optional, not the number inside it; an empty
    // optional would compare unequal to 7.
    EXPECT_EQ(*view.field("load_drill_id")->downcast<std::optional<std::uint64_t>>(), 7u);
    EXPECT_FALSE(view.field("post_drill_data"));
}

} // namespace
