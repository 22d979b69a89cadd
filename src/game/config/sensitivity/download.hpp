#pragma once
// The sensitivity-conversion data of the web service, fetched each time the site view opens and
// handed to the game through the message channel (it becomes SensitivitySync).

#include <string>

#include "engine/app/system_param.hpp"
#include "game/webview/webview.hpp"
#include "interop/channel/channel.hpp"
#include "launch/launch_options.hpp"

namespace quorvex::interop::http {
struct Session;
}

namespace quorvex::game::config::sensitivity {

// Starts fetch_sensitivity_data on the input/output pool with copies of what it needs; nothing
// where the site view does not show the web service's address, whose pages are then not the game's.
void download_sensitivity(engine::Res<webview::WebviewStore> store, engine::Res<launch::LaunchOptions> launch,
                          engine::Res<interop::AppMessageSender> sender,
                          engine::Option<engine::Res<webview::SiteSettings>> site);

// GET of "/api/v1/user/game-sensitivity-data/basic"; the answer's JSON goes into the channel as
// UpdateSensitivity. A failure is a warning in the log and nothing else. Blocks.
void fetch_sensitivity_data(const std::string& base_url, const interop::http::Session& session,
                            const interop::AppMessageSender& sender);

} // namespace quorvex::game::config::sensitivity
