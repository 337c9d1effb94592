// Movable memory: the program's conventions over the global-memory functions, the
// memory budget of the record cache, a growable byte buffer, and the small object
// allocator and list used by start-up objects.
#pragma once

#include "platform/win.h"

#include <cstdint>

// A movable global memory block, locked (win::GlobalLock) around each use.
using MemHandle = win::HGLOBAL;

// Largest ordinary block: resizing and splicing refuse anything bigger unless a "large"
// variant is used.
constexpr uint32_t MEM_BLOCK_LIMIT = 0xFFE0;

// The memory budget: total physical memory less 3 MB, worked out in 64 bits and capped
// at the largest i32 (machines now have far more than 2 GB). Set at start-up.
void mem_init_budget();
[[nodiscard]] int32_t mem_budget();

// GlobalAlloc with the flags; size 0 allocates 8 bytes.
MemHandle mem_new_block(uint32_t size, uint32_t flags);
// mem_new_block that also answers where the block's bytes are, for a caller that fills the
// block at once, before anything can discard or move it (the block is not locked). Inline,
// as mem_free is: the record manager makes and frees a block for every record it loads.
inline MemHandle mem_new_block_to_fill(uint32_t size, uint32_t flags, void** bytes) {
    return win::alloc_to_fill(flags, size ? size : 8, bytes);
}
// A new movable block (at least 1 byte) holding `length` bytes (zeros when bytes is null).
MemHandle mem_alloc_copy(const void* bytes, uint32_t length);
// Resizes to max(size, 8), keeping only the zero-init flag; refuses sizes above
// MEM_BLOCK_LIMIT and a null block. 1 or 0.
int mem_resize(MemHandle block, uint32_t size, uint32_t flags);
// Resizes to max(size, 8), zero-initialising the new bytes when the flags ask for it
// or are 0; a negative size is refused. The block, or none with the block unchanged.
MemHandle mem_realloc(MemHandle block, int32_t size, uint32_t flags);
// Resizes to max(size, 1). On failure answers none and leaves the old block and its
// contents as they were (the caller still owns it).
MemHandle mem_realloc_or_replace(MemHandle block, int32_t size, uint32_t flags);
// GlobalFree; none is accepted.
inline void mem_free(MemHandle block) {
    if (block) win::GlobalFree(block);
}
// Switches the block's discardable state; answers 1 when it was discardable before.
int mem_set_discardable(MemHandle block, int on);
// A new block holding a copy of the contents; none for none or a discarded block.
MemHandle mem_duplicate(MemHandle block);
// Resizes the block to offset + length (at most MEM_BLOCK_LIMIT) and copies the bytes
// to the offset. 1 or 0 (the block unchanged).
[[nodiscard]] int mem_put_bytes(MemHandle block, const void* bytes, uint32_t length, uint32_t offset);
// The same without the limit; answers the block, none on failure.
MemHandle mem_put_bytes_large(MemHandle block, const void* bytes, uint32_t length, uint32_t offset);
// GlobalSize; 0 for none or a discarded block.
uint32_t mem_size(MemHandle block);
[[nodiscard]] int mem_is_discarded(MemHandle block);
// Available page-file bytes, capped at 0xFFFFFFFF.
uint32_t mem_avail_page_file();
uint32_t mem_avail();
// -1, 0, 1: none sorts before a block; otherwise bytewise (unsigned) over the shorter
// length, then the shorter block first.
[[nodiscard]] int mem_compare(MemHandle a, MemHandle b);
// A zeroed movable block of min(maximum, available page file) bytes, at least minimum,
// halved after each failed allocation while it stays at or above minimum.
MemHandle mem_alloc_largest(uint32_t minimum, uint32_t maximum);
// The same as mem_new_block and mem_alloc_copy, handing out the block locked.
[[nodiscard]] void* mem_alloc_locked(uint32_t size, uint32_t flags);
[[nodiscard]] void* mem_alloc_copy_locked(const void* bytes, uint32_t length);
// Unlocks and frees the block whose locked address this is; none is accepted.
void mem_free_locked(void* pointer);

// A growable byte buffer; the block stays locked while the buffer is open.
struct FlexBuffer {
    MemHandle block;
    uint8_t* write;
    int32_t used;
    int32_t room;
    int32_t increment;
    int failed;
};

// Allocates and locks the first block of `size` bytes. 1, or 0 with the buffer failed.
[[nodiscard]] int flex_init(FlexBuffer* buffer, int32_t size, int32_t increment);
// Appends the bytes (zeros when none are given), growing by increment + room + length
// when room runs out. A failed growth frees the block and marks the buffer failed;
// later appends do nothing. 1 or 0.
int flex_append(FlexBuffer* buffer, const void* bytes, int32_t length);
// Unlocks, shrinks the block to the bytes used (keeping it when that fails) and hands
// it over; the buffer no longer owns it. A failed buffer answers none and size 0.
MemHandle flex_detach(FlexBuffer* buffer, int32_t* out_size);

// Objects of the list class: zeroed movable blocks handed out by their locked address.
[[nodiscard]] void* mlist_object_alloc(uint32_t size);
void mlist_object_free(void* object);
// Bytes held by such objects now.
int64_t mlist_object_total();

// An element of an ObjectList begins with this record: its own table of operations,
// then the next and previous links.
struct MListElement;
struct MListElementOps {
    void (*destroy)(MListElement* element);
};
struct MListElement {
    const MListElementOps* ops;
    MListElement* next;
    MListElement* prev;
};

struct ObjectList;
struct ObjectListOps {
    void (*destroy)(ObjectList* list);
    int32_t (*count)(const ObjectList* list);
};
// The list owns its elements.
struct ObjectList {
    const ObjectListOps* ops;
    MListElement* first;
    MListElement* last;
};
struct MListCursor {
    MListElement* current;
    MListElement* previous;
};

void mlist_init(ObjectList* list);
// Destroys every element through its own destroy operation; the list is empty after.
void mlist_destroy(ObjectList* list);
// Destroys the elements and frees the list object itself (from mlist_object_alloc).
void mlist_delete(ObjectList* list);
[[nodiscard]] int32_t mlist_count(const ObjectList* list);
// Links the element in at the end; the list takes it over.
void mlist_append(ObjectList* list, MListElement* element);
// Takes the element out, joining its neighbours (or the list's first or last).
void mlist_unlink(ObjectList* list, MListElement* element);
// The first element (none for an empty list), then each following one.
[[nodiscard]] MListElement* mlist_iter_begin(const ObjectList* list, MListCursor* cursor);
[[nodiscard]] MListElement* mlist_iter_next(MListCursor* cursor);
