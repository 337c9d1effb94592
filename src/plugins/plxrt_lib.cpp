// Kitlet libraries and folders: the object that stands for one Kitlet DLL (or for the
// host's own procedures) and binds its five entry points when first needed, loading the
// DLL with its own folder current; the walk over a folder tree; the Kitlet file test;
// the shared Kitlets folder named in the registry.
#include "base/trace.h"
#include "plugins/plxrt_internal.h"
#include "platform/platform.h"
#include "platform/win.h"

#include <algorithm>
#include <cctype>

namespace {

// Counts successful loads, not DLLs now held: releasing a library does not lower it, so a DLL
// loaded, freed and loaded again counts twice.
int32_t loaded_count = 0;

// Answers every interface request with a refusal, and clears the caller's pointer first so that it
// holds no stale value.
HRESULT lib_query(void*, const IID*, void** out) {
    if (out) *out = nullptr;
    return PLX_E_NO_INTERFACE;
}

// The count is a plain integer, so callers must not add and release references from two threads at
// once.
ULONG lib_add_ref(void* self) { return ++static_cast<KitletLibrary*>(self)->refs; }

// Only clears the flag: the module stays loaded and the entry pointers stay in place. The next
// bind of a DLL library looks its entries up again without a second load.
HRESULT lib_unbind(KitletLibrary* lib) {
    lib->bound = false;
    return S_OK;
}

// Gives the count that remains, or 0 once the object is gone. The last release reaches the
// allocator through the session, so the session must still be alive then.
ULONG lib_release(void* self) {
    auto* lib = static_cast<KitletLibrary*>(self);
    if (--lib->refs) return lib->refs;
    lib->options = 0;
    lib_unbind(lib);
    if (lib->module) win::FreeLibrary(lib->module);
    if (lib->class_info) {
        // The table came from this same allocator, either as a copy of the cached one or from the
        // DLL, which was handed the allocator to make it. That is why it can be freed after the
        // DLL.
        IPlxAllocator* a = plxrt_allocator(lib->session);
        a->lpVtbl->Free(a, lib->class_info);
    }
    delete lib;
    return 0;
}

// Loads the DLL with its own folder current, so that the libraries beside it are found;
// the current folder is put back afterwards.
HRESULT load_dll(KitletLibrary* lib) {
    // The module outlives an unbind, so binding again must neither take a second reference to the
    // DLL nor raise the load count.
    if (lib->module) return S_OK;
    char before[PLXRT_PATH_SIZE] = {};
    win::GetCurrentDirectoryA(sizeof before, before);
    const size_t cut = lib->path.find_last_of('\\');
    // The backslash is kept, so "C:\a.k32" gives "C:\", the root; a bare "C:" would mean the
    // current folder of that drive. A path without a backslash leaves the folder as it is.
    if (cut != std::string::npos) win::SetCurrentDirectoryA(lib->path.substr(0, cut + 1).c_str());
    lib->module = win::LoadLibraryA(lib->path.c_str());
    // Put back before the result is tested, so that a failed load restores the folder too.
    win::SetCurrentDirectoryA(before);
    if (!lib->module) {
        trace(TraceChannel::plugins, "cannot load %s", lib->path.c_str());
        return PLX_E_NOT_LOADED;
    }
    ++loaded_count;
    trace(TraceChannel::plugins, "load %s", lib->path.c_str());
    return S_OK;
}

// A name the DLL does not export leaves null in the slot, which the entry calls test before they
// use it.
template <class F> void bind_one(win::HMODULE module, const char* name, F* slot) {
    *slot = reinterpret_cast<F>(win::GetProcAddress(module, name));
}

// Each entry point is bound on its own: a missing one answers 0x8004000a for its calls
// only.
// Loads the DLL and looks its entries up: once a library's life, so kept out of line of
// the entry calls, which each bind first.
[[gnu::noinline, gnu::cold]] HRESULT bind_entries(KitletLibrary* lib) {
    // A failed load leaves the library unbound, so the next call that needs an entry tries the
    // load again.
    if (HRESULT hr = load_dll(lib)) return hr;
    lib->bound = true;
    bind_one(lib->module, "DllGetClassObject", &lib->entries.get_class_object);
    bind_one(lib->module, "DllGetInterface", &lib->entries.get_interface);
    bind_one(lib->module, "DllGetClassForm", &lib->entries.get_class_form);
    bind_one(lib->module, "DllCanUnloadNow", &lib->entries.can_unload);
    bind_one(lib->module, "DllGetClassInfo", &lib->entries.get_class_info);
    return S_OK;
}

// A library made of procedures has nothing to load, so this succeeds for it even after an unbind,
// and its entry pointers still serve.
HRESULT lib_bind(KitletLibrary* lib) { return lib->bound || !lib->has_dll ? S_OK : bind_entries(lib); }

// Asks for a module as well as the flag, so a library made of procedures answers "not bound"
// although its calls work.
HRESULT lib_is_bound(KitletLibrary* lib) { return lib->module && lib->bound ? S_OK : PLX_E_NOT_BOUND; }

// Only answers the question and frees nothing. Locks count first, then an unbound library may go;
// a bound one is asked through its own entry, unless it is to be kept loaded or has no such entry,
// and both of those mean no.
HRESULT lib_can_unload(KitletLibrary* lib) {
    if (lib->locks >= 1) return PLX_E_CANNOT_UNLOAD;
    if (!lib->bound) return S_OK;
    if (!(lib->options & PLX_KEEP_LOADED) && lib->entries.can_unload) return lib->entries.can_unload();
    return PLX_E_CANNOT_UNLOAD;
}

// This and the next two calls share one pattern: bind on first use, pass a load failure on
// unchanged, refuse when this one entry is missing, else forward the arguments and the result as
// they are.
HRESULT lib_get_class_form(KitletLibrary* lib, const CLSID* clsid, size_t* size, PlxInitProc* init,
                           PlxCleanupProc* cleanup) {
    if (HRESULT hr = lib_bind(lib)) return hr;
    if (!lib->entries.get_class_form) return PLX_E_NOT_BOUND;
    return lib->entries.get_class_form(clsid, size, init, cleanup);
}

HRESULT lib_get_class_object(KitletLibrary* lib, const CLSID* clsid, const IID* iid, void** out) {
    if (HRESULT hr = lib_bind(lib)) return hr;
    if (!lib->entries.get_class_object) return PLX_E_NOT_BOUND;
    return lib->entries.get_class_object(clsid, iid, out);
}

HRESULT lib_get_interface(KitletLibrary* lib, PlxInstance* instance, const CLSID* clsid, const IID* iid,
                          void** out) {
    if (HRESULT hr = lib_bind(lib)) return hr;
    if (!lib->entries.get_interface) return PLX_E_NOT_BOUND;
    return lib->entries.get_interface(instance, clsid, iid, out);
}

// Locks are counted, so they nest and each needs its own unlock. They only make the unload
// question answer no; they neither load the DLL nor keep this object alive.
void lib_lock(KitletLibrary* lib) { ++lib->locks; }
void lib_unlock(KitletLibrary* lib) { --lib->locks; }

// Counts the entries before the one with an all-zero class id, which ends a table. The limit is
// tested before the entry is read; a table with no terminator within it gives the limit itself.
size_t table_entries(const PlxClassInfo* table, size_t limit) {
    size_t n = 0;
    while (n < limit && !plx_zero_id(&table[n].clsid)) ++n;
    return n;
}

// Tries three sources in order: the table already held, the one cached in the Kitlet entry, and
// the DLL, which is loaded only for the last. The table handed out still belongs to the library
// and is freed with it, so callers must not free it.
HRESULT lib_get_class_info(KitletLibrary* lib, PlxDict* kitlet, const PlxClassInfo** out) {
    *out = nullptr;
    if (lib->class_info) {
        *out = lib->class_info;
        return S_OK;
    }
    IPlxAllocator* a = plxrt_allocator(lib->session);
    const PlxKeys& k = lib->session->registry->keys;
    uint32_t size = 0;
    const void* cached = kitlet ? plx_dict_bytes(kitlet, k.class_info, &size) : nullptr;
    // A cached table is whole entries and ends with its terminator.
    if (cached && size >= sizeof(PlxClassInfo) && size % sizeof(PlxClassInfo) == 0) {
        const size_t count = size / sizeof(PlxClassInfo);
        auto* table = static_cast<PlxClassInfo*>(a->lpVtbl->Alloc(a, size));
        if (!table) return PLX_E_MEMORY;
        std::memcpy(table, cached, size);
        // The terminator must be the last entry and no earlier one: with 3 entries the count has
        // to be 2. An early terminator gives less and a missing one gives 3; either way the copy
        // is dropped and the DLL is asked.
        if (table_entries(table, count) == count - 1) {
            lib->class_info = table;
            // The library's copy replaces the cached bytes, so `cached` must not be used after
            // this. lib_store_class_info puts the table back under the same key.
            plx_dict_remove(kitlet, k.class_info);
            *out = table;
            return S_OK;
        }
        a->lpVtbl->Free(a, table);
    }
    if (HRESULT hr = lib_bind(lib)) return hr;
    if (!lib->entries.get_class_info) return PLX_E_NOT_BOUND;
    PlxClassInfo* table = nullptr;
    if (HRESULT hr = lib->entries.get_class_info(a, &table)) return hr;
    // A DLL that reports success but gives no table is treated as a failure, so that callers never
    // get success with a null table.
    if (!table) return PLX_E_MEMORY;
    lib->class_info = table;
    *out = table;
    return S_OK;
}

HRESULT lib_store_class_info(KitletLibrary* lib) {
    if (!lib->class_info || !lib->kitlet) return PLX_E_MEMORY;
    // The terminator is stored too, so two classes make three entries, the form lib_get_class_info
    // demands when it reads them back.
    const size_t count = table_entries(lib->class_info, 4096) + 1;
    return plx_dict_set(lib->kitlet, PLX_BYTES, lib->class_info, static_cast<uint32_t>(count * sizeof(PlxClassInfo)),
                        lib->session->registry->keys.class_info);
}

// Gives the chain heads of the whole session, not of this library. The pointer holds only until
// that vector is resized.
void* lib_class_table(KitletLibrary* lib) { return lib->session->classes.data(); }

// Does not load the DLL, so the module is null until a first bind. Each out pointer may be null
// when its value is not wanted.
HRESULT lib_module_info(KitletLibrary* lib, win::HMODULE* module, int32_t* size, int32_t* zero) {
    if (!lib->has_dll) return PLX_E_NOT_FOUND;
    if (module) *module = lib->module;
    if (size) *size = 128;
    if (zero) *zero = 0;
    return S_OK;
}

HRESULT lib_reserved16(KitletLibrary* lib) { return lib->has_dll ? S_OK : PLX_E_NOT_FOUND; }
PlxDict* lib_kitlet_entry(KitletLibrary* lib) { return lib->kitlet; }
// Takes no reference to the entry, so whoever drops the entry must clear or replace this pointer.
void lib_set_kitlet_entry(KitletLibrary* lib, PlxDict* entry) { lib->kitlet = entry; }
KitletLibrary* lib_next(KitletLibrary* lib) { return lib->next; }

// Replaces all options at once: 3 both loads now and keeps loaded, while a later 1 takes the
// keeping away. The options stay set even when the load fails and its error is returned.
HRESULT lib_set_load_control(KitletLibrary* lib, int32_t options) {
    lib->options = options;
    return options & PLX_LOAD_AT_ONCE ? lib_bind(lib) : S_OK;
}

// Filled by position, so the order must match KitletLibraryVtbl exactly. The table's address also
// serves to recognise a library in plx_library_module.
const KitletLibraryVtbl library_vtbl = {
    lib_query,          lib_add_ref,          lib_release,          lib_bind,          lib_is_bound,
    lib_unbind,         lib_can_unload,       lib_get_class_form,   lib_get_class_object,
    lib_get_interface,  lib_lock,             lib_unlock,           lib_get_class_info,
    lib_store_class_info, lib_class_table,    lib_module_info,      lib_reserved16,    lib_kitlet_entry,
    lib_set_kitlet_entry, lib_next,           lib_set_load_control,
};

KitletLibrary* make_library(PlxSession* session) {
    // Starts with two references, one for the session's list and one for the caller. The values go
    // by position, so a field added to KitletLibrary must be matched here.
    auto* lib = new KitletLibrary{&library_vtbl, 2, session->libraries, session, false, {}, nullptr, false, {}, 0,
                                  nullptr, nullptr, 0, 0, false};
    session->libraries = lib;
    return lib;
}

} // namespace

