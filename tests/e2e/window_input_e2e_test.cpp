// Real input in a real window (an X server of the test's own, the user's clicks and keys
// sent with xdotool): a click ends a loop "until interrupted" whose path waits, a click
// made while an Interaction's display comes in with a transition is judged when the
// transition ends, and Ctrl+Q typed into the Find window quits.
#include "e2e_support.h"
#include "stage_shot.h"
#include "xvfb/xserver.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

// What the user does, given the player's process and its X server; run_program calls a
// plain function, which takes them from here.
struct User {
    std::string display;
    void (*act)(int pid) = nullptr;
    bool ended_by_itself = false;
};
User user;

// Waits while the player runs until its trace holds `text`, for at most a minute: each
// step of the piece comes within moments, one that has not come by then does not come.
bool traced_within_a_minute(int pid, const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    return wait_for_event(pid, [&] {
               return trace_so_far(pid).find(text) != std::string::npos || std::chrono::steady_clock::now() > give_up;
           }) &&
           trace_so_far(pid).find(text) != std::string::npos;
}

// The player's window with `name` in its title (its main window: the piece's own title,
// or none), or empty.
std::string window_of(int pid, const std::string& name) {
    const std::string found = command_output("DISPLAY=" + user.display + " xdotool search --onlyvisible --pid " +
                                             std::to_string(pid) + (name.empty() ? "" : " --name '" + name + "'") +
                                             " 2>/dev/null");
    return found.substr(0, found.find('\n'));
}

std::string window_within_a_minute(int pid, const std::string& name) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string window;
    while (still_running(pid) && (window = window_of(pid, name)).empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return window;
}

// A click of the left button at a point of the stage, in the window's own coordinates.
void click_stage(const std::string& window, int x, int y) {
    command_output("DISPLAY=" + user.display + " xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click 1 2>/dev/null");
}

void act_and_end(int pid) {
    user.ended_by_itself = false;
    if (traced_within_a_minute(pid, "[shell] message loop\n") && user.act) user.act(pid);
    // The player that has not ended by itself a minute later gets its signal.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (still_running(pid) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    user.ended_by_itself = !still_running(pid);
    if (!user.ended_by_itself) kill(pid, SIGTERM);
}

class WindowInput : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool, which clicks and types for the user, is not installed";
        std::string error;
        ASSERT_TRUE(xserver.start("1280x1024x24", &error)) << error;
        user.display = xserver.display();
    }
    RunResult run(const std::string& dir, const std::string& piece, void (*act)(int pid)) {
        user.act = act;
        const std::vector<std::string> env = {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                              "QUILLORA_TRACE=shell,kernel", "SDL_AUDIODRIVER=dummy",
                                              "ASAN_OPTIONS=detect_leaks=0"};
        return run_program({player_path(), piece}, env, run_bound_ms, act_and_end);
    }
    xvfb::XServer xserver;
};

const char* root = R"("selectors": [{"selector": "0x020004F0", "value": 3}])";

// A loop until interrupted whose path waits a quarter of a second; the piece quits after it.
std::string loop_piece() {
    return std::string(R"({"root": {"type": "map", )") + root + R"(, "children": [)" + stage_display + R"J(,
        {"type": "decision", "title": "Loop", "options": {"repeat": "until_interrupted"}, "children": [
          {"type": "wait", "title": "Tick", "options": {"time": 0.25}}]},
        {"type": "calc", "title": "After", "calc": "Quit(0)"}]}})J";
}

TEST_F(WindowInput, AClickEndsALoopWhosePathWaits) {
    const std::string dir = temp_dir("e2e-window-loop");
    const std::string piece = make_piece(dir + "/intro.qpp", loop_piece());
    RunResult r = run(dir, piece, [](int pid) {
        // The loop has turned a few times.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        if (!wait_for_event(pid, [&] {
                const std::string trace = trace_so_far(pid);
                size_t turns = 0;
                for (size_t at = trace.find("Wait \"Tick\""); at != std::string::npos; at = trace.find("Wait \"Tick\"", at + 1))
                    ++turns;
                return turns >= 6 || std::chrono::steady_clock::now() > give_up;
            }) ||
            std::chrono::steady_clock::now() > give_up)
            return;
        const std::string window = window_within_a_minute(pid, "");
        if (!window.empty()) click_stage(window, 300, 300);
    });
    EXPECT_NE(r.err.find("Calc \"After\""), std::string::npos) << r.err;
    EXPECT_TRUE(user.ended_by_itself) << r.err;
}

// An Interaction whose display dissolves in over two seconds, a hot spot over the whole
// stage; the piece quits when the hot spot's response runs.
std::string dissolving_piece() {
    return std::string(R"({"root": {"type": "map", )") + root + R"(, "children": [)" + stage_display + R"J(,
        {"type": "interaction", "title": "Q", "options": {"transition": 20, "transition_duration": 2},
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#FFFFFF"}, {"rect": [50, 50, 590, 430]}]},
         "children": [
          {"type": "calc", "title": "Pick", "response": 3, "calc": "Quit(0)", "options": {"area": [0, 0, 640, 480]}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})J";
}

TEST_F(WindowInput, AClickDuringATransitionIsJudgedWhenItEnds) {
    const std::string dir = temp_dir("e2e-window-transition");
    const std::string piece = make_piece(dir + "/intro.qpp", dissolving_piece());
    RunResult r = run(dir, piece, [](int pid) {
        if (!traced_within_a_minute(pid, "Interaction \"Q\"")) return;
        const std::string window = window_within_a_minute(pid, "");
        if (!window.empty()) click_stage(window, 320, 240);
    });
    EXPECT_NE(r.err.find("Calc \"Pick\""), std::string::npos) << r.err;
    EXPECT_TRUE(user.ended_by_itself) << r.err;
}

// The Find window opens as the book's first page is entered.
std::string find_piece() {
    return std::string(R"({"root": {"type": "map", )") + root + R"(, "children": [)" + stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "navigate", "title": "Open", "options": {"kind": "find", "search": "\"zebra\""}}],
         "children": [{"type": "display", "title": "Page", "graphics": {"elements": [
            {"text": {"rect": [40, 40, 400, 80], "text": "A zebra at the zoo"}}]}}]}]}})";
}

TEST_F(WindowInput, CtrlQTypedIntoTheFindWindowQuits) {
    const std::string dir = temp_dir("e2e-window-find-keys");
    const std::string piece = make_piece(dir + "/intro.qpp", find_piece());
    RunResult r = run(dir, piece, [](int pid) {
        if (!traced_within_a_minute(pid, "Navigate \"Open\"")) return;
        const std::string window = window_within_a_minute(pid, "Find");
        if (window.empty()) return;
        command_output("DISPLAY=" + user.display + " xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
    });
    EXPECT_TRUE(user.ended_by_itself) << r.err;
    EXPECT_EQ(r.err.find("session ends"), std::string::npos) << r.err;
}

} // namespace
