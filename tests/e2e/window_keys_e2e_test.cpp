// Keys in the player's window on a real desktop (an X server of the test's own with a
// window manager): the desktop's keyboard layout set with setxkbmap and real key codes
// sent with xdotool. French and German keys, AltGr and dead keys reach the entry field
// once each as Windows-1252 characters, as the US layout and the player's own us-intl
// dead keys do; a key ends a loop until interrupted whose paths never wait; the key that
// answers a keypress response is not typed into the next question's field; keys that come
// to the window after a late focus-lost notice are typed, and keys typed while another
// window has the focus go there.
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr const char* kResuming = R"([{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";

class WindowKeys : public Desktop {
  protected:
    // The desktop's keyboard layout, set once the player's window is up: the layout of
    // xdotool's keyboard follows then as well.
    void set_layout(const std::string& layout) const {
        x("setxkbmap " + layout);
        for (int device = 2; device <= 12; ++device) x("setxkbmap -device " + std::to_string(device) + " " + layout);
    }
};

// Sends a window the FocusOut event that the X server sends when the keyboard focus leaves
// it, while the server's keyboard focus stays where it is: what the window sees when a
// focus change comes late, or a change away and back reaches it only in part. Xlib is
// opened at run time, and its event declared here by the layout of its focus-change
// event (the union of events is 24 longs), so that no header of its macros reaches the
// other tests compiled with this one.
bool send_focus_out(const std::string& display, const std::string& window) {
    struct FocusChange {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window;
        int mode;
        int detail;
    };
    union Event {
        FocusChange focus;
        long pad[24];
    };
    constexpr int kFocusOut = 10, kNotifyNormal = 0, kNotifyNonlinear = 3;
    constexpr long kFocusChangeMask = 1L << 21;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib) return false;
    auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto send_event = reinterpret_cast<int (*)(void*, unsigned long, int, long, Event*)>(dlsym(xlib, "XSendEvent"));
    auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(xlib, "XSync"));
    auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
    bool sent = false;
    if (open_display && send_event && sync && close_display) {
        if (void* d = open_display(display.c_str())) {
            Event e{};
            e.focus = {kFocusOut, 0, 0, d, std::stoul(window), kNotifyNormal, kNotifyNonlinear};
            sent = send_event(d, e.focus.window, 0, kFocusChangeMask, &e) != 0;
            sync(d, 0);
            close_display(d);
        }
    }
    dlclose(xlib);
    return sent;
}

