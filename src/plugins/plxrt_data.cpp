// The data of the Kitlet run time: the pool allocator, the symbol tables that intern key
// names, the dictionaries of typed values and the lists of object references that make
// up the registry's tree.
#include "plugins/plxrt_internal.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace {

// --- the pool allocator ----------------------------------------------------------------
//
// Within a pool block every chunk has a 16-byte head whose first word is the chunk's size,
// head included: positive free, negative in use, 0 the end of the block. Sizes round to
// 16, so every block handed out is 16-byte aligned. A direct block has a head of 0.

constexpr size_t kHead = 16;

// The vtable pointer comes first because the pool is handed out cast to IPlxAllocator*. The pool
// owns both kinds of memory listed here and frees them when its last reference goes.
struct Pool {
    const IPlxAllocatorVtbl* lpVtbl;
    ULONG refs;
    size_t block_size;
    // Compared with the rounded size plus head, not with the size asked for: with a limit of 128,
    // a request for 100 bytes counts as 112 + 16 = 128 and gets a block of its own.
    size_t direct;
    std::vector<uint8_t*> blocks;
    // An index into blocks, meaningful once there is at least one. Blocks are not removed while
    // the pool lives, so it stays in range.
    size_t last = 0;  // the block where the last search stopped
    // Holds the address of the head, 16 bytes before the address the caller has, since that is
    // what std::free needs.
    std::unordered_set<uint8_t*> directs;
};

int32_t& head_at(uint8_t* p) { return *reinterpret_cast<int32_t*>(p); }

size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// The head is left at the 0 that the memset wrote; pool_free tells a direct block from a chunk by
// it.
void* direct_block(Pool* pool, size_t size) {
    const size_t total = round16(size) + kHead;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, total));
    if (!p) return nullptr;
    std::memset(p, 0, total);
    pool->directs.insert(p);
    return p + kHead;
}

// Takes `need` bytes from the block when it has a run of free chunks that long, merging
// neighbouring free chunks as it scans.
uint8_t* take_from(uint8_t* block, size_t need) {
    uint8_t* p = block;
    for (int32_t h = head_at(p); h != 0; h = head_at(p)) {
        if (h < 0) {
            p += -h;
            continue;
        }
        // Stops at a chunk in use (negative) and at the end mark (0) alike. The sum is written
        // into the first head, so the heads swallowed by it become plain free bytes.
        for (int32_t n = head_at(p + h); n > 0; n = head_at(p + h)) head_at(p) = h += n;
        if (static_cast<size_t>(h) >= need) {
            // Sizes are multiples of 16, so what would remain here is 0 or 16 bytes, a head with
            // no room behind it. The whole run is given instead: need 48 from a run of 64 takes
            // all 64.
            if (static_cast<size_t>(h) < need + 2 * kHead) {
                head_at(p) = -h;
                std::memset(p + kHead, 0, static_cast<size_t>(h) - kHead);
                return p + kHead;
            }
            // The chunk is cut from the end of the run, so the free part keeps its head and only
            // its size changes: need 48 from a run of 80 leaves 32 free at p and puts the chunk at
            // p + 32.
            head_at(p) = h - static_cast<int32_t>(need);
            uint8_t* chunk = p + (h - static_cast<int32_t>(need));
            // Freed chunks keep their old bytes, so clearing happens here; callers get zeroed
            // memory. The clearing covers the head too and must come before the head is written.
            std::memset(chunk, 0, need);
            head_at(chunk) = -static_cast<int32_t>(need);
            return chunk + kHead;
        }
        p += h;
    }
    return nullptr;
}

// With a direct limit no larger than the block size, whatever passes the first test fits a fresh
// block: need is then a multiple of 16 below the block size, so at most block_size - 16.
void* pool_alloc(void* self, size_t size) {
    auto* pool = static_cast<Pool*>(self);
    const size_t need = round16(size) + kHead;
    if (need >= pool->direct) return direct_block(pool, size);
    // The block where the last search stopped first, then the others in turn from there.
    const size_t count = pool->blocks.size();
    if (count) {
        if (uint8_t* p = take_from(pool->blocks[pool->last], need)) return p;
        for (size_t i = 1; i < count; ++i) {
            const size_t b = (pool->last + i) % count;
            if (uint8_t* p = take_from(pool->blocks[b], need)) {
                pool->last = b;
                return p;
            }
        }
    }
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, pool->block_size));
    // When no new pool block can be had, the request is still tried alone, as it may be far
    // smaller than a block.
    if (!block) return direct_block(pool, size);
    std::memset(block, 0, pool->block_size);
    // The free run stops 16 bytes short of the block's end. Those bytes stay 0 from the memset and
    // are the end mark that take_from stops at: a block of 4096 starts as one run of 4080.
    head_at(block) = static_cast<int32_t>(pool->block_size - kHead);
    pool->blocks.push_back(block);
    pool->last = pool->blocks.size() - 1;
    return take_from(block, need);
}

