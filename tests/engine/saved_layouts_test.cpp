// The stored layouts of the engine's saved blocks and of the user records file, each
// through its table: every field set, encoded and compared with the bytes written out
// here one by one, decoded back. These bytes are what earlier builds wrote; a change here
// breaks the saved states they left.
#include "support/layout_check.h"

#include "base/clk.h"
#include "engine/ex.h"
#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exhist.h"
#include "engine/exhot.h"
#include "engine/exhylk_find.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exmenu.h"
#include "engine/exmot.h"
#include "engine/exmov.h"
#include "engine/experm.h"
#include "engine/exq.h"
#include "engine/exrun.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "expr/varstore.h"

#include <algorithm>
#include <vector>

using layout_check::expect_round_trip;

namespace {

// The test values let each field be told apart in the bytes. A signed field gets a negative number
// whose last two digits are its place in the list of assignments: -0x11223301 is 0xEEDDCCFF in
// two's complement, stored low byte first as FF CC DD EE, and -0x1102 is 0xEEFE, stored as FE EE.
// Two fields swapped, a field of the wrong width or a reversed byte order therefore changes the
// list.
TEST(SavedLayouts, KernelRegisters) {
    KernelState s{};
    s.current = -0x11223301;
    s.type = -0x1102;
    // Four bytes at offset 6, directly after the two-byte type. The stored form has no alignment
    // padding, so the seven fields take exactly 24 bytes: five of four bytes and two of two.
    s.state = -0x11223303;
    s.depth = -0x1104;
    s.last_decision = -0x11223305;
    s.last_interaction = -0x11223306;
    s.last_framework = -0x11223307;
    expect_round_trip(EXK_STATE_LAYOUT, s, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 current
        0xFE, 0xEE,              // 4 type
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 state
        0xFC, 0xEE,              // 10 depth
        0xFB, 0xCC, 0xDD, 0xEE,  // 12 last_decision
        0xFA, 0xCC, 0xDD, 0xEE,  // 16 last_interaction
        0xF9, 0xCC, 0xDD, 0xEE,  // 20 last_framework
    });
}

// The bytes at 0-3, 12-15 and 30-33 belong to no field set here and have to come out as zero. They
// still hold their place: leaving out the first group would move every later field four bytes
// down. The whole block takes 86 bytes.
TEST(SavedLayouts, KernelBlock) {
    KernelBlock b{};
    b.action.kind = -0x11223301;
    b.action.icon = -0x11223302;
    b.action.argument = -0x11223303;
    b.log_size = -0x1104;
    b.log_position = -0x1105;
    b.log_wrapped = -0x11223306;
    // Two-byte values of this form carry their place in the low byte and A1 in the high one, so
    // the seventh value, 0xA107, is stored as 07 A1. The top bit is set, which tries the upper
    // half of the sixteen-bit range.
    b.log_record = 0xA107;
    b.stack_record = 0xA108;
    b.resume_flag = -0x11223309;
    b.interrupt_value = -0x1122330A;
    b.interrupt_taken = -0x1122330B;
    b.resume_icon = 0xA10C;
    b.nav_from = -0x1122330D;
    b.nav_to = -0x1122330E;
    b.navigating = -0x1122330F;
    // The registers keep the order and widths they have in their own layout, moved by 62: current
    // at 62 + 0, type at 62 + 4, state at 62 + 6, and so on to last_framework at 62 + 20. The
    // three byte lists that contain registers have to stay in step.
    b.ks.current = -0x11223310;
    b.ks.type = -0x1111;
    b.ks.state = -0x11223312;
    b.ks.depth = -0x1113;
    b.ks.last_decision = -0x11223314;
    b.ks.last_interaction = -0x11223315;
    b.ks.last_framework = -0x11223316;
    expect_round_trip(EXK_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,              // 0-3
        0xFF, 0xCC, 0xDD, 0xEE,  // 4 action.kind
        0xFE, 0xCC, 0xDD, 0xEE,  // 8 action.icon
        0, 0, 0, 0,              // 12-15 the callback's slot
        0xFD, 0xCC, 0xDD, 0xEE,  // 16 action.argument
        0xFC, 0xEE,              // 20 log_size
        0xFB, 0xEE,              // 22 log_position
        0xFA, 0xCC, 0xDD, 0xEE,  // 24 log_wrapped
        0x07, 0xA1,              // 28 log_record
        0, 0, 0, 0,              // 30-33 the log's handle slot
        0x08, 0xA1,              // 34 stack_record
        0xF7, 0xCC, 0xDD, 0xEE,  // 36 resume_flag
        0xF6, 0xCC, 0xDD, 0xEE,  // 40 interrupt_value
        0xF5, 0xCC, 0xDD, 0xEE,  // 44 interrupt_taken
        0x0C, 0xA1,              // 48 resume_icon
        0xF3, 0xCC, 0xDD, 0xEE,  // 50 nav_from
        0xF2, 0xCC, 0xDD, 0xEE,  // 54 nav_to
        0xF1, 0xCC, 0xDD, 0xEE,  // 58 navigating
        0xF0, 0xCC, 0xDD, 0xEE,  // 62 ks.current
        0xEF, 0xEE,              // 66 ks.type
        0xEE, 0xCC, 0xDD, 0xEE,  // 68 ks.state
        0xED, 0xEE,              // 72 ks.depth
        0xEC, 0xCC, 0xDD, 0xEE,  // 74 ks.last_decision
        0xEB, 0xCC, 0xDD, 0xEE,  // 78 ks.last_interaction
        0xEA, 0xCC, 0xDD, 0xEE,  // 82 ks.last_framework
    });
}

