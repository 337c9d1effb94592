// The inside of the Kitlet run time: the symbol tables, dictionaries and lists of the
// registry tree, the registry, the libraries and the session.
#pragma once

#include "plugins/plxrt.h"
#include "platform/win.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline bool plx_same_id(const GUID* a, const GUID* b) { return std::memcmp(a, b, sizeof(GUID)) == 0; }
inline bool plx_zero_id(const GUID* a) {
    static const GUID zero{};
    return plx_same_id(a, &zero);
}

inline ULONG plx_add_ref(void* object) {
    return static_cast<IPlxUnknown*>(object)->lpVtbl->AddRef(object);
}
inline ULONG plx_release(void* object) {
    return static_cast<IPlxUnknown*>(object)->lpVtbl->Release(object);
}

// --- symbol tables ---------------------------------------------------------------------

// Interned names: 71 chains of nodes in pool blocks of 4096 bytes (names of 256 bytes or
// more get blocks of their own). Equal names have one address.
struct PlxSymbol {
    PlxSymbol* next;
    intptr_t value;
    int16_t length;  // with the terminating zero
    char key[1];
};

constexpr int PLX_SYMBOL_BUCKETS = 71;
constexpr int PLX_SYMBOL_MAX = 260;

struct PlxSymbolTable {
    PlxSymbol* buckets[PLX_SYMBOL_BUCKETS] = {};
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<std::pair<const uint8_t*, size_t>> ranges;
    uint8_t* current = nullptr;  // the pool block names are taken from
    size_t used = 0;             // bytes taken of it
};

uint32_t plx_symbol_hash(const char* key);
// The node of a name, made at the end of its chain when `add`; null when missing (or
// longer than 260 bytes).
PlxSymbol* plx_symbol_find(PlxSymbolTable* table, const char* name, bool add);
// The interned address of a name: a text inside the table is interned already.
const char* plx_intern(PlxSymbolTable* table, const char* name);
inline PlxSymbol* plx_symbol_of(const char* interned) {
    return reinterpret_cast<PlxSymbol*>(const_cast<char*>(interned) - offsetof(PlxSymbol, key));
}
// Takes a node out of its chain (its memory stays in the pool): nothing may use its name.
void plx_symbol_forget(PlxSymbolTable* table, PlxSymbol* node);

// --- dictionaries and lists ------------------------------------------------------------

struct PlxDictEntry {
    const char* key;
    uintptr_t value;  // the value itself (size <= 4, not type 1), else a block or an object
    uint32_t size;
    uint8_t type;
    uint8_t uses;
};

struct PlxDict {
    const IPlxDictionaryVtbl* lpVtbl;
    IPlxAllocator* allocator;
    PlxSymbolTable* symbols;
    ULONG refs;
    int16_t capacity;
    std::vector<PlxDictEntry> entries;  // sorted by key address
};

PlxDict* plx_dict_new(IPlxAllocator* allocator, PlxSymbolTable* symbols, int32_t capacity);
IPlxDictionary* plx_dict_interface(PlxDict* dict);
PlxDict* plx_dict_of(IPlxDictionary* dict);
const PlxDictEntry* plx_dict_find(const PlxDict* dict, const char* interned);
// Typed shortcuts over an interned key.
bool plx_dict_flag(const PlxDict* dict, const char* key);
void plx_dict_set_flag(PlxDict* dict, const char* key, bool value);
void* plx_dict_object(const PlxDict* dict, const char* key);
HRESULT plx_dict_set_object(PlxDict* dict, const char* key, void* object);
HRESULT plx_dict_set(PlxDict* dict, int32_t type, const void* data, uint32_t size, const char* key);
HRESULT plx_dict_remove(PlxDict* dict, const char* key);
const void* plx_dict_bytes(const PlxDict* dict, const char* key, uint32_t* size);
// Empties the dictionary, releasing its values.
void plx_dict_clear(PlxDict* dict);

