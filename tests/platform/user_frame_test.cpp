// Frames as a person handles them: moving and sizing by dragging within the tracking
// sizes, the sizing cursors, the non-client metrics that can be changed, a hit that a
// window lets through, and text exchanged with the desktop's clipboard.
#include "platform/backend/backend.h"
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace win;
using user_test::press;
using user_test::pump;

namespace {

// The smallest size the test window allows: 200 wide, 50 high.
POINT min_track{200, 50};
int getminmax_seen = 0;

// Changes only the minimum size and leaves the other fields as they arrived. Returning without the
// default procedure makes this the window's final answer.
LRESULT framed_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        ++getminmax_seen;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = min_track;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Gives each test one overlapped window of class "Framed" at 100,100 with size 400 by 300, so its
// rectangle is 100,100,500,400. SetUp and TearDown are public and may be repeated inside a test to
// get a fresh window.
class Frames : public ::testing::Test {
  public:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        getminmax_seen = 0;
        WNDCLASSA wc{};
        wc.lpfnWndProc = framed_proc;
        wc.lpszClassName = "Framed";
        // A class brush may be a system colour number plus one; the one keeps colour 0 apart from
        // a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        ASSERT_NE(RegisterClassA(&wc), 0);
        window = CreateWindowExA(0, "Framed", "Framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        pump();
    }
    void TearDown() override { wm::reset_all(); }
    RECT rect() const {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
    HWND window = nullptr;
};

// Presses the left button at one screen point, moves in two steps and releases at the other. The
// input is queued first and the pump then lets the window's move or size loop work through it,
// release included, so the loop can end.
void drag(POINT from, POINT to) {
    input::mouse_move(from.x, from.y);
    input::mouse_button(0, true);
    input::mouse_move((from.x + to.x) / 2, (from.y + to.y) / 2);
    input::mouse_move(to.x, to.y);
    input::mouse_button(0, false);
    pump();
}

// The limits in numbers: dragging the left border by 300 would leave 400 - 300 = 100, less than
// 200, so it stops at 500 - 200 = 300. Dragging the top by 290 would leave 10, less than 50, so it
// stops at 400 - 50 = 350. The opposite side stays in place.
TEST_F(Frames, DraggingTheCaptionAndTheBordersMovesAndSizesWithinTheTrackingSize) {
    // The frame's thickness, used to aim at the caption just below it and at the middle of a
    // border.
    int f = GetSystemMetrics(SM_CXFRAME);
    struct Case {
        const char* name;
        POINT from;  // relative to the window's top-left (negative: from its bottom-right)
        POINT by;
        RECT expect;  // the window rectangle afterwards
    };
    const Case cases[] = {
        {"the caption moves the window", {150, f + 5}, {30, 40}, {130, 140, 530, 440}},
        {"the right border widens it", {-1 - f / 2, 150}, {50, 0}, {100, 100, 550, 400}},
        {"the bottom border heightens it", {200, -1 - f / 2}, {0, 25}, {100, 100, 500, 425}},
        {"the top-left corner moves both sides", {1, 1}, {-20, -10}, {80, 90, 500, 400}},
        {"the bottom-right corner sizes both ways", {-2, -2}, {-10, -20}, {100, 100, 490, 380}},
        {"the left border stops at the minimum width", {1, 150}, {300, 0}, {300, 100, 500, 400}},
        {"the top border stops at the minimum height", {150, 1}, {0, 290}, {100, 350, 500, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, since the expected rectangles all assume the starting
        // position.
        TearDown();
        SetUp();
        RECT r = rect();
        // Each coordinate picks its own side by its sign. The right and bottom edges lie just
        // outside the window, so -1 is its last pixel.
        POINT from{c.from.x >= 0 ? r.left + c.from.x : r.right + c.from.x,
                   c.from.y >= 0 ? r.top + c.from.y : r.bottom + c.from.y};
        drag(from, POINT{from.x + c.by.x, from.y + c.by.y});
        RECT after = rect();
        EXPECT_EQ(after.left, c.expect.left);
        EXPECT_EQ(after.top, c.expect.top);
        EXPECT_EQ(after.right, c.expect.right);
        EXPECT_EQ(after.bottom, c.expect.bottom);
        // Sizing and moving hold the mouse; it must be let go when the button comes up.
        EXPECT_EQ(GetCapture(), nullptr);
    }
    // SetUp sets the count to zero, so this covers the time since the last case began.
    EXPECT_GT(getminmax_seen, 0);
}

TEST_F(Frames, TheKeyboardMovesAndSizesAndEscPutsTheWindowBack) {
    // Move from the system menu: arrows move by 8 pixels, Enter keeps the place.
    PostMessageA(window, WM_SYSCOMMAND, SC_MOVE, 0);
    press(VK_RIGHT);
    press(VK_DOWN);
    press(VK_RETURN);
    pump();
    // One arrow each way: 100 + 8 = 108.
    EXPECT_EQ(rect().left, 108);
    EXPECT_EQ(rect().top, 108);
    // Size: the first arrow picks the side; Esc undoes it all.
    PostMessageA(window, WM_SYSCOMMAND, SC_SIZE, 0);
    press(VK_RIGHT);
    press(VK_RIGHT);
    // The posted command and the keys are still waiting here; the pump below runs the sizing loop,
    // which finds Esc after the two arrows.
    EXPECT_TRUE(input::pending());
    press(VK_ESCAPE);
    pump();
    RECT r = rect();
    EXPECT_EQ(r.right - r.left, 400);
    PostMessageA(window, WM_SYSCOMMAND, SC_SIZE, 0);
    press(VK_RIGHT);
    press(VK_RIGHT);
    press(VK_RETURN);
    pump();
    r = rect();
    EXPECT_EQ(r.left, 108);
    // 400 plus two steps of 8. The arrow that picks the side counts as a step too, and since it
    // picked the right side the left edge stays at 108.
    EXPECT_EQ(r.right - r.left, 416);
}

TEST_F(Frames, MaximizingUsesTheSizeTheWindowAsksFor) {
    // A second window procedure that asks for a maximized size and place. It is put in after
    // creation, so the window still has its normal 400 by 300 to return to.
    struct Sized {
        static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_GETMINMAXINFO) {
                auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
                mmi->ptMaxSize = {600, 500};
                mmi->ptMaxPosition = {10, 20};
                return 0;
            }
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    };
    SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Sized::proc));
    ShowWindow(window, SW_SHOWMAXIMIZED);
    RECT r = rect();
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    // ptMaxSize is a size, not a corner: 10 + 600 = 610 across and 20 + 500 = 520 down.
    EXPECT_EQ(r.right, 610);
    EXPECT_EQ(r.bottom, 520);
    // A maximized window is not dragged by its caption.
    drag(POINT{200, 30}, POINT{260, 90});
    EXPECT_EQ(rect().left, 10);
    ShowWindow(window, SW_RESTORE);
    // Neither maximizing nor the attempted drag may touch the remembered normal position.
    EXPECT_EQ(rect().left, 100);
}

TEST_F(Frames, BordersShowTheSizingCursors) {
    RECT r = rect();
    struct Case {
        POINT at;
        int cursor;
    };
    // One pixel inside each side and corner; opposite corners share a diagonal cursor. The last
    // point lies 10 below the top, past the frame and on the caption, where the plain arrow is
    // shown.
    const Case cases[] = {
        {{r.left + 1, r.top + 150}, IDC_SIZEWE},     {{r.right - 1, r.top + 150}, IDC_SIZEWE},
        {{r.left + 200, r.top + 1}, IDC_SIZENS},     {{r.left + 200, r.bottom - 1}, IDC_SIZENS},
        {{r.left + 1, r.top + 1}, IDC_SIZENWSE},     {{r.right - 1, r.bottom - 1}, IDC_SIZENWSE},
        {{r.right - 1, r.top + 1}, IDC_SIZENESW},    {{r.left + 1, r.bottom - 1}, IDC_SIZENESW},
        {{r.left + 150, r.top + 10}, IDC_ARROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        input::mouse_move(c.at.x, c.at.y);
        pump();
        // Loading a system cursor again gives the same shared handle, so handles can be compared
        // directly.
        EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, MAKEINTRESOURCEA(c.cursor)));
    }
}

