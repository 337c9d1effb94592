// The stored layouts of engine tasks, the saved presentation list and its objects' index,
// a button's class data, the icon property items the executors read and the forwarded
// mouse record, each through its table: every field set, encoded and compared with the
// bytes written out here one by one, decoded back. These bytes are what earlier builds
// wrote and what pieces hold; a change here breaks them.
#include "support/layout_check.h"

#include "engine/exans.h"
#include "engine/exbtn.h"
#include "engine/exitems.h"
#include "engine/exjdg.h"
#include "engine/exmisc.h"
#include "engine/exmot.h"
#include "engine/extask.h"
#include "engine/exw.h"
#include "engine/exwind.h"

using layout_check::expect_round_trip;

namespace {

TEST(MoreSavedLayouts, EngineTask) {
    EngineTask t{};
    t.head.id = -0x11223301;
    t.head.interval = -0x11223302;
    t.head.due = 0xA1B2C303;
    t.head.event_mask = 0xA104;
    t.head.suspended = -0x11223305;
    t.head.finished = -0x11223306;
    t.kind = -0x11223307;
    t.icon = -0x11223308;
    t.value = -0x11223309;
    expect_round_trip(EXTASK_STORED_LAYOUT, t, {
        0x00, 0x00,              // 0 size, written apart
        0xFF, 0xCC, 0xDD, 0xEE,  // 2 id
        0x00, 0x00, 0x00, 0x00,  // 6 the callback, never stored
        0xFE, 0xCC, 0xDD, 0xEE,  // 10 interval
        0x03, 0xC3, 0xB2, 0xA1,  // 14 due
        0x04, 0xA1,              // 18 event_mask
        0xFB, 0xCC, 0xDD, 0xEE,  // 20 suspended
        0xFA, 0xCC, 0xDD, 0xEE,  // 24 finished
        0xF9, 0xCC, 0xDD, 0xEE,  // 28 kind
        0xF8, 0xCC, 0xDD, 0xEE,  // 32 icon
        0xF7, 0xCC, 0xDD, 0xEE,  // 36 value
    });
}

TEST(MoreSavedLayouts, JudgingItemHead) {
    expect_round_trip(EXJDG_ITEM_HEAD_LAYOUT, JudgeItemHead{0xA101, 0xA102}, {
        0x01, 0xA1,  // 0 tag
        0x02, 0xA1,  // 2 length
    });
}

TEST(MoreSavedLayouts, MiscBlock) {
    std::vector<uint8_t> fixture(EXMISC_BLOCK_SIZE, 0);  // the drawing state is copied apart
    fixture[0] = 0x01;                                   // 0 flags
    fixture[1] = 0xA1;
    expect_round_trip(EXMISC_BLOCK_LAYOUT, MiscBlock{0xA101}, fixture);
}

TEST(MoreSavedLayouts, PresentationListHead) {
    expect_round_trip(EXWIND_LIST_HEAD_LAYOUT, ListHead{0xA101, 0xA102}, {
        0x01, 0xA1,  // 0 format
        0x02, 0xA1,  // 2 count
    });
}

TEST(MoreSavedLayouts, PresentationListEntry) {
    ListEntry e{};
    e.length = 0xA101;
    e.id = -0x11223302;
    e.cls = 0xA103;
    e.flags = 0xA104;
    e.bounds = {-0x11223305, -0x11223306, -0x11223307, -0x11223308};
    e.stored_bounds = {-0x11223309, -0x1122330A, -0x1122330B, -0x1122330C};
    expect_round_trip(EXWIND_ENTRY_LAYOUT, e, {
        0x01, 0xA1,              // 0 length
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 id
        0x03, 0xA1,              // 6 class
        0x04, 0xA1,              // 8 flags
        0xFB, 0xCC, 0xDD, 0xEE,  // 10 bounds.left
        0xFA, 0xCC, 0xDD, 0xEE,  // 14 bounds.top
        0xF9, 0xCC, 0xDD, 0xEE,  // 18 bounds.right
        0xF8, 0xCC, 0xDD, 0xEE,  // 22 bounds.bottom
        0xF7, 0xCC, 0xDD, 0xEE,  // 26 stored_bounds.left
        0xF6, 0xCC, 0xDD, 0xEE,  // 30 stored_bounds.top
        0xF5, 0xCC, 0xDD, 0xEE,  // 34 stored_bounds.right
        0xF4, 0xCC, 0xDD, 0xEE,  // 38 stored_bounds.bottom
    });
}

TEST(MoreSavedLayouts, ObjectStateIndexEntry) {
    expect_round_trip(EXWIND_INDEX_LAYOUT, IndexEntry{-0x11223301, -0x11223302, 0xA1B2C303, 0xA1B2C304}, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 id
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 count
        0x03, 0xC3, 0xB2, 0xA1,  // 8 offset
        0x04, 0xC3, 0xB2, 0xA1,  // 12 length
    });
}

TEST(MoreSavedLayouts, ButtonHead) {
    ButtonHead b;
    b.id = 0xA1B2C301;
    b.state = -0x1102;
    b.flags = 0xA103;
    expect_round_trip(EXBTN_HEAD_LAYOUT, b, {
        0x01, 0xC3, 0xB2, 0xA1,  // 0 id
        0xFE, 0xEE,              // 4 state
        0x03, 0xA1,              // 6 flags
    });
}

TEST(MoreSavedLayouts, MotionTargetItem) {
    expect_round_trip(EXMOT_TARGET_LAYOUT, MotionTargetItem{0xA101, -0x1102, -0x1103, -0x1104}, {
        0x01, 0xA1,  // 0 icon_number
        0xFE, 0xEE,  // 2 kind
        0xFD, 0xEE,  // 4 dx
        0xFC, 0xEE,  // 6 dy
    });
}

TEST(MoreSavedLayouts, ObjectItemEntry) {
    expect_round_trip(EXANS_OBJECT_ENTRY_LAYOUT, ObjectItemEntry{-0x1101, -0x1102}, {
        0xFF, 0xEE,  // 0 number
        0xFE, 0xEE,  // 2 kind
    });
}

TEST(MoreSavedLayouts, RectangleItem) {
    expect_round_trip(EXITEM_RECT_LAYOUT, win::RECT{-0x1101, -0x1102, -0x1103, -0x1104}, {
        0xFF, 0xEE,  // 0 left
        0xFE, 0xEE,  // 2 top
        0xFD, 0xEE,  // 4 right
        0xFC, 0xEE,  // 6 bottom
    });
}

TEST(MoreSavedLayouts, PointItem) {
    expect_round_trip(EXITEM_POINT_LAYOUT, win::POINT{-0x1101, -0x1102}, {
        0xFF, 0xEE,  // 0 x
        0xFE, 0xEE,  // 2 y
    });
}

TEST(MoreSavedLayouts, ForwardedMouse) {
    expect_round_trip(EXW_FORWARDED_MOUSE_LAYOUT, ForwardedMouse{0xA101, 0xA102, -0x1103, -0x1104, 0xA105}, {
        0x01, 0xA1,  // 0 message
        0x02, 0xA1,  // 2 wparam
        0xFD, 0xEE,  // 4 x
        0xFC, 0xEE,  // 6 y
        0x05, 0xA1,  // 8 sender
    });
}

} // namespace
