// A long search, end to end: the Find window shows its list and progress while the first
// slice of its search keeps the player busy and answers its Pause button there (headless,
// with a script); in a window of a real desktop, Ctrl+Break typed with xdotool ends a
// foreground search early, and characters typed through the desktop that Windows-1252
// lacks reach an entry field as "?".
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr int kPages = 8000;
// Every third page holds the word. A pattern with "?" makes the search compare at every
// character, and its 64 leading ones make each comparison take 65 characters before it
// fails: a search of the whole book then takes several times the processor time that any
// test below lets the player run for, in the plain build as in the sanitized one, while a
// page still takes a few milliseconds, so that input is looked at often.
constexpr int kPagesFound = kPages / 3;
const std::string kPattern = std::string(64, '?') + "z?bra";

// A Framework of long pages, each showing three times a variable's 30,000 characters; its
// Navigate icon opens the Find window with the pattern, which waits for its Find button.
// `before` comes first in the root.
std::string long_book(const std::string& before) {
    std::string big;
    while (big.size() < 30000) big += "the quick brown fox jumps over the lazy dog ";
    big.resize(30000);
    std::string pages;
    for (int i = 1; i <= kPages; ++i) {
        const std::string text = i == 1 ? R"("The first page")"
                                        : R"([{"expr": "Big", "number": 2000}, {"expr": "Big", "number": 2001},
                                              {"expr": "Big", "number": 2002})" + std::string(i % 3 == 0 ? R"(, " zebra"])" : "]");
        pages += std::string(i > 1 ? "," : "") + R"({"type": "display", "title": "Page )" + std::to_string(i) +
                 R"(", "graphics": {"elements": [{"text": {"rect": [40, 40, 600, 80], "text": )" + text + "}}]}}";
    }
    return R"({"variables": [{"name": "Big", "value": ")" + big + R"("}, {"name": "Found", "value": -1},
        {"name": "Percent", "value": -1}],
      "root": {"type": "map", "title": "Book", "options": {"find_window_rect": [300, 200, 630, 470]},
        "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
        "children": [)" + stage_display + before + R"(,
          {"type": "framework", "title": "Pages",
           "list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\")" + kPattern +
           R"(\"", "find_what": "text"}}],
           "children": [)" + pages + "]}]}}";
}

// Where the Find window stands on the stage of a headless run, and its buttons' centres.
constexpr int kFindLeft = 300, kFindTop = 200, kFindRight = 668, kFindBottom = 468;
constexpr int kFindButtonX = 331, kPauseX = 459, kButtonsY = 446;
// The Pause button's face, the list's entries and the progress label.
struct Area {
    int l, t, r, b;
};
constexpr Area kPause{441, 440, 479, 453};
constexpr Area kList{313, 290, 640, 428};
constexpr Area kProgress{600, 230, 656, 246};

int dark(const Shot& s, const Area& a) {
    int n = 0;
    for (int y = a.t; y < a.b; ++y)
        for (int x = a.l; x < a.r; ++x) n += s.at(x, y) == 0x000000u;
    return n;
}