TEST_F(Frames, ChangedNonClientMetricsChangeWhatIsDrawnAndReported) {
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    // The record and the system metrics count differently: the reported caption and menu heights
    // include one line more than the record, and the frame is the border width plus 3.
    EXPECT_EQ(m.iCaptionHeight + 1, GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(m.iMenuHeight + 1, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(m.iBorderWidth + 3, GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(m.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_STREQ(m.lfCaptionFont.lfFaceName, "MS Sans Serif");
    // Client rectangles start at 0,0, so right and bottom are the width and height to compare
    // later.
    RECT before;
    GetClientRect(window, &before);

    NONCLIENTMETRICSA forced = m;
    forced.iCaptionHeight = 20;
    forced.iMenuHeight = 17;
    forced.iBorderWidth = 2;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof forced, &forced, SPIF_SENDCHANGE));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 21);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 18);
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 5);
    RECT after;
    GetClientRect(window, &after);
    // The caption grows from 18 to 20 and the frame from 4 to 5 on each side, so the height loses
    // 2 + 2 and the width 2. The window has no menu, so the new menu height takes nothing from it.
    EXPECT_EQ(after.bottom, before.bottom - 2 - 2);  // the caption and both frame lines
    EXPECT_EQ(after.right, before.right - 2);

    // The frame on the screen is the new one.
    pump();
    test_support::Image img;
    std::string path = test_support::temp_dir("frames") + "/metrics.png";
    ASSERT_TRUE(screen_write_png(path));
    ASSERT_TRUE(test_support::read_png(path, &img));
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The window itself has not moved from 100,100, so the offset of the client area is the left
    // frame, and downwards the frame plus the reported caption height of 21.
    EXPECT_EQ(origin.x - 100, 5);
    EXPECT_EQ(origin.y - 100, 5 + 21);
    // White is the class background at the client's first pixel; the pixel diagonally outside it
    // belongs to the grey frame.
    EXPECT_EQ(img.at(origin.x, origin.y), 0xFFFFFFu);
    EXPECT_EQ(img.at(origin.x - 1, origin.y - 1), 0xC0C0C0u);
    EXPECT_EQ(img.at(origin.x + 50, origin.y - 2), 0x000080u);  // the caption, one line above the client

    // Sizes that no frame can be drawn with, or a record of another size, are refused.
    NONCLIENTMETRICSA bad = m;
    bad.iBorderWidth = 0;
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof bad, &bad, 0));
    bad = m;
    bad.iCaptionHeight = 5000;
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof bad, &bad, 0));
    bad = m;
    bad.cbSize = 12;
    // A record size other than the full structure is refused even though the pointer is good.
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 12, &bad, 0));
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, nullptr, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 21);

    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is the whole screen: nothing is set aside for a task bar.
    EXPECT_EQ(work.right, screen().width);
    EXPECT_EQ(work.bottom, screen().height);
    // An unknown action must answer FALSE.
    EXPECT_FALSE(SystemParametersInfoA(0x7777, 0, &work, 0));
}

