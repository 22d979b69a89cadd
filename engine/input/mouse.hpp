#pragma once

namespace engine::input {

// Raw relative motion of the mouse summed over the current frame, unaffected by the cursor's
// position, acceleration or the window's edges.
struct AccumulatedMouseMotion {
    float dx = 0;
    float dy = 0;
};

// Wheel movement summed over the current frame, in lines.
struct AccumulatedMouseScroll {
    float x = 0;
    float y = 0;
};

} // namespace engine::input