// A frame starts with a whole set of kernel registers. They take 24 bytes, so the three fields
// that belong to the frame itself start at 24, and the frame ends at 36.
TEST(SavedLayouts, CallFrame) {
    CallFrame f{};
    f.registers.current = -0x11223301;
    f.registers.type = -0x1102;
    f.registers.state = -0x11223303;
    f.registers.depth = -0x1104;
    f.registers.last_decision = -0x11223305;
    f.registers.last_interaction = -0x11223306;
    f.registers.last_framework = -0x11223307;
    // The numbering runs on from the seven registers, so this eighth value ends in 08 and its
    // first stored byte is F8.
    f.parent_interaction = -0x11223308;
    f.selected_response = -0x11223309;
    f.called = -0x1122330A;
    expect_round_trip(EXJ_FRAME_LAYOUT, f, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 registers.current
        0xFE, 0xEE,              // 4 registers.type
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 registers.state
        0xFC, 0xEE,              // 10 registers.depth
        0xFB, 0xCC, 0xDD, 0xEE,  // 12 registers.last_decision
        0xFA, 0xCC, 0xDD, 0xEE,  // 16 registers.last_interaction
        0xF9, 0xCC, 0xDD, 0xEE,  // 20 registers.last_framework
        0xF8, 0xCC, 0xDD, 0xEE,  // 24 parent_interaction
        0xF7, 0xCC, 0xDD, 0xEE,  // 28 selected_response
        0xF6, 0xCC, 0xDD, 0xEE,  // 32 called
    });
}

// Four two-byte record numbers fill the first 8 bytes, with no gap before the four-byte field that
// follows. The block has no zero filler, and its eight fields add up to 22 bytes.
TEST(SavedLayouts, PresentationWindowBlock) {
    WindowBlock b{};
    b.list_record = 0xA101;
    b.index_record = 0xA102;
    b.data_record = 0xA103;
    b.palette_record = 0xA104;
    // Unsigned four-byte values have the top bit set and four different bytes: 0xC1D2E305 is
    // stored as 05 E3 D2 C1, so a swapped pair of bytes shows at once.
    b.highlight_icon = 0xC1D2E305;
    // This field is two bytes wide, which puts the next one at offset 14. Widening it to four
    // would move both fields after it and lengthen the block.
    b.highlight_kind = -0x1106;
    b.highlight_drawn = -0x11223307;
    b.next_serial = -0x11223308;
    expect_round_trip(EXWIND_BLOCK_LAYOUT, b, {
        0x01, 0xA1,              // 0 list_record
        0x02, 0xA1,              // 2 index_record
        0x03, 0xA1,              // 4 data_record
        0x04, 0xA1,              // 6 palette_record
        0x05, 0xE3, 0xD2, 0xC1,  // 8 highlight_icon
        0xFA, 0xEE,              // 12 highlight_kind
        0xF9, 0xCC, 0xDD, 0xEE,  // 14 highlight_drawn
        0xF8, 0xCC, 0xDD, 0xEE,  // 18 next_serial
    });
}

