#pragma once
// The in-game interface of a running drill: level loading screen, drill information, HUD,
// countdown, objective bar, crosshair and the off-screen target indicators, registered in the
// phases and sets of the drill's frame.

namespace engine {
class App;
}

namespace quorvex::game::ui {

struct PlayInterfacePlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::ui
