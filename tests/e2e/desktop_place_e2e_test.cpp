// Where the player's window shows on the desktop, on screens of three sizes: a stage as
// large as the screen starts full screen and leaves it into a window that fits; a stage
// larger than the desktop's room is scaled down to fit it; a centred window's frame is
// centred; message boxes and the Open dialog before any piece are windows of their own
// with the desktop's caption alone; a piece that starts with a loop that never waits shows
// its window while the loop runs.
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// How many times the kernel entered the icon ("Calc \"Count\""): its lines "[kernel] enter
// N <icon>", counted in place (a loop's trace runs to millions of lines).
size_t times_entered(const std::string& err, const std::string& icon) {
    static const std::string enter = "[kernel] enter ";
    size_t n = 0;
    for (size_t at = err.find(enter); at != std::string::npos; at = err.find(enter, at + 1)) {
        const size_t end = std::min(err.find('\n', at), err.size());
        n += end - at > enter.size() + icon.size() && err.compare(end - icon.size(), icon.size(), icon) == 0 &&
             (at == 0 || err[at - 1] == '\n');
    }
    return n;
}

// A piece titled "Lesson One" whose stage (of the screen-size setting, or the stored rect
// when given) is wholly of the stage colour, then waits for a key.
std::string sized_piece(int setting, const std::string& stored_rect = "", const std::string& more_icons = "") {
    const std::string stored = stored_rect.empty() ? "" : R"({"tag": 21, "u16": )" + stored_rect + "}, ";
    return R"({"variables": [{"name": "Turns", "value": 0}],
      "root": {"type": "map", "title": "Lesson One", "group": [)" + stored + R"({"tag": 20, "text": "Lesson One"}],
      "options": {"menu_bar": false},
      "selectors": [{"selector": "0x020004F0", "value": )" + std::to_string(setting) + R"(},
        {"selector": "0x02000308", "value": 1}],
      "children": [{"type": "display", "title": "Stage", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 2000, 2000]}]}})" + more_icons + R"(,
        {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

class SizedDesktop : public Desktop, public ::testing::WithParamInterface<std::pair<int, int>> {
  protected:
    std::pair<int, int> screen_size() const override { return GetParam(); }
    int sw() const { return GetParam().first; }
    int sh() const { return GetParam().second; }

    // The window and its frame lie wholly on the screen.
    bool wholly_on_screen(const HostWindow& w) const {
        return w.x - w.frame[0] >= 0 && w.y - w.frame[2] >= 0 && w.x + w.width + w.frame[1] <= sw() &&
               w.y + w.height + w.frame[3] <= sh();
    }

    // Twice the distance of the framed window's centre from the screen's, across and down.
    std::pair<int, int> off_centre(const HostWindow& w) const {
        const int outer_w = w.width + w.frame[0] + w.frame[1], outer_h = w.height + w.frame[2] + w.frame[3];
        return {2 * (w.x - w.frame[0]) + outer_w - sw(), 2 * (w.y - w.frame[2]) + outer_h - sh()};
    }

    bool full_screen(const HostWindow& w) const {
        return w.x == 0 && w.y == 0 && w.width == sw() && w.height == sh() &&
               x("xprop -id " + w.id + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    }

    // The window once the window manager has put it where the player placed it last (its
    // frame's top-left corner as the player's trace gives it).
    HostWindow placed(int pid, const std::string& id) const {
        HostWindow w;
        wait_for_event(pid, [&] {
            int at_x = -1, at_y = -1;
            for (const std::string& line : trace_lines(trace_so_far(pid), "win"))
                if (line.rfind("placed ", 0) == 0)
                    std::sscanf(line.c_str(), "placed %*dx%*d, the frame at %d,%d", &at_x, &at_y);
            w = geometry(id);
            return w.x - w.frame[0] == at_x && w.y - w.frame[2] == at_y;
        });
        return w;
    }
};

INSTANTIATE_TEST_SUITE_P(Screens, SizedDesktop,
                         ::testing::Values(std::make_pair(800, 600), std::make_pair(1024, 768),
                                           std::make_pair(1920, 1080)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& p) {
                             return std::to_string(p.param.first) + "x" + std::to_string(p.param.second);
                         });

// A stage as large as the screen (the screen's own, or 1024 x 768 on a screen no larger)
// starts full screen, the stage's last rows on view; Alt+Enter leaves it into a framed
// window wholly on the screen that shows the whole stage with its aspect kept. A stage of
// a stored rect as large as the screen (never full screen) starts scaled down to fit.
TEST_P(SizedDesktop, AStageAsLargeAsTheScreenStaysWhollyOnTheScreen) {
    struct Case {
        int setting;
        bool stored;
    } cases[] = {{1, false}, {6, false}, {2, true}};
    for (const Case& k : cases) {
        const std::string rect = "[0, 0, " + std::to_string(sw()) + ", " + std::to_string(sh()) + "]";
        SCOPED_TRACE("setting " + std::to_string(k.setting) + (k.stored ? " " + rect : ""));
        const bool starts_full = !k.stored && (k.setting == 1 || (sw() <= 1024 && sh() <= 768));
        const std::string dir = temp_dir("e2e-desktop-sized");
        const std::string piece = make_piece(dir + "/intro.qpp", sized_piece(k.setting, k.stored ? rect : ""));
        HostWindow first, back;
        bool went_full = false;
        Image seen;
        RunResult r = run_player(dir, {piece}, [&](int pid) {
            first = window_of(pid);
            went_full = trace_so_far(pid).find("[win] full screen on") != std::string::npos;
            if (went_full != starts_full) return;
            if (starts_full) {
                wait_for_event(pid, [&] {
                    first = geometry(first.id);
                    return full_screen(first);
                });
                seen = capture(first, dir + "/full.png");
                x("xdotool windowfocus --sync " + first.id + " key alt+Return");
                wait_for_trace(pid, "[win] full screen off");
            }
            back = placed(pid, first.id);
            seen = capture(back, dir + "/seen.png");
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(went_full, starts_full);
        EXPECT_TRUE(wholly_on_screen(back)) << back.x << "," << back.y << " " << back.width << "x" << back.height
                                            << " frame " << back.frame[0] << " " << back.frame[1] << " "
                                            << back.frame[2] << " " << back.frame[3];
        if (!starts_full && k.setting == 6) {
            // On a screen with room for it, the stage is shown at its size.
            EXPECT_EQ(back.width, 1024);
            EXPECT_EQ(back.height, 768);
        } else {
            // Scaled to fit, with the stage's aspect (the screen's) kept.
            EXPECT_LT(back.width, sw());
            EXPECT_NEAR(static_cast<double>(back.width) / back.height, static_cast<double>(sw()) / sh(), 0.02);
        }
        // The stage's corners, its last rows among them, are shown.
        ASSERT_GT(seen.width, 0);
        for (auto [cx, cy] : {std::make_pair(1, 1), std::make_pair(seen.width - 2, seen.height - 2),
                              std::make_pair(1, seen.height - 2)})
            EXPECT_EQ(seen.at(cx, cy), kStage) << cx << "," << cy;
    }
}

// A centred window's frame is centred on the screen within a pixel.
TEST_P(SizedDesktop, ACentredWindowsFrameIsCentredOnTheScreen) {
    const std::string dir = temp_dir("e2e-desktop-centred");
    const std::string piece = make_piece(dir + "/intro.qpp", sized_piece(3));
    HostWindow w;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        w = window_of(pid);
        if (trace_so_far(pid).find("[win] placed ") == std::string::npos) return;
        w = placed(pid, w.id);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.err.find("[win] placed "), std::string::npos);
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);
    EXPECT_GT(w.frame[2], 0);
    const auto [across, down] = off_centre(w);
    EXPECT_LE(std::abs(across), 2) << w.x << "," << w.y << " frame " << w.frame[0] << " " << w.frame[2];
    EXPECT_LE(std::abs(down), 2) << w.x << "," << w.y << " frame " << w.frame[0] << " " << w.frame[2];
}

// The About box that closes the player (the window closed from the desktop) shows as a
// window of its own centred on the screen, not where the piece's window was. The player
// stops itself once it has placed the box, so the box is measured before it closes.
TEST_P(SizedDesktop, TheClosingAboutBoxIsCentredOnTheScreen) {
    const std::string dir = temp_dir("e2e-desktop-about-closing");
    const std::string piece = make_piece(dir + "/intro.qpp", sized_piece(2, "[0, 0, 320, 200]"));
    std::vector<std::string> environment = env(dir);
    environment.push_back("QUILLORA_TRACE_STOP=[win] placed 507x307");
    HostWindow box;
    bool closing = false;
    current = [&](int pid) {
        const HostWindow w = window_of(pid);
        x("xdotool windowfocus --sync " + w.id + " key alt+F4");
        wait_for_event(pid, [&] { return stopped(pid) || !still_running(pid); });
        closing = trace_so_far(pid).find("[shell] about box, closing") != std::string::npos;
        if (stopped(pid)) box = placed(pid, w.id);
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
    };
    const RunResult r = run_program({player_path(), piece}, environment, run_bound_ms, [](int pid) { current(pid); });
    ASSERT_TRUE(closing) << r.err;
    EXPECT_EQ(box.width, 507);
    EXPECT_EQ(box.height, 307);
    const auto [across, down] = off_centre(box);
    EXPECT_LE(std::abs(across), 2) << box.x << "," << box.y;
    EXPECT_LE(std::abs(down), 2) << box.x << "," << box.y;
}

// A message box before any piece (the piece cannot be opened) and the Open dialog (no
// piece named) are each a window of the desktop: its caption is the desktop's frame, with
// the box's title, and none is drawn inside; the window is centred on the screen.
TEST_F(Desktop, WindowsBeforeAnyPieceHaveTheDesktopsCaptionAlone) {
    struct Case {
        const char* name;
        bool broken_piece;
        const char* title;
    } cases[] = {{"a message box", true, "Quillora"}, {"the Open dialog", false, "Select a file:"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = temp_dir("e2e-desktop-one-caption");
        std::vector<std::string> args;
        if (k.broken_piece) {
            write_file(dir + "/broken.qpp", "WPCR not a piece at all");
            args.push_back(dir + "/broken.qpp");
        }
        HostWindow w;
        std::string name;
        Image seen;
        run_player(dir, args, [&](int pid) {
            if (k.broken_piece) wait_for_trace(pid, "[shell] message 15");
            w = window_of(pid);
            // The window manager frames the window before it shows it.
            wait_for_event(pid, [&] {
                w = geometry(w.id);
                return w.frame[2] > 0;
            });
            name = name_of(w.id);
            seen = capture(w, dir + "/seen.png");
        });
        EXPECT_EQ(name, k.title);
        ASSERT_GT(seen.width, 0);
        EXPECT_LT(longest_run(seen, 0x000080u).length, 40) << "a caption drawn inside the window";
        // The box's own face from its top row.
        EXPECT_EQ(seen.at(seen.width / 2, 0), 0xC0C0C0u);
        const int outer_w = w.width + w.frame[0] + w.frame[1], outer_h = w.height + w.frame[2] + w.frame[3];
        EXPECT_LE(std::abs(2 * (w.x - w.frame[0]) + outer_w - kScreenW), 2);
        EXPECT_LE(std::abs(2 * (w.y - w.frame[2]) + outer_h - kScreenH), 2);
    }
}

// A Find window that searches at once a book whose search takes long is drawn from the
// first picture that shows it: no picture shows its place as a hole of the desktop's
// colour while the search runs.
TEST_F(Desktop, AFindWindowThatSearchesAtOnceIsDrawnFromItsFirstPicture) {
    std::string big;
    while (big.size() < 30000) big += "the quick brown fox jumps over the lazy dog ";
    big.resize(30000);
    std::string pages;
    for (int i = 1; i <= 400; ++i)
        pages += std::string(i > 1 ? "," : "") + R"({"type": "display", "title": "Page )" + std::to_string(i) +
                 R"(", "graphics": {"elements": [{"text": {"rect": [40, 40, 600, 80],
                   "text": [{"expr": "Big", "number": 2000}]}}]}})";
    // Each of the pattern's leading characters is tried at every character of a page.
    const std::string pattern = std::string(64, '?') + "z?bra";
    const std::string piece = R"({"variables": [{"name": "Big", "value": ")" + big + R"("}],
      "root": {"type": "map", "title": "Book", "options": {"find_window_rect": [300, 200, 630, 470]},
        "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" + std::string(stage_display) + R"(,
        {"type": "framework", "title": "Pages",
         "list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\")" + pattern +
                              R"(\"", "find_at_once": true, "find_what": "text"}}],
         "children": [)" + pages + "]}]}}";
    const std::string dir = temp_dir("e2e-desktop-find-drawn");
    make_piece(dir + "/intro.qpp", piece);
    ASSERT_FALSE(HasFailure()) << "the piece cannot be built";
    int pictures = 0, most_desktop = 0;
    RunResult r = run_player(dir, {dir + "/intro.qpp"}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Navigate \"Search\"");
        // Every picture until the window's caption shows, and a few after.
        int after_caption = 0;
        wait_for_event(pid, [&] {
            const Image seen = capture(w, dir + "/seen.png");
            if (seen.width == 0) return false;
            ++pictures;
            int desktop = 0;
            for (int y = 0; y < seen.height; ++y)
                for (int xx = 0; xx < seen.width; ++xx) desktop += seen.at(xx, y) == 0x008080u;
            most_desktop = std::max(most_desktop, desktop);
            if (caption_run(seen).length >= 200) ++after_caption;
            return after_caption >= 3;
        });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(pictures, 3);
    EXPECT_EQ(most_desktop, 0);
}

