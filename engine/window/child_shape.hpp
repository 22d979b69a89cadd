#pragma once
// Parts of a child window (a web view inside the game window) made to show the game through:
// without a compositor a child window cannot be transparent, but its shape can leave parts out.

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::window {

// A rectangle of a window's pixels, from its top left corner.
struct PixelRect {
    int x = 0;
    int y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Shows only `visible` of the X11 window `child`, the window under it showing everywhere else;
// nothing (std::nullopt) shows the whole child again. `child` must be a live window. Does nothing
// without an X server; true when the server has handled the request.
bool show_only(unsigned long child, const std::optional<std::vector<PixelRect>>& visible);

} // namespace engine::window
