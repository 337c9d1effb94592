// Combo boxes in a dialog: the CB_ messages, choosing by mouse from the dropped list and by
// keys (arrows, F4, Enter and Esc while the list is open), the edit field of a drop-down box,
// and what is seen while the list is open.
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::Template;

namespace {

// Control ids. The first three belong to the dialog built in SetUp; kSimple belongs to the second
// dialog that the simple-box test makes itself. Both dialogs share setup_proc, so the ids must
// differ.
enum { kPlayer = 100, kPort = 101, kNameCombo = 102, kSimple = 103 };

// Notifications in the order in which setup_proc received them. SetUp clears the list, so a test
// can compare it whole.
std::vector<std::string> events;
// The id of the button command that would have closed the dialog, or 0. The window is not
// destroyed, so a test can go on after Enter or Esc.
INT_PTR ended = 0;

// Records instead of acting: button commands go to ended, combo notifications to events. The tests
// thus see both what was sent and what was not.
INT_PTR setup_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        // WM_COMMAND packs the control id in the low word of wParam and the notification code in
        // the high word.
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            ended = id;
            return TRUE;
        }
        // The selection is read while the notification is being handled, so the logged number is
        // right only if the box has stored its new choice before it sends CBN_SELCHANGE.
        if (id == kPlayer && code == CBN_SELCHANGE)
            events.push_back("player " + std::to_string(SendDlgItemMessageA(dlg, kPlayer, CB_GETCURSEL, 0, 0)));
        if (id == kNameCombo && code == CBN_EDITCHANGE) events.push_back("typed");
        if (id == kNameCombo && code == CBN_SELCHANGE) events.push_back("name chosen");
        if (id == kSimple && code == CBN_SELCHANGE) events.push_back("simple chosen");
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the dialog give the focus to its first tab stop; FALSE for
    // everything else asks for the default handling.
    return message == WM_INITDIALOG;
}

// Takes every waiting message through the dialog's keyboard interface.
void pump_dialog(HWND dlg) {
    MSG m;
    // Bounds the loop, so that a window which keeps producing messages fails a check instead of
    // hanging the test.
    int guard = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 2000)
        if (!IsDialogMessageA(dlg, &m)) {
            // Reached just for messages that IsDialogMessageA did not take. Handling a message
            // twice would type or press twice.
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
}