bool same(const Shot& a, const Shot& b, const Area& area) {
    for (int y = area.t; y < area.b; ++y)
        for (int x = area.l; x < area.r; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

std::string click(int stage_x, int stage_y, const Shot& at) {
    return "click " + std::to_string(at.x + stage_x) + " " + std::to_string(at.y + stage_y) + "\n";
}

// The first slice of a search lasts two seconds of the player's busy time. Meanwhile the
// Find window lists the pages found so far, and Pause pressed half a second in is
// answered at once: the search then stands still, its button offering to resume it, until
// Resume lets it go on.
TEST(LongSearch, PauseInTheFirstSliceIsAnsweredAtOnceAndTheWindowShowsTheSearchMeanwhile) {
    const std::string dir = temp_dir("e2e-window-find-pause");
    const std::string piece = make_piece(dir + "/intro.qpp", long_book(""));
    // Where the stage lies on the screen, from a first run (of its own records) that only
    // looks.
    const std::vector<Shot> first = run_stage_script(temp_dir("e2e-window-find-look"), piece, "wait 2000\nscreenshot\nquit\n", 1);
    ASSERT_EQ(first.size(), 1u);
    const Shot& idle = first[0];
    ASSERT_GE(idle.x, 0);
    // The Find window waits with its pattern, nothing listed, Pause disabled.
    EXPECT_EQ(idle.at(kFindButtonX, kButtonsY - 5), 0xC0C0C0u);
    EXPECT_EQ(dark(idle, kList), 0);
    EXPECT_EQ(dark(idle, kPause), 0);
    const std::string script = "wait 2000\n" + click(kFindButtonX, kButtonsY, idle) + "wait 500\nscreenshot\nwait 200\n" +
                               click(kPauseX, kButtonsY, idle) + "wait 300\nscreenshot\nwait 2500\nscreenshot\n" +
                               click(kPauseX, kButtonsY, idle) + "wait 3000\nscreenshot\nquit\n";
    const std::vector<Shot> shots = run_stage_script(dir, piece, script, 4);
    ASSERT_EQ(shots.size(), 4u);
    const Shot &searching = shots[0], &paused = shots[1], &still = shots[2], &resumed = shots[3];
    // Half a second in, the pages found so far are listed and the progress shows.
    EXPECT_GT(dark(searching, kList), 50);
    EXPECT_GT(dark(searching, kProgress), 5);
    EXPECT_GT(dark(searching, kPause), 20);
    // Paused: the button changed its text and stays enabled, and for two and a half
    // seconds nothing of the window moves.
    EXPECT_FALSE(same(searching, paused, kPause));
    EXPECT_GT(dark(paused, kPause), 20);
    EXPECT_TRUE(same(paused, still, Area{kFindLeft, kFindTop, kFindRight, kFindBottom}));
    // Resumed, the search goes on: the list and its scroll bar change, and the button
    // reads Pause again.
    EXPECT_FALSE(same(still, resumed, kList));
    EXPECT_FALSE(same(still, resumed, kPause));
}

// The long book whose first icon searches it in the foreground, keeping the player busy,
// and then waits.
std::string searching_book() {
    return long_book(std::string(R"(,
        {"type": "calc", "title": "Look", "calc": "Found := FindText(\")") + kPattern + R"(\", 0, 0, 0, 0)\rPercent := SearchPercentComplete"},
        {"type": "wait", "title": "End", "options": {"key": true}})");
}

// The search broke off early: fewer pages found than hold the word, the progress short of
// 100.
void expect_broken_off(const std::string& drive_c) {
    const std::vector<std::string> values = user_values(drive_c, 3);
    ASSERT_EQ(values.size(), 3u);
    const int found = std::stoi(values[1]), percent = std::stoi(values[2]);
    EXPECT_GE(found, 0);
    EXPECT_LT(found, kPagesFound);
    EXPECT_GE(percent, 0);
    EXPECT_LT(percent, 100);
}

// The script's Ctrl+Break, a chord of two keys, ends the search: the break key is seen
// held though the Ctrl key before it waits in the queue.
TEST(LongSearch, CtrlBreakEndsAForegroundSearchEarly) {
    const std::string dir = temp_dir("e2e-long-search-break");
    const std::string piece = make_piece(dir + "/intro.qpp", searching_book());
    RunResult r = run_script(dir, "wait 500\nkey Ctrl+Break\nwait 600000\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Wait \"End\""), std::string::npos) << r.err;
    expect_broken_off(dir + "/drive_c");
}

// The desktop's windowed player, with the trace of the kernel's icons.
class WindowFind : public Desktop {};

// In a window, Ctrl+Pause typed on the desktop is the break: the search ends early and the
// piece goes on to its next icon.
TEST_F(WindowFind, CtrlBreakEndsAForegroundSearchEarly) {
    const std::string dir = temp_dir("e2e-window-find-break");
    const std::string piece = make_piece(dir + "/intro.qpp", searching_book());
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Calc \"Look\"");
        x("xdotool windowfocus --sync " + w.id + " key ctrl+Pause");
        wait_for_trace(pid, "Wait \"End\"");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Wait \"End\""), std::string::npos) << r.err;
    expect_broken_off(dir + "/drive_c");
}

// The dark pixels of an image inside a rectangle, and the rightmost column holding one
// (-1: none).
struct Ink {
    int count = 0, right = -1;
};
Ink ink(const Image& image, int l, int t, int r, int b) {
    Ink k;
    for (int y = std::max(t, 0); y < std::min(b, image.height); ++y)
        for (int xx = std::max(l, 0); xx < std::min(r, image.width); ++xx)
            if (image.at(xx, y) == 0x000000u) {
                ++k.count;
                k.right = std::max(k.right, xx);
            }
    return k;
}

// The topmost row of the active caption's colour at least 250 pixels long: the caption of
// the Find window, the active window.
PixelRun caption_row(const Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int xx = 0; xx < image.width;) {
            int end = xx;
            while (end < image.width && image.at(end, y) == 0x000080u) ++end;
            if (end - xx >= 250) return PixelRun{end - xx, xx, end, y};
            xx = end > xx ? end : xx + 1;
        }
    return PixelRun{};
}