// HTTRANSPARENT tells the system to look for another window under the point.
LRESULT see_through_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Windows that got a left button press, in order.
std::vector<HWND> clicked;
LRESULT clicked_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) clicked.push_back(hwnd);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(Frames, AWindowThatIsTransparentToHitsPassesTheClickBeneath) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = see_through_proc;
    wc.lpszClassName = "SeeThrough";
    ASSERT_NE(RegisterClassA(&wc), 0);
    wc.lpfnWndProc = clicked_proc;
    wc.lpszClassName = "Clicked";
    ASSERT_NE(RegisterClassA(&wc), 0);
    clicked.clear();
    // Beneath a transparent child lies a sibling; beside it, only the parent.
    HWND below = CreateWindowExA(0, "Clicked", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, window, nullptr, nullptr,
                                 nullptr);
    HWND over = CreateWindowExA(0, "SeeThrough", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, window, nullptr, nullptr,
                                nullptr);
    // The child created last is on top, so "over" is the one the search meets first.
    ASSERT_EQ(GetWindow(window, GW_CHILD), over);
    // The parent has to record clicks as well, which framed_proc does not do.
    SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&clicked_proc));
    // "over" covers 0,0 to 200,150 and "below" covers 10,10 to 110,110. The first point is in both
    // and goes to "below"; the second is only in "over" and falls through to the parent.
    POINT in_below{50, 50}, beside{180, 140};
    // WindowFromPoint and the simulated clicks take screen coordinates.
    ClientToScreen(window, &in_below);
    ClientToScreen(window, &beside);
    EXPECT_EQ(WindowFromPoint(in_below), below);
    EXPECT_EQ(WindowFromPoint(beside), window);
    user_test::click_at(in_below.x, in_below.y);
    user_test::click_at(beside.x, beside.y);
    pump();
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[0], below);
    EXPECT_EQ(clicked[1], window);
}

