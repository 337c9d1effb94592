/*
 * Checks the list of visited pages and the position in it that going back moves. Pages are added
 * and walked back through, then the count, the position and the entries counted from the newest
 * are compared. Save and restore messages go straight to the history's own module procedure with a
 * block the test can damage.
 */
#include "base/bytes.h"
#include "engine/exhist.h"
#include "exec_fixture.h"

using namespace engine_test;

namespace {

class ExhistTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        open(R"({"root": {"type": "map"}})");
    }
    static int message(uint32_t what, uint8_t* block, int16_t size) {
        ModuleMessage m{what, size, block, 0};
        return exhist_module_proc(&m);
    }
};

// These ids belong to no icon of the opened piece, which has only its root; the history takes them
// as they are.
NodeId page(int n) { return nd_id(1, static_cast<uint16_t>(100 + n)); }

TEST_F(ExhistTest, BackLeadsThroughThePagesVisited) {
    for (int n : {1, 2, 3}) EXPECT_EQ(exhist_add(page(n), false), 1);
    EXPECT_EQ(exhist_back(), page(2));
    EXPECT_EQ(exhist_back(), page(1));
    EXPECT_EQ(exhist_back(), 0u);
    // Entry 1 is the newest page wherever going back has left the position; numbers outside 1 to
    // the count give 0.
    EXPECT_EQ(exhist_get_page(1), page(3));
    EXPECT_EQ(exhist_get_page(3), page(1));
    EXPECT_EQ(exhist_get_page(0), 0u);
    EXPECT_EQ(exhist_get_page(4), 0u);
}

TEST_F(ExhistTest, ARepeatedPageOrABackMoveIsNotRecorded) {
    exhist_add(page(1), false);
    exhist_add(page(2), false);
    exhist_back();
    // The last page again moves the position to it.
    EXPECT_EQ(exhist_add(page(2), false), 0);
    EXPECT_EQ(exhist_count(), 2);
    EXPECT_EQ(exhist_position(), 1);
    EXPECT_EQ(exhist_add(page(3), true), 0);
    // Of these two flags only EXJ_FROM_OUTSIDE makes the page an entry.
    exhist_note_page(page(4), EXJ_PAGE_FLAG);
    EXPECT_EQ(exhist_count(), 2);
    exhist_note_page(page(4), EXJ_FROM_OUTSIDE);
    EXPECT_EQ(exhist_count(), 3);
    exhist_purge();
    EXPECT_EQ(exhist_count(), 0);
    EXPECT_EQ(exhist_back(), 0u);
}

TEST_F(ExhistTest, TheHundredAndFirstPageDropsTheOldest) {
    for (int n = 1; n <= 101; ++n) exhist_add(page(n), false);
    EXPECT_EQ(exhist_count(), EXHIST_CAPACITY);
    EXPECT_EQ(exhist_position(), EXHIST_CAPACITY - 1);
    EXPECT_EQ(exhist_get_page(1), page(101));
    EXPECT_EQ(exhist_get_page(EXHIST_CAPACITY), page(2));
}

TEST_F(ExhistTest, SavedHistoryComesBackAndDamagedBlocksAreRefusedOrClamped) {
    for (int n : {1, 2, 3}) exhist_add(page(n), false);
    exhist_back();
    uint8_t block[EXHIST_BLOCK_SIZE] = {};
    ASSERT_EQ(message(EX_MSG_SAVE, block, EXHIST_BLOCK_SIZE), 0);
    EXPECT_EQ(get_le32(block + 4), 400u);
    EXPECT_EQ(get_le32(block + 8), 3u);
    EXPECT_EQ(get_le32(block + 12), 100u);
    EXPECT_EQ(get_le32(block + 16), 1u);
    exhist_purge();
    ASSERT_EQ(message(EX_MSG_RESTORE, block, EXHIST_BLOCK_SIZE), 0);
    EXPECT_EQ(exhist_count(), 3);
    EXPECT_EQ(exhist_position(), 1);
    EXPECT_EQ(exhist_get_page(1), page(3));

    EXPECT_EQ(message(EX_MSG_RESTORE, block, EXHIST_BLOCK_SIZE - 1), EX_ERR_MISMATCH);
    // The count is at offset 8 and the position at 16. Restoring cuts 500 to the capacity and 700
    // to the last index, so the oldest entry counted from the newest is again page 1.
    put_le32(block + 8, 500);
    put_le32(block + 16, 700);
    ASSERT_EQ(message(EX_MSG_RESTORE, block, EXHIST_BLOCK_SIZE), 0);
    EXPECT_EQ(exhist_count(), EXHIST_CAPACITY);
    EXPECT_EQ(exhist_position(), EXHIST_CAPACITY - 1);
    EXPECT_EQ(exhist_get_page(EXHIST_CAPACITY), page(1));
}

} // namespace
