/*
 * Exercises an array of fixed-size records kept in one memory block, together with the element
 * sort. Records are numbered from 1, and 0 is the answer for "not found" or "not added". A test
 * sets an array up with init or attach, fills it by appending, inserting or sorted insertion, and
 * hands it back with free; direct pointers to records need a lock around them. Order comes from a
 * key descriptor, or from a compare callback given at init. Several tests read the block size
 * directly, so they also fix the growth and shrink policy.
 */
#include "base/wbs.h"

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Rec {
    uint8_t bytes[16];
};

// The key sits in the first two bytes, little-endian, and the fill byte in the rest. Records with
// equal keys can then be told apart by a byte such as bytes[5].
Rec rec16(uint16_t key, uint8_t fill = 0) {
    Rec r;
    std::memset(r.bytes, fill, sizeof r.bytes);
    put_le16(r.bytes, key);
    return r;
}

// The record starts zeroed, so a failed read shows up as key 0. The buffer is 16 bytes, so the
// array's records must not be larger than that.
uint16_t key_at(RecordArray* a, uint32_t n) {
    Rec r{};
    wbs_get(a, n, &r);
    return get_le16(r.bytes);
}

std::vector<uint16_t> keys(RecordArray* a) {
    std::vector<uint16_t> k;
    for (uint32_t n = 1; n <= wbs_count(a); ++n) k.push_back(key_at(a, n));
    return k;
}

// A two-byte key at offset 0, matching where rec16 puts it.
const uint32_t K16 = wbs_key(2, 0);

// The slot size is the record size rounded up to a power of two, and shift is its exponent: 17
// bytes take a 32-byte slot with shift 5. A record size of 0 is refused.
TEST(Wbs, SlotSizeIsTheSmallestPowerOfTwo) {
    const uint32_t cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {12, 16}, {16, 16}, {17, 32}, {1000, 1024}};
    for (const auto& c : cases) {
        RecordArray a;
        ASSERT_EQ(wbs_init(&a, c[0], nullptr), 1);
        EXPECT_EQ(a.slot_size, c[1]) << c[0];
        EXPECT_EQ(1u << a.shift, c[1]);
        wbs_free(&a);
    }
    RecordArray a;
    EXPECT_EQ(wbs_init(&a, 0, nullptr), 0);
}

TEST(Wbs, FitGrowsByAQuarter) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    // A full block grows to five quarters of the new count, rounded down: the 4th record gives 5
    // slots, the 6th gives 7, the 8th gives 10, the 11th gives 13 and the 14th gives 17. Appends
    // in between leave the size alone.
    const uint32_t slots[] = {1, 2, 3, 5, 5, 7, 7, 10, 10, 10, 13, 13, 13, 17, 17, 17};
    for (uint32_t i = 0; i < std::size(slots); ++i) {
        Rec r = rec16(static_cast<uint16_t>(i));
        ASSERT_EQ(wbs_append(&a, &r), i + 1);
        EXPECT_EQ(mem_size(a.block), slots[i] * 16) << "count " << i + 1;
    }
    wbs_free(&a);
}

TEST(Wbs, FitShrinksBelowThreeQuarters) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    for (uint16_t i = 0; i < 8; ++i) {
        Rec r = rec16(i);
        EXPECT_TRUE(wbs_insert_at(&a, i + 1, &r));
    }
    // Sets the block to exactly 8 slots, so the sizes below do not depend on what growth left. Six
    // of 8 is still three quarters and keeps 128 bytes; five is below it and cuts the block to 5
    // slots, 80 bytes. The 32-byte block is then kept even for counts 1 and 0.
    ASSERT_EQ(win::GlobalReAlloc(a.block, 128, 0), a.block);
    // Count after each delete and the block size then.
    const uint32_t sizes[][2] = {{7, 128}, {6, 128}, {5, 80}, {4, 80}, {3, 48}, {2, 32}, {1, 32}, {0, 32}};
    for (const auto& s : sizes) {
        ASSERT_EQ(wbs_delete_at(&a, 1), 1);
        EXPECT_EQ(wbs_count(&a), s[0]);
        EXPECT_EQ(mem_size(a.block), s[1]) << "count " << s[0];
    }
    EXPECT_EQ(wbs_delete_at(&a, 1), 0);
    wbs_free(&a);
}