// Succeeds without looking at the file, so a wrong path shows only at the first bind. The path is
// copied and must not be null.
HRESULT plx_library_new(PlxSession* session, const char* path, int32_t index, KitletLibrary** out) {
    KitletLibrary* lib = make_library(session);
    lib->has_dll = true;
    lib->path = path;
    lib->index = index;
    *out = lib;
    return S_OK;
}

HRESULT plx_library_from_entries(PlxSession* session, const PlxEntryPoints* entries, KitletLibrary** out) {
    KitletLibrary* lib = make_library(session);
    lib->entries = *entries;
    // Set at once because lib_can_unload lets an unbound library go without asking its procedure.
    lib->bound = true;
    *out = lib;
    return S_OK;
}

int32_t plx_libraries_loaded() { return loaded_count; }

win::HMODULE plx_library_module(void* library) {
    auto* lib = static_cast<KitletLibrary*>(library);
    // Tells a library from another object by the table address in its first field. Binding here
    // means that asking for the module can load the DLL.
    if (!lib || lib->vt != &library_vtbl || !lib->has_dll || lib_bind(lib) != S_OK) return nullptr;
    return lib->module;
}

// --- folders -------------------------------------------------------------------------------

bool plxrt_is_kitlet_file(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    // A null name has length 0 and fails here too; ".k32" alone is just long enough to pass.
    if (n < 4) return false;
    const char* tail = name + n - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'k' && tail[2] == '3' && tail[3] == '2';
}