// The first four bytes stay zero and the record number follows at 4. The mask lies at 10, an
// offset that is not a multiple of four, because nothing is padded after the two-byte capacity.
TEST(SavedLayouts, TriggerBlock) {
    TriggerBlock b{};
    b.record = 0xA101;
    b.used = -0x1102;
    b.capacity = 0xA103;
    b.mask = 0xC1D2E304;
    expect_round_trip(EXTRIG_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,              // 0-3
        0x01, 0xA1,              // 4 record
        0xFE, 0xEE,              // 6 used
        0x03, 0xA1,              // 8 capacity
        0x04, 0xE3, 0xD2, 0xC1,  // 10 mask
    });
}

// These six bytes also appear inside other stored blocks: twice in the branch record, once in the
// clock data and once in the moving record. A change of the timer's length would shift what
// follows it in each of them.
TEST(SavedLayouts, PausableTimer) {
    PausableTimer t{};
    t.time = -0x11223301;
    // One-byte fields take values from 0xB1 upwards, again with the place in the low digits, so
    // reasons and paused cannot change places unseen.
    t.reasons = 0xB2;
    t.paused = 0xB3;
    expect_round_trip(CLK_TIMER_LAYOUT, t, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 time
        0xB2,                    // 4 reasons
        0xB3,                    // 5 paused
    });
}

// The two timers lie at 14 and 20, six bytes each, with every timer field numbered on its own.
// That tells the first timer from the second: their times start with FA and F7. The record takes
// 38 bytes.
TEST(SavedLayouts, BranchRecord) {
    BranchRecord r{};
    r.icon = -0x11223301;
    r.selected = -0x11223302;
    r.counter = -0x1103;
    r.path_count = -0x1104;
    r.flags = 0xA105;
    r.timer.time = -0x11223306;
    r.timer.reasons = 0xB7;
    r.timer.paused = 0xB8;
    r.response_timer.time = -0x11223309;
    r.response_timer.reasons = 0xBA;
    r.response_timer.paused = 0xBB;
    r.response_time = -0x1122330C;
    // The last field comes after the four bytes at 30-33. Those are zero here because the erase
    // list is left empty; the test of the erase list below covers the other case.
    r.object_matched = -0x1122330D;
    expect_round_trip(EXBR_RECORD_LAYOUT, r, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 icon
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 selected
        0xFD, 0xEE,              // 8 counter
        0xFC, 0xEE,              // 10 path_count
        0x05, 0xA1,              // 12 flags
        0xFA, 0xCC, 0xDD, 0xEE,  // 14 timer.time
        0xB7,                    // 18 timer.reasons
        0xB8,                    // 19 timer.paused
        0xF7, 0xCC, 0xDD, 0xEE,  // 20 response_timer.time
        0xBA,                    // 24 response_timer.reasons
        0xBB,                    // 25 response_timer.paused
        0xF4, 0xCC, 0xDD, 0xEE,  // 26 response_time
        0, 0, 0, 0,              // 30-33
        0xF3, 0xCC, 0xDD, 0xEE,  // 34 object_matched
    });
}

// Only three fields of this block carry a value. The 38 bytes from 8 to 45 are zero but keep count
// at offset 46, so a saved block is 48 bytes long however little of it is used.
TEST(SavedLayouts, BranchBlock) {
    BranchBlock b{};
    b.array_record = 0xA101;
    b.erase_record = 0xA102;
    b.count = 0xA103;
    expect_round_trip(EXBR_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,                          // 0-3
        0x01, 0xA1,                          // 4 array_record
        0x02, 0xA1,                          // 6 erase_record
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 8-19
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20-31
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 32-43
        0, 0,                                // 44-45
        0x03, 0xA1,                          // 46 count
    });
}

