// The player in a window of a real desktop: an X server of the test's own (Xvfb) of
// 800 x 600 with a window manager (openbox), driven with xdotool as a user would drive it.
// What the user sees is read from the window system: the window's title, size, place and
// frame, and its pixels as the screen shows them.
#include "desktop_window.h"
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// How many pictures the player presented so far.
size_t presents(int pid) {
    size_t n = 0;
    for (const std::string& line : trace_lines(trace_so_far(pid), "win")) n += line.rfind("present ", 0) == 0;
    return n;
}

// Once the piece waits at `wait` ("Wait \"Go\""), waits until it has presented a picture
// since.
void wait_for_present_after(int pid, const char* wait) {
    wait_for_trace(pid, wait);
    wait_for_event(pid, [&] {
        const std::string trace = trace_so_far(pid);
        return trace.find("[win] present", trace.find(wait)) != std::string::npos;
    });
}

// The trace line of the first picture presented after the `before` ones, once the piece
// waits at "End" and has presented it.
std::string present_after(int pid, size_t before) {
    wait_for_trace(pid, "Wait \"End\"");
    wait_for_event(pid, [&] { return presents(pid) > before; });
    const std::vector<std::string> lines = trace_lines(trace_so_far(pid), "win");
    for (size_t i = 0, n = 0; i < lines.size(); ++i)
        if (lines[i].rfind("present ", 0) == 0 && ++n == before + 1) return lines[i];
    return "";
}

// How many times the kernel entered the icon ("Calc \"Spot\"").
size_t entered(int pid, const std::string& icon) {
    size_t n = 0;
    for (const std::string& line : trace_lines(trace_so_far(pid), "kernel"))
        n += line.rfind("enter ", 0) == 0 && line.size() > icon.size() &&
             line.compare(line.size() - icon.size(), icon.size(), icon) == 0;
    return n;
}

bool wholly_on_screen(const HostWindow& w) {
    return w.x - w.frame[0] >= 0 && w.y - w.frame[2] >= 0 && w.x + w.width + w.frame[1] <= kScreenW &&
           w.y + w.height + w.frame[3] <= kScreenH;
}

