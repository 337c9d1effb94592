// What a learner or a kiosk does in the player's window on a real desktop: an X server of
// the test's own (Xvfb, 800 x 600) with a window manager (openbox), the user's clicks and
// keys sent with xdotool into the player's window. A click ends a loop "until interrupted"
// whose path waits; a click made while an Interaction's display comes in with a transition
// is judged when the transition ends; each step of a transition is presented as it is
// drawn; Ctrl+Q quits while the Find window is open; the About box opened from the
// window's system menu stays up.
//
// A step that must not happen is bounded by a later event of the piece's own (the loop's
// further turns, a later click's response), never by the clock: each test ends however
// slow the machine is, and fails when the player does the wrong thing.
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

class WindowLearner : public Desktop {
  protected:
    // The player's shown window once it has presented a picture, focused.
    std::string focused_window(int pid) const {
        const std::string id = window_of(pid).id;
        if (!id.empty()) x("xdotool windowfocus --sync " + id);
        return id;
    }

    // The screen's pixels of the window's client area, as the user sees them.
    Image capture_window(const std::string& window, const std::string& png) const { return capture(geometry(window), png); }

    // A click of the left button at a point of the window's client area (the stage's
    // point, for a piece without a menu bar).
    void click(const std::string& window, int cx, int cy) const {
        x("xdotool mousemove --window " + window + " " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
    }

    // Runs the player on the piece while `during` acts on it (given its process id); a
    // player still running then is ended as a desktop's shut-down ends it. Whether it had
    // ended by itself goes to `*ended`.
    RunResult run_piece(const std::string& dir, const std::string& piece, std::function<void(int)> during,
                        bool* ended = nullptr) const {
        current = [during, ended](int pid) {
            during(pid);
            if (ended) *ended = !still_running(pid);
            kill(pid, SIGTERM);
        };
        return run_program({player_path(), piece}, env(dir), run_bound_ms, [](int pid) { current(pid); });
    }
};

// How many times the trace so far holds `text`.
size_t times_traced(int pid, const std::string& text) {
    const std::string trace = trace_so_far(pid);
    size_t n = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
    return n;
}

const char* root = R"("selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";

// A loop until interrupted whose path waits a quarter of a second; after it, a Calc and a
// Wait for a key.
std::string kiosk_loop_piece() {
    return std::string(R"({"root": {"type": "map", "title": "Kiosk", "options": {"menu_bar": false}, )") + root +
           R"(, "children": [)" + stage_display + R"J(,
        {"type": "decision", "title": "Loop", "options": {"repeat": "until_interrupted"}, "children": [
          {"type": "wait", "title": "Tick", "options": {"time": 0.25}}]},
        {"type": "calc", "title": "After", "calc": ""},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})J";
}

// "Click anywhere to start": a real click ends the loop while its path waits. The loop
// that ignores the click turns on; forty more turns (ten seconds of waiting) are far more
// than a click takes to arrive.
TEST_F(WindowLearner, AClickEndsALoopUntilInterruptedWhosePathWaits) {
    const std::string dir = temp_dir("e2e-learner-loop");
    const std::string piece = make_piece(dir + "/intro.qpp", kiosk_loop_piece());
    size_t turns_at_click = 0;
    RunResult r = run_piece(dir, piece, [&](int pid) {
        const std::string window = focused_window(pid);
        wait_for_event(pid, [&] { return times_traced(pid, "Wait \"Tick\"") >= 3; });
        turns_at_click = times_traced(pid, "Wait \"Tick\"");
        click(window, 300, 300);
        wait_for_event(pid, [&] {
            return times_traced(pid, "Calc \"After\"") > 0 || times_traced(pid, "Wait \"Tick\"") > turns_at_click + 40;
        });
    });
    ASSERT_GE(turns_at_click, 3u) << r.err;
    EXPECT_NE(r.err.find("Calc \"After\""), std::string::npos) << r.err;
}

// Whether the window shows the whole white panel of the dissolving pieces, less the
// Interaction's button and hot spot.
bool shows_whole_panel(const Image& seen) {
    if (seen.width < 640) return false;
    for (int py = 50; py < 430; py += 4)
        for (int px = 50; px < 590; px += 4)
            if (seen.at(px, py) != 0xFFFFFFu && !(px >= 100 && px < 200 && py >= 100 && py < 130) &&
                !(px >= 300 && px < 400 && py >= 300 && py < 350))
                return false;
    return true;
}

