/*
 * Turns library names into module handles, and module handles into entry points and resources. A
 * load first tries the built-in tables, then searches for a file, maps its name to a POSIX path,
 * checks its first bytes and opens it with dlopen. Either way the result is a Module in one shared
 * handle table, which the lookups and FreeLibrary consult by handle. Resource handles are
 * addresses of entries in a loaded object's own table, so they last no longer than the load that
 * gave them.
 */
#include "platform/kernel/module.h"

#include "platform/handles.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/shared_object.h"
#include "platform/mm/mm.h"
#include "platform/ole/oleutil.h"
#include "platform/trace.h"

#include <quillora/module.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

// The name must stay in upper case, because LoadLibraryA and hidden compare it with text that
// upper has converted.
struct Builtin {
    const char* name;  // upper-case file name
    const BuiltinProc* procs;
    size_t count;
};

// The system libraries that the program binds by name are built into the layer: loading
// one always succeeds, and its entry points are found by name like any library's.
const BuiltinProc winmm_procs[] = {
    {"timeGetTime", reinterpret_cast<void*>(&timeGetTime)},
    {"waveOutGetNumDevs", reinterpret_cast<void*>(&waveOutGetNumDevs)},
    {"waveOutGetDevCapsA", reinterpret_cast<void*>(&waveOutGetDevCapsA)},
    {"waveOutOpen", reinterpret_cast<void*>(&waveOutOpen)},
    {"waveOutClose", reinterpret_cast<void*>(&waveOutClose)},
    {"waveOutPrepareHeader", reinterpret_cast<void*>(&waveOutPrepareHeader)},
    {"waveOutUnprepareHeader", reinterpret_cast<void*>(&waveOutUnprepareHeader)},
    {"waveOutWrite", reinterpret_cast<void*>(&waveOutWrite)},
    {"waveOutReset", reinterpret_cast<void*>(&waveOutReset)},
    {"waveOutSetPlaybackRate", reinterpret_cast<void*>(&waveOutSetPlaybackRate)},
    {"waveOutGetErrorTextA", reinterpret_cast<void*>(&waveOutGetErrorTextA)},
};

const Builtin builtins[] = {
    {"WINMM.DLL", winmm_procs, std::size(winmm_procs)},
    {"Q3WOLE32.DLL", ole_utility_procs, ole_utility_proc_count},
};

// Either builtin or dl is set, not both; the lookups and FreeLibrary branch on that.
struct Module {
    std::string path;         // POSIX path of a shared object; empty for a built-in
    const Builtin* builtin = nullptr;
    void* dl = nullptr;
    // Loads of the same shared object add to this count. Each load of a built-in makes a Module of
    // its own, so its count stays at 1.
    int refs = 1;
    // The tables the library exports, when it does.
    const QuilloraResourceTable* resources = nullptr;
    // Both tables lie inside the shared object, so these pointers are good until dlclose. They
    // stay null for a built-in.
    const QuilloraOrdinalTable* ordinals = nullptr;
};

// The table is created on first use and shared by all the functions here.
HandleTable<Module>& modules() {
    static HandleTable<Module> table(HandleKind::module);
    return table;
}

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for the negative values that bytes
    // above 0x7F have where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string base_name(const std::string& path) {
    // The colon counts as a separator, so "C:winmm.dll" gives "winmm.dll". A name that ends in a
    // separator gives an empty string.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The first bytes of a regular file decide: "MZ" is a Windows executable, "\x7fELF" a
// shared object, loadable when it is whole; anything else (a folder, device, pipe or
// socket too) cannot be loaded.
enum class Kind { missing, windows, elf, damaged, other };

Kind file_kind(const std::string& posix) {
    DWORD error = 0;
    int fd = open_regular_file(posix, O_RDONLY, &error);
    if (fd < 0) return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::missing : Kind::other;
    unsigned char head[4] = {};
    // pread leaves the file offset at 0 for the check that follows. Two bytes are enough to tell
    // "MZ", while ELF needs all four; a failed or shorter read stays Kind::other.
    ssize_t n = pread(fd, head, sizeof head, 0);
    Kind kind = Kind::other;
    if (n >= 2 && head[0] == 'M' && head[1] == 'Z') kind = Kind::windows;
    else if (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        struct stat st {};
        kind = fstat(fd, &st) == 0 && shared_object_is_whole(fd, static_cast<uint64_t>(st.st_size)) ? Kind::elf
                                                                                                   : Kind::damaged;
    }
    close(fd);
    return kind;
}

