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

struct Block {
    uint8_t* data = nullptr;  // null while discarded
    size_t size = 0;
    unsigned locks = 0;
    bool discardable = false;
};

// Each block's bytes follow a header that holds its handle, so that the handle of an
// address GlobalLock answered is found without a search.
constexpr size_t HEADER = 16;

// The blocks live in the slots of one table, so that a handle leads to its block by its
// slot number and an allocation costs no more than its bytes. A handle has the layout of
// every platform handle (kind, generation, slot + 1), so that a stale or made-up handle
// fails the generation or kind check.
struct Slot {
    Block block;
    uint16_t generation = 0;
    bool live = false;
};

// Freed storage of small blocks is kept for the next allocation of its size class: a
// program that frees and allocates many small blocks in turn (records loaded and purged)
// then costs no heap call for them. Small storage is made in whole classes of 16 bytes,
// so that any block of a class fits storage taken back from that class. The kept bytes
// are held to a total; under the address sanitizer they are poisoned while kept, so that
// a stale pointer into a freed block is still caught.
constexpr size_t CLASS_BYTES = 16;
constexpr size_t SMALL_CLASSES = 64;  // blocks of up to 1024 bytes
constexpr size_t KEPT_LIMIT = 256 * 1024;

struct KeptStorage {
    std::vector<uint8_t*> by_class[SMALL_CLASSES + 1];  // storage pointers, header first
    size_t bytes = 0;
};

// The size class of a block of `bytes` (at least one byte), 0 when it is not small.
size_t class_of(size_t bytes) {
    const size_t c = (bytes + CLASS_BYTES - 1) / CLASS_BYTES;
    return c <= SMALL_CLASSES ? (c ? c : 1) : 0;
}

// The blocks still held when the program ends are freed with the table, and so is the
// storage kept for reuse.
struct SlotTable {
    std::vector<Slot> slots;
    KeptStorage kept;
    ~SlotTable() {
        for (Slot& s : slots)
            if (s.live && s.block.data) std::free(s.block.data - HEADER);
        for (size_t c = 1; c <= SMALL_CLASSES; ++c)
            for (uint8_t* p : kept.by_class[c]) {
                ASAN_UNPOISON_MEMORY_REGION(p, HEADER + c * CLASS_BYTES);
                std::free(p);
            }
    }
};

// Constant-initialized, so that they exist before any other static object and outlive
// every one of them: blocks are allocated and freed from the start to the very end.
constinit SlotTable slot_table;
constinit std::vector<uint32_t> free_list;

std::vector<Slot>& slots() { return slot_table.slots; }
std::vector<uint32_t>& free_slots() { return free_list; }

// Gives back the storage of a block of `bytes` that began at `data`.
void release_storage(uint8_t* data, size_t bytes) {
    uint8_t* p = data - HEADER;
    KeptStorage& kept = slot_table.kept;
    const size_t c = class_of(bytes);
    const size_t n = HEADER + c * CLASS_BYTES;
    if (c == 0 || kept.bytes + n > KEPT_LIMIT) {
        std::free(p);
        return;
    }
    kept.by_class[c].push_back(p);
    kept.bytes += n;
    ASAN_POISON_MEMORY_REGION(p, n);
}

constexpr uintptr_t GLOBAL_KIND = static_cast<uintptr_t>(HandleKind::global);

HGLOBAL encode(uint32_t index, uint16_t generation) {
    return reinterpret_cast<HGLOBAL>((GLOBAL_KIND << 40) | (static_cast<uintptr_t>(generation) << 24) | (index + 1));
}

// The slot of a live block, or null. Every call of the platform's memory asks this
// first, so it is kept inline; slot numbers start at 1, so that 0 wraps past the end.
[[gnu::always_inline]] inline Slot* live_slot(HGLOBAL h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if ((v >> 40) != GLOBAL_KIND) return nullptr;
    const size_t index = static_cast<size_t>(v & 0xFFFFFF) - 1;
    std::vector<Slot>& table = slots();
    if (index >= table.size()) return nullptr;
    Slot& s = table[index];
    return s.live && s.generation == static_cast<uint16_t>(v >> 24) ? &s : nullptr;
}

[[gnu::always_inline]] inline Block* find(HGLOBAL h) {
    Slot* s = live_slot(h);
    return s ? &s->block : nullptr;
}

// Whether a block still holds its bytes at `key`.
bool holds_at(HGLOBAL h, const void* key) {
    const Block* b = find(h);
    return b && b->data == key;
}

uint64_t limit = 0;
uint64_t in_use = 0;

void drop_bytes(Block* b) {
    if (b->data) {
        release_storage(b->data, b->size);
        b->data = nullptr;
    }
    in_use -= b->size;
    b->size = 0;
}

