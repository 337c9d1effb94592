// Quitting a running piece through its window: the run state is saved into the user
// records file, and the next run restores it.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// A piece that keeps user records and resumes (option 0x02000308 of node 1).
const char* resuming_piece = R"({"root": {"type": "map", "title": "Intro",
    "selectors": [{"selector": 33555208, "value": 1}], "children": [{"type": "display", "title": "Welcome"}]}})";

TEST(PlayerQuit, ClosingTheWindowSavesTheRunAndTheNextRunRestoresIt) {
    const std::string dir = temp_dir("e2e-quit-save");
    const std::string drive_c = dir + "/drive_c";
    const std::string piece = make_piece(dir + "/intro.qpp", resuming_piece);
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + drive_c};

    RunResult first = run_script(dir, "wait 300\nquit\n", {piece}, env, "shell,engine");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string file = user_records_file(drive_c);
    ASSERT_TRUE(std::filesystem::exists(file)) << first.err;
    EXPECT_EQ(read_file(file).substr(0, 4), "WSTU");
    EXPECT_EQ(session_count(drive_c), 1);
    std::vector<std::string> t = trace_lines(first.err, "engine");
    EXPECT_GE(index_of(t, "run begun"), 0) << first.err;

    // Ctrl+Q quits through the quit command: the script's screenshot after it is never
    // taken, because the player has ended by then.
    const std::string late = dir + "/late.png";
    RunResult second =
        run_script(dir, "wait 300\nkey Ctrl+Q\nwait 7000\nscreenshot " + late + "\n", {piece}, env, "shell,engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    t = trace_lines(second.err, "engine");
    EXPECT_GE(index_of(t, "run restored"), 0) << second.err;
    EXPECT_FALSE(std::filesystem::exists(late)) << "Ctrl+Q did not quit\n" << second.err;
    // The second session was saved at quit.
    EXPECT_EQ(session_count(drive_c), 2);
}

} // namespace
