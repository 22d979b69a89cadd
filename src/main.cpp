#include <utility>

#include "engine/file/replacement.hpp"
#include "engine/log/log.hpp"
#include "engine/platform/single_instance.hpp"
#include "game/game.hpp"
#include "game/storage/storage.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "updater/self_update.hpp"

namespace {

// A settings file that cannot be used gives the defaults; one that exists but does not read is
// worth a line, since the user's settings are then not what they saved.
// `unread` tells whether the file was there but did not read.
template <class Settings, class Load>
Settings load_or_default(Load load, const char* file, bool* unread = nullptr) {
    auto dir = quorvex::game::storage::config_dir();
    if (!dir) {
        return Settings{};
    }
    auto settings = load(*dir);
    if (!settings) {
        if (settings.error().worth_a_warning()) {
            QV_LOG_WARN("{} could not be used, the defaults apply: {}", file, settings.error().message);
            if (unread != nullptr) *unread = true;
        }
        return Settings{};
    }
    return std::move(*settings);
}

} // namespace

int main(int argc, char** argv) {
    engine::file::name_temporaries_after(quorvex::launch::temporary_word);
    engine::platform::prepare(quorvex::launch::application_identifier);
    // A failed registration only means links will not open the game; it changes nothing else.
    if (auto registered = engine::platform::register_scheme(quorvex::launch::url_scheme); !registered) {
        QV_LOG_WARN("Links will not open the game: {}", registered.error().message);
    }
    auto launch_options = quorvex::launch::LaunchOptions::from_process(argc, argv);
    // A new drill record is the built-in default drill.
    qv_config::game_config::GameSettings game_settings;
    bool user_settings_unread = false;
    auto user_settings = load_or_default<qv_config::user_config::UserSettings>(
        [](const auto& dir) { return qv_config::user_config::load_user_settings(dir); }, "config.json",
        &user_settings_unread);
    auto video_settings = load_or_default<qv_config::user_config::video::VideoSettings>(
        [](const auto& dir) { return qv_config::user_config::load_video_settings(dir); }, "video.json");
    const int code = quorvex::game::run(std::move(launch_options), std::move(game_settings),
                                        std::move(user_settings), std::move(video_settings), user_settings_unread);
    // The game is shut down and no longer the instance; the installed release starts in its place.
    if (auto release = quorvex::updater::installed_release()) {
        if (auto started = quorvex::updater::start_release(*release, {argv + (argc > 0 ? 1 : 0), argv + argc}); !started) {
            QV_LOG_ERROR("The updated program could not be started: {}", started.error().message);
            return 1;
        }
        QV_LOG_INFO("Restarting as the updated program {}", release->string());
    }
    return code;
}
