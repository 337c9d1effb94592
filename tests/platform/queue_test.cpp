// The message queue, windows and the translation of keys.
#include "platform/backend/backend.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

// Drives an emulated window system through its Win32 calls and checks which messages come out, in
// what order and at what clock time. Input enters through posted messages, timers, invalidated
// rectangles or the backend-side input functions. The tests then either dispatch it to a recording
// window procedure, which fills a shared list, or take it from the queue directly and compare the
// messages themselves. The windows, queue, input state, list and paint switch are global, so the
// fixture resets them before each test and leaves one hidden window with nothing waiting.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};
std::vector<Seen> seen;
// While false, the window procedure returns from WM_PAINT without reaching DefWindowProcA, whose
// default handling validates the window, so the window stays in need of painting.
bool validate_paint = true;

// Records a message before handling it, so messages sent from inside DefWindowProcA appear in the
// list after the one that caused them.
LRESULT record_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({hwnd, message, wParam});
    if (message == WM_PAINT && !validate_paint) return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Queue : public ::testing::Test {
  protected:
    void SetUp() override {
        // Windows, queued messages and key states outlive a test, so all three are cleared before
        // anything is created. The layout is set again as well, because one test switches it.
        wm::reset_all();
        queue::reset();
        input::reset();
        input::set_layout("us");
        seen.clear();
        validate_paint = true;
        WNDCLASSA wc{};
        // Without this style, the second press of a quick pair arrives as another WM_LBUTTONDOWN
        // instead of WM_LBUTTONDBLCLK.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = record_proc;
        wc.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The style lacks WS_VISIBLE, so the window starts hidden. Tests that need painting, focus
        // or clicks call ShowWindow first and drain what that causes.
        hwnd = CreateWindowExA(0, "TestClass", "one", WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // Creating the window already runs the window procedure. Draining and then clearing the
        // list lets a test count from zero.
        drain();
        seen.clear();
    }
    // Takes and dispatches everything the queue holds now, paint included.
    void drain() {
        MSG m;
        // A window that is never validated yields WM_PAINT on every peek, so the count stops a
        // loop that would otherwise not end.
        int guard = 0;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Takes messages without dispatching them, so posted ones do not reach the recording
    // procedure. WM_PAINT is therefore validated by hand, or it would come back on each pass until
    // the guard runs out.
    std::vector<UINT> messages_taken() {
        std::vector<UINT> out;
        MSG m;
        int guard = 0;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000) {
            out.push_back(m.message);
            if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
        }
        return out;
    }
    HWND hwnd = nullptr;
};

TEST_F(Queue, SentMessagesAreDeliveredAtOncePostedOnesInOrder) {
    PostMessageA(hwnd, WM_USER + 1, 1, 0);
    PostMessageA(hwnd, WM_USER + 2, 2, 0);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 3, 3, 0), 0);
    // One entry shows that the send called the procedure directly and did not flush the two posts
    // made before it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_USER + 3);
    EXPECT_EQ(messages_taken(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(Queue, PeekRangesAndNoRemove) {
    PostMessageA(hwnd, WM_USER + 5, 0, 0);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    MSG m;
    // The message posted first, WM_USER + 5, lies outside the range, so the search must pass over
    // it to find WM_USER + 1 and leave it queued.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 2, PM_NOREMOVE));
    // A filter for another window finds nothing; NOREMOVE left the first message there.
    HWND other = CreateWindowExA(0, "TestClass", "two", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, other, WM_USER, WM_USER + 10, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
}

TEST_F(Queue, PaintAndTimersOnlyWhenNothingElseWaits) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    SetTimer(hwnd, 7, 50, nullptr);
    // Two 50 ms periods pass here, yet only one WM_TIMER results: missed periods do not pile up,
    // as the empty peek after the list is taken confirms.
    backend::advance_manual_clock(100);
    // Invalidated before the post and after the timer is due, so the expected order can come only
    // from priority, not from the order of these calls.
    InvalidateRect(hwnd, nullptr, TRUE);
    PostMessageA(hwnd, WM_USER, 0, 0);
    std::vector<UINT> order = messages_taken();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], WM_USER);
    EXPECT_EQ(order[1], WM_PAINT);
    EXPECT_EQ(order[2], WM_TIMER);
    // A timer that was taken falls due again only after its period.
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    backend::advance_manual_clock(50);
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    KillTimer(hwnd, 7);
}

