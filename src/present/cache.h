// The bitmap cache: device bitmaps (an image and, where needed, a mask) made from the
// bitmap elements of display records, kept in an array sorted by record id and sub-id,
// evicted least recently used first, and counted against the memory budget of the
// record manager.
#pragma once

#include "platform/win.h"

#include <cstdint>

struct BitmapCacheEntry {
    int32_t record_id;
    int16_t sub_id;  // 1-based position among the record's bitmaps; 0 the whole record
    win::HBITMAP image;
    win::HBITMAP mask;  // or none
    uint8_t ink;
    win::COLORREF fill_color;     // set bits of a 1-bit image
    win::COLORREF fill_bk_color;  // clear bits
    win::RECT source;
    win::RECT destination;  // in stream coordinates
    uint32_t last_use;      // tick count of the last add or lookup
    int32_t bytes;
};

// Two memory DCs into which cached images and masks are selected for blitting: the
// first with a 1 x 1 bitmap compatible with the screen, the second with a monochrome one.
struct CacheDcPair {
    win::HDC image_dc;
    win::HDC mask_dc;
    win::HBITMAP image_own;
    win::HBITMAP mask_own;
    win::HGDIOBJ image_old;
    win::HGDIOBJ mask_old;
};

constexpr int CACHE_START_ENTRIES = 40;

// n <= 0 leaves the cache off (1); else n entries (1), or 0 with the cache off when the
// block cannot be had. Installs the cache's share of the record manager's budget.
int cache_init(int n);
int cache_is_on();
// Deletes every entry's bitmaps; 1 when any entry was deleted.
int cache_clear();
void cache_term();
int32_t cache_get_byte_total();
int32_t cache_get_count();
int32_t cache_get_capacity();
// Takes over the entry's bitmaps and answers 1; answers 0 (the caller keeps them) when
// the cache is off or the entry has no image.
int cache_add(int32_t record_id, const BitmapCacheEntry* entry);
// Selects the entry's bitmaps into the pair, stamps its use and copies it out: 1; 0 when
// it is missing or its bitmaps can no longer be selected.
int cache_lookup(int32_t record_id, int16_t sub_id, CacheDcPair* pair, BitmapCacheEntry* out);
void cache_deselect(const BitmapCacheEntry* entry, CacheDcPair* pair);
// 1 with the position of the match, or 0 with the insertion point.
int cache_find(int32_t record_id, int16_t sub_id, int32_t* position);
// Frees at least n bytes when it can; answers the bytes freed.
int32_t cache_purge(int32_t n);
int32_t cache_drop_dead();
void cache_promote_whole(int32_t record_id);

// 1, or 0 when a DC or bitmap cannot be made.
int cache_make_dc_pair(CacheDcPair* pair);
void cache_free_dc_pair(CacheDcPair* pair);
