/*
 * Checks groups: single memory blocks that hold tagged items one after another. An item is a
 * 2-byte tag, a 2-byte length and its data padded to an even size, and a zero tag ends the group,
 * with numbers stored low byte first. Changes go through the group's handle because they can
 * resize the block, while lookups take the address of a locked block. The tests compare raw bytes
 * and sizes as well as values, then feed in damaged blocks to see where the walk stops.
 */
#include "base/mg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Copies the whole block, with headers, padding and end tag, before the lock is given up.
std::vector<uint8_t> bytes_of(MemHandle h) {
    auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
    std::vector<uint8_t> v(p, p + mem_size(h));
    win::GlobalUnlock(h);
    return v;
}

uint32_t group_size(MemHandle g) {
    auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
    uint32_t s = mg_size(p);
    win::GlobalUnlock(g);
    return s;
}

// Answers a marker text for a missing item. The unlock is called even when the address is null.
std::string item(MemHandle g, uint16_t tag) {
    uint16_t n = 0;
    uint8_t* p = mg_lock_item(g, tag, &n);
    std::string s = p ? std::string(reinterpret_cast<char*>(p), n) : std::string("<absent>");
    mg_unlock_item(g, tag, p);
    return s;
}

// Builds a block from bytes as they are, without a check. An empty vector still gives a block of 1
// byte, the minimum of mem_alloc_copy.
MemHandle raw_group(const std::vector<uint8_t>& bytes) {
    return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(Mg, NewGroupIsTheEndTagAlone) {
    MemHandle g = mg_create();
    EXPECT_EQ(bytes_of(g), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(group_size(g), 2u);
    EXPECT_TRUE(mg_is_empty(g));
    EXPECT_TRUE(mg_is_empty(nullptr));
    mg_free(g);
}

// 2 for the tag, 2 for the length, 3 of data, 1 of padding and 2 for the end tag make 10. The
// length field holds 3, so the padding is not part of the value.
TEST(Mg, OddItemIsPaddedAndLaidOutLittleEndian) {
    MemHandle g = mg_create();
    ASSERT_EQ(mg_set(g, 0x1234, "abc", 3), 1);
    EXPECT_EQ(bytes_of(g), (std::vector<uint8_t>{0x34, 0x12, 3, 0, 'a', 'b', 'c', 0, 0, 0}));
    EXPECT_EQ(group_size(g), 10u);
    EXPECT_FALSE(mg_is_empty(g));
    mg_free(g);
}

TEST(Mg, ResizingItemsMovesTheRest) {
    // Each step: tag and new value; then the expected items in order.
    struct Step {
        uint16_t tag;
        std::string value;
        // The group's size after the step: 2 for the end tag plus, for each item, 4 and its length
        // rounded up to even. After the third step that is 2 + 8 + 10 + 6 = 26.
        uint32_t size;
    } steps[] = {
        {1, "abc", 10},      {2, "hello", 20},   {3, "z", 26},
        {1, "abcd", 26},     // same padded size: only the length changes
        {1, "abcdefg", 30},  // grows: items 2 and 3 move up
        {2, "h", 26},        // shrinks
        {1, "", 14},         // length 0 deletes
        {4, std::string(301, 'q'), 320},
    };
    MemHandle g = mg_create();
    std::map<uint16_t, std::string> model;
    for (const Step& s : steps) {
        ASSERT_EQ(mg_set(g, s.tag, s.value.data(), static_cast<uint32_t>(s.value.size())), 1);
        if (s.value.empty())
            model.erase(s.tag);
        else
            model[s.tag] = s.value;
        EXPECT_EQ(group_size(g), s.size) << "after tag " << s.tag;
        EXPECT_EQ(mem_size(g), s.size);
        // Rereads every surviving item after each step, since resizing one item moves those behind
        // it.
        for (const auto& [tag, value] : model) EXPECT_EQ(item(g, tag), value) << tag;
    }
    EXPECT_EQ(item(g, 1), "<absent>");
    mg_free(g);
}

TEST(Mg, SameSizeChangeTouchesOnlyTheLengthField) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 7, "abc", 3));
    EXPECT_TRUE(mg_set(g, 8, "xy", 2));
    std::vector<uint8_t> before = bytes_of(g);
    ASSERT_EQ(mg_set(g, 7, "abc\0", 4), 1);
    std::vector<uint8_t> after = bytes_of(g);
    // Offset 2 is the low byte of the first item's length. The fourth data byte needs no change
    // because the padding was already zero.
    before[2] = 4;
    EXPECT_EQ(after, before);
    mg_free(g);
}

