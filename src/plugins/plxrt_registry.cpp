// The registry of Kitlet files: a tree of dictionaries (directories, their files, the
// Kitlets of each file and the classes each Kitlet registered) kept in lists, indexed by
// upper-cased path during a pass, and its operations.
#include "plugins/plxrt_internal.h"
#include "platform/win.h"

#include <cctype>

namespace {

// Keeps the registry tree behind a COM-style method table that the session calls. A pass has a
// fixed order: r_begin_pass indexes the known files, r_register_file and r_remove_file change the
// tree through that index, and r_reregister_changed drops the index, discards unmarked files and
// opens missing libraries. Afterwards r_call_register lets a Kitlet fill its registration list,
// and r_apply_load_control passes settings from those lists to the libraries. The enumerators and
// instance calls read the same tree without needing a pass. Entries belong to their lists, so a
// raw dictionary pointer must not be used after its entry has been taken out.
PlxRegistry* reg_of(void* self) { return static_cast<PlxRegistry*>(self); }

// A null list counts as empty, so the result of plx_child_list can be passed straight in. The walk
// cannot be stopped by f; callers that want to stop keep a result outside and skip the remaining
// items. f may take out the item it was given, but not the following one, whose node is already
// saved.
template <class F> void each(PlxList* list, F f) {
    if (!list) return;
    for (PlxListNode* n = list->head; n;) {
        PlxListNode* next = n->next;  // f may take the item out of the list
        f(static_cast<PlxDict*>(n->item));
        n = next;
    }
}

// The list under a key, made (empty) when asked and missing.
PlxList* list_under(PlxDict* d, const char* key, bool make) {
    if (PlxList* l = plx_child_list(d, key)) return l;
    if (!make) return nullptr;
    PlxList* l = plx_list_new();
    plx_dict_set_object(d, key, l);
    // The dictionary's own reference keeps the new list alive from here on, so the returned
    // pointer is borrowed and the caller must not release it.
    plx_release(l);
    return l;
}

std::string text_of(const PlxDict* d, const char* key) {
    uint32_t size = 0;
    const auto* p = static_cast<const char*>(plx_dict_bytes(d, key, &size));
    if (!p || size == 0) return {};
    // The stored size may count a terminator or lack one; strnlen stops at the first zero byte and
    // never reads past the value. Ten stored bytes with a zero at offset 5 give a string of five
    // characters.
    return std::string(p, strnlen(p, size));
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits the eight stored bytes into the low half first and the high half second, the order in
// which set_file_fields writes them. A missing value or one of another size reads as 0 and 0, not
// as an error.
void date_of(const PlxDict* d, const char* key, DWORD* low, DWORD* high) {
    uint32_t size = 0;
    const auto* p = static_cast<const uint8_t*>(plx_dict_bytes(d, key, &size));
    *low = *high = 0;
    if (p && size == 8) {
        std::memcpy(low, p, 4);
        std::memcpy(high, p + 4, 4);
    }
}

// Gives 0 for a missing value and for one that is not four bytes long, so callers cannot tell
// these from a stored 0.
int32_t int_of(const PlxDict* d, const char* key) {
    uint32_t size = 0;
    const void* p = plx_dict_bytes(d, key, &size);
    int32_t v = 0;
    if (p && size == 4) std::memcpy(&v, p, 4);
    return v;
}

// A null name leaves the file without a file_name key. full_path takes that absence as the mark of
// an entry with no path, which is how the entry for the host's own callbacks is made.
void set_file_fields(PlxRegistry* r, PlxDict* file, const char* name, DWORD low, DWORD high, int32_t os_type) {
    if (name) plx_dict_set(file, PLX_TEXT, name, 0, r->keys.file_name);
    const DWORD date[2] = {low, high};
    plx_dict_set(file, PLX_WORD64, date, 8, r->keys.date);
    plx_dict_set(file, PLX_INT32, &os_type, 4, r->keys.os_type);
}

// The directory holding a file entry.
PlxDict* directory_of(PlxRegistry* r, PlxDict* file) {
    // Entries hold no link to their parent, so the directory is found by searching every file
    // list. A file already taken out of its list gives null, which r_file_path and r_remove_file
    // turn into an error.
    PlxDict* found = nullptr;
    each(r->dirs, [&](PlxDict* dir) {
        if (!found && plx_list_index(plx_child_list(dir, r->keys.file_list), file) >= 0) found = dir;
    });
    return found;
}

// Joins the two texts with nothing between them, because dir_spec keeps its closing backslash:
// "C:\Kit\" and "a.dll" give "C:\Kit\a.dll". An empty result means an entry without a name.
std::string full_path(PlxRegistry* r, PlxDict* dir, PlxDict* file) {
    if (!plx_dict_find(file, r->keys.file_name)) return {};
    return text_of(dir, r->keys.dir_spec) + text_of(file, r->keys.file_name);
}

// Drops the Kitlets of a file: their registrations' objects and lists go, their
// libraries learn they have no entry, and the file entry is emptied.
void drop_kitlets(PlxRegistry* r, PlxDict* file) {
    each(plx_child_list(file, r->keys.kitlet_list), [&](PlxDict* kitlet) {
        // Saved instances are let go before the library reference below, since an instance still
        // runs code of its library while it is being cleaned up.
        each(plx_child_list(kitlet, r->keys.reg_list), [&](PlxDict* reg) { plx_dict_remove(reg, r->keys.saved_instance); });
        if (auto* lib = static_cast<KitletLibrary*>(plx_dict_object(kitlet, r->keys.kitlet_ref)))
            lib->vt->SetKitletEntry(lib, nullptr);
        plx_dict_clear(kitlet);
    });
    // Only the contents go; the dictionary stays in its list and at its address. r_register_file
    // relies on this to refill the same entry, and the index can go on pointing at it. The keep
    // and kitlets_added flags are lost too, so the file is treated as new.
    plx_dict_clear(file);
}

void index_file(PlxRegistry* r, PlxSymbolTable* index, PlxDict* dir, PlxDict* file) {
    const std::string path = full_path(r, dir, file);
    // Entries without a name and paths longer than 259 characters stay out of the index, so a
    // lookup by path does not find them.
    if (path.empty() || path.size() > 259) return;
    // The index stores a plain pointer and takes no reference. Upper-casing here and in indexed
    // makes "c:\kit\A.dll" and "C:\Kit\a.dll" the same key; when two entries share a key, the
    // later one replaces the earlier.
    if (PlxSymbol* s = plx_symbol_find(index, upper(path).c_str(), true)) s->value = reinterpret_cast<intptr_t>(file);
}

std::unique_ptr<PlxSymbolTable> build_index(PlxRegistry* r) {
    auto index = std::make_unique<PlxSymbolTable>();
    each(r->dirs, [&](PlxDict* dir) {
        each(plx_child_list(dir, r->keys.file_list), [&](PlxDict* file) { index_file(r, index.get(), dir, file); });
    });
    return index;
}

PlxDict* indexed(PlxSymbolTable* index, const char* path) {
    PlxSymbol* s = plx_symbol_find(index, upper(path).c_str(), false);
    // A symbol can outlive its file: r_remove_file sets the value to 0, so a found symbol may
    // still mean that no file is registered under the path.
    return s ? reinterpret_cast<PlxDict*>(s->value) : nullptr;
}

PlxDict* new_dict(PlxRegistry* r, int32_t capacity) { return plx_dict_new(r->allocator, r->symbols, capacity); }

// --- the interface ----------------------------------------------------------------------

HRESULT r_query(void* self, const IID* iid, void** out) {
    if (!out) return PLX_E_ARGUMENT;
    if (plx_same_id(iid, &IID_IUnknown) || plx_same_id(iid, &IID_IPlxRegistry)) {
        plx_add_ref(self);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return PLX_E_NO_INTERFACE;
}
ULONG r_add_ref(void* self) { return ++reg_of(self)->refs; }
ULONG r_release(void* self) {
    PlxRegistry* r = reg_of(self);
    if (--r->refs) return r->refs;
    // The tree is emptied before the list and the registry go, because drop_kitlets still needs
    // the keys in r.
    plx_registry_clear(r);
    plx_release(r->dirs);
    delete r;
    return 0;
}

HRESULT r_enum_files(void* self, PlxFileProc proc, void* context) {
    PlxRegistry* r = reg_of(self);
    HRESULT result = S_OK;
    each(r->dirs, [&](PlxDict* dir) {
        each(plx_child_list(dir, r->keys.file_list), [&](PlxDict* file) {
            // The first result other than S_OK silences the callback for all further files and is
            // returned, though the loops themselves run to their end.
            if (result) return;
            DWORD low = 0, high = 0;
            const std::string path = full_path(r, dir, file);
            if (!path.empty()) date_of(file, r->keys.date, &low, &high);
            // An entry without a path is reported as well, with an empty string and zeros for date
            // and system type, so a callback must be ready for both.
            result = proc(plx_dict_interface(file), path.c_str(), low, high, path.empty() ? 0 : int_of(file, r->keys.os_type),
                          context);
        });
    });
    return result;
}

// Visits directory, file and Kitlet in list order and calls f until it returns something other
// than S_OK, which becomes the result. An empty registry gives S_OK without a call.
template <class F> HRESULT each_kitlet(PlxRegistry* r, F f) {
    HRESULT result = S_OK;
    each(r->dirs, [&](PlxDict* dir) {
        each(plx_child_list(dir, r->keys.file_list), [&](PlxDict* file) {
            each(plx_child_list(file, r->keys.kitlet_list), [&](PlxDict* kitlet) {
                if (!result) result = f(dir, file, kitlet);
            });
        });
    });
    return result;
}

HRESULT r_enum_kitlets(void* self, PlxKitletProc proc, void* context) {
    return each_kitlet(reg_of(self), [&](PlxDict*, PlxDict* file, PlxDict* kitlet) {
        return proc(plx_dict_interface(file), plx_dict_interface(kitlet), context);
    });
}

HRESULT each_registration(PlxRegistry* r, PlxDict* kitlet, PlxRegistrationProc proc, void* context) {
    HRESULT result = S_OK;
    each(plx_child_list(kitlet, r->keys.reg_list), [&](PlxDict* reg) {
        if (result) return;
        const auto* clsid = static_cast<const CLSID*>(plx_dict_bytes(reg, r->keys.class_id, nullptr));
        const auto* iid = static_cast<const IID*>(plx_dict_bytes(reg, r->keys.interface_id, nullptr));
        // A registration lacking either id is passed over quietly, since the callback is promised
        // both pointers. They point into the dictionary and hold only while it keeps those values.
        if (clsid && iid) result = proc(plx_dict_interface(reg), clsid, iid, context);
    });
    return result;
}

HRESULT r_enum_registrations(void* self, PlxRegistrationProc proc, void* context) {
    PlxRegistry* r = reg_of(self);
    return each_kitlet(r, [&](PlxDict*, PlxDict*, PlxDict* kitlet) { return each_registration(r, kitlet, proc, context); });
}

HRESULT r_always_call_register(void* self, IPlxDictionary* kitlet) {
    PlxRegistry* r = reg_of(self);
    PlxDict* k = plx_dict_of(kitlet);
    // Only a Kitlet with a library attached is accepted; an entry still waiting for its library is
    // refused like a bad argument.
    if (!k || !plx_dict_object(k, r->keys.kitlet_ref)) return PLX_E_ARGUMENT;
    // The flag takes effect in r_reregister_changed, which discards the stored registrations so
    // that the Kitlet's Register runs again.
    plx_dict_set_flag(k, r->keys.always_register, true);
    return S_OK;
}

HRESULT r_add_registration(void* self, IPlxDictionary* kitlet, const CLSID* clsid, const IID* iid,
                           IPlxDictionary** out) {
    PlxRegistry* r = reg_of(self);
    PlxDict* k = plx_dict_of(kitlet);
    if (out) *out = nullptr;
    if (!k || !clsid || !iid || !plx_dict_object(k, r->keys.kitlet_ref)) return PLX_E_ARGUMENT;
    PlxDict* reg = new_dict(r, 6);
    if (!reg) return PLX_E_MEMORY;
    plx_dict_set(reg, PLX_GUID, clsid, 16, r->keys.class_id);
    plx_dict_set(reg, PLX_GUID, iid, 16, r->keys.interface_id);
    // The list keeps its own reference, so reg stays valid after the release below and can still
    // be handed out.
    plx_list_add(list_under(k, r->keys.reg_list, true), reg);
    plx_release(reg);
    if (out) *out = plx_dict_interface(reg);
    return S_OK;
}

HRESULT r_create_instance(void* self, IPlxDictionary* registration, const IID* iid, void** out) {
    PlxRegistry* r = reg_of(self);
    PlxDict* reg = plx_dict_of(registration);
    if (!out) return PLX_E_ARGUMENT;
    *out = nullptr;
    if (!reg) return PLX_E_ARGUMENT;
    const auto* clsid = static_cast<const CLSID*>(plx_dict_bytes(reg, r->keys.class_id, nullptr));
    const auto* own = static_cast<const IID*>(plx_dict_bytes(reg, r->keys.interface_id, nullptr));
    // A null iid is allowed when the registration names its own interface, which is then used.
    // With neither there is nothing to ask for.
    if (!clsid || (!iid && !own)) return PLX_E_ARGUMENT;
    void* object = nullptr;
    if (HRESULT hr = plxrt_create_instance(r->session, clsid, iid ? iid : own, &object)) return hr;
    auto* unknown = static_cast<IPlxUnknown*>(object);
    void* init = nullptr;
    // Taking the registration is optional: an object that does not offer this interface is
    // returned as it is. One that does must return exactly S_OK from Init, since any other value,
    // S_FALSE included, drops the object.
    if (unknown->lpVtbl->QueryInterface(object, &IID_IPlxInitFromRegistration, &init) == S_OK && init) {
        auto* i = static_cast<IPlxInitFromRegistration*>(init);
        const HRESULT hr = i->lpVtbl->Init(init, registration);
        plx_release(init);
        if (hr) {
            plx_release(object);
            return hr;
        }
    }
    *out = object;
    return S_OK;
}

HRESULT r_get_instance(void* self, IPlxDictionary* registration, const IID* iid, void** out) {
    PlxRegistry* r = reg_of(self);
    PlxDict* reg = plx_dict_of(registration);
    if (!out) return PLX_E_ARGUMENT;
    *out = nullptr;
    if (!reg) return PLX_E_ARGUMENT;
    // The first successful call stores its object in the registration and later calls share it,
    // where r_create_instance makes a new one each time. A later call may ask for another
    // interface of the same object.
    if (void* saved = plx_dict_object(reg, r->keys.saved_instance)) {
        const auto* own = static_cast<const IID*>(plx_dict_bytes(reg, r->keys.interface_id, nullptr));
        return static_cast<IPlxUnknown*>(saved)->lpVtbl->QueryInterface(saved, iid ? iid : own, out);
    }
    void* object = nullptr;
    if (HRESULT hr = r_create_instance(self, registration, iid, &object)) return hr;
    void* unknown = nullptr;
    // The object is stored by its IUnknown, from which any of its interfaces can be asked later.
    // If this query fails, the caller still gets the object but nothing is saved, and the next
    // call makes another.
    if (static_cast<IPlxUnknown*>(object)->lpVtbl->QueryInterface(object, &IID_IUnknown, &unknown) == S_OK) {
        plx_dict_set_object(reg, r->keys.saved_instance, unknown);
        plx_release(unknown);
    }
    *out = object;
    return S_OK;
}

HRESULT r_enum_folder_classes(void* self, const char* folder, int32_t depth, PlxClassProc proc, void* context) {
    PlxRegistry* r = reg_of(self);
    struct Walk {
        PlxRegistry* r;
        std::unique_ptr<PlxSymbolTable> index;
        PlxClassProc proc;
        // This index is built for the one call and is separate from r->index, so the function
        // works outside a pass and leaves a running pass alone.
        void* context;
    } walk{r, build_index(r), proc, context};
    // The lambda captures nothing, as it must to serve as a plain callback; all it needs comes
    // through the Walk pointer. Date and system type are those recorded in the registry, so the
    // values the walk reads from disk are ignored.
    return plxrt_walk_folder(folder, depth, [](const char* path, DWORD, DWORD, int32_t, void* c) -> HRESULT {
        auto* w = static_cast<Walk*>(c);
        PlxDict* file = indexed(w->index.get(), path);
        if (!file) return PLX_E_NOT_FOUND;
        DWORD low = 0, high = 0;
        date_of(file, w->r->keys.date, &low, &high);
        const int32_t os_type = int_of(file, w->r->keys.os_type);
        HRESULT result = S_OK;
        each(plx_child_list(file, w->r->keys.kitlet_list), [&](PlxDict* kitlet) {
            each(plx_child_list(kitlet, w->r->keys.reg_list), [&](PlxDict* reg) {
                if (result) return;
                const auto* clsid = static_cast<const CLSID*>(plx_dict_bytes(reg, w->r->keys.class_id, nullptr));
                const auto* iid = static_cast<const IID*>(plx_dict_bytes(reg, w->r->keys.interface_id, nullptr));
                if (!clsid || !iid) return;
                result = w->proc(path, plx_dict_interface(file), low, high, os_type, plx_dict_interface(kitlet),
                                 plx_dict_interface(reg), clsid, iid, w->context);
            });
        });
        return result;
    }, &walk);
}

HRESULT r_file_path(void* self, IPlxDictionary* file, char* buffer, uint32_t size) {
    PlxRegistry* r = reg_of(self);
    PlxDict* f = plx_dict_of(file);
    PlxDict* dir = f ? directory_of(r, f) : nullptr;
    if (!dir) return PLX_E_ARGUMENT;
    const std::string path = full_path(r, dir, f);
    // The size must include the terminator: a path of 12 characters needs a buffer of at least 13.
    // A short buffer is left untouched.
    if (!buffer || path.size() + 1 > size) return PLX_E_SIZE;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
}

HRESULT r_read_cache(void* self, const char* path, void*) { return plx_registry_read_cache(reg_of(self), path); }
HRESULT r_write_cache(void* self, const char* path, void*) { return plx_registry_write_cache(reg_of(self), path); }

HRESULT r_begin_pass(void* self) {
    PlxRegistry* r = reg_of(self);
    // Replaces any index left from before. The cache must already be read, since files added
    // without the index would not be found and would be entered twice.
    r->index = build_index(r);
    return S_OK;
}

PlxDict* directory_for(PlxRegistry* r, const std::string& folder) {
    PlxDict* found = nullptr;
    each(r->dirs, [&](PlxDict* dir) {
        uint32_t size = 0;
        const auto* text = static_cast<const char*>(plx_dict_bytes(dir, r->keys.dir_spec, &size));
        // The stored size includes the terminator, so "C:\Kit\" with 7 characters matches an
        // 8-byte value. The comparison heeds case, unlike the file index, so two spellings of one
        // folder can have separate directory entries.
        if (!found && text && size == folder.size() + 1 && std::memcmp(text, folder.c_str(), size) == 0) found = dir;
    });
    if (found) return found;
    PlxDict* dir = new_dict(r, 1);
    if (!dir) return nullptr;
    plx_dict_set(dir, PLX_BYTES, folder.c_str(), static_cast<uint32_t>(folder.size() + 1), r->keys.dir_spec);
    plx_list_add(r->dirs, dir);
    plx_release(dir);
    return dir;
}

HRESULT r_register_file(void* self, const char* path, DWORD low, DWORD high, int32_t os_type, IPlxDictionary** out) {
    PlxRegistry* r = reg_of(self);
    if (out) *out = nullptr;
    if (!r->index) return PLX_E_STATE;
    // A null path is never looked up, so each such call makes a new nameless entry in the
    // directory whose dir_spec is empty.
    PlxDict* file = path ? indexed(r->index.get(), path) : nullptr;
    if (file) {
        // A file whose date changed, either way, is read from its DLL again.
        DWORD old_low = 0, old_high = 0;
        date_of(file, r->keys.date, &old_low, &old_high);
        if (old_low != low || old_high != high) {
            // The name is copied out first because drop_kitlets empties the dictionary that holds
            // it. With an unchanged date the entry is left as it is, its system type included.
            const std::string name = text_of(file, r->keys.file_name);
            drop_kitlets(r, file);
            set_file_fields(r, file, name.c_str(), low, high, os_type);
        }
    } else {
        const std::string text = path ? path : "";
        // For "C:\Kit\a.dll" cut is 6: the folder becomes "C:\Kit\" with its backslash and the
        // name "a.dll". Without a backslash the folder is empty and the whole text is the name.
        const size_t cut = text.find_last_of('\\');
        const std::string folder = path && cut != std::string::npos ? text.substr(0, cut + 1) : std::string();
        PlxDict* dir = directory_for(r, folder);
        file = dir ? new_dict(r, 6) : nullptr;
        if (!file) return PLX_E_MEMORY;
        set_file_fields(r, file, path ? text.substr(cut == std::string::npos ? 0 : cut + 1).c_str() : nullptr, low, high,
                        os_type);
        plx_list_add(list_under(dir, r->keys.file_list, true), file);
        plx_release(file);
        // Entering the new file at once lets a second call for the same path in this pass find it.
        if (path) index_file(r, r->index.get(), dir, file);
    }
    // Must follow drop_kitlets, which clears the flag. r_reregister_changed removes every file
    // that lacks it.
    plx_dict_set_flag(file, r->keys.keep, true);
    if (out) *out = plx_dict_interface(file);
    return S_OK;
}

HRESULT r_remove_file(void* self, const char* path) {
    PlxRegistry* r = reg_of(self);
    if (!r->index) return PLX_E_STATE;
    PlxDict* file = path ? indexed(r->index.get(), path) : nullptr;
    PlxDict* dir = file ? directory_of(r, file) : nullptr;
    if (!dir) return PLX_E_NOT_FOUND;
    // Done before the entry goes, so the index keeps no pointer to it. The symbol itself stays and
    // gets a new value if the path is registered again in the same pass.
    if (PlxSymbol* s = plx_symbol_find(r->index.get(), upper(path).c_str(), false)) s->value = 0;
    drop_kitlets(r, file);
    plx_list_remove(plx_child_list(dir, r->keys.file_list), file);
    return S_OK;
}

// With a null lib the entry is a placeholder, for which r_reregister_changed opens the library
// later. A given lib is referenced by the entry; the caller keeps its own reference and must still
// release it.
HRESULT attach(PlxRegistry* r, PlxDict* file, KitletLibrary* lib, PlxDict** out) {
    PlxDict* kitlet = new_dict(r, 4);
    if (!kitlet) return PLX_E_MEMORY;
    if (lib) {
        lib->vt->SetKitletEntry(lib, kitlet);
        plx_dict_set_object(kitlet, r->keys.kitlet_ref, lib);
    }
    plx_list_add(list_under(file, r->keys.kitlet_list, true), kitlet);
    plx_release(kitlet);
    if (out) *out = kitlet;
    return S_OK;
}

HRESULT r_attach_kitlet(void* self, IPlxDictionary* file, void* library, IPlxDictionary** out) {
    PlxDict* f = plx_dict_of(file);
    if (out) *out = nullptr;
    if (!f) return PLX_E_ARGUMENT;
    PlxDict* kitlet = nullptr;
    const HRESULT hr = attach(reg_of(self), f, static_cast<KitletLibrary*>(library), &kitlet);
    if (out && kitlet) *out = plx_dict_interface(kitlet);
    return hr;
}

HRESULT r_reregister_changed(void* self, void*) {
    PlxRegistry* r = reg_of(self);
    // The loop below removes files, so the index with its plain pointers goes first. Until the
    // next r_begin_pass, r_register_file and r_remove_file answer PLX_E_STATE.
    r->index.reset();
    each(r->dirs, [&](PlxDict* dir) {
        PlxList* files = plx_child_list(dir, r->keys.file_list);
        each(files, [&](PlxDict* file) {
            if (!plx_dict_flag(file, r->keys.keep)) {
                drop_kitlets(r, file);
                plx_list_remove(files, file);
                return;
            }
            // The name is judged once per entry. The flag is set even when the file is no Kitlet
            // file, so it is not tested again until a changed date empties the entry.
            if (!plx_dict_flag(file, r->keys.kitlets_added)) {
                if (plxrt_is_kitlet_file(text_of(file, r->keys.file_name).c_str())) attach(r, file, nullptr, nullptr);
                plx_dict_set_flag(file, r->keys.kitlets_added, true);
            }
            // Kitlets are numbered in the order they were added.
            PlxList* kitlets = plx_child_list(file, r->keys.kitlet_list);
            std::vector<PlxDict*> order;
            // Inserting at the front reverses the list: with B at the head and A behind it, order
            // is A, B, and A is opened as number 0 and B as number 1. The number tells
            // plx_library_new which Kitlet of the file is meant, so it must not shift.
            each(kitlets, [&](PlxDict* k) { order.insert(order.begin(), k); });
            const std::string path = full_path(r, dir, file);
            for (size_t n = 0; n < order.size(); ++n) {
                PlxDict* kitlet = order[n];
                // Kitlets that have a library keep it, and an entry without a path has no file to
                // open. If opening fails, the entry stays without a library and is tried again in
                // the next pass.
                if (!plx_dict_object(kitlet, r->keys.kitlet_ref) && !path.empty()) {
                    KitletLibrary* lib = nullptr;
                    if (plx_library_new(r->session, path.c_str(), static_cast<int32_t>(n), &lib) == S_OK) {
                        lib->vt->SetKitletEntry(lib, kitlet);
                        plx_dict_set_object(kitlet, r->keys.kitlet_ref, lib);
                        lib->vt->Release(lib);
                    }
                }
                // Stored registrations are thrown away once per run for such a Kitlet; after a
                // successful Register the second flag protects the new ones in later passes.
                if (plx_dict_flag(kitlet, r->keys.always_register) && !plx_dict_flag(kitlet, r->keys.registered_this_run))
                    plx_dict_remove(kitlet, r->keys.reg_list);
                // Registrations that are already listed, for example from the cache, spare the
                // Kitlet its Register call.
                plx_dict_set_flag(kitlet, r->keys.needs_registration, plx_list_empty(plx_child_list(kitlet, r->keys.reg_list)));
            }
        });
    });
    return S_OK;
}

HRESULT r_call_register(void* self, IPlxDictionary* kitlet, const CLSID* clsid) {
    PlxRegistry* r = reg_of(self);
    PlxDict* k = plx_dict_of(kitlet);
    if (!k || !plx_dict_flag(k, r->keys.needs_registration)) return S_OK;
    void* object = nullptr;
    // The Kitlet's library must be in the class table by now, which is why the session calls this
    // only after building the table.
    if (HRESULT hr = plxrt_create_instance(r->session, clsid, &IID_IPlxRegister, &object)) return hr;
    auto* reg = static_cast<IPlxRegister*>(object);
    const HRESULT hr = reg->lpVtbl->Register(object, reinterpret_cast<IPlxRegistry*>(r), kitlet);
    plx_release(object);
    // A failed Register loses whatever it had added, and the empty list makes the next pass call
    // it again. The failure itself is not passed on: the result is still S_OK.
    if (hr) plx_dict_remove(k, r->keys.reg_list);
    else plx_dict_set_flag(k, r->keys.registered_this_run, true);
    return S_OK;
}

HRESULT r_apply_load_control(void* self) {
    PlxRegistry* r = reg_of(self);
    return each_kitlet(r, [&](PlxDict*, PlxDict*, PlxDict* kitlet) {
        auto* lib = static_cast<KitletLibrary*>(plx_dict_object(kitlet, r->keys.kitlet_ref));
        each(plx_child_list(kitlet, r->keys.reg_list), [&](PlxDict* reg) {
            const auto* iid = static_cast<const IID*>(plx_dict_bytes(reg, r->keys.interface_id, nullptr));
            // A Kitlet states its setting through a registration for this interface. If the
            // registration has no load_control value, int_of supplies 0.
            if (lib && iid && plx_same_id(iid, &IID_IPlxLoadControl))
                lib->vt->SetLoadControl(lib, int_of(reg, r->keys.load_control));
        });
        return S_OK;
    });
}

// The entries are matched by position to the fields of IPlxRegistryVtbl. r_get_instance and
// r_create_instance have the same signature, as do r_read_cache and r_write_cache, so swapping
// either pair would compile and silently change what callers get.
const IPlxRegistryVtbl registry_vtbl = {
    r_query,          r_add_ref,          r_release,          r_enum_files,      r_enum_kitlets,
    r_enum_registrations, r_always_call_register, r_add_registration, r_get_instance, r_create_instance,
    r_enum_folder_classes, r_file_path,    r_read_cache,       r_write_cache,     r_begin_pass,
    r_register_file,  r_remove_file,      r_attach_kitlet,    r_reregister_changed, r_call_register,
    r_apply_load_control,
};

} // namespace

// The cast does not check what is stored, so key must be one under which only lists are kept.
PlxList* plx_child_list(const PlxDict* dict, const char* key) {
    return dict ? static_cast<PlxList*>(plx_dict_object(dict, key)) : nullptr;
}

// The session's allocator must be set before this call, because it is copied here. The reference
// count starts at 1, which belongs to the session.
PlxRegistry* plx_registry_new(PlxSession* session) {
    auto* r = new PlxRegistry{&registry_vtbl, session->allocator, session, &session->symbols, 1, plx_list_new(), {}, {}};
    PlxSymbolTable* s = r->symbols;
    // The names fill PlxKeys by position, so their order must follow its fields. A swapped pair
    // would make the code read one property under the name of another.
    r->keys = PlxKeys{plx_intern(s, "DirSpec"),
                      plx_intern(s, "_rt_FileDictList"),
                      plx_intern(s, "FileName"),
                      plx_intern(s, "Date"),
                      plx_intern(s, "OsType"),
                      plx_intern(s, "FileHasKitletEntriesAdded"),
                      plx_intern(s, "_rt_KeepInCache"),
                      plx_intern(s, "_rt_KitletDictList"),
                      plx_intern(s, "KitletClassInfo"),
                      plx_intern(s, "AlwaysCallRegister"),
                      plx_intern(s, "_rt_CalledRegisterOnceThisRun"),
                      plx_intern(s, "_rt_NeedsRegistration"),
                      plx_intern(s, "_rt_KitletRef"),
                      plx_intern(s, "_rt_RegDictList"),
                      plx_intern(s, "ClassID"),
                      plx_intern(s, "InterfaceID"),
                      plx_intern(s, "_rt_SavedInstance"),
                      plx_intern(s, PLX_KEY_LOAD_CONTROL),
                      plx_intern(s, "CacheCheck")};
    return r;
}

// Libraries are told that their entries are gone before the entries are released. The directory
// list itself remains, so the registry can be used or cleared again; the session clears it before
// giving up its reference, and r_release then clears it once more.
void plx_registry_clear(PlxRegistry* r) {
    each(r->dirs, [&](PlxDict* dir) {
        each(plx_child_list(dir, r->keys.file_list), [&](PlxDict* file) { drop_kitlets(r, file); });
    });
    plx_list_clear(r->dirs);
}
