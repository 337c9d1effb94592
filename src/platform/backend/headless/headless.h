// The headless backend: no display, input from a script, a virtual clock that advances
// only when the message loop would wait, screenshots and the sound output as files.
#pragma once

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"

#include <chrono>
#include <string>
#include <vector>

namespace win::headless {

// The time that the virtual clock follows while the program computes; a test passes a
// clock of its own to say how long a computation took.
using RealClock = std::chrono::steady_clock::time_point (*)();

// The processor time the calling thread has run, as a time point: the clock a run follows
// while it computes, so that a computation moves the script's time by the work it does,
// the same on a loaded machine as on an idle one, where the real time it takes could be
// many times longer.
std::chrono::steady_clock::time_point processor_time();

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out,
                                               RealClock real_clock = processor_time);
// True when a script command failed (a screenshot that could not be written).
bool script_failed();

} // namespace win::headless
