/*
 * Posts user settings to a local server and checks what arrives and when. The first test calls
 * post_user_settings directly, which has finished its request when it returns. The others change
 * the settings in an app running check_user_settings; there the post arrives some time after the
 * update, so they wait for a count of posts, or sleep before checking that none came.
 */
#include "game/config/updater/live.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include "qv_test/test_server.hpp"

#include <chrono>
#include <thread>

#include "engine/app/app.hpp"
#include "game/webview/webview.hpp"
#include "interop/http/http.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace {

using namespace quorvex::game::config::updater;
using namespace std::chrono_literals;

// A local server on 127.0.0.1 that counts the settings posted to it and keeps the last body.
struct Server : qv_test::TestServer {
    static constexpr const char* path = "/rustoptions/edit";
    explicit Server(int status = 200) {
        // The status is captured by value because the handler runs after the constructor has
        // returned.
        on(path, [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
    }
    std::string url() const { return origin(); }
    int posts() { return hits(path); }
    // With no post yet this gives an empty body instead of failing, so a test should first make
    // sure that a post has come.
    std::string body() { return last(path).value_or(Recorded{}).body; }
    std::string cookie() { return last(path).value_or(Recorded{}).header("Cookie"); }
    // Waits up to two seconds for `n` posts.
    bool wait_for(int n) { return wait_hits(path, n, 2s); }
};

TEST(PostUserSettings, SendsTheCompactRecordAndShrugsOffFailures) {
    const quorvex::interop::http::Session session{.cookie = "sid=abc", .user_agent = "QuorvexTest/1", .credential = {}};
    const std::string body = qv_config::user_config::write_user_settings(UserSettings{});
    Server ok;
    post_user_settings(ok.url(), session, body);
    EXPECT_EQ(ok.posts(), 1);
    EXPECT_EQ(ok.body(), body);
    EXPECT_EQ(ok.cookie(), "sid=abc");

    Server refusing(500);
    post_user_settings(refusing.url(), session, body);
    // One post after a 500 answer: a refused upload is not tried again.
    EXPECT_EQ(refusing.posts(), 1);

    std::string closed;
    {
        Server gone;
        closed = gone.url();
    }
    const auto start = std::chrono::steady_clock::now();
    post_user_settings(closed, session, body);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "nothing answering is not waited for";
}

// The settings check in a program that knows the web service and the site's session.
class UploadApp {
public:
    // The base URL and the cookie are put where the settings check looks for them, and the update
    // at the end takes in the starting settings, so the first change() is the first real change.
    explicit UploadApp(const std::string& base_url, bool held) {
        auto launch = quorvex::launch::LaunchOptions::create(std::vector<std::string>{"quorvex"}, std::nullopt);
        launch.base_url = base_url;
        app.insert_resource(std::move(launch));
        app.insert_resource(quorvex::game::webview::WebviewStore{.cookie = "sid=abc"});
        app.insert_resource(UserSettingsUpload{.held = held});
        app.init_resource<UserSettings>();
        app.add_systems(engine::Update, check_user_settings);
        app.update();
    }
    void change() {
        // Adding to the old value makes every call a real difference, so two calls give two
        // uploads.
        app.world().resource_mut<UserSettings>().fov += 1.0f;
        app.update();
    }
    engine::App app;
};

TEST(UploadUserSettings, EveryChangeUploadsOnceButNotTheValueReadAtStart) {
    Server server;
    UploadApp upload(server.url(), false);
    upload.app.update();
    // A missing post can only be shown by giving a wrong one time to arrive.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.posts(), 0);
    upload.change();
    // Asserted, since comparing the body makes sense only once a post is there.
    ASSERT_TRUE(server.wait_for(1));
    EXPECT_EQ(server.body(), qv_config::user_config::write_user_settings(upload.app.world().resource<UserSettings>()));
    upload.change();
    ASSERT_TRUE(server.wait_for(2));
}

TEST(UploadUserSettings, HeldWhileTheSettingsStandInForAFileThatDidNotRead) {
    Server server;
    UploadApp upload(server.url(), true);
    upload.change();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.posts(), 0);
    upload.app.world().resource_mut<UserSettingsUpload>().held = false;
    // Lifting the hold is followed by a new change, and it is that update which is expected to
    // upload.
    upload.change();
    EXPECT_TRUE(server.wait_for(1));
}

} // namespace