// The four bytes at 30-33 only say whether a list exists: 1 as a low-byte-first number when it has
// an entry, 0 when it is empty. The entries are not in the record, so decoding has to leave the
// list empty in both cases.
TEST(SavedLayouts, ABranchRecordSaysWhetherItHasAnEraseList) {
    BranchRecord r{};
    // A known icon shows after decoding that the rest of the record was really read, and not just
    // the list emptied.
    r.icon = 7;
    uint8_t bytes[EXBR_RECORD_SIZE];
    for (const bool has_list : {false, true}) {
        // With has_list true this makes a list of one entry, 3; with false it makes an empty one.
        // The entry's value must not turn up in the bytes, where the flag is expected to be 1.
        r.erase_list.assign(has_list ? 1 : 0, 3);
        // The buffer starts as 0xEE so that the encoder has to write the zeros itself. A byte it
        // passed over would read back as 0xEE and fail the comparison.
        std::fill(bytes, bytes + sizeof bytes, 0xEE);
        exbr_encode(r, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes + 30, bytes + 34), std::vector<uint8_t>({has_list ? uint8_t{1} : uint8_t{0}, 0, 0, 0}));
        BranchRecord back{};
        // The target begins with an old entry. Decoding has to clear it, or a record read into a
        // used object would keep a list that belongs to something else.
        back.erase_list = {9};
        exbr_decode(bytes, &back);
        EXPECT_EQ(back.icon, 7);
        // The list itself comes from the group record.
        EXPECT_TRUE(back.erase_list.empty());
    }
}

// After the two-byte session count come seven unsigned four-byte fields from 2 to 29, none of them
// aligned to four. The two signed fields end the block at 38 bytes.
TEST(SavedLayouts, SessionStatistics) {
    SessionStats s{};
    s.sessions = 0xA101;
    s.first_date = 0xC1D2E302;
    s.previous_date = 0xC1D2E303;
    s.this_date = 0xC1D2E304;
    s.start_clock = 0xC1D2E305;
    s.save_clock = 0xC1D2E306;
    s.total_seconds = 0xC1D2E307;
    s.sync_base = 0xC1D2E308;
    // From here the values are negative, so the sync pair also checks that signs survive:
    // -0x11223309 has to return as itself and not as a large positive number.
    s.sync_icon = -0x11223309;
    s.sync_kind = -0x1122330A;
    expect_round_trip(EXPERM_BLOCK_LAYOUT, s, {
        0x01, 0xA1,              // 0 sessions
        0x02, 0xE3, 0xD2, 0xC1,  // 2 first_date
        0x03, 0xE3, 0xD2, 0xC1,  // 6 previous_date
        0x04, 0xE3, 0xD2, 0xC1,  // 10 this_date
        0x05, 0xE3, 0xD2, 0xC1,  // 14 start_clock
        0x06, 0xE3, 0xD2, 0xC1,  // 18 save_clock
        0x07, 0xE3, 0xD2, 0xC1,  // 22 total_seconds
        0x08, 0xE3, 0xD2, 0xC1,  // 26 sync_base
        0xF7, 0xCC, 0xDD, 0xEE,  // 30 sync_icon
        0xF6, 0xCC, 0xDD, 0xEE,  // 34 sync_kind
    });
}

// The single byte at the start puts the timer at 1 and the limit at 7. The odd offsets are part of
// the format, and rounding them up to even ones would move every field after shown.
TEST(SavedLayouts, ClockClassData) {
    ClockData c{};
    c.shown = 0xB1;
    c.timer.time = -0x11223302;
    c.timer.reasons = 0xB3;
    c.timer.paused = 0xB4;
    c.limit = -0x11223305;
    // One byte between two four-byte fields: the limit ends at 10, this lies at 11 and the icon
    // starts at 12.
    c.flags = 0xB6;
    c.icon = -0x11223307;
    expect_round_trip(EXCLOCK_DATA_LAYOUT, c, {
        0xB1,                    // 0 shown
        0xFE, 0xCC, 0xDD, 0xEE,  // 1 timer.time
        0xB3,                    // 5 timer.reasons
        0xB4,                    // 6 timer.paused
        0xFB, 0xCC, 0xDD, 0xEE,  // 7 limit
        0xB6,                    // 11 flags
        0xF9, 0xCC, 0xDD, 0xEE,  // 12 icon
    });
}

// Four signed fields of equal width fill 16 bytes with no filler. With equal widths only the
// distinct values can show that two of them were exchanged.
TEST(SavedLayouts, InactivityTimeOutBlock) {
    ClockTimeout t{};
    t.icon = -0x11223301;
    t.limit = -0x11223302;
    t.task_icon = -0x11223303;
    t.task_value = -0x11223304;
    expect_round_trip(EXCLOCK_BLOCK_LAYOUT, t, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 icon
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 limit
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 task_icon
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 task_value
    });
}

