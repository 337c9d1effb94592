/*
 * Wraps the global-memory functions with size floors, limits and null checks, and builds a byte
 * buffer and a linked list on top. Blocks travel either as handles, locked only while their bytes
 * are touched, or as locked addresses that are turned back into handles when freed. The buffer
 * holds its lock from flex_init to flex_detach, except while it grows. Two file-wide values are
 * kept: the budget, which reads 0 until mem_init_budget has run, and the byte total of live list
 * objects, which mlist_object_alloc and mlist_object_free adjust.
 */
#include "base/mem.h"

#include <cstring>

namespace {

int32_t budget = 0;
int64_t object_total = 0;

constexpr uint64_t RESERVED_MEMORY = 0x300000;

uint32_t at_least(uint32_t size, uint32_t floor) { return size < floor ? floor : size; }

} // namespace

void mem_init_budget() {
    win::MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    win::GlobalMemoryStatusEx(&status);
    uint64_t total = status.ullTotalPhys;
    // The comparison comes first because the unsigned subtraction would wrap on a small total;
    // such a machine gets a budget of 0.
    uint64_t b = total > RESERVED_MEMORY ? total - RESERVED_MEMORY : 0;
    budget = b > INT32_MAX ? INT32_MAX : static_cast<int32_t>(b);
}

int32_t mem_budget() { return budget; }

namespace {

// A new block of size 0 has eight bytes.
uint32_t new_block_size(uint32_t size) { return size ? size : 8; }

} // namespace

MemHandle mem_new_block(uint32_t size, uint32_t flags) {
    return win::GlobalAlloc(flags, new_block_size(size));
}

MemHandle mem_alloc_copy(const void* bytes, uint32_t length) {
    const bool copy = bytes && length;
    void* p;
    // Zeroing is skipped when the bytes are about to be overwritten; a null source or zero length
    // takes a zeroed block instead.
    const uint32_t flags = copy ? win::GMEM_MOVEABLE : win::GHND;
    MemHandle h = win::alloc_to_fill(flags, at_least(length, 1), &p);
    if (h && copy) std::memcpy(p, bytes, length);
    return h;
}

int mem_resize(MemHandle block, uint32_t size, uint32_t flags) {
    if (!block || size > MEM_BLOCK_LIMIT) return 0;
    // Masking the flags keeps GMEM_MODIFY out, which would make GlobalReAlloc change attributes
    // and ignore the size.
    return win::GlobalReAlloc(block, at_least(size, 8), flags & win::GMEM_ZEROINIT) ? 1 : 0;
}

MemHandle mem_realloc(MemHandle block, int32_t size, uint32_t flags) {
    if (!block || size < 0) return nullptr;
    bool zero = flags == 0 || (flags & win::GMEM_ZEROINIT);
    return win::GlobalReAlloc(block, at_least(static_cast<uint32_t>(size), 8),
                              zero ? win::GMEM_ZEROINIT : 0);
}

MemHandle mem_realloc_or_replace(MemHandle block, int32_t size, uint32_t flags) {
    if (!block || size < 0) return nullptr;
    // Unlike mem_realloc, flags of 0 do not ask for zeroing here, and the floor is 1 byte rather
    // than 8.
    return win::GlobalReAlloc(block, at_least(static_cast<uint32_t>(size), 1),
                              flags & win::GMEM_ZEROINIT);
}

int mem_set_discardable(MemHandle block, int on) {
    if (!block) return 0;
    win::UINT before = win::GlobalFlags(block);
    if (before & win::GMEM_INVALID_HANDLE) return 0;
    const int was = (before & win::GMEM_DISCARDABLE) ? 1 : 0;
    // A block that is already as asked is left alone: changing its flags is a call into
    // the memory that records and texts make for every block they write.
    if (was != (on ? 1 : 0))
        win::GlobalReAlloc(block, 0, win::GMEM_MODIFY | win::GMEM_MOVEABLE | (on ? win::GMEM_DISCARDABLE : 0));
    // The former state is also what tells a caller how to restore it; 0 is answered for a null or
    // invalid handle as well.
    return was;
}

