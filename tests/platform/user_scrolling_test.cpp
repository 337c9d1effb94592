// Scrolling controls: list boxes whose scroll bar shows while their items do not fit, and
// multi-line edit fields that wrap their words and scroll their lines, handled with the
// mouse on the drawn bars.
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::pump;

namespace {

class Scrolling : public ::testing::Test {
  public:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Holder";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        ASSERT_NE(RegisterClassA(&wc), 0);
        holder = CreateWindowExA(0, "Holder", "Scrolling", WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_VISIBLE, 50, 50, 500, 320,
                                 nullptr, nullptr, nullptr, nullptr);
        list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 10, 10,
                               150, 132, holder, reinterpret_cast<HMENU>(1), nullptr, nullptr);
        notes = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE, 180, 10,
                                200, 60, holder, reinterpret_cast<HMENU>(2), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(notes, nullptr);
        pump();
    }
    void TearDown() override { wm::reset_all(); }
    // A point of a control's vertical bar: `from_top` pixels down, or up from its bottom.
    POINT on_bar(HWND control, int from_top) {
        RECT c;
        GetClientRect(control, &c);
        POINT p{c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, from_top >= 0 ? from_top : c.bottom + from_top};
        ClientToScreen(control, &p);
        return p;
    }
    HWND holder = nullptr, list = nullptr, notes = nullptr;
};

TEST_F(Scrolling, AListBoxShowsItsBarOnlyWhileItsItemsDoNotFitAndScrollsByIt) {
    for (const char* s : {"one", "two", "three"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
    RECT wide;
    GetClientRect(list, &wide);
    for (int i = 0; i < 30; ++i) {
        std::string s = "item " + std::to_string(i + 10);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    ASSERT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
    RECT narrow;
    GetClientRect(list, &narrow);
    EXPECT_EQ(narrow.right, wide.right - GetSystemMetrics(SM_CXVSCROLL));
    int h = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    int page = narrow.bottom / h;
    int last_top = 33 - page;
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 32);
    EXPECT_EQ(static_cast<int>(si.nPage), page);

    int arrow = GetSystemMetrics(SM_CYVSCROLL);
    POINT down_arrow = on_bar(list, -arrow / 2), up_arrow = on_bar(list, arrow / 2);
    POINT below_thumb = on_bar(list, -arrow - 4);
    click_at(down_arrow.x, down_arrow.y);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 1);
    click_at(below_thumb.x, below_thumb.y);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 1 + page);
    click_at(up_arrow.x, up_arrow.y);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), page);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), page);

    // The thumb dragged to the bottom shows the last page; past the top, the first.
    RECT bar{0, 0, GetSystemMetrics(SM_CXVSCROLL), narrow.bottom};
    wm::Window* w = wm::get(list);
    ctl::ScrollParts parts = ctl::scroll_parts(bar, true, w->scroll[SB_VERT], w->scroll[SB_VERT].pos);
    POINT thumb = on_bar(list, parts.thumb_at + parts.thumb / 2);
    input::mouse_move(thumb.x, thumb.y);
    input::mouse_button(0, true);
    input::mouse_move(thumb.x, thumb.y + 400);
    input::mouse_button(0, false);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), last_top);
    input::mouse_move(thumb.x, thumb.y + 40);
    input::mouse_button(0, true);
    input::mouse_move(thumb.x, thumb.y - 400);
    input::mouse_button(0, false);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 0);

    // The keyboard scrolls the bar along with the selection.
    SetFocus(list);
    press(VK_END);
    pump();
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 32);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), last_top);
    // Emptied, the bar goes again.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
}

