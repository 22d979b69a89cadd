// Apart from the rest of the window: the system window headers bring macros (None, Bool, Status)
// that collide with ordinary names.
#include "engine/window/sdl_state.hpp"

#include <SDL_syswm.h>

namespace engine::window {

namespace {

struct SystemPointer {
    PointerPlace in_window;
    PointerPlace on_screen;
};

std::optional<SystemPointer> system_pointer(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        ::Window root = 0;
        ::Window child = 0;
        int root_x = 0;
        int root_y = 0;
        int x = 0;
        int y = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y,
                          &buttons) == False) {
            return std::nullopt;
        }
        return SystemPointer{{x, y}, {root_x, root_y}};
    }
    // Without X11 SDL's answer is the one there is.
    int x = 0;
    int y = 0;
    int left = 0;
    int top = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(window, &left, &top);
    return SystemPointer{{x - left, y - top}, {x, y}};
}

} // namespace

std::optional<PointerPlace> pointer_in_window(SDL_Window* window) {
    auto pointer = system_pointer(window);
    if (!pointer) return std::nullopt;
    return pointer->in_window;
}

std::optional<PointerPlace> pointer_on_screen(SDL_Window* window) {
    auto pointer = system_pointer(window);
    if (!pointer) return std::nullopt;
    return pointer->on_screen;
}

} // namespace engine::window
