/*
 * Keeps object pointers in a heap array that list_set enlarges on demand. New arrays come from
 * reallocate, which allocates before it frees, so a failed call leaves the old array and its
 * contents in place. list_init must come first because it overwrites the array field without
 * freeing it; list_set can then make the first array itself, without list_alloc.
 */
#include "base/list.h"

#include <cstdlib>
#include <cstring>

namespace {

int32_t slot_of(const PointerList* list, int32_t i) { return list->base_flag ? i : i - 1; }

// A zeroed array of `capacity` pointers holding the first `keep` of the old ones.
int reallocate(PointerList* list, int64_t capacity, int32_t keep) {
    // The limit is on bytes: with 8-byte pointers at most 268435455 entries pass. A capacity of 0
    // or less is reported as LIST_NO_MEMORY too.
    if (capacity <= 0 || capacity > INT32_MAX / static_cast<int64_t>(sizeof(void*))) return LIST_NO_MEMORY;
    auto** fresh = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
    if (!fresh) return LIST_NO_MEMORY;
    if (list->array && keep > 0) std::memcpy(fresh, list->array, static_cast<size_t>(keep) * sizeof(void*));
    std::free(list->array);
    list->array = fresh;
    list->capacity = static_cast<int32_t>(capacity);
    return 0;
}

} // namespace

void list_init(PointerList* list, int32_t initial, int32_t step, int32_t base_flag) {
    *list = PointerList{initial, step, base_flag, 0, 0, nullptr};
}

int list_alloc(PointerList* list) {
    int r = reallocate(list, list->initial, 0);
    if (r == 0) list->count = 0;
    return r;
}

int list_grow(PointerList* list) {
    if (list->step < 1) return LIST_BAD_ARGUMENT;
    return reallocate(list, static_cast<int64_t>(list->capacity) + list->step, list->count);
}

void list_free(PointerList* list) {
    std::free(list->array);
    list->array = nullptr;
    list->capacity = 0;
    list->count = 0;
}

void* list_get(const PointerList* list, int32_t i) {
    int32_t s = slot_of(list, i);
    if (!list->array || s < 0 || s >= list->count) return nullptr;
    return list->array[s];
}

int list_set(PointerList* list, int32_t i, void* pointer) {
    int32_t s = slot_of(list, i);
    if (s < 0) return LIST_BAD_ARGUMENT;
    if (s >= list->capacity || !list->array) {
        if (list->step < 1) return LIST_BAD_ARGUMENT;
        // The whole number of steps that brings the slot inside, in one allocation.
        int64_t have = list->array ? list->capacity : 0;
        // Rounds up: with step 10, capacity 10 and slot 25 this is (26 - 10 + 9) / 10 = 2 steps,
        // giving capacity 30.
        int64_t steps = (static_cast<int64_t>(s) + 1 - have + list->step - 1) / list->step;
        if (int r = reallocate(list, have + steps * list->step, list->count)) return r;
    }
    list->array[s] = pointer;
    if (s >= list->count) list->count = s + 1;
    return 0;
}

int list_delete(PointerList* list, int32_t i, ListDestroy destroy) {
    int32_t s = slot_of(list, i);
    if (!list->array || s < 0 || s >= list->count || !list->array[s]) return LIST_BAD_ARGUMENT;
    if (destroy) destroy(list->array[s]);
    list->array[s] = nullptr;
    // Empty slots just below the deleted one stay counted.
    if (s == list->count - 1) --list->count;
    return 0;
}
