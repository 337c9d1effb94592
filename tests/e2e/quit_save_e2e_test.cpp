// Quitting a running piece through its window: the run state is saved into the user
// records file, and the next run restores it.
#include "e2e_support.h"

#include "base/fs.h"
#include "base/fsp.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "platform/kernel/drives.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// A piece that keeps user records and resumes (option 0x02000308 of node 1).
const char* resuming_piece = R"({"root": {"type": "map", "title": "Intro",
    "selectors": [{"selector": 33555208, "value": 1}], "children": [{"type": "display", "title": "Welcome"}]}})";

std::string records_file(const std::string& drive_c) {
    const std::string dir = drive_c + "/WINDOWS/Q3W_DATA/";
    return std::filesystem::exists(dir + "INTRO.REC") ? dir + "INTRO.REC" : dir + "intro.rec";
}

// Module 2's session count in the user records file, read with the player's own record
// manager; -1 when the file or the block cannot be read.
int session_count(const std::string& drive_c) {
    setenv("QUILLORA_DRIVE_C", drive_c.c_str(), 1);
    win::drives_reset();
    fsp_manager_create();
    fs_init();
    rm_init();
    int sessions = -1;
    Fsp spec = nullptr;
    if (fsp_new_from_path("C:\\WINDOWS\\Q3W_DATA\\intro.rec", &spec) == 0 &&
        rm_open_file(spec, EXREC_SLOT, 0, ver_header_callback, VER_MAGIC_RECORDS, 0) == 0) {
        uint8_t block[EXPERM_BLOCK_SIZE];
        if (fg_get_block(rm_id(EXREC_SLOT, 1), 2, block, sizeof block) == static_cast<uint32_t>(EXPERM_BLOCK_SIZE)) {
            SessionStats stats{};
            experm_decode(block, &stats);
            sessions = stats.sessions;
        }
        rm_close_file(EXREC_SLOT);
    }
    fsp_free(spec);
    rm_close_all();
    fs_shutdown();
    fsp_manager_destroy();
    unsetenv("QUILLORA_DRIVE_C");
    win::drives_reset();
    return sessions;
}

TEST(PlayerQuit, ClosingTheWindowSavesTheRunAndTheNextRunRestoresIt) {
    const std::string dir = temp_dir("e2e-quit-save");
    const std::string drive_c = dir + "/drive_c";
    const std::string piece = make_piece(dir + "/intro.qpp", resuming_piece);
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + drive_c};

    RunResult first = run_script(dir, "wait 300\nquit\n", {piece}, env, "shell,engine");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string file = records_file(drive_c);
    ASSERT_TRUE(std::filesystem::exists(file)) << first.err;
    EXPECT_EQ(read_file(file).substr(0, 4), "WSTU");
    EXPECT_EQ(session_count(drive_c), 1);
    std::vector<std::string> t = trace_lines(first.err, "engine");
    EXPECT_GE(index_of(t, "run begun"), 0) << first.err;

    // Ctrl+Q quits through the quit command: the script's screenshot after it is never
    // taken, because the player has ended by then.
    const std::string late = dir + "/late.png";
    RunResult second =
        run_script(dir, "wait 300\nkey Ctrl+Q\nwait 5000\nscreenshot " + late + "\n", {piece}, env, "shell,engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    t = trace_lines(second.err, "engine");
    EXPECT_GE(index_of(t, "run restored"), 0) << second.err;
    EXPECT_FALSE(std::filesystem::exists(late)) << "Ctrl+Q did not quit\n" << second.err;
    // The second session was saved at quit.
    EXPECT_EQ(session_count(drive_c), 2);
}

} // namespace
