// System functions and variables end to end: a calculation icon of a builder-made piece
// computes strings, dates, file reads and writes, walks the icon tree and reads system
// variables into user variables, which the user records file holds after the run.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Check {
    const char* name;
    std::string source;  // an expression
    std::string expected;
};

// A 640 x 480 stage with a Decision of two paths, a Display "Shown", a Calc "Work" whose
// statements assign the checks' variables, a Framework with two pages and one icon in
// each further list, and a Calc "OnResume" outside the flow to resume at; user records
// kept.
std::string facts_piece(const std::vector<Check>& checks) {
    std::string variables, statements = json_text("ResumeIcon := IconID@\"OnResume\"");
    for (const Check& c : checks) {
        variables += std::string(variables.empty() ? "" : ", ") + R"({"name": "q_)" + c.name + R"("})";
        statements += ", " + json_text(std::string("q_") + c.name + " := " + c.source);
    }
    return R"({"variables": [)" + variables + R"(],
      "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1},
                                                               {"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "decision", "title": "Dec", "children": [{"type": "display", "title": "Path1"},
                                                           {"type": "display", "title": "Path2"}]},
        {"type": "display", "title": "Shown", "graphics": {"elements": [{"rect": [100, 50, 200, 150]}]}},
        {"type": "calc", "title": "Work", "calc": [)" + statements + R"(]},
        {"type": "framework", "title": "Book",
         "children": [{"type": "display", "title": "Page1"}, {"type": "display", "title": "Page2"}],
         "list3": [{"type": "display", "title": "Entry"}],
         "list4": [{"type": "calc", "title": "Leave"}]},
        {"type": "calc", "title": "OnResume"}]}})";
}

