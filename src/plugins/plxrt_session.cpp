// The Kitlet run time's session: registration passes over folders, the class table with
// its version, duplicate and wildcard rules, objects made by class and interface id, and
// the callback object by which Kitlets reach the player.
#include "base/trace.h"
#include "plugins/plxrt_internal.h"

namespace {

// Runs the session from creation to destruction and makes its objects. Between
// plxrt_begin_registration and plxrt_end_registration, folders and host callbacks are entered in
// the registry; the end call then opens libraries, builds the class table, makes the host services
// and lets Kitlets register. The class table decides which library serves a class and interface,
// both for plxrt_create_instance and for an instance asked for another interface. Its nodes borrow
// their libraries, so it is rebuilt whenever the set of libraries changes. An empty table means
// that no instances can be made yet.
constexpr size_t kPoolBlock = 0x10000;
constexpr size_t kDirect = 4096;

// --- instances made by the run time --------------------------------------------------------

HRESULT destroyed_query(void*, const IID*, void** out) {
    if (out) *out = nullptr;
    return PLX_E_DESTROYED;
}
ULONG destroyed_count(void*) { return 0; }
const IPlxUnknownVtbl destroyed_vtbl = {destroyed_query, destroyed_count, destroyed_count};

struct InstanceTail {
    PlxCleanupProc cleanup;
};

// The clean-up procedure sits before the header, where the Kitlet's data cannot reach it.
InstanceTail* tail_of(PlxInstance* instance) { return reinterpret_cast<InstanceTail*>(instance) - 1; }
// Each block starts with these 16 bytes and the instance follows. With 8-byte pointers the
// clean-up pointer fills bytes 8 to 15, directly before the header, where tail_of looks for it.
constexpr size_t kTail = 16;
static_assert(sizeof(InstanceTail) <= kTail);

// The allocator knows the block by its start, which lies kTail bytes before the instance, so the
// offset added in plxrt_create_instance is taken off again.
void free_instance(PlxInstance* instance) {
    IPlxAllocator* a = instance->allocator;
    a->lpVtbl->Free(a, reinterpret_cast<uint8_t*>(instance) - kTail);
}

HRESULT instance_query(void* self, const IID* iid, void** out);
ULONG instance_add_ref(void* self) { return ++static_cast<PlxInstance*>(self)->refs; }
ULONG instance_release(void* self) {
    auto* instance = static_cast<PlxInstance*>(self);
    if (--instance->refs) return instance->refs;
    auto* lib = static_cast<KitletLibrary*>(instance->library);
    // The count is set back to 1 while the clean-up runs. A clean-up that adds and releases a
    // reference to its own instance goes from 1 to 2 and back, and does not start the destruction
    // a second time.
    instance->refs = 1;
    // The lock covers the clean-up, which is code of the library itself.
    lib->vt->Lock(lib);
    if (PlxCleanupProc cleanup = tail_of(instance)->cleanup) cleanup(instance);
    lib->vt->Unlock(lib);
    instance->lpVtbl = &destroyed_vtbl;
    // The instance's hold on its library ends only after the clean-up has run. The memory goes
    // last, as the instance is still marked destroyed during this call.
    lib->vt->Release(lib);
    free_instance(instance);
    return 0;
}
const IPlxUnknownVtbl instance_vtbl = {instance_query, instance_add_ref, instance_release};

PlxSession* session_of(PlxInstance* instance) {
    return reinterpret_cast<PlxCallbackObject*>(instance->callback)->session;
}

HRESULT instance_query(void* self, const IID* iid, void** out) {
    auto* instance = static_cast<PlxInstance*>(self);
    if (!out || !iid) return PLX_E_ARGUMENT;
    *out = nullptr;
    // IUnknown is answered here and not by a library, so every such query returns the same
    // pointer, as COM requires for comparing objects.
    if (plx_same_id(iid, &IID_IUnknown)) {
        instance_add_ref(self);
        *out = self;
        return S_OK;
    }
    PlxSession* session = session_of(instance);
    // With a class table, the interface may come from a library other than the one that made the
    // instance, whichever the table names for this class and interface. Without a table only the
    // instance's own library is asked.
    KitletLibrary* lib = session->classes.empty() ? static_cast<KitletLibrary*>(instance->library)
                                                  : plx_find_library(session, &instance->clsid, iid, nullptr);
    if (!lib) return PLX_E_NO_INTERFACE;
    return lib->vt->GetInterface(lib, instance, &instance->clsid, iid, out);
}

// --- the class table --------------------------------------------------------------------------

uint32_t bucket_of(const CLSID* clsid, const IID* iid) { return (clsid->Data1 + iid->Data1) % PLX_CLASS_BUCKETS; }

// An entry for IClassFactory stands for the class as a whole; plxrt_create_instance looks up the
// same pair to find out who makes the class.
bool is_class_entry(const PlxClassInfo* e) { return plx_same_id(&e->iid, &IID_IClassFactory); }

// Frees the nodes only: the libraries and the entries they point to are borrowed. The vector is
// left empty, which other functions read as having no table.
void free_table(PlxSession* s) {
    for (PlxClassNode* head : s->classes)
        while (head) {
            PlxClassNode* next = head->next;
            delete head;
            head = next;
        }
    s->classes.clear();
}

// Two entries of one class and version are a duplicate worth reporting when one of their
// libraries is new to the table: a later pass meets again the duplicates of the earlier
// ones, which have been reported already.
bool new_duplicate(const KitletLibrary* a, const KitletLibrary* b) { return !a->tabled || !b->tabled; }

// Adds one entry under the version rules; answers whether a new duplicate was met.
bool add_entry(PlxSession* s, const PlxClassInfo* entry, KitletLibrary* lib) {
    bool duplicate = false;
    // Version 0 means unversioned. Such an entry neither removes others nor is removed by this
    // sweep, and only meets the comparison within its bucket further down.
    if (entry->class_version != 0) {
        // All buckets are searched because the bucket depends on the interface too, so the entries
        // of one class are spread over the table.
        for (PlxClassNode*& head : s->classes)
            for (PlxClassNode** link = &head; *link;) {
                const PlxClassInfo* old = (*link)->entry;
                if (!plx_same_id(&old->clsid, &entry->clsid) || old->class_version == 0) {
                    link = &(*link)->next;
                    continue;
                }
                // The highest class version wins for the class as a whole. With version 3 in the
                // table an entry of version 2 is refused, even for an interface that version 3
                // lacks.
                if (old->class_version > entry->class_version) return duplicate;
                // A newer version removes every older entry of the class: if version 2 offered
                // interfaces A and B and version 3 brings only A, B is gone as well. link stays
                // where it is, since it now points at the node after the removed one.
                if (old->class_version < entry->class_version) {
                    PlxClassNode* gone = *link;
                    *link = gone->next;
                    delete gone;
                    continue;
                }
                // Only the class entries are compared here, so a class offered twice with equal
                // versions is noticed whatever its other interfaces are.
                if (is_class_entry(old) && is_class_entry(entry) && old->interface_version == entry->interface_version &&
                    new_duplicate((*link)->library, lib))
                    duplicate = true;
                link = &(*link)->next;
            }
    }
    PlxClassNode*& head = s->classes[bucket_of(&entry->clsid, &entry->iid)];
    for (PlxClassNode* n = head; n; n = n->next) {
        const PlxClassInfo* old = n->entry;
        if (!plx_same_id(&old->clsid, &entry->clsid) || !plx_same_id(&old->iid, &entry->iid)) continue;
        // A higher number on either side keeps the old entry: old versions 0 and 2 stand against
        // new versions 0 and 1. Otherwise, equality included, the new entry takes over the node.
        if (old->class_version > entry->class_version || old->interface_version > entry->interface_version)
            return duplicate;
        // Equal entries count as duplicates only if both versions are set; two entries with a
        // version of 0 replace each other without a report.
        if (old->class_version == entry->class_version && old->class_version != 0 &&
            old->interface_version == entry->interface_version && old->interface_version != 0 &&
            new_duplicate(n->library, lib))
            duplicate = true;
        n->entry = entry;
        n->library = lib;
        return duplicate;
    }
    head = new PlxClassNode{head, entry, lib, entry->clsid, entry->iid};
    return duplicate;
}

void build_table(PlxSession* s) {
    free_table(s);
    // From here on the table counts as present, even if no library adds an entry.
    s->classes.assign(PLX_CLASS_BUCKETS, nullptr);
    // Oldest library first, so that a later one wins over an equal entry.
    std::vector<KitletLibrary*> order;
    for (KitletLibrary* lib = s->libraries; lib; lib = lib->next) order.insert(order.begin(), lib);
    for (KitletLibrary* lib : order) {
        const PlxClassInfo* table = nullptr;
        if (lib->vt->GetClassInfo(lib, lib->kitlet, &table) != S_OK || !table) continue;
        // A library's table ends with an entry whose class id is all zeros, so a library must
        // supply that closing entry.
        for (const PlxClassInfo* e = table; !plx_zero_id(&e->clsid); ++e)
            if (add_entry(s, e, lib)) s->duplicate = true;
    }
    // Duplicates among these libraries are not reported again by the next build, while one with a
    // library loaded later still is.
    for (KitletLibrary* lib : order) lib->tabled = true;
}

// --- the callback object ------------------------------------------------------------------

PlxCallbackObject* callback_of(void* self) { return static_cast<PlxCallbackObject*>(self); }

HRESULT cb_query(void* self, const IID* iid, void** out) {
    PlxCallbackObject* cb = callback_of(self);
    if (!out || !iid) return PLX_E_ARGUMENT;
    *out = nullptr;
    if (plx_same_id(iid, &IID_IUnknown) || plx_same_id(iid, &IID_IPlxCallback)) {
        ++cb->refs;
        *out = self;
        return S_OK;
    }
    // The host services are asked before the fallback below, so a host that offers its own
    // allocator interface takes precedence over the session's allocator. Until
    // plxrt_end_registration has made the services, only the fallback answers.
    if (cb->services && cb->services->lpVtbl->QueryInterface(cb->services, iid, out) == S_OK) return S_OK;
    if (plx_same_id(iid, &IID_IPlxAllocator)) {
        IPlxAllocator* a = cb->session->allocator;
        a->lpVtbl->AddRef(a);
        *out = a;
        return S_OK;
    }
    return PLX_E_NO_INTERFACE;
}
ULONG cb_add_ref(void* self) { return ++callback_of(self)->refs; }
ULONG cb_release(void* self) {
    PlxCallbackObject* cb = callback_of(self);
    if (--cb->refs) return cb->refs;
    if (cb->services) plx_release(cb->services);
    delete cb;
    return 0;
}
HRESULT cb_create_instance(void* self, const CLSID* clsid, const IID* iid, void** out) {
    return plxrt_create_instance(callback_of(self)->session, clsid, iid, out);
}
HRESULT cb_get_registry(void* self, IPlxRegistry** out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = plxrt_get_registry(callback_of(self)->session);
    return S_OK;
}
// Hands the result back unchanged and, on anything but S_OK, also clears the caller's output, so a
// Kitlet can do both in one return statement.
HRESULT cb_report(void*, HRESULT result, void** out) {
    if (result && out) *out = nullptr;
    return result;
}
HRESULT cb_reserved(void*) { return S_OK; }

// Matched by position to IPlxCallbackVtbl; cb_reserved only fills its slot, so it cannot be left
// out.
const IPlxCallbackVtbl callback_vtbl = {cb_query, cb_add_ref, cb_release, cb_create_instance, cb_get_registry,
                                        cb_report, cb_reserved};

// Runs a registry operation by its slot.
const IPlxRegistryVtbl* ops(PlxSession* s) { return s->registry->lpVtbl; }

} // namespace