// With a trailing backslash the contents are walked; without it the path itself is the item. For
// depth 1, "C:\Kits\" gives its files and those of its direct subfolders, while "C:\Kits" spends
// that level on entering the folder and gives only its own files.
HRESULT plxrt_walk_folder(const char* path, int32_t depth, PlxWalkProc proc, void* context) {
    const std::string text = path ? path : "";
    const bool folder = !text.empty() && text.back() == '\\';
    const std::string pattern = folder ? text + "*.*" : text;
    win::WIN32_FIND_DATAA found{};
    win::HANDLE find = win::FindFirstFileA(pattern.c_str(), &found);
    // A path that is missing or cannot be opened counts as an empty walk, not as an error.
    if (find == win::INVALID_HANDLE_VALUE) return S_OK;
    HRESULT result = S_OK;
    do {
        const std::string name = found.cFileName;
        // Following these two would walk the same folder again, or climb to its parent.
        if (name == "." || name == "..") continue;
        // A shortcut (".lnk") counts as the plain file it is; the file layer itself
        // follows symbolic links to files and folders.
        const std::string full = folder ? text + name : text;
        if (found.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) {
            if (depth > 0) result = plxrt_walk_folder((full + "\\").c_str(), depth - 1, proc, context);
        } else {
            // The first answer other than S_OK stops the walk at every level and becomes the
            // result of the outermost call.
            result = proc(full.c_str(), found.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwHighDateTime, 0,
                          context);
        }
    } while (result == S_OK && win::FindNextFileA(find, &found));
    win::FindClose(find);
    return result;
}