class Combos : public ::testing::Test {
  public:
    // Clears windows, queue and input state before the dialog is made, so nothing pressed or
    // posted by an earlier test reaches it.
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        events.clear();
        ended = 0;
        Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 200, 100, "Video Setup");
        // For a drop-down box the template height of 60 is meant for the open list, not for the
        // field.
        t.control("COMBOBOX", kPlayer, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 10, 10, 100, 60);
        t.control("COMBOBOX", kPort, "", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 10, 30, 100, 60);
        t.control("COMBOBOX", kNameCombo, "", CBS_DROPDOWN | WS_TABSTOP, 10, 50, 100, 60);
        t.control("BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 10, 50, 14);
        t.control("BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 140, 30, 50, 14);
        dlg = CreateDialogIndirectParamA(nullptr, t.bytes.data(), static_cast<DWORD>(t.bytes.size()), nullptr,
                                         setup_proc, 0);
        ASSERT_NE(dlg, nullptr);
        player = GetDlgItem(dlg, kPlayer);
        // This box has no CBS_SORT, so the items keep this order: None is 0, Disc player 1, Tape
        // deck 2 and Camera 3. The tests count on these indices.
        for (const char* s : {"None", "Disc player", "Tape deck", "Camera"})
            SendMessageA(player, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // Handles what creating the dialog left in the queue, so that a test starts with its own
        // input.
        pump_dialog(dlg);
    }
    void TearDown() override { wm::reset_all(); }
    HWND dlg = nullptr, player = nullptr;
};

TEST_F(Combos, MessagesKeepItemsDataAndTheSelection) {
    HWND port = GetDlgItem(dlg, kPort);
    struct Add {
        const char* text;
        LRESULT index;
    };
    // CB_ADDSTRING returns where the item landed at that moment. Com3 goes to 0, Com1 goes before
    // it to 0, and Com2 between them to 1, leaving Com1, Com2, Com3.
    for (Add a : {Add{"Com3", 0}, Add{"Com1", 0}, Add{"Com2", 1}})
        EXPECT_EQ(SendMessageA(port, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text)), a.index) << a.text;
    EXPECT_EQ(SendMessageA(port, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(port, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(port, CB_SETITEMDATA, 2, 33), 0);
    EXPECT_EQ(SendMessageA(port, CB_GETITEMDATA, 2, 0), 33);
    EXPECT_EQ(SendMessageA(port, CB_GETITEMDATA, 7, 0), CB_ERR);
    // A start of -1 searches from the first item. Case is ignored but the whole text must match,
    // so "com2" is found at 1 and the prefix "Com" below is not.
    EXPECT_EQ(SendMessageA(port, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("com2")), 1);
    EXPECT_EQ(SendMessageA(port, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Com")), CB_ERR);
    EXPECT_EQ(SendMessageA(port, CB_SETCURSEL, 2, 0), 2);
    char text[32];
    EXPECT_EQ(GetDlgItemTextA(dlg, kPort, text, sizeof text), 4u);
    EXPECT_STREQ(text, "Com3");
    EXPECT_EQ(SendMessageA(port, CB_GETLBTEXTLEN, 0, 0), 4);
    SendMessageA(port, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Com1");
    // An index past the end fails and also clears the selection: Com3 was chosen before, yet
    // CB_GETCURSEL now gives CB_ERR.
    EXPECT_EQ(SendMessageA(port, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(port, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(port, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("com2")), 1);
    // Deleting returns the number of items left, 2. The chosen Com2 moves from index 1 to 0 and
    // stays chosen.
    EXPECT_EQ(SendMessageA(port, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageA(port, CB_GETCURSEL, 0, 0), 0);
    SendMessageA(port, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(port, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetWindowTextLengthA(port), 0);
    // The field is one line high whatever the template gave for the list.
    RECT r;
    GetWindowRect(port, &r);
    EXPECT_LT(r.bottom - r.top, 30);
}

TEST_F(Combos, TheMouseDropsTheListAndChoosesFromIt) {
    RECT r;
    GetWindowRect(player, &r);
    click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pump_dialog(dlg);
    // An ASSERT, because the clicks that follow are placed on the open list and mean nothing if it
    // is closed.
    ASSERT_TRUE(SendMessageA(player, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(GetFocus(), player);
    // The list lies below the field; moving over it follows the mouse, a click chooses.
    int item = 0;
    {
        std::string shot = test_support::temp_dir("combo") + "/dropped.png";
        ASSERT_TRUE(screen_write_png(shot));
        test_support::Image img;
        ASSERT_TRUE(test_support::read_png(shot, &img));
        // The bottom of a RECT is exclusive, so y = r.bottom is the first row below the field and
        // holds the list's border; three pixels down is already inside the list.
        EXPECT_EQ(img.at(r.left + 10, r.bottom + 3), 0xFFFFFFu);  // the list's window colour
        EXPECT_EQ(img.at(r.left, r.bottom), 0x000000u);           // its border
    }
    HDC dc = GetDC(player);
    TEXTMETRICA tm{};
    // A fresh DC starts with the default font. The box's own font has to be selected before
    // measuring, or tmHeight may differ from the height of a list row.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(player, WM_GETFONT, 0, 0)));
    GetTextMetricsA(dc, &tm);
    ReleaseDC(player, dc);
    item = tm.tmHeight;
    // One pixel of border, two whole rows and half a row lead to the middle of the third item,
    // index 2. With rows of 13 pixels that is 1 + 26 + 6 = 33 below the field.
    click_at(r.left + 20, r.bottom + 1 + item * 2 + item / 2);
    pump_dialog(dlg);
    EXPECT_FALSE(SendMessageA(player, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 2);
    // A single entry: dropping the list and choosing from it notify once.
    ASSERT_EQ(events, (std::vector<std::string>{"player 2"}));
    // A press outside the open list closes it and chooses nothing.
    click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pump_dialog(dlg);
    ASSERT_TRUE(SendMessageA(player, CB_GETDROPPEDSTATE, 0, 0));
    click_at(r.right + 300, r.top);
    pump_dialog(dlg);
    EXPECT_FALSE(SendMessageA(player, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Combos, KeysChooseAndTheOpenListTakesEnterAndEsc) {
    // The focus is set directly because a click would also drop the list, and the first keys are
    // meant for a closed one.
    SetFocus(player);
    // Nothing is chosen yet, so the first Down goes to item 0 and the next one to item 1. With the
    // list closed each step is a real choice and is notified.
    press(VK_DOWN);
    pump_dialog(dlg);
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 0);
    press(VK_DOWN);
    pump_dialog(dlg);
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 1);
    // F4 opens; what the arrows show is dropped by Esc, which leaves the dialog open.
    press(VK_F4);
    // The two arrows go from item 1 to item 3 in the open list, but Esc returns to 1.
    press(VK_DOWN);
    press(VK_DOWN);
    press(VK_ESCAPE);
    pump_dialog(dlg);
    EXPECT_FALSE(SendMessageA(player, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(ended, 0);
    // Alt+Down opens; Enter takes the item and does not press OK.
    input::key(VK_MENU, true);
    // This Down is pressed while Alt is held and opens the list. Alt is released before the next
    // Down, so that one is a plain arrow and moves from item 1 to item 2.
    press(VK_DOWN);
    input::key(VK_MENU, false);
    press(VK_DOWN);
    press(VK_RETURN);
    pump_dialog(dlg);
    EXPECT_EQ(SendMessageA(player, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(ended, 0);
    // There is no entry for the items that the arrows passed before Esc; the choice made with
    // Enter gives the third one.
    EXPECT_EQ(events, (std::vector<std::string>{"player 0", "player 1", "player 2"}));
    // With the list closed, Enter is the dialog's again.
    press(VK_RETURN);
    pump_dialog(dlg);
    EXPECT_EQ(ended, IDOK);
}

TEST_F(Combos, ADropDownBoxTakesTypingAndChoosesIntoItsField) {
    HWND name = GetDlgItem(dlg, kNameCombo);
    SendMessageA(name, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Intro"));
    SendMessageA(name, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Outro"));
    SetFocus(name);
    // The cast keeps a char above 0x7F from becoming a negative character code where char is
    // signed.
    for (char ch : std::string("Mine")) input::character(static_cast<unsigned char>(ch));
    pump_dialog(dlg);
    char text[32];
    GetDlgItemTextA(dlg, kNameCombo, text, sizeof text);
    EXPECT_STREQ(text, "Mine");
    // Looks at the first entry alone, so the number of edit notifications for four characters is
    // left open.
    EXPECT_EQ(events.front(), "typed");
    // "Mine" matches no item and nothing is chosen, so Down takes item 0, "Intro", and replaces
    // the typed text with it.
    press(VK_DOWN);
    pump_dialog(dlg);
    GetDlgItemTextA(dlg, kNameCombo, text, sizeof text);
    EXPECT_STREQ(text, "Intro");
    EXPECT_EQ(events.back(), "name chosen");
    // Tab leaves the box for the next control, Shift+Tab comes back to it.
    press(VK_TAB);
    pump_dialog(dlg);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
    press(VK_TAB, true);
    pump_dialog(dlg);
    // In a drop-down box the focus sits in the edit field, a child of the combo box, so it is the
    // parent of the focus window that is compared.
    EXPECT_EQ(GetParent(GetFocus()), name);
}

TEST_F(Combos, ASimpleBoxShowsItsListBelowItsFieldAlways) {
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 120, 100, "Simple");
    // Here the height of 70 covers field and list together, as the list is part of the box.
    t.control("COMBOBOX", kSimple, "", CBS_SIMPLE | WS_TABSTOP, 10, 10, 100, 70);
    HWND simple_dlg = CreateDialogIndirectParamA(nullptr, t.bytes.data(), static_cast<DWORD>(t.bytes.size()), nullptr,
                                                 setup_proc, 0);
    ASSERT_NE(simple_dlg, nullptr);
    HWND box = GetDlgItem(simple_dlg, kSimple);
    for (const char* item : {"Red", "Green", "Blue"}) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    pump_dialog(simple_dlg);
    RECT r;
    GetWindowRect(box, &r);
    EXPECT_GT(r.bottom - r.top, 60) << "the box keeps the template's height";
    EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
    HDC dc = GetDC(box);
    TEXTMETRICA tm{};
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)));
    GetTextMetricsA(dc, &tm);
    ReleaseDC(box, dc);
    // The list begins below a field of text height plus 8. With text 13 high the field takes 21,
    // and the click lands at 21 + 1 + 13 + 6 = 41, the middle of the second row, "Green".
    const int field = tm.tmHeight + 8, item = tm.tmHeight;
    // The list shows its items without being dropped; a click chooses into the field.
    click_at(r.left + 20, r.top + field + 1 + item + item / 2);
    pump_dialog(simple_dlg);
    EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), 1);
    char text[32];
    GetDlgItemTextA(simple_dlg, kSimple, text, sizeof text);
    EXPECT_STREQ(text, "Green");
    EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
    // The arrows in the field choose the neighbours; F4 opens nothing.
    press(VK_DOWN);
    press(VK_F4);
    pump_dialog(simple_dlg);
    GetDlgItemTextA(simple_dlg, kSimple, text, sizeof text);
    EXPECT_STREQ(text, "Blue");
    EXPECT_FALSE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
    // One entry comes from the click and one from Down; F4 adds none.
    EXPECT_EQ(events, (std::vector<std::string>{"simple chosen", "simple chosen"}));
    DestroyWindow(simple_dlg);
}

} // namespace