// An Interaction whose display dissolves in over two seconds after a Wait for a key, with
// a button and a hot spot; either response leaves the Interaction.
std::string dissolving_piece() {
    return std::string(R"({"variables": [{"name": "Picked", "value": 0}],
      "root": {"type": "map", "title": "Quiz", "options": {"menu_bar": false}, )") +
           root + R"(, "children": [)" + stage_display + R"J(,
        {"type": "wait", "title": "Ready", "options": {"key": true}},
        {"type": "interaction", "title": "Q", "options": {"transition": 20, "transition_duration": 2},
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#FFFFFF"}, {"rect": [50, 50, 590, 430]}]},
         "children": [
          {"type": "calc", "title": "Button", "response": 7, "calc": "Picked := Picked + 1",
           "options": {"style": 6, "area": [100, 100, 200, 130], "branching": "exit"}},
          {"type": "calc", "title": "Spot", "response": 3, "calc": "Picked := Picked + 10",
           "options": {"area": [300, 300, 400, 350], "branching": "exit"}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})J";
}

// A click on the button while the display comes in is kept and judged when the transition
// ends. A later click on the hot spot, made once the dissolve has shown its last step,
// takes the Interaction when the first click was lost.
TEST_F(WindowLearner, AClickDuringATransitionIsJudgedWhenItEnds) {
    const std::string dir = temp_dir("e2e-learner-transition");
    const std::string piece = make_piece(dir + "/intro.qpp", dissolving_piece());
    bool during_transition = false;
    RunResult r = run_piece(dir, piece, [&](int pid) {
        const std::string window = focused_window(pid);
        wait_for_trace(pid, "Wait \"Ready\"");
        const size_t before = times_traced(pid, "[win] present");
        x("xdotool key --window " + window + " space");
        // The dissolve shows its first steps, and the click comes while it goes on.
        wait_for_event(pid, [&] { return times_traced(pid, "[win] present") >= before + 2; });
        click(window, 150, 115);
        during_transition = times_traced(pid, "response ") == 0;
        // The dissolve is over once the window shows the whole white panel, or the click
        // was judged (and the Interaction's display may be gone with it).
        wait_for_event(pid, [&] {
            if (trace_so_far(pid).find("Wait \"End\"") != std::string::npos) return true;
            return shows_whole_panel(capture_window(window, dir + "/seen.png"));
        });
        click(window, 350, 325);
        wait_for_trace(pid, "Wait \"End\"");
    });
    ASSERT_TRUE(during_transition) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 1), std::vector<std::string>{"1"}) << r.err;
}

// How many pictures the window presented while the screen's refresh that ran the
// transition drew: between the first refresh traced after the line holding `from` and the
// refresh after it (none when either is missing). The display that comes after the
// transition is drawn by that next refresh, and its picture goes to the window whenever
// the window next presents, which on a loaded machine may be before the next icon starts
// as well as after.
size_t transition_presents(int pid, const std::string& from) {
    const std::string trace = trace_so_far(pid);
    const std::string refresh = "[screen] refresh";
    const size_t at = trace.find(from);
    const size_t begin = at == std::string::npos ? std::string::npos : trace.find(refresh, at);
    const size_t end = begin == std::string::npos ? std::string::npos : trace.find(refresh, begin + 1);
    if (end == std::string::npos) return 0;
    const std::string part = trace.substr(begin, end - begin);
    size_t n = 0;
    for (size_t p = part.find("[win] present"); p != std::string::npos; p = part.find("[win] present", p + 1)) ++n;
    return n;
}

// A display that dissolves in over two seconds after a Wait for a key, and one drawn at
// once after it: the dissolve runs as the second display comes, before it is drawn.
std::string dissolving_display() {
    return std::string(R"({"root": {"type": "map", "title": "Panel", "options": {"menu_bar": false}, )") + root +
           R"(, "children": [)" + stage_display + R"J(,
        {"type": "wait", "title": "Ready", "options": {"key": true}},
        {"type": "display", "title": "Panel", "options": {"transition": 20, "transition_duration": 2},
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#FFFFFF"}, {"rect": [50, 50, 590, 430]}]}},
        {"type": "display", "title": "Mark",
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#000000"}, {"rect": [300, 220, 340, 260]}]}},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})J";
}

// Each of the dissolve's four steps reaches the window as a picture of its own, the last
// one too before the display after it is drawn over it, however long a step takes to
// draw. (Each present holds a picture that differs from the one shown before it: a present
// with nothing changed sends nothing and is not traced.) The player runs on, or is held up
// once the display after the transition is drawn, as a loaded machine holds it up: the
// window then presents that display while it is held up, before the next icon starts.
TEST_F(WindowLearner, EveryStepOfATransitionIsPresentedAsAPictureOfItsOwn) {
    struct HoldCase {
        const char* name;
        const char* stop_after;  // the trace line the player stops itself after, or none
    };
    const HoldCase cases[] = {
        {"running on", nullptr},
        {"held up after the display that follows", "[kernel] leave 10 Display \"Mark\""},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-learner-steps");
        const std::string piece = make_piece(dir + "/intro.qpp", dissolving_display());
        std::vector<std::string> environment = env(dir, ",screen");
        if (c.stop_after) environment.push_back(std::string("QUILLORA_TRACE_STOP=") + c.stop_after);
        size_t presents = 0;
        current = [&](int pid) {
            const std::string window = focused_window(pid);
            wait_for_trace(pid, "Wait \"Ready\"");
            x("xdotool key --window " + window + " space");
            if (c.stop_after) {
                wait_for_event(pid, [&] { return stopped(pid) || !still_running(pid); });
                // Longer than the window waits between the presents of a player that is
                // busy, so that its next look at the queue presents what it drew.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(pid, SIGCONT);
            }
            wait_for_trace(pid, "Wait \"End\"");
            presents = transition_presents(pid, "Display \"Mark\"");
            kill(pid, SIGTERM);
        };
        const RunResult r = run_program({player_path(), piece}, environment, run_bound_ms, [](int pid) { current(pid); });
        EXPECT_EQ(presents, 4u) << r.err;
    }
}

// A book whose pages open the Find window as they are entered; the page waits at an
// Interaction with a hot spot beside the window.
std::string learner_find_piece() {
    return std::string(R"({"root": {"type": "map", "title": "Book", "options": {"menu_bar": false}, )") + root +
           R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Pages",
         "list3": [{"type": "navigate", "title": "Open", "options": {"kind": "find", "search": "\"zebra\"",
                    "find_what": "text"}}],
         "children": [{"type": "map", "title": "Page", "children": [
           {"type": "display", "title": "Words", "graphics": {"elements": [
             {"text": {"rect": [40, 40, 280, 80], "text": "A zebra at the zoo"}}]}},
           {"type": "interaction", "title": "Q", "children": [
             {"type": "calc", "title": "Spot", "response": 3, "calc": "", "options": {"area": [20, 300, 200, 460]}}]}]}]}]}})";
}

