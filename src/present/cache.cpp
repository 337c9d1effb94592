// The bitmap cache.
#include "present/cache.h"

#include "base/mem.h"
#include "platform/platform.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>

using namespace win;

namespace {

// Keeps device bitmaps in one locked global block, as an array sorted by record id and then
// sub-id, so that lookups and insertions share one binary search. An add takes the bitmaps over,
// and when the array is full it drops dead entries and then the least recently used. A lookup
// selects the bitmaps into a DC pair borrowed with cache_make_dc_pair; cache_deselect must take
// them out again before they can be deleted. The byte total has to follow each add and removal,
// because the record manager reads it through a hook.
struct CacheState {
    bool on = false;
    int32_t count = 0;
    int32_t capacity = 0;
    MemHandle block = nullptr;
    BitmapCacheEntry* entries = nullptr;  // the block, locked while the cache is on
    int32_t total = 0;
};
CacheState cache;

// Height times row bytes: a 1-bit bitmap 20 wide and 10 high has rows padded to 4 bytes and counts
// 40. A missing bitmap, or a handle GDI no longer knows, counts 0.
int32_t bitmap_bytes(HBITMAP b) {
    BITMAP bm{};
    if (!b || GetObjectA(b, sizeof bm, &bm) == 0) return 0;
    return bm.bmHeight * bm.bmWidthBytes;
}

void delete_bitmaps(const BitmapCacheEntry& e) {
    if (e.image) DeleteObject(e.image);
    if (e.mask) DeleteObject(e.mask);
}

// Removes entry i (its bitmaps deleted), closing up the array; answers its bytes.
int32_t remove_at(int32_t i) {
    BitmapCacheEntry& e = cache.entries[i];
    // Copied out now, because e refers to the slot that the move below overwrites.
    int32_t bytes = e.bytes;
    delete_bitmaps(e);
    cache.total -= bytes;
    std::memmove(&cache.entries[i], &cache.entries[i + 1],
                 static_cast<size_t>(cache.count - i - 1) * sizeof(BitmapCacheEntry));
    --cache.count;
    return bytes;
}

// A missing bitmap passes, so that an entry without a mask is not taken for dead. The old bitmap
// goes back at once, leaving the probe DC free for the next test.
bool selectable(HDC probe, HBITMAP b) {
    if (!b) return true;
    HGDIOBJ old = SelectObject(probe, b);
    if (!old) return false;
    SelectObject(probe, old);
    return true;
}

// The least recently used entry: the one whose last use lies furthest back from now.
// Ages are taken modulo 2^32, so a stamp made just after the tick count wrapped around
// counts as recent.
int32_t lru_index() {
    uint32_t now = GetTickCount();
    int32_t best = 0;
    uint32_t oldest = 0;
    for (int32_t i = 0; i < cache.count; ++i) {
        // For example, a stamp of 0xFFFFFFF0 read at tick 0x10 gives an age of 32.
        uint32_t age = now - cache.entries[i].last_use;
        if (i == 0 || age > oldest) {
            best = i;
            oldest = age;
        }
    }
    return best;
}

// Leaves at least one slot free. With capacity 40 and 40 entries, one is evicted, unless dropping
// the dead ones has already brought the count to 39 or less.
void make_room() {
    cache_drop_dead();
    while (cache.count > 0 && cache.count > cache.capacity - 1) remove_at(lru_index());
}

void rm_purge_hook(int32_t bytes) { cache_purge(bytes); }

} // namespace

int cache_init(int n) {
    cache_term();
    if (n <= 0) return 1;
    // Multiplied in 64 bits, so that a huge n is refused here instead of wrapping in the 32-bit
    // size below.
    if (static_cast<uint64_t>(n) * sizeof(BitmapCacheEntry) > MEM_BLOCK_LIMIT * 64ull) return 0;
    cache.block = mem_new_block(static_cast<uint32_t>(n) * sizeof(BitmapCacheEntry), GHND);
    cache.entries = cache.block ? static_cast<BitmapCacheEntry*>(GlobalLock(cache.block)) : nullptr;
    if (!cache.entries) {
        mem_free(cache.block);
        cache = CacheState{};
        return 0;
    }
    cache.capacity = n;
    cache.on = true;
    rm_set_cache_hooks(cache_get_byte_total, rm_purge_hook);
    return 1;
}

