/*
 * Finds library files and loads them in two ways that share find_file. dll_load_checked returns a
 * bare handle and leaves the reason of a failure in dll_error; the module functions answer their
 * own codes and keep the handle in a DllModule. Each DllProc taken from a module counts as one
 * reference, and releasing the last one frees both the library and the module object.
 */
#include "base/dll.h"

#include <cstring>
#include <string>

namespace {

// The reason of the last failed checked load.
int32_t dll_error = 0;

bool exists(const std::string& path) { return win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES; }

std::string folder(win::UINT (*get)(win::LPSTR, win::UINT)) {
    char dir[win::MAX_PATH + 1];
    win::UINT n = get(dir, sizeof dir);
    // A result of the buffer size or more means that the path did not fit.
    if (n == 0 || n >= sizeof dir) return "";
    std::string d = dir;
    if (d.back() != '\\') d += '\\';
    return d;
}

// The file of the spec: for a bare name, the file the system's library search finds;
// otherwise its own path, else the same name in the System and then the Windows folder.
bool find_file(Fsp spec, std::string* found) {
    char path[261];
    if (fsp_get_full_path(spec, path, sizeof path) != 0) return false;
    if (!win::library_name_has_folder(path)) return *path && win::find_library_file(path, found);
    if (exists(path)) {
        *found = path;
        return true;
    }
    char name[261];
    if (fsp_get_name(spec, name, sizeof name) != 0 || !*name) return false;
    for (auto get : {win::GetSystemDirectoryA, win::GetWindowsDirectoryA}) {
        std::string candidate = folder(get) + name;
        if (exists(candidate)) {
            *found = candidate;
            return true;
        }
    }
    return false;
}

// A file that cannot be opened or has fewer than two bytes is not counted as an executable; in
// dll_load_checked the load itself then reports the failure.
bool is_windows_executable(const std::string& path) {
    win::HANDLE f = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                     0, nullptr);
    if (f == win::INVALID_HANDLE_VALUE) return false;
    char head[2] = {};
    win::DWORD got = 0;
    win::ReadFile(f, head, sizeof head, &got, nullptr);
    win::CloseHandle(f);
    return got == 2 && head[0] == 'M' && head[1] == 'Z';
}

} // namespace

int dll_file_is_loadable(Fsp spec) {
    char path[261];
    if (fsp_get_full_path(spec, path, sizeof path) != 0 || is_windows_executable(path)) {
        dll_error = DLL_ERROR_NOT_LOADABLE;
        return 0;
    }
    return 1;
}

win::HMODULE dll_load_checked(Fsp spec) {
    std::string path;
    if (!find_file(spec, &path)) {
        // The system libraries that the program binds by name live in the platform
        // layer rather than in files.
        char name[261];
        if (fsp_get_name(spec, name, sizeof name) == 0 && *name) {
            std::string system_path = folder(win::GetSystemDirectoryA) + name;
            if (win::HMODULE builtin = win::LoadLibraryA(system_path.c_str())) return builtin;
        }
        dll_error = DLL_ERROR_NOT_FOUND;
        return nullptr;
    }
    if (is_windows_executable(path)) {
        dll_error = DLL_ERROR_NOT_LOADABLE;
        return nullptr;
    }
    // The error mode belongs to the whole process, so the previous one is put back whether or not
    // the load worked.
    win::UINT mode = win::SetErrorMode(1);
    win::HMODULE module = win::LoadLibraryA(path.c_str());
    win::SetErrorMode(mode);
    if (!module) dll_error = static_cast<int32_t>(win::GetLastError());
    return module;
}

// A successful load does not reset the value, so it has meaning only after a failure.
int32_t dll_last_error() { return dll_error; }

void dll_free_library(win::HMODULE module) {
    if (module) win::FreeLibrary(module);
}

DllModule* dll_module_new() {
    auto* m = new DllModule;
    dll_module_init(m);
    return m;
}

void dll_module_init(DllModule* module) {
    module->refs = 0;
    module->handle = nullptr;
}

// Overwrites handle, so a module that already holds a library needs dll_module_free first.
// dll_error is not set here.
int dll_module_load(DllModule* module, Fsp spec) {
    std::string path;
    if (!find_file(spec, &path)) return 1;
    win::UINT mode = win::SetErrorMode(1);
    module->handle = win::LoadLibraryA(path.c_str());
    win::SetErrorMode(mode);
    return module->handle ? 0 : 3;
}

// Leaves refs and the object itself alone; a second call finds a null handle and does nothing.
void dll_module_free(DllModule* module) {
    if (module->handle) win::FreeLibrary(module->handle);
    module->handle = nullptr;
}

DllProc* dll_module_get_proc(DllModule* module, const char* name) {
    if (!module->handle) return nullptr;
    void* address = win::GetProcAddress(module->handle, name);
    if (!address) return nullptr;
    // Counted only once the name is found, so a failed lookup leaves no reference to release.
    ++module->refs;
    return new DllProc{address, module};
}

void* dll_proc_address(const DllProc* proc) { return proc ? proc->address : nullptr; }

void dll_proc_release(DllProc* proc) {
    if (!proc) return;
    // Read before the delete, since proc is gone when the count drops. With two procedures refs
    // goes 2, 1, 0, and the second release frees the module.
    DllModule* module = proc->module;
    delete proc;
    if (--module->refs <= 0) {
        dll_module_free(module);
        delete module;
    }
}
