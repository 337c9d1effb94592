// The window backend: the player's main window as a window of the user's desktop, framed
// by the desktop's window manager and scaled to its size with the aspect kept, the
// desktop's pointer as the cursor, the mouse, keyboard and text input of that window as
// the program's input, and sound through SDL audio.
#pragma once

#include "platform/backend/backend.h"

#include <string>

namespace win::sdl {

struct WindowOptions {
    bool keep_screen = false;  // the command line chose the virtual screen's size
    bool fullscreen = false;   // start full screen
};

// Null with a message in *error when no display can be opened.
std::unique_ptr<backend::Backend> make_backend(const WindowOptions& options, std::string* error);

} // namespace win::sdl
