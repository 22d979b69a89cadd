#pragma once

#include <SDL.h>

#include "engine/window/desktop_window.hpp"

namespace engine::window {

// The SDL window behind a DesktopWindow, for the sources of this module.
SDL_Window* sdl_window(const DesktopWindow& window);

} // namespace engine::window
