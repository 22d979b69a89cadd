/*
 * Applies the messages that reach the program in a frame, in two systems that each read the same
 * kind of event. read_app_events changes settings and requests state changes, while
 * read_desktop_app_events keeps data for the web views and acts on the window. Both put their
 * batch through drill_start_precedes_a_link before handling any message, and must go on doing so
 * with the same inputs: otherwise one could take a drill start that the other passes over. The
 * application state is looked up as it stands when a system runs, not as earlier messages of the
 * batch have requested it.
 */
#include "interop/events/events.hpp"

#include <cstdint>
#include <optional>
#include <variant>

#include "engine/app/one_shot.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/window/child_shape.hpp"
#include "qv_config/game_config/compat/start_drill.hpp"
#include "quorvex/game/ui/error_report.hpp"

namespace quorvex::interop::events {

namespace {

using game::state::AppState;
using game::state::GamePhase;
using game::ui::error_report::ErrorKind;
using qv_config::user_config::video::BorderlessWindow;
using qv_config::user_config::video::Fullscreen;
using qv_config::user_config::video::Windowed;
using types::AppMessage;

// Switches between windowed and full screen, either in the stored video settings or, outside a
// drill, in the temporary window state.
void toggle_fullscreen(bool borderless, bool in_game,
                       engine::ResMut<qv_config::user_config::video::VideoSettings>& video,
                       engine::ResMut<game::config::updater::TemporaryWindowState>& temporary) {
    // With full screen reserved for drills, a toggle outside one flips the temporary flag alone
    // and leaves the stored window mode as it is. The borderless choice plays no part here.
    if (!in_game && video.read().only_fullscreen_ingame) {
        temporary->fullscreen = !temporary.read().fullscreen;
        return;
    }
    // The borderless flag matters only on the way out of windowed mode. From BorderlessWindow, a
    // toggle with borderless false gives Windowed, not Fullscreen.
    if (std::holds_alternative<Windowed>(video.read().window_mode)) {
        if (borderless) {
            video->window_mode = BorderlessWindow{};
        } else {
            video->window_mode = Fullscreen{};
        }
    } else {
        video->window_mode = Windowed{};
    }
}

// The settings page opens over the site or over a paused drill; pausing waits for it to close.
std::optional<AppState> toggled_state(const AppMessage& message, const AppState& current) {
    // The first flag of InGame is "paused", the second "settings open". Opening from InGame(true,
    // false) gives InGame(true, true), and closing leads back to the paused drill, not to a
    // running one.
    if (const auto* settings = message.get_if<AppMessage::ToggleSettings>()) {
        if (settings->settings) {
            if (current == AppState::Webview) return AppState::Settings;
            if (current == AppState::InGame(true, false)) return AppState::InGame(true, true);
        } else {
            if (current == AppState::Settings) return AppState::Webview;
            if (current == AppState::InGame(true, true)) return AppState::InGame(true, false);
        }
    } else if (const auto* paused = message.get_if<AppMessage::TogglePaused>()) {
        // Both tests ask for a closed settings page: an unpause during InGame(true, true) matches
        // neither and is dropped, not remembered.
        if (paused->paused && current == AppState::InGame(false, false)) return AppState::InGame(true, false);
        if (!paused->paused && current == AppState::InGame(true, false)) return AppState::InGame(false, false);
    }
    // A toggle that does not fit the current state, such as a second request to open the settings,
    // asks for no change.
    return std::nullopt;
}

// The drill of a link that a drill start of the site's page read now came before: one that waits
// for the page (a start the page sent after it took that link's place), or one that comes with
// it. Nothing when the start is taken.
template <class Batch>
std::optional<std::uint64_t> drill_start_precedes_a_link(
    const Batch& batch, std::optional<AppState> current,
    const engine::Option<engine::Res<game::webview::SiteDrillStarts>>& drill_starts) {
    // A link that already waits for the page decides at once, whatever the current state is and
    // whatever the batch holds.
    if (drill_starts && (*drill_starts)->starts && (*drill_starts)->starts->awaited != 0) {
        return (*drill_starts)->starts->awaited_drill;
    }
    // Links within the batch count only while the site is shown. An unknown state also ends here,
    // since an empty optional differs from Webview.
    if (current != AppState::Webview) return std::nullopt;
    std::optional<std::uint64_t> latest;
    // The order of start and link within the batch does not matter. For link 7, a drill start and
    // link 9 the result is 9, and the start is not taken.
    for (const AppMessage& message : batch) {
        const auto* action = message.get_if<AppMessage::Action>();
        if (action == nullptr) continue;
        if (const auto* game = std::get_if<types::AppAction::Game>(&action->action.value)) latest = game->id;
    }
    return latest;
}

} // namespace

// Visits each message by its type. A return inside the visitor ends the handling of that message
// only, and types without a branch here, such as Action and SeeThrough, pass through without
// effect.
void read_app_events(
    engine::Commands commands, engine::EventReader<types::AppMessage> messages,
    engine::Option<engine::Res<engine::State<AppState>>> app_state,
    engine::Option<engine::Res<engine::State<GamePhase>>> game_phase,
    engine::ResMut<engine::NextState<AppState>> next_app_state,
    engine::ResMut<engine::NextState<GamePhase>> next_game_phase,
    engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase,
    engine::EventWriter<engine::AppExit> exit,
    engine::ResMut<qv_config::user_config::UserSettings> user_settings,
    engine::ResMut<qv_config::game_config::GameSettings> game_settings,
    engine::ResMut<qv_config::user_config::video::VideoSettings> video,
    engine::ResMut<qv_config::user_score::UserScore> user_score,
    engine::ResMut<game::config::updater::TemporaryWindowState> temporary,
    engine::ResMut<game::config::sensitivity::SensitivitySync> sensitivity,
    engine::Option<engine::ResMut<game::config::updater::UserSettingsUpload>> upload,
    engine::Option<engine::Res<game::webview::SiteDrillStarts>> drill_starts) {
    // Read once for the whole batch. If a running drill gets a pause and a request to open the
    // settings in one frame, the second is still judged against InGame(false, false) and does
    // nothing.
    const std::optional<AppState> current = app_state ? std::optional((*app_state)->get()) : std::nullopt;
    const bool in_game = current && current->is_in_game();
    const auto batch = messages.read();
    // Must be settled before the loop, because a link that comes later in the batch also holds
    // back a start that comes earlier.
    const std::optional<std::uint64_t> link_waits = drill_start_precedes_a_link(batch, current, drill_starts);
    for (const AppMessage& message : batch) {
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, AppMessage::ToggleSettings> ||
                              std::is_same_v<M, AppMessage::TogglePaused>) {
                    if (!current) return;
                    if (auto next = toggled_state(message, *current)) next_app_state->set(*next);
                } else if constexpr (std::is_same_v<M, AppMessage::UpdaterStatus>) {
                    updater_phase->set(m.status);
                } else if constexpr (std::is_same_v<M, AppMessage::UpdateOptions>) {
                    if (m.options) *user_settings = *m.options;
                } else if constexpr (std::is_same_v<M, AppMessage::UpdateVideoOptions>) {
                    if (m.options) *video = *m.options;
                    // Requested even when the message brought no options; the stored video
                    // settings are then unchanged.
                    engine::run_system_cached(commands, game::config::updater::update_desktop_video);
                } else if constexpr (std::is_same_v<M, AppMessage::UpdateSensitivity>) {
                    sensitivity->value = m.value;
                } else if constexpr (std::is_same_v<M, AppMessage::StartGame>) {
                    // The answer holds for the batch, so each drill start in it is turned down,
                    // not just the first.
                    if (link_waits) {
                        game::webview::log_page_drill_start_not_taken(*link_waits);
                        return;
                    }
                    // Its drill is no longer one a later link would replace.
                    if (drill_starts && (*drill_starts)->starts) (*drill_starts)->starts->asked.reset();
                    // The parts of the outcome are optional and applied one by one before the
                    // error is looked at. A start that fails after its settings were read
                    // therefore still leaves the new settings in place.
                    auto outcome = qv_config::game_config::compat::start_drill(m.server_config, user_settings.read());
                    if (outcome.settings) {
                        *user_settings = std::move(*outcome.settings);
                        // The web service's own complete record: uploading it back loses nothing.
                        if (upload && (*upload).read().held && m.server_config["rust_game_engine_config"].is_object()) {
                            (*upload)->held = false;
                        }
                    }
                    // Has to come before the log line below, which takes the name and id from
                    // game_settings because the outcome has been moved from.
                    if (outcome.drill) *game_settings = std::move(*outcome.drill);
                    if (outcome.score) *user_score = std::move(*outcome.score);
                    // An error wins over enter_drill: it is reported and the state stays as it is.
                    // With neither of the two, the data is replaced but no drill is entered.
                    if (outcome.error) {
                        // Only the drill step fails after the settings were replaced and before
                        // a drill was.
                        const ErrorKind kind =
                            outcome.settings && !outcome.drill ? ErrorKind::UnsupportedDrill : ErrorKind::General;
                        game::ui::error_report::report_error(commands, std::move(*outcome.error), kind);
                    } else if (outcome.enter_drill) {
                        // The name is the web service's text, of any length.
                        QV_LOG_INFO("Starting drill {} ({})", engine::log::shown_text(game_settings.read().meta.name),
                                    game_settings.read().meta.id);
                        next_app_state->set(AppState::InGame(false, false));
                    }
                } else if constexpr (std::is_same_v<M, AppMessage::ToggleFullscreen>) {
                    // Uses the state from the start of the batch, so a drill start earlier in the
                    // same batch does not yet count as being in a drill.
                    toggle_fullscreen(m.borderless, in_game, video, temporary);
                    engine::run_system_cached(commands, game::config::updater::update_desktop_video);
                } else if constexpr (std::is_same_v<M, AppMessage::Restart>) {
                    // Outside a drill a restart is ignored. Inside one it also clears the pause
                    // and closes the settings page, since both flags are requested as false.
                    if (!in_game) return;
                    next_app_state->set(AppState::InGame(false, false));
                    // While the level is still loading the phase is left alone, because jumping to
                    // the countdown would skip the rest of the load.
                    if (game_phase && (*game_phase)->get() != GamePhase::LoadLevel) {
                        // Over a countdown this is the phase already current: enter it again.
                        next_game_phase->reenter(GamePhase::Countdown);
                    }
                } else if constexpr (std::is_same_v<M, AppMessage::Menu>) {
                    next_app_state->set(AppState::Webview);
                } else if constexpr (std::is_same_v<M, AppMessage::Exit>) {
                    exit.send(engine::AppExit{0});
                }
            },
            message.value);
    }
}

