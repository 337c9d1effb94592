// System functions of calculations end to end: pieces made by the builder whose attached
// calculations call them run headless; the user records file and the screenshots show
// what they did.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// A calculation icon titled `title` with the lines.
std::string calc_icon(const std::string& title, const std::vector<std::string>& lines) {
    // The title goes into the JSON as it stands, so it must hold no quote or backslash; only the
    // calculation lines are escaped.
    std::string out = R"({"type": "calc", "title": ")" + title + R"(", "calc": [)";
    // Lines need the escaping because they quote texts and icon titles: GoTo(IconID@"Go") has to
    // reach the builder with its inner quotes intact. An empty list leaves an empty calc array.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? ", \"" : "\"") + escaped(lines[i]) + "\"";
    return out + "]}";
}

// A piece that keeps its user records, with the variables (each "unset" at first) and
// the icons of its root Map after the stage display.
std::string piece_json(const std::vector<std::string>& variables, const std::string& icons,
                       const std::string& root_extra = "") {
    // The start value "unset" tells a variable that was never assigned from one that a calculation
    // set to 0 or to an empty text.
    std::string vars;
    for (size_t i = 0; i < variables.size(); ++i)
        vars += std::string(i ? ", " : "") + R"({"name": ")" + variables[i] + R"(", "value": "unset"})";
    // root_extra is pasted before "selectors" and must end with a comma when it is not empty;
    // icons follows a comma, so it must hold at least one icon. The stage display comes first in
    // the flow because read_shot finds the origin by its colour.
    return R"({"variables": [)" + vars + R"(], "root": {"type": "map", "title": "Intro", )" + root_extra +
           R"("selectors": [{"selector": 33555208, "value": 1}], "children": [)" + std::string(stage_display) + ", " +
           icons + "]}}";
}

// What a run leaves behind: its folder, the process result, and the user variables in the order
// the piece declares them.
struct Outcome {
    std::string dir;
    RunResult result;
    std::vector<std::string> values;
};

// Builds the piece, runs it to its end and only then reads the records. It checks nothing itself,
// since a gtest ASSERT cannot leave a function that returns a value; callers look at the exit code
// and the number of values before they index them. Each caller passes a folder name of its own,
// which keeps the records of the runs apart.
Outcome run_piece(const std::string& name, const std::string& json, size_t variables, const std::string& script) {
    Outcome run;
    run.dir = temp_dir(name);
    const std::string piece = make_piece(run.dir + "/intro.qpp", json);
    run.result = run_script(run.dir, script, {piece}, {"QUILLORA_DRIVE_C=" + run.dir + "/drive_c"}, "kernel");
    run.values = user_values(run.dir + "/drive_c", variables);
    return run;
}