// A list of object references, newest first.
struct PlxListNode {
    void* item;
    PlxListNode* next;
};
struct PlxList {
    const IPlxUnknownVtbl* lpVtbl;
    ULONG refs;
    PlxListNode* head;
};
PlxList* plx_list_new();
void plx_list_clear(PlxList* list);
void plx_list_add(PlxList* list, void* item);
void plx_list_reverse(PlxList* list);
int32_t plx_list_remove(PlxList* list, void* item);
int32_t plx_list_index(const PlxList* list, void* item);
bool plx_list_empty(const PlxList* list);

// --- libraries -------------------------------------------------------------------------

struct KitletLibrary;

// The operations of a library, slot by slot.
struct KitletLibraryVtbl {
    HRESULT (*QueryInterface)(void* self, const IID* iid, void** out);
    ULONG (*AddRef)(void* self);
    ULONG (*Release)(void* self);
    HRESULT (*Bind)(KitletLibrary* self);
    HRESULT (*IsBound)(KitletLibrary* self);
    HRESULT (*Unbind)(KitletLibrary* self);
    HRESULT (*CanUnload)(KitletLibrary* self);
    HRESULT (*GetClassForm)(KitletLibrary* self, const CLSID* clsid, size_t* size, PlxInitProc* init,
                            PlxCleanupProc* cleanup);
    HRESULT (*GetClassObject)(KitletLibrary* self, const CLSID* clsid, const IID* iid, void** out);
    HRESULT (*GetInterface)(KitletLibrary* self, PlxInstance* instance, const CLSID* clsid, const IID* iid,
                            void** out);
    void (*Lock)(KitletLibrary* self);
    void (*Unlock)(KitletLibrary* self);
    HRESULT (*GetClassInfo)(KitletLibrary* self, PlxDict* kitlet, const PlxClassInfo** out);
    HRESULT (*StoreClassInfo)(KitletLibrary* self);
    void* (*ClassTable)(KitletLibrary* self);
    HRESULT (*ModuleInfo)(KitletLibrary* self, win::HMODULE* module, int32_t* size, int32_t* zero);
    HRESULT (*Reserved16)(KitletLibrary* self);
    PlxDict* (*KitletEntry)(KitletLibrary* self);
    void (*SetKitletEntry)(KitletLibrary* self, PlxDict* entry);
    KitletLibrary* (*Next)(KitletLibrary* self);
    HRESULT (*SetLoadControl)(KitletLibrary* self, int32_t options);
};

// Load-control options.
constexpr int32_t PLX_LOAD_AT_ONCE = 1;
constexpr int32_t PLX_KEEP_LOADED = 2;

struct KitletLibrary {
    const KitletLibraryVtbl* vt;
    ULONG refs;
    KitletLibrary* next;
    PlxSession* session;
    bool has_dll;
    std::string path;      // the DLL's full path
    win::HMODULE module;
    bool bound;
    PlxEntryPoints entries;
    int32_t locks;
    PlxDict* kitlet;       // its Kitlet entry (the entry holds the reference)
    PlxClassInfo* class_info;
    int32_t options;
    int32_t index;         // of the Kitlet within its file
    bool tabled;           // its classes were in the class table a pass built before
};

// A library for a Kitlet file (not loaded yet), at the front of the session's list; the
// list holds one reference and the caller gets another.
HRESULT plx_library_new(PlxSession* session, const char* path, int32_t index, KitletLibrary** out);
// A library made of procedures.
HRESULT plx_library_from_entries(PlxSession* session, const PlxEntryPoints* entries, KitletLibrary** out);
// How often a Kitlet DLL has been loaded in this process.
int32_t plx_libraries_loaded();

// --- the registry ------------------------------------------------------------------------

struct PlxKeys {
    const char *dir_spec, *file_list, *file_name, *date, *os_type, *kitlets_added, *keep, *kitlet_list,
        *class_info, *always_register, *registered_this_run, *needs_registration, *kitlet_ref, *reg_list,
        *class_id, *interface_id, *saved_instance, *load_control, *cache_check;
};

