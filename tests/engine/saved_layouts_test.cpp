// The stored layouts of the engine's saved blocks, each through its table: every field
// set, encoded and compared with the bytes written out here one by one, decoded back.
// These bytes are what earlier builds wrote; a change here breaks their saved files.
#include "support/layout_check.h"

#include "engine/exj.h"
#include "engine/exk.h"

using layout_check::expect_round_trip;

namespace {

TEST(SavedLayouts, KernelRegisters) {
    KernelState s{};
    s.current = -0x11223301;
    s.type = -0x1102;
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

TEST(SavedLayouts, KernelBlock) {
    KernelBlock b{};
    b.action.kind = -0x11223301;
    b.action.icon = -0x11223302;
    b.action.argument = -0x11223303;
    b.log_size = -0x1104;
    b.log_position = -0x1105;
    b.log_wrapped = -0x11223306;
    b.log_record = 0xA107;
    b.stack_record = 0xA108;
    b.resume_flag = -0x11223309;
    b.interrupt_value = -0x1122330A;
    b.interrupt_taken = -0x1122330B;
    b.resume_icon = 0xA10C;
    b.nav_from = -0x1122330D;
    b.nav_to = -0x1122330E;
    b.navigating = -0x1122330F;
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

TEST(SavedLayouts, CallFrame) {
    CallFrame f{};
    f.registers.current = -0x11223301;
    f.registers.type = -0x1102;
    f.registers.state = -0x11223303;
    f.registers.depth = -0x1104;
    f.registers.last_decision = -0x11223305;
    f.registers.last_interaction = -0x11223306;
    f.registers.last_framework = -0x11223307;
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

} // namespace
