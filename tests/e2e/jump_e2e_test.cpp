// Jumps to other pieces end to end, with pieces the builder makes in one folder: a
// JumpFileReturn carries the variables it names to the second piece and the second
// piece's Quit brings them back; ResumeFile continues from the resume file a Quit(1)
// left; a target that is not there leaves the piece where it was. Checked in the user
// records files of both pieces.
#include "e2e_support.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

const char* resumes = R"("selectors": [{"selector": "0x02000308", "value": 1}])";

std::string piece(const std::string& variables, const std::string& children, bool resuming = true) {
    return R"({"variables": [)" + variables + R"(], "root": {"type": "map", )" + (resuming ? resumes : R"("title": "Map")") +
           R"(, "children": [)" + children + R"(, {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

std::string calc(const std::string& title, const std::string& lines) {
    return R"({"type": "calc", "title": ")" + title + R"(", "calc": [)" + lines + "]}";
}

const char* shared_variables = R"({"name": "score", "value": 0}, {"name": "name1", "value": ""},
    {"name": "other", "value": 0}, {"name": "After", "value": 0})";

TEST(JumpEndToEnd, JumpFileReturnCarriesVariablesThereAndQuitBringsThemBack) {
    const std::string dir = temp_dir("e2e-jump-return");
    make_piece(dir + "/intro.qpp",
               piece(shared_variables,
                     calc("Go", R"J("score := 5", "name1 := \"a\"", "other := 7", "JumpFileReturn(\"second\", \"score, name*\")")J") +
                         "," + calc("Back", R"J("After := score * 100 + other")J")));
    make_piece(dir + "/second.qpp",
               piece(std::string(shared_variables) + R"(, {"name": "Seen", "value": 0})",
                     calc("There", R"J("Seen := score * 1000 + other", "score := score + 10", "name1 := name1 ^ \"b\"",
                                      "other := 99", "Quit(0)", "After := -1")J")));
    const std::string drive = dir + "/drive_c";
    RunResult r = run_script(dir, "wait 500\nwait 500\nquit\n", {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + drive},
                             "shell,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second piece saw the carried score and no carried "other" (it starts at 0).
    const std::vector<std::string> second = user_values(drive, 5, "second");
    ASSERT_EQ(second.size(), 5u) << r.err;
    EXPECT_EQ(second[0], "15");
    EXPECT_EQ(second[1], "ab");
    EXPECT_EQ(second[2], "99");
    EXPECT_EQ(second[3], "0");
    EXPECT_EQ(second[4], "5000");
    // Back in the first piece: score and name1 came back, "other" kept its own value, and
    // the piece went on after the calculation that jumped.
    const std::vector<std::string> first = user_values(drive, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "15");
    EXPECT_EQ(first[1], "ab");
    EXPECT_EQ(first[2], "7");
    EXPECT_EQ(first[3], "1507");
}

TEST(JumpEndToEnd, ATargetThatIsNotThereOrNotAPieceLeavesThePieceWhereItWas) {
    const std::string dir = temp_dir("e2e-jump-missing");
    write_file(dir + "/broken.qpp", "not a piece at all");
    make_piece(dir + "/intro.qpp",
               piece(R"({"name": "After", "value": 0})",
                     calc("Missing", R"J("JumpFile(\"nothere\")", "After := -1")J") + "," + calc("Then", R"J("After := 1")J") +
                         "," + calc("Broken", R"J("JumpFileReturn(\"broken\", \"After\")", "After := -1")J") + "," +
                         calc("Reopened", R"J("After := After + 10")J")));
    const std::string drive = dir + "/drive_c";
    // The first target is asked for and the question cancelled; the failed open of the
    // second says why (Enter closes its message) and asks again, cancelled too.
    RunResult r = run_script(dir, "wait 500\nkey Esc\nwait 300\nkey Enter\nwait 300\nkey Esc\nwait 500\nquit\n",
                             {dir + "/intro.qpp"},
                             {"QUILLORA_DRIVE_C=" + drive}, "shell,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("broken.QPP\" cannot be opened"), std::string::npos) << r.err;
    const std::vector<std::string> values = user_values(drive, 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "11");
}

// A resuming piece that quits with type 1 leaves a resume file naming it; another piece's
// ResumeFile continues it where it was and deletes the file.
TEST(JumpEndToEnd, ResumeFileContinuesThePieceAQuitOfTypeOneLeft) {
    const std::string dir = temp_dir("e2e-jump-resume");
    const std::string drive = dir + "/drive_c";
    const std::string env = "QUILLORA_DRIVE_C=" + drive;
    make_piece(dir + "/intro.qpp", piece(R"({"name": "x", "value": 0}, {"name": "y", "value": 0})",
                                         calc("Leave", R"J("x := x + 1", "Quit(1)")J") + "," + calc("Later", R"J("y := 1")J")));
    make_piece(dir + "/starter.qpp", piece(R"({"name": "Name", "value": ""})",
                                           calc("Resume", R"J("Name := ResumeFileName()", "ResumeFile()")J")));
    const std::string resume = drive + "/WINDOWS/Q3W_DATA/RESUME.QP0";
    RunResult first = run_script(dir, "wait 500\n", {dir + "/intro.qpp"}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(std::filesystem::exists(resume));
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "0"}));

    RunResult second = run_script(dir, "wait 500\nwait 500\nquit\n", {dir + "/starter.qpp"}, {env});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_FALSE(std::filesystem::exists(resume));
    // The piece went on after its quit, without running the quitting calculation again.
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "1"}));
    const std::vector<std::string> name = user_values(drive, 1, "starter");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_NE(name[0].find("\\intro.qpp"), std::string::npos) << name[0];
}

// A damaged resume file is refused (the piece goes on, the file stays); a Quit(1) in a
// piece that does not resume, with no jump stack, deletes the resume file.
TEST(JumpEndToEnd, DamagedResumeFilesAreRefusedAndQuitOneWithoutResumingDeletesIt) {
    const std::string dir = temp_dir("e2e-jump-damaged");
    const std::string drive = dir + "/drive_c";
    const std::string env = "QUILLORA_DRIVE_C=" + drive;
    const std::string resume = drive + "/WINDOWS/Q3W_DATA/RESUME.QP0";
    std::filesystem::create_directories(drive + "/WINDOWS/Q3W_DATA");
    // A stack of depth 1 whose entry is missing.
    write_file(resume, std::string("\x01\x00\x02\x00\x01\x00\x00\x00", 8));
    make_piece(dir + "/intro.qpp",
               piece(R"({"name": "Name", "value": "none"}, {"name": "Stayed", "value": 0})",
                     calc("Resume", R"J("Name := ResumeFileName()", "ResumeFile()")J") + "," + calc("Stay", R"J("Stayed := 1")J")));
    RunResult r = run_script(dir, "wait 500\nquit\n", {dir + "/intro.qpp"}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"", "1"}));
    EXPECT_TRUE(std::filesystem::exists(resume));

    make_piece(dir + "/plain.qpp", piece(R"({"name": "x", "value": 0})", calc("Leave", R"J("Quit(1)")J"), false));
    RunResult quit = run_script(dir, "wait 500\n", {dir + "/plain.qpp"}, {env});
    ASSERT_EQ(quit.exit_code, 0) << quit.err;
    EXPECT_FALSE(std::filesystem::exists(resume));
}

} // namespace
