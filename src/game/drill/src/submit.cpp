/*
 * Sends the result of a finished drill to the web service and moves the program on once the answer
 * is in. Entering the post-game phase copies the statistics, settings and site session into one
 * PerformanceInput, and a background task turns that into a signed JSON request and posts it. A
 * system that runs each frame of that phase polls the task: a 2xx status leads back to the site
 * view, anything else to an error report. The LocalDrill flag, raised when a drill starts from the
 * program's own menu, keeps such drills from being sent.
 */
#include "quorvex/game/drill/submit.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/log/log.hpp"
#include "engine/window/plugin.hpp"
#include "game/webview/webview.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/settings_json.hpp"
#include "quorvex/game/drill/duration.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/error_report.hpp"

namespace quorvex::game::drill::submit {

namespace json = qv_config::json;
using qv_config::game_config::FovType;

// An unset variable and one set to nothing are treated alike: the key keeps its default. The null
// test has to come first, since getenv returns null for an unset variable.
SubmissionSettings SubmissionSettings::from_environment() {
    SubmissionSettings settings;
    if (const char* key = std::getenv(performance_key_variable); key != nullptr && *key != '\0') settings.key = key;
    return settings;
}

// SHA-256 over the key's bytes followed directly by the body's, with no separator, written as 64
// lowercase hex digits. The result fits only the exact bytes hashed, so the body must be sent
// unchanged.
std::string performance_signature(std::string_view key, std::string_view body) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char byte : digest) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xf]);
    }
    return out;
}