// Ctrl+Q typed while the Find window is the active window quits the piece (the About box
// shows in its closing mode; the click after the key closes it). The click, on the page's
// hot spot, is answered only by a player that did not quit.
TEST_F(WindowLearner, CtrlQQuitsWhileTheFindWindowIsActive) {
    const std::string dir = temp_dir("e2e-learner-find-keys");
    const std::string piece = make_piece(dir + "/intro.qpp", learner_find_piece());
    bool ended = false;
    RunResult r = run_piece(dir, piece, [&](int pid) {
        const std::string window = focused_window(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        // The Find window opens beside the stage as the active window, and shows.
        wait_for_event(pid, [&] {
            const Image seen = capture_window(window, dir + "/seen.png");
            return std::max(longest_run(seen, 0x000080u).length, longest_run(seen, 0x808080u).length) >= 200;
        });
        x("xdotool key --window " + window + " ctrl+q");
        click(window, 100, 400);
        wait_for_event(pid, [&] { return trace_so_far(pid).find("Calc \"Spot\"") != std::string::npos; });
    }, &ended);
    EXPECT_TRUE(ended) << r.err;
    EXPECT_EQ(r.err.find("Calc \"Spot\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("session ends"), std::string::npos) << r.err;
}

// The widest rectangle the window presented after the trace's first line holding `after`
// (each present names the size of its first rectangle; bands of a picture span its width).
int widest_present_after(int pid, const std::string& after) {
    const std::string trace = trace_so_far(pid);
    const size_t from = trace.find(after);
    if (from == std::string::npos) return 0;
    int widest = 0;
    std::istringstream lines(trace.substr(from));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("[win] present ");
        const size_t rect = line.find("rect", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || rect == std::string::npos) continue;
        const size_t size = line.find(' ', rect);
        if (size != std::string::npos) widest = std::max(widest, std::atoi(line.c_str() + size + 1));
    }
    return widest;
}

// In the demo, whose title page animates and sounds, the About box opened from the window's
// system menu (Alt, then Left from the menu bar to the system menu, then its letter) is
// drawn and shown over the title until its own timer closes it: the window presents a
// picture as wide as the box, where the title's animation presents only small ones. A box
// that closed as it opened is never presented while the title goes on presenting.
TEST_F(WindowLearner, TheDemosAboutBoxFromTheSystemMenuShows) {
    const std::string dir = temp_dir("e2e-learner-about");
    const std::string piece = std::string(QUILLORA_BINARY_DIR) + "/demo.qpp";
    int widest = 0;
    RunResult r = run_piece(dir, piece, [&](int pid) {
        const std::string window = focused_window(pid);
        wait_for_trace(pid, "Wait \"Look at the title\"");
        x("xdotool key --window " + window + " alt");
        x("xdotool key --window " + window + " Left");
        x("xdotool key --window " + window + " a");
        wait_for_trace(pid, "[shell] about box");
        const size_t shown = times_traced(pid, "[win] present");
        wait_for_event(pid, [&] {
            widest = widest_present_after(pid, "[shell] about box");
            return widest >= 500 || times_traced(pid, "[win] present") > shown + 200;
        });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(widest, 500) << r.err;
}

} // namespace
