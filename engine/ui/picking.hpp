#pragma once
// Pointer picking over laid-out nodes: interaction states and pointer events.

#include <optional>
#include <vector>

#include "engine/ecs/world.hpp"
#include "engine/ui/style.hpp"

namespace engine::ui {

// Triggered on a node when the pointer comes over it, leaves it, or is pressed and released on
// it. Every hoverable node under the pointer counts, down to the first that blocks lower ones.
struct PointerOver {};
struct PointerOut {};
struct PointerClick {};

// The pointer over the viewport, physical pixels, and the primary button; a resource written from
// the window's input (or by tests).
struct PointerState {
    std::optional<float> x, y;
    bool pressed = false;
    bool just_pressed = false;
    bool just_released = false;
};

// The nodes under the pointer, topmost first, as found by the last picking pass; a resource.
struct HoveredNodes {
    std::vector<Entity> entities;
    std::vector<Entity> pressed;
};

// Finds the hoverable nodes under the pointer, triggers PointerOut, then PointerOver, then
// PointerClick, and writes Interaction where it changes.
void update_picking(World& world);

}  // namespace engine::ui
