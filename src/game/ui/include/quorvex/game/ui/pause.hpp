#pragma once
// The pause screen of a running drill and the keys that pause and restart it.

#include <optional>

#include "engine/app/app.hpp"
#include "engine/ecs/world.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::pause {

// The state changes one frame's restart and pause presses ask for.
struct PauseRequest {
    std::optional<state::AppState> app;
    std::optional<state::GamePhase> phase;
    friend bool operator==(const PauseRequest&, const PauseRequest&) = default;
};

// Restart counts only during play (paused or not); otherwise the pause key toggles the pause
// screen in any phase, except while the settings page is open.
PauseRequest pause_keys(const state::AppState& app, std::optional<state::GamePhase> phase, bool restart_pressed,
                        bool pause_pressed);

void setup_pause(engine::World& world);
void pause_system(engine::World& world);

struct PausePlugin {
    void build(engine::App& app) const;
};

}  // namespace quorvex::game::ui::pause
