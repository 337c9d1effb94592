/*
 * Refuses every request to end the session, with ERROR_NOT_SUPPORTED.
 */
#include "platform/win.h"

namespace win {

BOOL ExitWindowsEx(UINT, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

} // namespace win
