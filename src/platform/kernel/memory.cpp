#include "platform/kernel/memory.h"

#include "platform/handles.h"
#include "platform/kernel/kernel.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/sysinfo.h>

namespace win {

namespace {

// Each block's bytes follow a header that holds its handle, so that the handle of an
// address GlobalLock answered is found without a search.
constexpr size_t HEADER = 16;

// The blocks live in the slots of one table, so that a handle leads to its block by its
// slot number and an allocation costs no more than its bytes. A handle has the layout of
// every platform handle (kind, generation, slot + 1). A live slot holds its whole handle,
// so that one comparison tells a live block from a stale or made-up handle; a free slot
// holds 0 there and links to the next free slot.
struct Slot {
    uint8_t* data = nullptr;  // null while discarded
    size_t size = 0;
    uintptr_t handle = 0;     // 0 while the slot is free
    uint32_t next_free = 0;   // while free: the next free slot + 1, 0 for none
    uint16_t generation = 0;
    uint8_t locks = 0;        // at most GMEM_LOCKCOUNT
    bool discardable = false;
};

// Freed storage of small blocks is kept for the next allocation of its size class: a
// program that frees and allocates many small blocks in turn (records loaded and purged,
// texts made and dropped) then costs no heap call for them. Small storage is made in
// whole classes of 16 bytes, so that any block of a class fits storage taken back from
// that class. Kept storage of a class is chained through its headers. The kept bytes are
// held to a total; under the address sanitizer they are poisoned while kept, so that a
// stale pointer into a freed block is still caught. The link at the front of the header
// stays readable: the leak checker follows no pointer in poisoned bytes, and would take
// every kept storage after the first of its chain for a leak while the program runs.
constexpr size_t CLASS_BYTES = 16;
constexpr size_t SMALL_CLASSES = 64;  // blocks of up to 1024 bytes
constexpr size_t KEPT_LIMIT = 256 * 1024;

// The size class of a block of `bytes` (at least one byte), 0 when it is not small.
size_t class_of(size_t bytes) {
    if (bytes > SMALL_CLASSES * CLASS_BYTES) return 0;
    return bytes == 0 ? 1 : (bytes + CLASS_BYTES - 1) / CLASS_BYTES;
}

size_t class_storage(size_t c) { return HEADER + c * CLASS_BYTES; }

uint8_t* next_kept(uint8_t* storage) {
    uint8_t* next;
    std::memcpy(&next, storage, sizeof next);
    return next;
}

void set_next_kept(uint8_t* storage, uint8_t* next) { std::memcpy(storage, &next, sizeof next); }

// The blocks still held when the program ends are freed with the table, and so is the
// storage kept for reuse.
struct SlotTable {
    std::vector<Slot> slots;
    uint32_t first_free = 0;                     // a free slot + 1, 0 for none
    uint8_t* kept[SMALL_CLASSES + 1] = {};       // each class's chain of kept storage
    size_t kept_bytes = 0;
    ~SlotTable() {
        for (Slot& s : slots)
            if (s.handle && s.data) std::free(s.data - HEADER);
        for (size_t c = 1; c <= SMALL_CLASSES; ++c)
            for (uint8_t* p = kept[c]; p;) {
                ASAN_UNPOISON_MEMORY_REGION(p, class_storage(c));
                uint8_t* next = next_kept(p);
                std::free(p);
                p = next;
            }
    }
};

// Constant-initialized, so that it exists before any other static object and outlives
// every one of them: blocks are allocated and freed from the start to the very end.
constinit SlotTable slot_table;

std::vector<Slot>& slots() { return slot_table.slots; }

// Gives back the storage of a block of `bytes` that began at `data`: kept for its class
// while there is room, otherwise to the heap.
[[gnu::always_inline]] inline void release_storage(uint8_t* data, size_t bytes) {
    uint8_t* p = data - HEADER;
    const size_t c = class_of(bytes);
    const size_t n = class_storage(c);
    if (c == 0 || slot_table.kept_bytes + n > KEPT_LIMIT) {
        std::free(p);
        return;
    }
    set_next_kept(p, slot_table.kept[c]);
    slot_table.kept[c] = p;
    slot_table.kept_bytes += n;
    ASAN_POISON_MEMORY_REGION(p + sizeof p, n - sizeof p);
}

// Storage from the heap for `bytes` of class c (0 when not small).
[[gnu::noinline]] uint8_t* heap_storage(size_t bytes, size_t c, bool zero) {
    const size_t n = c != 0 ? class_storage(c) : HEADER + bytes;
    auto* p = static_cast<uint8_t*>(zero ? std::calloc(n, 1) : std::malloc(n));
    return p ? p + HEADER : nullptr;
}

// Storage for `bytes` (at least one byte, so that every live block has an address); the
// answer is where the bytes begin, after the header that set_owner fills.
// Takes the storage kept last for class c, which has some.
[[gnu::always_inline]] inline uint8_t* take_kept(size_t c) {
    uint8_t* p = slot_table.kept[c];
    const size_t n = class_storage(c);
    ASAN_UNPOISON_MEMORY_REGION(p, n);
    slot_table.kept[c] = next_kept(p);
    slot_table.kept_bytes -= n;
    return p;
}

[[gnu::always_inline]] inline uint8_t* get_storage(size_t bytes, bool zero) {
    const size_t c = class_of(bytes);
    if (c == 0 || !slot_table.kept[c]) return heap_storage(bytes, c, zero);
    uint8_t* p = take_kept(c);
    if (zero) {
        // The first 16 bytes are cleared in place: most small blocks end within them.
        std::memset(p + HEADER, 0, CLASS_BYTES);
        if (bytes > CLASS_BYTES) std::memset(p + HEADER + CLASS_BYTES, 0, bytes - CLASS_BYTES);
    }
    return p + HEADER;
}

void set_owner(uint8_t* data, HGLOBAL h) { std::memcpy(data - HEADER, &h, sizeof h); }

constexpr uintptr_t GLOBAL_KIND = static_cast<uintptr_t>(HandleKind::global);

HGLOBAL encode(uint32_t index, uint16_t generation) {
    return reinterpret_cast<HGLOBAL>((GLOBAL_KIND << 40) | (static_cast<uintptr_t>(generation) << 24) | (index + 1));
}

// The slot of a live block, or null. Every call of the platform's memory asks this
// first, so it is kept inline; slot numbers start at 1, so that 0 wraps past the end.
[[gnu::always_inline]] inline Slot* live_slot(HGLOBAL h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    const size_t index = static_cast<size_t>(v & 0xFFFFFF) - 1;
    std::vector<Slot>& table = slots();
    if (index >= table.size()) return nullptr;
    Slot& s = table[index];
    return s.handle == v ? &s : nullptr;
}

uint64_t limit = 0;
uint64_t in_use = 0;

[[gnu::always_inline]] inline void drop_bytes(Slot* b) {
    if (b->data) {
        release_storage(b->data, b->size);
        b->data = nullptr;
    }
    in_use -= b->size;
    b->size = 0;
}

// Discards unlocked discardable blocks (other than `keep`) until `needed` more bytes fit
// under the limit.
[[gnu::noinline]] bool discard_for(uint64_t needed, const Slot* keep) {
    for (Slot& s : slots()) {
        if (in_use + needed <= limit) break;
        if (s.handle && &s != keep && s.discardable && s.locks == 0 && s.data) drop_bytes(&s);
    }
    return in_use + needed <= limit;
}

// Whether `needed` more bytes fit, after discarding what may be discarded.
inline bool make_room(uint64_t needed, const Slot* keep) {
    return limit == 0 || in_use + needed <= limit || discard_for(needed, keep);
}

DWORD cap32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

// Takes the free slot freed last, when there is one.
[[gnu::always_inline]] inline uint32_t take_free_slot() {
    const uint32_t index = slot_table.first_free - 1;
    slot_table.first_free = slots()[index].next_free;
    return index;
}

// Makes slot `index` the block of `bytes` at `data` (none for a discarded block) and
// answers its handle.
[[gnu::always_inline]] inline HGLOBAL fill_slot(uint32_t index, uint8_t* data, SIZE_T bytes, UINT flags) {
    Slot& s = slots()[index];
    s.generation = static_cast<uint16_t>(s.generation + 1);
    if (s.generation == 0) s.generation = 1;
    HGLOBAL h = encode(index, s.generation);
    s.data = data;
    s.size = data ? bytes : 0;
    s.handle = reinterpret_cast<uintptr_t>(h);
    s.discardable = (flags & GMEM_DISCARDABLE) != 0;
    if (data) set_owner(data, h);
    return h;
}

// A new block and where its bytes are (null for a discarded one); null when the memory
// cannot be had.
[[gnu::always_inline]] inline HGLOBAL allocate(UINT flags, SIZE_T bytes, uint8_t** where) {
    uint8_t* data = nullptr;
    if (bytes > 0 || !(flags & GMEM_MOVEABLE)) {
        if (make_room(bytes, nullptr)) data = get_storage(bytes, (flags & GMEM_ZEROINIT) != 0);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        in_use += bytes;
    }
    uint32_t index;
    if (slot_table.first_free != 0) {
        index = take_free_slot();
    } else {
        index = static_cast<uint32_t>(slots().size());
        slots().emplace_back();
    }
    *where = data;
    return fill_slot(index, data, bytes, flags);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    uint8_t* data;
    return allocate(flags, bytes, &data);
}

namespace {

[[gnu::noinline]] HGLOBAL allocate_to_fill(UINT flags, SIZE_T bytes, LPVOID* data) {
    uint8_t* where = nullptr;
    HGLOBAL h = allocate(flags, bytes, &where);
    *data = where;
    return h;
}

} // namespace

HGLOBAL alloc_to_fill(UINT flags, SIZE_T bytes, LPVOID* data) {
    // The common request, a small movable block that its caller fills, is served from
    // storage kept for its class and a free slot without a call, the rest apart (a record
    // manager makes such a block for every record it loads).
    const size_t c = class_of(bytes);
    if (flags == GMEM_MOVEABLE && bytes != 0 && c != 0 && limit == 0 && slot_table.kept[c] != nullptr &&
        slot_table.first_free != 0) {
        uint8_t* storage = take_kept(c) + HEADER;
        in_use += bytes;
        *data = storage;
        return fill_slot(take_free_slot(), storage, bytes, flags);
    }
    return allocate_to_fill(flags, bytes, data);
}

namespace {

// GlobalReAlloc of a valid block's size; kept apart so that changing the flags, which
// happens on every release of a loaded record, stays a short call.
[[gnu::noinline]] HGLOBAL resize(HGLOBAL h, Slot* b, SIZE_T bytes, UINT flags) {
    if (bytes == 0 && (flags & GMEM_MOVEABLE)) {
        if (b->locks) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        drop_bytes(b);
        return h;
    }
    size_t old = b->size;
    if (bytes > old && !make_room(bytes - old, b)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uint8_t* fresh = get_storage(bytes, false);
    if (!fresh) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    set_owner(fresh, h);
    // A fresh place on every resize, so that stale pointers into the old bytes are
    // caught by the sanitizers instead of working by chance.
    if (b->data) {
        std::memcpy(fresh, b->data, old < bytes ? old : bytes);
        release_storage(b->data, old);
    }
    if (bytes > old && (flags & GMEM_ZEROINIT)) std::memset(fresh + old, 0, bytes - old);
    b->data = fresh;
    b->size = bytes;
    in_use = in_use - old + bytes;
    return h;
}

} // namespace

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    Slot* b = live_slot(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) {
        b->discardable = (flags & GMEM_DISCARDABLE) != 0;
        return h;
    }
    return resize(h, b, bytes, flags);
}

HGLOBAL GlobalFree(HGLOBAL h) {
    Slot* s = live_slot(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    // The slot is freed first and the storage last, so that what gives it back to the
    // heap needs nothing kept across it.
    uint8_t* data = s->data;
    const size_t size = s->size;
    in_use -= size;
    s->data = nullptr;
    s->size = 0;
    s->handle = 0;
    s->locks = 0;
    s->discardable = false;
    s->next_free = slot_table.first_free;
    slot_table.first_free = static_cast<uint32_t>(s - slots().data()) + 1;
    if (data) release_storage(data, size);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL h) {
    Slot* b = live_slot(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!b->data) return nullptr;
    if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
    return b->data;
}

namespace {

// Sets the last error and answers FALSE; called last, so that a function answering with
// it needs no frame of its own.
[[gnu::noinline]] BOOL false_with_error(DWORD code) {
    SetLastError(code);
    return FALSE;
}

} // namespace

BOOL GlobalUnlock(HGLOBAL h) {
    Slot* b = live_slot(h);
    if (!b) return false_with_error(ERROR_INVALID_HANDLE);
    if (b->locks == 0) return false_with_error(ERROR_NOT_LOCKED);
    --b->locks;
    return b->locks == 0 ? false_with_error(ERROR_SUCCESS) : TRUE;
}

SIZE_T GlobalSize(HGLOBAL h) {
    Slot* b = live_slot(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->data ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL h) {
    Slot* b = live_slot(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    UINT f = b->locks;
    if (b->discardable) f |= GMEM_DISCARDABLE;
    if (!b->data) f |= GMEM_DISCARDED;
    return f;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    if (pointer)
        for (const Slot& s : slots())
            if (s.handle && s.data == pointer) return reinterpret_cast<HGLOBAL>(s.handle);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL handle_of_locked(LPCVOID pointer) {
    if (!pointer) return nullptr;
    HGLOBAL h;
    std::memcpy(&h, static_cast<const uint8_t*>(pointer) - HEADER, sizeof h);
    const Slot* s = live_slot(h);
    return s && s->data == pointer ? h : nullptr;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* s) {
    if (!s) return FALSE;
    struct sysinfo info {};
    sysinfo(&info);
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t total_phys = static_cast<uint64_t>(info.totalram) * unit;
    uint64_t avail_phys = static_cast<uint64_t>(info.freeram) * unit;
    uint64_t total_page = total_phys + static_cast<uint64_t>(info.totalswap) * unit;
    uint64_t avail_page = avail_phys + static_cast<uint64_t>(info.freeswap) * unit;
    if (limit) {
        uint64_t left = in_use < limit ? limit - in_use : 0;
        total_phys = total_page = limit;
        avail_phys = avail_page = left;
    }
    s->dwLength = sizeof(MEMORYSTATUSEX);
    s->dwMemoryLoad = total_phys ? static_cast<DWORD>(100 - avail_phys * 100 / total_phys) : 0;
    s->ullTotalPhys = total_phys;
    s->ullAvailPhys = avail_phys;
    s->ullTotalPageFile = total_page;
    s->ullAvailPageFile = avail_page;
    s->ullTotalVirtual = 0x7FFE0000;
    s->ullAvailVirtual = 0x7FFE0000 > in_use ? 0x7FFE0000 - in_use : 0;
    s->ullAvailExtendedVirtual = 0;
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* s) {
    if (!s) return;
    MEMORYSTATUSEX ex{};
    GlobalMemoryStatusEx(&ex);
    s->dwLength = sizeof(MEMORYSTATUS);
    s->dwMemoryLoad = ex.dwMemoryLoad;
    s->dwTotalPhys = cap32(ex.ullTotalPhys);
    s->dwAvailPhys = cap32(ex.ullAvailPhys);
    s->dwTotalPageFile = cap32(ex.ullTotalPageFile);
    s->dwAvailPageFile = cap32(ex.ullAvailPageFile);
    s->dwTotalVirtual = cap32(ex.ullTotalVirtual);
    s->dwAvailVirtual = cap32(ex.ullAvailVirtual);
}

namespace memory {

void set_limit(uint64_t bytes) { limit = bytes; }
uint64_t bytes_in_use() { return in_use; }


} // namespace memory

} // namespace win