// One question with an entry field whose any-entry response records the text.
std::string entry_piece() {
    return std::string(R"({"variables": [{"name": "Typed", "value": ""}], "root": {"type": "map", "options": {"menu_bar": false},
      "selectors": )") + kResuming + R"(, "children": [)" + stage_display + R"(,
        {"type": "interaction", "title": "Q", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": "Typed := EntryText",
           "options": {"any_entry": true, "branching": "exit"}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

// Key codes of the X server (evdev): 108 is the right Alt key, AltGr on the French and
// German layouts; "keydown 108 key N keyup 108" is AltGr with key N.
TEST_F(WindowKeys, EachLayoutsCharactersReachTheEntryFieldOnce) {
    struct Case {
        const char* layout;    // the desktop's
        const char* keyboard;  // the player's --keyboard
        const char* keys;      // xdotool's commands
        const char* entry;     // the entry, Windows-1252
    } cases[] = {
        // é è ç à on the digit row; AltGr+0 @ and AltGr+e €; the dead ^ then e; "été".
        {"fr", "us", "key 11 16 18 19 keydown 108 key 19 keyup 108 keydown 108 key 26 keyup 108 key 34 26 key 11 28 11",
         "\xe9\xe8\xe7\xe0@\x80\xea\xe9t\xe9"},
        // ü ß ä ö; z where the US layout has y; AltGr+q @ and AltGr+e €; the dead ´ then e.
        {"de", "us", "key 34 20 48 47 29 keydown 108 key 24 keyup 108 keydown 108 key 26 keyup 108 key 21 26",
         "\xfc\xdf\xe4\xf6z@\x80\xe9"},
        // Shift+2 is @; right Alt is Alt, whose keys type nothing into the field.
        {"us", "us", "key 38 11 shift+11 26 keydown 108 key 41 keyup 108 key 28", "a2@et"},
        // The player's own dead keys on the US layout: ' then e, Shift+' then u.
        {"us", "us-intl", "key 48 26 shift+48 30", "\xe9\xfc"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.layout) + ", --keyboard " + k.keyboard);
        const std::string dir = temp_dir("e2e-window-keys-layout");
        const std::string piece = make_piece(dir + "/intro.qpp", entry_piece());
        RunResult r = run_player(dir, {"--keyboard", k.keyboard, piece}, [&](int pid) {
            const HostWindow w = window_of(pid);
            wait_for_trace(pid, "Interaction \"Q\"");
            set_layout(k.layout);
            x("xdotool windowfocus --sync " + w.id);
            x(std::string("xdotool ") + k.keys + " key 36");
            wait_for_trace(pid, "Wait \"End\"");
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(user_values(dir + "/drive_c", 1), (std::vector<std::string>{k.entry}));
    }
    set_layout("us");
}

// "Press any key to start" over a loop whose path never waits: q ends it. The loop begins
// at a click, once the window shows (its turns fill the trace fast).
TEST_F(WindowKeys, AKeyEndsALoopUntilInterruptedWhosePathNeverWaits) {
    const std::string dir = temp_dir("e2e-window-keys-loop");
    const std::string piece = make_piece(
        dir + "/intro.qpp",
        std::string(R"({"variables": [{"name": "Turns", "value": 0}], "root": {"type": "map", "options": {"menu_bar": false},
      "selectors": )") + kResuming + R"(, "children": [)" + stage_display + R"(,
        {"type": "wait", "title": "Ready", "options": {"mouse": true}},
        {"type": "decision", "title": "Loop", "options": {"repeat": "until_interrupted"}, "children": [
          {"type": "calc", "title": "Count", "calc": "Turns := Turns + 1"}]},
        {"type": "calc", "title": "After", "calc": ""},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    bool turning = false, ended = false;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Wait \"Ready\"");
        TraceFollower tail(pid, true);
        x("xdotool mousemove --window " + w.id + " 300 300 click 1");
        turning = wait_for_event(pid, [&] { return tail.holds("Calc \"Count\""); });
        // A loop that the key does not end turns on, tracing each turn: fifty megabytes of
        // its trace (hundreds of thousands of turns) are far more than a key takes to arrive.
        TraceFollower after_key(pid, true);
        x("xdotool windowfocus --sync " + w.id + " key 24");
        wait_for_event(pid, [&] {
            ended = ended || after_key.holds("Calc \"After\"");
            return ended || after_key.followed() > 50'000'000;
        });
    });
    ASSERT_TRUE(turning);
    EXPECT_TRUE(ended);
}

// Q1 answered by y, then the city typed into Q2's field.
TEST_F(WindowKeys, TheKeyThatAnsweredAResponseIsNotTypedIntoTheNextField) {
    const std::string dir = temp_dir("e2e-window-keys-answer");
    const std::string piece = make_piece(
        dir + "/intro.qpp",
        std::string(R"({"variables": [{"name": "City", "value": ""}], "root": {"type": "map", "options": {"menu_bar": false},
      "selectors": )") + kResuming + R"(, "children": [)" + stage_display + R"(,
        {"type": "interaction", "title": "Q1", "children": [
          {"type": "calc", "title": "y", "response": 6, "options": {"branching": "exit"}}]},
        {"type": "interaction", "title": "Q2", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": "City := EntryText",
           "options": {"any_entry": true, "branching": "exit"}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q1\"");
        x("xdotool windowfocus --sync " + w.id + " key y");
        wait_for_trace(pid, "Interaction \"Q2\"");
        x("xdotool type --delay 30 Amsterdam");
        x("xdotool key Return");
        wait_for_trace(pid, "Wait \"End\"");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 1), (std::vector<std::string>{"Amsterdam"}));
}

// The desktop says the window lost the focus while the X server still sends it the keys
// (its keyboard focus never left): the keys typed after the notice are the window's and
// reach the entry field, the Return that answers too.
TEST_F(WindowKeys, KeysThatComeAfterALateFocusLostNoticeAreTyped) {
    const std::string dir = temp_dir("e2e-window-keys-late-focus");
    const std::string piece = make_piece(dir + "/intro.qpp", entry_piece());
    bool sent = false;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool windowfocus --sync " + w.id);
        x("xdotool type --delay 30 ab");
        sent = send_focus_out(xserver.display(), w.id);
        wait_for_trace(pid, "[win] focus lost");
        x("xdotool type --delay 30 cd");
        x("xdotool key Return");
        wait_for_trace(pid, "Wait \"End\"");
    });
    ASSERT_TRUE(sent);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 1), (std::vector<std::string>{"abcd"}));
    EXPECT_NE(r.err.find("[win] focus gained by a key"), std::string::npos) << r.err;
}

// The focus goes to another client's window (xev's) and back: the keys typed meanwhile
// go to that window, not to the entry field; the keys typed once the focus is back do.
TEST_F(WindowKeys, KeysTypedWhileAnotherWindowHasTheFocusGoThere) {
    if (access("/usr/bin/xev", X_OK) != 0) GTEST_SKIP() << "/usr/bin/xev is not installed";
    const std::string dir = temp_dir("e2e-window-keys-other-focus");
    const std::string piece = make_piece(dir + "/intro.qpp", entry_piece());
    const std::string other_log = dir + "/other.txt";
    std::string other_pid;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool windowfocus --sync " + w.id);
        x("xdotool type --delay 30 ab");
        other_pid = x("xev -event keyboard -event focus > " + other_log + " & echo $!");
        std::string other;
        wait_for_event(pid, [&] {
            std::istringstream ids(x("xdotool search --onlyvisible --name '^Event Tester$'"));
            return static_cast<bool>(ids >> other);
        });
        x("xdotool windowfocus --sync " + other);
        wait_for_trace(pid, "[win] focus lost");
        x("xdotool type --delay 30 xy");
        // The other window took the keys.
        wait_for_event(pid, [&] { return read_file(other_log).find("keysym 0x79, y") != std::string::npos; });
        x("xdotool windowfocus --sync " + w.id);
        wait_for_event(pid, [&] {
            const std::string trace = trace_so_far(pid);
            return trace.find("[win] focus gained", trace.find("[win] focus lost")) != std::string::npos;
        });
        x("xdotool type --delay 30 cd");
        x("xdotool key Return");
        wait_for_trace(pid, "Wait \"End\"");
    });
    if (!other_pid.empty()) kill(std::stoi(other_pid), SIGTERM);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(other_log).find("keysym 0x78, x"), std::string::npos);
    EXPECT_EQ(user_values(dir + "/drive_c", 1), (std::vector<std::string>{"abcd"}));
    EXPECT_EQ(r.err.find("[win] focus gained by a key"), std::string::npos) << r.err;
}

} // namespace
