#include "platform/kernel/sysinfo.h"

namespace win {

DWORD GetVersion() { return 4; }

} // namespace win
