// The wait cursor's frames on the manual clock, and nested requests.
#include "platform/backend/backend.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "present/curs.h"
#include "shell/wcur.h"

#include <gtest/gtest.h>

namespace {

// The system arrow is a shared cursor with the same handle on every load, so comparing handles is
// enough.
win::HCURSOR arrow() { return win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW)); }

class WaitCursor : public ::testing::Test {
  protected:
    // The frames are shown through the cursors of the piece, which come back at the end.
    void SetUp() override {
        win::wm::reset_cursors();
        win::SetCursor(arrow());
        ASSERT_EQ(curs_init(), 1);
    }
    void TearDown() override {
        while (wcur_depth() > 0) wcur_end();
        curs_term();
    }
    // The manual clock moves only here, and the frame changes only in the tick after it, so each
    // step is exact.
    void after(uint32_t ms) {
        win::backend::advance_manual_clock(ms);
        wcur_tick();
    }
};

} // namespace

TEST_F(WaitCursor, TheFramesBeginAfterOneAndAHalfSecondsAndTurnEveryHalfSecond) {
    wcur_begin();
    EXPECT_EQ(wcur_frame(), 100);
    // 1499 ms is one short of the delay; the next millisecond starts the frames.
    after(1499);
    EXPECT_EQ(wcur_frame(), 100);
    EXPECT_EQ(win::GetCursor(), arrow());
    after(1);
    EXPECT_EQ(wcur_frame(), 101);
    win::HCURSOR first = win::GetCursor();
    EXPECT_NE(first, arrow()) << "frame 101 is a cursor of the program";
    // The frames run from 101 to 104 and wrap round to 101; 100 does not come back.
    const int expected[] = {102, 103, 104, 101, 102};
    for (int frame : expected) {
        after(499);
        EXPECT_NE(wcur_frame(), frame);
        after(1);
        EXPECT_EQ(wcur_frame(), frame);
    }
    EXPECT_NE(win::GetCursor(), first);
}

TEST_F(WaitCursor, NestedRequestsEndWithTheOutermost) {
    wcur_begin();
    wcur_begin();
    after(1500);
    wcur_end();
    EXPECT_EQ(wcur_depth(), 1);
    EXPECT_NE(win::GetCursor(), arrow()) << "the outer request is still open";
    // Ending the inner request does not restart the clock: 1500 + 500 ms gives the second frame.
    after(500);
    EXPECT_EQ(wcur_frame(), 102);
    wcur_end();
    EXPECT_EQ(wcur_depth(), 0);
    EXPECT_EQ(win::GetCursor(), arrow());
    // One end too many is ignored, and the depth stays at 0.
    wcur_end();
    EXPECT_EQ(wcur_depth(), 0);
}