void pool_free(void* self, void* block) {
    if (!block) return;
    auto* pool = static_cast<Pool*>(self);
    uint8_t* p = static_cast<uint8_t*>(block) - kHead;
    const int32_t h = head_at(p);
    if (h == 0) {
        pool->directs.erase(p);
        std::free(p);
    } else if (h < 0) {
        // Only the sign changes. Joining with free neighbours is left to the next take_from that
        // scans past, so freeing costs no search.
        head_at(p) = -h;
    }
}

HRESULT pool_query(void*, const IID*, void** out) {
    if (out) *out = nullptr;
    return PLX_E_NO_INTERFACE;
}
ULONG pool_add_ref(void* self) { return ++static_cast<Pool*>(self)->refs; }
ULONG pool_release(void* self) {
    auto* pool = static_cast<Pool*>(self);
    if (--pool->refs) return pool->refs;
    // Chunks still in use go with their blocks, so whatever was allocated here must be released
    // before the last reference to the pool. Dictionaries keep the allocator pointer without
    // adding a reference.
    for (uint8_t* b : pool->blocks) std::free(b);
    for (uint8_t* d : pool->directs) std::free(d);
    delete pool;
    return 0;
}

const IPlxAllocatorVtbl pool_vtbl = {pool_query, pool_add_ref, pool_release, pool_alloc, pool_free};

} // namespace

IPlxAllocator* plxrt_new_allocator(size_t block_size, size_t direct) {
    // The block size is raised to at least 64 and rounded to 16, which the chunk arithmetic relies
    // on. The caller owns the first reference; no block is allocated until the first request.
    auto* pool = new Pool{&pool_vtbl, 1, round16(std::max<size_t>(block_size, 4 * kHead)), direct, {}, 0, {}};
    return reinterpret_cast<IPlxAllocator*>(pool);
}

// --- symbol tables ---------------------------------------------------------------------

namespace {

constexpr size_t kSymbolBlock = 4096;
constexpr size_t kSymbolOwnBlock = 256;

// Memory given out here does not move and is not reused, which lets the rest of the code compare
// key names by address. Sizes round to 8 to keep the next node aligned.
uint8_t* symbol_memory(PlxSymbolTable* t, size_t size) {
    size = (size + 7) & ~static_cast<size_t>(7);
    const bool own = size >= kSymbolOwnBlock;
    // A node that does not fit starts a new block and the rest of the old one stays unused: with
    // 4000 used, 104 more would make 4104, over 4096.
    if (own || !t->current || t->used + size > kSymbolBlock) {
        const size_t block = own ? size : kSymbolBlock;
        t->blocks.push_back(std::make_unique<uint8_t[]>(block));
        t->ranges.emplace_back(t->blocks.back().get(), block);
        // Returns before current and used are touched, so the shared block goes on being filled
        // after a large node.
        if (own) return t->blocks.back().get();
        t->current = t->blocks.back().get();
        t->used = 0;
    }
    uint8_t* p = t->current + t->used;
    t->used += size;
    return p;
}

// Judges by address alone. A pointer into the table's memory is taken to be the start of an
// interned key.
bool inside(const PlxSymbolTable* t, const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (const auto& [start, size] : t->ranges)
        if (p >= start && p < start + size) return true;
    return false;
}

} // namespace

uint32_t plx_symbol_hash(const char* key) {
    uint32_t h = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(key);
    // The closing zero is hashed as well: "a" gives 97, then 97 * 33 + 0 = 3201. Overflow wraps,
    // as the type is unsigned.
    do h = h * 33 + *p; while (*p++);
    return h;
}

