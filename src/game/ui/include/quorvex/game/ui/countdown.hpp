#pragma once
// The countdown before play: "FIRE TO START" with key hints on a drill's first countdown, then
// 3-2-1 over the countdown timer, then play.

#include "engine/ecs/world.hpp"

namespace engine {
class App;
}

namespace quorvex::game::ui::countdown {

struct CountdownText {};
struct CountdownInstruction {};

void setup_countdown(engine::World& world);
void update_countdown(engine::World& world);

// Counts in every frame of the countdown phase, behind the pause screen and the settings page
// too: a countdown that has started reaches play whatever is open over it.
struct CountdownPlugin {
    void build(engine::App& app) const;
};

} // namespace quorvex::game::ui::countdown
