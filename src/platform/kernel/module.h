// Loading libraries by name. Outside code (user-code libraries, plug-ins, drivers) is made
// of ELF shared objects keeping their Windows file extensions; a Windows executable is
// refused. The system libraries that the program binds by name are built into the layer.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>

namespace win {

// An entry point of a library built into the layer.
struct BuiltinProc {
    const char* name;
    void* address;
};

// A name with a folder (or a drive) is loaded as given; a bare name is looked for as
// find_library_file says.
HMODULE LoadLibraryA(LPCSTR file_name);
// The Windows path of the file a library named without a folder stands for, looked for in
// the safe order: the program's folder, the system folder, the Windows folder, the
// current folder, then the folders of PATH (";"-separated Windows folders, or
// ":"-separated POSIX ones); false when none holds it.
bool find_library_file(const std::string& name, std::string* found);
// Whether a library's name names a folder or a drive besides the file.
bool library_name_has_folder(const std::string& name);
BOOL FreeLibrary(HMODULE module);
// The address of an entry point by name, or by ordinal (MAKEINTRESOURCEA) from the
// library's ordinal table (sdk/quillora/module.h).
void* GetProcAddress(HMODULE module, LPCSTR name);

// A resource type or name as FindResourceA is given it: a number, or an upper-case text
// (number -1).
struct ResourceKey {
    int number = -1;
    std::string text;
};

// The resource of a loaded library's resource table (sdk/quillora/module.h); the entry's
// address is its handle. Null with the last error set when the library has no such
// resource.
HRSRC module_find_resource(HMODULE module, const ResourceKey& type, const ResourceKey& name);
// The bytes of a resource that module_find_resource found; false for any other value.
bool module_resource_data(const void* handle, const void** data, DWORD* size);

} // namespace win