// A desktop whose clipboard the test reads and writes.
class DesktopBackend : public backend::Backend {
  public:
    // Time stands still and there are no events; only the clipboard functions matter here.
    uint32_t now() override { return 0; }
    bool wait(std::optional<uint32_t>) override { return false; }
    void poll() override {}
    void present() override {}
    // Always gives a value. An emptied desktop clipboard is an empty string, not a missing one.
    std::optional<std::string> desktop_clipboard() override { return text; }
    void set_desktop_clipboard(const std::string& utf8) override {
        text = utf8;
        ++sets;
    }
    std::string text;
    // Counts only writes that come through set_desktop_clipboard; the test assigns text directly
    // to play another program.
    int sets = 0;
};

// Copies the string with its terminator, which CF_TEXT needs, into a movable block as the
// clipboard requires. After SetClipboardData the block belongs to the clipboard, so nobody frees
// it here.
HGLOBAL block_of(const std::string& s) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
    std::memcpy(GlobalLock(g), s.c_str(), s.size() + 1);
    GlobalUnlock(g);
    return g;
}

// Returns a marker instead of failing, so a mismatch shows whether the clipboard was busy or the
// format absent.
std::string clipboard_text(UINT format) {
    if (!OpenClipboard(nullptr)) return "<busy>";
    HGLOBAL g = static_cast<HGLOBAL>(GetClipboardData(format));
    std::string s = "<none>";
    if (g) {
        // Copied while the block is locked and the clipboard open; the block belongs to the
        // clipboard and may not last beyond that.
        s = static_cast<const char*>(GlobalLock(g));
        GlobalUnlock(g);
    }
    CloseClipboard();
    return s;
}

TEST(DesktopClipboard, TextGoesToTheDesktopAsUtf8AndComesBackAsTheCodePage) {
    auto owned = std::make_unique<DesktopBackend>();
    // Ownership moves to the backend layer on the next line; this pointer serves only until
    // install(nullptr) at the end.
    DesktopBackend* desktop = owned.get();
    backend::install(std::move(owned));
    UINT hotspot = RegisterClipboardFormatA("Quillora Hotspot");

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, block_of("caf\xe9\r\nline two"));
    SetClipboardData(hotspot, block_of("private"));
    CloseClipboard();
    // The byte E9 becomes the UTF-8 pair C3 A9, and the CR LF line end becomes a single LF.
    EXPECT_EQ(desktop->text, "caf\xc3\xa9\nline two");
    // Reading what the process itself put there changes nothing.
    EXPECT_EQ(clipboard_text(hotspot), "private");
    // Emptying, setting two formats and reading one back make one write to the desktop in all.
    EXPECT_EQ(desktop->sets, 1);

    // Another program copies: its text replaces the process's formats.
    desktop->text = "\xe2\x82\xac 5\nna\xc3\xafve \xe4\xb8\xad";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(hotspot));
    // The other way round: the euro sign becomes byte 80, LF becomes CR LF, C3 AF becomes EF, and
    // the last character, which the code page lacks, becomes a question mark.
    EXPECT_EQ(clipboard_text(CF_TEXT), "\x80 5\r\nna\xefve ?");

    // The desktop emptied: so is the clipboard; emptying it here empties the desktop's.
    desktop->text = "";
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    // Something to lose, so that the emptying can be seen. Opening, emptying and closing without
    // setting any data must still reach the desktop.
    desktop->text = "keep";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(desktop->text, "");
    backend::install(nullptr);
}

} // namespace