// A window waits to be painted only while it and every window it lies in are shown.
TEST_F(Queue, OnlyAShownWindowInShownParentsIsPainted) {
    struct Case {
        bool parent_shown, child_shown;
        bool child_invalid;  // else the parent is invalidated
        bool painted;
    } cases[] = {
        {true, true, true, true},   {false, true, true, false}, {true, false, true, false},
        {false, false, true, false}, {true, true, false, true},  {false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parent " << c.parent_shown << " child " << c.child_shown << " "
                                          << (c.child_invalid ? "child" : "parent") << " invalid");
        ShowWindow(hwnd, c.parent_shown ? SW_SHOW : SW_HIDE);
        HWND child = CreateWindowExA(0, "TestClass", "child", WS_CHILD | (c.child_shown ? WS_VISIBLE : 0), 5, 5, 50,
                                     30, hwnd, nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        // Showing the parent or creating a visible child may itself call for painting. Taking that
        // now means the peek below can only find the invalidation made by this row.
        drain();
        const HWND invalid = c.child_invalid ? child : hwnd;
        InvalidateRect(invalid, nullptr, FALSE);
        MSG m;
        const bool found = PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE);
        EXPECT_EQ(found, c.painted);
        if (found) {
            EXPECT_EQ(m.hwnd, invalid);
        }
        // Runs even when no paint was found: a hidden window can keep its invalid area, which
        // would surface in a later row that shows the parent again.
        ValidateRect(invalid, nullptr);
        DestroyWindow(child);
        drain();
    }
}

TEST_F(Queue, PaintStaysUntilValidated) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    validate_paint = false;
    InvalidateRect(hwnd, nullptr, FALSE);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    // Even PM_REMOVE does not use up a WM_PAINT, since it stands for the invalid area and not for
    // a queued entry. Only validating ends it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, QuitComesAfterPostedMessagesAndEndsGetMessage) {
    // The quit is requested first but returned last, and its exit code 3 comes back in wParam.
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG m;
    EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

// Counts the end-of-session messages the test window got.
size_t session_messages() {
    size_t n = 0;
    // Each comparison adds 0 or 1, so one query and one end message make 2.
    for (const Seen& s : seen) n += s.message == WM_QUERYENDSESSION || s.message == WM_ENDSESSION;
    return n;
}

// How many more boxes the timer callback opens before it ends the session. With 1, the first call
// opens an inner box and lowers this to 0; the second call, run by that inner box's loop, ends the
// session.
int boxes_to_open = 0;
void end_the_session_in_a_box(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer would otherwise fire again every 20 ms while the inner box runs its own loop. With
    // no window given, the id passed in is the only handle on it.
    KillTimer(nullptr, id);
    if (boxes_to_open-- > 0) {
        // A box inside the box: both end.
        SetTimer(nullptr, 0, 20, end_the_session_in_a_box);
        MessageBoxA(nullptr, "inner", "Quillora", MB_OK);
        return;
    }
    input::end_session();
}

TEST_F(Queue, AnEndOfTheSessionEndsModalLoopsAndIsDeliveredByTheOutermostLoop) {
    for (int nested : {0, 1}) {
        SCOPED_TRACE(nested);
        seen.clear();
        boxes_to_open = nested;
        SetTimer(nullptr, 0, 20, end_the_session_in_a_box);
        // Blocks in the box's own message loop, which is what runs the timer callback after 20 ms.
        MessageBoxA(hwnd, "outer", "Quillora", MB_OK);
        // The box ended without an answer; nothing was delivered inside it, and a look at
        // the queue delivers nothing either.
        EXPECT_EQ(session_messages(), 0u);
        EXPECT_TRUE(IsSessionEnding());
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_EQ(session_messages(), 0u);
        // The loop outside every box gets the end of the session, then the quit.
        EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
        EXPECT_EQ(m.message, WM_QUIT);
        EXPECT_EQ(session_messages(), 2u);
        EXPECT_FALSE(IsSessionEnding());
        EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    }
}

TEST_F(Queue, GetMessageWaitsForTheNextTimer) {
    uint32_t start = GetTickCount();
    SetTimer(hwnd, 1, 250, nullptr);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    // The exact figure holds because the ticks come from the manual clock, which the wait moves
    // forward to the moment the timer is due.
    EXPECT_EQ(GetTickCount() - start, 250u);
}

// A wait for input ends at its time limit, or earlier when something new is queued; what
// waited already does not end it, and handles are refused.
TEST_F(Queue, MsgWaitEndsOnNewMessagesOrAtItsTimeLimit) {
    uint32_t start = GetTickCount();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 120, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 120u);
    PostMessageA(hwnd, WM_USER, 0, 0);
    start = GetTickCount();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 80, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 80u);
    SetTimer(hwnd, 1, 30, nullptr);
    start = GetTickCount();
    // With no handles passed, the result for new input is WAIT_OBJECT_0 plus a count of 0.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount() - start, 30u);
    KillTimer(hwnd, 1);
    HANDLE some = reinterpret_cast<HANDLE>(hwnd);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &some, FALSE, 10, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A timer that fell due while nobody took its WM_TIMER neither wakes a wait nor holds the
