// Group records over a user records file in memory.
#include "store/fg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the group calls, which keep tagged items inside one record, against a records file held
// in a vector. A test puts items into record 40 of slot 23, then reads, deletes or enumerates them
// by tag. The record's size and the count of loaded bytes give the outside view: whether the
// record came into being, went away or stayed loaded. The file is opened afresh for each test and
// closed after it.
class FgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rm_init(), 1);
        rm_set_budget(64 << 20);
        ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    }
    void TearDown() override { rm_close_all(); }
    std::vector<uint8_t> image;
    const RecordId id = rm_id(23, 40);
};

TEST_F(FgTest, PutCreatesTheRecordAndGetReadsIt) {
    EXPECT_EQ(rm_record_size(id), 0);
    // Length 6 counts the zero that ends "hello", so the text read back needs no terminator added.
    ASSERT_EQ(fg_put_block(id, 7, "hello", 6), 0);
    ASSERT_EQ(fg_put_block(id, 9, "xy", 2), 0);
    EXPECT_GT(rm_record_size(id), 0);
    char buffer[16];
    EXPECT_EQ(fg_get_block(id, 7, buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(fg_get_size(id, 9), 2u);
    EXPECT_EQ(fg_get_size(id, 8), 0u);
    EXPECT_EQ(fg_get_str(id, 7, buffer, 4), 3);
    EXPECT_STREQ(buffer, "hel");
    MemHandle copy = fg_get_hand_g(id, 9);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(win::GlobalLock(copy), "xy", 2), 0);
    win::GlobalUnlock(copy);
    mem_free(copy);
    EXPECT_EQ(fg_get_hand_g(id, 8), nullptr);
    // Committed and reopened, the group is still there.
    ASSERT_EQ(rm_commit_file(23), 0);
    // After the close and reopen, the reads below must come from the bytes that the commit wrote
    // to the image.
    EXPECT_EQ(rm_close_file(23), 0);
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    EXPECT_EQ(fg_get_block(id, 9, buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::memcmp(buffer, "xy", 2), 0);
}

TEST_F(FgTest, ShortBufferGetsNothingButZeros) {
    ASSERT_EQ(fg_put_block(id, 7, "hello", 6), 0);
    // Filled with letters first, so the zeros must come from the call: a six-byte item does not
    // fit in four bytes.
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(fg_get_block(id, 7, buffer, sizeof buffer), 0u);
    for (char c : buffer) EXPECT_EQ(c, 0);
    char absent[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fg_get_block(rm_id(23, 41), 7, absent, sizeof absent), 0u);
    for (char c : absent) EXPECT_EQ(c, 0);
}

TEST_F(FgTest, DeletingTheLastItemRemovesTheRecord) {
    ASSERT_EQ(fg_put_block(id, 7, "a", 1), 0);
    ASSERT_EQ(fg_put_block(id, 8, "b", 1), 0);
    // A null item of length 0 deletes tag 7; tag 8 keeps the record alive until it goes too.
    ASSERT_EQ(fg_put_block(id, 7, nullptr, 0), 0);
    EXPECT_GT(rm_record_size(id), 0);
    EXPECT_EQ(fg_get_size(id, 7), 0u);
    ASSERT_EQ(fg_delete_block(id, 8), 0);
    EXPECT_EQ(rm_record_size(id), 0);
    EXPECT_EQ(rm_loaded_bytes(), 0);
}

TEST_F(FgTest, EmptyPutOnAnAbsentItemChangesNothing) {
    ASSERT_EQ(fg_put_block(id, 7, "a", 1), 0);
    int32_t size = rm_record_size(id);
    ASSERT_EQ(fg_put_block(id, 3, nullptr, 0), 0);
    EXPECT_EQ(rm_record_size(id), size);
    ASSERT_EQ(fg_put_block(rm_id(23, 50), 3, nullptr, 0), 0);
    EXPECT_EQ(rm_record_size(rm_id(23, 50)), 0);
    EXPECT_EQ(fg_put_block(rm_id(23, 0), 3, "x", 1), 0);
    // Tag 0 is turned down quietly: the answer is 0, yet the record keeps its size.
    EXPECT_EQ(fg_put_block(id, 0, "x", 1), 0);
    EXPECT_EQ(rm_record_size(id), size);
}

TEST_F(FgTest, PointerAccessAndEnumeration) {
    ASSERT_EQ(fg_put_block(id, 1, "abcd", 4), 0);
    ASSERT_EQ(fg_put_block(id, 2, "efgh", 4), 0);
    uint16_t length = 0;
    uint8_t* p = fg_get_ptr(id, 2, &length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(length, 4);
    p[0] = 'Z';
    fg_release_ptr(id, 2, 1, p);
    // An absent tag gives null and needs no release: the commit at the end can still drop the
    // record.
    EXPECT_EQ(fg_get_ptr(id, 5, &length), nullptr);
    char buffer[4];
    fg_get_block(id, 2, buffer, 4);
    EXPECT_EQ(buffer[0], 'Z');
    struct Walk { int seen; };
    Walk walk{0};
    auto visit = [](uint16_t tag, uint8_t* data, uint16_t, void* user, MgEnumContext* context) -> int {
        auto* w = static_cast<Walk*>(user);
        ++w->seen;
        data[1] = 'Q';
        context->changed = 1;
        return tag == 1;
    };
    EXPECT_EQ(fg_enum_blocks(id, visit, &walk), 2);
    EXPECT_EQ(walk.seen, 2);
    fg_get_block(id, 1, buffer, 4);
    EXPECT_EQ(buffer[1], 'Q');
    // No access left the record locked: the commit drops it.
    ASSERT_EQ(rm_commit_file(23), 0);
    EXPECT_EQ(rm_loaded_bytes(), 0);
}

} // namespace