TEST(Wbs, GrowthFallsBackToTheExactSizeThenFails) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 1024, nullptr));
    std::vector<uint8_t> r(1024, 1);
    for (int i = 0; i < 8; ++i) wbs_append(&a, r.data());
    ASSERT_EQ(mem_size(a.block), 10u * 1024);
    wbs_append(&a, r.data());
    wbs_append(&a, r.data());
    // 11 records: five quarters would be 13 slots; only 11 fit under the limit.
    win::memory::set_limit(win::memory::bytes_in_use() + 1024);
    // Thirteen slots would need 3 * 1024 bytes more than the present ten, but the limit allows
    // 1024. The append must retry with 11 slots before giving up; the one after it fails and
    // leaves the count at 11.
    EXPECT_EQ(wbs_append(&a, r.data()), 11u);
    EXPECT_EQ(mem_size(a.block), 11u * 1024);
    EXPECT_EQ(wbs_append(&a, r.data()), 0u);
    EXPECT_EQ(wbs_count(&a), 11u);
    // The limit applies to the whole process, so it is lifted here or later tests would run out of
    // memory.
    win::memory::set_limit(0);
    wbs_free(&a);
}

TEST(Wbs, InsertAtCutsTheIndexAndMovesLaterRecords) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 12, nullptr));
    struct Step {
        uint32_t at;
        // Index 0 counts as 1, and 99 is cut to just past the end. The array goes 10; 20 10; 20 10
        // 30; 20 40 10 30; 50 20 40 10 30.
        uint16_t key;
    } steps[] = {{1, 10}, {1, 20}, {99, 30}, {2, 40}, {0, 50}};
    for (const Step& s : steps) {
        Rec r = rec16(s.key);
        ASSERT_EQ(wbs_insert_at(&a, s.at, &r), 1);
    }
    EXPECT_EQ(keys(&a), (std::vector<uint16_t>{50, 20, 40, 10, 30}));
    wbs_free(&a);
}

TEST(Wbs, InsertingARecordOfTheSameArray) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    Rec r = rec16(9, 4);
    wbs_append(&a, &r);
    wbs_lock(&a);
    // The source pointer lies inside the very block that the insert shifts and may reallocate. The
    // record's value must be secured before that happens, or a copy would pick up moved bytes. The
    // surrounding lock is needed to get an item pointer at all.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(wbs_insert_at(&a, 1, wbs_item_ptr(&a, wbs_count(&a))), 1);
    wbs_unlock(&a);
    for (uint32_t n = 1; n <= wbs_count(&a); ++n) EXPECT_EQ(key_at(&a, n), 9);
    wbs_free(&a);
}

TEST(Wbs, ItemPointersOnlyWhileLockedAndInRange) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 4, nullptr));
    uint32_t v = 7;
    wbs_append(&a, &v);
    EXPECT_EQ(wbs_item_ptr(&a, 1), nullptr);
    EXPECT_EQ(wbs_lock(&a), 1u);
    // Locks nest: after two of them the first unlock keeps item pointers available and the second
    // ends that. The block's own lock count must then be back at 0.
    EXPECT_EQ(wbs_lock(&a), 1u);
    EXPECT_NE(wbs_item_ptr(&a, 1), nullptr);
    EXPECT_EQ(wbs_item_ptr(&a, 0), nullptr);
    EXPECT_EQ(wbs_item_ptr(&a, 2), nullptr);
    // Appending while locked keeps the pointer current.
    for (uint32_t i = 0; i < 100; ++i) wbs_append(&a, &i);
    // Record 1 holds 7 and the loop added 0 to 99 behind it, so record 101 holds 99. The pointer
    // is fetched again because growth may have moved the block.
    EXPECT_EQ(get_le32(static_cast<uint8_t*>(wbs_item_ptr(&a, 101))), 99u);
    wbs_unlock(&a);
    EXPECT_NE(wbs_item_ptr(&a, 1), nullptr);
    wbs_unlock(&a);
    EXPECT_EQ(wbs_item_ptr(&a, 1), nullptr);
    EXPECT_EQ(win::GlobalFlags(a.block) & win::GMEM_LOCKCOUNT, 0u);
    wbs_free(&a);
}