int cache_is_on() { return cache.on ? 1 : 0; }

// Only the bitmaps and the counts go; the block stays locked and the cache stays on, ready for new
// entries.
int cache_clear() {
    int any = cache.count > 0;
    for (int32_t i = 0; i < cache.count; ++i) delete_bitmaps(cache.entries[i]);
    cache.count = 0;
    cache.total = 0;
    return any;
}

// The entries live in the block, so their bitmaps are deleted before it is unlocked and freed.
// Harmless when the cache is off, as there are then no entries and no block.
void cache_term() {
    cache_clear();
    if (cache.block) {
        GlobalUnlock(cache.block);
        mem_free(cache.block);
        rm_set_cache_hooks(nullptr, nullptr);
    }
    cache = CacheState{};
}

int32_t cache_get_byte_total() { return cache.total; }
int32_t cache_get_count() { return cache.count; }
int32_t cache_get_capacity() { return cache.capacity; }

// Finds the first entry not less than the key. With keys (5,1), (5,3), (9,0), a search for (5,2)
// looks at (5,3), then (5,1), and answers 0 with position 1.
int cache_find(int32_t record_id, int16_t sub_id, int32_t* position) {
    int32_t lo = 0, hi = cache.count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        const BitmapCacheEntry& e = cache.entries[mid];
        if (e.record_id < record_id || (e.record_id == record_id && e.sub_id < sub_id)) lo = mid + 1;
        else hi = mid;
    }
    if (position) *position = lo;
    return lo < cache.count && cache.entries[lo].record_id == record_id && cache.entries[lo].sub_id == sub_id;
}

int cache_add(int32_t record_id, const BitmapCacheEntry* entry) {
    if (!cache.on || !entry || !entry->image) return 0;
    BitmapCacheEntry e = *entry;
    e.record_id = record_id;
    e.bytes = bitmap_bytes(e.image) + bitmap_bytes(e.mask);
    e.last_use = GetTickCount();
    int32_t at = 0;
    // An equal key keeps its slot and the count. The old bitmaps are deleted, so the new entry
    // must not bring the same handles again.
    if (cache_find(record_id, e.sub_id, &at)) {
        BitmapCacheEntry& old = cache.entries[at];
        delete_bitmaps(old);
        cache.total -= old.bytes;
    } else {
        if (cache.count >= cache.capacity) {
            make_room();
            // Removals may have shifted the array, so the insertion point found before is stale.
            cache_find(record_id, e.sub_id, &at);
        }
        std::memmove(&cache.entries[at + 1], &cache.entries[at],
                     static_cast<size_t>(cache.count - at) * sizeof(BitmapCacheEntry));
        ++cache.count;
    }
    cache.entries[at] = e;
    cache.total += e.bytes;
    return 1;
}

int cache_lookup(int32_t record_id, int16_t sub_id, CacheDcPair* pair, BitmapCacheEntry* out) {
    int32_t at = 0;
    if (!cache.on || !pair || !cache_find(record_id, sub_id, &at)) return 0;
    BitmapCacheEntry& e = cache.entries[at];
    if (!SelectObject(pair->image_dc, e.image)) return 0;
    // When the mask fails, the image must not stay selected in the pair, since the caller is told
    // there is nothing to deselect.
    if (e.mask && !SelectObject(pair->mask_dc, e.mask)) {
        SelectObject(pair->image_dc, pair->image_own);
        return 0;
    }
    e.last_use = GetTickCount();
    if (out) *out = e;
    return 1;
}

void cache_deselect(const BitmapCacheEntry*, CacheDcPair* pair) {
    if (!pair) return;
    SelectObject(pair->image_dc, pair->image_own);
    SelectObject(pair->mask_dc, pair->mask_own);
}

// A bitmap selected into another DC cannot be selected here and would count as dead, so pairs must
// be deselected first.
int32_t cache_drop_dead() {
    if (cache.count == 0) return 0;
    HDC probe = CreateCompatibleDC(nullptr);
    if (!probe) return 0;
    int32_t freed = 0;
    // Walks backwards, so that closing the gap moves only entries already tested.
    for (int32_t i = cache.count - 1; i >= 0; --i) {
        const BitmapCacheEntry& e = cache.entries[i];
        if (!selectable(probe, e.image) || !selectable(probe, e.mask)) freed += remove_at(i);
    }
    DeleteDC(probe);
    return freed;
}

