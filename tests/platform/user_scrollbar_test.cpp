// The scroll bar control: arrows, page areas, the thumb and keys, as the parent hears them.
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::pump;

namespace {

std::vector<int> codes;

LRESULT scroll_parent_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL) {
        int code = LOWORD(wParam);
        codes.push_back(code);
        HWND bar = reinterpret_cast<HWND>(lParam);
        int pos = static_cast<int>(SendMessageA(bar, SBM_GETPOS, 0, 0));
        // The parent moves the bar, as programs do.
        if (code == SB_LINEDOWN) pos += 1;
        if (code == SB_LINEUP) pos -= 1;
        if (code == SB_PAGEDOWN) pos += 10;
        if (code == SB_PAGEUP) pos -= 10;
        if (code == SB_THUMBPOSITION) pos = HIWORD(wParam);
        if (code == SB_BOTTOM) pos = 100;
        SendMessageA(bar, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(ScrollBar, ArrowsPagesThumbAndKeysReachTheParent) {
    wm::reset_all();
    queue::reset();
    input::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = scroll_parent_proc;
    wc.lpszClassName = "Scrolled";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND parent = CreateWindowExA(0, "Scrolled", "Scrolled", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 300,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 100, 0, 16, 200, parent,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    SendMessageA(bar, SBM_SETRANGE, 0, 100);
    pump();
    POINT top{0, 0};
    ClientToScreen(bar, &top);
    int x = top.x + 8;

    click_at(x, top.y + 8);  // the up arrow, at the top already
    pump();
    click_at(x, top.y + 200 - 8);  // the down arrow
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 1);  // the up arrow could not go below the range
    codes.clear();
    click_at(x, top.y + 200 - 8);
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 2);
    click_at(x, top.y + 150);  // the page area below the thumb
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 12);
    std::vector<int> expected{SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL};
    EXPECT_EQ(codes, expected);

    // The thumb dragged to the bottom of the track.
    codes.clear();
    int track = 200 - 2 * 16 - 16;
    int thumb_y = top.y + 16 + track * 12 / 100 + 8;
    input::mouse_move(x, thumb_y);
    input::mouse_button(0, true);
    input::mouse_move(x, top.y + 190);
    input::mouse_button(0, false);
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 100);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), SB_THUMBTRACK);
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);

    // Keys, with the focus on the bar.
    codes.clear();
    SetFocus(bar);
    press(VK_UP);
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 99);
    press(VK_END);
    pump();
    EXPECT_EQ(SendMessageA(bar, SBM_GETPOS, 0, 0), 100);
    DestroyWindow(parent);
}

} // namespace