std::string desktop_stage_piece(const char* root_options, const std::string& more_icons = "") {
    return std::string(R"({"variables": [{"name": "Hits", "value": 0}, {"name": "Typed", "value": ""}],
      "root": {"type": "map", "title": "Lesson One", "group": [{"tag": 20, "text": "Lesson One"}], "options": {)") + root_options +
           R"(}, "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
      "children": [)" + stage_display + more_icons + R"(, {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

// The piece's window is the desktop's window: titled with the piece's title, the stage's
// size, framed by the window manager (or not at all when the piece has no title bar), on
// the screen, with no caption of its own drawn inside.
TEST_F(Desktop, ThePiecesWindowIsTheDesktopsWindowTitledAndFramedByIt) {
    struct Case {
        const char* options;
        bool framed;
    } cases[] = {{R"("menu_bar": false)", true}, {R"("no_title_bar": true)", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options);
        const std::string dir = temp_dir(std::string("e2e-desktop-window-") + (k.framed ? "framed" : "bare"));
        const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(k.options));
        HostWindow w;
        std::string name;
        Image seen;
        RunResult r = run_player(dir, {"--screenshot", dir + "/screen.png", piece}, [&](int pid) {
            w = window_of(pid);
            name = name_of(w.id);
            // The window manager places the window after it is first drawn: what it
            // shows is read once it shows the stage at a corner.
            wait_for_event(pid, [&] {
                w = geometry(w.id);
                seen = capture(w, dir + "/seen.png");
                return seen.width > 0 && seen.at(0, seen.height - 1) == kStage;
            });
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(name, "Lesson One");
        EXPECT_EQ(w.width, 640);
        // Without a title bar the stage gives the caption's height back.
        if (k.framed) EXPECT_EQ(w.height, 480);
        else EXPECT_TRUE(w.height > 440 && w.height < 480) << w.height;
        EXPECT_EQ(w.frame[2] > 0, k.framed) << "top frame " << w.frame[2];
        EXPECT_TRUE(wholly_on_screen(w)) << w.x << "," << w.y << " frame " << w.frame[0] << " " << w.frame[2];
        // The window's top rows and corners are the stage: no caption, no frame, no desktop.
        int other = 0;
        for (int y = 0; y < 8; ++y)
            for (int xx = 0; xx < seen.width; ++xx) other += seen.at(xx, y) != kStage;
        EXPECT_EQ(other, 0);
        EXPECT_EQ(seen.at(seen.width - 1, seen.height - 1), kStage);
        // The virtual screen is the desktop's.
        Image screen;
        ASSERT_TRUE(read_png(dir + "/screen.png", &screen));
        EXPECT_EQ(screen.width, kScreenW);
        EXPECT_EQ(screen.height, kScreenH);
    }
}

// A message box that comes before any piece is laid out (the piece cannot be opened) is
// the window shown, whole and on the screen.
TEST_F(Desktop, AMessageBoxBeforeAnyPieceShowsWholeOnTheScreen) {
    const std::string dir = temp_dir("e2e-desktop-box");
    const std::string piece = dir + "/broken.qpp";
    write_file(piece, "WPCR not a piece at all");
    HostWindow w;
    Image seen;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        wait_for_trace(pid, "[shell] message 15");
        w = window_of(pid);
        seen = capture(w, dir + "/seen.png");
    });
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(wholly_on_screen(w));
    EXPECT_GT(w.width, 100);
    EXPECT_LT(w.width, kScreenW);
    // The box's own face, and no desktop around it.
    int face = 0, desktop = 0;
    for (int y = 0; y < seen.height; ++y)
        for (int xx = 0; xx < seen.width; ++xx) {
            face += seen.at(xx, y) == 0xC0C0C0u;
            desktop += seen.at(xx, y) == 0x008080u;
        }
    EXPECT_GT(face, seen.width * seen.height / 4);
    EXPECT_EQ(desktop, 0);
}

std::string find_piece() {
    auto page = [](int n, const char* words) {
        const std::string k = std::to_string(n);
        return R"({"type": "map", "title": "Page )" + k + R"(", "children": [
        {"type": "display", "title": "D)" + k + R"(", "graphics": {"elements": [
            {"text": {"rect": [40, 40, 400, 80], "text": ")" + words + R"("}}]}}]})";
    };
    // The Find window is asked for at the stage's bottom-right corner, mostly off the stage.
    return std::string(R"({"root": {"type": "map", "title": "Book", "options": {"find_window_rect": [560, 420, 860, 620]},
      "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)") + stage_display + R"(,
        {"type": "framework", "title": "Pages",
         "list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"zebra\"",
                    "find_at_once": true, "find_what": "text"}}],
         "children": [)" + page(1, "A horse in a field") + "," + page(2, "A zebra at the zoo") + R"(]}]}})";
}

// The Find window opens wholly inside the piece's window, its whole caption on view,
// though the piece asked for it mostly off the stage; it is the active window, and its
// caption is drawn so.
TEST_F(Desktop, TheFindWindowShowsWhollyInsideThePiecesWindow) {
    const std::string dir = temp_dir("e2e-desktop-find");
    const std::string piece = make_piece(dir + "/intro.qpp", find_piece());
    HostWindow w;
    Image seen;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        wait_for_trace(pid, "Navigate \"Search\"");
        w = window_of(pid);
        // The window settles once the search ran and its list is drawn.
        wait_for_event(pid, [&] {
            seen = capture(w, dir + "/seen.png");
            return caption_run(seen).length >= 250;
        });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(w.width, 640);
    const PixelRun caption = caption_run(seen);
    EXPECT_GE(caption.length, 250);
    EXPECT_GT(caption.left, 0);
    EXPECT_LT(caption.right, w.width);
    EXPECT_GE(longest_run(seen, 0x000080u).length, 250) << "the active window's caption is drawn active";
}