namespace {

std::string query_text(win::HKEY key, const char* name) {
    char value[PLXRT_PATH_SIZE] = {};
    // One byte is held back, because registry text may come without its terminating zero; the
    // zeroed array then supplies it.
    win::DWORD size = sizeof value - 1, type = 0;
    // A value that is missing, too long or of another type gives empty text, which the callers
    // take as not set.
    if (win::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<win::BYTE*>(value), &size) != 0 ||
        type != win::REG_SZ)
        return {};
    return value;
}

void set_text(win::HKEY key, const char* name, const std::string& value) {
    // The size of a text value includes its terminating zero, hence the one added.
    win::RegSetValueExA(key, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                        static_cast<win::DWORD>(value.size() + 1));
}

// Long names are there when the volume's components may be longer than 12 characters.
bool long_names(const std::string& path) {
    // "D:\Kits" asks about "D:\"; a path without a drive letter is judged by the C: drive.
    const std::string root = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "\\" : "C:\\";
    win::DWORD serial = 0, longest = 0, flags = 0;
    // When the volume cannot be asked, long names are assumed.
    if (!win::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, &longest, &flags, nullptr, 0)) return true;
    // An 8.3 name takes at most 8 + 1 + 3 = 12 characters.
    return longest > 12;
}

} // namespace

