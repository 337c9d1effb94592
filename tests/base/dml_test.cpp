/*
 * Exercises a list of records kept in one memory block: a zero word, then each record followed by
 * a copy of its size, then a closing zero word. The leading sizes carry a walk forwards, the
 * copies carry it backwards, and a zero stops either. Serials name the records for finding and
 * inserting. A record may itself hold a list, which the deep searches enter when a group handler
 * is set. The handler, the change hook and the serial counter belong to the whole program, not to
 * one list.
 */
#include "base/dml.h"

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A record of `size` bytes whose owner data is filled with `fill`.
std::vector<uint8_t> rec(uint16_t size, uint8_t fill) {
    std::vector<uint8_t> r(size, fill);
    // The size must be at least 6, since the size word and the 4-byte serial are written over the
    // fill.
    put_le16(r.data(), size);
    put_le32(r.data() + 2, 0);
    return r;
}

int32_t serial_of(const uint8_t* r) { return static_cast<int32_t>(get_le32(r + 2)); }

std::vector<int32_t> forwards(RecordList* l) {
    std::vector<int32_t> s;
    dml_lock(l);
    for (uint8_t* r = dml_first(l); r; r = dml_next(r)) s.push_back(serial_of(r));
    dml_unlock(l);
    return s;
}

std::vector<int32_t> backwards(RecordList* l) {
    std::vector<int32_t> s;
    dml_lock(l);
    // Starts at the closing zero word. dml_prev looks at the word just before the place it is
    // given, which is the size copy of the last record, or the opening zero when the list is
    // empty.
    for (uint8_t* r = dml_prev(l->ptr + l->used - 2); r; r = dml_prev(r)) s.push_back(serial_of(r));
    dml_unlock(l);
    return s;
}

TEST(Dml, EmptyListIsFourBytes) {
    RecordList l;
    dml_init(&l);
    EXPECT_EQ(l.block, nullptr);
    ASSERT_EQ(dml_alloc(&l), 1);
    EXPECT_EQ(l.used, 4u);
    EXPECT_EQ(mem_size(l.block), 4u);
    EXPECT_EQ(dml_first(&l), nullptr);  // not locked
    dml_lock(&l);
    EXPECT_EQ(dml_first(&l), nullptr);
    EXPECT_EQ(dml_last(&l), nullptr);
    EXPECT_EQ(dml_prev(l.ptr + 2), nullptr);
    dml_unlock(&l);
    dml_free(&l);
    EXPECT_EQ(l.block, nullptr);
}

TEST(Dml, OddRecordIsPaddedWithoutReadingPastIt) {
    RecordList l;
    dml_init(&l);
    std::vector<uint8_t> r = rec(11, 0xAB);  // exactly 11 bytes: a 12th read is caught
    int32_t s = dml_append(&l, r.data());
    ASSERT_NE(s, 0);
    EXPECT_EQ(get_le16(r.data()), 12);  // the caller's size word is rounded too
    dml_lock(&l);
    const uint8_t* p = l.ptr;
    // Opening word, the padded record, its size copy and the closing word: 18 bytes.
    EXPECT_EQ(l.used, 2u + 12 + 2 + 2);
    EXPECT_EQ(get_le16(p), 0);
    EXPECT_EQ(get_le16(p + 2), 12);
    EXPECT_EQ(serial_of(p + 2), s);
    EXPECT_EQ(p[2 + 10], 0xAB);
    EXPECT_EQ(p[2 + 11], 0);  // the pad byte
    EXPECT_EQ(get_le16(p + 14), 12);
    EXPECT_EQ(get_le16(p + 16), 0);
    dml_unlock(&l);
    dml_free(&l);
}

