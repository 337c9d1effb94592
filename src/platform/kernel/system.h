// The system's version.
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

} // namespace win
