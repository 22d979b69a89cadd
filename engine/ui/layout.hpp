#pragma once
// Flexbox and grid layout of the node tree. Works on the world alone (no window, no GPU): text
// nodes are measured through a callback, so layout can be tested without fonts.

#include <functional>
#include <optional>

#include "engine/ecs/world.hpp"
#include "engine/ui/style.hpp"

namespace engine::ui {

// The surface nodes are laid out on: its physical size and the physical pixels per logical pixel.
struct Viewport {
    float physical_width = 0;
    float physical_height = 0;
    float scale_factor = 1;
    float logical_width() const { return physical_width / scale_factor; }
    float logical_height() const { return physical_height / scale_factor; }
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct TextSize {
    float width = 0;
    float height = 0;
};
// The content size of a text node in logical pixels when it may be at most `max_width` wide
// (none: as wide as it wants).
using MeasureText = std::function<TextSize(Entity, std::optional<float> max_width)>;

// Lays out every tree of nodes and writes ComputedNode (physical pixels, stacking order, clip) of
// every node with display other than None; nodes under a display None node get a zero box.
void compute_layout(World& world, const Viewport& viewport, const MeasureText& measure);

}  // namespace engine::ui