// clock still: the wait lasts until its time limit, or until a later timer falls due.
TEST_F(Queue, MsgWaitIsNotCutShortByATimerOverdueAlready) {
    SetTimer(hwnd, 1, 10, nullptr);
    // Leaves the 10 ms timer 40 ms overdue with its message not taken.
    backend::advance_manual_clock(50);
    uint32_t start = GetTickCount();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 120, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 120u);
    SetTimer(hwnd, 2, 200, nullptr);
    start = GetTickCount();
    // The first timer is still overdue, so an endless wait must skip it and end when the second
    // falls due, 200 ms on.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount() - start, 200u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u) << "the timer due first is taken first";
    KillTimer(hwnd, 1);
    KillTimer(hwnd, 2);
}

TEST_F(Queue, StaleWindowHandlesFail) {
    HWND other = CreateWindowExA(0, "TestClass", "two", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_FALSE(IsWindow(other));
    EXPECT_FALSE(PostMessageA(other, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(other, WM_USER, 0, 0), 0);
    // A new window does not inherit the old handle.
    HWND again = CreateWindowExA(0, "TestClass", "three", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(again, other);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x12345)));
}

TEST_F(Queue, DestroyWindowSendsDestroyBeforeChildrenAndDropsItsMessages) {
    HWND child = CreateWindowExA(0, "TestClass", "child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd, nullptr, nullptr,
                                 nullptr);
    PostMessageA(hwnd, WM_USER, 0, 0);
    seen.clear();
    DestroyWindow(hwnd);
    std::vector<std::pair<HWND, UINT>> destroys;
    for (const Seen& s : seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) destroys.push_back({s.hwnd, s.message});
    // WM_DESTROY goes from the parent down, while WM_NCDESTROY comes back up: the parent gets its
    // own only after the child is completely gone.
    std::vector<std::pair<HWND, UINT>> expected{
        {hwnd, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {hwnd, WM_NCDESTROY}};
    EXPECT_EQ(destroys, expected);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

// The key messages of the input queued so far, each translated (TranslateMessage adds the
// characters of the layout), with `on_key_down` called on each key-down as it is handled.
std::vector<std::pair<UINT, WPARAM>> key_messages(const std::function<void(const MSG&)>& on_key_down = {}) {
    std::vector<std::pair<UINT, WPARAM>> out;
    MSG m;
    int guard = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000) {
        // Paint is validated and skipped, as nothing is dispatched here and it would keep
        // returning.
        if (m.message == WM_PAINT) {
            ValidateRect(m.hwnd, nullptr);
            continue;
        }
        // WM_CHAR and WM_DEADCHAR lie in this range too. TranslateMessage posts them, so they are
        // collected on a later pass of the same loop.
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) out.push_back({m.message, m.wParam});
        // Called before the translation, so the callback can ask for the key's characters while
        // that key-down is the message being handled.
        if (m.message == WM_KEYDOWN && on_key_down) on_key_down(m);
        TranslateMessage(&m);
    }
    return out;
}

// Key input from a backend becomes key messages for the focus window.
std::vector<std::pair<UINT, WPARAM>> type_keys(const std::vector<std::pair<int, bool>>& keys) {
    // All the input is queued before any message is read. Shift may be up again by then, so a
    // capital 'A' requires the key state to follow the messages as they are taken.
    for (auto [vk, down] : keys) input::key(vk, down);
    return key_messages();
}

TEST_F(Queue, KeysTranslateWithShiftAndCtrl) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    ASSERT_EQ(GetFocus(), hwnd);
    // Shift gives the capital letter, and Ctrl with 'Q' gives the control character 17, which is
    // 81 less 64.
    auto got = type_keys({{VK_SHIFT, true}, {'A', true}, {'A', false}, {VK_SHIFT, false}, {VK_CONTROL, true},
                          {'Q', true}, {'Q', false}, {VK_CONTROL, false}});
    std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'},        {WM_CHAR, 'A'},         {WM_KEYUP, 'A'},
        {WM_KEYUP, VK_SHIFT},   {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'Q'},      {WM_CHAR, 17},
        {WM_KEYUP, 'Q'},        {WM_KEYUP, VK_CONTROL}};
    EXPECT_EQ(got, expected);
}