TEST(SystemFunctionsEndToEnd, ACalculationComputesStringsDatesFilesTreesAndVariables) {
    const std::string dir = temp_dir("e2e-sysfunc");
    const std::string drive_c = dir + "/drive_c";
    const std::string records = drive_c + "/WINDOWS/Q3W_DATA";
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(dir + "/drive_d");
    write_file(records + "/gone.txt", "delete me");
    write_file(dir + "/facts.txt", "one\r\ntwo\r\nthree\r\n");
    // Nothing writes the pipe: a reader that opened it would wait for ever.
    ASSERT_EQ(mkfifo((dir + "/pipe.txt").c_str(), 0600), 0);
    write_file(drive_c + "/WINDOWS/Q35W.INI", "[intro]\r\nSearchPath=C:\\media\r\n[Directory]\r\nSearchPath=D:\\more\r\n");
    const std::string z = "Z:" + dir;
    const std::vector<Check> checks = {
        {"strings", R"(SubStr("abcde", 2, 4) ^ "|" ^ Replace("a", "aa", "banana") ^ "|" ^ GetNumber(2, "w 3.5 h -2"))",
         "bcd|baanaanaa|-2"},
        {"day", "FullDate(DateToNum(9, 8, 2001))", "Thursday, August 9, 2001"},
        {"lines", "LineCount(ReadExtFile(\"" + z + "/FACTS.TXT\"))", "3"},
        {"written", "WriteExtFile(\"" + z + "/out.txt\", \"a\" ^ Return ^ \"b\")", "0"},
        // Only WriteExtFile makes folders: appending into a missing one makes nothing.
        {"append nowhere", "AppendExtFile(\"D:/nowhere/x.txt\", \"z\") ^ \",\" ^ IOStatus", "3,3"},
        {"append new", "AppendExtFile(\"D:/new.txt\", \"z\") ^ \",\" ^ IOStatus", "0,0"},
        {"deleted", "DeleteFile(\"gone.txt\")", "0"},
        {"missing", "ReadExtFile(\"" + z + "/missing.txt\") ^ IOStatus", "2"},
        {"message", "CharCount(IOMessage) > 0", "1"},
        {"pipe", "ReadExtFile(\"" + z + "/pipe.txt\") ^ IOStatus", "110"},
        {"device", "ReadExtFile(\"Z:/dev/zero\") ^ IOStatus", "110"},
        {"children", "IconNumChildren(IconID@\"Book\") ^ IconNumChildren(IconID@\"Book\", 1) ^ "
                     "IconNumChildren(IconID@\"Book\", 2) ^ IconNumChildren(IconID@\"Book\", 3)",
         "2110"},
        {"titles", "IconTitle(ChildNumToID(IconID@\"Book\", 2)) ^ \",\" ^ IconTitle(IconFirstChild(IconID@\"Book\", 2)) ^ "
                   "\",\" ^ ChildNumToID(IconID@\"Book\", 0) ^ \",\" ^ "
                   "(ChildNumToID(IconID@\"Book\", IconNumChildren(IconID@\"Book\")) - IconLastChild(IconID@\"Book\"))",
         "Page2,Leave,0,0"},
        {"positions", "ChildIDToNum(IconID@\"Book\", IconID@\"Page2\") ^ ChildIDToNum(IconID@\"Book\", IconID@\"Entry\", 1) ^ "
                      "ChildIDToNum(IconID@\"Book\", IconID@\"Entry\")",
         "210"},
        {"types", "IconTypeName(8) ^ \",\" ^ IconTypeName(14) ^ \",\" ^ IconTypeName(IconType(IconID@\"Book\"))",
         "Calc,,Framework"},
        {"decision", "PathSelected@\"Dec\" ^ TimesSelected@\"Path1\" ^ Tries@\"Dec\" ^ PathCount@\"Dec\"", "1102"},
        {"executing", "ExecutingIconTitle ^ \",\" ^ IconTitle(ExecutingIconID) ^ \",\" ^ IconTitle(IconParent(IconID@\"Work\"))",
         "Work,Work,intro.qpp"},  // the root icon is shown by the piece's name
        {"layer", "Layer@\"Shown\" ^ \",\" ^ Layer@\"Page2\"", "0,-1"},
        {"window", "WindowWidth ^ \"x\" ^ WindowHeight", "640x480"},
        {"display", "DisplayLeft@\"Shown\" ^ \",\" ^ DisplayTop@\"Shown\" ^ \",\" ^ DisplayWidth@\"Shown\"", "100,50,100"},
        {"search", "SearchPath", "C:\\media;D:\\more"},
        {"resume", "IconTitle(ResumeIcon)", "OnResume"},
        {"sessions", "Sessions", "1"},
    };
    const std::string piece = make_piece(dir + "/intro.qpp", facts_piece(checks));
    RunResult r = run_script(dir, "wait 500\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_DRIVE_D=" + dir + "/drive_d"}, "shell");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(drive_c, checks.size());
    ASSERT_EQ(values.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(values[i], checks[i].expected) << checks[i].name;
    EXPECT_EQ(read_file(dir + "/out.txt"), "a\r\nb");
    EXPECT_FALSE(std::filesystem::exists(dir + "/drive_d/nowhere"));
    EXPECT_EQ(read_file(dir + "/drive_d/new.txt"), "z");
    EXPECT_FALSE(std::filesystem::exists(records + "/gone.txt")) << "a bare name is in the records folder";
}

// A Calc waits at its sync point for two seconds of the virtual clock, then sets an
// inactivity time-out of one second that jumps to "Target" while a Wait waits for a key.
TEST(SystemFunctionsEndToEnd, SyncWaitEndsAfterItsSecondsAndTimeOutGoToJumps) {
    const std::string dir = temp_dir("e2e-sync");
    const std::string drive_c = dir + "/drive_c";
    const char* json = R"json({"variables": [{"name": "waited"}, {"name": "jumped", "value": 0}, {"name": "start"}],
      "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
        {"type": "calc", "title": "Sync", "calc": ["start := SystemSeconds", "SyncPoint()", "SyncWait(2)",
                                                   "waited := Round(SystemSeconds - start, 1)",
                                                   "TimeOutLimit := 1", "TimeOutGoTo(IconID@\"Target\")"]},
        {"type": "wait", "title": "Hold", "options": {"key": true}},
        {"type": "map", "title": "Away", "children": [{"type": "calc", "title": "Target", "calc": "jumped := 1"}]}]}})json";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    RunResult r = run_script(dir, "wait 5000\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + drive_c}, "shell");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(drive_c, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "2");
    EXPECT_EQ(values[1], "1") << "the time-out jumped to its icon";
}

