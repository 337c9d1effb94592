// The bitmap cache: sorted entries, replacement, least-recently-used eviction across the
// tick count's wrap-around, dead entries, byte totals and the record manager's budget.
#include "present/cache.h"

#include "base/fs.h"
#include "builder/recfile.h"
#include "platform/backend/backend.h"
#include "store/rm.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

BitmapCacheEntry entry(int16_t sub, int w = 8, int h = 4) {
    BitmapCacheEntry e{};
    e.sub_id = sub;
    e.image = CreateBitmap(w, h, 1, 32, nullptr);
    e.source = RECT{0, 0, w, h};
    e.destination = RECT{0, 0, w, h};
    return e;
}

bool cached(int32_t id, int16_t sub) { return cache_find(id, sub, nullptr) != 0; }

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cache_init(CACHE_START_ENTRIES), 1); }
    void TearDown() override { cache_term(); }
};

} // namespace

TEST_F(CacheTest, EntriesAreSortedAndCounted) {
    for (int32_t id : {30, 10, 20})
        for (int16_t sub : {2, 1}) {
            BitmapCacheEntry e = entry(sub);
            ASSERT_EQ(cache_add(id, &e), 1);
        }
    EXPECT_EQ(cache_get_count(), 6);
    EXPECT_EQ(cache_get_byte_total(), 6 * 8 * 4 * 4);
    int32_t at = -1;
    EXPECT_EQ(cache_find(20, 1, &at), 1);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(cache_find(20, 3, &at), 0);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(cache_find(5, 0, &at), 0);
    EXPECT_EQ(at, 0);
}

TEST_F(CacheTest, SameKeyReplacesWithoutGrowing) {
    BitmapCacheEntry a = entry(1), b = entry(1, 16, 16);
    ASSERT_EQ(cache_add(7, &a), 1);
    ASSERT_EQ(cache_add(7, &b), 1);
    EXPECT_EQ(cache_get_count(), 1);
    EXPECT_EQ(cache_get_byte_total(), 16 * 16 * 4);
    // The first entry's bitmap was deleted with its entry.
    EXPECT_EQ(GetObjectType(a.image), 0u);
}

TEST_F(CacheTest, NoImageOrCacheOffIsNotAdded) {
    BitmapCacheEntry none{};
    EXPECT_EQ(cache_add(1, &none), 0);
    cache_term();
    EXPECT_EQ(cache_init(0), 1);
    EXPECT_EQ(cache_is_on(), 0);
    BitmapCacheEntry e = entry(1);
    EXPECT_EQ(cache_add(1, &e), 0);
    DeleteObject(e.image);
}

TEST_F(CacheTest, CapacityOneEvictsTheFirst) {
    ASSERT_EQ(cache_init(1), 1);
    BitmapCacheEntry a = entry(1), b = entry(2);
    ASSERT_EQ(cache_add(1, &a), 1);
    ASSERT_EQ(cache_add(2, &b), 1);
    EXPECT_EQ(cache_get_count(), 1);
    EXPECT_FALSE(cached(1, 1));
    EXPECT_TRUE(cached(2, 2));
}

