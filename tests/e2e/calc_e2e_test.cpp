// Calculations end to end: a piece made by the builder, whose attached calculations set
// its variables, runs headless; after it quits, its user records file holds the values.
#include "e2e_support.h"

#include "base/bytes.h"
#include "expr/ev_value.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace e2e;

namespace {

// Keeps user records (option 0x02000308 of node 1). Two calculation icons run in turn;
// the second reads what the first wrote, and a Decision's setting uses the variables.
const char* calc_piece = R"({
  "variables": [
    {"name": "score", "value": 1},
    {"name": "greeting", "value": "hi"},
    {"name": "total", "value": 0},
    {"name": "i"},
    {"name": "ratio", "value": 0.5}
  ],
  "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
    {"type": "calc", "title": "Add", "calc": ["score := score + 41", "greeting := \"hello, \" ^ \"world of pieces\""]},
    {"type": "calc", "title": "Loop", "calc": [
      "repeat with i := 1 to 10",
      "  total := total + i * score",
      "end repeat",
      "if total > 2000 then ratio := total / 4 else ratio := -1"]}
  ]}
})";

// Makes the piece, runs it until it quits, and opens the user records file it left (in
// *image) in slot 23; block takes the variable store's saved block (item 9 of record 1),
// which names its records.
void run_and_open_records(const std::string& dir, const char* description, std::vector<uint8_t>* image,
                          uint8_t* block) {
    const std::string piece = make_piece(dir + "/intro.qpp", description);
    RunResult r = run_script(dir, "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"},
                             "shell,kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string path = records_file(dir + "/drive_c/WINDOWS/Q3W_DATA");
    ASSERT_FALSE(path.empty()) << r.err;
    *image = file_bytes(path);
    ASSERT_EQ(rm_init(), 1);
    ASSERT_EQ(rm_open_memory(image, RM_USER_RECORDS_SLOT, 0, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    ASSERT_EQ(fg_get_block(rm_id(RM_USER_RECORDS_SLOT, 1), 9, block, 12), 12) << r.err;
}

TEST(PlayerCalculations, AttachedCalculationsLeaveTheirValuesInTheUserRecords) {
    const std::string dir = temp_dir("e2e-calc");
    // No input comes: the engine takes its first steps without waiting for a message.
    std::vector<uint8_t> image;
    uint8_t block[12] = {};
    ASSERT_NO_FATAL_FAILURE(run_and_open_records(dir, calc_piece, &image, block));
    const int slot = RM_USER_RECORDS_SLOT;
    const uint16_t values_record = get_le16(block);
    const int32_t size = rm_record_size(rm_id(slot, values_record));
    ASSERT_EQ(size, 5 * VALUE_STORED_SIZE);
    MemHandle values = rm_load_record(rm_id(slot, values_record));
    ASSERT_NE(values, nullptr);
    const auto* stored = static_cast<const uint8_t*>(win::GlobalLock(values));
    ASSERT_NE(stored, nullptr);
    const std::vector<uint8_t> bytes(stored, stored + size);
    win::GlobalUnlock(values);
    rm_release_record(rm_id(slot, values_record), 0);

    Value v[5];
    for (int k = 0; k < 5; ++k) ev_load_value(&v[k], bytes.data() + VALUE_STORED_SIZE * k);
    EXPECT_EQ(v[0].type, VT_INTEGER);
    EXPECT_EQ(v[0].u.integer, 42);
    EXPECT_EQ(v[2].type, VT_INTEGER);
    EXPECT_EQ(v[2].u.integer, 55 * 42);
    EXPECT_EQ(v[3].type, VT_INTEGER);
    EXPECT_EQ(v[3].u.integer, 11);  // the loop variable is stepped past its limit to end the loop
    EXPECT_EQ(v[4].type, VT_REAL);
    EXPECT_EQ(v[4].u.real, 55 * 42 / 4.0);
    // The long text lies in a record of the user records file of its own.
    ASSERT_EQ(v[1].type, VT_STRING);
    ASSERT_EQ(v[1].kind, SK_RECORDS);
    MemHandle text = rm_load_record(rm_id(slot, v[1].u.record.number));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(text)), "hello, world of pieces");
    win::GlobalUnlock(text);
    rm_release_record(rm_id(slot, v[1].u.record.number), 0);
    rm_close_all();
}