PlxSymbol* plx_symbol_find(PlxSymbolTable* t, const char* name, bool add) {
    if (!name) return nullptr;
    const size_t length = std::strlen(name) + 1;
    // The limit counts the zero. A longer name gives null even when adding is asked for, which
    // plx_dict_set reports as PLX_E_MEMORY.
    if (length > PLX_SYMBOL_MAX) return nullptr;
    PlxSymbol** link = &t->buckets[plx_symbol_hash(name) % PLX_SYMBOL_BUCKETS];
    for (; *link; link = &(*link)->next)
        if (static_cast<size_t>((*link)->length) == length && std::memcmp((*link)->key, name, length) == 0) return *link;
    if (!add) return nullptr;
    // The text is stored in the node itself, so only the part before key plus the text is
    // allocated, not sizeof(PlxSymbol).
    auto* node = reinterpret_cast<PlxSymbol*>(symbol_memory(t, offsetof(PlxSymbol, key) + length));
    node->next = nullptr;
    node->value = 0;
    node->length = static_cast<int16_t>(length);
    std::memcpy(node->key, name, length);
    *link = node;
    return node;
}

const char* plx_intern(PlxSymbolTable* t, const char* name) {
    if (!name) return nullptr;
    // A key that came from this table is returned without hashing, which is the usual case for
    // names held in PlxKeys.
    if (inside(t, name)) return name;
    PlxSymbol* s = plx_symbol_find(t, name, true);
    return s ? s->key : nullptr;
}

// Only unlinks the node; its memory stays in the block. Interning the same text later gives a new
// address, so no dictionary may still hold the old key. The cache reader clears the registry
// before it calls this.
void plx_symbol_forget(PlxSymbolTable* t, PlxSymbol* node) {
    for (PlxSymbol** link = &t->buckets[plx_symbol_hash(node->key) % PLX_SYMBOL_BUCKETS]; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            return;
        }
}

// --- dictionaries ------------------------------------------------------------------------