// The record number sits after four zero bytes, so even this one-field block takes 6 bytes.
TEST(SavedLayouts, OneRecordBlock) {
    RecordBlock b{};
    b.record = 0xA101;
    expect_round_trip(EXRUN_RECORD_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,  // 0-3
        0x01, 0xA1,  // 4 record
    });
}

// Eight zero bytes come first, and the two record numbers follow at 8 and 10. They differ only in
// their low bytes, 01 and 02, which is enough to catch local and always being swapped.
TEST(SavedLayouts, HotkeyBlock) {
    HotkeyBlock b{};
    b.local_record = 0xA101;
    b.always_record = 0xA102;
    expect_round_trip(EXHOT_BLOCK_LAYOUT, b, {
        0, 0, 0, 0, 0, 0, 0, 0,  // 0-7
        0x01, 0xA1,              // 8 local_record
        0x02, 0xA1,              // 10 always_record
    });
}

// Here the record number comes first, with no zero bytes before it, so both flags lie at offsets
// that are not multiples of four: 2 and 6.
TEST(SavedLayouts, MenuBlock) {
    MenuBlock b{};
    b.record = 0xA101;
    // The flags are stored as full four-byte signed numbers. The test value is neither 0 nor 1, so
    // a table that reduced them to a truth value would fail the round trip.
    b.bar_shown = -0x11223302;
    b.task_bar_covered = -0x11223303;
    expect_round_trip(EXMENU_BLOCK_LAYOUT, b, {
        0x01, 0xA1,              // 0 record
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 bar_shown
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 task_bar_covered
    });
}

// The zero bytes lie in the middle, at 2-5, between the record number and the size. The size
// therefore starts at 6 and the block ends at 10.
TEST(SavedLayouts, RunFlagsBlock) {
    RunFlagsBlock b{};
    b.record = 0xA101;
    b.size = 0xC1D2E302;
    expect_round_trip(EXDATA_BLOCK_LAYOUT, b, {
        0x01, 0xA1,              // 0 record
        0, 0, 0, 0,              // 2-5
        0x02, 0xE3, 0xD2, 0xC1,  // 6 size
    });
}

// The smallest block here: two bytes, no filler, with the record number at the very start.
TEST(SavedLayouts, TaskBlock) {
    TaskBlock b{};
    b.group_record = 0xA101;
    expect_round_trip(EXTASK_BLOCK_LAYOUT, b, {
        0x01, 0xA1,  // 0 group_record
    });
}

// A signed two-byte counter comes before the record number, and four zero bytes separate that
// number from its byte count. The stored block is 12 bytes long.
TEST(SavedLayouts, SequenceBlock) {
    SequenceBlock b{};
    // -0x1101 is 0xEEFF, so the counter is stored as FF EE. A counter decoded without its sign
    // would come back as 61183.
    b.counter = -0x1101;
    b.ranges_record = 0xA102;
    b.ranges_bytes = -0x11223303;
    expect_round_trip(EXSEQ_BLOCK_LAYOUT, b, {
        0xFF, 0xEE,              // 0 counter
        0x02, 0xA1,              // 2 ranges_record
        0, 0, 0, 0,              // 4-7
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 ranges_bytes
    });
}

// Four zero bytes, four signed fields of four bytes and a two-byte record number make 22 bytes.
// The record number is last, so nothing after it would reveal a wrong width; only the length of
// the list does.
TEST(SavedLayouts, PageHistoryBlock) {
    HistoryBlock b{};
    b.array_bytes = -0x11223301;
    b.count = -0x11223302;
    b.capacity = -0x11223303;
    b.position = -0x11223304;
    b.record = 0xA105;
    expect_round_trip(EXHIST_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,              // 0-3
        0xFF, 0xCC, 0xDD, 0xEE,  // 4 array_bytes
        0xFE, 0xCC, 0xDD, 0xEE,  // 8 count
        0xFD, 0xCC, 0xDD, 0xEE,  // 12 capacity
        0xFC, 0xCC, 0xDD, 0xEE,  // 16 position
        0x05, 0xA1,              // 20 record
    });
}

