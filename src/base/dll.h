// Loading libraries by file name: a checked load that remembers why it failed, and a
// module object with procedure objects that keep it loaded.
#pragma once

#include "base/fsp.h"
#include "platform/win.h"

#include <cstdint>

// Reasons of a failed checked load besides the system's error codes.
constexpr int32_t DLL_ERROR_NOT_FOUND = 1;
constexpr int32_t DLL_ERROR_NOT_LOADABLE = 3;

// Finds the file that the path names (the System and Windows folders are searched for a
// name that is not where the path says; a bare name is looked for as the system looks
// for a library, win::find_library_file) and loads it. A Windows executable is refused with 3,
// a missing file with 1, any other failure with the system's error code.
win::HMODULE dll_load_checked(Fsp spec);
// 1 when the file is a library this platform can load; otherwise 0 and the DLL error 3.
[[nodiscard]] int dll_file_is_loadable(Fsp spec);
[[nodiscard]] int32_t dll_last_error();
void dll_free_library(win::HMODULE module);

struct DllModule {
    int16_t refs;
    win::HMODULE handle;
};

struct DllProc {
    void* address;
    DllModule* module;
};

// A module object on the heap, cleared (procedure objects delete it with their last
// reference).
[[nodiscard]] DllModule* dll_module_new();
void dll_module_init(DllModule* module);
// 0 loaded, 1 file not found, 3 the library could not be loaded.
[[nodiscard]] int dll_module_load(DllModule* module, Fsp spec);
void dll_module_free(DllModule* module);
// A new procedure object holding one reference on the module; null when the name is
// not found.
[[nodiscard]] DllProc* dll_module_get_proc(DllModule* module, const char* name);
[[nodiscard]] void* dll_proc_address(const DllProc* proc);
// Drops the procedure's reference; the last one frees the library and deletes the
// module object, which came from dll_module_new.
void dll_proc_release(DllProc* proc);
