/*
 * Keeps sets of 16-bit or 32-bit keys in movable global memory, with one group of helpers serving
 * both item widths. Access goes through a Locked, which cuts the stored count to what the block
 * can hold; the functions then search or edit by 1-based position and unlock again. Growth
 * reallocates the block, so an item pointer taken before it must not be used after it. Lookups are
 * linear, and new keys go to the end unless a position is given.
 */
#include "base/set.h"

#include "base/bytes.h"

#include <cstring>
#include <vector>

namespace {

// A locked set: its bytes, its item width and the count the block can back.
struct Locked {
    MemHandle h;
    // After lock, null means that no block is held, and count is then 0.
    uint8_t* p;
    uint32_t width;  // 2 or 4
    int32_t count;

    uint32_t header() const { return width == 2 ? 2u : 4u; }
    // Item 3 of a 16-bit set lies at byte 2 + 2 * 2 = 6. Nothing is checked here; callers keep i
    // within the block.
    uint8_t* item(int32_t i) const { return p + header() + static_cast<size_t>(i - 1) * width; }
    uint32_t get(int32_t i) const { return width == 2 ? get_le16(item(i)) : get_le32(item(i)); }
    void put(int32_t i, uint32_t v) const {
        if (width == 2)
            put_le16(item(i), static_cast<uint16_t>(v));
        else
            put_le32(item(i), v);
    }
    // The cached and the stored count must change together, and n must fit an i16.
    void set_count(int32_t n) {
        count = n;
        put_le16(p, static_cast<uint16_t>(n));
    }
};

// On success the block stays locked until unlock. A null handle, a failed lock or a block smaller
// than its header gives a null p with nothing left locked.
Locked lock(MemHandle h, uint32_t width) {
    Locked s{h, nullptr, width, 0};
    if (!h) return s;
    uint32_t size = mem_size(h);
    s.p = static_cast<uint8_t*>(win::GlobalLock(h));
    if (!s.p) return s;
    if (size < s.header()) {
        win::GlobalUnlock(h);
        s.p = nullptr;
        return s;
    }
    int32_t stored = static_cast<int16_t>(get_le16(s.p));
    int32_t holds = static_cast<int32_t>((size - s.header()) / width);
    // A 128-byte block has room for (128 - 2) / 2 = 63 16-bit items, so a stored count of 100
    // becomes 63; a stored 0xFFFF reads as -1 and becomes 0.
    s.count = stored < 0 ? 0 : stored < holds ? stored : holds;
    return s;
}

void unlock(Locked& s) {
    if (s.p) win::GlobalUnlock(s.h);
    s.p = nullptr;
}

uint32_t block_size(int32_t n, uint32_t width) {
    return width == 2 ? set_block_size(n) : set32_block_size(n);
}

// Makes room for n items; the set stays locked (its address may change).
bool room_for(Locked& s, int32_t n) {
    if (n > SET_MAX_COUNT) return false;
    uint32_t need = block_size(n, s.width);
    if (mem_size(s.h) >= s.header() + static_cast<uint64_t>(n) * s.width) return true;
    // Unlocked so that the block may move. It is locked again even when the reallocation fails,
    // because the old block remains and the caller still unlocks it.
    win::GlobalUnlock(s.h);
    bool ok = win::GlobalReAlloc(s.h, need, win::GMEM_ZEROINIT) != nullptr;
    s.p = static_cast<uint8_t*>(win::GlobalLock(s.h));
    return ok && s.p;
}

int32_t find(const Locked& s, uint32_t key) {
    for (int32_t i = 1; i <= s.count; ++i)
        if (s.get(i) == key) return i;
    return 0;
}

// With unique set, a key already present counts as success and changes nothing; 0 means that the
// lock or the growth failed.
int insert_at(MemHandle h, uint32_t width, int32_t i, uint32_t key, bool unique) {
    Locked s = lock(h, width);
    if (!s.p) return 0;
    int ok = 1;
    if (!unique || !find(s, key)) {
        // A position outside 1 ... count + 1 appends, which is why the add functions pass 0.
        if (i < 1 || i > s.count + 1) i = s.count + 1;
        if (room_for(s, s.count + 1)) {
            // Must follow room_for, which may change the address. With 5 items and i = 2, items 2
            // to 5 move up to 3 to 6.
            std::memmove(s.item(i + 1), s.item(i), static_cast<size_t>(s.count - i + 1) * width);
            s.put(i, key);
            s.set_count(s.count + 1);
        } else {
            ok = 0;
        }
    }
    unlock(s);
    return ok;
}

// The callback may change the set, so the walk goes over a copy of the items.
int32_t for_each(MemHandle h, uint32_t width, int direction, SetEach callback, void* data) {
    Locked s = lock(h, width);
    if (!s.p || !callback) {
        unlock(s);
        return 0;
    }
    std::vector<uint32_t> items;
    items.reserve(static_cast<size_t>(s.count));
    for (int32_t i = 1; i <= s.count; ++i) items.push_back(s.get(i));
    unlock(s);
    int32_t n = static_cast<int32_t>(items.size());
    for (int32_t k = 0; k < n; ++k) {
        // Three items are visited as 1, 2, 3 forwards and as 3, 2, 1 backwards.
        int32_t i = direction == 1 ? k + 1 : n - k;
        if (!callback(items[static_cast<size_t>(i - 1)], data)) return i;
    }
    return 0;
}

} // namespace

