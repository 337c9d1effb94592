// Per-icon run-time data and the saved blocks of the kernel's modules.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "engine/exmisc.h"
#include "engine/exrun.h"

#include <algorithm>

using namespace engine_test;

namespace {

class KernelData : public KernelTest {};

// The run-flag test expects branching 3 on R and the movable flag on D, while P has branching 0
// and A is not movable. The raw bytes given to R and D belong with those expectations, so change
// both together.
const char* small_piece = R"({"root": {"type": "map", "children": [
    {"type": "calc", "title": "A"},
    {"type": "decision", "title": "Dec", "children": [{"type": "calc", "title": "P"}]},
    {"type": "interaction", "title": "I", "children": [{"type": "calc", "title": "R", "layout": 1, "fixed": "30"}]},
    {"type": "display", "title": "D", "variable": "00 00 00 40"}]}})";

// Sends one message to one module and passes its answer back: 0 when the module took it,
// EX_ERR_MISMATCH when a restore is given a block of the wrong size. The other message fields stay
// zero, and the block remains the caller's. A message without a block goes out with nullptr and
// size 0.
int send(int module, uint32_t message, uint8_t* block, int16_t size) {
    ModuleMessage m{};
    m.message = message;
    m.block = block;
    m.block_size = size;
    return ex_send_module(module, &m);
}

TEST_F(KernelData, TheSixModuleBlocksHaveTheirSizesAndRoundTrip) {
    open(small_piece);
    const struct {
        int module;
        int16_t size;
    } rows[] = {{1, 86}, {7, 10}, {8, 48}, {10, 12}, {19, 22}, {22, 50}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        EXPECT_EQ(item_size(static_cast<uint16_t>(row.module)), static_cast<uint32_t>(row.size));
        // The two saves start from different fills, 0xEE here and 0x11 for the second. A byte that
        // a save left unwritten would therefore differ between the blocks and fail the final
        // comparison.
        std::vector<uint8_t> block(static_cast<size_t>(row.size), 0xEE);
        ASSERT_EQ(send(row.module, EX_MSG_SAVE, block.data(), row.size), 0);
        // One byte short is enough to be refused. The full restore right after it must still
        // succeed, so the refusal may not spoil the module.
        std::vector<uint8_t> shorter(block.begin(), block.end() - 1);
        EXPECT_EQ(send(row.module, EX_MSG_RESTORE, shorter.data(), static_cast<int16_t>(row.size - 1)), EX_ERR_MISMATCH);
        ASSERT_EQ(send(row.module, EX_MSG_RESTORE, block.data(), row.size), 0);
        std::vector<uint8_t> again(static_cast<size_t>(row.size), 0x11);
        ASSERT_EQ(send(row.module, EX_MSG_SAVE, again.data(), row.size), 0);
        // The queue's capacity becomes the size of its loaded record.
        if (row.module == 19) std::fill(again.begin() + 4, again.begin() + 8, block[4]);
        EXPECT_EQ(again, block);
    }
}

