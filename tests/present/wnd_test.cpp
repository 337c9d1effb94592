// The presentation window's layout: stage sizes, the window sized and placed for a
// piece's options, the tracking sizes, the title bar, the forced caption metrics and the
// rect items of icons.
#include "present/wnd.h"
#include "base/app.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace win;

namespace {

// Counters for WM_MOVE and WM_SIZE. Creating and first laying out the window also raise them, so a
// test has to zero them just before the step it measures.
int moves = 0;
int sizes = 0;

// Creation and size limits go to the code under test. The rest must reach DefWindowProcA, which
// among other things turns WM_WINDOWPOSCHANGED into the WM_MOVE and WM_SIZE counted here.
LRESULT test_main_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: wnd_on_create(hwnd); return 0;
    case WM_GETMINMAXINFO: wnd_on_get_min_max_info(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
    case WM_MOVE: ++moves; return 0;
    case WM_SIZE: ++sizes; return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// WS_CAPTION contains WS_DLGFRAME, the bit the title bar tests look for. WS_VISIBLE is absent, so
// the window appears only when open() shows it.
constexpr DWORD kMainStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// GetClientRect starts at 0, 0, so the rectangle is shifted by the screen position of the client
// origin.
RECT client_on_screen(HWND hwnd) {
    RECT c;
    GetClientRect(hwnd, &c);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    OffsetRect(&c, o.x, o.y);
    return c;
}

class WndTest : public NodeDatabaseTest {
  protected:
    HWND window = nullptr;
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        wm::reset_all();
        ASSERT_TRUE(screen_configure(1024, 768, 32));
        WNDCLASSA wc{};
        wc.lpfnWndProc = test_main_proc;
        wc.lpszClassName = "WndTestMain";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        // Runs after each test, so forced metrics are put back even when a test stopped early at a
        // failed ASSERT.
        wnd_restore_caption_metrics();
        app_set_main_window(nullptr);
        wm::reset_all();
        NodeDatabaseTest::TearDown();
    }
    // Opens a piece whose root icon has these selectors (JSON) and group items, as the
    // running world, and creates the main window for it.
    void open(const std::string& selectors, const std::string& group = "[]") {
        // Both arguments are pasted in as they are, so each must be a complete JSON array,
        // brackets included.
        std::string json = R"({"root": {"type": "map", "selectors": )" + selectors + R"(, "group": )" + group + "}}";
        ASSERT_EQ(open_piece(json), 0);
        // The piece is running before the window exists, because WM_CREATE calls wnd_on_create
        // from inside CreateWindowExA.
        nd_set_running_world(1);
        // Place and size are passed as 0; wnd_on_create is what gives the window its first
        // rectangle.
        window = CreateWindowExA(0, "WndTestMain", "Piece", kMainStyle, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        app_set_main_window(window);
        ShowWindow(window, SW_SHOW);
    }
    // The selector is written as a JSON string and the value as a decimal number:
    // sel("0x020004F0", 5) gives {"selector": "0x020004F0", "value": 5}.
    static std::string sel(const char* selector, int value) {
        return std::string(R"({"selector": ")") + selector + R"(", "value": )" + std::to_string(value) + "}";
    }
    RECT window_rect() const {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
};

TEST_F(WndTest, CreatedWindowIsParkedOffScreen) {
    open("[]");
    RECT r = window_rect();
    // At -150 and 50 wide the right edge is at -100, so no part is on the screen, even though
    // open() has already shown the window.
    EXPECT_EQ(r.left, -150);
    EXPECT_EQ(r.top, -150);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 50);
}

TEST_F(WndTest, ScreenSizeTable) {
    open("[]");
    struct Row {
        int setting, width, height;
    } rows[] = {{0, 512, 342}, {1, 1024, 768}, {2, 640, 480}, {3, 640, 480},  {4, 640, 350},  {5, 800, 600},
                {6, 1024, 768}, {7, 512, 384}, {8, 640, 400}, {9, 640, 400},  {10, 640, 480}, {11, 640, 480},
                {12, 640, 480}, {13, 640, 870}, {14, 832, 624}, {15, 1152, 870}};
    for (const Row& row : rows) {
        // The setting is passed in directly, so the piece needs no selectors for this table.
        SIZE s = wnd_get_screen_size(row.setting);
        EXPECT_EQ(s.cx, row.width) << row.setting;
        EXPECT_EQ(s.cy, row.height) << row.setting;
    }
}

TEST_F(WndTest, Setting5WithMenuBarIsCentredClientLessMenuHeight) {
    open("[" + sel("0x020004F0", 5) + "," + sel("0x02000204", 1) + "]");
    wnd_layout_presentation(window, 0, false);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    // The menu bar is taken out of the 600 lines of the stage, not added to them.
    EXPECT_EQ(client.bottom, 600 - wnd_get_menu_height());
    // Centred by the part below the caption bar.
    RECT r = window_rect();
    // The caption height less one is left out of the centring. With a caption of 20, for example,
    // the window is centred as if it began 19 pixels lower.
    const int allowance = GetSystemMetrics(SM_CYCAPTION) - 1;
    // 512 and 384 are half of 1024 and 768. One pixel of tolerance covers the rounding when an odd
    // sum is halved.
    EXPECT_LE(std::abs((r.left + r.right) / 2 - 512), 1);
    EXPECT_LE(std::abs((r.top + allowance + r.bottom) / 2 - 384), 1);
    RECT presentation;
    wnd_get_presentation_rect(&presentation);
    EXPECT_EQ(presentation.right - presentation.left, 800);
    EXPECT_EQ(presentation.bottom - presentation.top, 600 - wnd_get_menu_height());
    EXPECT_FALSE(wnd_is_full_screen());
}

TEST_F(WndTest, Setting1WithoutTitleBarCoversTheScreenWithTheFrameOutside) {
    open("[" + sel("0x020004F0", 1) + "," + sel("0x02000102", 1) + "]");
    wnd_layout_presentation(window, 0, false);
    // GetWindowLongA returns a signed LONG, hence the cast of the style bits.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_DLGFRAME | WS_SYSMENU), 0);
    const int fw = GetSystemMetrics(SM_CXFRAME), fh = GetSystemMetrics(SM_CYFRAME);
    RECT r = window_rect();
    // The frame hangs over the screen edges: with a frame 4 wide, left is 1 - 4 = -3, while right
    // and bottom go one pixel past the screen.
    EXPECT_EQ(r.left, 1 - fw);
    EXPECT_EQ(r.top, 1 - fh);
    EXPECT_EQ(r.right, 1024 + 1);
    EXPECT_EQ(r.bottom, 768 + 1);
    RECT c = client_on_screen(window);
    // One-sided checks, because the client area may reach beyond the screen but must leave none of
    // it uncovered.
    EXPECT_LE(c.left, 0);
    EXPECT_LE(c.top, 0);
    EXPECT_GE(c.right, 1024);
    EXPECT_GE(c.bottom, 768);
    EXPECT_TRUE(wnd_is_full_screen());
    EXPECT_TRUE(wnd_is_caption_offscreen());
    // No task bar takes part of the screen here: covering it leaves the window as it is.
    wnd_cover_taskbar(window);
    RECT after = window_rect();
    EXPECT_TRUE(EqualRect(&r, &after));
    EXPECT_FALSE(IsZoomed(window));
}

TEST_F(WndTest, StoredRectWithNegativeWidthUsesItsAbsoluteValue) {
    // left 100, top 50, width -300, height 200
    open("[" + sel("0x020004F0", 2) + "]", R"([{"tag": 21, "u16": [100, 50, 65236, 200]}])");
    RECT stage;
    // The items are unsigned 16-bit values: 65236 is 65536 - 300, read as -300. Its absolute value
    // gives right = 100 + 300 = 400, and the return value tells that a stored place was used.
    EXPECT_TRUE(wnd_get_stage_rect(2, &stage));
    EXPECT_EQ(stage.left, 100);
    EXPECT_EQ(stage.top, 50);
    EXPECT_EQ(stage.right, 400);
    EXPECT_EQ(stage.bottom, 250);
    // Other settings take the stored place with their own size.
    EXPECT_TRUE(wnd_get_stage_rect(5, &stage));
    EXPECT_EQ(stage.right - stage.left, 800);
    EXPECT_EQ(stage.left, 100);

    wnd_layout_presentation(window, 0, false);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    // Placed at the stored place (not centred), the caption bar above it.
    RECT r = window_rect();
    EXPECT_EQ(r.left, 100);
    // The client area, not the window, belongs at the stored top of 50, so the window starts
    // higher by the caption height less one.
    EXPECT_EQ(r.top, 50 - (GetSystemMetrics(SM_CYCAPTION) - 1));
    EXPECT_FALSE(wnd_is_full_screen());
}

TEST_F(WndTest, ShortStoredRectItemIsNoStoredRect) {
    open("[" + sel("0x020004F0", 2) + "]", R"([{"tag": 21, "u16": [100, 50, 300]}])");
    RECT stage;
    // Three values instead of four count as no item at all. The call returns false but still fills
    // in the size of setting 2, 640 x 480.
    EXPECT_FALSE(wnd_get_stage_rect(2, &stage));
    EXPECT_EQ(stage.right - stage.left, 640);
    EXPECT_EQ(stage.bottom - stage.top, 480);
}

TEST_F(WndTest, TrackingSizeRefusesBelow200By50) {
    open("[" + sel("0x020004F0", 3) + "]");
    // No layout has run yet, so these limits hold even for the window as it was created.
    MINMAXINFO mmi = wm::min_max_info(window);
    EXPECT_EQ(mmi.ptMinTrackSize.x, 200);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 50);
    const int fw = GetSystemMetrics(SM_CXFRAME), fh = GetSystemMetrics(SM_CYFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION), menu = wnd_get_menu_height();
    // The screen width plus a frame on both sides; together with a left of -fw this puts the
    // client area exactly across the screen.
    EXPECT_EQ(mmi.ptMaxSize.x, 1024 + 2 * fw);
    EXPECT_EQ(mmi.ptMaxPosition.x, -fw);
    EXPECT_EQ(mmi.ptMaxSize.y, 2 * fh + caption + menu + 768 - 1);
    // Frame, caption and menu bar lie above the screen; the window ends at its bottom.
    EXPECT_EQ(mmi.ptMaxPosition.y + mmi.ptMaxSize.y, 768);
    EXPECT_EQ(mmi.ptMaxTrackSize.x, mmi.ptMaxSize.x);
    EXPECT_EQ(mmi.ptMaxTrackSize.y, mmi.ptMaxSize.y);
}

TEST_F(WndTest, SecondLayoutWithNothingChangedLeavesTheWindowAlone) {
    open("[" + sel("0x020004F0", 3) + "]");
    wnd_layout_presentation(window, 0, false);
    RECT first = window_rect();
    // Zeroed after the first layout, whose own move and resize must not count.
    moves = sizes = 0;
    // Second argument 1 asks for changes only; the calls with 0 lay out in any case.
    wnd_layout_presentation(window, 1, false);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(sizes, 0);
    RECT second = window_rect();
    EXPECT_TRUE(EqualRect(&first, &second));
    // Moved away, the window is put back even when only changes are asked for.
    SetWindowPos(window, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    wnd_layout_presentation(window, 1, false);
    RECT third = window_rect();
    EXPECT_TRUE(EqualRect(&first, &third));
}

TEST_F(WndTest, TitleBarHiddenAndShownKeepsTheClientArea) {
    open("[" + sel("0x020004F0", 0) + "]");
    wnd_layout_presentation(window, 0, false);
    // The client rectangle in screen coordinates is what must not change; the window rectangle
    // grows and shrinks around it.
    RECT before = client_on_screen(window);
    wnd_show_title_bar(window, 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_DLGFRAME), 0);
    RECT hidden = client_on_screen(window);
    EXPECT_TRUE(EqualRect(&before, &hidden));
    wnd_show_title_bar(window, 1);
    EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_DLGFRAME), 0);
    RECT shown = client_on_screen(window);
    EXPECT_TRUE(EqualRect(&before, &shown));
    // The title bar is back by now, but hidden.top still equals the client top, so the difference
    // is the caption plus the fixed frame above it.
    EXPECT_EQ(hidden.top - window_rect().top,
              GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME));
}

