#include "platform/kernel/memory.h"

#include "platform/handles.h"
#include "platform/kernel/kernel.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <sys/sysinfo.h>

namespace win {

namespace {

struct Block {
    uint8_t* data = nullptr;  // null while discarded
    size_t size = 0;
    unsigned locks = 0;
    bool discardable = false;
    ~Block() { std::free(data); }
};

HandleTable<Block>& blocks() {
    static HandleTable<Block> table(HandleKind::global);
    return table;
}

// Start of each block's bytes -> its handle, for GlobalHandle.
std::unordered_map<const void*, HGLOBAL>& owners() {
    static std::unordered_map<const void*, HGLOBAL> map;
    return map;
}

uint64_t limit = 0;
uint64_t in_use = 0;

Block* find(HGLOBAL h) { return blocks().get(h); }

// Discards unlocked discardable blocks (other than `keep`) until `needed` more bytes fit
// under the limit.
bool make_room(uint64_t needed, const Block* keep) {
    if (limit == 0 || in_use + needed <= limit) return true;
    blocks().for_each([&](void*, Block* b) {
        if (in_use + needed <= limit) return;
        if (b != keep && b->discardable && b->locks == 0 && b->data) {
            owners().erase(b->data);
            std::free(b->data);
            b->data = nullptr;
            in_use -= b->size;
            b->size = 0;
        }
    });
    return in_use + needed <= limit;
}

// Storage for `bytes` (at least one byte, so that every live block has an address).
uint8_t* get_storage(size_t bytes, bool zero) {
    size_t n = bytes ? bytes : 1;
    void* p = zero ? std::calloc(n, 1) : std::malloc(n);
    return static_cast<uint8_t*>(p);
}

DWORD cap32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto b = std::make_unique<Block>();
    b->discardable = (flags & GMEM_DISCARDABLE) != 0;
    if (bytes > 0 || !(flags & GMEM_MOVEABLE)) {
        if (!make_room(bytes, nullptr)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        b->data = get_storage(bytes, (flags & GMEM_ZEROINIT) != 0);
        if (!b->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        b->size = bytes;
        in_use += bytes;
    }
    uint8_t* data = b->data;
    HGLOBAL h = static_cast<HGLOBAL>(blocks().add(std::move(b)));
    if (data) owners()[data] = h;
    return h;
}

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
    if (bytes == 0 && (flags & GMEM_MOVEABLE)) {
        if (b->locks) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (b->data) {
            owners().erase(b->data);
            std::free(b->data);
            b->data = nullptr;
            in_use -= b->size;
            b->size = 0;
        }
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
    // A fresh place on every resize, so that stale pointers into the old bytes are
    // caught by the sanitizers instead of working by chance.
    if (b->data) {
        std::memcpy(fresh, b->data, old < bytes ? old : bytes);
        owners().erase(b->data);
        std::free(b->data);
    }
    if (bytes > old && (flags & GMEM_ZEROINIT)) std::memset(fresh + old, 0, bytes - old);
    b->data = fresh;
    b->size = bytes;
    in_use = in_use - old + bytes;
    owners()[fresh] = h;
    return h;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    std::unique_ptr<Block> b = blocks().remove(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    if (b->data) owners().erase(b->data);
    in_use -= b->size;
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
    auto it = owners().find(pointer);
    if (it == owners().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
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