// A piece that starts with a Decision repeating a path that never waits maps its window
// and shows the stage while the loop runs; a click on the stage then ends the loop.
TEST_F(Desktop, ALoopThatNeverWaitsShowsItsWindowAndAClickEndsIt) {
    const std::string dir = temp_dir("e2e-desktop-loop");
    const std::string piece = make_piece(dir + "/intro.qpp", sized_piece(3, "", R"(,
      {"type": "decision", "title": "Loop", "options": {"repeat": "until_interrupted"}, "children": [
        {"type": "calc", "title": "Count", "calc": "Turns := Turns + 1"}]},
      {"type": "calc", "title": "After", "calc": "Turns := Turns"})"));
    size_t loop_when_shown = 0, after_when_shown = 0;
    bool turned_later = false;
    Image seen;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        TraceFollower trace(pid);
        const std::string err = trace.more();
        loop_when_shown = times_entered(err, "Decision \"Loop\"");
        after_when_shown = times_entered(err, "Calc \"After\"");
        // Still in the loop: it goes on turning while the window shows the stage.
        wait_for_event(pid, [&] {
            seen = capture(w, dir + "/seen.png");
            return seen.width > 0 && seen.at(seen.width / 2, seen.height / 2) == kStage;
        });
        // Any line of the Calc icon written after the stage was seen.
        trace.more();
        turned_later = wait_for_event(pid, [&] { return trace.holds(" Calc \"Count\"\n"); });
        x("xdotool mousemove --window " + w.id + " 300 300 click 1");
        wait_for_trace(pid, "Calc \"After\"");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The window showed with the engine in the loop, which it had not left.
    EXPECT_EQ(loop_when_shown, 1u);
    EXPECT_EQ(after_when_shown, 0u);
    EXPECT_TRUE(turned_later);
    EXPECT_EQ(times_entered(r.err, "Calc \"After\""), 1u);
}

}  // namespace