TEST(Mg, OrdinaryGroupsStayBelowTheLimit) {
    MemHandle g = mg_create();
    std::vector<uint8_t> big(MG_ITEM_LIMIT, 1);
    // 2 + 4 + 65498 = 65504 = 0xFFE0: refused without the large flag.
    EXPECT_EQ(mg_set(g, 1, big.data(), MG_ITEM_LIMIT), 0);
    EXPECT_EQ(bytes_of(g), (std::vector<uint8_t>{0, 0}));
    // Two bytes less makes 65502, which is accepted. The full limit is then refused again, and the
    // stored item keeps its old length.
    EXPECT_EQ(mg_set(g, 1, big.data(), MG_ITEM_LIMIT - 2), 1);
    EXPECT_EQ(mg_set(g, 1, big.data(), MG_ITEM_LIMIT), 0);
    EXPECT_EQ(mg_item_length(static_cast<uint8_t*>(win::GlobalLock(g)), 1), MG_ITEM_LIMIT - 2);
    win::GlobalUnlock(g);
    // The last argument is the large flag, which lifts the limit on the group but not on a single
    // item: one byte above MG_ITEM_LIMIT is refused next. Tag 0 is refused because it marks the
    // end.
    EXPECT_EQ(mg_set_ex(g, 1, big.data(), MG_ITEM_LIMIT, 1), 1);
    EXPECT_EQ(mg_set(g, 1, big.data(), MG_ITEM_LIMIT + 1), 0);
    EXPECT_EQ(mg_set(g, 0, "a", 1), 0);
    mg_free(g);
}

TEST(Mg, LargeGroupsHoldManyBigItems) {
    MemHandle g = mg_create();
    std::vector<uint8_t> data(40001);
    for (uint16_t t = 1; t <= 5; ++t) {
        std::memset(data.data(), t, data.size());
        ASSERT_EQ(mg_set_ex(g, t, data.data(), 40001, 1), 1);
    }
    // Each item takes 4 + 40001 + 1 of padding = 40006 bytes. Item 2 later shrinks to 4 + 2 = 6.
    EXPECT_EQ(group_size(g), 2u + 5 * 40006);
    ASSERT_EQ(mg_set_ex(g, 2, "x", 1, 1), 1);
    EXPECT_EQ(item(g, 2), "x");
    EXPECT_EQ(item(g, 5), std::string(40001, '\5'));
    mg_delete(g, 1);
    EXPECT_EQ(item(g, 3), std::string(40001, '\3'));
    EXPECT_EQ(group_size(g), 2u + 3 * 40006 + 6);
    mg_free(g);
}

TEST(Mg, GetCopiesOnlyWhenItFits) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 5, "abcd", 4));
    auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
    char buf[6];
    std::memset(buf, 'X', sizeof buf);
    // The item has 4 bytes and the buffer is given as 3, so nothing is copied. The 3 bytes are
    // zeroed and the one after them is left alone. A missing tag gives the same answer of 0.
    EXPECT_EQ(mg_get(p, 5, buf, 3), 0u);
    EXPECT_EQ(std::string(buf, 3), std::string(3, '\0'));
    EXPECT_EQ(buf[3], 'X');
    EXPECT_EQ(mg_get(p, 5, buf, 6), 4u);
    EXPECT_EQ(std::string(buf, 6), std::string("abcd\0\0", 6));
    EXPECT_EQ(mg_get(p, 9, buf, 6), 0u);
    EXPECT_EQ(std::string(buf, 6), std::string(6, '\0'));
    win::GlobalUnlock(g);
    mg_free(g);
}

