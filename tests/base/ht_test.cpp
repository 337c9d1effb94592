/*
 * Tests three small containers: hash tables of 16-bit values, sets of 16-bit and 32-bit keys, and
 * growing lists of pointers. The hash table stores values and not keys, so a search asks a
 * callback whether a candidate belongs to the key; the helpers here answer, count or record those
 * questions. Several tests build stored blocks byte by byte, because tables and sets must also
 * cope with data they did not create. Most callers' mistakes are expected to come back as a return
 * value.
 */
#include "base/ht.h"
#include "base/list.h"
#include "base/set.h"

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- hash tables --------------------------------------------------------------------------

TEST(Ht, HashRotatesAndFoldsSignedBytes) {
    EXPECT_EQ(ht_hash(""), 0u);
    EXPECT_EQ(ht_hash("a"), 0x61u);
    // The hash so far, 0x61, is rotated right by 8 bits to 0x61000000 and then combined with 0x62
    // by exclusive or.
    EXPECT_EQ(ht_hash("ab"), 0x61000062u);
    EXPECT_EQ(ht_hash("abc"), 0x00610063u ^ 0x62000000u);
    // A byte above 127 enters as a negative number.
    EXPECT_EQ(ht_hash("\xe9"), 0xFFFFFFE9u);
    EXPECT_EQ(ht_hash_nocase("AbC"), ht_hash("abc"));
    EXPECT_NE(ht_hash("AbC"), ht_hash("abc"));
    EXPECT_EQ(ht_hash_nocase("\xc9"), ht_hash("\xc9"));  // only A-Z fold
}

