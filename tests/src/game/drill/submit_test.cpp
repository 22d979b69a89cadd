// The performance record's exact bytes and integrity header, and its submission to a local web
// service: the post-game phase learns of success, client and server errors and a silent service.

#include <gtest/gtest.h>

#include <httplib.h>

#include "qv_test/test_server.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include "drill_fixture.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "quorvex/game/drill/submit.hpp"
#include "quorvex/game/input/input.hpp"
#include "quorvex/game/player/shoot.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/ui/post_game.hpp"
#include "game/webview/webview.hpp"

using namespace drill_test;
namespace submit = quorvex::game::drill::submit;
namespace json = qv_config::json;
namespace webview = quorvex::game::webview;
using state::AppState;
using state::GamePhase;

namespace {

std::string quoted_json(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

submit::PerformanceInput fixed_input() {
    submit::PerformanceInput in;
    in.store.cookie = "session=abc";
    in.store.user_agent = "agent/1";
    in.store.post_drill_data = json::parse(R"({"source":"web","context":{"a":[1,2.5]},"taskId":7,"task_id":9})").value();
    in.settings_start.sensitivity = 0.5f;
    in.settings_end.sensitivity = 0.1f;
    in.base_url = "http://127.0.0.1:9";
    in.game_id = 5261;
    in.stats = {.damage = 1e21, .kills = 2, .hits = 2, .critical_hits = 1, .shots = 3,
                .total_killed_target_lifetime = 3.0};
    in.diagnostics.start_position = glm::vec3(0.0f, 1.5f, std::numeric_limits<float>::infinity());
    in.diagnostics.frame_count = 287;
    in.play_time_ms = 2010.0;
    in.frame_rate = 143;
    in.viewport_width = 1280;
    in.viewport_height = 720;
    in.fov = 103.0f;
    in.fov_type = qv_config::game_config::FovType::Vertical;
    return in;
}

// Hand-written: members in byte order of their keys, whole reals with ".0", the 1e21 exponent,
// 32-bit reals widened, null for the infinite coordinate, Base64 "Mg==" of "2".
std::string fixed_body(const submit::PerformanceInput& in) {
    return std::string(R"({"bulletData":[],"gameData":{"accuracy":"66.67","context":{"a":[1,2.5]},"crit_hit":"0.33",)") +
           R"("damage":1e21,"fov":103.0,"fov_type":"v","frame_rate":"143","game_engine":"3.0.17-Desktop",)" +
           R"("game_id":5261,"hits":2,"input_type":"Mouse","mouse_sensitivity":0.10000000149011612,"objective":null,)" +
           R"("settings_end":")" + quoted_json(qv_config::user_config::write_user_settings(in.settings_end)) +
           R"(","settings_start":")" + quoted_json(qv_config::user_config::write_user_settings(in.settings_start)) +
           R"(","shots":3,"source":"web","start_position":{"x":0.0,"y":1.5,"z":null},"targets_destroyed":"Mg==",)" +
           R"("task_id":7,"time_destroy":1500.0,"timestamp":2010.0,"viewport_height":720,"viewport_width":1280}})";
}

}  // namespace

TEST(PerformanceRecord, GoldenBodyAndHeaders) {
    const auto in = fixed_input();
    EXPECT_EQ(submit::performance_body(in), fixed_body(in));

    submit::SubmissionSettings settings;
    settings.key = "0123456789abcdef0123456789abcdef";
    auto request = submit::performance_request(in, settings);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->url, "http://127.0.0.1:9/api/v1/performance");
    EXPECT_EQ(request->method, quorvex::interop::http::Method::Post);
    EXPECT_EQ(request->body, fixed_body(in));
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/json"},
        {"QVKey", submit::performance_signature(settings.key, request->body)},
        {"Cookie", "session=abc"},
        {"User-Agent", "agent/1"}};
    EXPECT_EQ(request->headers, headers);  // no Authorization without a credential, no Accept of its own

    auto with_credential = in;
    with_credential.credential = "user:pass";
    request = submit::performance_request(with_credential, settings);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers.back(), (std::pair<std::string, std::string>{"Authorization", "Basic dXNlcjpwYXNz"}));
}

