// The registry's cache file: the symbol table of key names and the tree of dictionaries,
// written at the end of a session and read at its first pass so that unchanged Kitlets
// are neither loaded nor registered again.
//
// Layout (little-endian): the 16 bytes "PlxCacheWin32_32"; u32 N and N names {u32
// number 1..N; u16 length with the zero; the bytes}; then the tree: each directory's
// record, its files' records, each file's Kitlets, each Kitlet's registrations, every
// list closed by an end marker (i32 -1). A record is {i32 E; i32 capacity; E entries
// {u32 key number; u32 value word; u16 size; u8 type; u8 uses}; then the values that do
// not fit in the word, a nested dictionary as a record of its own}. Run-time keys
// ("_rt_") and object references are not written.
//
// The last directory record is the check: a directory without a folder ("DirSpec" of one
// zero byte, no files) whose "CacheCheck" (type 4) is the CRC-32 of every byte before the
// record. A reader that knows nothing of it sees one more empty directory. Reading
// answers 0x80040053 and leaves an empty registry when the check is missing or wrong, or
// when the tree lacks what its levels need (below), so that one damaged byte makes every
// Kitlet load and register afresh instead of leaving a wrong entry that is written back.
#include "plugins/plxrt_internal.h"
#include "base/util.h"
#include "platform/win.h"

#include <algorithm>

namespace {

constexpr char kSignature[16] = {'P', 'l', 'x', 'C', 'a', 'c', 'h', 'e', 'W', 'i', 'n', '3', '2', '_', '3', '2'};
// Nested dictionaries go at most this deep below a tree record.
constexpr int kMaxNesting = 4;

// --- writing -----------------------------------------------------------------------------

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

bool kept(const PlxDictEntry& e) { return e.type != PLX_OBJECT && std::strncmp(e.key, "_rt_", 4) != 0; }

int32_t number_of(const char* key) { return static_cast<int32_t>(plx_symbol_of(key)->value); }

void put_record(std::vector<uint8_t>& out, const PlxDict* d) {
    std::vector<const PlxDictEntry*> entries;
    for (const PlxDictEntry& e : d->entries)
        if (kept(e)) entries.push_back(&e);
    // Key-number order, so that one tree always gives the same bytes.
    std::sort(entries.begin(), entries.end(),
              [](const PlxDictEntry* a, const PlxDictEntry* b) { return number_of(a->key) < number_of(b->key); });
    put32(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(static_cast<int32_t>(d->capacity)));
    for (const PlxDictEntry* e : entries) {
        put32(out, static_cast<uint32_t>(number_of(e->key)));
        uint32_t word = 0;
        if (e->type != PLX_DICTIONARY && e->size <= 4) std::memcpy(&word, &e->value, e->size);
        put32(out, word);
        put16(out, static_cast<uint16_t>(e->type == PLX_DICTIONARY ? 4 : e->size));
        out.push_back(e->type);
        out.push_back(1);
    }
    for (const PlxDictEntry* e : entries) {
        if (e->type == PLX_DICTIONARY) {
            put_record(out, reinterpret_cast<const PlxDict*>(e->value));
        } else if (e->size > 4) {
            const auto* p = reinterpret_cast<const uint8_t*>(e->value);
            out.insert(out.end(), p, p + e->size);
        }
    }
}

template <class F> void each_item(PlxList* list, F f) {
    for (PlxListNode* n = list ? list->head : nullptr; n; n = n->next) f(static_cast<PlxDict*>(n->item));
}

void put_list(std::vector<uint8_t>& out, PlxList* list, const char* const* keys, int level) {
    each_item(list, [&](PlxDict* d) {
        put_record(out, d);
        if (keys[level]) put_list(out, plx_child_list(d, keys[level]), keys, level + 1);
    });
    put32(out, 0xFFFFFFFF);
}

bool empty_folder(const PlxRegistry* r, const PlxDict* dir) {
    uint32_t size = 0;
    const auto* text = static_cast<const char*>(plx_dict_bytes(dir, r->keys.dir_spec, &size));
    return !text || size == 0 || text[0] == 0;
}

// The check record (with the CRC-32 of the bytes before it) and the end of the tree.
void put_check(std::vector<uint8_t>& out, PlxRegistry* r, uint32_t crc) {
    PlxDict* check = plx_dict_new(r->allocator, r->symbols, 2);
    const char zero = 0;
    plx_dict_set(check, PLX_BYTES, &zero, 1, r->keys.dir_spec);
    plx_dict_set(check, PLX_WORD32, &crc, 4, r->keys.cache_check);
    put_record(out, check);
    plx_release(check);
    put32(out, 0xFFFFFFFF);  // its files
    put32(out, 0xFFFFFFFF);  // the directories
}

// --- reading -----------------------------------------------------------------------------

struct Reader {
    const uint8_t* p;
    size_t left;
    std::vector<const char*> names;  // by number, 1-based
    const uint8_t* start;
    size_t last_directory = 0;       // where the last directory record begins