TEST(Dml, WalksBothWaysAndInsertsInFront) {
    RecordList l;
    dml_init(&l);
    std::vector<int32_t> serials;
    // Odd and even sizes are mixed so that the walks also cross padded records.
    for (uint16_t size : {6, 9, 20, 7}) {
        std::vector<uint8_t> r = rec(size, static_cast<uint8_t>(size));
        serials.push_back(dml_append(&l, r.data()));
    }
    for (size_t i = 1; i < serials.size(); ++i) EXPECT_GT(serials[i], serials[i - 1]);
    EXPECT_EQ(forwards(&l), serials);
    EXPECT_EQ(backwards(&l), std::vector<int32_t>(serials.rbegin(), serials.rend()));
    std::vector<uint8_t> front = rec(8, 1);
    int32_t f = dml_insert_before(&l, serials[0], front.data());
    std::vector<uint8_t> mid = rec(10, 2);
    int32_t m = dml_insert_before(&l, serials[2], mid.data());
    std::vector<uint8_t> end = rec(6, 3);
    // No record has this serial, so the new one goes to the end.
    int32_t e = dml_insert_before(&l, 999999, end.data());
    EXPECT_EQ(forwards(&l), (std::vector<int32_t>{f, serials[0], serials[1], m, serials[2], serials[3], e}));
    EXPECT_EQ(backwards(&l).front(), e);
    dml_lock(&l);
    EXPECT_EQ(serial_of(dml_last(&l)), e);
    uint8_t* r = dml_find(&l, serials[2]);
    ASSERT_NE(r, nullptr);
    // The fill equals the size asked for, so 20 in the owner data proves this is the third record.
    EXPECT_EQ(r[7], 20);
    EXPECT_EQ(dml_find(&l, 424242), nullptr);
    // Removing a record takes its size and the trailing copy.
    uint32_t off = static_cast<uint32_t>(r - l.ptr);
    uint32_t n = get_le16(r) + 2u;
    dml_unlock(&l);
    ASSERT_EQ(dml_remove_bytes(&l, off, n), 1);
    EXPECT_EQ(forwards(&l), (std::vector<int32_t>{f, serials[0], serials[1], m, serials[3], e}));
    EXPECT_EQ(backwards(&l).size(), 6u);
    dml_free(&l);
}

TEST(Dml, RefusesRecordsTooSmallToHoldTheHeader) {
    RecordList l;
    dml_init(&l);
    // Even 5 is refused, although rounding up to an even size would make it 6. The buffer stays 6
    // bytes long whatever its size word says.
    for (uint16_t size : {0, 1, 5}) {
        std::vector<uint8_t> r(6, 0);
        put_le16(r.data(), size);
        EXPECT_EQ(dml_append(&l, r.data()), 0) << size;
    }
    EXPECT_TRUE(forwards(&l).empty());
    dml_free(&l);
}

TEST(Dml, SerialCounterCanBeSet) {
    RecordList l;
    dml_init(&l);
    dml_set_serial(5000);
    std::vector<uint8_t> r = rec(6, 0);
    EXPECT_EQ(dml_append(&l, r.data()), 5000);
    // Asking for a serial uses it up, so the next append gets 5002.
    EXPECT_EQ(dml_next_serial(), 5001);
    EXPECT_EQ(dml_append(&l, r.data()), 5002);
    dml_free(&l);
}

TEST(Dml, TheSerialCounterEndsAtItsLastSerialWithoutWrapping) {
    RecordList l;
    dml_init(&l);
    dml_set_serial(DML_SERIAL_LAST);
    std::vector<uint8_t> r = rec(6, 0);
    EXPECT_EQ(dml_append(&l, r.data()), DML_SERIAL_LAST);
    EXPECT_EQ(dml_append(&l, r.data()), 0);
    EXPECT_EQ(forwards(&l), std::vector<int32_t>{DML_SERIAL_LAST});
    // Once spent, the counter rests one past the last serial, and appends answer 0 from then on.
    EXPECT_EQ(dml_next_serial(), DML_SERIAL_LAST + 1);
    EXPECT_EQ(dml_next_serial(), DML_SERIAL_LAST + 1);
    // Other lists draw on the same counter and could not append if it stayed spent.
    dml_set_serial(1);
    dml_free(&l);
}

TEST(Dml, ReserveAddsAZeroedRecordAtTheEnd) {
    RecordList l;
    dml_init(&l);
    std::vector<uint8_t> r = rec(6, 0);
    int32_t s = dml_append(&l, r.data());
    uint8_t* p = dml_reserve(&l, 9);
    ASSERT_NE(p, nullptr);
    // The list comes back locked so that the record can be filled in, and the caller has to unlock
    // it. The serial is left 0 for the caller to write.
    EXPECT_EQ(l.locks, 1);
    EXPECT_EQ(get_le16(p), 10);
    for (int i = 2; i < 10; ++i) EXPECT_EQ(p[i], 0);
    put_le32(p + 2, 77);
    dml_unlock(&l);
    EXPECT_EQ(forwards(&l), (std::vector<int32_t>{s, 77}));
    EXPECT_EQ(backwards(&l), (std::vector<int32_t>{77, s}));
    // The empty list takes 4 bytes, the first record 6 + 2 and the reserved one 10 + 2.
    EXPECT_EQ(l.used, 4u + 8 + 12);
    dml_free(&l);
}

