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
#include "plugins/plxrt_internal.h"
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

// --- reading -----------------------------------------------------------------------------

struct Reader {
    const uint8_t* p;
    size_t left;
    std::vector<const char*> names;  // by number, 1-based

    bool take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool i32(int32_t* v) { return take(v, 4); }
};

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
        if (HRESULT hr = read_record(r, in, 0, &d)) return hr;
        if (!d) break;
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

HRESULT parse(PlxRegistry* r, const uint8_t* bytes, size_t size) {
    Reader in{bytes, size, {nullptr}};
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
        PlxSymbol* s = plx_symbol_find(r->symbols, reinterpret_cast<const char*>(in.p), true);
        if (!s) return PLX_E_MEMORY;
        s->value = number;
        in.names[number] = s->key;
        in.p += length;
        in.left -= length;
    }
    const PlxKeys& k = r->keys;
    const char* const keys[] = {k.file_list, k.kitlet_list, k.reg_list, nullptr};
    return read_list(r, in, r->dirs, keys, 0);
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
    put32(*out, 0xFFFFFFFF);
    return S_OK;
}

HRESULT plx_registry_parse_cache(PlxRegistry* r, const uint8_t* bytes, size_t size) {
    plx_registry_clear(r);
    const HRESULT hr = parse(r, bytes, size);
    if (hr) plx_registry_clear(r);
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