// Entries stamped before the tick count wraps around are older than those stamped after
// it, although their stamps are larger.
TEST_F(CacheTest, LeastRecentlyUsedAcrossTickWrapAround) {
    ASSERT_EQ(cache_init(3), 1);
    uint32_t now = GetTickCount();
    backend::advance_manual_clock(0xFFFFFFFFu - 1500 - now);
    BitmapCacheEntry a = entry(1), b = entry(1), c = entry(1), d = entry(1);
    ASSERT_EQ(cache_add(1, &a), 1);  // stamped just before the wrap
    backend::advance_manual_clock(1000);
    ASSERT_EQ(cache_add(2, &b), 1);
    backend::advance_manual_clock(1000);  // the tick count wraps around here
    ASSERT_LT(GetTickCount(), 1000u);
    ASSERT_EQ(cache_add(3, &c), 1);
    CacheDcPair pair;
    ASSERT_EQ(cache_make_dc_pair(&pair), 1);
    BitmapCacheEntry seen;
    backend::advance_manual_clock(10);
    ASSERT_EQ(cache_lookup(1, 1, &pair, &seen), 1);  // entry 1 becomes the most recent
    cache_deselect(&seen, &pair);
    cache_free_dc_pair(&pair);
    backend::advance_manual_clock(10);
    ASSERT_EQ(cache_add(4, &d), 1);
    EXPECT_TRUE(cached(1, 1));
    EXPECT_FALSE(cached(2, 1));
    EXPECT_TRUE(cached(3, 1));
    EXPECT_TRUE(cached(4, 1));
}

TEST_F(CacheTest, LookupSelectsTheBitmapsAndDeselectPutsThePairBack) {
    BitmapCacheEntry e = entry(0);
    e.mask = CreateBitmap(8, 4, 1, 1, nullptr);
    e.ink = 3;
    ASSERT_EQ(cache_add(9, &e), 1);
    EXPECT_EQ(cache_get_byte_total(), 8 * 4 * 4 + 4 * 2);
    CacheDcPair pair;
    ASSERT_EQ(cache_make_dc_pair(&pair), 1);
    BitmapCacheEntry out{};
    ASSERT_EQ(cache_lookup(9, 0, &pair, &out), 1);
    EXPECT_EQ(out.ink, 3);
    EXPECT_EQ(GetCurrentObject(pair.image_dc, OBJ_BITMAP), e.image);
    EXPECT_EQ(GetCurrentObject(pair.mask_dc, OBJ_BITMAP), e.mask);
    cache_deselect(&out, &pair);
    EXPECT_EQ(GetCurrentObject(pair.image_dc, OBJ_BITMAP), pair.image_own);
    EXPECT_EQ(cache_lookup(9, 1, &pair, &out), 0);
    cache_free_dc_pair(&pair);
}

