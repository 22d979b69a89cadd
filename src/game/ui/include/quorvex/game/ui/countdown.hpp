#pragma once
// The countdown before play: "FIRE TO START" with key hints on a drill's first countdown, then
// 3-2-1 over the countdown timer, then play.

#include "engine/ecs/world.hpp"

namespace quorvex::game::ui::countdown {

struct CountdownText {};
struct CountdownInstruction {};

void setup_countdown(engine::World& world);
void update_countdown(engine::World& world);

} // namespace quorvex::game::ui::countdown
