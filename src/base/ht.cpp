#include "base/ht.h"

#include "base/bytes.h"

#include <cstring>

namespace {

constexpr int32_t LARGEST_M = 0x20000;

uint32_t rotate_right_8(uint32_t h) { return (h >> 8) | (h << 24); }

template <class Fold> uint32_t hash_with(const char* text, Fold fold) {
    uint32_t h = 0;
    if (!text) return 0;
    for (const char* p = text; *p; ++p)
        h = rotate_right_8(h) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(fold(*p))));
    return h;
}

bool is_prime(int32_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    for (int32_t d = 3; d <= n / d; d += 2)
        if (n % d == 0) return false;
    return true;
}

// Walks the probe sequence of hash h: start at h mod c, step c - 2 - (h mod (c - 2)).
// At most c slots are visited; f(slot value, slot index) answers true to stop.
template <class F> void probe(const uint8_t* slots, int32_t c, uint32_t h, F f) {
    uint32_t uc = static_cast<uint32_t>(c);
    uint32_t at = h % uc;
    uint32_t step = uc - 2 - (h % (uc - 2));
    for (int32_t i = 0; i < c; ++i) {
        if (f(get_le16(slots + 2 * at), at)) return;
        at = (at + step) % uc;
    }
}

} // namespace

uint32_t ht_hash(const char* text) {
    return hash_with(text, [](char c) { return c; });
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
    table->block = win::GlobalAlloc(win::GHND, static_cast<size_t>(count) * 2);
    if (!table->block) return 0;
    table->count = count;
    return 1;
}

int ht_clone(HashTable* table, const uint8_t* slots, uint32_t bytes) {
    *table = HashTable{};
    uint32_t count = bytes / 2;
    if (!slots || count < 3 || count >= static_cast<uint32_t>(LARGEST_M)) return 0;
    table->block = mem_alloc_copy(slots, count * 2);
    if (!table->block) return 0;
    table->count = static_cast<int32_t>(count);
    return 1;
}

void ht_free(HashTable* table) {
    mem_free(table->block);
    *table = HashTable{};
}

int ht_insert(HashTable* table, const char* key, uint16_t value) {
    if (value == 0 || !table->block || table->count < 3) return 0;
    auto* slots = static_cast<uint8_t*>(win::GlobalLock(table->block));
    if (!slots) return 0;
    int done = 0;
    probe(slots, table->count, ht_hash(key), [&](uint16_t v, uint32_t at) {
        if (v != 0) return false;
        put_le16(slots + 2 * at, value);
        done = 1;
        return true;
    });
    win::GlobalUnlock(table->block);
    return done;
}

uint16_t ht_find(const HashTable* table, const char* key, HtMatch match, void* data) {
    if (!table->block || table->count < 3 || !match) return 0;
    const auto* slots = static_cast<const uint8_t*>(win::GlobalLock(table->block));
    if (!slots) return 0;
    uint16_t found = 0;
    probe(slots, table->count, ht_hash(key), [&](uint16_t v, uint32_t) {
        if (v == 0) return true;
        if (match(key, v, data)) {
            found = v;
            return true;
        }
        return false;
    });
    win::GlobalUnlock(table->block);
    return found;
}

int ht_set_discardable(HashTable* table, int on) { return mem_set_discardable(table->block, on); }

int ht_is_discarded(const HashTable* table) { return mem_is_discarded(table->block); }
