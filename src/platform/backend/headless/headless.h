// The headless backend: no display, input from a script, a virtual clock that advances
// only when the message loop would wait, screenshots and the sound output as files.
#pragma once

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"

#include <string>
#include <vector>

namespace win::headless {

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out);
// True when a script command failed (a screenshot that could not be written).
bool script_failed();

} // namespace win::headless