// An entry takes 18 bytes: four signed fields and the two-byte flags, with no padding added at the
// end to reach 20.
TEST(SavedLayouts, JumpQueueEntry) {
    JumpAction a{};
    a.action = -0x11223301;
    a.icon = -0x11223302;
    a.state = -0x11223303;
    a.second = -0x11223304;
    a.flags = 0xA105;
    expect_round_trip(EXQ_ENTRY_LAYOUT, a, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 action
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 icon
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 state
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 second
        0x05, 0xA1,              // 16 flags
    });
}

// The record number at 16 is only two bytes wide, so entry_size starts at 18. The four bytes
// before capacity are zero and count towards the block's 22 bytes.
TEST(SavedLayouts, JumpQueueBlock) {
    QueueBlock b{};
    b.capacity = -0x11223301;
    b.count = -0x11223302;
    b.mark = -0x11223303;
    b.record = 0xA104;
    b.entry_size = -0x11223305;
    expect_round_trip(EXQ_BLOCK_LAYOUT, b, {
        0, 0, 0, 0,              // 0-3
        0xFF, 0xCC, 0xDD, 0xEE,  // 4 capacity
        0xFE, 0xCC, 0xDD, 0xEE,  // 8 count
        0xFD, 0xCC, 0xDD, 0xEE,  // 12 mark
        0x04, 0xA1,              // 16 record
        0xFB, 0xCC, 0xDD, 0xEE,  // 18 entry_size
    });
}

// Two bytes of flags put both four-byte fields at offsets 2 and 6. Response and interaction have
// the same width and differ only in their first stored byte, 02 against 03.
TEST(SavedLayouts, CursorArea) {
    CursorArea a{};
    a.flags = 0xA101;
    a.response = 0xC1D2E302;
    a.interaction = 0xC1D2E303;
    expect_round_trip(EXCURS_AREA_LAYOUT, a, {
        0x01, 0xA1,              // 0 flags
        0x02, 0xE3, 0xD2, 0xC1,  // 2 response
        0x03, 0xE3, 0xD2, 0xC1,  // 6 interaction
    });
}

// The rectangle is stored as four signed numbers in the order left, top, right, bottom. Negative
// coordinates have to survive, and the distinct endings FE, FD, FC and FB fix the order.
TEST(SavedLayouts, CachedCursorArea) {
    CachedCursorArea a{};
    a.response = 0xC1D2E301;
    a.area.left = -0x11223302;
    a.area.top = -0x11223303;
    a.area.right = -0x11223304;
    a.area.bottom = -0x11223305;
    expect_round_trip(EXCURS_CACHED_LAYOUT, a, {
        0x01, 0xE3, 0xD2, 0xC1,  // 0 response
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 area.left
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 area.top
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 area.right
        0xFB, 0xCC, 0xDD, 0xEE,  // 16 area.bottom
    });
}

// Sixteen zero bytes come before two pairs of a record number and a count. Each of the four is two
// bytes wide, so the block ends at 24.
TEST(SavedLayouts, CursorBlock) {
    CursorBlock b{};
    b.area_record = 0xA101;
    b.area_count = 0xA102;
    b.cache_record = 0xA103;
    b.cache_count = 0xA104;
    expect_round_trip(EXCURS_BLOCK_LAYOUT, b, {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0-11
        0, 0, 0, 0,                          // 12-15
        0x01, 0xA1,                          // 16 area_record
        0x02, 0xA1,                          // 18 area_count
        0x03, 0xA1,                          // 20 cache_record
        0x04, 0xA1,                          // 22 cache_count
    });
}