    bool take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool i32(int32_t* v) { return take(v, 4); }
};

// The size a value of a type has in the cache file, whose layout is the 32-bit one: a
// dictionary is stored as a 4-byte slot (its records follow), where in memory it is a
// pointer (fixed_size in plxrt_data.cpp). 0 for the types of any size.
uint32_t size_of_type(int type) {
    switch (type) {
    case PLX_DICTIONARY:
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

struct RawEntry {
    const char* key;
    uint32_t word;
    uint16_t size;
    uint8_t type;
};

// One record: a new dictionary in *out, or none at an end marker. `nesting` counts the
// nested dictionaries above it.
HRESULT read_record(PlxRegistry* r, Reader& in, int nesting, PlxDict** out) {
    *out = nullptr;
    int32_t count = 0, capacity = 0;
    if (!in.i32(&count)) return PLX_E_END;
    if (count == -1) return S_OK;
    if (!in.i32(&capacity)) return PLX_E_END;
    if (count < 0 || count > INT16_MAX || capacity < 0 || capacity > INT16_MAX) return PLX_E_IO;
    if (static_cast<size_t>(count) * 12 > in.left) return PLX_E_END;
    std::vector<RawEntry> raw(static_cast<size_t>(count));
    for (RawEntry& e : raw) {
        uint32_t number = 0;
        uint8_t uses = 0;
        in.take(&number, 4);
        in.take(&e.word, 4);
        in.take(&e.size, 2);
        in.take(&e.type, 1);
        in.take(&uses, 1);
        if (number < 1 || number >= in.names.size()) return PLX_E_STATE;
        e.key = in.names[number];
        if (e.type < 1 || e.type > 12 || e.type == PLX_OBJECT) return PLX_E_TYPE;
        const uint32_t fixed = size_of_type(e.type);
        if ((fixed && e.size != fixed) || e.size == 0) return PLX_E_SIZE;
    }
    PlxDict* d = plx_dict_new(r->allocator, r->symbols, std::max(capacity, count));
    if (!d) return PLX_E_MEMORY;
    HRESULT hr = S_OK;
    for (const RawEntry& e : raw) {
        if (e.type == PLX_DICTIONARY) {
            PlxDict* child = nullptr;
            hr = nesting >= kMaxNesting ? PLX_E_IO : read_record(r, in, nesting + 1, &child);
            if (hr == S_OK && !child) hr = PLX_E_IO;
            if (hr == S_OK) {
                hr = plx_dict_set(d, PLX_DICTIONARY, &child, sizeof child, e.key);
                plx_release(child);
            }
        } else {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&e.word);
            if (e.size > 4) {
                if (in.left < e.size) hr = PLX_E_END;
                bytes = in.p;
                in.p += hr ? 0 : e.size;
                in.left -= hr ? 0 : e.size;
            }
            if (hr == S_OK && e.type == PLX_TEXT && !std::memchr(bytes, 0, e.size)) hr = PLX_E_SIZE;
            if (hr == S_OK) hr = plx_dict_set(d, e.type, bytes, e.size, e.key);
        }
        if (hr) break;
    }
    if (hr) {
        plx_release(d);
        return hr;
    }
    // The capacity the file gave, not what the entries grew it to.
    d->capacity = static_cast<int16_t>(std::max<int32_t>(std::max(capacity, count), capacity ? 0 : 4));
    *out = d;
    return S_OK;
}

// Records until an end marker, each added to the list and followed by its own list at
// the next level; the list is reversed once complete, so the written order survives.
HRESULT read_list(PlxRegistry* r, Reader& in, PlxList* list, const char* const* keys, int level) {
    for (;;) {
        PlxDict* d = nullptr;
        const size_t at = static_cast<size_t>(in.p - in.start);
        if (HRESULT hr = read_record(r, in, 0, &d)) return hr;
        if (!d) break;
        if (level == 0) in.last_directory = at;
        plx_list_add(list, d);
        plx_release(d);
        if (keys[level]) {
            PlxList* child = plx_list_new();
            plx_dict_set_object(d, keys[level], child);
            plx_release(child);
            if (HRESULT hr = read_list(r, in, child, keys, level + 1)) return hr;
        }
    }
    plx_list_reverse(list);
    return S_OK;
}

// --- what the levels of a read tree need ------------------------------------------------

template <class F> bool all_items(PlxList* list, F f) {
    for (PlxListNode* n = list ? list->head : nullptr; n; n = n->next)
        if (!f(static_cast<PlxDict*>(n->item))) return false;
    return true;
}

bool has(const PlxDict* d, const char* key, uint8_t type) {
    const PlxDictEntry* e = key ? plx_dict_find(d, key) : nullptr;
    return e && e->type == type;
}

// A flag, when there (or when `needed`), is 0 or 1.
bool good_flag(const PlxDict* d, const char* key, bool needed) {
    const PlxDictEntry* e = plx_dict_find(d, key);
    if (!e) return !needed;
    return e->type == PLX_FLAG && (e->value & 0xFF) <= 1;
}

// A text of at least one character.
bool good_text(const PlxDict* d, const char* key) {
    uint32_t size = 0;
    const auto* text = has(d, key, PLX_TEXT) ? static_cast<const char*>(plx_dict_bytes(d, key, &size)) : nullptr;
    return text && size >= 2 && text[0];
}

// A folder: its path with the final backslash and the zero, nothing after the zero.
bool good_directory(const PlxRegistry* r, const PlxDict* dir) {
    uint32_t size = 0;
    const auto* text = has(dir, r->keys.dir_spec, PLX_BYTES)
                           ? static_cast<const char*>(plx_dict_bytes(dir, r->keys.dir_spec, &size))
                           : nullptr;
    return text && size >= 2 && text[size - 1] == 0 && text[size - 2] == '\\' && std::strlen(text) == size - 1;
}

const char* symbol(PlxSymbolTable* table, const char* name) {
    PlxSymbol* s = plx_symbol_find(table, name, false);
    return s ? s->key : nullptr;
}

// A registration names its class and interface. A transition (its interface, or the
// actor type the player lists transitions by) has what the player lists and makes it by:
// the transition interface, actor type 2 and its name; capabilities, when there, are a
// number.
bool good_registration(PlxRegistry* r, const PlxDict* reg) {
    const PlxKeys& k = r->keys;
    if (!has(reg, k.class_id, PLX_GUID) || !has(reg, k.interface_id, PLX_GUID)) return false;
    const auto* iid = static_cast<const IID*>(plx_dict_bytes(reg, k.interface_id, nullptr));
    const char* actor = symbol(r->symbols, PLX_KEY_ACTOR_TYPE);
    const char* caps = symbol(r->symbols, PLX_KEY_TRANSITION_CAPS);
    int32_t actor_type = 0;
    const bool has_actor = has(reg, actor, PLX_INT32);
    if (has_actor) std::memcpy(&actor_type, plx_dict_bytes(reg, actor, nullptr), 4);
    const bool transition = plx_same_id(iid, &IID_IPlxTransition);
    if (!transition && !(has_actor && actor_type == PLX_ACTOR_TRANSITION)) return true;
    return transition && has_actor && actor_type == PLX_ACTOR_TRANSITION &&
           good_text(reg, symbol(r->symbols, PLX_KEY_SYMBOL_STRING)) &&
           (!caps || !plx_dict_find(reg, caps) || has(reg, caps, PLX_INT32));
}

// A Kitlet's class information, when there, is whole entries ending with the terminator
// and no other; its flag is 0 or 1; its registrations are good.
bool good_kitlet(PlxRegistry* r, const PlxDict* kitlet) {
    const PlxKeys& k = r->keys;
    if (!good_flag(kitlet, k.always_register, false)) return false;
    if (plx_dict_find(kitlet, k.class_info)) {
        uint32_t size = 0;
        const void* bytes = has(kitlet, k.class_info, PLX_BYTES) ? plx_dict_bytes(kitlet, k.class_info, &size) : nullptr;
        if (!bytes || size < sizeof(PlxClassInfo) || size % sizeof(PlxClassInfo)) return false;
        const auto* classes = static_cast<const PlxClassInfo*>(bytes);
        const size_t count = size / sizeof(PlxClassInfo) - 1;
        for (size_t i = 0; i < count; ++i)
            if (plx_zero_id(&classes[i].clsid)) return false;
        if (!plx_zero_id(&classes[count].clsid)) return false;
    }
    return all_items(plx_child_list(kitlet, k.reg_list), [&](PlxDict* reg) { return good_registration(r, reg); });
}

// A file has its name (no folder in it), date and OS type; a file with Kitlets has the
// flag set that its Kitlet entries were added (else they would be added once more).
bool good_file(PlxRegistry* r, const PlxDict* file) {
    const PlxKeys& k = r->keys;
    if (!good_text(file, k.file_name) || std::strchr(static_cast<const char*>(plx_dict_bytes(file, k.file_name, nullptr)), '\\'))
        return false;
    if (!has(file, k.date, PLX_WORD64) || !has(file, k.os_type, PLX_INT32) || !good_flag(file, k.kitlets_added, false))
        return false;
    PlxList* kitlets = plx_child_list(file, k.kitlet_list);
    if (!plx_list_empty(kitlets) && !plx_dict_flag(file, k.kitlets_added)) return false;
    return all_items(kitlets, [&](PlxDict* kitlet) { return good_kitlet(r, kitlet); });
}

bool good_tree(PlxRegistry* r) {
    return all_items(r->dirs, [&](PlxDict* dir) {
        return good_directory(r, dir) &&
               all_items(plx_child_list(dir, r->keys.file_list), [&](PlxDict* file) { return good_file(r, file); });
    });
}

// The check record is the last directory, byte for byte as it is written for the CRC-32
// of the bytes before it (so that no byte of it goes unchecked either). It is taken out
// of the tree.
HRESULT take_check(PlxRegistry* r, const Reader& in) {
    if (!r->dirs->head) return PLX_E_IO;
    std::vector<uint8_t> expected;
    put_check(expected, r, util_crc32(in.start, in.last_directory));
    const size_t size = static_cast<size_t>(in.p - in.start) - in.last_directory;
    if (size != expected.size() || std::memcmp(in.start + in.last_directory, expected.data(), size) != 0) return PLX_E_IO;
    PlxListNode* last = r->dirs->head;
    while (last->next) last = last->next;
    plx_list_remove(r->dirs, last->item);
    return S_OK;
}

// `added` gets the names the file brought that the table did not hold.
HRESULT parse(PlxRegistry* r, const uint8_t* bytes, size_t size, std::vector<PlxSymbol*>* added) {
    Reader in{bytes, size, {nullptr}, bytes};
    char signature[16];
    if (!in.take(signature, 16) || std::memcmp(signature, kSignature, 16) != 0) return PLX_E_IO;
    for (PlxSymbol* head : r->symbols->buckets)
        for (PlxSymbol* s = head; s; s = s->next) s->value = 0;
    uint32_t count = 0;
    if (!in.take(&count, 4)) return PLX_E_END;
    if (static_cast<size_t>(count) * 7 > in.left) return PLX_E_END;
    in.names.resize(static_cast<size_t>(count) + 1, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t number = 0;
        uint16_t length = 0;
        if (!in.take(&number, 4) || !in.take(&length, 2)) return PLX_E_END;
        if (number < 1 || number > count || in.names[number] || length < 1 || length > PLX_SYMBOL_MAX) return PLX_E_IO;
        if (in.left < length) return PLX_E_END;
        if (in.p[length - 1] != 0 || std::memchr(in.p, 0, length) != in.p + length - 1) return PLX_E_IO;
        const char* name = reinterpret_cast<const char*>(in.p);
        PlxSymbol* s = plx_symbol_find(r->symbols, name, false);
        if (!s && (s = plx_symbol_find(r->symbols, name, true))) added->push_back(s);
        if (!s) return PLX_E_MEMORY;
        s->value = number;
        in.names[number] = s->key;
        in.p += length;
        in.left -= length;
    }
    const PlxKeys& k = r->keys;
    const char* const keys[] = {k.file_list, k.kitlet_list, k.reg_list, nullptr};
    if (HRESULT hr = read_list(r, in, r->dirs, keys, 0)) return hr;
    if (HRESULT hr = take_check(r, in)) return hr;
    return good_tree(r) ? S_OK : PLX_E_IO;
}

} // namespace

HRESULT plx_registry_cache_bytes(PlxRegistry* r, std::vector<uint8_t>* out) {
    // The Kitlets keep the class information of their libraries.
    for (KitletLibrary* lib = r->session->libraries; lib; lib = lib->next)
        if (lib->kitlet && lib->class_info) lib->vt->StoreClassInfo(lib);
    // The names are numbered in table order.
    out->assign(kSignature, kSignature + 16);
    std::vector<PlxSymbol*> nodes;
    for (PlxSymbol* head : r->symbols->buckets)
        for (PlxSymbol* s = head; s; s = s->next) nodes.push_back(s);
    put32(*out, static_cast<uint32_t>(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->value = static_cast<intptr_t>(i + 1);
        put32(*out, static_cast<uint32_t>(i + 1));
        put16(*out, static_cast<uint16_t>(nodes[i]->length));
        out->insert(out->end(), nodes[i]->key, nodes[i]->key + nodes[i]->length);
    }
    const PlxKeys& k = r->keys;
    const char* const keys[] = {k.kitlet_list, k.reg_list, nullptr};
    each_item(r->dirs, [&](PlxDict* dir) {
        if (empty_folder(r, dir)) return;
        put_record(*out, dir);
        put_list(*out, plx_child_list(dir, k.file_list), keys, 0);
    });
    put_check(*out, r, util_crc32(out->data(), out->size()));
    return S_OK;
}

HRESULT plx_registry_parse_cache(PlxRegistry* r, const uint8_t* bytes, size_t size) {
    plx_registry_clear(r);
    std::vector<PlxSymbol*> added;
    const HRESULT hr = parse(r, bytes, size, &added);
    if (hr) {
        // Names of a refused file (damaged ones among them) are not kept to be written.
        plx_registry_clear(r);
        for (PlxSymbol* s : added) plx_symbol_forget(r->symbols, s);
    }
    return hr;
}

HRESULT plx_registry_read_cache(PlxRegistry* r, const char* path) {
    plx_registry_clear(r);
    PlxFileStream stream(path, PLX_CACHE_BUFFER);
    if (HRESULT hr = stream.open(0)) return hr;
    int64_t size = 0;
    if (HRESULT hr = stream.end_position(&size)) return hr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint32_t got = 0;
    if (HRESULT hr = stream.read(bytes.data(), static_cast<uint32_t>(bytes.size()), &got)) return hr;
    stream.close();
    return plx_registry_parse_cache(r, bytes.data(), bytes.size());
}

HRESULT plx_registry_write_cache(PlxRegistry* r, const char* path) {
    std::vector<uint8_t> bytes;
    plx_registry_cache_bytes(r, &bytes);
    win::DeleteFileA(path);
    PlxFileStream stream(path, PLX_CACHE_BUFFER);
    HRESULT hr = stream.open(2);
    if (hr == S_OK) hr = stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (hr == S_OK) hr = stream.close();
    if (hr) {
        stream.close();
        win::DeleteFileA(path);
    }
    return hr;
}

HRESULT plxrt_read_cache_bytes(PlxSession* session, const uint8_t* bytes, size_t size) {
    return plx_registry_parse_cache(session->registry, bytes, size);
}
