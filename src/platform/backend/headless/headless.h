// The headless backend: no display, input from a script, a virtual clock that advances
// only when the message loop would wait, screenshots and the wave output as files.
#pragma once

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"

#include <string>
#include <vector>

namespace win::headless {

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out);
// True when a script command failed (a screenshot that could not be written).
bool script_failed();
// Appends 16-bit samples to the wave output (rate and channels fixed by the first call).
void wave_append(const int16_t* samples, size_t count, int rate, int channels);

} // namespace win::headless
