// The keys of a running drill: restart only during play, pause toggling in any phase but never
// while the settings page is open.

#include <gtest/gtest.h>

#include "quorvex/game/ui/pause.hpp"

namespace {

using quorvex::game::state::AppState;
using quorvex::game::state::GamePhase;
using quorvex::game::ui::pause::pause_keys;
using quorvex::game::ui::pause::PauseRequest;

TEST(PauseKeys, RestartDuringPlayAndPauseToggling) {
    // The phase is optional because there is none outside a drill. In the expected request an
    // empty member means that state is left as it is, so {} asks for nothing.
    struct Case {
        const char* name;
        AppState app;
        std::optional<GamePhase> phase;
        bool restart, pause;
        PauseRequest want;
    };
    // The first flag is paused, the second is the settings page being open.
    const AppState running = AppState::InGame(false, false);
    const AppState paused = AppState::InGame(true, false);
    const AppState settings = AppState::InGame(true, true);
    // Restart from a paused drill asks for the running state together with Countdown, so it also
    // lifts the pause. Toggling the pause flips only the first flag and leaves the phase empty, so
    // the drill resumes in the phase it was in.
    const Case cases[] = {
        {"restart in play", running, GamePhase::Play, true, false, {running, GamePhase::Countdown}},
        {"restart while paused in play", paused, GamePhase::Play, true, false, {running, GamePhase::Countdown}},
        {"restart wins over pause", running, GamePhase::Play, true, true, {running, GamePhase::Countdown}},
        {"restart in countdown", running, GamePhase::Countdown, true, false, {}},
        {"restart after the drill", running, GamePhase::PostGame, true, false, {}},
        {"pause in countdown", running, GamePhase::Countdown, false, true, {paused, std::nullopt}},
        {"unpause in countdown", paused, GamePhase::Countdown, false, true, {running, std::nullopt}},
        {"pause while loading", running, GamePhase::LoadLevel, false, true, {paused, std::nullopt}},
        {"pause with the settings page open", settings, GamePhase::Play, false, true, {}},
        {"pause outside a drill", AppState::Menu, std::nullopt, false, true, {}},
        {"nothing pressed", running, GamePhase::Play, false, false, {}},
    };
    // pause_keys takes plain values and returns its request, so the rows need no app and can't
    // affect one another.
    for (const Case& c : cases) EXPECT_EQ(pause_keys(c.app, c.phase, c.restart, c.pause), c.want) << c.name;
}

} // namespace
