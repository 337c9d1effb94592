// The multimedia services of the platform layer (the WINMM module).
#pragma once

#include "platform/types.h"

namespace win {

// Milliseconds on the same clock as GetTickCount (virtual in a headless run).
DWORD timeGetTime();

} // namespace win
