// Menus: a menu bar and its popups opened by click and by keyboard, WM_INITMENUPOPUP
// before a popup shows, and the command delivered.
#include "platform/backend/backend.h"
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::pump;

namespace {

enum { kOpen = 10, kExit = 11, kZoom = 20, kGrid = 21 };

std::vector<std::string> menu_events;
HMENU file_menu = nullptr, view_menu = nullptr;

LRESULT owner_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITMENU: menu_events.push_back("init"); break;
    case WM_INITMENUPOPUP:
        menu_events.push_back(reinterpret_cast<HMENU>(wParam) == file_menu ? "popup file" : "popup view");
        // What the owner sets here shows in the popup.
        if (reinterpret_cast<HMENU>(wParam) == view_menu) CheckMenuItem(view_menu, kGrid, MF_BYCOMMAND | MF_CHECKED);
        break;
    case WM_COMMAND: menu_events.push_back("command " + std::to_string(LOWORD(wParam))); break;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Steps run one per timer tick, inside whatever modal loop is running.
std::vector<std::function<void()>> pending;
size_t next_step = 0;
void tick(HWND, UINT, UINT_PTR id, DWORD) {
    if (next_step >= pending.size()) {
        KillTimer(nullptr, id);
        return;
    }
    pending[next_step++]();
}
void run_steps(std::vector<std::function<void()>> steps) {
    pending = std::move(steps);
    next_step = 0;
    SetTimer(nullptr, 0, 20, tick);
    for (int i = 0; i < 40 && next_step < pending.size(); ++i) {
        backend::advance_manual_clock(25);
        pump();
    }
    backend::advance_manual_clock(25);
    pump();
}

HWND popup_window() { return FindWindowA("#32768", nullptr); }

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        menu_events.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = owner_proc;
        wc.lpszClassName = "MenuOwner";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        ASSERT_NE(RegisterClassA(&wc), 0);
        HMENU bar = CreateMenu();
        file_menu = CreatePopupMenu();
        AppendMenuA(file_menu, MF_STRING, kOpen, "&Open...\tCtrl+O");
        AppendMenuA(file_menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(file_menu, MF_STRING, kExit, "E&xit");
        view_menu = CreatePopupMenu();
        AppendMenuA(view_menu, MF_STRING, kZoom, "&Zoom");
        AppendMenuA(view_menu, MF_STRING | MF_GRAYED, 22, "&Disabled");
        AppendMenuA(view_menu, MF_STRING, kGrid, "&Grid");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file_menu), "&File");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view_menu), "&View");
        owner = CreateWindowExA(0, "MenuOwner", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                                bar, nullptr, nullptr);
        pump();
        menu_events.clear();
    }
    // A screen point inside the bar, `dx` pixels into it.
    POINT bar_point(int dx) {
        POINT p{0, 0};
        ClientToScreen(owner, &p);
        return POINT{p.x + dx, p.y - GetSystemMetrics(SM_CYMENU) / 2};
    }
    HWND owner = nullptr;
};

TEST_F(MenuTest, TheBarTakesRoomAboveTheClientArea) {
    RECT wr, cr;
    GetWindowRect(owner, &wr);
    GetClientRect(owner, &cr);
    int f = GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(cr.bottom, 300 - 2 * f - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENU));
    POINT in_bar = bar_point(10);
    EXPECT_EQ(SendMessageA(owner, WM_NCHITTEST, 0, MAKELPARAM(in_bar.x, in_bar.y)), HTMENU);
    // The bar is drawn in the menu colour up to the client area.
    EXPECT_EQ(screen_pixel(in_bar.x + 150, in_bar.y), GetSysColor(COLOR_MENU));
}

TEST_F(MenuTest, ClickOpensThePopupAndAClickChoosesTheCommand) {
    std::string shot = test_support::temp_dir("menu") + "/file.png";
    POINT file = bar_point(12);
    run_steps({
        [&] { click_at(file.x, file.y); },
        [&] {
            HWND popup = popup_window();
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(IsWindowVisible(popup));
            screen_write_png(shot);
            RECT r;
            GetWindowRect(popup, &r);
            click_at(r.left + 30, r.top + 3 + 8);  // the first item
        },
    });
    std::vector<std::string> expected{"init", "popup file", "command 10"};
    EXPECT_EQ(menu_events, expected);
    EXPECT_EQ(popup_window(), nullptr);
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
}