// Reads the current values at each call, so results taken before and after a step can be compared.
NONCLIENTMETRICSA metrics() {
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    return m;
}

TEST_F(WndTest, CaptionMetricsAreForcedAndPutBack) {
    open("[" + sel("0x020A0204", 1) + "]");
    const NONCLIENTMETRICSA before = metrics();
    wnd_override_caption_metrics();
    NONCLIENTMETRICSA forced = metrics();
    EXPECT_EQ(forced.iCaptionHeight, 20);
    EXPECT_EQ(forced.iMenuHeight, 17);
    EXPECT_EQ(forced.iBorderWidth, 1);
    // A value someone else changed since stays as they left it.
    forced.iMenuHeight = 22;
    SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof forced, &forced, 0);
    // Each metric is put back only if it still holds the forced value. The menu height is 22 and
    // no longer 17, so it is left, while caption and border return to their old values.
    wnd_restore_caption_metrics();
    NONCLIENTMETRICSA after = metrics();
    EXPECT_EQ(after.iCaptionHeight, before.iCaptionHeight);
    EXPECT_EQ(after.iBorderWidth, before.iBorderWidth);
    EXPECT_EQ(after.iMenuHeight, 22);
    // Restoring twice does nothing more.
    wnd_restore_caption_metrics();
    EXPECT_EQ(metrics().iMenuHeight, 22);
}

