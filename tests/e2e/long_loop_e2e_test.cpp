// A calculation of 100,000 turns runs to its end in the player: numbers, a real and a
// text set inside the loop keep their values, and the user records file holds them
// after the player quits.
#include "e2e_support.h"

#include "base/bytes.h"
#include "expr/ev_value.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace test_support;
using namespace e2e;

namespace {

// Keeps user records (option 0x02000308 of node 1). The text is set half way through the
// loop, between turns that set numbers.
const char* long_loop_piece = R"({
  "variables": [{"name": "sum", "value": 0}, {"name": "i"}, {"name": "half", "value": 0.0},
                {"name": "mark", "value": ""}, {"name": "late", "value": 0}],
  "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
    {"type": "calc", "title": "Loop", "calc": [
      "repeat with i := 1 to 100000",
      "  sum := sum + i * 2",
      "  half := half + 0.5",
      "  if i = 50000 then mark := \"half\"",
      "  if i > 99990 then late := late + 1",
      "end repeat"]}
  ]}
})";

TEST(PlayerCalculations, ALoopOfAHundredThousandTurnsEndsWithItsValues) {
    const std::string dir = temp_dir("e2e-long-loop");
    const std::string piece = make_piece(dir + "/intro.qpp", long_loop_piece);
    // The script's time passes while the loop runs: the quit comes long after it ends.
    RunResult r = run_script(dir, "wait 60000\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string path;
    for (const char* name : {"/intro.rec", "/INTRO.REC"})
        if (std::filesystem::exists(dir + "/drive_c/WINDOWS/Q3W_DATA" + name)) path = dir + "/drive_c/WINDOWS/Q3W_DATA" + name;
    ASSERT_FALSE(path.empty()) << r.err;

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rm_init(), 1);
    const int slot = RM_USER_RECORDS_SLOT;
    ASSERT_EQ(rm_open_memory(&image, slot, 0, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    uint8_t block[12] = {};
    ASSERT_EQ(fg_get_block(rm_id(slot, 1), 9, block, sizeof block), 12);
    const RecordId values = rm_id(slot, get_le16(block));
    ASSERT_EQ(rm_record_size(values), 5 * VALUE_STORED_SIZE);
    MemHandle h = rm_load_record(values);
    ASSERT_NE(h, nullptr);
    Value v[5];
    const auto* stored = static_cast<const uint8_t*>(win::GlobalLock(h));
    for (int k = 0; k < 5; ++k) ev_load_value(&v[k], stored + VALUE_STORED_SIZE * k);
    win::GlobalUnlock(h);
    rm_release_record(values, 0);
    rm_close_all();

    // 2 x (1 + ... + 100000) = 10,000,100,000, kept in 32 bits as integers are.
    EXPECT_EQ(v[0].type, VT_INTEGER);
    EXPECT_EQ(v[0].u.integer, static_cast<int32_t>(10000100000LL - 2 * 4294967296LL));
    EXPECT_EQ(v[1].type, VT_INTEGER);
    EXPECT_EQ(v[1].u.integer, 100001);
    EXPECT_EQ(v[2].type, VT_REAL);
    EXPECT_EQ(v[2].u.real, 50000.0);
    ASSERT_EQ(v[3].type, VT_STRING);
    ASSERT_EQ(v[3].kind, SK_INLINE);
    EXPECT_STREQ(v[3].u.text, "half");
    EXPECT_EQ(v[4].type, VT_INTEGER);
    EXPECT_EQ(v[4].u.integer, 10);
}

} // namespace