namespace {

// The size a value of a type has in memory: a dictionary or an object is a pointer (in
// the cache file a dictionary's slot is 4 bytes, size_of_type in plxrt_cache.cpp). 0 for
// the types of any size.
uint32_t fixed_size(int32_t type) {
    switch (type) {
    case PLX_DICTIONARY:
    case PLX_OBJECT: return sizeof(void*);
    case PLX_INT32:
    case PLX_WORD32: return 4;
    case PLX_WORD64:
    case PLX_WORD64_B:
    case PLX_WORD64_C: return 8;
    case PLX_FLAG: return 1;
    case PLX_GUID:
    case PLX_WORD128: return 16;
    default: return 0;
    }
}

bool is_object(uint8_t type) { return type == PLX_DICTIONARY || type == PLX_OBJECT; }
// Objects are named separately because a pointer may be 8 bytes and would fail the size test
// although it is held in the value word.
bool is_inline(const PlxDictEntry& e) { return is_object(e.type) || e.size <= 4; }

const void* value_bytes(const PlxDictEntry& e) {
    return is_inline(e) ? static_cast<const void*>(&e.value) : reinterpret_cast<const void*>(e.value);
}

// Leaves the entry in place with a value of 0; the caller overwrites or erases it. The dictionary
// is needed for its allocator, which the larger values came from.
void release_value(PlxDict* d, PlxDictEntry& e) {
    if (is_object(e.type)) {
        if (e.value) plx_release(reinterpret_cast<void*>(e.value));
    } else if (!is_inline(e)) {
        d->allocator->lpVtbl->Free(d->allocator, reinterpret_cast<void*>(e.value));
    }
    e.value = 0;
}

// Entries are ordered by the address of the key, not by its text, so the key must be the interned
// pointer from this dictionary's table. Equal text at another address is not found.
PlxDictEntry* find_entry(PlxDict* d, const char* key) {
    auto it = std::lower_bound(d->entries.begin(), d->entries.end(), key,
                               [](const PlxDictEntry& e, const char* k) { return e.key < k; });
    return it != d->entries.end() && it->key == key ? &*it : nullptr;
}

// Looks the name up without adding it, so asking for an unknown key does not grow the symbol
// table, whose names are all written to the cache.
const char* existing_key(PlxDict* d, const char* key) {
    if (!key) return nullptr;
    PlxSymbol* s = plx_symbol_find(d->symbols, key, false);
    return s ? s->key : nullptr;
}

HRESULT d_query(void* self, const IID* iid, void** out) {
    if (!out) return PLX_E_ARGUMENT;
    if (plx_same_id(iid, &IID_IUnknown) || plx_same_id(iid, &IID_IPlxDictionary)) {
        plx_add_ref(self);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return PLX_E_NO_INTERFACE;
}
ULONG d_add_ref(void* self) { return ++static_cast<PlxDict*>(self)->refs; }
ULONG d_release(void* self) {
    auto* d = static_cast<PlxDict*>(self);
    if (--d->refs) return d->refs;
    // The values go first, while the allocator can still be reached through d. Its pointer is then
    // copied, since d cannot be read after the destructor. The object was built by placement new
    // in pool memory, so delete would not do.
    plx_dict_clear(d);
    IPlxAllocator* a = d->allocator;
    d->~PlxDict();
    a->lpVtbl->Free(a, d);
    return 0;
}

HRESULT d_reserve(void* self, int32_t count) {
    auto* d = static_cast<PlxDict*>(self);
    // Capacity is only raised, up to 32767, the largest a 16-bit field holds. It is the number
    // put_record writes, apart from the vector's own reserve.
    if (count > d->capacity) d->capacity = static_cast<int16_t>(std::min<int32_t>(count, INT16_MAX));
    d->entries.reserve(static_cast<size_t>(std::max(count, 0)));
    return S_OK;
}

HRESULT d_new_dictionary(void* self, IPlxDictionary** out, const char* key) {
    auto* d = static_cast<PlxDict*>(self);
    if (!out || !key) return PLX_E_ARGUMENT;
    *out = nullptr;
    PlxDict* child = plx_dict_new(d->allocator, d->symbols, 4);
    if (!child) return PLX_E_MEMORY;
    HRESULT hr = plx_dict_set(d, PLX_DICTIONARY, &child, sizeof child, key);
    // Setting the entry took a reference, so this drops the one from creation: the child now lives
    // by its parent alone, and *out is borrowed. If the set failed, this destroys the child.
    d_release(child);
    if (hr == S_OK) *out = plx_dict_interface(child);
    return hr;
}

HRESULT d_get(void* self, int32_t type, void* buffer, uint32_t size, const char* key) {
    auto* d = static_cast<PlxDict*>(self);
    const char* k = existing_key(d, key);
    const PlxDictEntry* e = k ? find_entry(d, k) : nullptr;
    if (!e) return PLX_E_NO_KEY;
    if (e->type != type) return PLX_E_TYPE;
    if (!buffer || size < e->size) return PLX_E_SIZE;
    // For a dictionary or an object this copies the pointer and adds no reference.
    std::memcpy(buffer, value_bytes(*e), e->size);
    return S_OK;
}

HRESULT d_set(void* self, int32_t type, const void* data, uint32_t size, const char* key) {
    return plx_dict_set(static_cast<PlxDict*>(self), type, data, size, key);
}

HRESULT d_remove(void* self, const char* key) { return plx_dict_remove(static_cast<PlxDict*>(self), key); }

int32_t d_count(void* self) { return static_cast<int32_t>(static_cast<PlxDict*>(self)->entries.size()); }

// The index follows key addresses, not the order of insertion, and shifts when entries are added
// or removed.
HRESULT d_entry_at(void* self, int32_t index, int32_t* type, uint32_t* size, const char** key) {
    auto* d = static_cast<PlxDict*>(self);
    if (index < 0 || static_cast<size_t>(index) >= d->entries.size()) return PLX_E_ARGUMENT;
    const PlxDictEntry& e = d->entries[static_cast<size_t>(index)];
    if (type) *type = e.type;
    if (size) *size = e.size;
    if (key) *key = e.key;
    return S_OK;
}

HRESULT d_type_of(void* self, const char* key, int32_t* type, uint32_t* size) {
    auto* d = static_cast<PlxDict*>(self);
    const char* k = existing_key(d, key);
    const PlxDictEntry* e = k ? find_entry(d, k) : nullptr;
    if (!e) return PLX_E_NO_KEY;
    if (type) *type = e->type;
    if (size) *size = e->size;
    return S_OK;
}

const char* d_intern(void* self, const char* name) { return plx_intern(static_cast<PlxDict*>(self)->symbols, name); }

const IPlxDictionaryVtbl dict_vtbl = {d_query,  d_add_ref, d_release, d_reserve,  d_new_dictionary, d_get,
                                      d_set,    d_remove,  d_count,   d_entry_at, d_type_of,        d_intern};

} // namespace

PlxDict* plx_dict_new(IPlxAllocator* allocator, PlxSymbolTable* symbols, int32_t capacity) {
    void* memory = allocator->lpVtbl->Alloc(allocator, sizeof(PlxDict));
    if (!memory) return nullptr;
    // Zero or a negative capacity becomes 4. The caller owns the one reference; the allocator and
    // symbol table are borrowed and must outlive the dictionary.
    auto* d = new (memory) PlxDict{&dict_vtbl, allocator, symbols, 1, static_cast<int16_t>(capacity > 0 ? capacity : 4), {}};
    d->entries.reserve(static_cast<size_t>(d->capacity));
    return d;
}

IPlxDictionary* plx_dict_interface(PlxDict* dict) { return reinterpret_cast<IPlxDictionary*>(dict); }
PlxDict* plx_dict_of(IPlxDictionary* dict) {
    // The vtable's address shows whether the object was made here. Another implementation of the
    // interface gives null instead of a wrong cast.
    return dict && dict->lpVtbl == &dict_vtbl ? reinterpret_cast<PlxDict*>(dict) : nullptr;
}

const PlxDictEntry* plx_dict_find(const PlxDict* dict, const char* interned) {
    return find_entry(const_cast<PlxDict*>(dict), interned);
}

// Copies the bytes, or takes a reference for a dictionary or object; the caller keeps its own. An
// existing entry of any type is replaced.
HRESULT plx_dict_set(PlxDict* d, int32_t type, const void* data, uint32_t size, const char* key) {
    if (type < 1 || type > 12) return PLX_E_TYPE;
    if (!data || !key) return PLX_E_ARGUMENT;
    const uint32_t fixed = fixed_size(type);
    if (fixed && size != fixed) return PLX_E_SIZE;
    if (type == PLX_BYTES && size < 1) return PLX_E_SIZE;
    if (type == PLX_TEXT) {
        const uint32_t need = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data))) + 1;
        // Size 0 means measure the text. A larger size than needed is kept and that many bytes are
        // read: "ab" needs 3, and a size of 10 stores all 10.
        if (size == 0) size = need;
        else if (size < need) return PLX_E_SIZE;
    }
    const char* k = plx_intern(d->symbols, key);
    if (!k) return PLX_E_MEMORY;
    PlxDictEntry e{k, 0, size, static_cast<uint8_t>(type), 1};
    if (is_object(e.type)) {
        // data points to the pointer, not to the object. A null object is stored as an entry with
        // the value 0.
        void* object = *static_cast<void* const*>(data);
        if (object) plx_add_ref(object);
        e.value = reinterpret_cast<uintptr_t>(object);
    } else if (is_inline(e)) {
        std::memcpy(&e.value, data, size);
    } else {
        void* block = d->allocator->lpVtbl->Alloc(d->allocator, size);
        if (!block) return PLX_E_MEMORY;
        std::memcpy(block, data, size);
        e.value = reinterpret_cast<uintptr_t>(block);
    }
    // The new value is complete before the old one is released. Setting the same object again
    // therefore cannot drop its last reference, and a failed allocation above leaves the old value
    // in place.
    if (PlxDictEntry* old = find_entry(d, k)) {
        release_value(d, *old);
        *old = e;
        return S_OK;
    }
    // Grows in steps of 4: a fifth entry in a dictionary of 4 makes it 8. The figure matters
    // beyond memory, since it goes into the cache record.
    if (static_cast<int32_t>(d->entries.size()) >= d->capacity) d->capacity = static_cast<int16_t>(d->capacity + 4);
    auto at = std::lower_bound(d->entries.begin(), d->entries.end(), k,
                               [](const PlxDictEntry& x, const char* y) { return x.key < y; });
    // Inserting at the lower bound keeps the address order that find_entry searches by.
    d->entries.insert(at, e);
    return S_OK;
}

