#pragma once

#include "engine/ecs/world.hpp"

namespace quorvex::game::ui::crosshair {

// The node the crosshair is drawn under: spawned alone it sits, sizeless, at the window's centre.
struct CrosshairRoot {
    static void required_components(engine::RequiredComponents& r);
};

} // namespace quorvex::game::ui::crosshair
