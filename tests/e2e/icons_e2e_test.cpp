// Pieces made by the builder run headless through the whole player: the paths a Decision
// takes, a Wait that ends on a key, and a Framework's entry pane and pages, seen through
// the icons the kernel enters.
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Runs the piece headless with a fresh drive C: and answers the kernel's trace lines.
std::vector<std::string> run_icons_piece(const std::string& name, const std::string& json, const std::string& script) {
    std::string dir = temp_dir(name);
    std::string piece = make_piece(dir + "/piece.qpp", json);
    RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return trace_lines(r.err, "kernel");
}

// The titles of the icons entered whose title begins with `prefix`, in order.
std::string entered_titles(const std::vector<std::string>& lines, const std::string& prefix) {
    std::string out;
    for (const std::string& line : lines) {
        if (line.rfind("enter ", 0) != 0) continue;
        size_t quote = line.find(" \"" + prefix);
        if (quote == std::string::npos) continue;
        out += (out.empty() ? "" : " ") + line.substr(quote + 2, line.size() - quote - 3);
    }
    return out;
}

// A Decision "D" with three Display paths "P1" to "P3", and a Calc "After" behind it.
std::string decision_piece(int repeat, int selection) {
    return R"({"root": {"type": "map", "children": [
        {"type": "decision", "title": "D", "selectors": [)" +
           selector("0x020005E0", repeat) + ", " + selector("0x02000318", selection) + R"(],
         "children": [{"type": "display", "title": "P1"}, {"type": "display", "title": "P2"},
                      {"type": "display", "title": "P3"}]},
        {"type": "calc", "title": "After"}]}})";
}

TEST(IconsEndToEnd, ADecisionTakesItsPathsByRepeatAndSelection) {
    struct Case {
        int repeat;
        int selection;
        const char* paths;
    } cases[] = {
        {0, 0, "P1"},            // one path, sequential
        {2, 0, "P1 P2 P3"},      // until every path was taken
        {1, 0, ""},              // repeat mode 1 takes no path
        {6, 0, ""},              // nor do modes above 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("repeat " + std::to_string(c.repeat) + " selection " + std::to_string(c.selection));
        std::vector<std::string> t = run_icons_piece("e2e-decision", decision_piece(c.repeat, c.selection), "wait 300\nquit\n");
        EXPECT_EQ(entered_titles(t, "P"), c.paths);
        // The Decision ends and the piece goes on behind it.
        EXPECT_GT(index_of(t, "enter 11 Calc \"After\""), index_of(t, "leave 7 Decision \"D\""));
        EXPECT_GE(index_of(t, "leave 7 Decision \"D\""), 0);
    }
}

TEST(IconsEndToEnd, RandomSelectionAmongUntakenPathsTakesEachPathOnceAndRepeatsItself) {
    std::vector<std::string> t = run_icons_piece("e2e-random", decision_piece(2, 1), "wait 300\nquit\n");
    std::string paths = entered_titles(t, "P");
    ASSERT_EQ(paths.size(), 8u) << paths;
    for (const char* p : {"P1", "P2", "P3"})
        EXPECT_NE(paths.find(p), std::string::npos) << paths;
    // The generator is seeded from the clock, and the headless clock is the same on every run.
    EXPECT_EQ(entered_titles(run_icons_piece("e2e-random", decision_piece(2, 1), "wait 300\nquit\n"), "P"), paths);

    // Random among all paths, until every path was taken: every path comes up at least once.
    paths = entered_titles(run_icons_piece("e2e-random-any", decision_piece(2, 2), "wait 300\nquit\n"), "P");
    for (const char* p : {"P1", "P2", "P3"})
        EXPECT_NE(paths.find(p), std::string::npos) << paths;
}

const char* wait_piece = R"({"root": {"type": "map", "children": [
    {"type": "wait", "title": "Wait", "selectors": [{"selector": "0x02000640", "value": 1}]},
    {"type": "calc", "title": "After"}]}})";

TEST(IconsEndToEnd, AWaitWithTheKeyOptionFinishesOnAKeyOnly) {
    struct Case {
        const char* script;
        bool finished;
    } cases[] = {
        {"wait 2000\nquit\n", false},
        {"click 300 300\nwait 300\nquit\n", false},
        {"wait 300\nkey space\nwait 300\nquit\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<std::string> t = run_icons_piece("e2e-wait-key", wait_piece, c.script);
        EXPECT_GE(index_of(t, "enter 7 Wait \"Wait\""), 0);
        EXPECT_EQ(index_of(t, "enter 8 Calc \"After\"") >= 0, c.finished);
    }
    // Without an option the Wait goes on at once.
    std::vector<std::string> t = run_icons_piece("e2e-wait-none", R"({"root": {"type": "map", "children": [
        {"type": "wait", "title": "Wait"}, {"type": "calc", "title": "After"}]}})", "wait 300\nquit\n");
    EXPECT_GT(index_of(t, "enter 8 Calc \"After\""), index_of(t, "leave 7 Wait \"Wait\""));
}