TEST_F(KernelData, TheKernelBlockLaysOutItsFieldsAndARestoreLeavesThePieceWaiting) {
    open(small_piece);
    // Three steps enter the root map, move on to A and enter A. Current icon, type and state then
    // hold values from the middle of a run, which makes the offsets checked below meaningful.
    run(3);
    exk_set_log_size(5);
    // 77 and 1 are told apart in the block: the first value is expected at offset 40 and the
    // second at offset 44.
    exk_set_decision_interrupt(77, 1);
    uint8_t b[EXK_BLOCK_SIZE];
    ASSERT_EQ(send(1, EX_MSG_SAVE, b, EXK_BLOCK_SIZE), 0);
    EXPECT_EQ(get_le32(b), 0u);
    EXPECT_EQ(get_le32(b + 4), 0u);  // no deferred action
    EXPECT_EQ(get_le16(b + 20), 5);
    EXPECT_NE(get_le16(b + 28), 0);  // the log's record
    EXPECT_EQ(get_le32(b + 30), 0u); // the handle slot
    EXPECT_NE(get_le16(b + 34), 0);  // the call-stack record
    EXPECT_EQ(get_le32(b + 40), 77u);
    EXPECT_EQ(get_le32(b + 44), 1u);
    EXPECT_EQ(get_le32(b + 62), static_cast<uint32_t>(exk_state()->current));
    EXPECT_EQ(get_le16(b + 66), static_cast<uint16_t>(exk_state()->type));
    EXPECT_EQ(get_le32(b + 68), static_cast<uint32_t>(exk_state()->state));
    const NodeId logged = exk_get_logged_icon(0);
    // This has to be a copy. exk_state() gives access to the live state, so a kept pointer would
    // follow the changes below and the comparison after the restore would prove nothing.
    const KernelState before = *exk_state();
    // A handle slot is never trusted.
    put_le32(b + 30, 0xDEADBEEF);
    // A second four-byte slot gets the same junk, and the restore must succeed regardless of what
    // it holds.
    put_le32(b + 12, 0xDEADBEEF);
    // Moves the kernel away from the saved icon, so that the checks below can only pass if the
    // restore really put the saved values back.
    exk_set_current(nd_id(1, 1));
    ASSERT_EQ(send(1, EX_MSG_RESTORE, b, EXK_BLOCK_SIZE), 0);
    // A restored piece reports no work while it is paused, so the driver does not step it until it
    // is told to go on.
    EXPECT_TRUE(exk_paused());
    EXPECT_EQ(exk_has_work(), 0);
    EXPECT_EQ(exk_state()->current, before.current);
    EXPECT_EQ(exk_state()->state, before.state);
    EXPECT_EQ(exk_get_logged_icon(0), logged);
    EXPECT_EQ(exk_decision_interrupt(), 77);
}

TEST_F(KernelData, RunFlagsAreInitialisedFromTheIconsOptions) {
    open(small_piece);
    const std::vector<uint8_t>& block = exdata_block();
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(get_le32(block.data()), 1u);
    // The block is one 32-bit format word followed by four bytes for each node up to the bound.
    // With a bound of 256 that makes 256 * 4 + 4 = 1028 bytes.
    EXPECT_EQ(block.size(), static_cast<size_t>(nd_header_word(1, NDH_NODE_BOUND)) * 4 + 4);
    const uint16_t base = EXDATA_PRESENT | EXDATA_PATH_NOT_TAKEN;
    EXPECT_EQ(exdata_word(by_title("A")), base);
    EXPECT_EQ(exdata_word(by_title("D")), base | EXDATA_MOVABLE);
    EXPECT_EQ(exdata_branching(by_title("R")), 3);
    EXPECT_EQ(exdata_branching(by_title("P")), 0);
}

TEST_F(KernelData, TimesMatchedStaysAt255) {
    open(small_piece);
    const NodeId r = by_title("R");
    // 300 is more than one byte can count. A counter that wrapped would end at 300 - 256 = 44, so
    // 255 shows that it stops at its top value.
    for (int i = 0; i < 300; ++i) exdata_add_time(r);
    EXPECT_EQ(exdata_times(r), 255);
    // The neighbouring fields are untouched.
    EXPECT_EQ(exdata_branching(r), 3);
    EXPECT_EQ(exdata_flag_byte(r), 0);
}

// Describes a piece that brings its own run-flag record: header word 29 holds 900, and record 900
// holds the bytes built here. The format comes first as four little-endian bytes, so 1 becomes "01
// 00 00 00". Each entry is the marker, low byte first, and two zero bytes, so 0x0155 becomes "55
// 01 00 00".
std::string ready_made_piece(int entries, uint32_t format, uint16_t marker) {
    std::string hex;
    // The longest text printed into this buffer is one entry, 12 characters and the terminator, so
    // 16 bytes are enough.
    char byte[16];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", (format >> (8 * i)) & 0xFF);
        hex += byte;
    }
    for (int i = 0; i < entries; ++i) {
        std::snprintf(byte, sizeof byte, "%02X %02X 00 00 ", marker & 0xFF, marker >> 8);
        hex += byte;
    }
    return R"({"root": {"type": "map", "children": [{"type": "calc", "title": "A"}]},
        "header_words": {"29": 900}, "records": [{"number": 900, "hex": ")" + hex + R"("}]})";
}

