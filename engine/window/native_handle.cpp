// Apart from the rest of the window: the system window headers bring macros (None, Bool, Status)
// that collide with ordinary names.
#include "engine/window/desktop_window.hpp"
#include "engine/window/sdl_state.hpp"

#include <SDL_syswm.h>

namespace engine::window {

unsigned long DesktopWindow::native_handle() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl_window(*this), &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        return static_cast<unsigned long>(info.info.x11.window);
    }
    return 0;
}

} // namespace engine::window