// Moving the pointer onto a hot spot with a cursor of the piece's own changes the desktop's
// pointer to that cursor and presents no picture.
TEST_F(Desktop, ACursorChangePresentsNothing) {
    const std::string dir = temp_dir("e2e-desktop-cursor");
    std::string json = desktop_stage_piece(R"("menu_bar": false)", R"(, {"type": "interaction", "title": "Q", "children": [
      {"type": "calc", "title": "Spot", "response": 3, "calc": "", "options": {"area": [200, 200, 300, 300], "cursor": 55}}]})");
    json.replace(json.find(R"("root")"), 0, R"("cursors": [{"index": 5, "hotspot": [0, 0], "pixels": [
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX",
      "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXX"]}], )");
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    size_t presents_before = 0, presents_after = 0;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool mousemove --window " + w.id + " 20 20");
        wait_for_trace(pid, "[win] cursor 32x32");
        presents_before = presents(pid);
        for (int step = 0; step <= 10; ++step)
            x("xdotool mousemove --window " + w.id + " " + std::to_string(150 + step * 10) + " 250");
        wait_for_trace(pid, "[win] cursor 16x16 hot spot 0,0");
        x("xdotool mousemove --window " + w.id + " 260 260");
        presents_after = presents(pid);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(presents_after, 0u);
    EXPECT_EQ(presents_after, presents_before) << r.err;
}

// Two displays a few rows apart, erased at once, go to the window as the screen's record of
// what was drawn has them where the window is sent the screen's own pixels (a screen of 32
// bits shown at its own size: one rectangle over both, as the screen manager joins them);
// where the picture is converted and compared with what was shown (a screen of 8 bits), as
// one rectangle each, as large as the display (not as bands of fixed rows that cut the
// second in two). Either way the window shows the stage where both were.
TEST_F(Desktop, DisplaysErasedAFewRowsApartArePresentedAsDrawnOrARectangleEach) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* presented;
    } cases[] = {{"32 bits", {}, "present 1 rect 32x80"}, {"8 bits", {"--screen", "800x600x8"}, "present 2 rects 32x32"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = temp_dir(std::string("e2e-desktop-bands-") + (k.options.empty() ? "32" : "8"));
        const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
      {"type": "display", "title": "A", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 100, 132, 132]}]}},
      {"type": "display", "title": "B", "graphics": {"elements": [{"pen": false}, {"fill_color": "#0000C0"}, {"rect": [100, 148, 132, 180]}]}},
      {"type": "wait", "title": "Go", "options": {"key": true}},
      {"type": "erase", "title": "Clear", "options": {"mode": "listed", "icons": ["A", "B"]}})"));
        std::string presented;
        Image shown, cleared;
        std::vector<std::string> args = k.options;
        args.push_back(piece);
        RunResult r = run_player(dir, args, [&](int pid) {
            const HostWindow w = window_of(pid);
            // The displays are shown once the player waits.
            wait_for_present_after(pid, "Wait \"Go\"");
            shown = capture(geometry(w.id), dir + "/shown.png");
            const size_t before = presents(pid);
            x("xdotool key --window " + w.id + " space");
            presented = present_after(pid, before);
            cleared = capture(geometry(w.id), dir + "/cleared.png");
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(presented, k.presented) << r.err;
        ASSERT_EQ(shown.width, 640) << r.err;
        ASSERT_EQ(cleared.width, 640) << r.err;
        // The colours as the screen's depth shows them: the palette's nearest on 8 bits.
        const uint32_t stage = shown.at(0, shown.height - 1), red = shown.at(116, 116), blue = shown.at(116, 164);
        EXPECT_NE(red, stage);
        EXPECT_NE(blue, stage);
        EXPECT_NE(red, blue);
        if (k.options.empty()) {
            EXPECT_EQ(stage, kStage);
            EXPECT_EQ(red, 0xC00000u);
            EXPECT_EQ(blue, 0x0000C0u);
        }
        for (int row = 96; row < 184; ++row)
            for (int column = 96; column < 136; ++column) {
                const bool in_column = column >= 100 && column < 132;
                const bool a = in_column && row >= 100 && row < 132, b = in_column && row >= 148 && row < 180;
                ASSERT_EQ(shown.at(column, row), a ? red : b ? blue : stage) << column << "," << row;
                ASSERT_EQ(cleared.at(column, row), stage) << column << "," << row;
            }
    }
}