// The smaller of the item's length and the buffer size is taken, and the last of those bytes
// becomes the terminator. "hello" stored with its terminator has 6 bytes and gives 5 characters; a
// buffer of 3 gives "he". "abc" stored without one loses its last character and gives "ab".
TEST(Mg, GetString) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 1, "hello", 6));  // stored with its terminator
    EXPECT_TRUE(mg_set(g, 2, "abc", 3));    // stored without
    auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
    struct Case {
        uint16_t tag;
        uint32_t size;
        int32_t result;
        std::string text;
    } cases[] = {{1, 100, 5, "hello"}, {1, 3, 2, "he"}, {2, 100, 2, "ab"}, {9, 10, 0, ""}, {1, 1, 0, ""}};
    for (const Case& c : cases) {
        char buf[100];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(mg_get_string(p, c.tag, buf, c.size), c.result);
        EXPECT_EQ(std::string(buf), c.text);
    }
    win::GlobalUnlock(g);
    mg_free(g);
}

TEST(Mg, GetHandleCopiesTheData) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 3, "xyz", 3));
    MemHandle h = mg_get_handle(g, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bytes_of(h), (std::vector<uint8_t>{'x', 'y', 'z'}));
    mem_free(h);
    EXPECT_EQ(mg_get_handle(g, 4), nullptr);
    // No headroom is left. The copy then answers the mg_no_memory marker, which differs from the
    // null for a missing item, and a change that would grow the group fails and leaves it at 10
    // bytes.
    win::memory::set_limit(win::memory::bytes_in_use());
    EXPECT_EQ(mg_get_handle(g, 3), mg_no_memory());
    EXPECT_EQ(mg_set(g, 9, "grow", 4), 0);
    win::memory::set_limit(0);
    EXPECT_EQ(group_size(g), 10u);
    mg_free(g);
}

TEST(Mg, SetFromHandle) {
    MemHandle g = mg_create();
    MemHandle src = mem_alloc_copy("abcdef", 6);
    EXPECT_EQ(mg_set_from_handle(g, 1, src, 4), 1);
    EXPECT_EQ(item(g, 1), "abcd");
    EXPECT_EQ(mg_set_from_handle(g, 1, src, 7), 0);  // longer than the source
    EXPECT_EQ(item(g, 1), "abcd");
    EXPECT_EQ(mg_set_from_handle(g, 1, nullptr, 0), 1);
    EXPECT_EQ(item(g, 1), "<absent>");
    // A discarded source is refused even for length 0, whereas a null source with length 0 deletes
    // the item.
    win::GlobalDiscard(src);
    EXPECT_EQ(mg_set_from_handle(g, 2, src, 0), 0);
    mem_free(src);
    mg_free(g);
}

TEST(Mg, DataFromTheSameGroupSurvivesItsGrowth) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 1, "source bytes", 12));
    uint16_t n;
    uint8_t* src = mg_lock_item(g, 1, &n);
    // The source address points into the group being grown, whose bytes may move during the call,
    // so the data must survive that move.
    ASSERT_EQ(mg_set(g, 2, src, n), 1);
    mg_unlock_item(g, 1, src);
    EXPECT_EQ(item(g, 2), "source bytes");
    mg_free(g);
}

TEST(Mg, FindAndEnd) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 1, "a", 1));
    EXPECT_TRUE(mg_set(g, 2, "bb", 2));
    auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
    EXPECT_EQ(mg_find(p, 1), p);
    // Item 1 takes 4 + 1 + 1 of padding = 6 bytes, so item 2 starts at 6 with its data at 10. The
    // end tag follows at 12.
    EXPECT_EQ(mg_find(p, 2), p + 6);
    EXPECT_EQ(mg_find(p, 3), nullptr);
    EXPECT_EQ(mg_end(p), p + 12);
    uint16_t n;
    EXPECT_EQ(mg_item_data(p, 2, &n), p + 10);
    EXPECT_EQ(n, 2);
    // An address that is not a group block is no group.
    EXPECT_EQ(mg_find(p + 2, 2), nullptr);
    EXPECT_EQ(mg_size(p + 2), 0u);
    win::GlobalUnlock(g);
    mg_free(g);
}

// Carries the visitor's orders in and its record of tags out. The default 0 for stop_at and
// replace matches no item, since no item can have tag 0.
struct Visit {
    std::vector<uint16_t> tags;
    uint16_t stop_at = 0;
    uint16_t replace = 0;
    MemHandle replacement = nullptr;
};

