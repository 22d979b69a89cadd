#include "interop/events/events.hpp"

#include <variant>

#include "engine/app/one_shot.hpp"

namespace quorvex::interop::events {

namespace {

using qv_config::user_config::video::BorderlessWindow;
using qv_config::user_config::video::Fullscreen;
using qv_config::user_config::video::Windowed;

void toggle_fullscreen(bool borderless, bool in_game,
                       engine::ResMut<qv_config::user_config::video::VideoSettings>& video,
                       engine::ResMut<game::config::updater::TemporaryWindowState>& temporary) {
    if (!in_game && video.read().only_fullscreen_ingame) {
        temporary->fullscreen = !temporary.read().fullscreen;
        return;
    }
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

} // namespace

void read_app_events(engine::Commands commands, engine::EventReader<types::AppMessage> messages,
                     engine::Option<engine::Res<engine::State<game::state::AppState>>> app_state,
                     engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase,
                     engine::ResMut<qv_config::user_config::video::VideoSettings> video,
                     engine::ResMut<game::config::updater::TemporaryWindowState> temporary) {
    const bool in_game = app_state && (*app_state)->get().is_in_game();
    for (const types::AppMessage& message : messages.read()) {
        if (auto* status = message.get_if<types::AppMessage::UpdaterStatus>()) {
            updater_phase->set(status->status);
        } else if (auto* toggle = message.get_if<types::AppMessage::ToggleFullscreen>()) {
            toggle_fullscreen(toggle->borderless, in_game, video, temporary);
            engine::run_system_cached(commands, game::config::updater::update_desktop_video);
        }
    }
}

} // namespace quorvex::interop::events