TEST(IconsEndToEnd, AFrameworkRunsItsEntryPaneThenItsFirstPageAndHalts) {
    std::vector<std::string> t = run_icons_piece("e2e-framework", R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "F", "number": 7,
         "children": [{"type": "map", "title": "Page 1", "number": 8, "children": [{"type": "display", "title": "First"}]},
                      {"type": "map", "title": "Page 2", "number": 9}],
         "list3": [{"type": "display", "title": "Entry", "number": 10}],
         "list4": [{"type": "display", "title": "Exit", "number": 11}]},
        {"type": "calc", "title": "After", "number": 12}]}})", "wait 300\nquit\n");
    long entry = index_of(t, "enter 10 Display \"Entry\"");
    long page = index_of(t, "enter 8 Map \"Page 1\"");
    EXPECT_GE(entry, 0);
    EXPECT_GT(page, entry);
    EXPECT_GT(index_of(t, "enter 13 Display \"First\""), page);
    EXPECT_GT(index_of(t, "halted at 8"), page);
    for (const char* never : {"enter 9 Map \"Page 2\"", "enter 11 Display \"Exit\"", "enter 12 Calc \"After\""})
        EXPECT_EQ(index_of(t, never), -1) << never;
}

TEST(IconsEndToEnd, AFrameworkWithoutPagesHaltsAfterItsEntryPane) {
    std::vector<std::string> t = run_icons_piece("e2e-framework-empty", R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "F", "number": 7, "list3": [{"type": "display", "title": "Entry", "number": 8}]},
        {"type": "calc", "title": "After", "number": 9}]}})", "wait 300\nquit\n");
    EXPECT_GE(index_of(t, "enter 8 Display \"Entry\""), 0);
    // The kernel halts where the pane ended.
    EXPECT_GT(index_of(t, "halted at 8"), index_of(t, "leave 8 Display \"Entry\""));
    EXPECT_EQ(index_of(t, "enter 9 Calc \"After\""), -1);
}

TEST(IconsEndToEnd, AVariableSetByACalculationChoosesALaterDecisionsPath) {
    struct Case {
        const char* calc;
        const char* paths;
    } cases[] = {
        {"pick := 2", "P2"},
        {"pick := 3", "P3"},
        {"pick := 4", ""},  // beyond the paths: none
        {"pick := 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calc);
        std::vector<std::string> t = run_icons_piece("e2e-calc-decision", std::string(R"({"variables": [{"name": "pick", "value": 1}],
            "root": {"type": "map", "children": [
            {"type": "calc", "title": "Choose", "calc": ")") + c.calc + R"("},
            {"type": "decision", "title": "D", "options": {"selection": "calculated", "path": "pick"},
             "children": [{"type": "display", "title": "P1"}, {"type": "display", "title": "P2"},
                          {"type": "display", "title": "P3"}]},
            {"type": "calc", "title": "After"}]}})", "wait 300\nquit\n");
        EXPECT_EQ(entered_titles(t, "P"), c.paths);
        EXPECT_GE(index_of(t, "enter 12 Calc \"After\""), 0);
    }
}

TEST(IconsEndToEnd, ADecisionRepeatsUntilItsConditionHolds) {
    // Each path counts; the condition is read before every path, so a condition true on
    // entry takes none.
    struct Case {
        int start;
        const char* paths;
    } cases[] = {{0, "P1 P2 P3 P1"}, {3, "P1"}, {4, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::string paths;
        for (int i = 1; i <= 3; ++i)
            paths += std::string(i > 1 ? ", " : "") + R"({"type": "calc", "title": "P)" + std::to_string(i) +
                     R"(", "calc": "count := count + 1"})";
        std::vector<std::string> t = run_icons_piece("e2e-until", R"({"variables": [{"name": "count", "value": )" +
            std::to_string(c.start) + R"(}], "root": {"type": "map", "children": [
            {"type": "decision", "title": "D", "options": {"repeat": "until_true", "until": "count >= 4"},
             "children": [)" + paths + R"(]}, {"type": "calc", "title": "After"}]}})", "wait 300\nquit\n");
        EXPECT_EQ(entered_titles(t, "P"), c.paths);
        EXPECT_GE(index_of(t, "enter 11 Calc \"After\""), 0);
    }
}

} // namespace