TEST_F(MenuTest, KeyboardOpensMovesAndChooses) {
    run_steps({
        [] { press(VK_MENU); },          // the bar is selected, nothing open
        [] { press(VK_DOWN); },          // File opens
        [] { press(VK_RIGHT); },         // on to View, which opens on Zoom
        [] { press(VK_DOWN); },          // the greyed item can be highlighted, not chosen
        [] { press(VK_RETURN); },        // so Enter on it does nothing
        [] { press(VK_DOWN); },
        [] { press(VK_RETURN); },
    });
    std::vector<std::string> expected{"init", "popup file", "popup view", "command 21"};
    EXPECT_EQ(menu_events, expected);
    EXPECT_EQ(GetMenuState(view_menu, kGrid, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
}

// Left from the bar's first menu goes on to the system menu, whose items are system
// commands: a window whose caption is out of sight keeps its system menu reachable.
TEST_F(MenuTest, LeftFromTheFirstMenuOpensTheSystemMenu) {
    HWND system_popup = nullptr;
    run_steps({
        [] { press(VK_MENU); },
        [] { press(VK_LEFT); },
        [&] { system_popup = popup_window(); },
        [] { press(VK_ESCAPE); },
    });
    ASSERT_NE(system_popup, nullptr);
    EXPECT_EQ(popup_window(), nullptr);
    // Without a system menu, Left wraps along the bar.
    SetWindowLongA(owner, GWL_STYLE, GetWindowLongA(owner, GWL_STYLE) & ~WS_SYSMENU);
    menu_events.clear();
    run_steps({
        [] { press(VK_MENU); },
        [] { press(VK_LEFT); },
        [] { press(VK_DOWN); },
        [] { press(VK_RETURN); },
    });
    std::vector<std::string> expected{"init", "popup view", "command 20"};
    EXPECT_EQ(menu_events, expected);
}

TEST_F(MenuTest, MnemonicsAndEscape) {
    run_steps({
        [] {
            input::key(VK_MENU, true);
            press('V');
            input::key(VK_MENU, false);
        },
        [] { press('Z'); },
    });
    std::vector<std::string> expected{"init", "popup view", "command 20"};
    EXPECT_EQ(menu_events, expected);
    menu_events.clear();
    run_steps({
        [] {
            input::key(VK_MENU, true);
            press('F');
            input::key(VK_MENU, false);
        },
        [] { press(VK_ESCAPE); },  // closes the popup, the bar stays selected
        [] { press(VK_ESCAPE); },  // ends
    });
    std::vector<std::string> closed{"init", "popup file"};
    EXPECT_EQ(menu_events, closed);
    EXPECT_EQ(popup_window(), nullptr);
}

TEST_F(MenuTest, TrackPopupMenuAnswersTheCommand) {
    HMENU context = CreatePopupMenu();
    AppendMenuA(context, MF_STRING, 31, "&Copy");
    AppendMenuA(context, MF_STRING, 32, "&Paste");
    pending = {[] { press(VK_DOWN); }, [] { press(VK_DOWN); }, [] { press(VK_RETURN); }};
    next_step = 0;
    SetTimer(nullptr, 0, 20, tick);
    EXPECT_EQ(TrackPopupMenu(context, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), 32);
    // Without TPM_RETURNCMD the command is posted to the owner.
    pending = {[] { press('C'); }};
    next_step = 0;
    SetTimer(nullptr, 0, 20, tick);
    EXPECT_TRUE(TrackPopupMenu(context, 0, 200, 200, 0, owner, nullptr));
    pump();
    EXPECT_EQ(menu_events.back(), "command 31");
    DestroyMenu(context);
}

} // namespace

namespace {

TEST_F(MenuTest, BreaksStartNewColumnsInPopupsAndNewRowsInTheBar) {
    // The View popup in two columns, the second after a line; Grid heads the second.
    ModifyMenuA(view_menu, kGrid, MF_BYCOMMAND | MF_STRING | MF_MENUBARBREAK, kGrid, "&Grid");
    std::string shot = test_support::temp_dir("menu") + "/columns.png";
    RECT popup_rect{};
    POINT view = bar_point(50);
    run_steps({
        [&] { click_at(view.x, view.y); },
        [&] {
            HWND popup = popup_window();
            ASSERT_NE(popup, nullptr);
            GetWindowRect(popup, &popup_rect);
            screen_write_png(shot);
            // The first item of the second column, level with Zoom at the top.
            click_at(popup_rect.right - 20, popup_rect.top + 3 + 8);
        },
    });
    EXPECT_EQ(menu_events.back(), "command 21");
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
    // Two items high, and the etched line between the columns.
    int rows_high = popup_rect.bottom - popup_rect.top;
    EXPECT_LT(rows_high, 3 * (GetSystemMetrics(SM_CYMENU) - 2) + 6);
    bool line = false;
    for (int x = popup_rect.left + 20; x < popup_rect.right - 20; ++x)
        if (img.at(x, popup_rect.top + 10) == 0x808080u && img.at(x + 1, popup_rect.top + 10) == 0xFFFFFFu) line = true;
    EXPECT_TRUE(line);

    // A break in the bar starts a second row: the client area gives it room.
    RECT before;
    GetClientRect(owner, &before);
    HMENU bar = GetMenu(owner);
    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, 30, "&About");
    AppendMenuA(bar, MF_POPUP | MF_MENUBREAK, reinterpret_cast<UINT_PTR>(help), "&Help");
    DrawMenuBar(owner);
    SetWindowPos(owner, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT after;
    GetClientRect(owner, &after);
    EXPECT_EQ(after.bottom, before.bottom - GetSystemMetrics(SM_CYMENU));
    // Help lies at the start of the second row, just above the client area.
    POINT second_row = bar_point(12);
    EXPECT_EQ(SendMessageA(owner, WM_NCHITTEST, 0, MAKELPARAM(second_row.x, second_row.y)), HTMENU);
    menu_events.clear();
    run_steps({
        [&] { click_at(second_row.x, second_row.y); },
        [&] {
            HWND popup = popup_window();
            ASSERT_NE(popup, nullptr);
            RECT r;
            GetWindowRect(popup, &r);
            EXPECT_GE(r.top, second_row.y);
            click_at(r.left + 30, r.top + 3 + 8);
        },
    });
    EXPECT_EQ(menu_events.back(), "command 30");
}

} // namespace
