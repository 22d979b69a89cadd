#include "game/config/sensitivity/download.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include "qv_test/serve.hpp"

#include <chrono>
#include <thread>

#include "interop/http/http.hpp"

namespace {

using quorvex::interop::types::AppMessage;

// A local server on 127.0.0.1; what it answers is set per test.
class Server {
public:
    Server() {
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = qv_test::serve_in_background(server_);
    }
    ~Server() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& raw() { return server_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

const quorvex::interop::http::Session session{.cookie = "sid=abc", .user_agent = "QuorvexTest/1", .credential = {}};

std::vector<AppMessage> drain(engine::ChannelReceiver<AppMessage>& receiver) {
    std::vector<AppMessage> out;
    while (auto message = receiver.try_recv()) out.push_back(std::move(*message));
    return out;
}

TEST(SensitivityDownload, TheAnswerGoesIntoTheChannelWithTheSiteSession) {
    Server server;
    std::string cookie, agent;
    server.raw().Get("/api/v1/user/game-sensitivity-data/basic", [&](const httplib::Request& req, httplib::Response& res) {
        cookie = req.get_header_value("Cookie");
        agent = req.get_header_value("User-Agent");
        res.set_content(R"([{"id":2,"name":"Other","slug":"other","yawdeg":0.022}])", "application/json");
    });
    auto [sender, receiver] = engine::channel<AppMessage>();
    quorvex::game::config::sensitivity::fetch_sensitivity_data(server.url(), session, sender);
    auto messages = drain(receiver);
    ASSERT_EQ(messages.size(), 1u);
    const auto* update = messages[0].get_if<AppMessage::UpdateSensitivity>();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(qv_config::json::dump(update->value), R"([{"id":2,"name":"Other","slug":"other","yawdeg":0.022}])");
    EXPECT_EQ(cookie, "sid=abc");
    EXPECT_EQ(agent, "QuorvexTest/1");
}

TEST(SensitivityDownload, FailuresSendNothing) {
    Server server;
    server.raw().Get("/api/v1/user/game-sensitivity-data/basic", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"login"})", "application/json");
    });
    std::string closed;
    {
        Server gone;
        closed = gone.url();
    }
    auto [sender, receiver] = engine::channel<AppMessage>();
    // An error status, and a port where nothing answers any more.
    quorvex::game::config::sensitivity::fetch_sensitivity_data(server.url(), session, sender);
    quorvex::game::config::sensitivity::fetch_sensitivity_data(closed, session, sender);
    EXPECT_TRUE(drain(receiver).empty());
}

} // namespace