TEST(Wbs, KeyDescriptors) {
    struct Case {
        // The descriptor packs a key width and a byte offset. Widths 2 and 4 compare little-endian
        // and unsigned. Width 6 compares three words with the first one weighing most, so 2, 0, 0
        // beats 1, 9, 9. Width 3 goes byte by byte, unsigned, which puts 0xE9 after 'z'. Widths 5
        // and 0 report equality even for different bytes.
        uint32_t descriptor;
        std::vector<uint8_t> a, b;
        int sign;
    } cases[] = {
        {wbs_key(1, 1), {0, 200, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}, 1},
        {wbs_key(2, 0), {0x00, 0x01, 0, 0, 0, 0}, {0xFF, 0x00, 0, 0, 0, 0}, 1},
        {wbs_key(2, 2), {9, 9, 0, 0x9C, 0, 0}, {0, 0, 0x50, 0xC3, 0, 0}, -1},  // 40000 vs 50000
        {wbs_key(4, 0), {0, 0, 0, 0x80, 0, 0}, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, 1},  // unsigned
        {wbs_key(6, 0), {1, 0, 5, 0, 0, 0}, {1, 0, 6, 0, 0, 0}, -1},
        {wbs_key(6, 0), {1, 0, 6, 0, 0, 0}, {1, 0, 6, 0, 1, 0}, -1},
        {wbs_key(6, 0), {2, 0, 0, 0, 0, 0}, {1, 0, 9, 0, 9, 0}, 1},
        {wbs_key(3, 1), {0, 'a', 'b', 'c', 0, 0}, {0, 'a', 'b', 'd', 0, 0}, -1},
        {wbs_key(3, 1), {0, 'a', 0xE9, 'c', 0, 0}, {0, 'a', 'z', 'c', 0, 0}, 1},
        {wbs_key(5, 0), {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, 0},
        {wbs_key(0, 0), {1}, {2}, 0},
    };
    for (const Case& c : cases) {
        int r = wbs_compare_keys(c.a.data(), c.b.data(), c.descriptor);
        // Just the sign of a comparison matters, so it is reduced to -1, 0 or 1. Swapping the
        // operands must flip it.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::hex << c.descriptor;
        int back = wbs_compare_keys(c.b.data(), c.a.data(), c.descriptor);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << std::hex << c.descriptor;
    }
}

TEST(Wbs, DescriptorsBeyondTheRecordFindNothing) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 6, nullptr));
    uint8_t r[6] = {1, 2, 3, 4, 5, 6};
    wbs_append(&a, r);
    EXPECT_EQ(wbs_find(&a, r, nullptr, wbs_key(6, 0)), 1u);
    // Offset plus width must stay within the record, here 6 bytes. 1 + 6 = 7 and 4 + 4 = 8 would
    // still fit the 8-byte slot but are refused, because slot padding is not record data.
    EXPECT_EQ(wbs_find(&a, r, nullptr, wbs_key(6, 1)), 0u);
    EXPECT_EQ(wbs_find(&a, r, nullptr, wbs_key(4, 4)), 0u);
    EXPECT_EQ(wbs_bsearch(&a, r, nullptr, wbs_key(100, 0)), 0u);
    EXPECT_EQ(wbs_insert_sorted(&a, r, nullptr, wbs_key(2, 5)), 0u);
    EXPECT_EQ(wbs_count(&a), 1u);
    wbs_free(&a);
}

// With no merge callback, inserting a key that is present swaps the two records: the array keeps
// the new one, the caller's buffer receives the old one and the count stays. For 20 with fill 5
// the caller ends up holding fill 2.
TEST(Wbs, InsertSortedPlacesAndSwaps) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    struct Step {
        uint16_t key;
        uint8_t fill;
        uint32_t index;
        uint32_t count;
        uint8_t back;  // fill byte the caller holds afterwards
    } steps[] = {
        {50, 1, 1, 1, 1}, {20, 2, 1, 2, 2}, {80, 3, 3, 3, 3}, {60, 4, 3, 4, 4},
        {20, 5, 1, 4, 2},   // present: swapped, the caller gets the old record
        {10, 6, 1, 5, 6}, {90, 7, 6, 6, 7}, {60, 8, 4, 6, 4},
    };
    for (const Step& s : steps) {
        Rec r = rec16(s.key, s.fill);
        put_le16(r.bytes, s.key);
        EXPECT_EQ(wbs_insert_sorted(&a, &r, nullptr, K16), s.index) << s.key;
        EXPECT_EQ(wbs_count(&a), s.count);
        EXPECT_EQ(r.bytes[5], s.back) << s.key;
    }
    EXPECT_EQ(keys(&a), (std::vector<uint16_t>{10, 20, 50, 60, 80, 90}));
    Rec out{};
    Rec k = rec16(20);
    ASSERT_EQ(wbs_bsearch(&a, &k, &out, K16), 2u);
    EXPECT_EQ(out.bytes[5], 5);
    EXPECT_EQ(wbs_bsearch_remove(&a, &k, nullptr, K16), 2u);
    EXPECT_EQ(keys(&a), (std::vector<uint16_t>{10, 50, 60, 80, 90}));
    wbs_free(&a);
}