// Includes the 2-byte header: 63 items give 255, rounded down to 128, and 64 give 257, rounded
// down to 256.
uint32_t set_block_size(int32_t n) { return (2u * static_cast<uint32_t>(n) + 129u) & ~0x7Fu; }
uint32_t set32_block_size(int32_t n) { return (4u * static_cast<uint32_t>(n) + 131u) & ~0x7Fu; }

KeySet set_create() { return win::GlobalAlloc(win::GHND, 128); }

void set_free(KeySet set) { mem_free(set); }

void set_clear(KeySet set) {
    Locked s = lock(set, 2);
    if (s.p) s.set_count(0);
    unlock(s);
}

int32_t set_count(KeySet set) {
    Locked s = lock(set, 2);
    int32_t n = s.count;
    unlock(s);
    return n;
}

uint32_t set_byte_size(KeySet set) { return 2 + 2 * static_cast<uint32_t>(set_count(set)); }

uint32_t set32_byte_size(KeySet32 set) {
    // Needs the 32-bit lock: set_count would cut the count by 16-bit items, allowing 63 in a
    // 128-byte block that holds 31.
    Locked s = lock(set, 4);
    int32_t n = s.count;
    unlock(s);
    return 4 + 4 * static_cast<uint32_t>(n);
}

int set_contains(KeySet set, uint16_t key) {
    Locked s = lock(set, 2);
    int r = s.p && find(s, key) ? 1 : 0;
    unlock(s);
    return r;
}

int set_add(KeySet set, uint16_t key) { return insert_at(set, 2, 0, key, true); }

void set_remove(KeySet set, uint16_t key) {
    Locked s = lock(set, 2);
    if (!s.p) return;
    if (int32_t i = find(s, key)) {
        std::memmove(s.item(i), s.item(i + 1), static_cast<size_t>(s.count - i) * 2);
        s.set_count(s.count - 1);
    }
    unlock(s);
}

int set_insert_at(KeySet set, int32_t i, uint16_t key) {
    // Raised to 1 here, since insert_at would take a lower position as an append. Duplicates are
    // accepted.
    return insert_at(set, 2, i < 1 ? 1 : i, key, false);
}

uint16_t set_get_at(KeySet set, int32_t i) {
    Locked s = lock(set, 2);
    uint16_t v = s.p && i >= 1 && i <= s.count ? static_cast<uint16_t>(s.get(i)) : 0;
    unlock(s);
    return v;
}

void set_subtract(KeySet set, KeySet other) {
    Locked o = lock(other, 2);
    if (!o.p) return;
    // A set subtracted from itself is locked once and emptied; the empty Locked has a null p, so
    // unlocking it does nothing.
    Locked s = set == other ? Locked{} : lock(set, 2);
    if (set == other) {
        o.set_count(0);
    } else if (s.p) {
        int32_t kept = 0;
        for (int32_t i = 1; i <= s.count; ++i) {
            uint32_t v = s.get(i);
            // Compacts in place: kept never passes i, so no unread item is overwritten. {5, 7, 9}
            // less {7} becomes {5, 9}.
            if (!find(o, v)) s.put(++kept, v);
        }
        s.set_count(kept);
    }
    unlock(s);
    unlock(o);
}

int32_t set_for_each(KeySet set, int direction, SetEach callback, void* data) {
    return for_each(set, 2, direction, callback, data);
}

void set_sort(KeySet set, SortCompare compare, void* context) {
    Locked s = lock(set, 2);
    if (s.p && s.count) sort_elements(s.item(1), static_cast<uint32_t>(s.count), 2, compare, context);
    unlock(s);
}

uint32_t set32_get_at(KeySet32 set, int32_t i) {
    Locked s = lock(set, 4);
    uint32_t v = s.p && i >= 1 && i <= s.count ? s.get(i) : 0;
    unlock(s);
    return v;
}

int set32_set_at(KeySet32 set, int32_t i, uint32_t value) {
    if (i < 1 || i > SET_MAX_COUNT) return 0;
    Locked s = lock(set, 4);
    if (!s.p) return 0;
    int ok = 1;
    if (i > s.count) {
        if (room_for(s, i)) {
            // Bytes past the count need not be 0. Growing from 2 to 5 items clears items 3 to 5,
            // 12 bytes.
            std::memset(s.item(s.count + 1), 0, static_cast<size_t>(i - s.count) * 4);
            s.set_count(i);
        } else {
            ok = 0;
        }
    }
    if (ok) s.put(i, value);
    unlock(s);
    return ok;
}

int set32_add(KeySet32 set, uint32_t key) { return insert_at(set, 4, 0, key, true); }

int set32_contains(KeySet32 set, uint32_t key) {
    Locked s = lock(set, 4);
    int r = s.p && find(s, key) ? 1 : 0;
    unlock(s);
    return r;
}

int32_t set32_for_each(KeySet32 set, int direction, SetEach callback, void* data) {
    return for_each(set, 4, direction, callback, data);
}
