// The player's event-driven dialogs: opening with its events, a refused opening, other
// windows disabled or kept enabled, the Enter key and the default push button, the
// default handling of Select all, and the order of the closing events.
#include "present/dlg.h"
#include "present/wnd.h"

#include "base/app.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

constexpr int kTest = 3190;
constexpr int kOther = 3192;

struct DlgSeen {
    int event, item, code;
};
// The handlers are plain functions without access to the fixture, so what they record and what
// they answer lives in these globals. SetUp resets them for each test.
std::vector<DlgSeen> dlg_seen;
intptr_t open_answer = 1;
intptr_t other_keeps_enabled = 0;

// Records the event before answering it, so a refused opening shows up too. Events without an
// answer of their own go to the default handling, which several tests rely on.
intptr_t test_handler(int event, DialogEvent* e) {
    dlg_seen.push_back({event, e->item, e->code});
    if (event == DLG_EV_MAY_OPEN) return open_answer;
    if (event == DLG_EV_PRIVATE_SIZE) return 16;
    return dlg_default_event(event, e);
}

// With the event's data present, the test's chosen answer is returned: 0 lets the window be
// disabled, 2 keeps it enabled. Without data the default decides.
intptr_t other_handler(int event, DialogEvent* e) {
    if (event == DLG_EV_KEEP_ENABLED && e->data) return other_keeps_enabled;
    return dlg_default_event(event, e);
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears windows and classes left by an earlier test before the screen and the dialog
        // classes are set up again.
        wm::reset_all();
        ASSERT_TRUE(screen_configure(1024, 768, 32));
        ASSERT_EQ(dlg_register_classes(), 1);
        ASSERT_EQ(wnd_init(), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "DlgTestMain";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The main window's 640 by 480 at the origin is what the default dialog place is measured
        // against.
        main = CreateWindowExA(0, "DlgTestMain", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                               nullptr);
        app_set_main_window(main);
        dlg_register_handler(kTest, test_handler);
        dlg_register_handler(kOther, other_handler);
        dlg_seen.clear();
        open_answer = 1;
        other_keeps_enabled = 0;
    }
    void TearDown() override {
        // A null handler removes the registration, so a later test can't reach these functions by
        // their ids.
        dlg_register_handler(kTest, nullptr);
        dlg_register_handler(kOther, nullptr);
        wnd_term();
        app_set_main_window(nullptr);
        wm::reset_all();
    }
    // Drops the item and code of each record, for tests that compare nothing but the order.
    std::vector<int> events() const {
        std::vector<int> out;
        for (const DlgSeen& s : dlg_seen) out.push_back(s.event);
        return out;
    }
    HWND main = nullptr;
    int data = 42;
};

TEST_F(Dialogs, OpeningSendsItsEventsAndShowsTheDialogInTheWindowList) {
    HWND d = dlg_open(kTest, &data, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(IsWindowVisible(d));
    EXPECT_EQ(wnd_get_kind(d), kTest);
    // Private data exists because test_handler answers DLG_EV_PRIVATE_SIZE with 16.
    EXPECT_NE(dlg_get_private_data(d), nullptr);
    EXPECT_NE(dlg_get_block(d), nullptr);
    // The handler may veto the creation first and, once the window is placed, the opening. Only
    // after both does it hear that the dialog is initialised and then shown. The comparison below
    // covers just these first eight events.
    const std::vector<int> expected = {DLG_EV_MAY_CREATE, DLG_EV_PRIVATE_SIZE, DLG_EV_KEEP_ENABLED, DLG_EV_PLACE_DEFAULT,
                                       DLG_EV_PLACE, DLG_EV_MAY_OPEN, DLG_EV_INIT_DONE, DLG_EV_SHOWN};
    // Moves and sizes of the window (events 25 and 23) come as they happen.
    std::vector<int> first;
    for (int event : events())
        if (event != DLG_EV_MOVED && event != DLG_EV_RESIZED && first.size() < expected.size()) first.push_back(event);
    EXPECT_EQ(first, expected);
    // The default place: the top-right corner 4 pixels inside the main window's.
    RECT r;
    GetWindowRect(d, &r);
    EXPECT_EQ(r.right, 640 - 4);
    EXPECT_EQ(r.top, 4);
    dlg_close(d, IDOK);
}

TEST_F(Dialogs, ARefusedOpeningFreesItAllUnshown) {
    open_answer = 0;
    EXPECT_EQ(dlg_open(kTest, &data, nullptr), nullptr);
    // A refused dialog still gets its final event, which is where a handler would release what it
    // had set up. Here it must be the last one.
    EXPECT_EQ(events().back(), DLG_EV_GOING);
    EXPECT_EQ(wnd_find_by_kind(kTest), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main)) << "what was disabled is enabled again";
}