// Each call runs in a calculation icon of its own and stores its answer in its own variable; the
// answers are compared as text once the run has ended.
TEST(PlayerSystemFunctions, CallsAnswerInATable) {
    struct Case {
        std::string call;
        std::string result;
    };
    // All cases share one run and execute in table order, so a call that changes state can be felt
    // by those below it. RGB keeps red in the low byte: blue 255 gives 255 * 65536 = 16711680, and
    // RGB(256, 1, 0) gives green's 1 * 256 alone, where adding the red 256 on top would give 512.
    // A bar is appended where the answer is empty, so the stored text is "|". Icon ids are not
    // known here, so they are compared inside the expression, which answers 1 when they match.
    const std::vector<Case> cases = {
        {"RGB(255, 0, 0)", "255"},
        {"RGB(0, 0, 255)", "16711680"},
        {"RGB(256, 1, 0)", "256"},
        {"Application()", "COA "},
        {"OldStyleScrollBars()", "1"},
        {"Beep()", "0"},
        {"BackDoor(1, 7)", "3"},
        {"BackDoor(2)", "3"},
        {"BackDoor(1)", "0"},
        {"BackDoor(1, 1)", "1"},
        {"BackDoor(99)", "0"},
        {"BackDoor(14)", "0"},
        {"BackDoor(6)", "-1"},
        {"BackDoor(6, 5000)", "1"},
        {"BackDoor(7)", "0"},
        {"BackDoor(8) ^ \"|\"", "|"},
        {"BackDoor(5, 100) ^ \"|\"", "|"},
        {"BackDoor(11, 1)", "1"},
        {"BackDoor(3, IconID@\"Stage\")", "0"},
        {"PageContaining(IconID@\"Inside\", IconID@\"Book\") = IconID@\"Page 1\"", "1"},
        {"PageContaining(IconID@\"Inside\") = IconID@\"Page 1\"", "1"},
        {"PageContaining(IconID@\"Page 1\") = IconID@\"Page 1\"", "1"},
        {"PageContaining(IconID@\"Stage\")", "0"},
        {"PageContaining(IconID@\"Inside\", IconID@\"Stage\")", "0"},
        {"Overlapping(IconID@\"Stage\", IconID@\"Corner\")", "1"},
        {"Overlapping(IconID@\"Stage\", IconID@\"Book\")", "0"},
        {"GetProperty(\"Gauge\", \"value\") ^ \"|\"", "|"},
        {"SetProperty(\"Gauge\", \"value\", \"3\")", "0"},
        {"CloseWindow(\"Gauge\")", "0"},
        {"Keywords(IconID@\"Book\")", "tour guide"},
        {"Keywords(IconID@\"Page 1\")", "first"},
        {"Keywords(IconID@\"Stage\") ^ \"|\"", "|"},
        {"Keywords(0) ^ \"|\"", "|"},
    };
    std::vector<std::string> names;
    // The square lies wholly inside the 640 x 480 stage, which is what makes Overlapping answer 1
    // for Stage and Corner.
    std::string icons = R"({"type": "display", "title": "Corner", "graphics": {"elements": [
        {"fill_color": "#00FF00"}, {"rect": [600, 440, 640, 480]}]}})";
    // Case i writes variable v(i + 1), so values[i] belongs to cases[i]. The first icon, "Case 1",
    // holds v1 := RGB(255, 0, 0).
    for (size_t i = 0; i < cases.size(); ++i) {
        names.push_back("v" + std::to_string(i + 1));
        icons += ", " + calc_icon("Case " + std::to_string(i + 1), {names.back() + " := " + cases[i].call});
    }
    // Book stands after the cases in the flow, yet they can already name it and its pages, because
    // IconID@ finds an icon by its title.
    icons += R"(, {"type": "framework", "title": "Book", "keywords": ["tour", "guide"],
        "children": [{"type": "map", "title": "Page 1", "keywords": ["first"],
        "children": [{"type": "calc", "title": "Inside", "calc": "x := 1"}]}]})";
    // Inside assigns x, so x is declared too, but last: in front it would shift each answer away
    // from its case.
    names.push_back("x");
    const Outcome run = run_piece("e2e-sysfunc-table", piece_json(names, icons), names.size(), "wait 1000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.values.size(), names.size()) << run.result.err;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.values[i], cases[i].result) << cases[i].call;
}