// The window is sent the screen's own pixels while it shows the stage at its own size; made
// smaller, its picture is scaled from a copy, and a change drawn meanwhile shows there (the
// places of the changed parts are sent); back at its own size, it shows the screen whole
// again, with what was drawn while it was smaller, and the changes after it.
TEST_F(Desktop, ThePictureFollowsTheScreenIntoAndOutOfAScaledWindow) {
    const std::string dir = temp_dir("e2e-desktop-rescaled");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
      {"type": "display", "title": "A", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 100, 132, 132]}]}},
      {"type": "wait", "title": "Go", "options": {"key": true}},
      {"type": "erase", "title": "Clear", "options": {"mode": "listed", "icons": ["A"]}},
      {"type": "display", "title": "B", "graphics": {"elements": [{"pen": false}, {"fill_color": "#0000C0"}, {"rect": [200, 100, 232, 132]}]}},
      {"type": "wait", "title": "Again", "options": {"key": true}},
      {"type": "display", "title": "C", "graphics": {"elements": [{"pen": false}, {"fill_color": "#00C000"}, {"rect": [300, 100, 332, 132]}]}})"));
    Image half, back, after;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Wait \"Go\"");
        x("xdotool windowsize --sync " + w.id + " 320 240");
        wait_for_trace(pid, "[win] present 1 rect 320x240");
        size_t before = presents(pid);
        x("xdotool key --window " + w.id + " space");
        wait_for_trace(pid, "Wait \"Again\"");
        wait_for_event(pid, [&] { return presents(pid) > before; });
        half = capture(geometry(w.id), dir + "/half.png");
        x("xdotool windowsize --sync " + w.id + " 640 480");
        wait_for_event(pid, [&] {
            const std::vector<std::string> lines = trace_lines(trace_so_far(pid), "win");
            return !lines.empty() && lines.back() == "present 1 rect 640x480";
        });
        back = capture(geometry(w.id), dir + "/back.png");
        before = presents(pid);
        x("xdotool key --window " + w.id + " space");
        wait_for_trace(pid, "Wait \"End\"");
        wait_for_event(pid, [&] { return presents(pid) > before; });
        after = capture(geometry(w.id), dir + "/after.png");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // At half the size, A's place (50 to 66) is the stage again, and B's (100 to 116) blue
    // within the pixels the filter mixes with the stage at its edges.
    ASSERT_EQ(half.width, 320) << r.err;
    for (int row = 40; row < 76; ++row)
        for (int column = 40; column < 124; ++column) {
            const bool b = row >= 51 && row < 65 && column >= 101 && column < 115;
            const bool edge = !b && row >= 49 && row < 67 && column >= 99 && column < 117;
            if (edge) continue;
            ASSERT_EQ(half.at(column, row), b ? 0x0000C0u : kStage) << column << "," << row;
        }
    ASSERT_EQ(back.width, 640) << r.err;
    ASSERT_EQ(after.width, 640) << r.err;
    for (int row = 96; row < 136; ++row)
        for (int column = 96; column < 336; ++column) {
            const bool in_row = row >= 100 && row < 132;
            const bool b = in_row && column >= 200 && column < 232, c = in_row && column >= 300 && column < 332;
            ASSERT_EQ(back.at(column, row), b ? 0x0000C0u : kStage) << column << "," << row;
            ASSERT_EQ(after.at(column, row), b ? 0x0000C0u : c ? 0x00C000u : kStage) << column << "," << row;
        }
}

