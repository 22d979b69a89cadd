#pragma once
// Draws laid-out nodes with OpenGL 4.5 over whatever the target already holds (the 3D picture):
// boxes with colour, gradient, rounded corners and borders, then glyphs, all batched in one
// instanced draw per texture change. A frame that would paint what the last one painted, over a
// world that adds nothing to the picture (covered, or standing still: window::StillPicture), paints
// nothing at all where the window shows that picture already (the frame loop then does not present
// it); under a cover it gets the picture copied instead from the second such frame on. A frame
// painted over a still world lays the world's kept picture into the target first.

#include <expected>
#include <memory>

#include "engine/ecs/world.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {

struct PaintStats {
    std::uint32_t quads = 0;
    std::uint32_t draw_calls = 0;
    // The frame is the last one's, over the same world: its picture was copied, or left unpresented.
    bool still = false;
    // A still frame that shows what the window shows already (window::StillPicture): the target
    // was left unpainted, and the frame is not to be presented.
    bool unpresented = false;
};

class UiPainter {
public:
    // Needs the OpenGL 4.5 context current.
    static std::expected<UiPainter, render::Error> create();
    UiPainter(UiPainter&&) noexcept;
    UiPainter& operator=(UiPainter&&) noexcept;
    ~UiPainter();

    PaintStats draw(World& world, const GlyphAtlas& atlas, const render::RenderTarget& target);

private:
    struct Impl;
    explicit UiPainter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::ui