TEST(PlayerCalculations, TheTraceNamesTheVariablesOfAPieceWithoutAStoredNameIndex) {
    const std::string dir = temp_dir("e2e-calc-trace");
    // The builder stores no name index: the player builds it when the piece opens.
    const std::string piece = make_piece(dir + "/intro.qpp", R"({"variables": [{"name": "Score", "value": 0}],
        "root": {"type": "map", "title": "Intro", "children": [{"type": "calc", "title": "Set", "calc": "Score := 3 + 4 * 2"}]}})");
    RunResult r = run_script(dir, "wait 200\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bool traced = false;
    for (const std::string& line : trace_lines(r.err, "expr")) traced = traced || line.find(": Score := 3 + 4 * 2 -> ") != std::string::npos;
    EXPECT_TRUE(traced) << r.err;
}

TEST(PlayerCalculations, TheArrayAsCalculationsLeftItIsInTheUserRecords) {
    const std::string dir = temp_dir("e2e-calc-array");
    // Indexes 1 to 99 are set first, then 0; each is set three times; index 7 then takes
    // a text that goes into a record of its own.
    const char* piece = R"piece({"variables": [{"name": "i"}, {"name": "total"}],
        "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
          {"type": "calc", "title": "Fill", "calc": [
            "repeat with i := 1 to 300",
            "  ArraySet(MOD(i, 100), i)",
            "end repeat",
            "ArraySet(7, \"an element with a text of its own\")",
            "total := ArrayGet(42) + ArrayGet(99) + ArrayGet(0)"]}]}})piece";
    std::vector<uint8_t> image;
    uint8_t block[12] = {};
    ASSERT_NO_FATAL_FAILURE(run_and_open_records(dir, piece, &image, block));
    const int slot = RM_USER_RECORDS_SLOT;
    // The array's group: an item of 22 bytes per index, tag index + 1, in the order the
    // indexes were first set.
    struct Item {
        uint16_t tag;
        Value value;
    };
    std::vector<Item> items;
    fg_enum_blocks(rm_id(slot, get_le16(block + 8)),
                   [](uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
                       Item item{tag, {}};
                       if (length == VALUE_STORED_SIZE) ev_load_value(&item.value, data);
                       static_cast<std::vector<Item>*>(user)->push_back(item);
                       return 1;
                   },
                   &items);
    ASSERT_EQ(items.size(), 100u);
    for (size_t k = 0; k < items.size(); ++k) {
        const uint16_t index = static_cast<uint16_t>((k + 1) % 100);
        EXPECT_EQ(items[k].tag, index + 1) << k;
        if (index == 7) continue;
        EXPECT_EQ(items[k].value.type, VT_INTEGER) << k;
        EXPECT_EQ(items[k].value.u.integer, index == 0 ? 300 : 200 + index) << k;
    }
    const Value& text = items[6].value;
    ASSERT_EQ(text.type, VT_STRING);
    ASSERT_EQ(text.kind, SK_RECORDS);
    MemHandle held = rm_load_record(rm_id(slot, text.u.record.number));
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(held)), "an element with a text of its own");
    win::GlobalUnlock(held);
    rm_release_record(rm_id(slot, text.u.record.number), 0);

    // total (variable 2) is 242 + 299 + 300.
    MemHandle values = rm_load_record(rm_id(slot, get_le16(block)));
    ASSERT_NE(values, nullptr);
    ASSERT_GE(rm_record_size(rm_id(slot, get_le16(block))), 2 * VALUE_STORED_SIZE);
    Value total;
    ev_load_value(&total, static_cast<const uint8_t*>(win::GlobalLock(values)) + VALUE_STORED_SIZE);
    win::GlobalUnlock(values);
    EXPECT_EQ(total.type, VT_INTEGER);
    EXPECT_EQ(total.u.integer, 841);
    rm_close_all();
}

} // namespace