// An exact match of class and interface comes first; only then is the interface looked up under
// the wildcard class, through which a library can serve classes it does not name. entry is written
// only on success, and the returned library is borrowed.
KitletLibrary* plx_find_library(PlxSession* s, const CLSID* clsid, const IID* iid, const PlxClassInfo** entry) {
    if (s->classes.empty()) return nullptr;
    for (PlxClassNode* n = s->classes[bucket_of(clsid, iid)]; n; n = n->next)
        if (plx_same_id(&n->clsid, clsid) && plx_same_id(&n->iid, iid)) {
            if (entry) *entry = n->entry;
            return n->library;
        }
    for (PlxClassNode* n = s->classes[bucket_of(&CLSID_PlxWildcard, iid)]; n; n = n->next)
        if (plx_same_id(&n->clsid, &CLSID_PlxWildcard) && plx_same_id(&n->iid, iid)) {
            if (entry) *entry = n->entry;
            return n->library;
        }
    return nullptr;
}

HRESULT plxrt_create_session(IPlxAllocator* allocator, const char* cache_path, const CLSID* host_class, uint32_t flags,
                             PlxSession** out) {
    *out = nullptr;
    // Refused before anything is allocated, so there is nothing to undo. host_class must not be
    // null, as it is copied below.
    if (plx_same_id(host_class, &CLSID_PlxWildcard)) return PLX_E_NO_CLASS;
    // Either way the session owns one reference to the allocator, which plxrt_destroy_session
    // gives back last.
    if (allocator) allocator->lpVtbl->AddRef(allocator);
    else allocator = plxrt_new_allocator(kPoolBlock, kDirect);
    auto* s = new PlxSession{};
    s->allocator = allocator;
    s->callback = new PlxCallbackObject{&callback_vtbl, s, nullptr, 1};
    s->host_class = *host_class;
    s->has_cache_path = cache_path != nullptr;
    if (cache_path) s->cache_path = cache_path;
    s->flags = flags;
    // Comes after the allocator is set, because the registry copies it from the session and
    // interns its keys in the session's symbols.
    s->registry = plx_registry_new(s);
    if (!(flags & PLXRT_NO_OLE)) {
        const HRESULT hr = win::CoInitialize(nullptr);
        // S_FALSE means that COM was already initialised on this thread, and it too must be
        // balanced by CoUninitialize. On other results no balancing call may be made.
        s->ole_initialised = hr == S_OK || hr == S_FALSE;
    }
    *out = s;
    return S_OK;
}

