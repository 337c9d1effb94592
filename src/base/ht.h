// Hash tables: open addressing over 16-bit slots with double hashing. The table holds
// values only (0 is an empty slot); the owner's match callback compares the keys, which
// are hashed with ht_hash. In memory each slot sits beside the remembered hash of its
// entry's key, so an entry is found only under a key with the same ht_hash as the one
// it was inserted or first found under; the stored form (ht_clone) is the slots alone,
// little-endian u16.
#pragma once

#include "base/mem.h"

#include <cstdint>

// A table keeps its block locked, and its address at hand, while the block is not
// discardable; a discardable block is locked around each use, so that it can go.
struct HashTable {
    MemHandle block;
    int32_t count;   // slots
    uint8_t* slots;  // while the table holds the block locked
};

// Answers non-zero when `value` is the entry for `key`.
using HtMatch = int (*)(const char* key, uint16_t value, void* data);

// h := (h rotated right by 8) XOR c, c taken as a signed byte.
uint32_t ht_hash(const char* text);
// The same over the text with A-Z lower-cased.
uint32_t ht_hash_nocase(const char* text);
// The largest odd prime not above 2 * (m / 2) + 1 (0 for none).
[[nodiscard]] int32_t ht_prime_below(int32_t m);
// 11 for n <= 9; otherwise ht_prime_below(n * 4 / 3); 0 when n * 4 / 3 is 0x20000 or more.
[[nodiscard]] int32_t ht_size_for(int32_t n);
[[nodiscard]] int ht_create(HashTable* table, int32_t capacity);
// A table over a copy of a stored slot block. The slot count (bytes / 2) must be at
// least 3 and at most ht_size_for's largest size; otherwise the answer is 0 and the
// table is left empty.
[[nodiscard]] int ht_clone(HashTable* table, const uint8_t* slots, uint32_t bytes);
void ht_free(HashTable* table);
// Stores the value (not 0) in the first empty slot of the key's probe sequence; 0 when
// the sequence has none (the table is full).
[[nodiscard]] int ht_insert(HashTable* table, const char* key, uint16_t value);
// The value the match callback accepts along the key's probe sequence; 0 at the first
// empty slot or after every slot was tried.
uint16_t ht_find(const HashTable* table, const char* key, HtMatch match, void* data);
// Answers the previous state.
int ht_set_discardable(HashTable* table, int on);
[[nodiscard]] int ht_is_discarded(const HashTable* table);