// While a video overlay shows over the window, the window's picture is compared with what
// was shown and sent as it differs; once the video has gone (its piece left for another),
// the window is sent the screen's own pixels again: two displays a few rows apart, erased
// at once, go as the one rectangle the screen manager drew.
TEST_F(Desktop, TheScreensPixelsAreSentAgainOnceTheVideoOverlayHasGone) {
    const std::string dir = temp_dir("e2e-desktop-overlay-gone");
    std::filesystem::create_directories(dir + "/drive_c/WINDOWS");
    const RunResult made = run_program({QUILLORA_MOVIEGEN, dir + "/drive_c/clip.avi", "40", "2", "64", "48"}, {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    write_file(dir + "/drive_c/WINDOWS/Q35W.INI",
               "[Video]\r\nPort=Com1\r\nPlayer=File Video Player\r\nOverlay=Screen Overlay\r\n"
               "PlayerDriver32=qvideo.vdr\r\nOverlayDriver32=qvideo.vdr\r\nPlayerFile=C:\\clip.avi\r\n");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false, "transparent_color": "#00FF80")", R"J(,
      {"type": "display", "title": "Screen", "number": 20, "graphics": {"elements": [{"pen": false}, {"fill_color": "#00FF80"}, {"rect": [100, 100, 260, 200]}]}},
      {"type": "video", "title": "Clip", "options": {"speed": "normal", "start": 1, "end": 40, "display": true, "concurrent": true, "overlay": {"icon": 20}}},
      {"type": "wait", "title": "Go", "options": {"key": true}},
      {"type": "calc", "title": "Away", "calc": "JumpFile(\"second\")"})J"));
    make_piece(dir + "/second.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
      {"type": "display", "title": "A", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 100, 132, 132]}]}},
      {"type": "display", "title": "B", "graphics": {"elements": [{"pen": false}, {"fill_color": "#0000C0"}, {"rect": [100, 148, 132, 180]}]}},
      {"type": "wait", "title": "Again", "options": {"key": true}},
      {"type": "erase", "title": "Clear", "options": {"mode": "listed", "icons": ["A", "B"]}})"));
    Image playing;
    std::string presented;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Wait \"Go\"");
        wait_for_event(pid, [&] {
            playing = capture(geometry(w.id), dir + "/playing.png");
            return playing.width == 640 && playing.at(180, 150) != 0x00FF80u;
        });
        x("xdotool key --window " + w.id + " space");
        wait_for_present_after(pid, "Wait \"Again\"");
        const size_t before = presents(pid);
        x("xdotool key --window " + w.id + " space");
        presented = present_after(pid, before);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(playing.at(180, 150), 0x00FF80u) << "the video shows over the key colour";
    EXPECT_EQ(presented, "present 1 rect 32x80") << r.err;
}

// The shared memory segments that a process made and that are still there (the columns of
// /proc/sysvipc/shm: key, shmid, perms, size, cpid, ...).
std::vector<std::string> segments_made_by(int pid) {
    std::ifstream in("/proc/sysvipc/shm");
    std::vector<std::string> found;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, id, perms, size;
        int cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == pid) found.push_back(id);
    }
    return found;
}

// The window's picture is sent from a segment shared with the X server (the screen's own
// pixels), made with the first picture beside the one SDL keeps for the window's surface; a
// change is drawn and sent there, no segment made for it, and both are gone once the player
// has ended: none is left behind on the machine.
TEST_F(Desktop, ThePixelsGoThroughASharedSegmentThatIsGoneOnceThePlayerEnds) {
    const std::string dir = temp_dir("e2e-desktop-shared");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
      {"type": "display", "title": "A", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [100, 100, 132, 132]}]}},
      {"type": "wait", "title": "Go", "options": {"key": true}},
      {"type": "erase", "title": "Clear", "options": {"mode": "listed", "icons": ["A"]}})"));
    int player = 0;
    size_t shared_before = 0, shared = 0;
    Image cleared;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        player = pid;
        const HostWindow w = window_of(pid);
        wait_for_present_after(pid, "Wait \"Go\"");
        const size_t before = presents(pid);
        shared_before = segments_made_by(pid).size();
        x("xdotool key --window " + w.id + " space");
        wait_for_trace(pid, "Wait \"End\"");
        wait_for_event(pid, [&] { return presents(pid) > before; });
        shared = segments_made_by(pid).size();
        cleared = capture(geometry(w.id), dir + "/cleared.png");
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(shared_before, 2u) << r.err;
    EXPECT_EQ(shared, shared_before) << r.err;
    ASSERT_EQ(cleared.width, 640) << r.err;
    for (int row = 96; row < 136; ++row)
        for (int column = 96; column < 136; ++column) ASSERT_EQ(cleared.at(column, row), kStage) << column << "," << row;
    // The server lets the segment go once it has taken in the player's last requests.
    wait_for_event(xserver.pid(), [&] { return segments_made_by(player).empty(); });
    EXPECT_TRUE(segments_made_by(player).empty());
}