TEST(PerformanceRecord, SignatureIsSha256OfKeyThenBody) {
    // printf '%s' 'ab' | sha256sum, with the key "a" and the body "b".
    EXPECT_EQ(submit::performance_signature("a", "b"), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
    const std::string body = submit::performance_body(fixed_input());
    const std::string key(submit::default_performance_key);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(submit::performance_signature(key, body), submit::performance_signature(key, body));
    std::string changed = body;
    changed[changed.size() - 2] = '1';
    EXPECT_NE(submit::performance_signature(key, body), submit::performance_signature(key, changed));

    ::setenv(submit::performance_key_variable, "fedcba9876543210fedcba9876543210", 1);
    EXPECT_EQ(submit::SubmissionSettings::from_environment().key, "fedcba9876543210fedcba9876543210");
    ::setenv(submit::performance_key_variable, "", 1);
    EXPECT_EQ(submit::SubmissionSettings::from_environment().key, submit::default_performance_key);
    ::unsetenv(submit::performance_key_variable);
}

TEST(PerformanceRecord, MembersForEmptyRunsAndOddPostDrillData) {
    auto member = [](const submit::PerformanceInput& in, std::string_view key) {
        auto value = json::parse(submit::performance_body(in)).value();
        return json::dump(value["gameData"][key]);
    };
    submit::PerformanceInput empty;
    EXPECT_EQ(member(empty, "accuracy"), R"("100.00")");
    EXPECT_EQ(member(empty, "crit_hit"), R"("0.00")");
    EXPECT_EQ(member(empty, "time_destroy"), "0.0");
    EXPECT_EQ(member(empty, "targets_destroyed"), R"("MA==")");
    EXPECT_EQ(member(empty, "input_type"), R"("Mouse")");
    for (const char* key : {"source", "context", "task_id", "objective"}) EXPECT_EQ(member(empty, key), "null") << key;

    // Shotgun pellets: every pellet that hits counts, so the figures pass 100 % and a ratio of 1.
    submit::PerformanceInput pellets;
    pellets.stats = {.hits = 9, .critical_hits = 7, .shots = 2};
    pellets.diagnostics.controller_fire_presses = 2;
    pellets.diagnostics.mouse_fire_presses = 1;
    pellets.fov = std::numeric_limits<float>::quiet_NaN();
    pellets.settings_end.sensitivity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(member(pellets, "accuracy"), R"("450.00")");
    EXPECT_EQ(member(pellets, "crit_hit"), R"("3.50")");
    EXPECT_EQ(member(pellets, "input_type"), R"("Cont")");
    EXPECT_EQ(member(pellets, "fov"), "null");
    EXPECT_EQ(member(pellets, "mouse_sensitivity"), "null");

    for (const char* data : {"null", "[1]", R"("text")", R"({"objective":{"kind":"kills"}})"}) {
        SCOPED_TRACE(data);
        submit::PerformanceInput in;
        in.store.post_drill_data = json::parse(data).value();
        EXPECT_EQ(member(in, "source"), "null");
        EXPECT_EQ(member(in, "objective"), std::string(data).starts_with("{") ? R"({"kind":"kills"})" : "null");
    }
}

TEST(PerformanceRecord, FrameRateOfShortAndEmptyDrills) {
    using engine::Duration;
    EXPECT_EQ(submit::frame_rate(287, Duration::from_millis(2010)), 143u);
    EXPECT_EQ(submit::frame_rate(50, Duration::from_millis(500)), 100u);  // under a second: its real length
    EXPECT_EQ(submit::frame_rate(1, Duration::from_millis(10)), 100u);
    EXPECT_EQ(submit::frame_rate(5, Duration{}), 0u);
}

TEST(PerformanceRecord, UnsendableRequestsFailWithoutShowingTheValue) {
    submit::SubmissionSettings settings;
    auto in = fixed_input();
    in.store.cookie = "a=b\r\nX-Injected: 1";
    auto request = submit::performance_request(in, settings);
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().message.find("Cookie"), std::string::npos);
    EXPECT_EQ(request.error().message.find("Injected"), std::string::npos);
    EXPECT_FALSE(submit::submit_performance(in, settings).has_value());

    in = fixed_input();
    in.base_url = "not an address";
    EXPECT_FALSE(submit::performance_request(in, settings));
}

