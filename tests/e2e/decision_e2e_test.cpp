// Decisions end to end: a loop "until interrupted" that a click on the stage or a key ends,
// whether its path waits in a timed Wait or never waits at all, also when the script ends
// soon after the click; the turns it took and the turn it ended at read from the user
// records file after the run.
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

// Turns counts the paths taken; Ended keeps Turns as the loop ended. A Wait for a key
// keeps the piece from ending before the script quits, so that its run is saved.
std::string loop_piece(const std::string& path) {
    return std::string(R"({"variables": [{"name": "Turns", "value": 0}, {"name": "Ended", "value": -1}],
      "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
        "children": [)") + stage_display + R"(,
        {"type": "decision", "title": "Loop", "options": {"repeat": "until_interrupted"}, "children": [
          {"type": "map", "title": "Path", "children": [{"type": "calc", "title": "Count", "calc": "Turns := Turns + 1"})" +
           path + R"(]}]},
        {"type": "calc", "title": "After", "calc": "Ended := Turns"},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

std::string stage_piece() {
    return std::string(R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)") +
           stage_display + R"(, {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

// A script's click 300 pixels right of and below the stage's corner, where the stage lies
// in a run of the stage alone; empty, with the failure said, where it cannot be found.
std::string click_on_stage() {
    const std::string stage_dir = temp_dir("e2e-decision-stage");
    const std::string stage = make_piece(stage_dir + "/intro.qpp", stage_piece());
    const std::vector<Shot> where = run_stage_script(stage_dir, stage, "wait 100\nscreenshot\nquit\n", 1);
    if (where.size() != 1 || where[0].x < 0) {
        ADD_FAILURE() << "the stage was not found";
        return "";
    }
    return "click " + std::to_string(where[0].x + 300) + " " + std::to_string(where[0].y + 300);
}

// Runs the loop piece with the script and answers the turns taken, once the loop ended and
// took no path after it did; -1, with the failure said, where the run did not end so.
long turns_when_ended(const std::string& dir, const std::string& piece, const std::string& script) {
    const RunResult r =
        run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_HEADLESS_CPU_SECONDS=20"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 2);
    if (r.exit_code != 0 || values.size() != 2) {
        ADD_FAILURE() << "the run kept " << values.size() << " values";
        return -1;
    }
    EXPECT_EQ(values[1], values[0]);
    return std::stol(values[0]);
}

TEST(DecisionEndToEnd, AClickOnTheStageEndsALoopUntilInterrupted) {
    const struct {
        const char* name;
        std::string path;
        bool waits;
    } cases[] = {
        // A quarter of a second a turn: the click at 1.6 s ends the sixth or the seventh
        // (the first starts once the piece is up).
        {"a path that waits", R"(, {"type": "wait", "title": "Tick", "options": {"time": 0.25}})", true},
        // The calculation's real time passes on the script's clock.
        {"a path that never waits", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-decision-interrupted");
        const std::string piece = make_piece(dir + "/intro.qpp", loop_piece(c.path));
        const std::string click = click_on_stage();
        ASSERT_FALSE(click.empty());
        // The quit falls due long after the click. A loop the click does not end runs
        // into the processor-time guard instead.
        const long turns = turns_when_ended(dir, piece, "wait 1600\n" + click + "\nwait 600000\nquit\n");
        if (c.waits) {
            EXPECT_GE(turns, 6);
            EXPECT_LE(turns, 7);
        } else {
            EXPECT_GT(turns, 0);
        }
    }
}

// "Press any key to start": a letter, Space or Esc ends the loop, whose path waits or
// not. A loop the key does not end runs on until the quit, and After never runs.
TEST(DecisionEndToEnd, AKeyEndsALoopUntilInterrupted) {
    const struct {
        const char* name;
        std::string path;
    } paths[] = {{"a path that waits", R"(, {"type": "wait", "title": "Tick", "options": {"time": 0.25}})"},
                 {"a path that never waits", ""}};
    for (const auto& p : paths) {
        for (const char* key : {"q", "Space", "Esc"}) {
            SCOPED_TRACE(std::string(p.name) + ", key " + key);
            const std::string dir = temp_dir("e2e-decision-key");
            const std::string piece = make_piece(dir + "/intro.qpp", loop_piece(p.path));
            EXPECT_GT(turns_when_ended(dir, piece, std::string("wait 500\nkey ") + key + "\nwait 3000\nquit\n"), 0);
        }
    }
}

// The script's input reaches a loop that never waits as it would reach a waiting player:
// a click ends the loop although the script, and with it the run, ends 300 ms later.
TEST(DecisionEndToEnd, AClickEndsALoopThatNeverWaitsSoonBeforeTheScriptEnds) {
    const std::string click = click_on_stage();
    ASSERT_FALSE(click.empty());
    const std::string dir = temp_dir("e2e-decision-click-late");
    const std::string piece = make_piece(dir + "/intro.qpp", loop_piece(""));
    EXPECT_GT(turns_when_ended(dir, piece, "wait 500\n" + click + "\nwait 300\n"), 0);
}

} // namespace
