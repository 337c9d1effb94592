// Kept apart from the backend: the window system's headers define names of their own.
#include "platform/backend/sdl/connection.h"

#include <SDL2/SDL_syswm.h>

namespace win::sdl {

int window_system_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#endif
    (void)window;
    return -1;
}

} // namespace win::sdl