// Checks the answer of Eval and EvalAssign together with the status and message they leave, then
// two runs outside the table: a calculation-only function in a Wait's time, and a text that
// evaluates itself.
TEST(PlayerSystemFunctions, EvalCompilesAndRunsTypedExpressions) {
    // Each case: the call, then what EvalStatus and EvalMessage said after it.
    struct Case {
        std::string call;
        // Answer, space, EvalStatus, space and the quoted EvalMessage, joined into one text.
        // Eval("2 + 3") gives "5 0 ''"; a failed call has an empty answer, so its text begins with
        // the space before the status.
        std::string result;
    };
    // The order matters: the last case reads the x that EvalAssign("x := 1") set further up. "11"
    // there is the answer 1 followed by x, also 1. With "," as the decimal sign, "1,5" is read as
    // 1.5 and arguments are parted by semicolons, so RGB(1; 2; 3) is 1 + 2 * 256 + 3 * 65536 =
    // 197121.
    const std::vector<Case> cases = {
        {"Eval(\"2 + 3\")", "5 0 ''"},
        {"Eval(\"x := 1\")", " 12 'Improper assignment.'"},
        {"EvalAssign(\"x := 1\") ^ x", "11 0 ''"},
        {"Eval(\"1 + (2\")", " 8 'A right parenthesis ')' is missing.'"},
        {"EvalAssign(\"y := 1,5\", \",\") ^ y", "1.51.5 0 ''"},
        {"Eval(\"RGB(1; 2; 3)\", \",\")", "197121 0 ''"},
        {"Eval(\"GoTo(0)\")", "0 0 ''"},
        {"Eval(\"x -- a comment\")", "1 0 ''"},
    };
    // These five come before the case variables, so case i is found at values[i + 5]; "outside" is
    // values[2] and "deep" is values[4]. A name added here moves both the offset and those
    // indexes.
    std::vector<std::string> names{"x", "y", "outside", "w", "deep"};
    std::string icons;
    for (size_t i = 0; i < cases.size(); ++i) {
        names.push_back("v" + std::to_string(i + 1));
        icons += std::string(i ? ", " : "") +
                 calc_icon("Case " + std::to_string(i + 1),
                           {names.back() + " := " + cases[i].call + " ^ \" \" ^ EvalStatus ^ \" '\" ^ EvalMessage ^ \"'\""});
    }
    // A Wait's time is no calculation icon's: a calculation-only function fails to compile.
    icons += R"(, {"type": "wait", "title": "Pause", "options": {"time": "Eval(\"GoTo(0)\") + 0.1"}})";
    // Must come straight after the Wait and before the next Eval, which would overwrite the status
    // that the Wait's time expression left.
    icons += ", " + calc_icon("After", {"outside := EvalStatus"});
    // A text that evaluates itself stops when the value stack is full, and the run goes on.
    icons += ", " + calc_icon("Itself", {"w := \"Eval(w)\"", "deep := Eval(w) ^ \" \" ^ EvalStatus"});
    const Outcome run = run_piece("e2e-sysfunc-eval", piece_json(names, icons), names.size(), "wait 1500\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.values.size(), names.size()) << run.result.err;
    EXPECT_EQ(run.values[2], "30") << "a calculation-only function outside a calculation icon";
    // An empty answer, the joining space, then the status 0 of the outermost Eval, the last one to
    // finish.
    EXPECT_EQ(run.values[4], " 0") << "the innermost call fails, the outer ones end well";
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.values[i + 5], cases[i].result) << cases[i].call;
}