TEST(Dml, GapsAndGrowthRespectTheBounds) {
    RecordList l;
    dml_init(&l);
    ASSERT_EQ(dml_grow(&l, 10), 1);
    // Growing a list without a block first makes the empty one: 4 + 10 bytes, of which 4 are used.
    EXPECT_EQ(mem_size(l.block), 14u);
    EXPECT_EQ(l.used, 4u);
    // With 4 bytes used, a gap at 5 would start past the end, and removing 2 bytes from 3 would
    // run over it.
    EXPECT_EQ(dml_open_gap(&l, 5, 2), 0);
    EXPECT_EQ(dml_remove_bytes(&l, 3, 2), 0);
    dml_lock(&l);
    ASSERT_EQ(dml_open_gap(&l, 2, 100), 1);
    EXPECT_EQ(l.used, 104u);
    EXPECT_EQ(get_le16(l.ptr + 102), 0);  // the end marker moved up
    // The block grew while locked, and must come out with the same single lock.
    EXPECT_EQ(win::GlobalFlags(l.block) & win::GMEM_LOCKCOUNT, 1u);
    ASSERT_EQ(dml_remove_bytes(&l, 2, 100), 1);
    dml_unlock(&l);
    EXPECT_EQ(l.used, 4u);
    dml_free(&l);
}

TEST(Dml, GrowthFailureLeavesTheListUnchanged) {
    RecordList l;
    dml_init(&l);
    std::vector<uint8_t> r = rec(6, 0);
    int32_t s = dml_append(&l, r.data());
    // With the limit at what is already in use, the next growth must fail.
    win::memory::set_limit(win::memory::bytes_in_use());
    std::vector<uint8_t> big = rec(4000, 1);
    EXPECT_EQ(dml_append(&l, big.data()), 0);
    win::memory::set_limit(0);
    EXPECT_EQ(forwards(&l), (std::vector<int32_t>{s}));
    dml_free(&l);
}

void group_proc() {}

// A group record holding the given list.
std::vector<uint8_t> group_record(const RecordList& inner) {
    // Rounded up to an even size, so the append has nothing to pad.
    uint16_t size = static_cast<uint16_t>((DML_NESTED_LIST_OFFSET + sizeof(RecordList) + 1) & ~1u);
    std::vector<uint8_t> r = rec(size, 0);
    DmlProc proc = group_proc;
    std::memcpy(r.data() + DML_HANDLER_OFFSET, &proc, sizeof proc);
    // Copies the list's header, not its records: both headers name the same block. Fill the list
    // before calling this, because the copy does not learn of later appends through the original.
    std::memcpy(r.data() + DML_NESTED_LIST_OFFSET, &inner, sizeof inner);
    return r;
}