// Takes the folder from the registry, or works it out and records it there for the next call.
// `create` governs only the making of folders, not these registry writes. The buffer is filled
// only on success, with a trailing backslash.
HRESULT plxrt_shared_folder(char* buffer, int32_t size, int create) {
    if (!buffer || size <= 0) return PLX_E_ARGUMENT;
    std::string folder;
    win::HKEY plx = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Zenthwick\\PLX", 0, win::KEY_READ, &plx) == 0) {
        folder = query_text(plx, "SharedKitletsDir");
        win::RegCloseKey(plx);
    }
    if (folder.empty()) {
        const bool longs = long_names("C:\\");
        win::HKEY current = nullptr;
        std::string common;
        if (win::RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                                 win::KEY_ALL_ACCESS, nullptr, &current, nullptr) == 0) {
            common = query_text(current, "CommonFilesDir");
            if (common.empty()) {
                common = std::string("C:") + (longs ? "\\Program Files\\Common Files" : "\\Progra~1\\Common~1");
                set_text(current, "CommonFilesDir", common);
            }
            win::RegCloseKey(current);
        }
        // Reached with no text when the key could not be opened; the same default then serves
        // without being recorded.
        if (common.empty()) common = std::string("C:") + (longs ? "\\Program Files\\Common Files" : "\\Progra~1\\Common~1");
        folder = common + "\\" + (longs ? "Zenthwick\\Kitlets" : "Zenthw~1\\Kitlets");
        if (win::RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Zenthwick\\PLX", 0, nullptr, 0, win::KEY_ALL_ACCESS,
                                 nullptr, &plx, nullptr) == 0) {
            set_text(plx, "SharedKitletsDir", folder);
            win::RegCloseKey(plx);
        }
    }
    // A path with spaces cannot exist on a volume of short names, so the fixed short path replaces
    // it and only the drive letter is kept.
    if (folder.find(' ') != std::string::npos && folder.size() >= 2 && folder[1] == ':' && !long_names(folder))
        folder = folder.substr(0, 1) + ":\\Progra~1\\Common~1\\Zenthw~1\\Kitlets";
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // Each folder of the path from the root down, made when missing and allowed.
    int levels = 0;
    // The search starts past "C:\", so "C:\A\B" checks "C:\A" and then "C:\A\B". A parent must
    // exist before its child can be made.
    for (size_t at = folder.find('\\', 3); levels < 256; at = folder.find('\\', at + 1), ++levels) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        const win::DWORD attributes = win::GetFileAttributesA(part.c_str());
        // The failure value has every bit set, the folder bit among them, so it must be tested for
        // on its own.
        if (attributes == 0xFFFFFFFF || !(attributes & win::FILE_ATTRIBUTE_DIRECTORY))
            if (!create || !win::CreateDirectoryA(part.c_str(), nullptr)) return PLX_E_NOT_FOUND;
        if (at == std::string::npos) break;
    }
    folder += '\\';
    // The terminating zero needs a place too: a size of 260 takes at most 259 characters, the
    // final backslash included.
    if (folder.size() >= static_cast<size_t>(size)) return PLX_E_SIZE;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return S_OK;
}
