/*
 * Exercises two window classes for buttons by sending mouse and control messages straight to child
 * windows. The children report to a parent window whose procedure appends each WM_COMMAND to the
 * shared list `commands`, which is emptied before each test. The tests compare that list, the
 * mouse capture and the controls' window data after each message. Where drawing matters, they
 * update the parent and then the child and read pixels from the screen.
 */
#include "present/btn.h"
#include "present/btn_ctl.h"

#include "platform/screen.h"
#include "platform/user/wm.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

// The WM_COMMAND messages the parent window received: (wParam, lParam).
std::vector<std::pair<WPARAM, LPARAM>> commands;

// In a control's WM_COMMAND the low word of wParam is the control's id, the high word its
// notification code, and lParam its window handle. Recording does not consume the message; it
// still goes on to the default procedure.
LRESULT parent_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_COMMAND) commands.emplace_back(wp, lp);
    return DefWindowProcA(h, message, wp, lp);
}

// The position for a mouse message, relative to the client area of the control that receives it
// and not to the parent.
LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

class ButtonControls : public NodeDatabaseTest {
  protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        // Windows and queued messages are state of the whole process, so whatever an earlier test
        // left is cleared before new windows are made.
        wm::reset_all();
        queue::reset();
        commands.clear();
        ASSERT_EQ(btn_init(), 1);
        nd_set_running_world(1);
        ASSERT_EQ(open_piece("{}"), 0);
        WNDCLASSA wc{};
        wc.lpfnWndProc = parent_proc;
        wc.lpszClassName = "ButtonTestParent";
        // A class background may be a system colour index plus one; the added one keeps index 0
        // apart from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        RegisterClassA(&wc);
        ASSERT_EQ(btn_register_custbutt_class(), 1);
        ASSERT_EQ(btn_register_custbutt_class(), 1) << "a second registration finds the class";
        ASSERT_EQ(btn_register_bmpbutt_class(), 1);
        parent = CreateWindowA("ButtonTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // Destroying the parent destroys its child controls too, while the button module they draw
        // with is still initialised.
        DestroyWindow(parent);
        nd_world_close(1);
        btn_term();
        NodeDatabaseTest::TearDown();
    }
    // `r` holds edges in the parent's client coordinates, so the size is worked out by
    // subtraction; the default gives 80 x 30. For a child window the menu parameter carries the
    // control id.
    HWND child(const char* cls, const char* text, LONG style, int id, RECT r = {10, 10, 90, 40}) {
        return CreateWindowA(cls, text, WS_CHILD | WS_VISIBLE | static_cast<DWORD>(style), r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)),
                             nullptr, nullptr);
    }
    HWND parent = nullptr;
};