// Handles drill starts, link actions and see-through parts in the order they came. The store is
// filled for the next site view, while actions and parts are passed on at once.
void read_desktop_app_events(engine::Commands commands, engine::EventReader<types::AppMessage> messages,
                             engine::Option<engine::ResMut<engine::window::Window>> window,
                             engine::ResMut<game::webview::WebviewStore> store,
                             engine::Option<engine::Res<game::webview::ActiveWebview>> view,
                             engine::Option<engine::Res<engine::State<game::state::AppState>>> app_state,
                             engine::Option<engine::Res<game::webview::SiteDrillStarts>> drill_starts) {
    // Leaves before the batch is read, so without a window this system neither fills the store nor
    // runs an action.
    if (!window) return;
    const auto batch = messages.read();
    // The same test as in read_app_events, reduced to yes or no, so that the store takes data only
    // from a start that is taken there as well.
    const bool link_waits =
        drill_start_precedes_a_link(batch, app_state ? std::optional((*app_state)->get()) : std::nullopt, drill_starts)
            .has_value();
    for (const AppMessage& message : batch) {
        if (const auto* start = message.get_if<AppMessage::StartGame>()) {
            // Not taken: the next site view keeps what the drill that is started brings.
            if (link_waits) continue;
            const auto& document = start->server_config;
            // The address and the user agent keep their earlier values when the document has none
            // or has something other than a string.
            if (const auto* origin = document.find("origin_url"); origin && origin->is_string()) {
                store->url = origin->as_string();
            }
            if (const auto* agent = document.find("user_agent"); agent && agent->is_string()) {
                store->user_agent = agent->as_string();
            }
            // Unlike the two values above, this and the session store are overwritten by each
            // start that is taken, so nothing from an earlier drill is left when the document
            // lacks them.
            const auto* after = document.find("post_drill_data");
            store->post_drill_data = after != nullptr ? *after : qv_config::json::Value();
            const auto* session = document.find("session_store");
            // The fallback is the text of a JSON null, not an empty string.
            store->session_store = session != nullptr && session->is_string() ? session->as_string() : "null";
        } else if (const auto* action = message.get_if<AppMessage::Action>()) {
            (*window)->focus_request = true;
            // Done for any action, not only for links to a drill; the focus request above applies
            // to them all too.
            engine::run_system_cached_with(commands, game::webview::run_app_action, action->action);
        } else if (const auto* see_through = message.get_if<AppMessage::SeeThrough>()) {
            // Only the settings page sends it; a message that arrives after its view was replaced
            // must not cut into the next one.
            const bool settings_open = app_state && ((*app_state)->get() == AppState::Settings ||
                                                     (*app_state)->get() == AppState::InGame(true, true));
            // The outer test asks for the resource and the inner one for a view within it; the
            // native handle below needs both.
            if (settings_open && view && (*view)->view) {
                // A message without a list leaves this empty, while an empty list gives a vector
                // without rectangles. show_only receives the two as different values, so they must
                // not be merged.
                std::optional<std::vector<engine::window::PixelRect>> parts;
                if (see_through->visible) {
                    parts.emplace();
                    for (const auto& part : *see_through->visible) {
                        parts->push_back({part.x, part.y, part.width, part.height});
                    }
                }
                engine::window::show_only((*view)->view->native_handle(), parts);
            }
        }
    }
}

} // namespace quorvex::interop::events