// In a window, the Find window shows the pages its search finds while the first slice
// runs, in the order found ("Page 3", "Page 6", "Page 9", "Page 12": the fourth title is the
// widest, where in title order the first four are alike, such as "Page 12" to "Page 21"),
// and its Pause button, pressed meanwhile, answers. The slice lasts two seconds: a capture
// that a loaded machine finishes later may show the list already in title order, and the
// player is then run again, a few times at most, for one that comes in time.
TEST_F(WindowFind, TheFindWindowShowsItsFirstSliceAsItGoesAndPauses) {
    const std::string piece = make_piece(temp_dir("e2e-window-find-slice") + "/intro.qpp", long_book(""));
    Ink first, fourth;
    bool resumable = false, in_time = false;
    for (int run = 0; run < 4 && !in_time; ++run) {
        const std::string dir = temp_dir("e2e-window-find-slice-" + std::to_string(run));
        RunResult r = run_player(dir, {piece}, [&](int pid) {
            wait_for_trace(pid, "Navigate \"Search\"");
            const HostWindow w = window_of(pid);
            // The Find window's caption, once it shows: the buttons and the list lie at
            // fixed places below its left end; the list's entries are 18 pixels apart.
            PixelRun caption;
            wait_for_event(pid, [&] {
                caption = caption_row(capture(w, dir + "/seen.png"));
                return caption.length > 0;
            });
            const int left = caption.left, top = caption.y;
            auto at = [&](int dx, int dy) { return " " + std::to_string(left + dx) + " " + std::to_string(top + dy); };
            auto entry = [&](const Image& image, int n) { return ink(image, left + 8, top + 90 + 18 * n, left + 200, top + 102 + 18 * n); };
            auto pause_button = [&](const Image& image) { return ink(image, left + 137, top + 234, left + 175, top + 248); };
            const Ink idle_pause = pause_button(capture(w, dir + "/before.png"));
            const auto clicked = std::chrono::steady_clock::now();
            x("xdotool mousemove --window " + w.id + at(27, 242) + " click 1");
            wait_for_event(pid, [&] {
                const Image seen = capture(w, dir + "/first.png");
                first = entry(seen, 0);
                fourth = entry(seen, 3);
                return fourth.count > 10;
            });
            in_time = std::chrono::steady_clock::now() - clicked < std::chrono::milliseconds(1900);
            x("xdotool mousemove --window " + w.id + at(155, 242) + " click 1");
            // Paused, the button reads Resume and stays enabled.
            wait_for_event(pid, [&] {
                resumable = pause_button(capture(w, dir + "/paused.png")).count > idle_pause.count + 20;
                return resumable;
            });
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_GT(fourth.count, 10);
        EXPECT_TRUE(resumable);
    }
    ASSERT_TRUE(in_time) << "no capture came within the first slice";
    EXPECT_GT(first.count, 10);
    EXPECT_LT(first.right, fourth.right);
}

// Characters typed through the desktop reach an entry field as their Windows-1252 codes,
// and those that Windows-1252 lacks (a Cyrillic letter, a CJK ideograph) as "?".
TEST_F(WindowFind, TypedCharactersOutsideWindows1252ArriveAsQuestionMarks) {
    const std::string dir = temp_dir("e2e-window-find-typed");
    const std::string piece = make_piece(dir + "/intro.qpp", std::string(R"({"variables": [{"name": "Typed", "value": ""}],
      "root": {"type": "map", "title": "Typing", "options": {"menu_bar": false},
        "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
        "children": [)") + stage_display + R"(,
        {"type": "interaction", "title": "Q", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": "Typed := EntryText", "options": {"branching": "exit", "any_entry": true}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    // Each character gets a key of its own before the player starts, and the test waits
    // until the server shows the mapping: a key that xdotool mapped for one press only
    // could be taken back before a busy player has read what it typed. The keys are ones
    // the server leaves without symbols, none of them a modifier (a key of the modifier
    // map would hold a modifier down while it types).
    const std::pair<int, const char*> keys[] = {
        {93, "eacute"}, {97, "EuroSign"}, {103, "leftdoublequotemark"}, {120, "Cyrillic_zhe"}, {132, "U65E5"}};
    std::string mapping = "xmodmap";
    for (const auto& [code, keysym] : keys) mapping += " -e 'keycode " + std::to_string(code) + " = " + keysym + "'";
    x(mapping);
    ASSERT_TRUE(wait_for_event(getpid(), [&] {
        const std::string table = x("xmodmap -pke");
        return table.find("keycode 120 = Cyrillic_zhe") != std::string::npos && table.find("keycode 132 = U65E5") != std::string::npos;
    }));
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool windowfocus --sync " + w.id);
        x("xdotool key --delay 40 C a f eacute EuroSign leftdoublequotemark Cyrillic_zhe U65E5 space e n d Return");
        wait_for_trace(pid, "Wait \"End\"");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u) << r.err;
    EXPECT_EQ(values[0], "Caf\xe9\x80\x93?? end");
}

}  // namespace