TEST_F(ButtonControls, ACustomButtonOfStyleOneNotifiesAsSoonAsItIsPressed) {
    HWND at_once = child(BTN_CUSTBUTT_CLASS, "Now", 0x01, 7);
    HWND on_release = child(BTN_CUSTBUTT_CLASS, "Later", 0, 8, {10, 50, 90, 80});
    SendMessageA(at_once, BTN_CB_SET_NUMBER, 6, 0);
    SendMessageA(on_release, BTN_CB_SET_NUMBER, 6, 0);
    SendMessageA(at_once, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    ASSERT_EQ(commands.size(), 1u);
    // Custom buttons notify with code 1, while the bitmap buttons in the tests below use code 0.
    EXPECT_EQ(commands[0].first, MAKEWPARAM(7, 1));
    EXPECT_EQ(commands[0].second, reinterpret_cast<LPARAM>(at_once));
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageA(on_release, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    EXPECT_EQ(commands.size(), 1u) << "not yet";
    EXPECT_EQ(GetCapture(), on_release);
    // The button is 80 wide, so x = 200 is outside. The release gives up the capture but sends no
    // command.
    SendMessageA(on_release, WM_LBUTTONUP, 0, at(200, 5));
    EXPECT_EQ(commands.size(), 1u) << "released outside";
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageA(on_release, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    SendMessageA(on_release, WM_LBUTTONUP, 0, at(6, 6));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].first, MAKEWPARAM(8, 1));
}

TEST_F(ButtonControls, ACustomButtonKeepsItsNumberCheckedAndState) {
    HWND h = child(BTN_CUSTBUTT_CLASS, "Box", 0, 3);
    SendMessageA(h, BTN_CB_SET_NUMBER, 7, 0);
    SendMessageA(h, BTN_CB_SET_CHECKED, 1, 0);
    EXPECT_EQ(SendMessageA(h, BTN_CB_GET_NUMBER, 0, 0), 7);
    EXPECT_EQ(SendMessageA(h, BTN_CB_GET_CHECKED, 0, 0), 1);
    SendMessageA(h, BTN_CB_SET_STATE, BTN_DOWN, 0);
    // The state is read from the window's extra bytes at offset 2.
    EXPECT_EQ(GetWindowLongA(h, 2), BTN_DOWN);
    SendMessageA(h, BTN_CB_RESET_STATE, 0, 0);
    EXPECT_EQ(GetWindowLongA(h, 2), 0);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    // Resetting the state cleared the pressed look but not the checked flag, so a press now gives
    // the checked variant of Down.
    EXPECT_EQ(GetWindowLongA(h, 2), BTN_DOWN_CHECKED) << "pressed and checked";
    UpdateWindow(parent);
    UpdateWindow(h);
    // The checked box drawn at the control's left, vertically centred (top 8): the first
    // stroke of its mark in black, the pressed box's face beside it.
    EXPECT_EQ(screen_pixel(10 + 3, 10 + 8 + 2 + 3) & 0xFFFFFF, 0u);
    // In this column the mark fills rows 5 to 7 of the box. Row 3 lies above it and shows the
    // inside, which is face grey instead of white while the button is down.
    EXPECT_EQ(screen_pixel(10 + 3, 10 + 8 + 2 + 1) & 0xFFFFFF, 0xC0C0C0u);
}

TEST_F(ButtonControls, BitmapCheckBoxesNotifyAtOnceAndRadioButtonsUncheckTheirGroup) {
    // WS_GROUP starts a new group. The box is alone in its own, and the three radio buttons
    // created later form another that starts at A.
    HWND box = child(BTN_BMPBUTT_CLASS, "", BTN_BB_CHECK_BOX | WS_GROUP, 1);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), 0);
    SendMessageA(box, BM_SETCHECK, 1, 0);
    EXPECT_EQ(SendMessageA(box, BTN_BB_GET_STATE, 0, 0), 1);
    SendMessageA(box, BTN_BB_SET_STATE, 0, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), 0);
    SendMessageA(box, WM_LBUTTONDOWN, MK_LBUTTON, at(3, 3));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].first, MAKEWPARAM(1, 0));
    SendMessageA(box, WM_LBUTTONUP, 0, at(3, 3));
    EXPECT_EQ(commands.size(), 1u) << "a check box does nothing on release";

    HWND a = child(BTN_BMPBUTT_CLASS, "A", BTN_BB_RADIO | WS_GROUP, 2, {10, 50, 90, 70});
    HWND b = child(BTN_BMPBUTT_CLASS, "B", BTN_BB_RADIO, 3, {10, 80, 90, 100});
    HWND c = child(BTN_BMPBUTT_CLASS, "C", BTN_BB_RADIO, 4, {10, 110, 90, 130});
    // A stands before B and C after it, so the zeros below show that the press clears the group in
    // both directions.
    SendMessageA(a, BM_SETCHECK, 1, 0);
    SendMessageA(c, BM_SETCHECK, 1, 0);
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, at(3, 3));
    EXPECT_EQ(commands.size(), 1u) << "a radio button does not notify on press";
    EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(GetCapture(), b);
    SendMessageA(b, WM_LBUTTONUP, 0, at(3, 3));
    ASSERT_EQ(commands.size(), 2u) << "released inside";
    EXPECT_EQ(commands[1].first, MAKEWPARAM(3, 0));
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 1) << "the radio button stays set";
}