namespace {

std::string base64(std::string_view bytes) {
    // The length macro counts the terminating zero that sodium writes, so the buffer needs that
    // extra byte until the resize drops it. Two input bytes give 5, cut to 4 characters; empty
    // input gives 1, cut to 0.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

const char* fov_type_text(FovType type) {
    switch (type) {
        case FovType::Vertical: return "v";
        case FovType::Horizontal: return "h";
        case FovType::Horizontal4By3: return "h4:3";
    }
    // Reached only by a value outside the three enumerators, which is then reported as horizontal.
    return "h";
}

// A member of the post-drill data, or null when the data is absent, not an object or lacks it.
void copy_member(json::Writer& out, const std::optional<json::Value>& data, std::string_view name) {
    const json::Value* member = data && data->is_object() ? data->find(name) : nullptr;
    if (member) {
        out.value(*member);
    } else {
        out.null();
    }
}

// 32-bit reals are written as their 64-bit widening, as the service reads them.
void wide(json::Writer& out, float value) { out.number(static_cast<double>(value)); }

// A line break inside a value would end the header early and start another, so control characters
// are refused, tab excepted. The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8
// text, pass instead of comparing as negative.
bool header_value_ok(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

}  // namespace

// From one second on this is integer division by the whole seconds: 6000 frames in 59.9 s give
// 6000 / 59 = 101. Shorter plays divide by the fraction, so 30 frames in 0.5 s give 60, and a play
// time of zero gives 0 instead of a division by zero.
std::uint64_t frame_rate(std::uint64_t frames, engine::Duration play_time) {
    if (play_time.as_secs() > 0) return frames / play_time.as_secs();
    const double secs = play_time.as_secs_f64();
    if (!(secs > 0.0)) return 0;
    return static_cast<std::uint64_t>(static_cast<double>(frames) / secs);
}

std::string performance_body(const PerformanceInput& in) {
    const auto& s = in.stats;
    const std::optional<json::Value>& data = in.store.post_drill_data;
    json::Writer out;
    out.begin_object();
    out.key("bulletData");
    out.begin_array();
    out.end_array();
    out.key("gameData");
    out.begin_object();
    // Members in ascending byte order of their keys.
    out.key("accuracy");
    out.string(two_decimals(static_cast<double>(stats::accuracy_percent(s))));
    out.key("context");
    copy_member(out, data, "context");
    out.key("crit_hit");
    out.string(two_decimals(stats::critical_ratio(s)));
    out.key("damage");
    out.number(s.damage);
    out.key("fov");
    wide(out, in.fov);
    out.key("fov_type");
    out.string(fov_type_text(in.fov_type));
    out.key("frame_rate");
    out.string(std::to_string(in.frame_rate));
    out.key("game_engine");
    out.string("3.0.17-Desktop");
    out.key("game_id");
    out.unsigned_integer(in.game_id);
    out.key("hits");
    out.unsigned_integer(s.hits);
    out.key("input_type");
    // A tie counts as mouse, including a drill in which nothing was fired.
    out.string(in.diagnostics.mouse_fire_presses >= in.diagnostics.controller_fire_presses ? "Mouse" : "Cont");
    out.key("mouse_sensitivity");
    wide(out, in.settings_end.sensitivity);
    out.key("objective");
    copy_member(out, data, "objective");
    out.key("settings_end");
    // The settings go in as JSON text inside a string, not as a nested object, so a reader has to
    // parse them a second time.
    out.string(qv_config::user_config::write_user_settings(in.settings_end));
    out.key("settings_start");
    out.string(qv_config::user_config::write_user_settings(in.settings_start));
    out.key("shots");
    out.unsigned_integer(s.shots);
    out.key("source");
    copy_member(out, data, "source");
    out.key("start_position");
    out.begin_object();
    out.key("x");
    wide(out, in.diagnostics.start_position.x);
    out.key("y");
    wide(out, in.diagnostics.start_position.y);
    out.key("z");
    wide(out, in.diagnostics.start_position.z);
    out.end_object();
    out.key("targets_destroyed");
    // The kill count is encoded as its decimal digits, not as a binary number: 12 becomes "12" and
    // then "MTI=".
    out.string(base64(std::to_string(s.kills)));
    out.key("task_id");
    // The stored data spells this member "taskId", while the record spells it "task_id".
    copy_member(out, data, "taskId");
    out.key("time_destroy");
    out.number(stats::average_kill_time(s) * 1000.0);
    out.key("timestamp");
    // Carries the length of play in milliseconds, not a clock reading.
    out.number(in.play_time_ms);
    out.key("viewport_height");
    out.unsigned_integer(in.viewport_height);
    out.key("viewport_width");
    out.unsigned_integer(in.viewport_width);
    out.end_object();
    out.end_object();
    return std::move(out).take();
}

// Builds the whole request without sending it. A bad address or header value comes back as an
// error, so nothing reaches the network in that case.
qv_config::Result<interop::http::Request> performance_request(const PerformanceInput& input,
                                                              const SubmissionSettings& settings) {
    interop::http::Request request;
    request.method = interop::http::Method::Post;
    request.url = input.base_url + "/api/v1/performance";
    if (!(request.url.starts_with("http://") || request.url.starts_with("https://")) ||
        !header_value_ok(request.url) || request.url.find(' ') != std::string::npos)
        return qv_config::fail("invalid address for the score submission");
    // The body must be final before the headers are added, because QVKey signs request.body as it
    // stands at that point.
    request.body = performance_body(input);
    request.timeout = settings.timeout;
    // Connecting may not take longer than the whole request is allowed, so a shorter overall
    // timeout lowers this one too.
    request.connect_timeout = std::min(request.connect_timeout, settings.timeout);
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("QVKey", performance_signature(settings.key, request.body));
    request.headers.emplace_back("Cookie", input.store.cookie);
    request.headers.emplace_back("User-Agent", input.store.user_agent);
    if (input.credential) request.headers.emplace_back("Authorization", interop::http::basic_authorization(*input.credential));
    // Runs after the last header is added, so the cookie and user agent taken from the site
    // session are checked as well. The error names the header but leaves out its value, which
    // keeps cookies and credentials out of the log.
    for (const auto& [name, value] : request.headers)
        if (!header_value_ok(value)) return qv_config::fail("invalid HTTP header value for \"" + name + "\"");
    return request;
}

// Runs inside the background task. An error here means that no status was obtained; a status such
// as 404 is still returned as a value, and post_game_update decides what counts as success.
SubmitOutput submit_performance(const PerformanceInput& input, const SubmissionSettings& settings) {
    auto request = performance_request(input, settings);
    if (!request) return std::unexpected(request.error().message);
    auto status = interop::http::send(*request);
    if (!status) return std::unexpected(status.error().message);
    return *status;
}

void post_game_summary(engine::Commands commands, engine::Res<stats::Stats> stats,
                       engine::Res<stats::DrillDiagnostics> diagnostics,
                       engine::Res<launch::LaunchOptions> launch_options,
                       engine::Res<qv_config::game_config::GameSettings> drill,
                       engine::Option<engine::Res<qv_config::user_config::UserSettings>> user_settings,
                       engine::Res<GameDuration> duration, engine::Option<engine::Res<engine::window::WindowInfo>> window,
                       engine::Res<SubmissionSettings> submission,
                       engine::Res<LocalDrill> local,
                       engine::Option<engine::Res<webview::WebviewStore>> store) {
    if (!submission->send || local->active) return;
    PerformanceInput input;
    // The site's session goes with the record: its cookie, its user agent and what the drill's
    // start asked to be handed back.
    if (store.has_value()) {
        input.store.cookie = (*store)->cookie;
        input.store.user_agent = (*store)->user_agent;
        input.store.post_drill_data = (*store)->post_drill_data;
    }
    if (window.has_value()) {
        input.viewport_width = (*window)->physical_width;
        input.viewport_height = (*window)->physical_height;
    }
    input.game_id = drill->meta.id;
    input.fov_type = drill->fov_type;
    // Both copies are taken now, at the end, as the web service expects them.
    input.settings_end = user_settings.has_value() ? **user_settings : qv_config::user_config::UserSettings{};
    input.settings_start = input.settings_end;
    // Needs settings_end filled in first, as the conversion reads the user's settings along with
    // the drill's.
    input.fov = qv_config::game_config::convert_fov(*drill, input.settings_end);
    input.stats = *stats;
    input.diagnostics = *diagnostics;
    input.play_time_ms = duration->play_time.as_secs_f64() * 1000.0;
    input.frame_rate = frame_rate(diagnostics->frame_count, duration->play_time);
    input.base_url = launch_options->base_url;
    input.credential = launch_options->credential;
    // The task owns its input and a copy of the submission settings, so it never reads the world's
    // resources while the game goes on changing them.
    commands.insert_resource(PostGameTask{interop::spawn_io(
        [input = std::move(input), settings = *submission] { return submit_performance(input, settings); })});
}

void post_game_update(engine::Commands commands, engine::ResMut<PostGameTask> task,
                      engine::NextState<state::AppState>& next,
                      engine::Option<engine::ResMut<webview::WebviewStore>> store) {
    // Empty when nothing was sent, as after a local drill, or when the result has already been
    // handled.
    if (!task->task) return;
    auto output = task->task->poll();
    if (!output) return;
    // Cleared before the result is acted on, so that later frames of the same phase do not report
    // it again.
    task->task.reset();
    if (output->has_value() && **output >= 200 && **output <= 299) {
        if (store.has_value()) (*store)->show_drill_summary = true;
        next.set(state::AppState::Webview);
        return;
    }
    // Either the status digits, such as "404", or the text of the error that prevented an answer.
    // It goes to the log only; the player is shown the fixed message.
    const std::string reason = output->has_value() ? std::to_string(**output) : output->error();
    QV_LOG_ERROR("Score submission failed: {}", reason);
    ui::error_report::report_error(commands, submission_failed_message, ui::error_report::ErrorKind::Network);
}

namespace {

void start_local_drill(engine::ResMut<LocalDrill> local) { local->active = true; }
void end_local_play(engine::ResMut<LocalDrill> local) { local->active = false; }

}  // namespace

void build(engine::App& app) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) engine::panic("the cryptography library could not start");
    app.insert_resource(SubmissionSettings::from_environment());
    // Both resources exist from the start because the systems below take them as required
    // parameters, even when no submission has been made.
    app.init_resource<PostGameTask>();
    app.init_resource<LocalDrill>();
    // A drill starts from the site view or from the program's own menu, and nothing else.
    app.add_systems(engine::OnTransition(state::AppState::Menu, state::AppState::InGame(false, false)),
                    start_local_drill);
    // The flag outlasts the drill itself and falls only on return to the site view, so it is still
    // up when post_game_summary reads it.
    app.add_systems(engine::OnEnter(state::AppState::Webview), end_local_play);
    app.add_systems(engine::OnEnter(state::GamePhase::PostGame), post_game_summary);
    app.add_systems(engine::Update,
                    engine::system(post_game_update).run_if(engine::in_state(state::GamePhase::PostGame)));
}

}  // namespace quorvex::game::drill::submit