// One pair serves draw after draw; a draw inside another gets a pair of its own, deleted
// when it is freed, and a pair given back with a cached bitmap still selected lets go of
// it, so that the cache can delete the bitmap.
TEST_F(CacheTest, KeptPairIsLentAgainAndANestedDrawGetsItsOwn) {
    BitmapCacheEntry e = entry(1);
    ASSERT_EQ(cache_add(5, &e), 1);
    CacheDcPair first;
    ASSERT_EQ(cache_make_dc_pair(&first), 1);
    const HDC kept_image = first.image_dc, kept_mask = first.mask_dc;
    CacheDcPair nested;
    ASSERT_EQ(cache_make_dc_pair(&nested), 1);
    EXPECT_NE(nested.image_dc, kept_image);
    EXPECT_NE(nested.mask_dc, kept_mask);
    const HDC nested_dc = nested.image_dc;
    const HBITMAP nested_own = nested.image_own;
    cache_free_dc_pair(&nested);
    EXPECT_EQ(GetObjectType(nested_dc), 0u);
    EXPECT_EQ(GetObjectType(nested_own), 0u);
    BitmapCacheEntry out{};
    ASSERT_EQ(cache_lookup(5, 1, &first, &out), 1);
    cache_free_dc_pair(&first);
    EXPECT_EQ(first.image_dc, nullptr);
    CacheDcPair again;
    ASSERT_EQ(cache_make_dc_pair(&again), 1);
    EXPECT_EQ(again.image_dc, kept_image);
    EXPECT_EQ(again.mask_dc, kept_mask);
    EXPECT_EQ(GetCurrentObject(again.image_dc, OBJ_BITMAP), again.image_own);
    cache_free_dc_pair(&again);
    EXPECT_EQ(GetObjectType(kept_image), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(cache_clear(), 1);
    EXPECT_EQ(GetObjectType(e.image), 0u);
}

TEST_F(CacheTest, PurgeZeroOnlyDropsDeadEntries) {
    BitmapCacheEntry live = entry(1), dead = entry(1);
    ASSERT_EQ(cache_add(1, &live), 1);
    ASSERT_EQ(cache_add(2, &dead), 1);
    DeleteObject(dead.image);  // a bitmap gone from under the cache
    CacheDcPair pair;
    ASSERT_EQ(cache_make_dc_pair(&pair), 1);
    BitmapCacheEntry out;
    EXPECT_EQ(cache_lookup(2, 1, &pair, &out), 0);
    cache_free_dc_pair(&pair);
    EXPECT_EQ(cache_purge(0), 8 * 4 * 4);
    EXPECT_EQ(cache_get_count(), 1);
    EXPECT_TRUE(cached(1, 1));
}

TEST_F(CacheTest, PurgeEvictsUntilEnoughIsFreed) {
    for (int32_t id = 1; id <= 4; ++id) {
        BitmapCacheEntry e = entry(1);
        ASSERT_EQ(cache_add(id, &e), 1);
        backend::advance_manual_clock(5);
    }
    EXPECT_EQ(cache_purge(200), 256);  // two entries of 128 bytes
    EXPECT_FALSE(cached(1, 1));
    EXPECT_FALSE(cached(2, 1));
    EXPECT_TRUE(cached(3, 1));
    EXPECT_EQ(cache_purge(100000), 256);
    EXPECT_EQ(cache_get_count(), 0);
}

TEST_F(CacheTest, ClearEmptiesAndReports) {
    EXPECT_EQ(cache_clear(), 0);
    BitmapCacheEntry e = entry(1);
    ASSERT_EQ(cache_add(1, &e), 1);
    EXPECT_EQ(cache_clear(), 1);
    EXPECT_EQ(cache_get_byte_total(), 0);
    EXPECT_EQ(cache_get_count(), 0);
    EXPECT_TRUE(cache_is_on());
}

TEST_F(CacheTest, PromoteWholeMakesTheLowestSubIdTheRecordsEntry) {
    BitmapCacheEntry a = entry(2), b = entry(1), other = entry(1);
    ASSERT_EQ(cache_add(5, &a), 1);
    ASSERT_EQ(cache_add(5, &b), 1);
    ASSERT_EQ(cache_add(6, &other), 1);
    cache_promote_whole(5);
    EXPECT_TRUE(cached(5, 0));
    EXPECT_FALSE(cached(5, 1));
    EXPECT_TRUE(cached(5, 2));
    cache_promote_whole(5);  // it has its whole entry now: nothing changes
    EXPECT_TRUE(cached(5, 2));
    cache_promote_whole(99);
    EXPECT_EQ(cache_get_count(), 3);
}

// The record manager counts the cache's bytes against its budget and purges the cache
// when a record would not fit beside them.
TEST_F(CacheTest, RecordManagerBudgetCountsAndPurgesTheCache) {
    ASSERT_EQ(fsp_manager_create(), 1);
    ASSERT_EQ(fs_init(), 1);
    ASSERT_EQ(rm_init(), 1);
    builder::RecordFileOptions options;
    std::vector<uint8_t> image = builder::write_record_file({{5, std::vector<uint8_t>(3000, 7)}}, options);
    ASSERT_EQ(rm_open_memory(&image, 3, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    BitmapCacheEntry big = entry(1, 32, 32);  // 4096 bytes
    ASSERT_EQ(cache_add(1, &big), 1);
    rm_set_budget(6000);
    EXPECT_EQ(cache_get_byte_total(), 4096);
    MemHandle loaded = rm_load_record(rm_id(3, 5));
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(cache_get_count(), 0);
    rm_release_record(rm_id(3, 5), 1);
    rm_close_all();
    fs_shutdown();
    fsp_manager_destroy();
}
