/*
 * Fetches sensitivity data from the web service in the background and passes the parsed JSON to
 * the game as a message. download_sensitivity gathers the inputs and starts the job, and
 * fetch_sensitivity_data does the blocking work inside it.
 */
#include "game/config/sensitivity/download.hpp"

#include <utility>

#include "engine/log/log.hpp"
#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"

namespace quorvex::game::config::sensitivity {

void download_sensitivity(engine::Res<webview::WebviewStore> store, engine::Res<launch::LaunchOptions> launch,
                          engine::Res<interop::AppMessageSender> sender,
                          engine::Option<engine::Res<webview::SiteSettings>> site) {
    // The site state says why it shows the built-in menu instead.
    if (site && webview::start_page_refused(**site)) return;
    // Filled by position: cookie, user agent, then credential.
    interop::http::Session session{store->cookie, store->user_agent, launch->credential};
    // The job may run after this system has returned, so it owns copies rather than references to
    // resources.
    interop::spawn_io_job([base = launch->base_url, session = std::move(session), sender = *sender] {
        fetch_sensitivity_data(base, session, sender);
    });
}

void fetch_sensitivity_data(const std::string& base_url, const interop::http::Session& session,
                            const interop::AppMessageSender& sender) {
    auto request = interop::http::json_request(interop::http::Method::Get, base_url,
                                               "/api/v1/user/game-sensitivity-data/basic", session);
    if (!request) return;
    auto answer = interop::http::fetch_json(*request);
    if (!answer) {
        QV_LOG_WARN("Failed to download sensitivity data");
        QV_LOG_DEBUG("sensitivity data: {}", answer.error().message);
        return;
    }
    // Reached only with a parsed answer; after a failed fetch the game receives no message at all.
    sender.send(interop::types::AppMessage{interop::types::AppMessage::UpdateSensitivity{std::move(*answer)}});
}

} // namespace quorvex::game::config::sensitivity