// The six bytes of the timer end at 9, and two zero bytes bring start to 12. Unlike the branch
// record and the clock data, this record does have filler after its timer, so the timer cannot
// simply be followed by the next field.
TEST(SavedLayouts, MovingRecord) {
    MotionState s{};
    s.duration = -0x11223301;
    s.timer.time = -0x11223302;
    s.timer.reasons = 0xB3;
    s.timer.paused = 0xB4;
    s.start = -0x11223305;
    s.end = -0x11223306;
    s.current = -0x11223307;
    s.path = -0x11223308;
    // The three values from here on are unsigned and lie between signed ones, so the record checks
    // both kinds side by side: 09 E3 D2 C1 here, F4 CC DD EE for last_fraction.
    s.flags = 0xC1D2E309;
    s.mover = 0xC1D2E30A;
    s.placed_by = 0xC1D2E30B;
    s.last_fraction = -0x1122330C;
    expect_round_trip(EXMOT_MOVING_LAYOUT, s, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 duration
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 timer.time
        0xB3,                    // 8 timer.reasons
        0xB4,                    // 9 timer.paused
        0, 0,                    // 10-11
        0xFB, 0xCC, 0xDD, 0xEE,  // 12 start
        0xFA, 0xCC, 0xDD, 0xEE,  // 16 end
        0xF9, 0xCC, 0xDD, 0xEE,  // 20 current
        0xF8, 0xCC, 0xDD, 0xEE,  // 24 path
        0x09, 0xE3, 0xD2, 0xC1,  // 28 flags
        0x0A, 0xE3, 0xD2, 0xC1,  // 32 mover
        0x0B, 0xE3, 0xD2, 0xC1,  // 36 placed_by
        0xF4, 0xCC, 0xDD, 0xEE,  // 40 last_fraction
    });
}

// Twelve signed fields fill 48 bytes, with the limits and the starting point stored field by field
// in place. The four zero bytes at the end belong to the record as well and make it 52 bytes long.
TEST(SavedLayouts, DragRecord) {
    DragState d{};
    d.mode = -0x11223301;
    d.dx = -0x11223302;
    d.dy = -0x11223303;
    d.limits.left = -0x11223304;
    d.limits.top = -0x11223305;
    d.limits.right = -0x11223306;
    d.limits.bottom = -0x11223307;
    d.end_reached = -0x11223308;
    d.path = -0x11223309;
    d.segment = -0x1122330A;
    d.from.x = -0x1122330B;
    d.from.y = -0x1122330C;
    expect_round_trip(EXMOT_DRAG_LAYOUT, d, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 mode
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 dx
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 dy
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 limits.left
        0xFB, 0xCC, 0xDD, 0xEE,  // 16 limits.top
        0xFA, 0xCC, 0xDD, 0xEE,  // 20 limits.right
        0xF9, 0xCC, 0xDD, 0xEE,  // 24 limits.bottom
        0xF8, 0xCC, 0xDD, 0xEE,  // 28 end_reached
        0xF7, 0xCC, 0xDD, 0xEE,  // 32 path
        0xF6, 0xCC, 0xDD, 0xEE,  // 36 segment
        0xF5, 0xCC, 0xDD, 0xEE,  // 40 from.x
        0xF4, 0xCC, 0xDD, 0xEE,  // 44 from.y
        0, 0, 0, 0,              // 48-51
    });
}

// Six two-byte numbers and nothing else, 12 bytes in all. As each is the same width, exchanging
// two would leave the length unchanged, and only the low bytes 01 to 06 would show it.
TEST(SavedLayouts, VariableStoreBlock) {
    VarSavedBlock b{};
    b.values_record = 0xA101;
    b.runtime_record = 0xA102;
    b.names_record = 0xA103;
    b.entries_record = 0xA104;
    b.array_record = 0xA105;
    b.next_runtime = 0xA106;
    expect_round_trip(VAR_SAVED_BLOCK_LAYOUT, b, {
        0x01, 0xA1,  // 0 values_record
        0x02, 0xA1,  // 2 runtime_record
        0x03, 0xA1,  // 4 names_record
        0x04, 0xA1,  // 6 entries_record
        0x05, 0xA1,  // 8 array_record
        0x06, 0xA1,  // 10 next_runtime
    });
}

// The zero bytes at 8-11 separate the sum from the version, which takes the last two of the 14
// bytes.
TEST(SavedLayouts, PieceIdentity) {
    PieceIdentity p{};
    p.piece_length = 0xC1D2E301;
    p.kernel_sum = -0x11223302;
    p.version = 0xA103;
    expect_round_trip(EX_IDENTITY_LAYOUT, p, {
        0x01, 0xE3, 0xD2, 0xC1,  // 0 piece_length
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 kernel_sum
        0, 0, 0, 0,              // 8-11
        0x03, 0xA1,              // 12 version
    });
}