// A jump to the icon's own id, to 2 or to 0 leaves the calculation running, so "self" is set. The
// jump to Target ends it at once: "after" stays unset and Skipped is passed over.
TEST(PlayerSystemFunctions, GoToJumpsToAnotherIconAndGoesOnForItsOwn) {
    const std::string icons =
        calc_icon("Go", {"runs := runs ^ \"g\"", "GoTo(IconID@\"Go\")", "GoTo(2)", "GoTo(0)", "self := 1",
                         "GoTo(IconID@\"Target\")", "after := 1"}) +
        ", " + calc_icon("Skipped", {"skipped := 1"}) + ", " + calc_icon("Target", {"target := 1"}) +
        R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    // Declared in the order of the expected values below.
    const std::vector<std::string> names{"runs", "self", "after", "skipped", "target"};
    const Outcome run = run_piece("e2e-sysfunc-goto", piece_json(names, icons), names.size(), "wait 1000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // "unsetg" holds a single g, so Go ran once; a GoTo that started its own icon over would have
    // appended another.
    ASSERT_EQ(run.values, (std::vector<std::string>{"unsetg", "1", "unset", "unset", "1"})) << run.result.err;
}

// "seen" grows by one letter in each pass through Begin, and "mark" is set just before the
// restart, so both show whether the old run's values were carried over.
TEST(PlayerSystemFunctions, RestartBeginsTheRunAfresh) {
    const std::string icons = calc_icon("Begin", {"seen := seen ^ \"b\""}) +
                              R"(, {"type": "wait", "title": "Hold", "options": {"key": true}}, )" +
                              calc_icon("Again", {"mark := 1", "Restart()", "after := 1"});
    const std::vector<std::string> names{"seen", "mark", "after"};
    // The first wait brings the piece to Hold, Space lets it on to Restart, and the second wait
    // gives the fresh run time to reach Hold. No further key is sent, so there is only one
    // restart.
    const Outcome run = run_piece("e2e-sysfunc-restart", piece_json(names, icons), names.size(),
                              "wait 500\nkey Space\nwait 500\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // The values below would look the same if Space had never ended Hold; this trace line is what
    // proves that the restart took place.
    EXPECT_EQ(count(trace_lines(run.result.err, "kernel"), "posted action 3"), 1u) << run.result.err;
    // The fresh run took the initial values again and waits at Hold once more.
    EXPECT_EQ(run.values, (std::vector<std::string>{"unsetb", "unset", "unset"})) << run.result.err;
}

TEST(PlayerSystemFunctions, InitializeGivesVariablesTheirInitialValuesBack) {
    // Initialize(x) names one variable; the bare Initialize() then resets the rest, including
    // "kept", which had just been given a value. z is assigned after both and shows that the
    // calculation ran on to its end.
    const std::string icons = calc_icon("Reset", {"x := 5", "y := 6", "Initialize(x)", "kept := y", "y := 7",
                                                  "Initialize()", "z := 1"});
    const std::vector<std::string> names{"x", "y", "kept", "z"};
    const Outcome run = run_piece("e2e-sysfunc-initialize", piece_json(names, icons), names.size(), "wait 500\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.values, (std::vector<std::string>{"unset", "unset", "unset", "1"})) << run.result.err;
}

// Two pieces that differ only in the FlushKeys call. The key is pressed before the flow reaches
// the Wait, so it has to stay queued to end it, and "passed" tells whether the flow got beyond
// that Wait.
TEST(PlayerSystemFunctions, PressKeyEndsAKeyWaitAndFlushKeysDropsTypedKeys) {
    const std::string wait_key = R"({"type": "wait", "title": "Key", "options": {"key": true}})";
    const std::string pressed = calc_icon("Press", {"PressKey(\"a\")"}) + ", " + wait_key + ", " +
                                calc_icon("Passed", {"passed := 1"}) + R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    const std::vector<std::string> names{"passed"};
    const Outcome press = run_piece("e2e-sysfunc-presskey", piece_json(names, pressed), 1, "wait 500\nquit\n");
    ASSERT_EQ(press.result.exit_code, 0) << press.result.err;
    EXPECT_EQ(press.values, (std::vector<std::string>{"1"})) << press.result.err;
    // FlushKeys empties the engine's key queue: the key pressed before it ends no Wait.
    const std::string flushed = calc_icon("Press", {"PressKey(\"a\")", "FlushKeys()"}) + ", " + wait_key + ", " +
                                calc_icon("Passed", {"passed := 1"}) + R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    const Outcome flush = run_piece("e2e-sysfunc-flushkeys", piece_json(names, flushed), 1, "wait 500\nquit\n");
    ASSERT_EQ(flush.result.exit_code, 0) << flush.result.err;
    // The run is still held at the Wait titled Key when the script quits.
    EXPECT_EQ(flush.values, (std::vector<std::string>{"unset"})) << flush.result.err;
}

// The stage's origin on the screen of a run of the piece.
Shot first_shot(const std::string& name, const std::string& json, const std::string& script) {
    const std::string dir = temp_dir(name);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    // The script is placed straight before the screenshot command, so it must be empty or end with
    // a line break.
    RunResult r = run_script(dir, script + "screenshot " + dir + "/shot.png\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    // EXPECT and not ASSERT, because the function returns a value. If the stage colour is not
    // found, the shot comes back with x at -1, which callers have to check before they read
    // points.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_shot(dir + "/shot.png");
}

// The arguments are top, then left: MoveWindow(100, 200) puts the stage's origin at x 200, y 100.
TEST(PlayerSystemFunctions, MoveWindowPutsTheClientAreaAtLeftAndTop) {
    const std::string icons = calc_icon("Move", {"MoveWindow(100, 200)"});
    const Shot shot = first_shot("e2e-sysfunc-move", piece_json({}, icons), "wait 500\n");
    EXPECT_EQ(shot.x, 200);
    EXPECT_EQ(shot.y, 100);
}

// Width comes first, then height. The window is moved beforehand so that the origin is known and
// there is screen to look at around it.
TEST(PlayerSystemFunctions, ResizeWindowSizesTheClientArea) {
    const std::string icons = calc_icon("Size", {"MoveWindow(100, 200)", "ResizeWindow(320, 240)"});
    const Shot shot = first_shot("e2e-sysfunc-resize", piece_json({}, icons), "wait 500\n");
    // Points are read relative to the origin, so the checks below mean nothing unless it is right.
    ASSERT_EQ(shot.x, 200);
    // The last pixel inside 320 x 240; the two points after it lie just past the right and the
    // bottom edge.
    EXPECT_EQ(shot.at(319, 239), kStage);
    EXPECT_NE(shot.at(321, 100), kStage);
    EXPECT_NE(shot.at(100, 241), kStage);
}

// The first argument of a shape is its line width, and fill and frame are state that holds until
// it is set again. The shapes belong to the icon whose calculation drew them, so erasing Draw
// takes them all away.
TEST(PlayerSystemFunctions, ShapesAreDrawnWithTheDrawingStateAndGoWithTheirIcon) {
    const std::string icons =
        calc_icon("Draw", {"SetFrame(0)", "SetFill(1, RGB(255, 0, 0))", "Box(0, 10, 10, 60, 60)",
                           "SetFill(1, RGB(0, 0, 255))", "Circle(0, 100, 10, 160, 70)", "SetFill(0)",
                           "SetFrame(1, RGB(0, 255, 0))", "Line(1, 200, 10, 260, 70)", "Line(1, 340, 10, 280, 70)",
                           "Line(1, 380, 10, 440, 70)", "Line(-1, 380, 10, 440, 70)", "SetMode(5)",
                           "Box(2, 460, 10, 520, 70)", "lx := LastX", "ly := LastY"}) +
        R"(, {"type": "wait", "title": "Look", "options": {"key": true}},
            {"type": "erase", "title": "Clear", "options": {"icons": [{"icon": "Draw", "kind": 10}]}},
            {"type": "wait", "title": "Stop", "options": {"key": true}})";
    const std::string dir = temp_dir("e2e-sysfunc-shapes");
    const std::string piece = make_piece(dir + "/intro.qpp", piece_json({"lx", "ly"}, icons));
    // The first shot is taken while Look waits; Space ends it, the Erase icon runs, and the second
    // shot is taken at Stop.
    RunResult r = run_script(dir, "wait 500\nscreenshot " + dir + "/drawn.png\nkey Space\nwait 500\nscreenshot " + dir +
                                      "/erased.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // LastX and LastY give the second corner of the last shape, Box(2, 460, 10, 520, 70).
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"520", "70"}));
    const Shot drawn = read_shot(dir + "/drawn.png");
    ASSERT_GE(drawn.x, 0);
    struct Point {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    // The line points are midpoints: from (340, 10) to (280, 70) the middle is (310, 40). The line
    // drawn again with width -1 leaves white and not the stage's colour. x 461 falls within the
    // two-pixel frame that starts at 460, and the inside stays stage because SetFill(0) is still
    // in force.
    const Point points[] = {
        {"the filled box", 30, 30, 0xFF0000},
        {"the box has no frame", 10, 30, 0xFF0000},
        {"the oval's centre", 130, 40, 0x0000FF},
        {"outside the oval's corner", 101, 11, kStage},
        {"a line from the top left", 230, 40, 0x00FF00},
        {"a line from the top right", 310, 40, 0x00FF00},
        {"the erased line", 410, 40, 0xFFFFFF},
        {"the framed box after the erasing line", 461, 40, 0x00FF00},
        {"inside the framed box", 490, 40, kStage},
    };
    for (const Point& p : points) EXPECT_EQ(drawn.at(p.x, p.y), p.colour) << p.what;
    const Shot erased = read_shot(dir + "/erased.png");
    // The same points again: wherever a shape was, the white line included, the stage must show
    // once more.
    for (const Point& p : points) EXPECT_EQ(erased.at(p.x, p.y), kStage) << p.what;
}

// The button goes down during the one-second Wait, so it is already held when Drag starts. The box
// runs from the press at (150, 120) to the pointer, limited to the rect 100, 100, 300, 200.
TEST(PlayerSystemFunctions, DrawBoxLetsTheUserDragOutAClampedBox) {
    const std::string icons =
        calc_icon("Early", {"early := DrawBox(2, 0, 0, 10, 10)"}) +
        R"(, {"type": "wait", "title": "Timed", "options": {"time": 1}}, )" +
        calc_icon("Drag", {"DrawBox(2, 100, 100, 300, 200)"}) +
        ", " + calc_icon("Read", {"lx := LastX", "ly := LastY"}) +
        R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    const std::string json = piece_json({"early", "lx", "ly"}, icons);
    // Mouse commands take screen positions, so a first run of the same piece finds where the stage
    // lies; the second run is expected to place it there too.
    const Shot where = first_shot("e2e-sysfunc-drawbox-where", json, "");
    ASSERT_GE(where.x, 0);
    auto at = [&](int x, int y) { return std::to_string(where.x + x) + " " + std::to_string(where.y + y); };
    const std::string dir = temp_dir("e2e-sysfunc-drawbox");
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    // The 1500 ms outlast the Wait, so both moves reach DrawBox. The second goes to (400, 300),
    // beyond the limits, and the band is shot before the button is released.
    RunResult r = run_script(dir, "wait 200\ndown " + at(150, 120) + "\nwait 1500\nmove " + at(200, 150) + "\nmove " +
                                      at(400, 300) + "\nwait 100\nscreenshot " + dir + "/band.png\nup " + at(400, 300) +
                                      "\nwait 300\nscreenshot " + dir + "/made.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Early ran with the button up and answered 0. The corner is clamped from (400, 300) to (300,
    // 200).
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"0", "300", "200"})) << r.err;
    const Shot band = read_shot(dir + "/band.png");
    const Shot made = read_shot(dir + "/made.png");
    // The rubber band inverts the stage along the clamped box; the box made is framed in
    // the drawing state's black.
    EXPECT_NE(band.at(150, 160), kStage);
    EXPECT_EQ(band.at(225, 160), kStage);
    // Left, right and top edge of the box from (150, 120) to (300, 200), then its unfilled inside,
    // then a point the pointer passed the limits to reach.
    EXPECT_EQ(made.at(150, 160), 0x000000u);
    EXPECT_EQ(made.at(299, 160), 0x000000u);
    EXPECT_EQ(made.at(225, 120), 0x000000u);
    EXPECT_EQ(made.at(225, 160), kStage);
    EXPECT_EQ(made.at(350, 250), kStage);
    EXPECT_EQ(made.at(5, 5), kStage) << "a DrawBox with the button up draws nothing";
}