// Dead entries count towards n. If they free 300 of 1000 bytes and the live entries hold 400 each,
// two more go and the answer is 1100. With n at 0 or below, only dead entries go.
int32_t cache_purge(int32_t n) {
    int32_t freed = cache_drop_dead();
    if (n <= 0 || freed >= n) return freed;
    while (cache.count > 0 && freed < n) freed += remove_at(lru_index());
    return freed;
}

// The search for sub-id 0 stops at the record's first entry above it, so renumbering that one
// keeps the array sorted: sub-ids 1, 2 become 0, 2.
void cache_promote_whole(int32_t record_id) {
    int32_t at = 0;
    if (cache_find(record_id, 0, &at)) return;
    if (at < cache.count && cache.entries[at].record_id == record_id) cache.entries[at].sub_id = 0;
}

namespace {

// Every record drawn through the cache asks for a DC pair, even one whose bitmaps are
// all drawn directly: one pair is kept from the first draw and lent out while no other
// draw holds it, so that a draw makes and deletes no DCs and bitmaps. A draw that runs
// inside another (a display drawn by an element routine) makes a pair of its own.
struct KeptPair {
    CacheDcPair pair{};
    bool lent = false;
};
KeptPair kept;

// The original bitmaps go back first, because GDI does not delete a bitmap that is still selected.
// The null tests let it clear up a half-made pair.
void delete_pair(CacheDcPair* pair) {
    if (pair->image_dc && pair->image_old) SelectObject(pair->image_dc, pair->image_old);
    if (pair->mask_dc && pair->mask_old) SelectObject(pair->mask_dc, pair->mask_old);
    if (pair->image_dc) DeleteDC(pair->image_dc);
    if (pair->mask_dc) DeleteDC(pair->mask_dc);
    if (pair->image_own) DeleteObject(pair->image_own);
    if (pair->mask_own) DeleteObject(pair->mask_own);
    *pair = CacheDcPair{};
}

int make_pair(CacheDcPair* pair) {
    *pair = CacheDcPair{};
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    pair->image_dc = CreateCompatibleDC(screen);
    pair->mask_dc = CreateCompatibleDC(screen);
    pair->image_own = CreateCompatibleBitmap(screen, 1, 1);
    // A new memory DC holds a monochrome bitmap, so a bitmap compatible with it is monochrome too.
    pair->mask_own = pair->mask_dc ? CreateCompatibleBitmap(pair->mask_dc, 1, 1) : nullptr;
    ReleaseDC(nullptr, screen);
    if (!pair->image_dc || !pair->mask_dc || !pair->image_own || !pair->mask_own) {
        delete_pair(pair);
        return 0;
    }
    pair->image_old = SelectObject(pair->image_dc, pair->image_own);
    pair->mask_old = SelectObject(pair->mask_dc, pair->mask_own);
    return 1;
}

void reset_process_state() {
    delete_pair(&kept.pair);
    kept = KeptPair{};
}
const ResetAtStart reset_at_start(reset_process_state);

} // namespace

int cache_make_dc_pair(CacheDcPair* pair) {
    if (kept.lent) return make_pair(pair);
    // A null image DC means the kept pair is not made yet; after a failure the next draw tries
    // again.
    if (!kept.pair.image_dc && !make_pair(&kept.pair)) {
        *pair = CacheDcPair{};
        return 0;
    }
    kept.lent = true;
    *pair = kept.pair;
    return 1;
}

void cache_free_dc_pair(CacheDcPair* pair) {
    // The image DC tells the kept pair from one made for a nested draw, which is deleted instead.
    if (kept.lent && pair->image_dc && pair->image_dc == kept.pair.image_dc) {
        // Back to its own bitmaps, so that no cached bitmap stays selected between draws.
        SelectObject(kept.pair.image_dc, kept.pair.image_own);
        SelectObject(kept.pair.mask_dc, kept.pair.mask_own);
        kept.lent = false;
        *pair = CacheDcPair{};
        return;
    }
    delete_pair(pair);
}