// The event has two zero stretches, 8-11 after chosen and 42-47 at the end, which bring it to 48
// bytes. Both have to be written, or an event stored before other data would be too short.
TEST(SavedLayouts, JudgedEvent) {
    JudgeEvent e{};
    e.kind = -0x11223301;
    e.chosen = -0x11223302;
    e.x = -0x11223303;
    e.y = -0x11223304;
    e.double_click = -0x11223305;
    e.key = -0x11223306;
    e.drop_x = -0x11223307;
    e.drop_y = -0x11223308;
    e.object_icon = -0x11223309;
    // The tenth value, 0x0A in its low byte: -0x110A is 0xEEF6, stored as F6 EE. It is the event's
    // only two-byte field.
    e.object_kind = -0x110A;
    expect_round_trip(EXANS_EVENT_LAYOUT, e, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 kind
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 chosen
        0, 0, 0, 0,              // 8-11
        0xFD, 0xCC, 0xDD, 0xEE,  // 12 x
        0xFC, 0xCC, 0xDD, 0xEE,  // 16 y
        0xFB, 0xCC, 0xDD, 0xEE,  // 20 double_click
        0xFA, 0xCC, 0xDD, 0xEE,  // 24 key
        0xF9, 0xCC, 0xDD, 0xEE,  // 28 drop_x
        0xF8, 0xCC, 0xDD, 0xEE,  // 32 drop_y
        0xF7, 0xCC, 0xDD, 0xEE,  // 36 object_icon
        0xF6, 0xEE,              // 40 object_kind
        0, 0, 0, 0, 0, 0,        // 42-47
    });
}

// The two-byte object lies between four-byte fields, so first, last and kind start at 10, 14 and
// 18. One result takes 22 bytes.
TEST(SavedLayouts, SearchResult) {
    SearchResult r{};
    r.result_icon = -0x11223301;
    r.hit_icon = -0x11223302;
    r.object = -0x1103;
    r.first = -0x11223304;
    r.last = -0x11223305;
    r.kind = -0x11223306;
    expect_round_trip(EXHYLK_RESULT_LAYOUT, r, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 result_icon
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 hit_icon
        0xFD, 0xEE,              // 8 object
        0xFC, 0xCC, 0xDD, 0xEE,  // 10 first
        0xFB, 0xCC, 0xDD, 0xEE,  // 14 last
        0xFA, 0xCC, 0xDD, 0xEE,  // 18 kind
    });
}

// The first 52 bytes are zero and the fields set here begin only after them. With the four zero
// bytes at 66-69 the block is 70 bytes long.
TEST(SavedLayouts, FindBlock) {
    FindBlock b{};
    b.results_bytes = -0x11223301;
    b.count = -0x11223302;
    b.list_record = 0xA103;
    b.version = 0xA104;
    b.hits_shown = 0xA105;
    expect_round_trip(EXHYLK_FIND_BLOCK_LAYOUT, b, {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0-11
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 12-23
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 24-35
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 36-47
        0, 0, 0, 0,                          // 48-51
        0xFF, 0xCC, 0xDD, 0xEE,              // 52 results_bytes
        0xFE, 0xCC, 0xDD, 0xEE,              // 56 count
        0x03, 0xA1,                          // 60 list_record
        0x04, 0xA1,                          // 62 version
        0x05, 0xA1,                          // 64 hits_shown
        0, 0, 0, 0,                          // 66-69
    });
}

// Mode and kept_count are two bytes each and together fill 12-15, so wait falls on 16. The eight
// bytes of the rate stay zero here, and paused has to come after them at 28.
TEST(SavedLayouts, MovieSettings) {
    MovieSettings s{};
    s.start = -0x11223301;
    s.end = -0x11223302;
    s.direction = -0x11223303;
    s.mode = -0x1104;
    s.kept_count = -0x1105;
    s.wait = -0x11223306;
    s.paused = -0x11223307;
    expect_round_trip(EXMOV_SETTINGS_LAYOUT, s, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 start
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 end
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 direction
        0xFC, 0xEE,              // 12 mode
        0xFB, 0xEE,              // 14 kept_count
        0xFA, 0xCC, 0xDD, 0xEE,  // 16 wait
        0, 0, 0, 0, 0, 0, 0, 0,  // 20-27 the rate
        0xF9, 0xCC, 0xDD, 0xEE,  // 28 paused
    });
}

} // namespace
