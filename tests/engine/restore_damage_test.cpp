// Records files whose saved kernel state, jump queue or module blocks were damaged: a
// field out of its range (a state the kernel never takes, a call depth beyond the saved
// frames, an icon that is not there, a queue entry that names no action, a module's
// record that is the record of the blocks themselves) is refused as the restore refuses
// a block it cannot use, and whatever a restore accepts runs, saves and restores again
// without a fault.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "base/check.h"
#include "engine/exrun.h"

#include <cctype>
#include <climits>
#include <string>

using namespace engine_test;

namespace {

class RestoreDamage : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        exk_set_executor(ND_FRAMEWORK, fake_framework);
        records = spec("records/course.rec");
    }

    // A run of the Framework piece with its records on drive C, saved with a call made
    // from the first page, the icon log on and a jump out of the Framework planned
    // half-way: the saved state has a call frame, a log and queue entries.
    void saved_run() {
        open(framework_piece);
        ex_stop_modules();
        ASSERT_EQ(ex_begin_modules(records), 0);
        exk_set_log_size(10);
        run();
        ASSERT_EQ(exj_call_page(by_title("Page2")), 1);
        run();
        ASSERT_EQ(exk_state()->depth, 1);
        ASSERT_EQ(exj_jump(by_title("Out"), EXJ_ERASE | EXJ_FROM_OUTSIDE), 1);
        ASSERT_EQ(exj_frames().size(), 1u);
        ASSERT_GT(exq_count(), 0);
        ASSERT_EQ(exq_snapshot().entries.front().action, EXJ_ARRIVE);
        ASSERT_EQ(ex_save_state(1), 0);
    }

    std::vector<uint8_t> item(uint16_t tag) {
        std::vector<uint8_t> bytes(item_size(tag));
        exrec_get_item(1, tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
    // Puts a module's block back and, for the kernel's, the piece identity that covers it,
    // as a file edited with care would have it.
    void put_item(uint16_t tag, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(exrec_put_item(1, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        if (tag != 1) return;
        std::vector<uint8_t> identity = item(EX_TAG_IDENTITY);
        ASSERT_EQ(identity.size(), static_cast<size_t>(EX_IDENTITY_SIZE));
        put_le32(identity.data() + 4,
                 static_cast<uint32_t>(ex_word_sum(bytes.data(), static_cast<int32_t>(bytes.size()))));
        ASSERT_EQ(exrec_put_item(1, EX_TAG_IDENTITY, identity.data(), static_cast<uint32_t>(identity.size())), 0);
    }

    // What the registers of every run hold: a state of the kernel, a current icon of the
    // piece, as many call frames as the depth says, each saved at its own depth, and queued
    // actions that a plan makes.
    void expect_a_kernel_state() {
        const KernelState& ks = *exk_state();
        EXPECT_TRUE(exk_is_state(ks.state)) << "state " << ks.state;
        const NodeId current = static_cast<NodeId>(ks.current);
        EXPECT_TRUE(nd_id_valid(current) && nd_world_of(current) == 1) << "current " << current;
        const std::vector<CallFrame>& frames = exj_frames();
        EXPECT_EQ(ks.depth, static_cast<int>(frames.size()));
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(exk_is_state(frames[i].registers.state)) << "frame " << i;
            EXPECT_EQ(frames[i].registers.depth, static_cast<int>(i)) << "frame " << i;
        }
        for (const JumpAction& a : exq_snapshot().entries) {
            EXPECT_TRUE(a.action >= EXJ_ENTER_CONTAINER && a.action <= EXJ_DONE) << "action " << a.action;
            if (a.action == EXJ_ARRIVE || a.action == EXJ_ARRIVE_AND_CALL) {
                EXPECT_TRUE(exk_is_state(a.state)) << "arrival state " << a.state;
            }
        }
    }

    // Everything a run does with its restored state: the call returns, steps, input, the
    // call stack and the log, a jump, a save, and a restore of what that save wrote.
    void use_the_run() {
        expect_a_kernel_state();
        exj_return(by_title("Page2"));
        expect_a_kernel_state();
        run(2000);
        exk_deliver_input(nullptr, 'a');
        ignore_result(exk_deliver_halted_key('a'));
        exj_call_stack_text();
        for (int n = 0; n <= 101; ++n) exk_get_logged_icon(n);
        NodeId called = 0;
        for (int d = 0; d < 3; ++d) exj_caller_of(d, &called);
        exk_resume_waiting(by_title("Page2"));
        run(2000);
        expect_a_kernel_state();
        ignore_result(exj_jump(by_title("Page1"), EXJ_ERASE | EXJ_FROM_OUTSIDE));
        run(2000);
        ASSERT_EQ(ex_save_state(1), 0);
        ex_stop_modules();
        EXPECT_EQ(ex_start_piece(records, 1), 0) << "the records the run saved restore";
        run(2000);
    }

    Fsp records = nullptr;
};

void put_field(std::vector<uint8_t>& bytes, size_t at, int width, int64_t value) {
    ASSERT_LE(at + static_cast<size_t>(width), bytes.size());
    if (width == 2) put_le16(bytes.data() + at, static_cast<uint16_t>(value));
    else put_le32(bytes.data() + at, static_cast<uint32_t>(value));
}

// Where a damaged field lies: the block of a module, or a record a block names (by the
// offset of its number in the block), at an offset in the block or the record.
struct RestoredField {
    const char* name;
    uint16_t module;
    int record_at;  // -1: the field is in the block itself
    size_t at;
    int width;
    int64_t value;
    bool refused;  // the restore refuses the records; else it restores and runs
    // A second field of the same block set with it (width 0: none).
    size_t also_at = 0;
    int also_width = 0;
    int64_t also_value = 0;
};

// Offsets in the kernel's block: the registers begin at 62; a call frame is item 1 of the
// call-stack group, its fields after the item's 4-byte head.
constexpr size_t KERNEL_REGISTERS = 62;
constexpr size_t FRAME_FIELDS = 4;

const RestoredField kRestoredFields[] = {
    {"nothing damaged", 1, -1, 0, 4, 0, false},
    // The kernel's registers.
    {"state beyond the last", 1, -1, KERNEL_REGISTERS + 6, 4, 9, true},
    {"state far beyond the last", 1, -1, KERNEL_REGISTERS + 6, 4, 1000, true},
    {"state negative", 1, -1, KERNEL_REGISTERS + 6, 4, -1, true},
    {"state the smallest", 1, -1, KERNEL_REGISTERS + 6, 4, INT32_MIN, true},
    {"current icon none", 1, -1, KERNEL_REGISTERS + 0, 4, 0, true},
    {"current icon past the world", 1, -1, KERNEL_REGISTERS + 0, 4, 0x1FFFF, true},
    {"current icon of another world", 1, -1, KERNEL_REGISTERS + 0, 4, 0x20001, true},
    {"current icon of no world", 1, -1, KERNEL_REGISTERS + 0, 4, 0x7FFF0001, true},
    {"depth beyond the frames", 1, -1, KERNEL_REGISTERS + 10, 2, 2, true},
    {"depth the largest", 1, -1, KERNEL_REGISTERS + 10, 2, 32767, true},
    {"depth negative", 1, -1, KERNEL_REGISTERS + 10, 2, -1, false},
    {"depth below the frames", 1, -1, KERNEL_REGISTERS + 10, 2, 0, false},
    {"type beyond the types", 1, -1, KERNEL_REGISTERS + 4, 2, 99, false},
    {"type negative", 1, -1, KERNEL_REGISTERS + 4, 2, -1, false},
    {"last Framework of no world", 1, -1, KERNEL_REGISTERS + 20, 4, -1, false},
    // The rest of the kernel's block.
    {"icon log size negative", 1, -1, 20, 2, -1, false},
    {"icon log size beyond the log", 1, -1, 20, 2, 32767, false},
    {"icon log position beyond the log", 1, -1, 22, 2, 101, false},
    {"icon log position negative", 1, -1, 22, 2, -32768, false},
    {"icon log record not there", 1, -1, 28, 2, 0x7FFF, true},
    {"call-stack record not there", 1, -1, 34, 2, 0x7FFF, true},
    {"call-stack record none", 1, -1, 34, 2, 0, true},
    {"resume icon past the world", 1, -1, 48, 2, 0xFFFF, false},
    {"posted action of no kind", 1, -1, 4, 4, 99, false},
    {"navigation from no icon", 1, -1, 50, 4, -1, false},
    // The call frame.
    {"frame state beyond the last", 1, 34, FRAME_FIELDS + 6, 4, 77, true},
    {"frame state negative", 1, 34, FRAME_FIELDS + 6, 4, -5, true},
    {"frame depth beyond the frames", 1, 34, FRAME_FIELDS + 10, 2, 300, true},
    {"frame depth negative", 1, 34, FRAME_FIELDS + 10, 2, -3, true},
    {"frame current icon of no world", 1, 34, FRAME_FIELDS + 0, 4, 0x7FFF0001, false},
    {"frame called icon past the world", 1, 34, FRAME_FIELDS + 32, 4, 0x1FFFF, false},
    {"frame Interaction of no world", 1, 34, FRAME_FIELDS + 24, 4, 0x7FFF0001, false},
    {"frame selected response negative", 1, 34, FRAME_FIELDS + 28, 4, INT32_MIN, false},
    // The jump queue's block.
    {"queue count beyond its entries", 19, -1, 8, 4, 100000, false},
    {"queue count negative", 19, -1, 8, 4, -7, false},
    {"queue mark beyond its entries", 19, -1, 12, 4, 100000, false},
    {"queue mark negative", 19, -1, 12, 4, INT32_MIN, false},
    {"queue capacity negative", 19, -1, 4, 4, -1, false},
    {"queue entry size none", 19, -1, 18, 4, 0, false},
    {"queue record not there", 19, -1, 16, 2, 0x7FFF, true},
    // The queue's entries: entry 0, the last pushed and the last to run, is the arrival.
    {"queue action beyond the actions", 19, 16, 0, 4, 99, true},
    {"queue action negative", 19, 16, 0, 4, -1, true},
    {"queue arrival at a state beyond the last", 19, 16, 8, 4, 42, true},
    {"queue arrival at a negative state", 19, 16, 8, 4, -2, true},
    {"queue icon of no world", 19, 16, 4, 4, 0x7FFF0001, false},
    {"queue second icon past the world", 19, 16, 12, 4, 0x1FFFF, false},
    {"queue flags all set", 19, 16, 16, 2, 0xFFFF, false},
    // A module's own record that is the record of the blocks (record 1), which the module
    // would write over at the next save.
    {"icon log record is the blocks' record", 1, -1, 28, 2, 1, true},
    {"call-stack record is the blocks' record", 1, -1, 34, 2, 1, true},
    {"call-stack record is the blocks' record, no frames", 1, -1, 34, 2, 1, true, KERNEL_REGISTERS + 10, 2, 0},
    {"engine tasks record is the blocks' record", 3, -1, 0, 2, 1, true},
    {"run flags record is the blocks' record", 7, -1, 0, 2, 1, true},
    {"branch records record is the blocks' record", 8, -1, 4, 2, 1, true},
    {"erase lists record is the blocks' record", 8, -1, 6, 2, 1, true},
    {"variables values record is the blocks' record", 9, -1, 0, 2, 1, true},
    {"closed serials record is the blocks' record", 10, -1, 2, 2, 1, true},
    {"presentation list record is the blocks' record", 12, -1, 0, 2, 1, true},
    {"object index record is the blocks' record", 12, -1, 2, 2, 1, true},
    {"object data record is the blocks' record", 12, -1, 4, 2, 1, true},
    {"palette record is the blocks' record", 12, -1, 6, 2, 1, true},
    {"active areas record is the blocks' record", 17, -1, 16, 2, 1, true},
    {"area cache record is the blocks' record", 17, -1, 20, 2, 1, true},
    {"queue record is the blocks' record", 19, -1, 16, 2, 1, true},
    {"queue record is the blocks' record, no entries", 19, -1, 16, 2, 1, true, 8, 4, 0},
    {"page history record is the blocks' record", 20, -1, 20, 2, 1, true},
    {"Find results record is the blocks' record", 21, -1, 60, 2, 1, true},
};

// A case prints as its name.
void PrintTo(const RestoredField& d, std::ostream* out) { *out << d.name; }

class RestoreDamageOf : public RestoreDamage, public testing::WithParamInterface<RestoredField> {};

TEST_P(RestoreDamageOf, AFieldOutOfRangeIsRefusedAndWhatIsAcceptedRuns) {
    const RestoredField& d = GetParam();
    saved_run();
    std::vector<uint8_t> block = item(d.module);
    if (d.record_at < 0) {
        put_field(block, d.at, d.width, d.value);
        if (d.also_width != 0) put_field(block, d.also_at, d.also_width, d.also_value);
        put_item(d.module, block);
    } else {
        const uint16_t number = get_le16(block.data() + d.record_at);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(exrun_read_record(number, &bytes));
        put_field(bytes, d.at, d.width, d.value);
        ASSERT_EQ(exrun_write_record(number, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
    ASSERT_EQ(exrec_commit(), 0);
    ex_stop_modules();
    const int rc = ex_start_piece(records, 1);
    if (d.refused) {
        EXPECT_TRUE(rc != 0 && ex_records_unusable(rc)) << rc;
        EXPECT_FALSE(ex_run_active());
    } else {
        ASSERT_EQ(rc, 0);
        use_the_run();
    }
}

// Each case by its name, as a test's name may spell it.
std::string restored_field_name(const testing::TestParamInfo<RestoredField>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fields, RestoreDamageOf, testing::ValuesIn(kRestoredFields), restored_field_name);

} // namespace
