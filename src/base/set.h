// Key sets: 16-bit values in a movable block {i16 count; u16 items[count]}, and 32-bit
// ones {i16 count; 2 bytes; u32 items[count]}, little-endian, grown in 128-byte steps.
// Sets are also stored in records, so a count that the block cannot hold is cut to the
// items the block has; a negative count counts as 0.
#pragma once

#include "base/mem.h"
#include "base/wbs.h"

#include <cstdint>

using KeySet = MemHandle;
using KeySet32 = MemHandle;

// The most items a set holds: its count is an i16.
constexpr int32_t SET_MAX_COUNT = 0x7FFF;

// Block sizes for n items: (2n + 129) and (4n + 131), rounded down to 128 bytes.
uint32_t set_block_size(int32_t n);
uint32_t set32_block_size(int32_t n);

// Answers 0 to stop the walk.
using SetEach = int (*)(uint32_t key, void* data);

KeySet set_create();
void set_free(KeySet set);
void set_clear(KeySet set);
[[nodiscard]] int32_t set_count(KeySet set);
uint32_t set_byte_size(KeySet set);
uint32_t set32_byte_size(KeySet32 set);
[[nodiscard]] int set_contains(KeySet set, uint16_t key);
// Appends the key unless present; 1, or 0 when the set cannot grow.
[[nodiscard]] int set_add(KeySet set, uint16_t key);
void set_remove(KeySet set, uint16_t key);
// Inserts at 1-based position i (cut to 1 ... count + 1). 1 or 0.
[[nodiscard]] int set_insert_at(KeySet set, int32_t i, uint16_t key);
uint16_t set_get_at(KeySet set, int32_t i);
void set_subtract(KeySet set, KeySet other);
// Direction 1 walks forwards, any other backwards; answers the 1-based position at
// which the callback answered 0, or 0.
[[nodiscard]] int32_t set_for_each(KeySet set, int direction, SetEach callback, void* data);
// The compare gets pointers to two u16 items.
void set_sort(KeySet set, SortCompare compare, void* context);

uint32_t set32_get_at(KeySet32 set, int32_t i);
// Setting beyond the count grows the set to i items (the new ones 0). 1 or 0.
[[nodiscard]] int set32_set_at(KeySet32 set, int32_t i, uint32_t value);
[[nodiscard]] int set32_add(KeySet32 set, uint32_t key);
[[nodiscard]] int set32_contains(KeySet32 set, uint32_t key);
[[nodiscard]] int32_t set32_for_each(KeySet32 set, int direction, SetEach callback, void* data);