HRESULT plx_dict_remove(PlxDict* d, const char* key) {
    const char* k = existing_key(d, key);
    PlxDictEntry* e = k ? find_entry(d, k) : nullptr;
    if (!e) return PLX_E_NO_KEY;
    // Must come before the erase, which moves the following entries down so that e would refer to
    // another one.
    release_value(d, *e);
    d->entries.erase(d->entries.begin() + (e - d->entries.data()));
    return S_OK;
}

void plx_dict_clear(PlxDict* d) {
    // Values are released after they left the entries: a nested release may look here.
    std::vector<PlxDictEntry> entries;
    entries.swap(d->entries);
    for (PlxDictEntry& e : entries) release_value(d, e);
}

bool plx_dict_flag(const PlxDict* d, const char* key) {
    const PlxDictEntry* e = plx_dict_find(d, key);
    // A flag is one byte copied into the value word, so only that byte is tested. A missing key or
    // another type reads as false.
    return e && e->type == PLX_FLAG && (e->value & 0xFF) != 0;
}

void plx_dict_set_flag(PlxDict* d, const char* key, bool value) {
    const uint8_t v = value ? 1 : 0;
    plx_dict_set(d, PLX_FLAG, &v, 1, key);
}

// The pointer is borrowed. Null stands for a missing key, a value of another kind and a stored
// null alike.
void* plx_dict_object(const PlxDict* d, const char* key) {
    const PlxDictEntry* e = plx_dict_find(d, key);
    return e && is_object(e->type) ? reinterpret_cast<void*>(e->value) : nullptr;
}