// A list box with a horizontal extent wider than itself shows a bar across, and its
// arrows scroll the items to show the end of a long one; an extent that fits takes the
// bar away.
TEST_F(Scrolling, AListBoxScrollsAcrossItsHorizontalExtent) {
    HWND across = CreateWindowExA(0, "LISTBOX", "",
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY, 10, 160,
                                  150, 100, holder, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_NE(across, nullptr);
    const std::string name = "a very long name that the list cannot show whole.qpp";
    SendMessageA(across, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    EXPECT_FALSE(GetWindowLongA(across, GWL_STYLE) & WS_HSCROLL);
    SendMessageA(across, LB_SETHORIZONTALEXTENT, 400, 0);
    EXPECT_EQ(SendMessageA(across, LB_GETHORIZONTALEXTENT, 0, 0), 400);
    ASSERT_TRUE(GetWindowLongA(across, GWL_STYLE) & WS_HSCROLL);
    RECT c;
    GetClientRect(across, &c);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(across, SB_HORZ, &si));
    EXPECT_EQ(si.nMax, 399);
    EXPECT_EQ(static_cast<int>(si.nPage), c.right);
    pump();
    // The item's first pixels of text, then after a press of the bar's right arrow, moved.
    auto ink_columns = [&] {
        HDC dc = GetDC(across);
        std::string row;
        for (int xx = 0; xx < 40; ++xx) row += GetPixel(dc, xx, 5) == GetSysColor(COLOR_WINDOW) ? '.' : '#';
        ReleaseDC(across, dc);
        return row;
    };
    const std::string before = ink_columns();
    POINT right{c.right - GetSystemMetrics(SM_CXHSCROLL) / 2, c.bottom + GetSystemMetrics(SM_CYHSCROLL) / 2};
    ClientToScreen(across, &right);
    click_at(right.x, right.y);
    pump();
    EXPECT_GT(GetScrollPos(across, SB_HORZ), 0);
    EXPECT_NE(ink_columns(), before);
    // Scrolled to its right end, the view shows the extent's last pixels.
    SendMessageA(across, WM_HSCROLL, SB_RIGHT, 0);
    EXPECT_EQ(GetScrollPos(across, SB_HORZ), 400 - c.right);
    SendMessageA(across, LB_SETHORIZONTALEXTENT, 100, 0);
    EXPECT_FALSE(GetWindowLongA(across, GWL_STYLE) & WS_HSCROLL);
    EXPECT_EQ(GetScrollPos(across, SB_HORZ), 0);
}

TEST_F(Scrolling, AMultiLineFieldWrapsItsWordsAndScrollsItsLines) {
    SetFocus(notes);
    const std::string text =
        "The quick brown fox jumps over the lazy dog and then runs far away into the quiet woods "
        "where nobody finds it again.\r\nSecond paragraph.";
    SetWindowTextA(notes, text.c_str());
    int count = static_cast<int>(SendMessageA(notes, EM_GETLINECOUNT, 0, 0));
    EXPECT_GE(count, 5);
    // Every shown line fits the field: measured on what is drawn, no text reaches the bar.
    pump();
    RECT c;
    GetClientRect(notes, &c);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(notes, SB_VERT, &si));
    EXPECT_EQ(si.nMax, count - 1);
    int page = static_cast<int>(si.nPage);
    EXPECT_LT(page, count);

    // The down arrow shows the next line; Ctrl+End brings the last into view.
    int arrow = GetSystemMetrics(SM_CYVSCROLL);
    POINT down = on_bar(notes, -arrow / 2);
    click_at(down.x, down.y);
    pump();
    EXPECT_EQ(GetScrollPos(notes, SB_VERT), 1);
    SetFocus(notes);
    press(VK_END, false, true);
    pump();
    EXPECT_EQ(GetScrollPos(notes, SB_VERT), count - page);

    // Typing at the end of a full line carries the word over.
    SetWindowTextA(notes, "");
    for (int i = 0; i < 12; ++i)
        for (char ch : std::string("word ")) input::character(static_cast<unsigned char>(ch));
    pump();
    EXPECT_GE(SendMessageA(notes, EM_GETLINECOUNT, 0, 0), 2);
    char buf[128];
    GetWindowTextA(notes, buf, sizeof buf);
    EXPECT_EQ(std::string(buf).find('\r'), std::string::npos);  // wrapping adds no line breaks

    // A look at both controls.
    for (int i = 0; i < 30; ++i) {
        std::string s = "entry " + std::to_string(i);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    SetWindowTextA(notes, text.c_str());
    pump();
    std::string shot = test_support::temp_dir("scrolling") + "/controls.png";
    ASSERT_TRUE(screen_write_png(shot));
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
    // No text is drawn into the bar: its track keeps the scroll-bar colour next to the text.
    POINT track = on_bar(notes, arrow + 2);
    EXPECT_EQ(img.at(track.x, track.y), 0xC0C0C0u);
}

} // namespace