// Adds the caller's fill to the stored record and leaves the caller's own alone. Given as the
// merge callback it takes the place of the swap, so 1 + 2 is stored as 3 while the caller keeps 2.
void add_fill(void* caller, void* stored, uint32_t) {
    static_cast<Rec*>(stored)->bytes[5] += static_cast<Rec*>(caller)->bytes[5];
}

TEST(Wbs, InsertSortedMergesThroughTheCallback) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    Rec r = rec16(7, 1);
    wbs_insert_sorted(&a, &r, add_fill, K16);
    Rec again = rec16(7, 2);
    EXPECT_EQ(wbs_insert_sorted(&a, &again, add_fill, K16), 1u);
    Rec out{};
    wbs_get(&a, 1, &out);
    EXPECT_EQ(out.bytes[5], 3);
    EXPECT_EQ(again.bytes[5], 2);
    wbs_free(&a);
}

TEST(Wbs, BinarySearchAgreesWithTheStandardLibrary) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 8, nullptr));
    std::mt19937 rng(7);
    std::vector<uint32_t> values;
    // All values are even, so odd probes are certain misses. Sorting and removing duplicates
    // matter because records are appended as they come, and a binary search needs them in order.
    for (int i = 0; i < 2000; ++i) values.push_back(rng() % 100000 * 2);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (uint32_t v : values) {
        uint8_t r[8] = {};
        put_le32(r + 4, v);
        wbs_append(&a, r);
    }
    for (uint32_t probe = 0; probe < 200002; probe += 97) {
        uint8_t key[8] = {};
        put_le32(key + 4, probe);
        uint32_t n = wbs_bsearch(&a, key, nullptr, wbs_key(4, 4));
        auto it = std::lower_bound(values.begin(), values.end(), probe);
        bool present = it != values.end() && *it == probe;
        EXPECT_EQ(n, present ? static_cast<uint32_t>(it - values.begin() + 1) : 0u) << probe;
    }
    wbs_free(&a);
}

TEST(Wbs, SortOrdersByEveryKeyType) {
    std::mt19937 rng(3);
    for (uint32_t type : {1u, 2u, 4u, 6u, 3u}) {
        RecordArray a;
        EXPECT_TRUE(wbs_init(&a, 12, nullptr));
        for (int i = 0; i < 300; ++i) {
            uint8_t r[12];
            // Bytes from 0 to 3 produce many equal keys, so the sort has to cope with ties for
            // each width.
            for (auto& b : r) b = static_cast<uint8_t>(rng() % 4);
            wbs_append(&a, r);
        }
        uint32_t d = wbs_key(type, 2);
        wbs_sort(&a, d);
        wbs_lock(&a);
        for (uint32_t n = 2; n <= wbs_count(&a); ++n)
            ASSERT_LE(wbs_compare_keys(wbs_item_ptr(&a, n - 1), wbs_item_ptr(&a, n), d), 0) << type;
        wbs_unlock(&a);
        wbs_free(&a);
    }
}

int counting_compare(const void* a, const void* b, void* context) {
    ++*static_cast<int*>(context);
    return static_cast<int>(*static_cast<const uint8_t*>(a)) - *static_cast<const uint8_t*>(b);
}

TEST(Wbs, SortingSortedDataOnlyLooks) {
    uint8_t data[6] = {1, 2, 2, 3, 8, 9};
    int compares = 0;
    sort_elements(data, 6, 1, counting_compare, &compares);
    // Five neighbour comparisons are enough to see that six elements are in order; equal
    // neighbours count as ordered.
    EXPECT_EQ(compares, 5);
}

TEST(Wbs, SortHandlesReverseAndEqualRunsQuickly) {
    std::vector<uint8_t> cases[3];
    for (int i = 0; i < 20000; ++i) {
        cases[0].push_back(static_cast<uint8_t>(255 - i * 255 / 20000));
        cases[1].push_back(7);
        cases[2].push_back(static_cast<uint8_t>(i % 3));
    }
    cases[1].push_back(1);
    for (auto& v : cases) {
        int compares = 0;
        sort_elements(v.data(), static_cast<uint32_t>(v.size()), 1, counting_compare, &compares);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        // A quadratic sort would need about 200 million comparisons for 20000 elements, a hundred
        // times this bound.
        EXPECT_LT(compares, 2000000) << v.size();
    }
}

