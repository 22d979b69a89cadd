#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "interop/types/app_action.hpp"
#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "qv_config/user_config/video.hpp"
#include "quorvex/game/audio/custom.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::interop::types {

// Everything that reaches the game from outside its frame loop: page messages, deep links, the
// updater and background downloads. The settings records travel by pointer to keep the message
// small; the alternatives keep the order in which every table of the program lists them.
struct AppMessage {
    struct ToggleSettings {
        bool settings;
    };
    struct TogglePaused {
        bool paused;
    };
    struct UpdaterStatus {
        game::state::UpdaterPhase status;
    };
    struct UpdateOptions {
        std::unique_ptr<qv_config::user_config::UserSettings> options;
    };
    struct UpdateVideoOptions {
        std::unique_ptr<qv_config::user_config::video::VideoSettings> options;
    };
    struct UpdateSensitivity {
        qv_config::json::Value value;
    };
    struct UpdateCustomSounds {
        game::audio::custom::CustomSounds sounds;
    };
    struct StartGame {
        qv_config::json::Value server_config;
    };
    struct EditGame {
        qv_config::json::Value config;
    };
    struct ToggleFullscreen {
        bool borderless;
    };
    struct Action {
        AppAction action;
    };
    struct Restart {};
    struct Menu {};
    struct Exit {};
    // The settings page shows only these parts of itself (in the view's pixels), so that the game
    // is seen around them; nothing when the whole page shows again.
    struct Part {
        int x = 0;
        int y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Part&) const = default;
    };
    struct SeeThrough {
        std::optional<std::vector<Part>> visible;
    };

    std::variant<ToggleSettings, TogglePaused, UpdaterStatus, UpdateOptions, UpdateVideoOptions,
                 UpdateSensitivity, UpdateCustomSounds, StartGame, EditGame, ToggleFullscreen, Action,
                 Restart, Menu, Exit, SeeThrough>
        value;

    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }
};

// A message in its JSON form: an object whose "type" names the variant and whose one field sits
// beside it. Repeated keys must still be visible (a field given twice is refused), so text is
// parsed keeping them.
qv_config::Result<AppMessage> decode_app_message(std::string_view text);
qv_config::Result<AppMessage> read_app_message(const qv_config::json::Value& value);

// {"Game": id}, {"Playlist": id} or {"Page": path}.
qv_config::Result<AppAction> read_app_action(const qv_config::json::Value& value);

} // namespace quorvex::interop::types
