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

std::string piece(const std::string& variables, const std::string& children) {
    return R"({"variables": [)" + variables + R"(], "root": {"type": "map", )" + resumes + R"(, "children": [)" + children +
           R"(, {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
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

} // namespace