// For tests: QUILLORA_HIDE_LIBRARY names a built-in library that is not offered, so that it
// is looked for as a file like any other.
bool hidden(const Builtin& b) {
    const char* env = std::getenv("QUILLORA_HIDE_LIBRARY");
    // The variable's case is ignored but the extension counts: "winmm.dll" hides WINMM.DLL,
    // "winmm" hides nothing.
    return env && upper(env) == b.name;
}

// The regular file at a POSIX path, as a Windows path.
bool regular_file(const std::string& posix, std::string* windows) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *windows = windows_from_posix(posix);
    return true;
}

// The file `name` in a Windows folder.
bool in_windows_folder(const std::string& folder, const std::string& name, std::string* found) {
    if (folder.empty()) return false;
    ResolvedPath r;
    // A root such as "C:\" already ends with the separator, so none is added.
    const std::string path = folder.back() == '\\' ? folder + name : folder + "\\" + name;
    return resolve_path(path, &r) == 0 && r.exists && regular_file(r.posix, found);
}

// Calls a folder getter that answers the length written. Zero, or a length that does not fit the
// buffer, becomes an empty string, which in_windows_folder passes over.
template <class Get> std::string folder_from(Get get) {
    char folder[MAX_PATH + 1] = "";
    const auto n = get(folder, static_cast<UINT>(sizeof folder));
    return n > 0 && n < sizeof folder ? std::string(folder) : std::string();
}

} // namespace

bool library_name_has_folder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool find_library_file(const std::string& name, std::string* found) {
    char program[MAX_PATH + 1] = "";
    const DWORD n = GetPlayerFilesFolderA(program, sizeof program);
    // The array order is the search order. The lambdas give the getters one argument order, since
    // GetCurrentDirectoryA takes the size first.
    const std::string windows_folders[] = {
        n > 0 && n < sizeof program ? std::string(program) : std::string(),
        folder_from([](LPSTR b, UINT size) { return GetSystemDirectoryA(b, size); }),
        folder_from([](LPSTR b, UINT size) { return GetWindowsDirectoryA(b, size); }),
        folder_from([](LPSTR b, UINT size) { return GetCurrentDirectoryA(size, b); }),
    };
    for (const std::string& folder : windows_folders)
        if (in_windows_folder(folder, name, found)) return true;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string list = path;
    // A single Windows folder has no ";", so a drive colon in second place also decides: "C:\LIB"
    // is a Windows list, "/usr/lib:/lib" a POSIX one.
    const bool windows_list = list.find(';') != std::string::npos || (list.size() > 1 && list[1] == ':');
    const char separator = windows_list ? ';' : ':';
    // With "/a:/b" the folders are cut at 0 to 2 and 3 to 5, then at becomes 6, past the size of
    // 5, and the loop ends.
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(separator, at);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(at, end - at);
        // Advanced before the empty-folder test, so that skipping a folder still moves on.
        at = end + 1;
        if (folder.empty()) continue;
        // In a POSIX list, folders that do not begin with "/" are skipped, and the name is
        // converted to UTF-8 before it is joined.
        if (windows_list ? in_windows_folder(folder, name, found)
                         : folder[0] == '/' && regular_file(folder + "/" + utf8_from_ansi(name), found))
            return true;
    }
    return false;
}