TEST_F(Dialogs, OtherWindowsAreDisabledUnlessTheirHandlerKeepsThemEnabled) {
    // Both answers run through the same steps: 0 must leave the other dialog disabled while the
    // new one is open, 2 must not.
    for (intptr_t answer : {0, 2}) {
        other_keeps_enabled = answer;
        HWND other = dlg_open(kOther, &data, nullptr);
        ASSERT_NE(other, nullptr);
        HWND d = dlg_open(kTest, &data, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(IsWindowEnabled(other) != 0, answer == 2) << answer;
        dlg_close(d, IDCANCEL);
        // Closing must undo the disabling, and must leave a window that was never disabled as it
        // was.
        EXPECT_TRUE(IsWindowEnabled(other));
        dlg_close(other, IDOK);
    }
}

TEST_F(Dialogs, EnterActsAsTheDefaultPushButton) {
    HWND d = dlg_open(kTest, &data, nullptr);
    ASSERT_NE(d, nullptr);
    // Discards the opening events, so the indexes below start at the key press.
    dlg_seen.clear();
    // This is the message the dialog manager sends for Enter when no default button is named. It
    // must not arrive as item IDOK: the handler is first asked for the default button, and the
    // default handling leads to item 5.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    ASSERT_EQ(dlg_seen.size(), 2u);
    EXPECT_EQ(dlg_seen[0].event, DLG_EV_DEFAULT_BUTTON);
    EXPECT_EQ(dlg_seen[1].event, DLG_EV_ITEM);
    EXPECT_EQ(dlg_seen[1].item, 5);
    EXPECT_EQ(dlg_seen[1].code, DLG_CODE_PRESSED);
    dlg_close(d, IDOK);
}

TEST_F(Dialogs, SelectAllSelectsAnEditsTextButLeavesAListBoxAlone) {
    HWND d = dlg_open(kTest, &data, nullptr);
    ASSERT_NE(d, nullptr);
    SetDlgItemTextA(d, 10, "hello");
    SendDlgItemMessageA(d, 11, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendDlgItemMessageA(d, 11, LB_SETCURSEL, 0, 0);
    // The event is made by hand with just the dialog and its id; the control concerned follows
    // from the focus, which is why SetFocus precedes each call.
    DialogEvent e{};
    e.dialog_id = kTest;
    e.window = d;
    SetFocus(GetDlgItem(d, 11));
    dlg_default_event(DLG_EV_SELECT_ALL, &e);
    EXPECT_EQ(SendDlgItemMessageA(d, 11, LB_GETCURSEL, 0, 0), 0) << "the list box is untouched";
    SetFocus(GetDlgItem(d, 10));
    dlg_default_event(DLG_EV_SELECT_ALL, &e);
    // Starting from 9, which is neither expected value, shows up an edit that fills in nothing.
    // The selection should be 0 to 5, the length of "hello".
    DWORD start = 9, end = 9;
    SendDlgItemMessageA(d, 10, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    dlg_close(d, IDOK);
}

TEST_F(Dialogs, ClosingWithTheFocusInAnEditSendsItsFocusLossFirst) {
    HWND d = dlg_open(kTest, &data, nullptr);
    ASSERT_NE(d, nullptr);
    SetFocus(GetDlgItem(d, 10));
    dlg_seen.clear();
    // The edit must report its loss of focus while the dialog is still open, so a handler can take
    // over the typed text before it hears of the closing.
    dlg_close(d, IDCANCEL);
    ASSERT_GE(dlg_seen.size(), 3u);
    EXPECT_EQ(dlg_seen[0].event, DLG_EV_ITEM);
    EXPECT_EQ(dlg_seen[0].item, 10);
    EXPECT_EQ(dlg_seen[0].code, DLG_CODE_FOCUS_LOST);
    EXPECT_EQ(dlg_seen[1].event, DLG_EV_CLOSED);
    // The result passed to dlg_close reaches the handler in the event's item field.
    EXPECT_EQ(dlg_seen[1].item, IDCANCEL);
    EXPECT_EQ(dlg_seen[2].event, DLG_EV_GOING);
    EXPECT_FALSE(IsWindow(d));
    EXPECT_EQ(wnd_find_by_kind(kTest), nullptr);
}

TEST_F(Dialogs, ADialogPlacedAboveAWindowDisablesOnlyTheWindowsBehindIt) {
    HWND low = dlg_open(kOther, &data, nullptr);
    ASSERT_NE(low, nullptr);
    HWND high = dlg_open(kOther, &data, nullptr);
    ASSERT_NE(high, nullptr);
    // The last argument names the window the new dialog goes directly above, so the order from the
    // front becomes high, d, low.
    HWND d = dlg_open(kTest, &data, nullptr, low);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetWindow(d, GW_HWNDNEXT), low);
    EXPECT_EQ(GetWindow(d, GW_HWNDPREV), high);
    // other_keeps_enabled is 0 here, so it is not a handler's answer that spares this window but
    // its place in front of the new dialog.
    EXPECT_TRUE(IsWindowEnabled(high));
    EXPECT_FALSE(IsWindowEnabled(low));
    dlg_close(d, IDOK);
    EXPECT_TRUE(IsWindowEnabled(low));
    dlg_close(high, IDOK);
    dlg_close(low, IDOK);
}

// The navigation windows' templates: each control its window needs, in a floating window.
TEST_F(Dialogs, TheFindAndRecentPagesWindowsComeFromTheirTemplates) {
    struct Case {
        int id;
        std::vector<int> items;
    } cases[] = {
        {100, {8, 3, 7, 9, 4, 1, 5, 6, 2}},
        {101, {8, 3, 7, 9, 4, 1, 5, 6, 2, 10}},
        {102, {3}},
    };
    for (const Case& c : cases) {
        // The window comes straight from its template without the events of dlg_open, so
        // DestroyWindow ends it instead of dlg_close.
        HWND d = dlg_create_window(c.id);
        ASSERT_NE(d, nullptr) << c.id;
        char name[32] = "";
        GetClassNameA(d, name, sizeof name);
        EXPECT_STREQ(name, "QLWoidDialog") << c.id;
        for (int item : c.items) EXPECT_NE(GetDlgItem(d, item), nullptr) << c.id << " item " << item;
        // Checks both directions: item 10 must exist in 101 and must be absent from 100 and 102.
        EXPECT_EQ(GetDlgItem(d, 10) != nullptr, c.id == 101) << c.id;
        DestroyWindow(d);
    }
}

} // namespace