// WaitMouseUp holds its calculation while the button is down (the box after it is not
// drawn yet), returns on the release, and the run goes on stepping: the timed Wait after
// it ends. With the button up it returns at once.
TEST(PlayerSystemFunctions, WaitMouseUpReturnsOnTheRelease) {
    const std::string icons =
        calc_icon("Early", {"early := WaitMouseUp()"}) +
        R"(, {"type": "wait", "title": "Timed", "options": {"time": 1}}, )" +
        calc_icon("Hold", {"WaitMouseUp()", "SetFrame(0)", "SetFill(1, RGB(255, 0, 0))", "Box(0, 10, 10, 60, 60)"}) +
        R"(, {"type": "wait", "title": "After", "options": {"time": 1}}, )" + calc_icon("Later", {"later := 1"}) +
        R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    const std::string json = piece_json({"early", "later"}, icons);
    const Shot where = first_shot("e2e-sysfunc-waitmouseup-where", json, "");
    ASSERT_GE(where.x, 0);
    // Away from the box at (10, 10) to (60, 60), whose colour the shots are tested for.
    const std::string press = std::to_string(where.x + 300) + " " + std::to_string(where.y + 300);
    const std::string dir = temp_dir("e2e-sysfunc-waitmouseup");
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    // The press comes during Timed, and by the first shot, 2200 ms in, Hold is waiting inside
    // WaitMouseUp. The last 1500 ms outlast the one-second Wait named After, so Later gets to run.
    RunResult r = run_script(dir, "wait 200\ndown " + press + "\nwait 2000\nscreenshot " + dir + "/held.png\nup " +
                                      press + "\nwait 300\nscreenshot " + dir + "/released.png\nwait 1500\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"0", "1"})) << r.err;
    EXPECT_EQ(read_shot(dir + "/held.png").at(30, 30), kStage);
    EXPECT_EQ(read_shot(dir + "/released.png").at(30, 30), 0xFF0000u);
}

// Each case plays the same eleven minutes and counts the "run saved" lines of the engine trace.
TEST(PlayerSystemFunctions, SaveRecordsSavesOnceOrOnAScheduleThatReplacesTheOldOne) {
    // Eleven virtual minutes; the saves the quit makes are counted by a run that asks for
    // none. A schedule's first save comes at once.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        // Saves beyond those made at the quit. The schedule of five minutes gives 3, at about 0, 5
        // and 10 minutes; a one-minute schedule left running beside it would add many more.
        size_t saves;
    } cases[] = {
        {"none", {"x := 1"}, 0},
        {"once", {"SaveRecords(0)"}, 1},
        {"every five minutes", {"SaveRecords(1)", "SaveRecords(5)"}, 3},
    };
    // Set by the case "none", which must therefore stay first in the table: the later cases
    // subtract it.
    size_t at_quit = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string icons = calc_icon("Save", c.lines) + R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
        const std::string dir = temp_dir(std::string("e2e-sysfunc-save-") + (c.saves == 0 ? "none" : c.saves == 1 ? "once" : "five"));
        const std::string piece = make_piece(dir + "/intro.qpp", piece_json({"x"}, icons));
        RunResult r = run_script(dir, "wait 660000\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "engine");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const size_t saves = count(trace_lines(r.err, "engine"), "run saved");
        if (c.saves == 0) at_quit = saves;
        else EXPECT_EQ(saves - at_quit, c.saves) << r.err;
    }
}