TEST(Ht, SizeFor) {
    // The table gets roughly a third more slots than entries, as a prime: 100 gives 131. Small and
    // negative counts get 11. 98303 entries reach the largest table, 131071 slots, and one more
    // gives 0 for failure.
    const int32_t cases[][2] = {{-5, 11}, {0, 11}, {9, 11}, {10, 13}, {11, 13}, {12, 17}, {13, 17},
                                {100, 131}, {1000, 1327}, {98303, 131071}, {98304, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases) EXPECT_EQ(ht_size_for(c[0]), c[1]) << c[0];
    EXPECT_EQ(ht_prime_below(0), 0);
    // The result can lie above the argument for very small input: 2 gives 3.
    EXPECT_EQ(ht_prime_below(2), 3);
    EXPECT_EQ(ht_prime_below(8), 7);
    EXPECT_EQ(ht_prime_below(133), 131);
}

struct Names {
    std::vector<std::string> names;  // value v is names[v - 1]
    int calls = 0;
};

// Callback for ht_find that answers whether value belongs to key. The upper bound is checked, but
// value must not be 0, as it would index before the first name; the table uses 0 for an empty slot
// and refuses to store it.
int match_name(const char* key, uint16_t value, void* data) {
    auto* n = static_cast<Names*>(data);
    ++n->calls;
    return value <= n->names.size() && n->names[value - 1] == key;
}

TEST(Ht, CreateInsertFind) {
    HashTable t;
    ASSERT_EQ(ht_create(&t, 100), 1);
    EXPECT_EQ(t.count, 131);
    // 131 slots of two bytes each.
    EXPECT_GE(mem_size(t.block), 262u);
    Names n;
    for (int i = 0; i < 100; ++i) {
        n.names.push_back("name" + std::to_string(i));
        // Values start at 1 because 0 marks an empty slot.
        ASSERT_EQ(ht_insert(&t, n.names.back().c_str(), static_cast<uint16_t>(i + 1)), 1);
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ht_find(&t, n.names[i].c_str(), match_name, &n), i + 1);
    EXPECT_EQ(ht_find(&t, "missing", match_name, &n), 0);
    EXPECT_EQ(ht_insert(&t, "zero", 0), 0);
    ht_free(&t);
    EXPECT_EQ(t.block, nullptr);
}

// Slots as the probe sequence of a key visits them.
std::vector<uint32_t> probe_slots(uint32_t h, uint32_t c, int n) {
    std::vector<uint32_t> v;
    // The step lies between 1 and c - 2, so it is not zero, and with a prime c the sequence
    // reaches each slot once. For h = 97 and c = 11 the start is 97 % 11 = 9 and the step 9 - 97 %
    // 9 = 2, giving 9, 0, 2, 4 and so on.
    uint32_t at = h % c, step = c - 2 - h % (c - 2);
    for (int i = 0; i < n; ++i, at = (at + step) % c) v.push_back(at);
    return v;
}

// A stored slot block of c slots with the values at the given slots.
std::vector<uint8_t> stored(uint32_t c, const std::vector<std::pair<uint32_t, uint16_t>>& at) {
    // Two little-endian bytes per slot, with zero for an empty one.
    std::vector<uint8_t> b(2 * c, 0);
    for (auto [slot, value] : at) put_le16(&b[2 * slot], value);
    return b;
}

// Records the values a search asks about, in order. With accept left at 0 it rejects each of them,
// since stored values are not 0.
struct Asked {
    std::vector<uint16_t> values;
    uint16_t accept = 0;
};
int record_asked(const char*, uint16_t value, void* data) {
    auto* a = static_cast<Asked*>(data);
    a->values.push_back(value);
    return value == a->accept;
}

TEST(Ht, ProbingFollowsTheDoubleHashAndStopsAtAnEmptySlot) {
    const char* key = "probe";
    std::vector<uint32_t> seq = probe_slots(ht_hash(key), 11, 11);
    // Three entries on the key's probe sequence, then an empty slot.
    std::vector<uint8_t> b = stored(11, {{seq[0], 7}, {seq[1], 8}, {seq[2], 9}, {seq[4], 10}});
    HashTable t;
    ASSERT_EQ(ht_clone(&t, b.data(), static_cast<uint32_t>(b.size())), 1);
    Asked none;
    EXPECT_EQ(ht_find(&t, key, record_asked, &none), 0);
    // The search ends at the gap, so 10 is not asked about although it lies further along the
    // sequence.
    EXPECT_EQ(none.values, (std::vector<uint16_t>{7, 8, 9}));
    // An insert lands in that empty slot: the fourth of the sequence.
    ASSERT_EQ(ht_insert(&t, key, 11), 1);
    Asked hit;
    hit.accept = 11;
    EXPECT_EQ(ht_find(&t, key, record_asked, &hit), 11);
    EXPECT_EQ(hit.values, (std::vector<uint16_t>{7, 8, 9, 11}));
    Asked after;
    EXPECT_EQ(ht_find(&t, key, record_asked, &after), 0);
    // With the gap filled by 11, the same search now runs on to 10. This is why an emptied slot in
    // mid-sequence would hide the entries behind it.
    EXPECT_EQ(after.values, (std::vector<uint16_t>{7, 8, 9, 11, 10}));
    ht_free(&t);
}

TEST(Ht, FullTablesEndInsertAndFind) {
    HashTable t;
    EXPECT_TRUE(ht_create(&t, 1));
    // A request for one entry gives 11 slots, and these inserts fill them. With no empty slot
    // left, a search has to end by counting its probes.
    for (uint16_t v = 1; v <= 11; ++v) ASSERT_EQ(ht_insert(&t, ("k" + std::to_string(v)).c_str(), v), 1);
    EXPECT_EQ(ht_insert(&t, "one more", 12), 0);
    Names n;
    EXPECT_EQ(ht_find(&t, "absent", match_name, &n), 0);
    // Every slot was visited; none holds an entry under the key's hash, so the owner
    // was never asked.
    EXPECT_EQ(n.calls, 0);
    ht_free(&t);
}

TEST(Ht, ClonedEntriesAreAskedUntilFound) {
    uint32_t ha = ht_hash("alpha"), hb = ht_hash("beta");
    uint32_t sa = ha % 11, sb = hb % 11;
    // Guards the setup: with different home slots, each value sits where the first probe for its
    // name looks.
    ASSERT_NE(sa, sb);
    std::vector<uint8_t> b = stored(11, {{sa, 1}, {sb, 2}});
    HashTable c;
    ASSERT_EQ(ht_clone(&c, b.data(), static_cast<uint32_t>(b.size())), 1);
    Names n{{"alpha", "beta"}};
    // A fresh clone knows no hashes: the owner is asked about the candidates.
    EXPECT_EQ(ht_find(&c, "alpha", match_name, &n), 1);
    EXPECT_EQ(ht_find(&c, "beta", match_name, &n), 2);
    // Once found, an entry is skipped for keys of other hashes.
    Asked a;
    // The searches above taught the table the hash of each entry. This one rejects value 1 and
    // moves on, and beta's entry is passed over without a question because its hash differs.
    EXPECT_EQ(ht_find(&c, "alpha", record_asked, &a), 0);
    EXPECT_EQ(a.values, (std::vector<uint16_t>{1}));
    // Returns the previous setting, which is why the call below gives 1.
    EXPECT_EQ(ht_set_discardable(&c, 1), 0);
    EXPECT_FALSE(ht_is_discarded(&c));
    EXPECT_EQ(ht_set_discardable(&c, 0), 1);
    ht_free(&c);
}

TEST(Ht, DiscardableTablesCanGoUnderPressure) {
    HashTable t;
    EXPECT_TRUE(ht_create(&t, 2000));
    EXPECT_TRUE(ht_insert(&t, "kept", 1));
    Names n{{"kept"}};
    // A table that must stay in memory keeps its block locked once. Making it discardable drops
    // the lock, which lets the memory manager throw the block away.
    EXPECT_EQ(win::GlobalFlags(t.block) & win::GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(ht_set_discardable(&t, 1), 0);
    EXPECT_EQ(win::GlobalFlags(t.block) & win::GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(ht_find(&t, "kept", match_name, &n), 1);
    // Leaves 100 bytes of room for a request of 1000, so the allocation can succeed only if the
    // table's block is discarded.
    win::memory::set_limit(win::memory::bytes_in_use() + 100);
    MemHandle other = mem_new_block(1000, win::GMEM_MOVEABLE);
    win::memory::set_limit(0);
    EXPECT_NE(other, nullptr);
    EXPECT_TRUE(ht_is_discarded(&t));
    // A discarded table finds nothing and takes no entries, and turning the setting off again does
    // not bring the contents back.
    EXPECT_EQ(ht_find(&t, "kept", match_name, &n), 0);
    EXPECT_EQ(ht_insert(&t, "new", 2), 0);
    EXPECT_EQ(ht_set_discardable(&t, 0), 1);
    EXPECT_EQ(ht_find(&t, "kept", match_name, &n), 0);
    mem_free(other);
    ht_free(&t);
}

// A second, plain form of the hash to compare with: rotate right by 8, then exclusive or with the
// sign-extended byte.
uint32_t reference_hash(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p; ++p)
        h = ((h >> 8) | (h << 24)) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

TEST(Ht, HashMatchesItsDefinitionOnAnyText) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string s(rng() % 23, 'x');
        // Bytes run from 1 to 255. Zero is left out because it would end the text early.
        for (char& c : s) c = static_cast<char>(1 + rng() % 255);
        ASSERT_EQ(ht_hash(s.c_str()), reference_hash(s.c_str())) << s;
        std::string lower = s;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        ASSERT_EQ(ht_hash_nocase(s.c_str()), reference_hash(lower.c_str()));
    }
}

// Sizes are in bytes and an odd last byte is ignored, so 7 bytes make 3 slots. Fewer than 3 slots
// are refused: the probe step is taken modulo the count minus 2, which would be zero for two
// slots. At the top, 0x3FFFE bytes are 131071 slots, the largest table, and 0x40000 is too many.
TEST(Ht, CloneValidatesTheStoredCount) {
    struct Case {
        uint32_t bytes;
        int ok;
    } cases[] = {{0, 0}, {2, 0}, {5, 0}, {6, 1}, {7, 1}, {22, 1}, {0x40000, 0}, {0x3FFFE, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> stored(c.bytes, 0);
        HashTable t;
        EXPECT_EQ(ht_clone(&t, stored.data(), c.bytes), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(t.count, static_cast<int32_t>(c.bytes / 2));
            EXPECT_EQ(ht_insert(&t, "k", 1), 1);
            Names n{{"k"}};
            EXPECT_EQ(ht_find(&t, "k", match_name, &n), 1);
        } else {
            EXPECT_EQ(t.block, nullptr);
            EXPECT_EQ(ht_insert(&t, "k", 1), 0);
        }
        ht_free(&t);
    }
}

TEST(Ht, CloneOfAFullStoredBlockEndsEverySearch) {
    // With 12 slots a step can share a factor with the count and circle through a few slots: a
    // step of 6 visits just two. No slot is empty either, so the search must stop after at most 12
    // probes.
    std::vector<uint8_t> stored(2 * 12);  // 12 slots: not even a prime
    for (size_t i = 0; i < 12; ++i) put_le16(&stored[2 * i], static_cast<uint16_t>(i + 1));
    HashTable t;
    ASSERT_EQ(ht_clone(&t, stored.data(), static_cast<uint32_t>(stored.size())), 1);
    Names n;
    EXPECT_EQ(ht_find(&t, "anything", match_name, &n), 0);
    EXPECT_LE(n.calls, 12);
    EXPECT_EQ(ht_insert(&t, "anything", 5), 0);
    ht_free(&t);
}

// --- key sets -------------------------------------------------------------------------------

std::vector<uint32_t> items16(KeySet s) {
    std::vector<uint32_t> v;
    // Positions in a set count from 1.
    for (int32_t i = 1; i <= set_count(s); ++i) v.push_back(set_get_at(s, i));
    return v;
}

TEST(Set, BlockSizesStepBy128WithoutWrapping) {
    // A set takes a two-byte count plus two bytes per key, rounded up to 128: 63 keys fill 128
    // bytes exactly, and 64 need 130 and so get 256. The largest set needs 65536 bytes, which
    // would wrap to 0 in 16 bits.
    const int32_t cases16[][2] = {{0, 128}, {63, 128}, {64, 256}, {127, 256}, {128, 384}, {32767, 65536}};
    for (const auto& c : cases16) EXPECT_EQ(set_block_size(c[0]), static_cast<uint32_t>(c[1])) << c[0];
    // Here the header and each key take four bytes, so 31 keys fill the first block.
    const int32_t cases32[][2] = {{0, 128}, {31, 128}, {32, 256}, {32767, 131072}};
    for (const auto& c : cases32) EXPECT_EQ(set32_block_size(c[0]), static_cast<uint32_t>(c[1])) << c[0];
    for (int32_t n = 0; n <= SET_MAX_COUNT; ++n) {
        ASSERT_GE(set_block_size(n), 2u + 2u * n);
        ASSERT_GE(set32_block_size(n), 4u + 4u * n);
    }
}

TEST(Set, GrowsAtThe64thItem) {
    KeySet s = set_create();
    EXPECT_EQ(mem_size(s), 128u);
    for (uint16_t k = 1; k <= 63; ++k) ASSERT_EQ(set_add(s, k), 1);
    EXPECT_EQ(mem_size(s), 128u);
    ASSERT_EQ(set_add(s, 64), 1);
    EXPECT_EQ(mem_size(s), 256u);
    EXPECT_EQ(set_count(s), 64);
    EXPECT_EQ(set_byte_size(s), 130u);
    // Returns 1 for a key that is already there, so 1 means the key is in the set, not that it was
    // added.
    EXPECT_EQ(set_add(s, 10), 1);  // already present: nothing added
    EXPECT_EQ(set_count(s), 64);
    set_free(s);
}

TEST(Set, CountIsLimitedToAnI16) {
    KeySet s = set_create();
    // Inserting by position skips the check for duplicates.
    for (int32_t i = 1; i <= SET_MAX_COUNT; ++i) ASSERT_EQ(set_insert_at(s, i, static_cast<uint16_t>(i)), 1);
    EXPECT_EQ(set_count(s), SET_MAX_COUNT);
    // This key is not in the set yet, so the refusal comes from the full count.
    EXPECT_EQ(set_add(s, 0xFFFF), 0);
    EXPECT_EQ(set_count(s), SET_MAX_COUNT);
    EXPECT_EQ(set_get_at(s, SET_MAX_COUNT), SET_MAX_COUNT);
    set_free(s);
}

TEST(Set, InsertRemoveSubtract) {
    KeySet s = set_create();
    for (uint16_t k : {10, 20, 30}) EXPECT_TRUE(set_add(s, k));
    EXPECT_TRUE(set_insert_at(s, 1, 5));
    // A position past the end appends.
    EXPECT_TRUE(set_insert_at(s, 99, 40));
    EXPECT_TRUE(set_insert_at(s, 3, 20));  // duplicates may be inserted by position
    EXPECT_EQ(items16(s), (std::vector<uint32_t>{5, 10, 20, 20, 30, 40}));
    // Removes one of the two 20s and leaves the other.
    set_remove(s, 20);
    EXPECT_EQ(items16(s), (std::vector<uint32_t>{5, 10, 20, 30, 40}));
    KeySet o = set_create();
    for (uint16_t k : {40, 5, 99, 20}) EXPECT_TRUE(set_add(o, k));
    set_subtract(s, o);
    EXPECT_EQ(items16(s), (std::vector<uint32_t>{10, 30}));
    EXPECT_TRUE(set_contains(s, 30));
    EXPECT_FALSE(set_contains(s, 40));
    // Positions outside the set read as 0, which looks the same as a stored key 0.
    EXPECT_EQ(set_get_at(s, 0), 0);
    EXPECT_EQ(set_get_at(s, 3), 0);
    // Subtracting a set from itself must empty it, although the set being read shrinks at the same
    // time.
    set_subtract(o, o);
    EXPECT_EQ(set_count(o), 0);
    set_clear(s);
    EXPECT_EQ(set_count(s), 0);
    EXPECT_EQ(set_count(nullptr), 0);
    set_free(s);
    set_free(o);
}

struct Walk {
    std::vector<uint32_t> seen;
    uint32_t stop;
};
// Returning 0 ends the walk, so the stop key is still recorded.
int walk_to(uint32_t key, void* data) {
    auto* w = static_cast<Walk*>(data);
    w->seen.push_back(key);
    return key != w->stop;
}

TEST(Set, ForEachBothWays) {
    KeySet s = set_create();
    for (uint16_t k : {1, 2, 3, 4}) EXPECT_TRUE(set_add(s, k));
    Walk f{{}, 3};
    // The result is the position, counted from 1, where the walk was stopped, or 0 if it ran
    // through. The keys here equal their positions; the 32-bit test further down stops at key 5 in
    // position 2 and gets 2. A direction of 1 walks forward, while -1 and 0 walk backward.
    EXPECT_EQ(set_for_each(s, 1, walk_to, &f), 3);
    EXPECT_EQ(f.seen, (std::vector<uint32_t>{1, 2, 3}));
    Walk b{{}, 3};
    EXPECT_EQ(set_for_each(s, -1, walk_to, &b), 3);
    EXPECT_EQ(b.seen, (std::vector<uint32_t>{4, 3}));
    Walk all{{}, 0};
    EXPECT_EQ(set_for_each(s, 0, walk_to, &all), 0);
    EXPECT_EQ(all.seen, (std::vector<uint32_t>{4, 3, 2, 1}));
    set_free(s);
}

int by_u16(const void* a, const void* b, void*) {
    // Both values are widened to int, so the difference cannot overflow, and 65535 sorts last as
    // an unsigned key.
    return static_cast<int>(get_le16(static_cast<const uint8_t*>(a))) - get_le16(static_cast<const uint8_t*>(b));
}

TEST(Set, Sort) {
    KeySet s = set_create();
    for (uint16_t k : {900, 3, 65535, 40}) EXPECT_TRUE(set_add(s, k));
    set_sort(s, by_u16, nullptr);
    EXPECT_EQ(items16(s), (std::vector<uint32_t>{3, 40, 900, 65535}));
    set_free(s);
}

TEST(Set, DamagedCountsAreCutToTheBlock) {
    // The stored count is limited to what the block can hold. The first claims 32767 keys, but 6
    // bytes less the 2 for the count leave room for 2. 0x8000 is negative as a signed count and
    // gives 0. One byte is too short for a count at all. The last claims 3, but 5 bytes hold one
    // whole key.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t count;
    } cases[] = {{{0xFF, 0x7F, 1, 0, 2, 0}, 2}, {{0x00, 0x80, 1, 0}, 0}, {{5}, 0}, {{3, 0, 9, 0, 8}, 1}};
    for (const Case& c : cases) {
        KeySet s = mem_alloc_copy(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(set_count(s), c.count);
        EXPECT_EQ(set_get_at(s, c.count + 1), 0);
        if (c.bytes.size() >= 2) {
            // The new key goes right after the keys that really fit, not where the damaged count
            // points.
            ASSERT_EQ(set_add(s, 777), 1);
            EXPECT_EQ(set_count(s), c.count + 1);
            EXPECT_EQ(set_get_at(s, c.count + 1), 777);
        }
        set_free(s);
    }
}

TEST(Set32, ItemsAtFourByteStrides) {
    KeySet32 s = set_create();
    ASSERT_EQ(set32_add(s, 0xDEADBEEF), 1);
    ASSERT_EQ(set32_add(s, 7), 1);
    // Unlike set_add, the 32-bit version adds a key that is already present.
    ASSERT_EQ(set32_add(s, 7), 1);
    EXPECT_EQ(set32_byte_size(s), 12u);
    auto* p = static_cast<uint8_t*>(win::GlobalLock(s));
    // The count takes two bytes, but the keys start at offset 4, so two keys make 4 + 2 * 4 = 12
    // bytes.
    EXPECT_EQ(get_le16(p), 2);
    EXPECT_EQ(get_le32(p + 4), 0xDEADBEEFu);
    EXPECT_EQ(get_le32(p + 8), 7u);
    win::GlobalUnlock(s);
    EXPECT_TRUE(set32_contains(s, 7));
    EXPECT_FALSE(set32_contains(s, 8));
    set_free(s);
}

TEST(Set32, SetAtBeyondTheCountGrows) {
    KeySet32 s = set_create();
    // Writing at position 40 fills the gap before it with zeros. 4 + 40 * 4 = 164 bytes round up
    // to 256.
    ASSERT_EQ(set32_set_at(s, 40, 99), 1);
    EXPECT_EQ(set32_get_at(s, 40), 99u);
    EXPECT_EQ(set32_get_at(s, 39), 0u);
    EXPECT_EQ(set32_get_at(s, 41), 0u);
    EXPECT_EQ(mem_size(s), 256u);
    ASSERT_EQ(set32_set_at(s, 2, 5), 1);
    EXPECT_EQ(set32_get_at(s, 2), 5u);
    EXPECT_EQ(set32_set_at(s, 0, 5), 0);
    EXPECT_EQ(set32_set_at(s, SET_MAX_COUNT + 1, 5), 0);
    Walk w{{}, 5};
    EXPECT_EQ(set32_for_each(s, 1, walk_to, &w), 2);
    set_free(s);
}

// --- pointer lists ----------------------------------------------------------------------------

std::vector<int> deleted;
// Records the number behind the pointer instead of freeing it, since the items are local
// variables.
void delete_int(void* p) { deleted.push_back(*static_cast<int*>(p)); }

TEST(List, SetGrowsByWholeSteps) {
    PointerList l;
    // Starts with room for 10, grows in steps of 10, and the final 1 makes indexes start at 0.
    list_init(&l, 10, 10, 1);
    ASSERT_EQ(list_alloc(&l), 0);
    EXPECT_EQ(l.capacity, 10);
    int a = 1;
    // Index 10 is the eleventh slot, so one step is added. The count becomes the highest index
    // plus one, and the slots skipped read as null.
    ASSERT_EQ(list_set(&l, 10, &a), 0);
    EXPECT_EQ(l.capacity, 20);
    EXPECT_EQ(l.count, 11);
    EXPECT_EQ(list_get(&l, 10), &a);
    EXPECT_EQ(list_get(&l, 9), nullptr);
    EXPECT_EQ(list_get(&l, 11), nullptr);
    // Grows by as many whole steps as it takes: from 20 to 100 to cover index 95.
    ASSERT_EQ(list_set(&l, 95, &a), 0);
    EXPECT_EQ(l.capacity, 100);
    EXPECT_EQ(list_set(&l, -1, &a), LIST_BAD_ARGUMENT);
    ASSERT_EQ(list_grow(&l), 0);
    EXPECT_EQ(l.capacity, 110);
    EXPECT_EQ(list_get(&l, 95), &a);
    list_free(&l);
}

TEST(List, IndexesFromOne) {
    PointerList l;
    // A final 0 makes indexes start at 1. There is no list_alloc here; the first list_set
    // allocates the array.
    list_init(&l, 10, 10, 0);
    int a = 1, b = 2;
    ASSERT_EQ(list_set(&l, 1, &a), 0);
    ASSERT_EQ(list_set(&l, 2, &b), 0);
    EXPECT_EQ(list_get(&l, 1), &a);
    EXPECT_EQ(list_get(&l, 0), nullptr);
    EXPECT_EQ(list_set(&l, 0, &a), LIST_BAD_ARGUMENT);
    EXPECT_EQ(l.count, 2);
    list_free(&l);
}

TEST(List, DeleteClearsAndShortensAtTheEnd) {
    PointerList l;
    list_init(&l, 10, 10, 1);
    int v[3] = {10, 11, 12};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list_set(&l, i, &v[i]), 0);
    deleted.clear();
    // Deleting in the middle leaves an empty slot and keeps the count, so the other indexes stay
    // valid. Deleting the same slot again is an error and does not call the deleter.
    EXPECT_EQ(list_delete(&l, 1, delete_int), 0);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(list_delete(&l, 1, delete_int), LIST_BAD_ARGUMENT);
    EXPECT_EQ(list_delete(&l, 2, delete_int), 0);
    // Removing the last item shortens the list by one, although slot 1 before it is empty as well.
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(list_delete(&l, 7, delete_int), LIST_BAD_ARGUMENT);
    EXPECT_EQ(deleted, (std::vector<int>{11, 12}));
    list_free(&l);
}

TEST(List, BadStepsAndHugeIndexesFailCleanly) {
    PointerList l;
    // With a step of 0 the list could not reach a larger index by growing, so both calls report a
    // bad argument.
    list_init(&l, 10, 0, 1);
    int a;
    EXPECT_EQ(list_set(&l, 3, &a), LIST_BAD_ARGUMENT);
    EXPECT_EQ(list_grow(&l), LIST_BAD_ARGUMENT);
    list_init(&l, 10, 10, 1);
    // One more than this index does not fit a 32-bit integer, so the size must be checked before
    // it is rounded up. The list is left without an array.
    EXPECT_EQ(list_set(&l, INT32_MAX, &a), LIST_NO_MEMORY);
    EXPECT_EQ(l.array, nullptr);
    list_free(&l);
}

} // namespace
