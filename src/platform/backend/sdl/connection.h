// The connection between an SDL window and its window system, on which the window's
// events arrive, and what the window system tells of the other players' windows.
#pragma once

#include <SDL2/SDL.h>
#include <vector>

namespace win::sdl {

// The descriptor of the window system's connection (X11); -1 for other window systems.
int window_system_fd(SDL_Window* window);

// Where the desktop's other windows of this program (its other players) lie, in desktop
// coordinates: the top-left corner of the frame around each (where a window asked to be
// placed) and the size of its client area; empty where the window system cannot tell.
std::vector<SDL_Rect> other_player_windows(SDL_Window* window);

} // namespace win::sdl
