// The headless backend: no display, input from a script, a virtual clock that advances
// only when the message loop would wait, screenshots and the sound output as files.
#pragma once

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"

#include <chrono>
#include <string>
#include <vector>

namespace win::headless {

// The real time that the virtual clock follows while the program computes (the host's
// steady clock); a test passes one of its own to say how long a computation took.
using RealClock = std::chrono::steady_clock::time_point (*)();

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out,
                                               RealClock real_clock = std::chrono::steady_clock::now);
// True when a script command failed (a screenshot that could not be written).
bool script_failed();

} // namespace win::headless