MemHandle mem_duplicate(MemHandle block) {
    if (!block || mem_is_discarded(block)) return nullptr;
    uint32_t size = mem_size(block);
    // The lock is held until the copy is made, so the source address stays valid across the
    // allocation.
    const void* p = win::GlobalLock(block);
    if (!p) return nullptr;
    MemHandle copy = mem_alloc_copy(p, size);
    win::GlobalUnlock(block);
    return copy;
}

namespace {

// Resizes the block to offset + length (zeroing any gap it gains) and copies the bytes in.
bool put_bytes(MemHandle block, const void* bytes, uint32_t length, uint32_t offset,
               uint64_t limit) {
    // Added in 64 bits so that a large offset cannot wrap past the limit: 0xFFFFFFFF + 2 stays
    // 0x100000001 and is refused.
    uint64_t total = static_cast<uint64_t>(offset) + length;
    if (!block || total > limit) return false;
    // The block becomes exactly `total` bytes, so this also cuts: writing 4 bytes at offset 10 of
    // a 100-byte block leaves 14. The block may move here, so `bytes` must not point into it.
    if (!win::GlobalReAlloc(block, static_cast<size_t>(total), win::GMEM_ZEROINIT)) return false;
    if (length == 0) return true;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    if (!p) return false;
    if (bytes)
        std::memcpy(p + offset, bytes, length);
    else
        std::memset(p + offset, 0, length);
    win::GlobalUnlock(block);
    return true;
}

} // namespace

int mem_put_bytes(MemHandle block, const void* bytes, uint32_t length, uint32_t offset) {
    return put_bytes(block, bytes, length, offset, MEM_BLOCK_LIMIT) ? 1 : 0;
}

MemHandle mem_put_bytes_large(MemHandle block, const void* bytes, uint32_t length, uint32_t offset) {
    return put_bytes(block, bytes, length, offset, UINT32_MAX) ? block : nullptr;
}