// Discards unlocked discardable blocks (other than `keep`) until `needed` more bytes fit
// under the limit.
bool make_room(uint64_t needed, const Block* keep) {
    if (limit == 0 || in_use + needed <= limit) return true;
    for (Slot& s : slots()) {
        if (in_use + needed <= limit) break;
        Block* b = &s.block;
        if (s.live && b != keep && b->discardable && b->locks == 0 && b->data) drop_bytes(b);
    }
    return in_use + needed <= limit;
}

// Storage for `bytes` (at least one byte, so that every live block has an address),
// after the header naming the block `h`.
uint8_t* get_storage(size_t bytes, bool zero, HGLOBAL h) {
    const size_t c = class_of(bytes);
    KeptStorage& kept = slot_table.kept;
    uint8_t* p = nullptr;
    if (c != 0 && !kept.by_class[c].empty()) {
        p = kept.by_class[c].back();
        kept.by_class[c].pop_back();
        const size_t n = HEADER + c * CLASS_BYTES;
        kept.bytes -= n;
        ASAN_UNPOISON_MEMORY_REGION(p, n);
        if (zero) std::memset(p + HEADER, 0, c * CLASS_BYTES);
    } else {
        const size_t n = HEADER + (c != 0 ? c * CLASS_BYTES : bytes);
        p = static_cast<uint8_t*>(zero ? std::calloc(n, 1) : std::malloc(n));
        if (!p) return nullptr;
    }
    std::memcpy(p, &h, sizeof h);
    return p + HEADER;
}

DWORD cap32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

} // namespace

namespace {

// A new block and where its bytes are (null for a discarded one); null when the memory
// cannot be had.
[[gnu::always_inline]] inline HGLOBAL allocate(UINT flags, SIZE_T bytes, uint8_t** where) {
    uint8_t* data = nullptr;
    if (bytes > 0 || !(flags & GMEM_MOVEABLE)) {
        if (!make_room(bytes, nullptr)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        data = get_storage(bytes, (flags & GMEM_ZEROINIT) != 0, nullptr);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        in_use += bytes;
    }
    std::vector<Slot>& table = slots();
    std::vector<uint32_t>& spare = free_slots();
    uint32_t index;
    if (!spare.empty()) {
        index = spare.back();
        spare.pop_back();
    } else {
        index = static_cast<uint32_t>(table.size());
        table.emplace_back();
    }
    Slot& s = table[index];
    s.block = Block{data, data ? bytes : 0, 0, (flags & GMEM_DISCARDABLE) != 0};
    s.live = true;
    s.generation = static_cast<uint16_t>(s.generation + 1);
    if (s.generation == 0) s.generation = 1;
    HGLOBAL h = encode(index, s.generation);
    if (data) std::memcpy(data - HEADER, &h, sizeof h);
    *where = data;
    return h;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    uint8_t* data;
    return allocate(flags, bytes, &data);
}

HGLOBAL alloc_to_fill(UINT flags, SIZE_T bytes, LPVOID* data) {
    uint8_t* where = nullptr;
    HGLOBAL h = allocate(flags, bytes, &where);
    *data = where;
    return h;
}

namespace {

// GlobalReAlloc of a valid block's size; kept apart so that changing the flags, which
// happens on every release of a loaded record, stays a short call.
[[gnu::noinline]] HGLOBAL resize(HGLOBAL h, Block* b, SIZE_T bytes, UINT flags) {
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
    uint8_t* fresh = get_storage(bytes, false, h);
    if (!fresh) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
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
    Block* b = find(h);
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
    drop_bytes(&s->block);
    s->block = Block{};
    s->live = false;
    free_slots().push_back(static_cast<uint32_t>(s - slots().data()));
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL h) {
    Block* b = find(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!b->data) return nullptr;
    if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    Block* b = find(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    --b->locks;
    if (b->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL h) {
    Block* b = find(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->data ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL h) {
    Block* b = find(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    UINT f = b->locks & GMEM_LOCKCOUNT;
    if (b->discardable) f |= GMEM_DISCARDABLE;
    if (!b->data) f |= GMEM_DISCARDED;
    return f;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    if (pointer) {
        const std::vector<Slot>& table = slots();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].live && table[i].block.data == pointer)
                return encode(static_cast<uint32_t>(i), table[i].generation);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL handle_of_locked(LPCVOID pointer) {
    if (!pointer) return nullptr;
    HGLOBAL h;
    std::memcpy(&h, static_cast<const uint8_t*>(pointer) - HEADER, sizeof h);
    return holds_at(h, pointer) ? h : nullptr;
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
