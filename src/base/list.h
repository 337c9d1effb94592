// Pointer lists: a growable array of object pointers from the program heap, indexed
// from 0 or from 1 as the base flag says.
#pragma once

#include <cstdint>

struct PointerList {
    int32_t initial;
    int32_t step;
    int32_t base_flag;  // non-zero: indexes start at 0; zero: at 1
    int32_t capacity;
    int32_t count;      // one more than the highest slot used
    void** array;
};

constexpr int LIST_NO_MEMORY = 8;
constexpr int LIST_BAD_ARGUMENT = 8004;

// Destroys an object of the list (list_delete).
using ListDestroy = void (*)(void* object);

void list_init(PointerList* list, int32_t initial, int32_t step, int32_t base_flag);
// A zeroed array of `initial` pointers; the old array is freed. 0 or 8.
[[nodiscard]] int list_alloc(PointerList* list);
// A zeroed array of capacity + step pointers holding the old ones. 0, 8, or 8004 for a
// step below 1.
[[nodiscard]] int list_grow(PointerList* list);
// Frees the array (not the objects); the list is empty, with no array.
void list_free(PointerList* list);
// The pointer at index i; none outside the slots in use.
[[nodiscard]] void* list_get(const PointerList* list, int32_t i);
// Grows the array by whole steps until index i's slot lies inside it, stores the
// pointer and raises the count to cover the slot. 0, 8, or 8004 for a bad index.
[[nodiscard]] int list_set(PointerList* list, int32_t i, void* pointer);
// Destroys the object at i and clears its slot; the count drops by one when it was the
// last slot. 0, or 8004 when the slot is empty.
int list_delete(PointerList* list, int32_t i, ListDestroy destroy);
