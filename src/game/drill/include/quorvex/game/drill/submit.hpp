#pragma once
// The performance record of a finished drill, its integrity header, and its submission to the web
// service, which the post-game screen polls.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/option.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/state/state.hpp"
#include "engine/time/duration.hpp"
#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"
#include "qv_config/game_config/fov_type.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::launch {
struct LaunchOptions;
}
namespace qv_config::game_config {
struct GameSettings;
}
namespace engine::window {
struct WindowInfo;
}

namespace quorvex::game::drill {
struct GameDuration;
}
namespace quorvex::game::webview {
struct WebviewStore;
}

namespace quorvex::game::drill::submit {

// The integrity key's built-in value; the environment variable replaces it. It is a secret of the
// web service: it goes into the digest only, never into a log line or an error text.
inline constexpr std::string_view default_performance_key = "7d3f9a1c5e8b2640af91c3d7e25b8f04";
inline constexpr const char* performance_key_variable = "QV_PERFORMANCE_KEY";

// How records are sent (a resource).
struct SubmissionSettings {
    std::string key{default_performance_key};
    // A service that accepts the connection and never answers must not hold the post-game screen.
    std::chrono::milliseconds timeout{60'000};
    // Off: a drill's end sends nothing. For worlds that play drills without a web service.
    bool send = true;

    // The built-in values, with the key from the environment when it is set and not empty.
    static SubmissionSettings from_environment();
};

// SHA-256 of the key followed by the body, as 64 lowercase hexadecimal characters.
std::string performance_signature(std::string_view key, std::string_view body);

// The fields of the web view store a submission carries (copies).
struct StoreCopy {
    std::string cookie;
    std::string user_agent;
    std::optional<qv_config::json::Value> post_drill_data;
};

// Everything a submission needs, copied when the drill ends; the task shares nothing with the world.
struct PerformanceInput {
    StoreCopy store;
    // Two copies of the user settings, both taken when the drill ends.
    qv_config::user_config::UserSettings settings_start;
    qv_config::user_config::UserSettings settings_end;
    std::string base_url;
    std::optional<std::string> credential;
    std::uint64_t game_id = 0;
    stats::Stats stats;
    stats::DrillDiagnostics diagnostics;
    double play_time_ms = 0.0;
    std::uint64_t frame_rate = 0;
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    float fov = 0.0f;
    qv_config::game_config::FovType fov_type = qv_config::game_config::FovType::Horizontal;
};

// Frames per whole second of play. A drill shorter than a second divides by its real length, and
// one of no length at all gives 0.
std::uint64_t frame_rate(std::uint64_t frames, engine::Duration play_time);

// The exact bytes sent: {"bulletData":[],"gameData":{...}} with the members in key order.
std::string performance_body(const PerformanceInput& input);

// The POST request to <base>/api/v1/performance; fails (naming the header, never its value) when a
// header value cannot be carried or the address is not an http(s) address.
qv_config::Result<interop::http::Request> performance_request(const PerformanceInput& input,
                                                              const SubmissionSettings& settings);

// The answer's status, or the text of what went wrong.
using SubmitOutput = std::expected<std::uint16_t, std::string>;

SubmitOutput submit_performance(const PerformanceInput& input, const SubmissionSettings& settings);

// Whether the drill being played was started from the program's own menu (a resource). Those
// drills are played without the site: the site could not be shown, so nothing is sent when they
// end and the post-game screen shows the run instead.
struct LocalDrill {
    bool active = false;
};

// The running submission (a resource), emptied by the post-game screen once read.
struct PostGameTask {
    std::optional<interop::Task<SubmitOutput>> task;
};

inline constexpr const char* submission_failed_message =
    "Could not submit your score. Check your internet connection or report this as a bug if it consists.";

void post_game_summary(engine::Commands commands, engine::Res<stats::Stats> stats,
                       engine::Res<stats::DrillDiagnostics> diagnostics,
                       engine::Res<launch::LaunchOptions> launch_options,
                       engine::Res<qv_config::game_config::GameSettings> drill,
                       engine::Option<engine::Res<qv_config::user_config::UserSettings>> user_settings,
                       engine::Res<GameDuration> duration,
                       engine::Option<engine::Res<engine::window::WindowInfo>> window,
                       engine::Res<SubmissionSettings> submission,
                       engine::Res<LocalDrill> local,
                       engine::Option<engine::Res<webview::WebviewStore>> store);

// Each frame of the post-game phase: once the submission has finished, a 2xx status opens the
// site at its drill summary, anything else is logged and shown as the error report.
void post_game_update(engine::Commands commands, engine::ResMut<PostGameTask> task,
                      engine::NextState<state::AppState>& next,
                      engine::Option<engine::ResMut<webview::WebviewStore>> store);

void build(engine::App& app);

}  // namespace quorvex::game::drill::submit