TEST_F(WndTest, CaptionMetricsWithoutTheOptionAreLeftAlone) {
    open("[]");
    const NONCLIENTMETRICSA before = metrics();
    wnd_override_caption_metrics();
    const NONCLIENTMETRICSA after = metrics();
    EXPECT_EQ(after.iCaptionHeight, before.iCaptionHeight);
    EXPECT_EQ(after.iMenuHeight, before.iMenuHeight);
}

TEST_F(WndTest, IconRectItemsToScreen) {
    open("[" + sel("0x020004F0", 0) + "]",
         R"([{"tag": 30, "u16": [10, 20, 110, 70]}, {"tag": 31, "u16": [10, 20, 110]}])");
    // Laid out first, so that the client area has a real place on the screen to convert to.
    wnd_layout_presentation(window, 0, false);
    const NodeId root = nd_id(1, 1);
    RECT r;
    ASSERT_TRUE(wnd_get_icon_rect(root, 30, &r, 0, 0));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 70);
    RECT c = client_on_screen(window);
    // The last two arguments convert separately: the first moves left and top to screen
    // coordinates, the second right and bottom.
    ASSERT_TRUE(wnd_get_icon_rect(root, 30, &r, 1, 1));
    EXPECT_EQ(r.left, c.left + 10);
    EXPECT_EQ(r.top, c.top + 20);
    EXPECT_EQ(r.right, c.left + 110);
    EXPECT_EQ(r.bottom, c.top + 70);
    // With 1, 0 only left and top are converted, so right stays at the stored 110.
    ASSERT_TRUE(wnd_get_icon_rect(root, 30, &r, 1, 0));
    EXPECT_EQ(r.left, c.left + 10);
    EXPECT_EQ(r.right, 110);
    // Item 31 has three values instead of four and item 32 does not exist; both are refused in the
    // same way.
    EXPECT_FALSE(wnd_get_icon_rect(root, 31, &r, 0, 0));
    EXPECT_FALSE(wnd_get_icon_rect(root, 32, &r, 0, 0));
}

} // namespace
