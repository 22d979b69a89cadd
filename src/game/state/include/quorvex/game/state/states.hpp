#pragma once
// The program's state machines. AppState drives the program; InGame and InPlay are computed
// from it (and from GamePhase) and serve as run conditions; GamePhase, LoadPhase and
// UpdaterPhase exist only while their source allows. Every type is a plain value: copyable,
// comparable, hashable, with a debug text.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.hpp"

namespace engine {
class App;
}

namespace quorvex::game::state {

struct AppState {
    enum class Kind : std::uint8_t { Loading, Menu, Webview, ErrorReport, InGame, Settings };

    // `paused` and `settings` belong to InGame and stay false for every other kind, so
    // comparing whole values compares exactly the variant and its data.
    Kind kind = Kind::Loading;
    bool paused = false;
    bool settings = false;

    static const AppState Loading;
    static const AppState Menu;
    static const AppState Webview;
    static const AppState ErrorReport;
    static const AppState Settings;
    static constexpr AppState InGame(bool paused, bool settings) { return {Kind::InGame, paused, settings}; }

    bool is_in_game() const { return kind == Kind::InGame; }
    friend bool operator==(const AppState&, const AppState&) = default;
};

inline const AppState AppState::Loading{AppState::Kind::Loading};
inline const AppState AppState::Menu{AppState::Kind::Menu};
inline const AppState AppState::Webview{AppState::Kind::Webview};
inline const AppState AppState::ErrorReport{AppState::Kind::ErrorReport};
inline const AppState AppState::Settings{AppState::Kind::Settings};

enum class GamePhase : std::uint8_t { LoadLevel, Countdown, Play, PostGame };
enum class LoadPhase : std::uint8_t { Loading, Complete };
enum class UpdaterPhase : std::uint8_t {
    CheckingForUpdates,
    Updating,
    Updated,
    FailedToCheck,
    FailedToDownload,
    NoUpdate,
};

// Present exactly while AppState is InGame, whatever its flags.
struct InGame {
    static std::optional<InGame> compute(std::optional<AppState> app);
    friend bool operator==(InGame, InGame) = default;
};

// Present exactly while a drill is played with the pause menu closed (the settings page may
// be open over it).
struct InPlay {
    static std::optional<InPlay> compute(std::optional<AppState> app, std::optional<GamePhase> phase);
    friend bool operator==(InPlay, InPlay) = default;
};

// Marker of entities that belong to one run of a drill and are removed when it restarts.
struct RemoveOnRestart {};

std::string debug_text(const AppState& s);
std::string debug_text(GamePhase p);
std::string debug_text(LoadPhase p);
std::string debug_text(UpdaterPhase p);
std::string debug_text(InGame);
std::string debug_text(InPlay);

// Reads the updater phase as it arrives in the updater's status messages: its exact variant
// name as a JSON string.
std::expected<UpdaterPhase, engine::Error> updater_phase_from_json(const nlohmann::json& value);
std::expected<UpdaterPhase, engine::Error> updater_phase_from_json(const nlohmann::ordered_json& value);

// Registers the six state machines on the app in their dependency order and ties entities to
// AppState, GamePhase and InGame values (they are despawned when that value is left).
void add_states(engine::App& app);

}  // namespace quorvex::game::state

template <>
struct std::hash<quorvex::game::state::AppState> {
    std::size_t operator()(const quorvex::game::state::AppState& s) const noexcept {
        return std::size_t(s.kind) * 4 + std::size_t(s.paused) * 2 + std::size_t(s.settings);
    }
};
template <>
struct std::hash<quorvex::game::state::InGame> {
    std::size_t operator()(quorvex::game::state::InGame) const noexcept { return 0; }
};
template <>
struct std::hash<quorvex::game::state::InPlay> {
    std::size_t operator()(quorvex::game::state::InPlay) const noexcept { return 0; }
};