uint32_t mem_size(MemHandle block) {
    if (!block) return 0;
    size_t n = win::GlobalSize(block);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

int mem_is_discarded(MemHandle block) {
    if (!block) return 0;
    win::UINT f = win::GlobalFlags(block);
    return (f & win::GMEM_DISCARDED) && !(f & win::GMEM_INVALID_HANDLE) ? 1 : 0;
}

uint32_t mem_avail_page_file() {
    win::MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    win::GlobalMemoryStatus(&status);
    return status.dwAvailPageFile;
}

uint32_t mem_avail() { return mem_avail_page_file(); }

int mem_compare(MemHandle a, MemHandle b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    uint32_t na = mem_size(a), nb = mem_size(b);
    uint32_t n = na < nb ? na : nb;
    int r = 0;
    // Empty and discarded blocks have size 0 and are not locked; the lengths alone then decide.
    if (n) {
        const void* pa = win::GlobalLock(a);
        const void* pb = win::GlobalLock(b);
        r = std::memcmp(pa, pb, n);
        win::GlobalUnlock(a);
        win::GlobalUnlock(b);
    }
    // A common prefix is settled by length: 3 bytes equal to the start of a 5-byte block give -1.
    if (r == 0) r = na < nb ? -1 : na > nb ? 1 : 0;
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

MemHandle mem_alloc_largest(uint32_t minimum, uint32_t maximum) {
    uint32_t avail = mem_avail_page_file();
    // The minimum wins over both other figures, so it is tried even when less page file is
    // reported. With minimum 100, maximum 1000 and 600 available, the sizes tried are 600, 300 and
    // 150; 75 ends the loop. The size > 0 test ends it when the minimum is 0.
    uint32_t size = at_least(maximum < avail ? maximum : avail, minimum);
    while (size > 0 && size >= minimum) {
        if (MemHandle h = win::GlobalAlloc(win::GHND, size)) return h;
        size /= 2;
    }
    return nullptr;
}

void* mem_alloc_locked(uint32_t size, uint32_t flags) {
    MemHandle h = mem_new_block(size, flags);
    if (!h) return nullptr;
    void* p = win::GlobalLock(h);
    // The caller gets only an address, so a block that cannot be locked has to be freed here or it
    // would be lost.
    if (!p) win::GlobalFree(h);
    return p;
}

void* mem_alloc_copy_locked(const void* bytes, uint32_t length) {
    MemHandle h = mem_alloc_copy(bytes, length);
    if (!h) return nullptr;
    void* p = win::GlobalLock(h);
    if (!p) win::GlobalFree(h);
    return p;
}

void mem_free_locked(void* pointer) {
    if (!pointer) return;
    MemHandle h = win::handle_of_locked(pointer);
    if (!h) return;
    win::GlobalUnlock(h);
    win::GlobalFree(h);
}

// --- growable buffer ----------------------------------------------------------------

namespace {

// Expects the block to be unlocked already, as it is on both paths that call it. The increment is
// kept.
void flex_fail(FlexBuffer* buffer) {
    if (buffer->block) win::GlobalFree(buffer->block);
    buffer->block = nullptr;
    buffer->write = nullptr;
    buffer->used = 0;
    buffer->room = 0;
    buffer->failed = 1;
}

} // namespace

int flex_init(FlexBuffer* buffer, int32_t size, int32_t increment) {
    *buffer = FlexBuffer{};
    buffer->increment = increment < 0 ? 0 : increment;
    if (size < 0) {
        buffer->failed = 1;
        return 0;
    }
    buffer->block = mem_new_block(static_cast<uint32_t>(size), win::GMEM_MOVEABLE);
    if (buffer->block) buffer->write = static_cast<uint8_t*>(win::GlobalLock(buffer->block));
    // write is still null from the reset when either the allocation or the lock failed, so one
    // test covers both.
    if (!buffer->write) {
        flex_fail(buffer);
        return 0;
    }
    // Room is the requested size, not the block's: size 0 gets an 8-byte block but room 0, and the
    // first non-empty append grows it.
    buffer->room = size;
    return 1;
}

int flex_append(FlexBuffer* buffer, const void* bytes, int32_t length) {
    if (buffer->failed || !buffer->block || length < 0) return 0;
    if (length == 0) return 1;
    if (buffer->room < length) {
        // used + room is the size the buffer counts on. With used 90, room 10, increment 100 and
        // length 30, room becomes 140 and the block 230 bytes; after the append used is 120 and
        // room 110.
        int64_t room = static_cast<int64_t>(buffer->increment) + buffer->room + length;
        int64_t size = buffer->used + room;
        // A locked movable block cannot be moved by GlobalReAlloc with flags 0, so the lock is
        // dropped for the resize. The write pointer is then rebuilt from the new base.
        win::GlobalUnlock(buffer->block);
        uint8_t* base = nullptr;
        // The INT32_MAX bound also keeps room and used within their 32-bit fields.
        if (size <= INT32_MAX && win::GlobalReAlloc(buffer->block, static_cast<size_t>(size), 0))
            base = static_cast<uint8_t*>(win::GlobalLock(buffer->block));
        if (!base) {
            flex_fail(buffer);
            return 0;
        }
        buffer->write = base + buffer->used;
        buffer->room = static_cast<int32_t>(room);
    }
    if (bytes)
        std::memcpy(buffer->write, bytes, static_cast<size_t>(length));
    else
        std::memset(buffer->write, 0, static_cast<size_t>(length));
    buffer->write += length;
    buffer->used += length;
    buffer->room -= length;
    return 1;
}

MemHandle flex_detach(FlexBuffer* buffer, int32_t* out_size) {
    MemHandle h = buffer->failed ? nullptr : buffer->block;
    int32_t used = h ? buffer->used : 0;
    if (h) {
        win::GlobalUnlock(h);
        win::GlobalReAlloc(h, static_cast<size_t>(used), 0);
    }
    int32_t increment = buffer->increment;
    *buffer = FlexBuffer{};
    // Only the increment outlasts the reset. With no block, flex_append answers 0 until flex_init
    // is called again.
    buffer->increment = increment;
    if (out_size) *out_size = used;
    return h;
}

// --- objects and the list class -----------------------------------------------------

void* mlist_object_alloc(uint32_t size) {
    MemHandle h = mem_new_block(size, win::GHND);
    if (!h) return nullptr;
    void* p = win::GlobalLock(h);
    if (!p) {
        win::GlobalFree(h);
        return nullptr;
    }
    // Counts the block's real size, which can exceed the request, so that mlist_object_free
    // subtracts the same figure.
    object_total += mem_size(h);
    return p;
}

void mlist_object_free(void* object) {
    if (!object) return;
    MemHandle h = win::handle_of_locked(object);
    if (!h) return;
    // The size must be read before the block is freed.
    object_total -= mem_size(h);
    win::GlobalUnlock(h);
    win::GlobalFree(h);
}

int64_t mlist_object_total() { return object_total; }

namespace {

void list_destroy_op(ObjectList* list) { mlist_destroy(list); }
int32_t list_count_op(const ObjectList* list) { return mlist_count(list); }

// mlist_delete destroys through this table, so mlist_init must have run on a list before it is
// deleted.
const ObjectListOps list_ops = {list_destroy_op, list_count_op};

} // namespace

void mlist_init(ObjectList* list) {
    list->ops = &list_ops;
    list->first = nullptr;
    list->last = nullptr;
}

void mlist_destroy(ObjectList* list) {
    MListElement* e = list->first;
    // The list is emptied first, so a destroy operation that looks at it finds no elements.
    list->first = nullptr;
    list->last = nullptr;
    while (e) {
        // The link is read before destroy runs, since that may free the element. An element
        // without a destroy operation is just dropped from the list.
        MListElement* next = e->next;
        if (e->ops && e->ops->destroy) e->ops->destroy(e);
        e = next;
    }
}

void mlist_delete(ObjectList* list) {
    if (!list) return;
    list->ops->destroy(list);
    mlist_object_free(list);
}

int32_t mlist_count(const ObjectList* list) {
    int32_t n = 0;
    for (const MListElement* e = list->first; e; e = e->next) ++n;
    return n;
}

void mlist_append(ObjectList* list, MListElement* element) {
    // Both links are overwritten, so the element must not be in a list at this point.
    element->next = nullptr;
    element->prev = list->last;
    if (list->last)
        list->last->next = element;
    else
        list->first = element;
    list->last = element;
}

void mlist_unlink(ObjectList* list, MListElement* element) {
    // An element without a predecessor must be the list's first, or it is not in it.
    if (!element || (!element->prev && list->first != element)) return;
    if (element->prev)
        element->prev->next = element->next;
    else
        list->first = element->next;
    if (element->next)
        element->next->prev = element->prev;
    else
        list->last = element->prev;
    // With its links cleared, unlinking the same element again stops at the check above.
    element->next = nullptr;
    element->prev = nullptr;
}

MListElement* mlist_iter_begin(const ObjectList* list, MListCursor* cursor) {
    cursor->previous = nullptr;
    cursor->current = list->first;
    return cursor->current;
}

MListElement* mlist_iter_next(MListCursor* cursor) {
    if (!cursor->current) return nullptr;
    cursor->previous = cursor->current;
    // Reads the link of the current element, so that element must still exist and be linked;
    // unlinking it first clears the link and ends the walk early. At the end current is null and
    // previous keeps the last element.
    cursor->current = cursor->current->next;
    return cursor->current;
}
