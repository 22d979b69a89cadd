#pragma once

#include <memory>

#include "engine/ui/layout.hpp"
#include "engine/ui/picking.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"

namespace engine {
class App;
}

namespace engine::ui {

// The text pipeline the UI systems share; a resource.
struct UiText {
    std::shared_ptr<TextPipeline> pipeline = std::make_shared<TextPipeline>();
};

// Lays out the node tree and its texts: re-runs only when a node, text, font or the tree changed
// or the viewport did. An exclusive system for PostUpdate.
void layout_ui(World& world);

// Nodes, text and picking without drawing: the layout runs in PostUpdate against the Viewport
// resource (taken from the window when there is one), picking in PreUpdate against the last
// layout. Works in a world with no window.
struct UiPlugin {
    void build(App& app);
};

// Draws the nodes in Last, after the 3D picture, into the RenderSurface (or the window's
// framebuffer). Needs the window's OpenGL context.
struct UiRenderPlugin {
    void build(App& app);
};

}  // namespace engine::ui
