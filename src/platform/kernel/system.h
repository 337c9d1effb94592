// The system's version and its beeps.
#pragma once

#include "platform/types.h"

namespace win {

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

// The layer presents itself as Windows NT 4.0 (build 1381), the new shell.
// Fails for a size field other than sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(OSVERSIONINFOA* info);

// Queues the beep of the given kind (0xFFFFFFFF: the simple beep) for the sound output.
BOOL MessageBeep(UINT type);

namespace system {

// Beeps asked for since start-up, and the kind of the last one.
unsigned beep_count();
UINT last_beep();

} // namespace system

} // namespace win
