// Record arrays: fixed-size records in one movable block, each in a slot of the smallest
// power of two that holds it, indexed from 1, with linear and binary search, sorted
// insertion and sorting by a key descriptor.
#pragma once

#include "base/mem.h"

#include <cstdint>

// Key descriptor: type in the high 16 bits, byte offset of the key in the low 16.
//   1 one unsigned byte; 2 u16; 4 u32 (unsigned); 6 three u16 in order;
//   any other n: n bytes compared as unsigned bytes.
constexpr uint32_t wbs_key(uint32_t type, uint32_t offset) { return (type << 16) | (offset & 0xFFFF); }

// Compares two records; negative, 0 or positive.
using WbsCompare = int (*)(const void* a, const void* b, uint32_t descriptor);
// Called for an equal key in wbs_insert_sorted with (caller's record, stored record).
using WbsMerge = void (*)(void* caller_record, void* stored_record, uint32_t descriptor);
// Answers 0 to stop the walk.
using WbsEach = int (*)(void* record, void* data);

struct RecordArray {
    uint32_t count;
    uint32_t record_size;
    uint32_t slot_size;
    uint16_t shift;
    int32_t locks;
    WbsCompare compare;  // none: compare by the key descriptor
    MemHandle block;
    uint8_t* base;       // while locked (none when the block has no bytes yet)
};

// The key descriptor's comparison of two records (the compare of arrays without one).
[[nodiscard]] int wbs_compare_keys(const void* a, const void* b, uint32_t descriptor);

[[nodiscard]] int wbs_init(RecordArray* array, uint32_t record_size, WbsCompare compare);
// An array over an existing block of `count` records. A block too small for the count
// holds only the records that fit: the count is cut and the answer is 0; otherwise 1.
[[nodiscard]] int wbs_attach(RecordArray* array, uint32_t record_size, WbsCompare compare, MemHandle block, uint32_t count);
void wbs_zero(RecordArray* array);
void wbs_free(RecordArray* array);
// Empties the array; the block shrinks to 0 bytes.
void wbs_clear(RecordArray* array);
// Shrinks the block to count slots and hands it over; the header is zeroed.
void wbs_detach(RecordArray* array, MemHandle* out_block, uint32_t* out_count);
[[nodiscard]] int wbs_is_valid(const RecordArray* array);
uint32_t wbs_count(const RecordArray* array);
// Nested; answers the count.
uint32_t wbs_lock(RecordArray* array);
void wbs_unlock(RecordArray* array);
// Record n (1-based) of a locked array; none outside 1 ... count.
[[nodiscard]] void* wbs_item_ptr(const RecordArray* array, uint32_t n);
int wbs_get(RecordArray* array, uint32_t n, void* out);
// The new count, or 0 when the block cannot grow.
uint32_t wbs_append(RecordArray* array, const void* record);
// n is cut to 1 ... count + 1; later records move up. 1 or 0.
[[nodiscard]] int wbs_insert_at(RecordArray* array, uint32_t n, const void* record);
[[nodiscard]] int wbs_delete_at(RecordArray* array, uint32_t n);
// The index at which the callback answered 0, or 0.
uint32_t wbs_for_each(RecordArray* array, WbsEach callback, void* data);
// Linear search for a record whose key equals the key record's; copies it out (when out
// is given) and answers its index, or 0. A descriptor whose key lies beyond the record
// finds nothing.
uint32_t wbs_find(RecordArray* array, const void* key, void* out, uint32_t descriptor);
uint32_t wbs_find_remove(RecordArray* array, const void* key, void* out, uint32_t descriptor);
void wbs_sort(RecordArray* array, uint32_t descriptor);
// Binary search in a sorted array; the index or 0.
uint32_t wbs_bsearch(RecordArray* array, const void* key, void* out, uint32_t descriptor);
uint32_t wbs_bsearch_remove(RecordArray* array, const void* key, void* out, uint32_t descriptor);
// Inserts in key order. An equal key: the merge callback gets both records, or without
// one the caller's and the stored record swap their bytes; the answer is its index.
// Otherwise the index of the new record; 0 when the block cannot grow.
uint32_t wbs_insert_sorted(RecordArray* array, void* record, WbsMerge merge, uint32_t descriptor);

// Compares two elements; the context is the caller's, so sorts may nest.
using SortCompare = int (*)(const void* a, const void* b, void* context);
// Sorts in place (equal elements in no particular order); an array already in order is
// not touched.
void sort_elements(void* base, uint32_t count, uint32_t size, SortCompare compare, void* context);