// Returning 0 stops the walk and any other value continues it. A replacement is offered through
// the context, and mg_enumerate decides whether to take it.
int visitor(uint16_t tag, uint8_t*, uint16_t, void* user, MgEnumContext* ctx) {
    auto* v = static_cast<Visit*>(user);
    v->tags.push_back(tag);
    if (tag == v->replace) {
        ctx->changed = 1;
        ctx->replacement = v->replacement;
    }
    return tag != v->stop_at;
}

TEST(Mg, EnumerateVisitsInOrderAndStops) {
    MemHandle g = mg_create();
    for (uint16_t t : {5, 3, 9}) EXPECT_TRUE(mg_set(g, t, "abc", 3));
    Visit all;
    int changed = 0;
    EXPECT_EQ(mg_enumerate(g, visitor, &all, &changed), 0);
    EXPECT_EQ(all.tags, (std::vector<uint16_t>{5, 3, 9}));
    EXPECT_EQ(changed, 0);
    Visit stop;
    stop.stop_at = 3;
    // Stopping answers the tag it stopped at, which has itself been visited; a full walk answers
    // 0. The order is that of insertion, not of tag number.
    EXPECT_EQ(mg_enumerate(g, visitor, &stop, &changed), 3);
    EXPECT_EQ(stop.tags, (std::vector<uint16_t>{5, 3}));
    mg_free(g);
}

TEST(Mg, EnumerateReplacementsAreCheckedAgainstTheItem) {
    MemHandle g = mg_create();
    EXPECT_TRUE(mg_set(g, 1, "abc", 3));
    EXPECT_TRUE(mg_set(g, 2, "def", 3));
    Visit v;
    v.replace = 1;
    v.replacement = mem_alloc_copy("XYZ", 3);
    int changed = 0;
    mg_enumerate(g, visitor, &v, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(item(g, 1), "XYZ");
    Visit shortv;
    shortv.replace = 2;
    // One byte against an item of three: a replacement of a different length is not taken, so both
    // items keep their 8 bytes and the group stays at 2 + 8 + 8 = 18.
    shortv.replacement = mem_alloc_copy("Q", 1);
    mg_enumerate(g, visitor, &shortv, &changed);
    EXPECT_EQ(item(g, 2), "def");
    EXPECT_EQ(group_size(g), 18u);
    mg_free(g);
}

TEST(Mg, DamagedGroupsEndAtTheBlock) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t size;        // mg_size
        uint16_t last_found;  // a tag that is still found, 0 for none
        uint16_t lost;        // a tag that is not
    } cases[] = {
        // No end tag: the walk stops at the block's end.
        {{1, 0, 2, 0, 'a', 'b'}, 6, 1, 0},
        // The second item claims more bytes than the block has.
        {{1, 0, 2, 0, 'a', 'b', 2, 0, 0xFF, 0x7F, 'c'}, 8, 1, 2},
        // A length above the item limit.
        {{1, 0, 0xFF, 0xFF, 0, 0}, 2, 0, 1},
        // A truncated header.
        {{1, 0, 1}, 2, 0, 1},
        {{}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        MemHandle g = raw_group(c.bytes);
        auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
        // The size is where the walk stops plus 2 for an end tag, but not more than the block. The
        // first case stops at 6 and is capped at 6; the second stops at the bad item and gives 6 +
        // 2 = 8 of its 11 bytes; the empty one is capped at 1.
        EXPECT_EQ(mg_size(p), c.size);
        if (c.last_found) {
            EXPECT_NE(mg_find(p, c.last_found), nullptr);
        }
        if (c.lost) {
            EXPECT_EQ(mg_find(p, c.lost), nullptr);
        }
        win::GlobalUnlock(g);
        // Changing a damaged group gives a well-formed one.
        ASSERT_EQ(mg_set(g, 40, "new", 3), 1);
        EXPECT_EQ(item(g, 40), "new");
        std::vector<uint8_t> b = bytes_of(g);
        ASSERT_GE(b.size(), 2u);
        EXPECT_EQ(b[b.size() - 1], 0);
        EXPECT_EQ(b[b.size() - 2], 0);
        Visit v;
        mg_enumerate(g, visitor, &v, nullptr);
        // The new item is reached, and reached last, so the damaged tail was cut off before it was
        // added.
        EXPECT_EQ(v.tags.back(), 40);
        mg_free(g);
    }
}

} // namespace
