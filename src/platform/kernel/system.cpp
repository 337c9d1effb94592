/*
 * Fills the caller's version record from constants, without asking the host; a rejected record is
 * left unwritten.
 */
#include "platform/kernel/system.h"

#include "platform/kernel/kernel.h"

#include <cstring>

namespace win {

namespace {

constexpr DWORD MAJOR = 4, MINOR = 0, BUILD = 1381;

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The null test comes first because the size is read through the pointer.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = MAJOR;
    info->dwMinorVersion = MINOR;
    info->dwBuildNumber = BUILD;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

} // namespace win
