// The program losing the focus to another and getting it back: WM_ACTIVATEAPP to its
// windows, the active window given back, and the script commands that ask for both.
#include "platform/backend/headless/script.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win;
using user_test::pump;

namespace {

// Each WM_ACTIVATEAPP as window and wParam, in order of arrival; wParam is 0 when the program
// loses the focus.
std::vector<std::pair<HWND, WPARAM>> told;

LRESULT app_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATEAPP) told.emplace_back(hwnd, wParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(ProgramFocus, LosingAndRegainingTheFocusTellsEveryWindowAndActivatesTheSameOneAgain) {
    wm::reset_all();
    queue::reset();
    input::reset();
    told.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = app_proc;
    wc.lpszClassName = "FocusApp";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND one = CreateWindowExA(0, "FocusApp", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND two = CreateWindowExA(0, "FocusApp", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    // The window created last would not prove much, so the older one is made active and must be
    // the one that comes back.
    SetActiveWindow(one);
    pump();
    // Drops what creating and activating the windows may have sent.
    told.clear();

    input::focus(false);
    pump();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // Both windows are told exactly once, the active one first.
    EXPECT_EQ(told, (std::vector<std::pair<HWND, WPARAM>>{{one, 0}, {two, 0}}));

    told.clear();
    input::focus(true);
    pump();
    EXPECT_EQ(GetActiveWindow(), one);
    // On the way back only the count and the value 1 are checked, not the order.
    EXPECT_EQ(told.size(), 2u);
    for (const auto& t : told) EXPECT_EQ(t.second, 1u);
    wm::reset_all();
}

// This only parses: the direction is carried in down, false for losing the focus and true for
// regaining it.
TEST(ProgramFocus, ScriptCommandsAskForIt) {
    std::vector<headless::Action> actions;
    std::string error;
    ASSERT_TRUE(headless::parse_script("focus-out\nfocus-in\n", &actions, &error)) << error;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, headless::Action::focus);
    EXPECT_FALSE(actions[0].down);
    EXPECT_TRUE(actions[1].down);
    // A word after the command makes the script invalid.
    EXPECT_FALSE(headless::parse_script("focus-out now\n", &actions, &error));
}

} // namespace
