// The window backend: the virtual screen in one SDL window, scaled to fit with its aspect
// kept, the mouse and keyboard of that window as the program's input, and sound through
// SDL audio.
#pragma once

#include "platform/backend/backend.h"

#include <string>

namespace win::sdl {

// Null with a message in *error when no display can be opened.
std::unique_ptr<backend::Backend> make_backend(std::string* error);

} // namespace win::sdl
