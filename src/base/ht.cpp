#include "base/ht.h"

#include "base/bytes.h"

#include <cstring>

namespace {

constexpr int32_t LARGEST_M = 0x20000;

uint32_t rotate_right_8(uint32_t h) { return (h >> 8) | (h << 24); }

uint32_t sx(char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))); }
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Four steps of h := ror8(h) ^ c at once are h ^ rotl8(c0) ^ rotl16(c1) ^ rotl24(c2) ^ c3,
// which the processor can work out in parallel.
template <class Fold> uint32_t hash_with(const char* p, Fold fold) {
    uint32_t h = 0;
    if (!p) return 0;
    while (p[0] && p[1] && p[2] && p[3]) {
        h ^= rotl(sx(fold(p[0])), 8) ^ rotl(sx(fold(p[1])), 16) ^ rotl(sx(fold(p[2])), 24) ^ sx(fold(p[3]));
        p += 4;
    }
    for (; *p; ++p) h = rotate_right_8(h) ^ sx(fold(*p));
    return h;
}

// The table's bytes for one operation; release() afterwards.
uint8_t* acquire(const HashTable* t) {
    if (t->slots) return t->slots;
    return static_cast<uint8_t*>(win::GlobalLock(t->block));
}
void release(const HashTable* t) {
    if (!t->slots) win::GlobalUnlock(t->block);
}

bool hold(HashTable* t) {
    t->slots = static_cast<uint8_t*>(win::GlobalLock(t->block));
    return t->slots != nullptr;
}

bool is_prime(int32_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    for (int32_t d = 3; d <= n / d; d += 2)
        if (n % d == 0) return false;
    return true;
}

// The block holds one 6-byte entry per slot: the u16 value, then the u32 hash of the key
// the entry was inserted or last found under (0: not known), side by side so that one
// probe reads one place. A candidate whose known hash differs from the key's cannot be
// the key, so the owner's match is not asked.
constexpr size_t ENTRY = 6;
uint8_t* entry_at(uint8_t* block, uint32_t at) { return block + ENTRY * at; }
uint8_t* hash_at(uint8_t* block, uint32_t at) { return entry_at(block, at) + 2; }

size_t block_bytes(int32_t c) { return ENTRY * static_cast<size_t>(c); }

// Walks the probe sequence of hash h: start at h mod c, step c - 2 - (h mod (c - 2)).
// At most c slots are visited; f(slot value, slot index) answers true to stop.
template <class F> void probe(const uint8_t* slots, int32_t c, uint32_t h, F f) {
    uint32_t uc = static_cast<uint32_t>(c);
    uint32_t at = h % uc;
    uint32_t step = uc - 2 - (h % (uc - 2));
    for (int32_t i = 0; i < c; ++i) {
        if (f(get_le16(slots + ENTRY * at), at)) return;
        // (at + step) mod c, both below c.
        at += step;
        if (at >= uc) at -= uc;
    }
}

} // namespace

uint32_t ht_hash(const char* text) {
    if (!text) return 0;
    // Four characters below 0x80 at once are the little-endian word rotated left by 8.
    size_t n = std::strlen(text);
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t w = get_le32(p + i);
        if (w & 0x80808080u)
            h ^= rotl(sx(text[i]), 8) ^ rotl(sx(text[i + 1]), 16) ^ rotl(sx(text[i + 2]), 24) ^ sx(text[i + 3]);
        else
            h ^= rotl(w, 8);
    }
    for (; i < n; ++i) h = rotate_right_8(h) ^ sx(text[i]);
    return h;
}

uint32_t ht_hash_nocase(const char* text) {
    return hash_with(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
}

int32_t ht_prime_below(int32_t m) {
    if (m < 0) return 0;
    for (int32_t n = 2 * (m / 2) + 1; n >= 3; n -= 2)
        if (is_prime(n)) return n;
    return 0;
}

int32_t ht_size_for(int32_t n) {
    if (n <= 9) return 11;
    int64_t m = static_cast<int64_t>(n) * 4 / 3;
    if (m >= LARGEST_M) return 0;
    return ht_prime_below(static_cast<int32_t>(m));
}

int ht_create(HashTable* table, int32_t capacity) {
    *table = HashTable{};
    int32_t count = ht_size_for(capacity);
    if (count == 0) return 0;
    table->block = win::GlobalAlloc(win::GHND, block_bytes(count));
    if (!table->block) return 0;
    table->count = count;
    hold(table);
    return 1;
}

int ht_clone(HashTable* table, const uint8_t* slots, uint32_t bytes) {
    *table = HashTable{};
    uint32_t count = bytes / 2;
    if (!slots || count < 3 || count >= static_cast<uint32_t>(LARGEST_M)) return 0;
    table->block = win::GlobalAlloc(win::GHND, block_bytes(static_cast<int32_t>(count)));
    if (!table->block) return 0;
    table->count = static_cast<int32_t>(count);
    hold(table);
    for (uint32_t i = 0; i < count; ++i) put_le16(entry_at(table->slots, i), get_le16(slots + 2 * i));
    return 1;
}

void ht_free(HashTable* table) {
    if (table->slots) win::GlobalUnlock(table->block);
    mem_free(table->block);
    *table = HashTable{};
}

int ht_insert(HashTable* table, const char* key, uint16_t value) {
    if (value == 0 || !table->block || table->count < 3) return 0;
    uint8_t* slots = acquire(table);
    if (!slots) return 0;
    int done = 0;
    uint32_t h = ht_hash(key);
    probe(slots, table->count, h, [&](uint16_t v, uint32_t at) {
        if (v != 0) return false;
        put_le16(entry_at(slots, at), value);
        put_le32(hash_at(slots, at), h);
        done = 1;
        return true;
    });
    release(table);
    return done;
}

uint16_t ht_find(const HashTable* table, const char* key, HtMatch match, void* data) {
    if (!table->block || table->count < 3 || !match) return 0;
    uint8_t* slots = acquire(table);
    if (!slots) return 0;
    uint16_t found = 0;
    uint32_t h = ht_hash(key);
    probe(slots, table->count, h, [&](uint16_t v, uint32_t at) {
        if (v == 0) return true;
        uint8_t* known = hash_at(slots, at);
        uint32_t k = get_le32(known);
        if (k != 0 && k != h) return false;
        if (!match(key, v, data)) return false;
        if (k == 0) put_le32(known, h);
        found = v;
        return true;
    });
    release(table);
    return found;
}

int ht_set_discardable(HashTable* table, int on) {
    if (!table->block) return 0;
    int before = mem_set_discardable(table->block, on);
    if (on && table->slots) {
        win::GlobalUnlock(table->block);
        table->slots = nullptr;
    } else if (!on && !table->slots) {
        hold(table);
    }
    return before;
}

int ht_is_discarded(const HashTable* table) { return mem_is_discarded(table->block); }
