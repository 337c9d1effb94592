#include "platform/mm/mm.h"

#include "platform/kernel/kernel.h"

namespace win {

DWORD timeGetTime() { return GetTickCount(); }

} // namespace win