void plxrt_destroy_session(PlxSession* s) {
    if (!s) return;
    if (s->ole_initialised) win::CoUninitialize();
    if (s->progress) plx_release(s->progress);
    // The cache has to be written while the registry still has its contents, so this comes before
    // the clear below.
    if (s->has_cache_path) {
        const HRESULT hr = plx_registry_write_cache(s->registry, s->cache_path.c_str());
        trace(TraceChannel::plugins, "cache written (%d)", static_cast<int>(hr == S_OK));
    }
    // The services go first: their instance holds its library.
    if (s->callback->services) {
        plx_release(s->callback->services);
        s->callback->services = nullptr;
    }
    // Cleared explicitly because someone else may hold a reference to the registry, in which case
    // the release alone would keep the entries and their saved instances alive.
    plx_registry_clear(s->registry);
    plx_release(s->registry);
    plx_release(s->callback);
    free_table(s);
    while (KitletLibrary* lib = s->libraries) {
        // The head moves on before the release, since the library may be gone afterwards.
        s->libraries = lib->next;
        lib->vt->Release(lib);
    }
    // The pointer is kept aside because the session that holds it is deleted first.
    IPlxAllocator* a = s->allocator;
    delete s;
    a->lpVtbl->Release(a);
}

HRESULT plxrt_begin_registration(PlxSession* s) {
    if (s->registering) return PLX_E_STATE;
    s->registering = true;
    // The cache is read once per session, and a failed read is not repeated. It has to precede
    // BeginPass, which indexes only the files already in the registry.
    if (!s->cache_loaded && s->has_cache_path) {
        const HRESULT hr = ops(s)->ReadCache(s->registry, s->cache_path.c_str(), &s->symbols);
        trace(TraceChannel::plugins, "cache read (%x)", static_cast<unsigned>(hr));
        s->cache_loaded = true;
    }
    return ops(s)->BeginPass(s->registry);
}