// Text typed through the desktop reaches the entry field as Windows-1252 characters; the
// us-intl layout's dead keys still compose.
TEST_F(Desktop, TypedTextReachesTheEntryFieldInWindows1252) {
    struct Case {
        const char* keyboard;
        const char* typed;  // xdotool's text, UTF-8 (ending in ASCII: xdotool may drop a last
                            // character it types through a keyboard mapping of its own)
        const char* entry;  // the entry, UTF-8 for the check
    } cases[] = {{"us", "Caf\xc3\xa9 \xe2\x82\xac" "5 end", "Caf\xe9 \x80" "5 end"},
                 {"us-intl", "'e\"u", "\xe9\xfc"}};
    // The characters get keys of their own before the player starts: xdotool would map
    // them for each key press and take the mapping back at once, before a busy player
    // has read what the key was.
    x("xmodmap -e 'keycode 200 = eacute' -e 'keycode 201 = EuroSign'");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keyboard);
        const std::string dir = temp_dir("e2e-desktop-text");
        const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
          {"type": "interaction", "title": "Q", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
            {"type": "calc", "title": "*", "response": 2, "calc": "Typed := EntryText",
             "options": {"branching": "exit", "any_entry": true}}]})"));
        RunResult r = run_player(dir, {"--keyboard", k.keyboard, piece}, [&](int pid) {
            const HostWindow w = window_of(pid);
            wait_for_trace(pid, "Interaction \"Q\"");
            x("xdotool windowfocus --sync " + w.id);
            write_file(dir + "/typed.txt", k.typed);
            x("xdotool type --delay 30 --file " + dir + "/typed.txt");
            x("xdotool key Return");
            wait_for_trace(pid, "Wait \"End\"");
        });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> values = user_values(dir + "/drive_c", 2);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[1], k.entry);
    }
}

// A second player opened while one shows starts down and right of it, not over it.
TEST_F(Desktop, ASecondPlayerCascadesFromTheFirst) {
    const std::string dir = temp_dir("e2e-desktop-two");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)"));
    HostWindow first, second;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        first = window_of(pid);
        const std::string other_dir = temp_dir("e2e-desktop-two-b");
        std::vector<std::string> e = env(other_dir);
        const pid_t other = fork();
        if (other == 0) {
            for (const std::string& v : e) putenv(const_cast<char*>(v.c_str()));
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            execl(player_path().c_str(), "quillora-player", piece.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        wait_for_event(pid, [&] {
            std::istringstream ids(x("xdotool search --onlyvisible --pid " + std::to_string(other)));
            return static_cast<bool>(ids >> second.id);
        });
        if (!second.id.empty()) second = geometry(second.id);
        kill(other, SIGTERM);
        waitpid(other, nullptr, 0);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(second.id.empty());
    EXPECT_TRUE(wholly_on_screen(first));
    EXPECT_GE(std::abs(second.x - first.x) + std::abs(second.y - first.y), 32)
        << first.x << "," << first.y << " and " << second.x << "," << second.y;
}

// Resized to half its size, and then full screen, the window shows the stage scaled with
// its aspect kept, and a click lands where the picture shows it.
TEST_F(Desktop, ScaledAndFullScreenAClickLandsWhereThePictureShowsIt) {
    const std::string dir = temp_dir("e2e-desktop-scale");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)", R"(,
      {"type": "interaction", "title": "Q", "children": [
        {"type": "calc", "title": "Spot", "response": 3, "calc": "Hits := Hits + 1", "options": {"area": [290, 290, 310, 310]}}]})"));
    HostWindow half, full;
    Image half_seen;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool windowsize --sync " + w.id + " 320 240");
        wait_for_trace(pid, "[win] present 1 rect 320x240");
        half = geometry(w.id);
        half_seen = capture(half, dir + "/half.png");
        // Stage (300, 300) is window (150, 150) at half the size.
        x("xdotool mousemove --window " + w.id + " 150 150 click 1");
        wait_for_event(pid, [&] { return entered(pid, "Calc \"Spot\"") == 1; });
        x("xdotool windowfocus --sync " + w.id + " key alt+Return");
        wait_for_trace(pid, "[win] full screen on");
        wait_for_trace(pid, "[win] present 1 rect 800x600");
        full = geometry(w.id);
        // At 800 x 600 the stage is 1.25 times its size: (300, 300) is (375, 375).

        x("xdotool mousemove --window " + w.id + " 375 375 click 1");
        wait_for_event(pid, [&] { return entered(pid, "Calc \"Spot\"") == 2; });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(half.width, 320);
    EXPECT_EQ(half.height, 240);
    EXPECT_EQ(half_seen.at(160, 120), kStage);
    EXPECT_EQ(full.width, kScreenW);
    EXPECT_EQ(full.height, kScreenH);
    const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "2");
}