HMODULE LoadLibraryA(LPCSTR file_name) {
    if (!file_name || !*file_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = file_name;
    // Folders are dropped for the built-in comparison, so "c:\sys\winmm" becomes "WINMM.DLL" and
    // gets the built-in even though it names a folder.
    std::string base = upper(base_name(name));
    if (base.find('.') == std::string::npos) base += ".DLL";
    for (const Builtin& b : builtins)
        if (b.name == base && !hidden(b)) {
            auto m = std::make_unique<Module>();
            m->builtin = &b;
            return static_cast<HMODULE>(modules().add(std::move(m)));
        }
    if (!library_name_has_folder(name)) {
        std::string found;
        if (!find_library_file(name, &found)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        name = found;
    }
    std::string posix;
    std::string full;
    unsigned error = 0;
    // Three readings are tried in turn: a path that maps directly, one completed from the current
    // folder, and last a POSIX path with its backslashes turned. A name that starts with a slash
    // or backslash skips the second.
    if (auto mapped = posix_from_windows(name)) posix = *mapped;
    else if (name[0] != '/' && name[0] != '\\' && full_windows_path(name, &full, &error) && posix_from_windows(full))
        posix = *posix_from_windows(full);  // a folder relative to the current one
    else {
        posix = utf8_from_ansi(name);
        for (char& c : posix)
            if (c == '\\') c = '/';
    }
    // One library loaded twice is one module with two references.
    HMODULE found = nullptr;
    modules().for_each([&](void* h, Module* m) {
        if (!found && !m->builtin && m->path == posix) found = static_cast<HMODULE>(h);
    });
    if (found) {
        // The second load does not call dlopen again, so the single dlclose in FreeLibrary
        // balances it.
        ++modules().get(found)->refs;
        return found;
    }
    // The kind is settled before dlopen, because opening an object runs its initialisers and a
    // truncated one can fault while it is being mapped.
    switch (file_kind(posix)) {
    case Kind::missing: SetLastError(ERROR_MOD_NOT_FOUND); return nullptr;
    case Kind::damaged: platform_trace("library %s is not whole: refused", posix.c_str()); [[fallthrough]];
    case Kind::windows:
    case Kind::other: SetLastError(ERROR_BAD_EXE_FORMAT); return nullptr;
    case Kind::elf: break;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from satisfying those of libraries loaded later.
    void* dl = dlopen(posix.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto m = std::make_unique<Module>();
    m->path = posix;
    m->dl = dl;
    // dlsym answers null when the symbol is not exported, and the lookups read a null table as
    // having no entries.
    m->resources = static_cast<const QuilloraResourceTable*>(dlsym(dl, QUILLORA_RESOURCE_TABLE_SYMBOL));
    m->ordinals = static_cast<const QuilloraOrdinalTable*>(dlsym(dl, QUILLORA_ORDINAL_TABLE_SYMBOL));
    return static_cast<HMODULE>(modules().add(std::move(m)));
}

BOOL FreeLibrary(HMODULE module) {
    Module* m = modules().get(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // After two loads of one object, the first call lowers the count from 2 to 1 and keeps it
    // open; the second reaches 0 and removes it.
    if (--m->refs > 0) return TRUE;
    std::unique_ptr<Module> gone = modules().remove(module);
    // A built-in has no dl to close. For a shared object, addresses and resource handles obtained
    // from it must not be used after this.
    if (gone->dl) dlclose(gone->dl);
    return TRUE;
}

void* GetProcAddress(HMODULE module, LPCSTR name) {
    Module* m = modules().get(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An ordinal is a small number in place of a pointer, so it must be handled before strcmp or
    // dlsym would read it as text. Null also passes IS_INTRESOURCE, hence the separate test.
    // Built-ins have no ordinal table, so ordinals fail for them.
    if (name && IS_INTRESOURCE(name)) {
        const auto ordinal = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
        if (m->ordinals && ordinal != 0)
            for (size_t i = 0; i < m->ordinals->count; ++i)
                if (m->ordinals->entries[i].ordinal == ordinal && m->ordinals->entries[i].address)
                    return m->ordinals->entries[i].address;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Must return before dlsym: a built-in's dl is null, which glibc takes as a request to search
    // the program's global symbols. Names match by exact case.
    if (m->builtin) {
        for (size_t i = 0; i < m->builtin->count; ++i)
            if (std::strcmp(m->builtin->procs[i].name, name) == 0) return m->builtin->procs[i].address;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = dlsym(m->dl, name);
    if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

namespace {

// A number matches a number and a text matches a text, never one the other. Stored text is
// upper-cased here, so "Logo" matches a key whose text is "LOGO"; the key itself must already be
// in upper case.
bool key_matches(const char* stored, const ResourceKey& key) {
    if (!stored) return false;
    if (IS_INTRESOURCE(stored)) return key.number >= 0 && key.number == static_cast<int>(reinterpret_cast<uintptr_t>(stored));
    return key.number < 0 && upper(stored) == key.text;
}

} // namespace

HRSRC module_find_resource(HMODULE module, const ResourceKey& type, const ResourceKey& name) {
    Module* m = modules().get(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Tells the two errors apart: the type occurs but not with this name, or the type does not
    // occur at all.
    bool type_seen = false;
    if (m->resources)
        for (size_t i = 0; i < m->resources->count; ++i) {
            const QuilloraResource& r = m->resources->entries[i];
            if (!key_matches(r.type, type)) continue;
            type_seen = true;
            if (key_matches(r.name, name)) return reinterpret_cast<HRSRC>(const_cast<QuilloraResource*>(&r));
        }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

bool module_resource_data(const void* handle, const void** data, DWORD* size) {
    bool found = false;
    // The handle is compared with the entry addresses of the loaded tables and not dereferenced,
    // so an unknown value just finds nothing and leaves data and size untouched.
    modules().for_each([&](void*, Module* m) {
        if (found || !m->resources) return;
        const QuilloraResource* first = m->resources->entries;
        for (size_t i = 0; i < m->resources->count; ++i)
            if (handle == &first[i]) {
                *data = first[i].data;
                *size = first[i].size;
                found = true;
                return;
            }
    });
    return found;
}

} // namespace win