// A display whose graphics hold a side x side bitmap of 24-bit pixels.
std::string picture_display(const std::string& title, int side, int x) {
    // Builds side rows of side pixels, all in one colour. At three bytes a pixel, side 8 comes to
    // 192 bytes and side 100 to 30000, which is what separates the small pictures from the large
    // one.
    std::string rows;
    for (int r = 0; r < side; ++r) {
        rows += r ? ", [" : "[";
        for (int c = 0; c < side; ++c) rows += c ? ", \"#C08040\"" : "\"#C08040\"";
        rows += "]";
    }
    return R"({"type": "display", "title": ")" + title + R"(", "graphics": {"elements": [{"bitmap": {"pixels": [)" +
           rows + R"(], "at": [)" + std::to_string(x) + R"(, 300]}}]}})";
}

// Preload answers how many icons it loaded: Shots gives 4, the Map and its three Displays, and
// Outer gives 5, counting the Framework, its entry pane, the page and the page's Display. The
// Decision gives 0, and Big, which does not fit the budget, gives -1.
TEST(PlayerSystemFunctions, PreloadCountsTheIconsItLoads) {
    // Shots: a Map of three Displays. Outer: a Map holding a Framework with an entry pane
    // and a page that is a Map with a Display. Choice: a Decision with a Display. Big: a
    // Map with a Display whose graphics are larger than what is left of a tight budget.
    const std::string shots = R"({"type": "map", "title": "Shots", "children": [)" + picture_display("S1", 8, 0) + ", " +
                              picture_display("S2", 8, 20) + ", " + picture_display("S3", 8, 40) + "]}";
    const std::string outer = R"({"type": "map", "title": "Outer", "children": [{"type": "framework", "title": "Book",
        "children": [{"type": "map", "title": "P1", "children": [)" + picture_display("P1 shot", 8, 60) + R"(]}],
        "list3": [)" + picture_display("Entry", 8, 80) + R"(]}]})";
    const std::string choice = R"({"type": "decision", "title": "Choice", "children": [)" + picture_display("C1", 8, 100) + "]}";
    const std::string big = R"({"type": "map", "title": "Big", "children": [)" + picture_display("Large", 100, 120) + "]}";
    // BackDoor(7, n) shifts the budget by n and answers the new one. Two large cuts bring it to
    // its floor, so "low" is that floor, and adding 65536 + 3000 leaves 3000 bytes beyond the
    // reserve, too few for Big's 30000. The last call raises the budget again for the rest of the
    // run. The maps to load stand behind Stop, so only Preload touches them.
    const std::string icons =
        calc_icon("Load", {"a := Preload(IconID@\"Shots\")", "b := Preload(IconID@\"Outer\")",
                           "c := Preload(IconID@\"Choice\")", "e := Preload(IconID@\"Shots\", 0)", "f := Preload(0)",
                           "BackDoor(5, 0)", "BackDoor(7, -2000000000)", "low := BackDoor(7, -2000000000)",
                           "high := BackDoor(7, 65536 + 3000) - low",
                           "d := Preload(IconID@\"Big\")", "BackDoor(7, 200000000)"}) +
        R"(, {"type": "wait", "title": "Stop", "options": {"key": true}}, )" + shots + ", " + outer + ", " + choice + ", " + big;
    // Not the order of assignment: "low" and "high" come last so that they can be checked on their
    // own and then cut off.
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "low", "high"};
    Outcome run = run_piece("e2e-sysfunc-preload", piece_json(names, icons), names.size(), "wait 500\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        // The budget held at what is in use, then 3000 bytes beyond the reserve.
    EXPECT_GT(std::stoll(run.values[6]), 0);
    // 65536 + 3000, the whole rise, which shows that "low" was the floor and not a budget still
    // below it.
    EXPECT_EQ(run.values[7], "68536");
    run.values.resize(6);
    EXPECT_EQ(run.values, (std::vector<std::string>{"4", "5", "0", "-1", "4", "0"})) << run.result.err;
}