TEST_F(ButtonControls, APlainBitmapButtonFollowsTheMouseWhileCaptured) {
    HWND h = child(BTN_BMPBUTT_CLASS, "Push", 0, 9);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, at(3, 3));
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), 1) << "pressed";
    // x = 300 is beyond the 80-wide button. Because it holds the capture it keeps following the
    // mouse, and BM_GETCHECK tells whether it currently looks pressed.
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, at(300, 3));
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), 0) << "left the button";
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, at(4, 4));
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), 1);
    SendMessageA(h, WM_LBUTTONUP, 0, at(4, 4));
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), 0);
    ASSERT_EQ(commands.size(), 1u);
    HWND only = child(BTN_BMPBUTT_CLASS, "", BTN_BB_BITMAP_ONLY, 10, {100, 10, 140, 40});
    SendMessageA(only, WM_LBUTTONDOWN, MK_LBUTTON, at(3, 3));
    SendMessageA(only, WM_LBUTTONUP, 0, at(3, 3));
    // The count is still the 1 left by the first button's release.
    EXPECT_EQ(commands.size(), 1u) << "a bitmap-only button ignores clicks";
}

TEST_F(ButtonControls, BitmapNumbersAreSetNormalWhileSetOrBoth) {
    HWND h = child(BTN_BMPBUTT_CLASS, "", 5, 11);
    // The window data at offset 0 holds two bitmap numbers, the normal one in the low word and the
    // one for the set state in the high word. Both start from the style's low byte, here 5.
    EXPECT_EQ(GetWindowLongA(h, 0) & 0xFFFF, 5) << "the style's low byte";
    EXPECT_EQ((GetWindowLongA(h, 0) >> 16) & 0xFFFF, 5);
    struct Case {
        WPARAM number;
        LPARAM which;
        int normal, set;
    } cases[] = {{20, 0, 20, 5}, {30, MAKELPARAM(1, 0), 20, 30}, {40, MAKELPARAM(0, 1), 40, 40}};
    // The cases build on each other: 5/5 becomes 20/5, then 20/30 with a non-zero low word in
    // lParam, then 40/40 with a non-zero high word.
    for (const Case& c : cases) {
        SendMessageA(h, BTN_BB_SET_BITMAP, c.number, c.which);
        EXPECT_EQ(GetWindowLongA(h, 0) & 0xFFFF, c.normal);
        EXPECT_EQ((GetWindowLongA(h, 0) >> 16) & 0xFFFF, c.set);
    }
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(ButtonControls, ADisabledBitmapButtonIsCoveredByACheckeredGrey) {
    HWND h = child(BTN_BMPBUTT_CLASS, "", WS_DISABLED, 12, {20, 20, 80, 60});
    ASSERT_NE(h, nullptr);
    UpdateWindow(parent);
    UpdateWindow(h);
    // Inside the edges: every other pixel is white, the others keep the face.
    const COLORREF a = screen_pixel(40, 40) & 0xFFFFFF, b = screen_pixel(41, 40) & 0xFFFFFF;
    EXPECT_NE(a, b);
    EXPECT_TRUE(a == 0xFFFFFF || b == 0xFFFFFF);
    // (40, 41) matches (41, 40), its diagonal neighbour. Together with the difference along the
    // row this makes a chequerboard and rules out vertical stripes.
    EXPECT_EQ(screen_pixel(40, 41) & 0xFFFFFF, b);
    const COLORREF f1 = screen_pixel(20, 40) & 0xFFFFFF, f2 = screen_pixel(20, 41) & 0xFFFFFF;
    EXPECT_TRUE((f1 == 0 && f2 == 0xFFFFFF) || (f1 == 0xFFFFFF && f2 == 0)) << "the black frame, checkered too";
}

} // namespace