namespace {

constexpr const char* performance_path = "/api/v1/performance";

// The web service answers the submission with `status`, or (0) takes it and never answers.
void answer_submissions_with(qv_test::TestServer& service, int status) {
    if (status == 0) {
        service.hold(performance_path);
        return;
    }
    service.release(performance_path);
    service.on(performance_path, [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
}

// A web service on 127.0.0.1 whose submissions are answered 200 until the test says otherwise.
struct FakeService : qv_test::TestServer {
    FakeService() { answer_submissions_with(*this, 200); }
    // The last submission as it came (nothing of it before the first).
    Recorded submission() { return last(performance_path).value_or(Recorded{}); }
    std::string url() const { return origin(); }
};

// Plays the drill to its post-game phase, with `during` run on it as play begins, and waits for
// the screen to act on the service's answer.
AppState play_to_answer(DrillApp& drill, const std::function<void(DrillApp&)>& during = {}) {
    drill.play();
    if (during) during(drill);
    while (drill.phase() == GamePhase::Play) drill.frames(1);
    EXPECT_EQ(drill.phase(), GamePhase::PostGame);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto app_state = [&] { return drill.app.world().resource<engine::State<AppState>>().value; };
    while (app_state().is_in_game() && std::chrono::steady_clock::now() < deadline) {
        drill.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(drill.app.world().resource<submit::PostGameTask>().task.has_value());
    if (app_state() == AppState::ErrorReport) {
        const auto& report = drill.app.world().resource<ui::error_report::ErrorReport>();
        EXPECT_EQ(report.message, submit::submission_failed_message);
        EXPECT_EQ(report.kind, ui::error_report::ErrorKind::Network);
    }
    return app_state();
}

// Plays a one-second drill to its end against the service.
// With a store, the drill runs with it as the site's session and the store is read back after.
AppState finish_drill(FakeService& service, std::chrono::milliseconds timeout = std::chrono::milliseconds(60'000),
                      webview::WebviewStore* store = nullptr) {
    qv_config::game_config::GameSettings settings;
    settings.duration = 1.0;
    DrillApp drill(settings, 42, service.url());
    drill.app.world().resource_mut<submit::SubmissionSettings>().timeout = timeout;
    if (store != nullptr) drill.app.world().insert_resource(*store);
    struct ReadBack {
        engine::World& world;
        webview::WebviewStore* store;
        ~ReadBack() {
            if (store != nullptr) *store = world.resource<webview::WebviewStore>();
        }
    } read_back{drill.app.world(), store};
    return play_to_answer(drill);
}

// The record's members as the service received it.
json::Value received(FakeService& service) {
    const std::string sent = service.submission().body;
    auto body = json::parse(sent);
    EXPECT_TRUE(body) << sent;
    return body ? (*body)["gameData"] : json::Value{};
}

}  // namespace

TEST(PerformanceSubmission, PostGameScreenIsToldOfEachAnswer) {
    FakeService service;
    for (int status : {200, 201}) {
        answer_submissions_with(service, status);
        EXPECT_EQ(finish_drill(service), AppState::Webview) << status;
    }
    const auto sent = service.submission();
    EXPECT_EQ(sent.header("QVKey"), submit::performance_signature(submit::default_performance_key, sent.body));
    const auto id = qv_config::game_config::GameSettings().meta.id;
    EXPECT_NE(sent.body.find("\"game_id\":" + std::to_string(id) + ","), std::string::npos) << sent.body;
    // The submission sets no Accept of its own; on the wire it carries the client's default.
    EXPECT_EQ(sent.has_header("Accept") ? sent.header("Accept") : "(none)", "*/*");
}

// A shotgun whose pellets all strike: every pellet is a hit, so the accuracy the service receives
// is the formula's hits x 100 / shots in 32-bit reals, far above 100.
TEST(PerformanceSubmission, AShotgunDrillSubmitsTheAccuracyOfEveryPellet) {
    FakeService service;
    qv_config::game_config::GameSettings settings;
    settings.duration = 1.0;
    settings.volumes = {qv_config::game_config::level::PointVolume{{0.0f, 0.0f, 0.0f}},
                        qv_config::game_config::level::PointVolume{{0.0f, 0.0f, -10.0f}}};
    settings.player.spawn = 0;
    settings.targets[0].size = qv_config::rand::F32Generator::uniform(3.0f, 3.0f);
    settings.targets[0].health = 1000.0;
    settings.target_spawning[0].max_targets = 1;
    settings.target_spawning[0].volumes = {{1, std::nullopt}};
    settings.weapon.shotgun = qv_config::game_config::weapon::ShotgunConfig{};  // seven pellets within 1 degree
    DrillApp drill(settings, 42, service.url(), [](App& app) {
        app.add_plugins(player::ShootPlugin{});
        app.init_resource<quorvex::game::input::ActionState>();
    });
    EXPECT_EQ(play_to_answer(drill,
                             [](DrillApp& d) {
                                 World& world = d.app.world();
                                 engine::physics::apply_collider_changes(world);
                                 engine::physics::update_query_pipeline(world);
                                 auto& actions = world.resource_mut<quorvex::game::input::ActionState>();
                                 actions.set(quorvex::game::input::Action::Fire, true, true);
                                 d.frames(1);
                                 actions.set(quorvex::game::input::Action::Fire, false, false);
                             }),
              AppState::Webview);
    const json::Value record = received(service);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["shots"].as_unsigned(), 1u);
    EXPECT_EQ(record["hits"].as_unsigned(), 7u);
    EXPECT_EQ(record["accuracy"].as_string(), "700.00");
    const float formula = float(record["hits"].as_unsigned()) * 100.0f / float(record["shots"].as_unsigned());
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(formula));
    EXPECT_EQ(record["accuracy"].as_string(), text);
}

// An end-game action records the drill as played to its full length plus the frame it ended in;
// both settings copies are taken then, after a change made during play.
TEST(PerformanceSubmission, ADrillEndedByAScriptSubmitsItsFullLength) {
    FakeService service;
    qv_config::game_config::GameSettings settings;
    settings.duration = 60.0;
    settings.dynamic_actions = {{qv_config::game_config::action::AbsoluteTime{0.3},
                                 {qv_config::game_config::action::EndGame{}}, 1}};
    DrillApp drill(settings, 42, service.url());
    EXPECT_EQ(play_to_answer(drill,
                             [](DrillApp& d) {
                                 d.app.world().resource_mut<qv_config::user_config::UserSettings>().sensitivity = 2.5f;
                             }),
              AppState::Webview);
    const json::Value record = received(service);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["timestamp"].as_real(), 60010.0);
    const auto frames = drill.app.world().resource<stats::DrillDiagnostics>().frame_count;
    EXPECT_GT(frames, 20u);
    EXPECT_EQ(record["frame_rate"].as_string(), std::to_string(frames / 60));
    EXPECT_EQ(record["settings_start"], record["settings_end"]);
    qv_config::user_config::UserSettings changed;
    changed.sensitivity = 2.5f;
    EXPECT_EQ(record["settings_start"].as_string(), qv_config::user_config::write_user_settings(changed));
}

TEST(PerformanceSubmission, SiteSessionTravelsWithTheRecordAndAcceptanceOpensTheSummary) {
    FakeService service;
    webview::WebviewStore store;
    store.cookie = "session=abc123;theme=dark";
    store.user_agent = std::string(webview::site_user_agent);
    store.post_drill_data = json::parse(R"({"source":"daily","objective":"kills","taskId":7})").value();
    answer_submissions_with(service, 201);
    EXPECT_EQ(finish_drill(service, std::chrono::milliseconds(60'000), &store), AppState::Webview);
    EXPECT_TRUE(store.show_drill_summary);
    {
        const auto sent = service.submission();
        EXPECT_EQ(sent.header("Cookie"), "session=abc123;theme=dark");
        EXPECT_EQ(sent.header("User-Agent"), webview::site_user_agent);
        for (const char* member : {R"("source":"daily")", R"("objective":"kills")", R"("task_id":7)"})
            EXPECT_NE(sent.body.find(member), std::string::npos) << member << " in " << sent.body;
    }

    // A refused record leaves the summary closed.
    store.show_drill_summary = false;
    answer_submissions_with(service, 500);
    EXPECT_EQ(finish_drill(service, std::chrono::milliseconds(60'000), &store), AppState::ErrorReport);
    EXPECT_FALSE(store.show_drill_summary);
}

TEST(PerformanceSubmission, ClientServerAndSilentFailuresShowTheErrorReport) {
    FakeService service;
    for (int status : {404, 500}) {
        answer_submissions_with(service, status);
        EXPECT_EQ(finish_drill(service), AppState::ErrorReport) << status;
    }
    answer_submissions_with(service, 0);  // accepts and never answers
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(finish_drill(service, std::chrono::milliseconds(300)), AppState::ErrorReport);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

namespace {

// A one-second drill with the post-game keys, played to its end after the program went through
// the states `before` (the last of them is where the drill is started from).
struct PostGameDrill {
    PostGameDrill(const std::string& base_url, std::vector<AppState> before)
        : drill(short_drill(), 42, base_url, [](App& app) {
              app.add_plugins(ui::post_game::PostGamePlugin{});
              app.init_resource<quorvex::game::input::ActionState>();
          }) {
        drill.app.world().resource_mut<submit::SubmissionSettings>().timeout = std::chrono::milliseconds(30'000);
        for (const AppState& state : before) {
            drill.request(state);
            drill.frames(1);
        }
        drill.play();
        while (drill.phase() == GamePhase::Play) drill.frames(1);
        drill.frames(1);
    }
    static qv_config::game_config::GameSettings short_drill() {
        qv_config::game_config::GameSettings settings;
        settings.duration = 1.0;
        return settings;
    }
    // One frame with `action` just pressed.
    void press(quorvex::game::input::Action action) {
        auto& actions = drill.app.world().resource_mut<quorvex::game::input::ActionState>();
        actions.set(action, true, true);
        drill.frames(1);
        actions.set(action, false, false);
        drill.frames(1);
    }
    AppState app_state() { return drill.app.world().resource<engine::State<AppState>>().value; }
    std::size_t screens() { return drill.count<engine::With<ui::post_game::PostGameScreen>>(); }

    DrillApp drill;
};

}  // namespace

// A drill from the program's menu is played without the site: nothing is sent, the run is shown
// at once and the keys replay the drill or leave it.
TEST(PostGame, ADrillFromTheMenuSendsNothingAndItsKeysReplayOrLeave) {
    FakeService service;
    PostGameDrill game(service.url(), {AppState::Menu});
    ASSERT_EQ(game.drill.phase(), GamePhase::PostGame);
    EXPECT_FALSE(game.drill.app.world().resource<submit::PostGameTask>().task.has_value());
    EXPECT_EQ(game.screens(), 1u);

    game.press(quorvex::game::input::Action::Restart);
    EXPECT_EQ(game.drill.phase(), GamePhase::Countdown);
    EXPECT_EQ(game.screens(), 0u);
    EXPECT_EQ(game.drill.seen().countdown_entries, 2);

    game.drill.request(GamePhase::Play);
    game.drill.frames(1);
    while (game.drill.phase() == GamePhase::Play) game.drill.frames(1);
    game.drill.frames(1);
    game.press(quorvex::game::input::Action::Pause);
    EXPECT_EQ(game.app_state(), AppState::Webview);
    EXPECT_TRUE(service.submission().body.empty()) << service.submission().body;
}

// While the record is on its way the keys do nothing and the view stays as the drill left it;
// a drill from the site is sent even after the menu was shown once.
TEST(PostGame, KeysWaitForAPendingSubmission) {
    FakeService service;
    answer_submissions_with(service, 0);  // accepts and never answers
    PostGameDrill game(service.url(), {AppState::Menu, AppState::Webview});
    ASSERT_TRUE(game.drill.app.world().resource<submit::PostGameTask>().task.has_value());
    game.press(quorvex::game::input::Action::Restart);
    game.press(quorvex::game::input::Action::Pause);
    EXPECT_EQ(game.drill.phase(), GamePhase::PostGame);
    EXPECT_EQ(game.app_state(), AppState::InGame(false, false));
    EXPECT_EQ(game.screens(), 0u);
}
