#pragma once
// Indicators at the window's edge that flash towards targets spawning out of view.

#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/time/timer.hpp"

namespace quorvex::game::ui::offscreen {

// How an indicator is placed: on the ellipse the insets (height, width) leave inside the view,
// or on the view's edge; turned towards the target or not.
struct OffscreenIndicator {
    glm::vec2 inset{200.0f, 200.0f};
    bool ellipse = true;
    bool rotate = true;
};

struct Placement {
    float left = 0;
    float top = 0;
    // Radians, clockwise on screen; set when the indicator turns.
    std::optional<float> rotation;
};

// Where an indicator of `node_size` goes for a target at `camera_space` (x right, y up; depth
// unused, so a target behind is placed like one in front) in a view of `view` logical pixels.
// None for a target on the view axis, where there is no direction to point in.
std::optional<Placement> place_offscreen_indicator(const OffscreenIndicator& indicator, glm::vec3 camera_space,
                                                   glm::vec2 view, glm::vec2 node_size);

} // namespace quorvex::game::ui::offscreen

namespace quorvex::game::ui::offscreen::target {

struct OffscreenTargetIndicator {
    engine::Timer timer;
    engine::Entity target;
};

// One unlit indicator per target of the drill; run once the drill's targets are built.
void setup_offscreen_indicators(engine::World& world);
// Lights the indicator of each target that spawned out of view and fades them all.
void update_offscreen_indicators(engine::World& world);

} // namespace quorvex::game::ui::offscreen::target