struct PlxRegistry {
    const IPlxRegistryVtbl* lpVtbl;
    IPlxAllocator* allocator;
    PlxSession* session;
    PlxSymbolTable* symbols;
    ULONG refs;
    PlxList* dirs;
    std::unique_ptr<PlxSymbolTable> index;
    PlxKeys keys;
};

PlxRegistry* plx_registry_new(PlxSession* session);
// Drops every directory of the tree.
void plx_registry_clear(PlxRegistry* registry);
HRESULT plx_registry_read_cache(PlxRegistry* registry, const char* path);
HRESULT plx_registry_write_cache(PlxRegistry* registry, const char* path);
// The cache file's bytes of the registry's tree.
HRESULT plx_registry_cache_bytes(PlxRegistry* registry, std::vector<uint8_t>* out);
HRESULT plx_registry_parse_cache(PlxRegistry* registry, const uint8_t* bytes, size_t size);
// The list held under a key of a dictionary (null when none).
PlxList* plx_child_list(const PlxDict* dict, const char* key);

// --- the file stream ----------------------------------------------------------------------

constexpr uint32_t PLX_CACHE_BUFFER = 0x8000;

// A buffered file: mode 0 read (a read buffer), 1 read and write (both), 2 write (a write
// buffer, the file made empty). Positions count from the start of the file and reach at
// most 2^31 - 1.
class PlxFileStream {
public:
    PlxFileStream(std::string name, uint32_t buffer_size) : name_(std::move(name)), buffer_size_(buffer_size) {}
    ~PlxFileStream() { close(); }
    PlxFileStream(const PlxFileStream&) = delete;
    PlxFileStream& operator=(const PlxFileStream&) = delete;

    HRESULT open(int mode);
    HRESULT close();
    HRESULT read(void* buffer, uint32_t count, uint32_t* done);
    HRESULT write(const void* bytes, uint32_t count);
    HRESULT position(int64_t* out);
    HRESULT set_position(int64_t position);
    HRESULT end_position(int64_t* out);
    HRESULT flush();

private:
    HRESULT put(const uint8_t* p, uint32_t count);
    // Forgets the bytes read ahead, moving the file back to the first one not taken.
    HRESULT drop_read_ahead();

    std::string name_;
    uint32_t buffer_size_;
    win::HANDLE file_ = win::INVALID_HANDLE_VALUE;
    std::vector<uint8_t> read_buffer_, write_buffer_;
    uint32_t read_size_ = 0, read_at_ = 0;
    bool writes_ = false;
};

// --- the session -------------------------------------------------------------------------

// A node keeps the pair it is filed under beside its entry, so that a look-up compares
// the node itself rather than following it to the entry first.
struct PlxClassNode {
    PlxClassNode* next;
    const PlxClassInfo* entry;
    KitletLibrary* library;
    CLSID clsid;
    IID iid;
};

constexpr uint32_t PLX_CLASS_BUCKETS = 1021;

struct PlxCallbackObject {
    const IPlxCallbackVtbl* lpVtbl;
    PlxSession* session;
    IPlxUnknown* services;
    ULONG refs;
};

struct PlxSession {
    IPlxAllocator* allocator;
    PlxCallbackObject* callback;
    PlxRegistry* registry;
    CLSID host_class;
    std::vector<PlxClassNode*> classes;  // 1021 chains once a pass has ended
    std::string cache_path;
    bool has_cache_path;
    PlxSymbolTable symbols;
    KitletLibrary* libraries;
    uint32_t flags;
    IPlxUnknown* progress;
    bool built, cache_loaded, registering, duplicate;
    bool ole_initialised;  // the session initialised the component model and ends it
};

// The library of (class, interface), the wildcard class standing in when the pair is
// not there; null when none. `entry` gets the class-information entry found.
KitletLibrary* plx_find_library(PlxSession* session, const CLSID* clsid, const IID* iid, const PlxClassInfo** entry);