namespace {

struct FolderPass {
    PlxSession* session;
    bool remove;
};

HRESULT folder_file(const char* path, DWORD low, DWORD high, int32_t os_type, void* context) {
    auto* pass = static_cast<FolderPass*>(context);
    PlxRegistry* r = pass->session->registry;
    if (pass->remove) {
        // The result is ignored on purpose of the walk: a file that was never registered is no
        // error when a folder is taken out.
        r->lpVtbl->RemoveFile(r, path);
        return S_OK;
    }
    return r->lpVtbl->RegisterFile(r, path, low, high, os_type, nullptr);
}

} // namespace

HRESULT plxrt_register_folder(PlxSession* s, const char* folder, int32_t depth) {
    // The registry's index exists only during a pass, and registering a file depends on it.
    if (!s->registering) return PLX_E_STATE;
    FolderPass pass{s, false};
    return plxrt_walk_folder(folder, depth, folder_file, &pass);
}

HRESULT plxrt_unregister_folder(PlxSession* s, const char* folder, int32_t depth) {
    if (!s->registering) return PLX_E_STATE;
    FolderPass pass{s, true};
    return plxrt_walk_folder(folder, depth, folder_file, &pass);
}

HRESULT plxrt_install_host_callbacks(PlxSession* s, const PlxEntryPoints* entries) {
    if (!s->registering) return PLX_E_STATE;
    IPlxDictionary* file = nullptr;
    // The null path gives a new entry without a name, under which the host's own Kitlet is
    // attached like any other.
    if (HRESULT hr = ops(s)->RegisterFile(s->registry, nullptr, 0, 0, 0, &file)) return hr;
    KitletLibrary* lib = nullptr;
    plx_library_from_entries(s, entries, &lib);
    const HRESULT hr = ops(s)->AttachKitlet(s->registry, file, lib, nullptr);
    // The registry entry holds its own reference by now, so the one from creation is given up.
    lib->vt->Release(lib);
    // The host offers no progress object, so none is shown.
    if (hr == S_OK && !s->built && !s->progress && !(s->flags & PLXRT_NO_PROGRESS)) {
        void* progress = nullptr;
        if (plxrt_create_instance(s, &s->host_class, &IID_IPlxProgress, &progress) == S_OK)
            s->progress = static_cast<IPlxUnknown*>(progress);
    }
    return hr;
}

