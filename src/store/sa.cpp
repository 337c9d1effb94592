/*
 * Reads strings out of a movable block that is pinned only while in use. The first lock fetches
 * the address, nested locks share it, and the last unlock drops it, since the block may then move.
 */
#include "store/sa.h"

#include "base/check.h"

#include <algorithm>
#include <cstring>

void sa_init(StringArea* pool, MemHandle block) {
    pool->block = block;
    pool->ptr = nullptr;
    pool->locks = 0;
}

int sa_is_loaded(const StringArea* pool) { return pool->block != nullptr ? 1 : 0; }

const uint8_t* sa_lock(StringArea* pool, int32_t* out_used) {
    *out_used = 0;
    if (!pool->block) return nullptr;
    if (pool->locks == 0) {
        pool->ptr = static_cast<uint8_t*>(win::GlobalLock(pool->block));
        // A null answer counts no lock, so it needs no unlock.
        if (!pool->ptr) return nullptr;
    }
    ++pool->locks;
    const uint32_t size = mem_size(pool->block);
    // A block under 8 bytes leaves the used length 0, yet the lock is held.
    if (size >= static_cast<uint32_t>(SA_HEADER_SIZE)) {
        const int32_t used = SA_HEADER_LAYOUT.read(pool->ptr).used;
        *out_used = std::clamp<int64_t>(used, 0, size);
    }
    return pool->ptr;
}

void sa_unlock(StringArea* pool) {
    QL_INVARIANT(pool->locks > 0 || !pool->block, "a string area with a block is unlocked only while it is locked");
    if (pool->locks == 0) return;
    if (--pool->locks == 0) {
        win::GlobalUnlock(pool->block);
        pool->ptr = nullptr;
    }
}

void sa_copy_string(StringArea* pool, int32_t offset, char* out, int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    int32_t used = 0;
    const uint8_t* bytes = sa_lock(pool, &used);
    if (!bytes) return;
    if (offset >= SA_HEADER_SIZE && offset < used) {
        // Runs to the used end, past the string's own NUL: with used 20 and offset 8, size 16
        // copies 12 bytes and terminates at out[12], while size 5 copies 5 and overwrites the
        // last.
        const int32_t n = std::min(used - offset, size);
        std::memcpy(out, bytes + offset, static_cast<size_t>(n));
        out[n < size ? n : size - 1] = 0;
    }
    sa_unlock(pool);
}