// --fullscreen starts full screen, and Alt+Enter gives the window back at the stage's size.
TEST_F(Desktop, TheFullScreenOptionStartsFullScreen) {
    const std::string dir = temp_dir("e2e-desktop-fullscreen");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": false)"));
    HostWindow full, back;
    RunResult r = run_player(dir, {"--fullscreen", piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "[win] full screen on");
        wait_for_event(pid, [&] {
            full = geometry(w.id);
            return full.width == kScreenW;
        });
        x("xdotool windowfocus --sync " + w.id + " key alt+Return");
        wait_for_trace(pid, "[win] full screen off");
        wait_for_event(pid, [&] {
            back = geometry(w.id);
            return back.width == 640;
        });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(full.width, kScreenW);
    EXPECT_EQ(full.height, kScreenH);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
}

// With its caption bar out of sight, the window's system menu and its About item are still
// reached from the keyboard, and the About box shows inside the window.
TEST_F(Desktop, TheAboutBoxIsReachedFromTheKeyboard) {
    const std::string dir = temp_dir("e2e-desktop-about");
    const std::string piece = make_piece(dir + "/intro.qpp", desktop_stage_piece(R"("menu_bar": true)", R"(,
      {"type": "interaction", "title": "Q", "children": [{"type": "calc", "title": "z", "response": 6, "calc": ""}]})"));
    Image seen;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        wait_for_trace(pid, "Interaction \"Q\"");
        x("xdotool windowfocus --sync " + w.id + " key alt");
        x("xdotool key Left");
        x("xdotool key a");
        wait_for_trace(pid, "[shell] about box");
        // The box's face is light grey around its picture.
        wait_for_event(pid, [&] {
            seen = capture(geometry(w.id), dir + "/seen.png");
            int face = 0;
            for (int y = 0; y < seen.height; ++y)
                for (int xx = 0; xx < seen.width; ++xx) face += seen.at(xx, y) == 0xC0C0C0u;
            return face > 20000;
        });
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[shell] about box"), std::string::npos);
}

// A display that cannot be opened is named. It is surely dead: a socket path in the test's
// own new folder, where no server can be (a display number may be any other program's).
TEST(DesktopStart, ADeadDisplayIsNamed) {
    const std::string dir = temp_dir("e2e-desktop-dead");
    const std::string piece = make_piece(dir + "/intro.qpp");
    const std::string dead = dir + "/no-server";
    // The display libraries keep memory of their own to the end of the process.
    const RunResult r = run_program({player_path(), piece}, {"DISPLAY=" + dead, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                                             "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                                             "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("cannot open the display " + dead + " ("), std::string::npos) << r.err;
}

}  // namespace