HRESULT plx_dict_set_object(PlxDict* d, const char* key, void* object) {
    return plx_dict_set(d, PLX_OBJECT, &object, sizeof object, key);
}

// The result points into the entry itself for values up to 4 bytes, else to their pool block, so
// use it before the dictionary changes. On null, *size is left as it was; callers set it
// beforehand.
const void* plx_dict_bytes(const PlxDict* d, const char* key, uint32_t* size) {
    const PlxDictEntry* e = plx_dict_find(d, key);
    if (!e || is_object(e->type)) return nullptr;
    if (size) *size = e->size;
    return value_bytes(*e);
}

// --- lists -------------------------------------------------------------------------------

namespace {

HRESULT l_query(void*, const IID*, void** out) {
    if (out) *out = nullptr;
    return PLX_E_NO_INTERFACE;
}
ULONG l_add_ref(void* self) { return ++static_cast<PlxList*>(self)->refs; }
ULONG l_release(void* self) {
    auto* l = static_cast<PlxList*>(self);
    if (--l->refs) return l->refs;
    plx_list_clear(l);
    delete l;
    return 0;
}

const IPlxUnknownVtbl list_vtbl = {l_query, l_add_ref, l_release};

} // namespace

// The caller owns the first reference. After storing the list with plx_dict_set_object, which adds
// another, read_list releases its own.
PlxList* plx_list_new() { return new PlxList{&list_vtbl, 1, nullptr}; }

void plx_list_clear(PlxList* l) {
    PlxListNode* n = l->head;
    // The list is emptied before any item is released, so a nested release that looks at it finds
    // no half-freed nodes.
    l->head = nullptr;
    while (n) {
        PlxListNode* next = n->next;
        plx_release(n->item);
        delete n;
        n = next;
    }
}

// Adds at the front, in constant time, so the list runs from newest to oldest; read_list reverses
// it at the end to restore the file's order.
void plx_list_add(PlxList* l, void* item) {
    plx_add_ref(item);
    l->head = new PlxListNode{item, l->head};
}

// Relinks the existing nodes, so no reference count changes and node pointers stay valid.
void plx_list_reverse(PlxList* l) {
    PlxListNode* done = nullptr;
    while (l->head) {
        PlxListNode* n = l->head;
        l->head = n->next;
        n->next = done;
        done = n;
    }
    l->head = done;
}

// Removes the first node with this address and returns 0, or -1 when there is none. An item added
// twice needs two calls. Going through the link treats the head like any other node.
int32_t plx_list_remove(PlxList* l, void* item) {
    for (PlxListNode** link = &l->head; *link; link = &(*link)->next)
        if ((*link)->item == item) {
            PlxListNode* n = *link;
            *link = n->next;
            plx_release(n->item);
            delete n;
            return 0;
        }
    return -1;
}

// Counts from the head, so without a reverse the item added last has index 0.
int32_t plx_list_index(const PlxList* l, void* item) {
    int32_t i = 0;
    for (const PlxListNode* n = l->head; n; n = n->next, ++i)
        if (n->item == item) return i;
    return -1;
}

// Unlike the other list functions here, this accepts null and counts it as empty.
bool plx_list_empty(const PlxList* l) { return !l || !l->head; }
