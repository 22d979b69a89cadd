/*
 * Computes the derived states, gives each state its debug text and registers the machines.
 * AppState is the root: InGame follows from it, GamePhase lives under InGame, and InPlay needs
 * both AppState and GamePhase.
 */
#include "quorvex/game/state/states.hpp"

#include "engine/state/state.hpp"

namespace quorvex::game::state {

// Drops the paused and settings flags, so opening a menu leaves the InGame value unchanged.
std::optional<InGame> InGame::compute(std::optional<AppState> app) {
    if (app && app->is_in_game()) return InGame{};
    return std::nullopt;
}

std::optional<InPlay> InPlay::compute(std::optional<AppState> app, std::optional<GamePhase> phase) {
    // A missing phase compares unequal to Play and so gives no InPlay. InGame(false, true) in Play
    // counts as in play, InGame(true, false) does not.
    if (app && app->is_in_game() && !app->paused && phase == GamePhase::Play) return InPlay{};
    return std::nullopt;
}

// Only InGame prints its flags, as in "InGame { paused: true, settings: false }".
std::string debug_text(const AppState& s) {
    switch (s.kind) {
        case AppState::Kind::Loading: return "Loading";
        case AppState::Kind::Menu: return "Menu";
        case AppState::Kind::Webview: return "Webview";
        case AppState::Kind::ErrorReport: return "ErrorReport";
        case AppState::Kind::Settings: return "Settings";
        case AppState::Kind::InGame:
            return std::string("InGame { paused: ") + (s.paused ? "true" : "false") +
                   ", settings: " + (s.settings ? "true" : "false") + " }";
    }
    // Reached only by a value outside the enumeration.
    return "AppState";
}

std::string debug_text(GamePhase p) {
    switch (p) {
        case GamePhase::LoadLevel: return "LoadLevel";
        case GamePhase::Countdown: return "Countdown";
        case GamePhase::Play: return "Play";
        case GamePhase::PostGame: return "PostGame";
    }
    return "GamePhase";
}

std::string debug_text(LoadPhase p) {
    return p == LoadPhase::Loading ? "Loading" : "Complete";
}

std::string debug_text(UpdaterPhase p) {
    switch (p) {
        case UpdaterPhase::CheckingForUpdates: return "CheckingForUpdates";
        case UpdaterPhase::Updating: return "Updating";
        case UpdaterPhase::Updated: return "Updated";
        case UpdaterPhase::FailedToCheck: return "FailedToCheck";
        case UpdaterPhase::FailedToDownload: return "FailedToDownload";
        case UpdaterPhase::NoUpdate: return "NoUpdate";
    }
    return "UpdaterPhase";
}

std::string debug_text(InGame) { return "InGame"; }
std::string debug_text(InPlay) { return "InPlay"; }

// GamePhase hangs on InGame rather than on an AppState value, so pausing does not throw it back to
// LoadLevel. Entities scoped to an AppState value are tied to its flags too: one scoped to
// InGame(false, false) goes when the game is paused, while one scoped to InGame stays.
void add_states(engine::App& app) {
    app.init_state(AppState::Loading)
        .add_computed_state<InGame>()
        .add_computed_state<InPlay>()
        .add_sub_state<GamePhase>(InGame{}, GamePhase::LoadLevel)
        .add_sub_state<UpdaterPhase>(AppState::Loading, UpdaterPhase::CheckingForUpdates)
        .add_sub_state<LoadPhase>(AppState::Loading, LoadPhase::Loading)
        .enable_state_scoped_entities<AppState>()
        .enable_state_scoped_entities<GamePhase>()
        .enable_state_scoped_entities<InGame>();
}

}  // namespace quorvex::game::state