// A sort whose compare sorts another array: the state of one sort is not the other's.
struct Nested {
    // Zero marks the outer sort and 1 the inner one, which stops the nesting after one level.
    int depth;
};
// Each outer comparison runs a whole inner sort first. The element sizes differ, 4 bytes outside
// and 2 inside, so a size or context shared between the two sorts would spoil one of the results.
int nesting_compare(const void* a, const void* b, void* context) {
    auto* n = static_cast<Nested*>(context);
    if (n->depth == 0) {
        Nested inner{1};
        uint16_t other[4] = {4, 3, 2, 1};
        sort_elements(other, 4, 2, nesting_compare, &inner);
        EXPECT_EQ(other[0], 1);
        EXPECT_EQ(other[3], 4);
        return static_cast<int>(*static_cast<const uint32_t*>(a)) - static_cast<int>(*static_cast<const uint32_t*>(b));
    }
    return static_cast<int>(*static_cast<const uint16_t*>(a)) - *static_cast<const uint16_t*>(b);
}

TEST(Wbs, SortsNest) {
    uint32_t outer[5] = {50, 10, 40, 20, 30};
    Nested n{0};
    sort_elements(outer, 5, 4, nesting_compare, &n);
    EXPECT_EQ(std::vector<uint32_t>(outer, outer + 5), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
}

// A zero return stops the walk, and wbs_for_each then answers with the number of that record. The
// stopping record is counted as visited.
int stop_at_three(void* record, void* data) {
    ++*static_cast<int*>(data);
    return get_le16(static_cast<uint8_t*>(record)) != 3;
}

TEST(Wbs, ForEachFindAndRemove) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 16, nullptr));
    for (uint16_t k : {5, 3, 3, 9}) {
        Rec r = rec16(k, static_cast<uint8_t>(k));
        wbs_append(&a, &r);
    }
    int visited = 0;
    EXPECT_EQ(wbs_for_each(&a, stop_at_three, &visited), 2u);
    EXPECT_EQ(visited, 2);
    Rec key = rec16(3), out{};
    EXPECT_EQ(wbs_find_remove(&a, &key, &out, K16), 2u);
    EXPECT_EQ(out.bytes[5], 3);
    EXPECT_EQ(keys(&a), (std::vector<uint16_t>{5, 3, 9}));
    Rec none = rec16(4);
    EXPECT_EQ(wbs_find(&a, &none, &out, K16), 0u);
    wbs_free(&a);
}

TEST(Wbs, DetachAttachAndClear) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 3, nullptr));
    for (uint8_t i = 0; i < 9; ++i) {
        uint8_t r[3] = {i, i, i};
        wbs_append(&a, r);
    }
    MemHandle block;
    uint32_t count;
    wbs_detach(&a, &block, &count);
    EXPECT_EQ(count, 9u);
    // Detaching hands over a block of exactly nine 4-byte slots and leaves the array invalid. The
    // block then belongs to the array it is attached to, whose free releases it.
    EXPECT_EQ(mem_size(block), 36u);
    EXPECT_FALSE(wbs_is_valid(&a));
    RecordArray b;
    EXPECT_EQ(wbs_attach(&b, 3, nullptr, block, 9), 1);
    uint8_t r[3];
    ASSERT_EQ(wbs_get(&b, 9, r), 1);
    EXPECT_EQ(r[0], 8);
    wbs_clear(&b);
    EXPECT_EQ(wbs_count(&b), 0u);
    EXPECT_EQ(mem_size(b.block), 0u);
    EXPECT_TRUE(wbs_is_valid(&b));
    wbs_free(&b);
    // A block too small for the count it comes with.
    RecordArray c;
    EXPECT_EQ(wbs_attach(&c, 3, nullptr, mem_new_block(10, win::GMEM_MOVEABLE), 5), 0);
    // Ten bytes hold two whole 4-byte slots, so the count is cut from 5 to 2. The array still owns
    // the block after the 0 answer and has to be freed.
    EXPECT_EQ(wbs_count(&c), 2u);
    wbs_free(&c);
}

int by_last_byte(const void* a, const void* b, uint32_t) {
    return static_cast<const uint8_t*>(a)[2] - static_cast<const uint8_t*>(b)[2];
}

TEST(Wbs, CompareCallbackReplacesTheDescriptor) {
    RecordArray a;
    EXPECT_TRUE(wbs_init(&a, 3, by_last_byte));
    for (uint8_t v : {30, 10, 20}) {
        // The first byte falls as the last one rises, so ordering by the front of the record would
        // give the reverse. By last byte, 20 is second and its first byte is 100 - 20 = 80.
        uint8_t r[3] = {static_cast<uint8_t>(100 - v), 0, v};
        wbs_insert_sorted(&a, r, nullptr, 0);
    }
    uint8_t key[3] = {0, 0, 20}, out[3];
    EXPECT_EQ(wbs_bsearch(&a, key, out, 0), 2u);
    EXPECT_EQ(out[0], 80);
    wbs_free(&a);
}

} // namespace
