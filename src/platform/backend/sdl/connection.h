// The connection between an SDL window and its window system, on which the window's
// events arrive: a descriptor to sleep on where the window system has one.
#pragma once

#include <SDL2/SDL.h>

namespace win::sdl {

// The descriptor of the window system's connection (X11); -1 for other window systems.
int window_system_fd(SDL_Window* window);

} // namespace win::sdl