// Blue is shown after Red and covers it; a calculation then puts Red on layer 5, in front.
TEST(SystemFunctionsEndToEnd, LayerDisplayPutsAnIconsObjectInFront) {
    const std::string dir = temp_dir("e2e-layer-display");
    auto rect = [](const char* title, const char* colour, int l, int t) {
        return R"({"type": "display", "title": ")" + std::string(title) +
               R"(", "graphics": {"elements": [{"pen": false}, {"fill_color": ")" + colour + R"("}, {"rect": [)" +
               std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(l + 200) + ", " +
               std::to_string(t + 200) + "]}]}}";
    };
    const std::string piece = make_piece(
        dir + "/piece.qpp",
        R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
            std::string(stage_display) + ", " + rect("Red", "#C00000", 100, 100) + ", " + rect("Blue", "#0000C0", 200, 200) +
            R"json(, {"type": "calc", "title": "Raise", "calc": "LayerDisplay(5, IconID@\"Red\")"},
                {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})json");
    RunResult r = run_script(dir, "wait 500\nscreenshot " + dir + "/shot.png\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shot shot = read_shot(dir + "/shot.png");
    ASSERT_GE(shot.x, 0) << r.err;
    EXPECT_EQ(shot.at(250, 250), 0xC00000u) << "Red over Blue";
    EXPECT_EQ(shot.at(150, 150), 0xC00000u);
    EXPECT_EQ(shot.at(350, 350), 0x0000C0u);
}

// Variables in states of their own, each from a run of a piece that keeps its records:
// a menu bar shown above the presentation takes its height from the 480 of the stage, and
// WindowHeight leaves out one shown over the presentation as well (its height and 1);
// CallStackText names the call a Navigate icon made; Sessions counts the runs, the second
// one resumed.
TEST(SystemFunctionsEndToEnd, VariablesFollowTheMenuBarTheCallStackAndTheRuns) {
    const std::string dir = temp_dir("e2e-sysvar-states");
    auto run = [&](const std::string& name, const std::string& root_options, const std::string& children,
                   size_t count, const std::string& drive) {
        const std::string piece = make_piece(
            dir + "/" + name + ".qpp",
            R"({"variables": [{"name": "a"}, {"name": "b"}], "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}, {"selector": "0x020004F0", "value": 3}], )" +
                root_options + R"("children": [)" + children + "]}}");
        RunResult r = run_script(dir, "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/" + drive}, "shell");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return user_values(dir + "/" + drive, count);
    };
    const std::string heights = R"({"type": "calc", "title": "Measure", "calc": "a := WindowWidth ^ \"x\" ^ WindowHeight"})";
    EXPECT_EQ(run("intro", R"("options": {"menu_bar": true, "menu_overlay": true}, )", heights, 1, "overlay"),
              (std::vector<std::string>{"640x441"}));
    EXPECT_EQ(run("intro", R"("options": {"menu_bar": true}, )", heights, 1, "above"), (std::vector<std::string>{"640x460"}));
    const std::string called = R"({"type": "calc", "title": "Before", "calc": "a := \"[\" ^ CallStackText ^ \"]\""},
        {"type": "navigate", "title": "Go", "options": {"target": "P2", "call": true}},
        {"type": "framework", "title": "W", "children": [{"type": "map", "title": "P1"},
            {"type": "map", "title": "P2", "children": [{"type": "calc", "title": "Inside", "calc": "b := CallStackText"},
                                                        {"type": "wait", "title": "Hold", "options": {"key": true}}]}]})";
    EXPECT_EQ(run("intro", "", called, 2, "call"), (std::vector<std::string>{"[]", "Map \"P2\" called from Navigate \"Go\"\r"}));
    // A resumed run goes on where the last one stopped: the count is taken again and again.
    const std::string counted = R"json({"type": "calc", "title": "Count", "calc": "a := Sessions"},
        {"type": "wait", "title": "Pause", "options": {"time": "0.1"}},
        {"type": "calc", "title": "Again", "calc": "GoTo(IconID@\"Count\")"})json";
    EXPECT_EQ(run("intro", "", counted, 1, "runs"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(run("intro", "", counted, 1, "runs"), (std::vector<std::string>{"2"})) << "the second run on the same records";
}

} // namespace