TEST(Dml, NestedGroupsAreSearchedDeep) {
    dml_set_group_handler(group_proc);
    RecordList innermost, inner, outer;
    dml_init(&innermost);
    dml_init(&inner);
    dml_init(&outer);
    std::vector<uint8_t> r = rec(8, 5);
    int32_t deep = dml_append(&innermost, r.data());
    std::vector<uint8_t> g2 = group_record(innermost);
    int32_t middle = dml_append(&inner, r.data());
    int32_t g2s = dml_append(&inner, g2.data());
    std::vector<uint8_t> g1 = group_record(inner);
    int32_t top = dml_append(&outer, r.data());
    int32_t g1s = dml_append(&outer, g1.data());

    dml_lock(&outer);
    // The plain search stays at the top level and does not look into groups.
    EXPECT_EQ(dml_find(&outer, deep), nullptr);
    EXPECT_EQ(dml_find(&outer, middle), nullptr);
    dml_unlock(&outer);
    for (int32_t s : {top, g1s, middle, g2s, deep}) {
        uint8_t* hit = dml_find_deep(&outer, s);
        ASSERT_NE(hit, nullptr) << s;
        EXPECT_EQ(serial_of(hit), s);
    }
    EXPECT_EQ(dml_find_deep(&outer, 123456789), nullptr);
    // This search leaves no lock behind on the nested lists, unlike dml_find_deep_locked below.
    EXPECT_EQ(win::GlobalFlags(innermost.block) & win::GMEM_LOCKCOUNT, 0u);

    dml_lock(&outer);
    uint8_t* container = nullptr;
    uint8_t* hit = dml_find_deep_locked(&outer, deep, &container);
    ASSERT_NE(hit, nullptr);
    // The container is the top-level record that leads to the hit, so it is g1s, although the
    // record sits directly in the list of g2s.
    EXPECT_EQ(serial_of(container), g1s);
    // The lists on the way stay locked, and their headers in the records say so.
    EXPECT_EQ(win::GlobalFlags(innermost.block) & win::GMEM_LOCKCOUNT, 1u);
    RecordList held;
    std::memcpy(&held, container + DML_NESTED_LIST_OFFSET, sizeof held);
    EXPECT_EQ(held.locks, 1);
    dml_unlock(&outer);

    dml_set_group_handler(nullptr);
    // Without a handler no record counts as a group, so the search ends at the top level.
    EXPECT_EQ(dml_find_deep(&outer, deep), nullptr);
    dml_free(&outer);
    // The locks were noted in the headers inside the records, not in these local copies, so the
    // blocks are unlocked by handle before they are freed.
    win::GlobalUnlock(inner.block);
    win::GlobalUnlock(innermost.block);
    dml_free(&inner);
    dml_free(&innermost);
}

// One call of the change hook, kept in a global because the hook is a plain function with no state
// argument.
struct Reported {
    MemHandle block;
    int freed;
};
std::vector<Reported> reported;
void report(MemHandle block, int freed) { reported.push_back({block, freed}); }

TEST(Dml, TheChangeHookHearsOfEveryChangeButAppending) {
    dml_set_group_handler(group_proc);
    dml_set_change_hook(report);
    RecordList inner, outer;
    dml_init(&inner);
    dml_init(&outer);
    std::vector<uint8_t> r = rec(8, 5);
    const int32_t first = dml_append(&inner, r.data());
    EXPECT_TRUE(dml_append(&inner, r.data()));
    std::vector<uint8_t> g = group_record(inner);
    const int32_t group = dml_append(&outer, g.data());
    auto remove_first = [&] {
        dml_lock(&outer);
        // The first record begins at offset 2, after the opening zero word, and its size copy goes
        // with it: 8 + 2 bytes here.
        const uint32_t size = get_le16(outer.ptr + 2);
        dml_unlock(&outer);
        EXPECT_TRUE(dml_remove_bytes(&outer, 2, size + 2));
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        MemHandle block;
        int freed;  // -1: nothing reported
    };
    // The rows run in order on the same lists, and the expected handles are read while the table
    // is built, so outer must keep its block until the last row replaces it. A hit inside a group
    // is reported for the nested block, while a hit at the top is not reported.
    const std::vector<Case> cases = {
        {"appended", [&] { EXPECT_TRUE(dml_append(&outer, r.data())); }, nullptr, -1},
        {"reserved at the end", [&] { if (dml_reserve(&outer, 8)) dml_unlock(&outer); }, nullptr, -1},
        {"found at the top", [&] { dml_find_deep(&outer, dml_append(&outer, r.data())); }, nullptr, -1},
        {"found in the nested list", [&] { dml_find_deep(&outer, first); }, inner.block, 0},
        {"inserted in front", [&] { EXPECT_TRUE(dml_insert_before(&outer, group, r.data())); }, outer.block, 0},
        {"a record removed", remove_first, outer.block, 0},
        {"block replaced", [&] { EXPECT_TRUE(dml_alloc(&outer)); }, outer.block, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        c.change();
        if (c.freed < 0) {
            EXPECT_TRUE(reported.empty());
            continue;
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].block, c.block);
        EXPECT_EQ(reported[0].freed, c.freed);
    }
    reported.clear();
    // Saved first, because dml_free clears the handle in the list.
    const MemHandle freed = outer.block;
    dml_free(&outer);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].block, freed);
    EXPECT_EQ(reported[0].freed, 1);
    dml_set_change_hook(nullptr);
    dml_set_group_handler(nullptr);
    dml_free(&inner);
}

} // namespace