TEST(PlayerSystemFunctions, ZoomRectLeavesTheScreenAsItWas) {
    // The zoom's rectangles invert the screen and are drawn again to go: after it the
    // screen is the one a piece without it shows.
    const std::string wait_key = R"(, {"type": "wait", "title": "Stop", "options": {"key": true}})";
    // The reference piece has the same icons but for the call, and its shot is taken after 1000
    // ms, just as the later shot of the zoom run is: 150 + 850.
    const Shot plain = first_shot("e2e-sysfunc-zoom-plain", piece_json({}, calc_icon("Still", {"Beep()"}) + wait_key), "wait 1000\n");
    const std::string dir = temp_dir("e2e-sysfunc-zoom");
    const std::string piece = make_piece(dir + "/intro.qpp", piece_json({}, calc_icon("Zoom", {"ZoomRect(320, 240)"}) + wait_key));
    RunResult r = run_script(dir, "wait 150\nscreenshot " + dir + "/mid.png\nwait 850\nscreenshot " + dir + "/after.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shot mid = read_shot(dir + "/mid.png");
    const Shot after = read_shot(dir + "/after.png");
    // Compared first, so that shots of different widths stop the test before their pixels are
    // compared.
    ASSERT_EQ(after.image.width, plain.image.width);
    // The whole screen is compared, not just the stage, because the rectangles may run outside it.
    EXPECT_TRUE(after.image.rgb == plain.image.rgb);
    EXPECT_FALSE(mid.image.rgb == plain.image.rgb) << "the frames show while the zoom runs";
}

} // namespace
