#pragma once

#include <SDL.h>

#include <optional>

#include "engine/window/desktop_window.hpp"
#include "engine/window/pointer_hold.hpp"

namespace engine::window {

// The SDL window behind a DesktopWindow, for the sources of this module.
SDL_Window* sdl_window(const DesktopWindow& window);

// Where the pointer is now relative to `window`, asked of the display server. SDL's own answer on
// X11 is a cache that keeps the place where the pointer last crossed the game window itself, not
// where it went since over a child window (a web view) or another program's; nothing when the
// pointer is on another screen.
std::optional<PointerPlace> pointer_in_window(SDL_Window* window);
// The same place on the screen (the coordinates of SDL_WarpMouseGlobal).
std::optional<PointerPlace> pointer_on_screen(SDL_Window* window);

} // namespace engine::window
