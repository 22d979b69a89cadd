/*
 * Fetches sensitivity data from a local test server and checks what arrives in the message
 * channel. A good answer becomes one UpdateSensitivity message, and the request carries the
 * session's cookie and user agent; failures leave the channel empty. The fetch has finished when
 * it returns, so the tests drain the channel straight after it.
 */
#include "game/config/sensitivity/download.hpp"

#include <gtest/gtest.h>

#include "qv_test/test_server.hpp"


#include "interop/http/http.hpp"

namespace {

using quorvex::interop::types::AppMessage;


const quorvex::interop::http::Session session{.cookie = "sid=abc", .user_agent = "QuorvexTest/1", .credential = {}};

// Takes messages until try_recv has none ready, without waiting for later ones.
std::vector<AppMessage> drain(engine::ChannelReceiver<AppMessage>& receiver) {
    std::vector<AppMessage> out;
    while (auto message = receiver.try_recv()) out.push_back(std::move(*message));
    return out;
}

TEST(SensitivityDownload, TheAnswerGoesIntoTheChannelWithTheSiteSession) {
    qv_test::TestServer server;
    const std::string path = "/api/v1/user/game-sensitivity-data/basic";
    server.page(path, R"([{"id":2,"name":"Other","slug":"other","yawdeg":0.022}])", "application/json");
    auto [sender, receiver] = engine::channel<AppMessage>();
    quorvex::game::config::sensitivity::fetch_sensitivity_data(server.origin(), session, sender);
    auto messages = drain(receiver);
    ASSERT_EQ(messages.size(), 1u);
    const auto* update = messages[0].get_if<AppMessage::UpdateSensitivity>();
    ASSERT_NE(update, nullptr);
    // Comparing the dumped text also checks that key order and the number 0.022 survive parsing.
    EXPECT_EQ(qv_config::json::dump(update->value), R"([{"id":2,"name":"Other","slug":"other","yawdeg":0.022}])");
    const auto asked = server.last(path);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->header("Cookie"), "sid=abc");
    EXPECT_EQ(asked->header("User-Agent"), "QuorvexTest/1");
}

TEST(SensitivityDownload, FailuresSendNothing) {
    qv_test::TestServer server;
    // The body is valid JSON, so it is the 401 status that must stop the message.
    server.page("/api/v1/user/game-sensitivity-data/basic", R"({"error":"login"})", "application/json", 401);
    std::string closed;
    {
        // Takes a real port and gives it up at the end of the block, leaving an address to which a
        // connection fails.
        qv_test::TestServer gone;
        closed = gone.origin();
    }
    auto [sender, receiver] = engine::channel<AppMessage>();
    // An error status, and a port where nothing answers any more.
    quorvex::game::config::sensitivity::fetch_sensitivity_data(server.origin(), session, sender);
    quorvex::game::config::sensitivity::fetch_sensitivity_data(closed, session, sender);
    EXPECT_TRUE(drain(receiver).empty());
}

} // namespace