TEST_F(KernelData, AReadyMadeRunFlagRecordIsTakenOnlyWhenItFitsThePiece) {
    // The piece's node bound is one node chunk: its block holds 256 entries after the
    // format word.
    const struct {
        // 255 and 257 lie one entry to either side of the bound of 256, so the size must match
        // exactly and a larger record is refused as well. The last case has the right size but
        // another format word, which is refused too.
        int entries;
        uint32_t format;
        bool taken;
    } cases[] = {{256, 1, true}, {255, 1, false}, {257, 1, false}, {256, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, format " << c.format);
        open(ready_made_piece(c.entries, c.format, 0x0155));
        // The entry counts in the table only mean "fits" or "does not fit" while the bound is 256,
        // so a piece with another bound stops the test here.
        ASSERT_EQ(nd_header_word(1, NDH_NODE_BOUND), 256);
        const uint16_t word = exdata_word(by_title("A"));
        // A refused record leaves no trace: A gets the same starting flags as in a piece that
        // brings no record.
        if (c.taken) EXPECT_EQ(word, 0x0155);
        else EXPECT_EQ(word, EXDATA_PRESENT | EXDATA_PATH_NOT_TAKEN);
        // Undoes open() in reverse order, first the run, then the world, then its file, so that
        // the next pass opens its piece as world 1 afresh.
        ex_stop_modules();
        nd_world_close(1);
        EXPECT_EQ(rm_close_file(1), 0);
    }
}

TEST_F(KernelData, ClosedRangesMerge) {
    open(small_piece);
    const struct {
        // Both ends of a range belong to it. That is why 5 to 9 and 1 to 5, which share only the
        // 5, become 1 to 9, and why 6 to 7 disappears inside 5 to 9.
        std::vector<std::pair<int16_t, int16_t>> added;
        std::vector<std::pair<int16_t, int16_t>> ranges;
    } cases[] = {
        {{{5, 9}, {20, 30}}, {{5, 9}, {20, 30}}},
        {{{5, 9}, {8, 12}}, {{5, 12}}},
        {{{5, 9}, {1, 5}}, {{1, 9}}},
        {{{5, 9}, {6, 7}}, {{5, 9}}},
        {{{5, 9}, {9, 4}}, {{5, 9}}},  // high below low: nothing
    };
    for (const auto& c : cases) {
        exseq_clear_ranges();
        for (auto [low, high] : c.added) exseq_add_range(low, high);
        std::vector<std::pair<int16_t, int16_t>> got;
        for (const SerialRange& r : exseq_ranges()) got.push_back({r.low, r.high});
        EXPECT_EQ(got, c.ranges);
    }
    exseq_clear_ranges();
    exseq_set_counter(40);
    // A high of 0 is an open end and not a high below low, which added nothing in the cases above.
    // With the counter at 40 the range becomes 30 to 39.
    exseq_add_range(30, 0);  // up to the counter - 1
    EXPECT_EQ(exseq_ranges().at(0).high, 39);
    // Serial 0 answers 1 although it lies outside 30 to 39. 35 lies inside the range, and 40 is
    // the first number after it.
    EXPECT_EQ(exseq_is_recorded(0), 1);
    EXPECT_EQ(exseq_is_recorded(35), 1);
    EXPECT_EQ(exseq_is_recorded(40), 0);
}

TEST_F(KernelData, RenumberingKeepsEveryDistinctLiveSerialAndGivesCompoundsTwo) {
    open(small_piece);
    exdata_set_serial(by_title("A"), 9);
    exdata_set_serial(by_title("P"), 9);  // the same serial twice
    exdata_set_serial(by_title("Dec"), 40);
    exdata_set_serial(by_title("R"), 300);
    exdata_set_serial(by_title("D"), 450);
    // A serial of 0 takes no part: it uses up no new number and does not push the others along.
    exdata_set_serial(by_title("I"), 0);
    exdata_set_serial(nd_id(1, 1), 5);
    // The list mixes three cases: 41 is also the decision's second serial, 200 belongs to no icon
    // but is still live, and 460 falls into the range closed below.
    exbr_replace_erase_list_of(by_title("Dec"), {41, 200, 460});
    exseq_clear_ranges();
    exseq_add_range(450, 470);  // D's serial and one erase-list entry are closed
    exseq_set_counter(511);
    // With the counter at 511 the request renumbers first. Six serials are kept and become 1 to 6,
    // so the number handed out is 7 and the counter moves on to 8.
    EXPECT_EQ(exseq_next_number(), 7);
    // Kept: 5, 9, 40, 41 (the decision's second), 200, 300.
    EXPECT_EQ(exdata_serial(nd_id(1, 1)), 1);
    EXPECT_EQ(exdata_serial(by_title("A")), 2);
    EXPECT_EQ(exdata_serial(by_title("P")), 2);
    // The decision's 40 becomes 3 and its second serial 41 becomes 4, so R's 300 cannot come
    // before 6: the 200 from the erase list takes 5.
    EXPECT_EQ(exdata_serial(by_title("Dec")), 3);
    EXPECT_EQ(exdata_serial(by_title("R")), 6);
    // A serial inside a closed range is dropped to 0 instead of getting a new number.
    EXPECT_EQ(exdata_serial(by_title("D")), 0);
    // 41 and 200 follow the renumbering to 4 and 5. The closed 460 leaves the list, which becomes
    // shorter.
    EXPECT_EQ(exbr_erase_list_of(by_title("Dec")), (std::vector<uint16_t>{4, 5}));
    // The closed ranges were given in old numbers, so they go once the serials have changed.
    EXPECT_TRUE(exseq_ranges().empty());
    EXPECT_EQ(exseq_counter(), 8);
}

std::string wide_piece(int count) {
    std::string children;
    for (int i = 0; i < count; ++i) children += std::string(i ? "," : "") + R"({"type": "calc"})";
    return R"({"root": {"type": "map", "children": [)" + children + "]}}";
}

// Claims an object between any two serials, so that no serials may be merged and all 508 stay
// distinct.
bool every_gap_has_objects(int, int) { return true; }
int renumbered_objects = 0;
// Ignores the mapping function it is given and only counts the calls. That is enough to tell
// whether the objects were to be renumbered at all.
void count_renumber(int (*)(int)) { ++renumbered_objects; }

TEST_F(KernelData, TooManyLiveSerialsLeaveTheNumbersAndSayItOnce) {
    open(wide_piece(508));
    // The icons of the wide piece are numbered from 7, so nodes 7 to 514 get the serials 1 to 508,
    // all different.
    for (int n = 7; n < 7 + 508; ++n) exdata_set_serial(nd_id(1, static_cast<uint16_t>(n)), static_cast<uint16_t>(n - 6));
    const ExseqObjects objects = {every_gap_has_objects, count_renumber};
    exseq_set_objects(&objects);
    renumbered_objects = 0;
    box_answer = 1;  // the template's one button
    answer_boxes();
    exseq_set_counter(511);
    exseq_renumber();
    exseq_renumber();
    // Both attempts fail for the same reason, but only the first one shows a box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("maximum is about 500"), std::string::npos) << boxes[0];
    // Node 300 was given 300 - 6 = 294 and keeps it, since a failed renumbering may not leave some
    // serials changed. For the same reason the objects are not called.
    EXPECT_EQ(exdata_serial(nd_id(1, 300)), 294);
    EXPECT_EQ(renumbered_objects, 0);
    // Without objects between them, most of the serials collapse onto few numbers.
    exseq_set_objects(nullptr);
    exseq_renumber();
    // A counter of 2 means that 1 is the only number in use after the merge.
    EXPECT_EQ(exseq_counter(), 2);
    EXPECT_EQ(exdata_serial(nd_id(1, 300)), 1);
}

TEST_F(KernelData, BranchRecordsAreCreatedOnDemandAndSavedWithTheirEraseLists) {
    open(small_piece);
    const NodeId dec = by_title("Dec");
    const NodeId inter = by_title("I");
    // Asking about a decision that has no record yields default answers and creates nothing, so
    // the record count is still 0 after these reads. The first write, exbr_add_count, creates the
    // record.
    EXPECT_EQ(exbr_select(dec, 0), 0);
    EXPECT_EQ(exbr_get_count(dec), 0);
    EXPECT_TRUE(exbr_get_flag(dec, EXBR_JUDGING));
    EXPECT_EQ(exbr_count(), 0);
    exbr_add_count(dec, 2);
    EXPECT_EQ(exbr_select(dec, 0), 1);
    EXPECT_EQ(exbr_count_paths(dec), 1);
    exbr_set_selected(inter, static_cast<int32_t>(by_title("R")));
    exbr_add_erase_level(inter, 2);
    exbr_set_status(inter, 2);
    exbr_replace_erase_list_of(inter, {3, 4, 9});
    uint8_t b[EXBR_BLOCK_SIZE];
    ASSERT_EQ(send(8, EX_MSG_SAVE, b, EXBR_BLOCK_SIZE), 0);
    // Offset 46 holds the number of branch records: one for the decision and one for the
    // interaction.
    EXPECT_EQ(get_le16(b + 46), 2);
    EXPECT_EQ(get_le32(b + 8), static_cast<uint32_t>(inter));  // the working copy
    // Ending the module drops its records, so whatever is read after the restore must have come
    // from what the save kept.
    ASSERT_EQ(send(8, EX_MSG_END, nullptr, 0), 0);
    EXPECT_EQ(exbr_count(), 0);
    ASSERT_EQ(send(8, EX_MSG_RESTORE, b, EXBR_BLOCK_SIZE), 0);
    EXPECT_EQ(exbr_count(), 2);
    EXPECT_EQ(exbr_get_count(dec), 2);
    EXPECT_EQ(exbr_get_selected(inter), static_cast<int32_t>(by_title("R")));
    // The mask has one bit for each erase level: level 2 is 1 << 2, which is 4.
    EXPECT_EQ(exbr_get_erase_mask(inter), 4);
    EXPECT_EQ(exbr_get_status(inter), 2);
    EXPECT_EQ(exbr_erase_list_of(inter), (std::vector<uint16_t>{3, 4, 9}));
    // The decision was given no erase list, so this shows that the interaction's list went back to
    // its own record only.
    EXPECT_TRUE(exbr_erase_list_of(dec).empty());
}

TEST_F(KernelData, TheMiscellaneousStateStartsWithThePresetEntryConsumed) {
    open(small_piece);
    EXPECT_EQ(exmisc_entry_preset(), 1);
    exmisc_set_entry_preset(0);
    exmisc_draw_state()[10] = 0x5A;
    uint8_t b[EXMISC_BLOCK_SIZE];
    ASSERT_EQ(send(22, EX_MSG_SAVE, b, EXMISC_BLOCK_SIZE), 0);
    EXPECT_EQ(get_le16(b), 0);
    // The entry preset fills the first two bytes of the block and the draw state follows, so its
    // byte 10 is found at offset 2 + 10 = 12.
    EXPECT_EQ(b[12], 0x5A);
    // Set to the opposite of the saved value, so that the 0 read afterwards can only come from the
    // block.
    exmisc_set_entry_preset(1);
    ASSERT_EQ(send(22, EX_MSG_RESTORE, b, EXMISC_BLOCK_SIZE), 0);
    EXPECT_EQ(exmisc_entry_preset(), 0);
}

TEST_F(KernelData, ARecordReadsBackWithItsOwnSizeNotItsBlocks) {
    open(small_piece);
    // A new record is empty; a record written from a larger block holds only the bytes
    // written; a record written again shorter holds the shorter bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t block_size;  // 0: no write, the new empty record
    } cases[] = {
        {"new and empty", {}, 0},
        {"three bytes of a sixteen-byte block", {1, 2, 3}, 16},
        {"five bytes of a five-byte block", {9, 8, 7, 6, 5}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t number = exrec_new_record();
        ASSERT_NE(number, 0);
        if (c.block_size) {
            // A moveable block has to be locked to get at its bytes, and it is unlocked again
            // before it is handed over.
            MemHandle block = mem_new_block(c.block_size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
            ASSERT_NE(block, nullptr);
            auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
            std::copy(c.bytes.begin(), c.bytes.end(), p);
            win::GlobalUnlock(block);
            // The record store takes the block over.
            ASSERT_EQ(exrec_write(number, block, static_cast<int32_t>(c.bytes.size())), 0);
        }
        std::vector<uint8_t> read;
        // The size must come from the length given to the write. In the second case that is 3,
        // although the block behind it has 16 bytes.
        ASSERT_TRUE(exrun_read_record(number, &read));
        EXPECT_EQ(read, c.bytes);
        exrun_delete_record(number);
    }
}

} // namespace
