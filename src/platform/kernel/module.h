// Loading libraries by name. Outside code (user-code libraries, plug-ins, drivers) is made
// of ELF shared objects keeping their Windows file extensions; a Windows executable is
// refused. The system libraries that the program binds by name are built into the layer.
#pragma once

#include "platform/types.h"

#include <cstddef>

namespace win {

HMODULE LoadLibraryA(LPCSTR file_name);
BOOL FreeLibrary(HMODULE module);
// The address of an entry point by name; ordinals are not offered (ERROR_PROC_NOT_FOUND).
void* GetProcAddress(HMODULE module, LPCSTR name);
UINT SetErrorMode(UINT mode);

} // namespace win
