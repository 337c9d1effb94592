// The version of the system the program runs on: the new shell of Windows 4.0.
#pragma once

#include "platform/types.h"

namespace win {

// Major version in the low byte, minor version in the next byte.
DWORD GetVersion();

} // namespace win