HRESULT plxrt_end_registration(PlxSession* s, bool each_library, PlxLibraryProc proc, void* context) {
    if (!s->registering) return PLX_E_STATE;
    // Cleared first, so every return below, failures included, ends the pass and a new one can
    // begin.
    s->registering = false;
    // Comes before everything else, as it opens the libraries that the table is built from and
    // separates others from their entries.
    ops(s)->ReregisterChanged(s->registry, s);
    // Libraries without a Kitlet entry are dropped.
    for (KitletLibrary** link = &s->libraries; *link;) {
        KitletLibrary* lib = *link;
        if (lib->kitlet) {
            link = &lib->next;
            continue;
        }
        *link = lib->next;
        lib->vt->Release(lib);
    }
    s->duplicate = false;
    build_table(s);
    // The services are made anew in each pass, because the new table may name another library for
    // the host class.
    if (s->callback->services) {
        plx_release(s->callback->services);
        s->callback->services = nullptr;
    }
    void* services = nullptr;
    // Any failure here is reported as PLX_E_MEMORY, whatever the cause. The host class must
    // therefore be in the table by now.
    if (plxrt_create_instance(s, &s->host_class, &IID_IUnknown, &services) != S_OK) return PLX_E_MEMORY;
    s->callback->services = static_cast<IPlxUnknown*>(services);
    if (!plx_find_library(s, &s->host_class, &IID_IPlxMemory, nullptr)) return PLX_E_NO_MEMORY_INTERFACE;
    // Each Kitlet that needs it registers its classes.
    std::vector<std::pair<KitletLibrary*, CLSID>> registers;
    for (PlxClassNode* head : s->classes)
        for (PlxClassNode* n = head; n; n = n->next)
            if (plx_same_id(&n->entry->iid, &IID_IPlxRegister) && n->library->kitlet)
                registers.emplace_back(n->library, n->entry->clsid);
    for (auto& [lib, clsid] : registers)
        ops(s)->CallRegister(s->registry, plx_dict_interface(lib->kitlet), &clsid);
    // Follows the Register calls, since these may have just added the registrations it reads.
    ops(s)->ApplyLoadControl(s->registry);
    if (each_library && proc)
        for (KitletLibrary* lib = s->libraries; lib; lib = lib->next) proc(lib, context);
    s->built = true;
    if (s->progress) {
        plx_release(s->progress);
        s->progress = nullptr;
    }
    return S_OK;
}