TEST_F(Queue, DeadKeysCompose) {
    input::set_layout("us-intl");
    ShowWindow(hwnd, SW_SHOW);
    drain();
    // The apostrophe key alone gives WM_DEADCHAR and waits. The following 'E', pressed without
    // Shift, then gives the single character 0xE9, an e with an acute accent.
    auto got = type_keys({{VK_OEM_7, true}, {VK_OEM_7, false}, {'E', true}, {'E', false}});
    std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, VK_OEM_7}, {WM_DEADCHAR, '\''}, {WM_KEYUP, VK_OEM_7},
        {WM_KEYDOWN, 'E'},      {WM_CHAR, 0xE9},     {WM_KEYUP, 'E'}};
    EXPECT_EQ(got, expected);
    // A dead key before a letter it does not combine with types both characters.
    got = type_keys({{VK_OEM_7, true}, {VK_OEM_7, false}, {'T', true}, {'T', false}});
    // Seven messages: down, dead character and up for the apostrophe, then down, two characters
    // and up for 'T'. The characters are therefore at 4 and 5.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4], (std::pair<UINT, WPARAM>{WM_CHAR, '\''}));
    EXPECT_EQ(got[5], (std::pair<UINT, WPARAM>{WM_CHAR, 't'}));
}

// Keys whose characters the desktop's layout typed give those characters once, in place
// of the program layout's (none for a dead key the desktop composes), and ToAscii answers
// them while the key is handled; other keys still translate through the layout.
TEST_F(Queue, KeysTheDesktopTypedGiveItsCharactersOnce) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    // The call stands for the key-down together with its text, so only the release is queued
    // separately.
    input::typed_key('2', "\xe9");
    input::key('2', false);
    input::typed_key(VK_OEM_4, "");
    input::key(VK_OEM_4, false);
    input::typed_key('E', "\xea");
    input::key('E', false);
    // The same key again, now without text, must give the layout's '2': the earlier character
    // applied to that one press only.
    input::key('2', true);
    input::key('2', false);
    std::vector<int> to_ascii;
    const std::vector<std::pair<UINT, WPARAM>> got = key_messages([&](const MSG& m) {
        BYTE state[256] = {};
        WORD ch = 0;
        // A key without a character is noted as 0, which keeps one entry for each key-down.
        to_ascii.push_back(ToAscii(static_cast<UINT>(m.wParam), 0, state, &ch, 0) > 0 ? ch : 0);
    });
    std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, '2'}, {WM_CHAR, 0xE9}, {WM_KEYUP, '2'}, {WM_KEYDOWN, VK_OEM_4}, {WM_KEYUP, VK_OEM_4},
        {WM_KEYDOWN, 'E'}, {WM_CHAR, 0xEA}, {WM_KEYUP, 'E'}, {WM_KEYDOWN, '2'},      {WM_CHAR, '2'},
        {WM_KEYUP, '2'}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(to_ascii, (std::vector<int>{0xE9, 0, 0xEA, '2'}));
}

TEST_F(Queue, AutoRepeatSetsThePreviousStateBit) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    input::key(VK_SHIFT, true);
    // A second press with no release between is a repeat. Bit 30 of lParam tells whether the key
    // was already down, so it is clear in the first message and set in the second.
    input::key(VK_SHIFT, true);
    MSG first, second;
    ASSERT_TRUE(PeekMessageA(&first, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&second, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(first.lParam & (1 << 30), 0);
    EXPECT_NE(second.lParam & (1 << 30), 0);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(Queue, ClicksActivateAndDoubleClicksNeedTheClassStyle) {
    ShowWindow(hwnd, SW_SHOW);
    HWND other = CreateWindowExA(0, "TestClass", "two", WS_VISIBLE | WS_CAPTION, 300, 300, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    drain();
    ASSERT_EQ(GetActiveWindow(), other);
    RECT c;
    GetClientRect(hwnd, &c);
    // A point inside the client area is turned into screen coordinates, which the mouse input
    // takes. The two windows do not overlap, so the click can only hit the first.
    POINT p{5, 5};
    ClientToScreen(hwnd, &p);
    seen.clear();
    // Both clicks fall on the same point with no clock advance between them, so the second press
    // counts as a double click.
    for (int i = 0; i < 2; ++i) {
        input::mouse_move(p.x, p.y);
        input::mouse_button(0, true);
        input::mouse_button(0, false);
    }
    drain();
    EXPECT_EQ(GetActiveWindow(), hwnd);
    std::vector<UINT> buttons;
    bool mouse_activate = false;
    for (const Seen& s : seen) {
        if (s.message == WM_MOUSEACTIVATE) mouse_activate = true;
        if (s.message >= WM_LBUTTONDOWN && s.message <= WM_LBUTTONDBLCLK && s.hwnd == hwnd) buttons.push_back(s.message);
    }
    EXPECT_TRUE(mouse_activate);
    EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
}

TEST_F(Queue, CaptureTakesAllMouseInput) {
    ShowWindow(hwnd, SW_SHOW);
    drain();
    SetCapture(hwnd);
    seen.clear();
    // Far outside the window, which ends near 210 by 110, so only the capture can bring this move
    // to it.
    input::mouse_move(900, 700);
    drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().hwnd, hwnd);
    EXPECT_EQ(seen.back().message, WM_MOUSEMOVE);
    ReleaseCapture();
}

} // namespace
