#pragma once

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "engine/window/window.hpp"
#include "game/config/sensitivity/sensitivity.hpp"
#include "game/config/updater/updater.hpp"
#include "game/webview/drill_link.hpp"
#include "game/webview/webview.hpp"
#include "interop/types/app_message.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace quorvex::interop::events {

// Turns the frame's AppMessage events into state requests and settings changes: the settings
// and pause toggles, the updater's phase (an installed update ends the program, so the new
// version can start), new settings, the start of a drill from a site document, the full-screen
// toggle, restart, the way back to the site and exit. A drill start the site's page sent before a
// drill link that waits for the page, or that comes in the same frame, is not taken: of links that
// come together the latest wins.
void read_app_events(
    engine::Commands commands, engine::EventReader<types::AppMessage> messages,
    engine::Option<engine::Res<engine::State<game::state::AppState>>> app_state,
    engine::Option<engine::Res<engine::State<game::state::GamePhase>>> game_phase,
    engine::ResMut<engine::NextState<game::state::AppState>> next_app_state,
    engine::ResMut<engine::NextState<game::state::GamePhase>> next_game_phase,
    engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase,
    engine::EventWriter<engine::AppExit> exit,
    engine::ResMut<qv_config::user_config::UserSettings> user_settings,
    engine::ResMut<qv_config::game_config::GameSettings> game_settings,
    engine::ResMut<qv_config::user_config::video::VideoSettings> video,
    engine::ResMut<qv_config::user_score::UserScore> user_score,
    engine::ResMut<game::config::updater::TemporaryWindowState> temporary,
    engine::ResMut<game::config::sensitivity::SensitivitySync> sensitivity,
    engine::Option<engine::ResMut<game::config::updater::UserSettingsUpload>> upload,
    engine::Option<engine::Res<game::webview::SiteDrillStarts>> drill_starts);

// What concerns the web views: a drill start's site address, user agent, session store and
// post-drill data are kept for the next site view (of a start read_app_events takes); a deep link
// brings the game window to the front and is carried out in or for the site view; the settings
// page's see-through parts become the only parts of its view that show over the game.
void read_desktop_app_events(engine::Commands commands, engine::EventReader<types::AppMessage> messages,
                             engine::Option<engine::ResMut<engine::window::Window>> window,
                             engine::ResMut<game::webview::WebviewStore> store,
                             engine::Option<engine::Res<game::webview::ActiveWebview>> view,
                             engine::Option<engine::Res<engine::State<game::state::AppState>>> app_state,
                             engine::Option<engine::Res<game::webview::SiteDrillStarts>> drill_starts);

} // namespace quorvex::interop::events