HRESULT plxrt_create_instance(PlxSession* s, const CLSID* clsid, const IID* iid, void** out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = nullptr;
    // Instances can be made once the class table exists, also during the pass that
    // builds it (the host services and the register calls).
    if (s->classes.empty()) return PLX_E_STATE;
    KitletLibrary* lib = plx_find_library(s, clsid, &IID_IClassFactory, nullptr);
    // An unknown class may still be served through the wildcard fallback of plx_find_library, but
    // the wildcard id itself is not a class that can be made.
    if (!lib || plx_same_id(clsid, &CLSID_PlxWildcard)) return PLX_E_NO_CLASS;
    size_t size = 0;
    PlxInitProc init = nullptr;
    PlxCleanupProc cleanup = nullptr;
    // A library that describes a class by size and procedures has its instances built here. If it
    // gives no such form, or a size too small for the header, its class object is used further
    // down.
    if (lib->vt->GetClassForm(lib, clsid, &size, &init, &cleanup) == S_OK && size >= sizeof(PlxInstance)) {
        lib->vt->Lock(lib);
        // A class of 64 bytes takes a block of 80, with the instance at offset 16.
        auto* memory = static_cast<uint8_t*>(s->allocator->lpVtbl->Alloc(s->allocator, size + kTail));
        if (!memory) {
            lib->vt->Unlock(lib);
            return PLX_E_MEMORY;
        }
        auto* instance = reinterpret_cast<PlxInstance*>(memory + kTail);
        tail_of(instance)->cleanup = cleanup;
        instance->lpVtbl = &instance_vtbl;
        instance->library = lib;
        // This reference belongs to the instance and is given back in instance_release. The
        // callback and the allocator are stored without one, so the session has to outlive its
        // instances.
        lib->vt->AddRef(lib);
        instance->callback = reinterpret_cast<IPlxCallback*>(s->callback);
        instance->allocator = s->allocator;
        instance->clsid = *clsid;
        instance->refs = 1;
        // The count is already 1, so the procedure may add and release references. If it fails,
        // the release below still runs the clean-up, which must cope with an instance that is only
        // partly set up.
        HRESULT hr = init ? init(instance) : S_OK;
        if (hr == S_OK) hr = instance_query(instance, iid, out);
        lib->vt->Unlock(lib);
        // The instance's own reference goes: the interface holds it now, or nothing does.
        if (hr == S_OK) {
            // On success the count goes from 2 to 1, leaving the caller's reference; on failure
            // the same call takes it from 1 to 0 and destroys the instance.
            instance_release(instance);
            return S_OK;
        }
        *out = nullptr;
        instance_release(instance);
        return hr;
    }
    // The class object is asked for IClassFactory; one that offers only the run time's own
    // factory cannot make instances, which is said here, since the Kitlet then never
    // registers and its piece learns only that a Kitlet is missing.
    void* factory = nullptr;
    if (HRESULT hr = lib->vt->GetClassObject(lib, clsid, &IID_IClassFactory, &factory)) {
        trace(TraceChannel::plugins, "class %08x: its class object offers no IClassFactory (%x)",
              static_cast<unsigned>(clsid->Data1), static_cast<unsigned>(hr));
        return hr;
    }
    if (!factory) return PLX_E_NO_CLASS;
    auto* unknown = static_cast<IPlxUnknown*>(factory);
    void* own = nullptr;
    HRESULT hr;
    // The run time's own factory is preferred, as it also receives the callback object; a plain
    // class factory is called without it.
    if (unknown->lpVtbl->QueryInterface(factory, &IID_IPlxFactory, &own) == S_OK && own) {
        auto* f = static_cast<IPlxFactory*>(own);
        hr = f->lpVtbl->CreateInstance(own, reinterpret_cast<IPlxCallback*>(s->callback), nullptr, iid, out);
        plx_release(own);
    } else {
        // Describes just as much of IClassFactory as is called: the IUnknown methods, then
        // CreateInstance. This order is the binary layout and must not change.
        struct FactoryVtbl {
            PLX_UNKNOWN_METHODS
            HRESULT (*CreateInstance)(void* self, void* outer, const IID* iid, void** out);
        };
        hr = (*static_cast<const FactoryVtbl* const*>(factory))->CreateInstance(factory, nullptr, iid, out);
    }
    plx_release(factory);
    // A factory may have written something before failing, so the output is cleared again.
    if (hr) *out = nullptr;
    return hr;
}

// The caller gets a reference of its own and must release it, unlike the pointers from
// plxrt_callback and plxrt_allocator, to which no reference is added.
IPlxRegistry* plxrt_get_registry(PlxSession* s) {
    ++s->registry->refs;
    return reinterpret_cast<IPlxRegistry*>(s->registry);
}

// Reports what the latest table build found; the answer stays the same until
// plxrt_end_registration resets it.
HRESULT plxrt_registry_changed(PlxSession* s) { return s->duplicate ? HRESULT{PLX_E_DUPLICATE} : HRESULT{S_OK}; }
IPlxCallback* plxrt_callback(PlxSession* s) { return reinterpret_cast<IPlxCallback*>(s->callback); }
IPlxAllocator* plxrt_allocator(PlxSession* s) { return s->allocator; }
