// The player's windows: the window list and its kinds, windows kept reachable, the
// active-window switch and the windoids that hide with the program.
#include "present/wnd.h"
#include "present/woid.h"

#include "base/app.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace win;

namespace {

// Messages seen by the test windows: (window, message, wParam).
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
};
// Both window procedures append here in the order messages arrive, so a test can check the
// sequence as well as the content. SetUp empties it for each test; a test with a second step
// clears it again itself.
std::vector<Seen> seen;
// What recording_proc answers to WND_MSG_ACTIVATE. With 0 wnd_activate gives the window the focus,
// with 1 the focus stays where it was.
LRESULT activate_answer = 0;

// WND_MSG_ACTIVATE ends here with the prepared answer, while WM_NCACTIVATE is only noted and still
// gets its default handling.
LRESULT recording_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WND_MSG_ACTIVATE || message == WM_NCACTIVATE) seen.push_back({h, message, wp});
    if (message == WND_MSG_ACTIVATE) return activate_answer;
    return DefWindowProcA(h, message, wp, lp);
}

// Everything goes on to woid_default_proc, so hiding and showing on WM_ACTIVATEAPP is done by the
// code under test and not by this procedure.
LRESULT windoid_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_NCACTIVATE) seen.push_back({h, message, wp});
    return woid_default_proc(h, message, wp, lp);
}

std::vector<std::pair<HWND, int>> announced;
std::vector<HWND> withdrawn;
// The lambdas need no capture because both vectors have namespace scope. The object has static
// lifetime, so the pointer given to wnd_set_ole_hooks stays valid until TearDown sets it back to
// null.
const WndOleHooks test_ole_hooks = {[](HWND w, int kind) { announced.emplace_back(w, kind); },
                                    [](HWND w) { withdrawn.push_back(w); }};

class WindowList : public ::testing::Test {
  protected:
    // The order matters: the screen and the classes have to exist before a window can be created.
    // A failed ASSERT in here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        wm::reset_all();
        ASSERT_TRUE(screen_configure(1024, 768, 32));
        seen.clear();
        announced.clear();
        withdrawn.clear();
        activate_answer = 0;
        const std::pair<const char*, WNDPROC> classes[] = {{"ListTestMain", recording_proc}, {"ListTestWoid", windoid_proc}};
        for (auto [name, proc] : classes) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = proc;
            wc.lpszClassName = name;
            ASSERT_NE(RegisterClassA(&wc), 0);
        }
        ASSERT_EQ(wnd_init(), 1);
        // A main window whose client area is (100, 100) - (500, 400) on the screen.
        main = CreateWindowExA(0, "ListTestMain", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        // wnd_keep_reachable is given only a rectangle and a flag, so the main window it measures
        // against has to be made known here.
        app_set_main_window(main);
    }
    // Undoes SetUp in reverse: the hooks go before wnd_term, and the main window is forgotten
    // before reset_all, so no handle from this test is left registered for the next one.
    void TearDown() override {
        wnd_set_ole_hooks(nullptr);
        wnd_term();
        app_set_main_window(nullptr);
        wm::reset_all();
    }
    // With WS_CHILD the last argument becomes the parent, with WS_POPUP the owner. The windows are
    // 50 x 40 at the origin and, unless the style has WS_VISIBLE, hidden.
    HWND make(const char* cls, DWORD style, HWND owner_or_parent) {
        return CreateWindowExA(0, cls, "", style, 0, 0, 50, 40, owner_or_parent, nullptr, nullptr, nullptr);
    }
    HWND main = nullptr;
};

TEST_F(WindowList, RegisteredWindowsKeepKindAndDataAndOnlyKinds135AreAnnounced) {
    // Installed before the first registration, so a wrong announcement of any of the three windows
    // would be caught.
    wnd_set_ole_hooks(&test_ole_hooks);
    HWND a = make("ListTestMain", WS_POPUP, main), b = make("ListTestMain", WS_POPUP, main);
    HWND c = make("ListTestMain", WS_POPUP, main);
    ASSERT_EQ(wnd_register(a, 100, 7), 1);
    ASSERT_EQ(wnd_register(b, WND_KIND_OLE_DOCUMENT, 8), 1);
    ASSERT_EQ(wnd_register(c, 229, 9), 1);
    EXPECT_EQ(wnd_get_kind(a), 100);
    EXPECT_EQ(wnd_get_data(c), 9);
    EXPECT_EQ(wnd_find_by_kind(229), c);
    EXPECT_EQ(wnd_find_by_kind(101), nullptr);
    // Comparing the whole vector also proves that kinds 100 and 229 were not announced.
    EXPECT_EQ(announced, (std::vector<std::pair<HWND, int>>{{b, WND_KIND_OLE_DOCUMENT}}));
    // Removes the second entry and then the first, leaving c as the one that must survive both
    // removals.
    wnd_unregister(b);
    wnd_unregister(a);
    EXPECT_EQ(withdrawn, std::vector<HWND>{b});
    // The windows still exist; a window that is no longer in the list simply reads as kind 0 and
    // data 0.
    EXPECT_EQ(wnd_get_kind(a), 0);
    EXPECT_EQ(wnd_get_data(b), 0);
    EXPECT_EQ(wnd_get_kind(c), 229);
}

TEST_F(WindowList, KeepReachableLeavesSixPixelsInsideTheMainClientArea) {
    struct Case {
        const char* what;
        RECT rect;
        int flag;
        RECT expected;
    };
    // The client edges are 100, 100, 500 and 400. So the largest top is 400 - 6 = 394 and the
    // largest left is 500 - 6 = 494. A rectangle lying to the left gets right = 100 + 6 = 106 and,
    // being 100 wide, left = 6. Above is different: the top goes to the client top itself, 100.
    // Width and height are unchanged in each expected rectangle.
    const Case cases[] = {
        {"inside stays", {150, 150, 250, 200}, 1, {150, 150, 250, 200}},
        {"below: top at bottom - 6", {150, 450, 250, 500}, 0, {150, 394, 250, 444}},
        {"above: top at the client top", {150, 20, 250, 70}, 0, {150, 100, 250, 150}},
        {"right: left at right - 6", {600, 150, 700, 200}, 0, {494, 150, 594, 200}},
        {"left: right at left + 6", {-50, 150, 50, 200}, 0, {6, 150, 106, 200}},
        {"off screen, flag: kept on screen first", {1000, 700, 1100, 800}, 1, {494, 394, 594, 494}},
        {"touching, flag: no screen step", {450, 380, 550, 420}, 1, {450, 380, 550, 420}},
    };
    for (const Case& c : cases) {
        // The function adjusts the rectangle in place, so it works on a copy and the table keeps
        // its input.
        RECT r = c.rect;
        wnd_keep_reachable(&r, c.flag);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.what << ": " << r.left << "," << r.top << "," << r.right << ","
                                                 << r.bottom;
    }
}

TEST_F(WindowList, ActivationSends1124BeforeNcActivateAndGivesTheFocus) {
    HWND tool = make("ListTestMain", WS_CHILD | WS_VISIBLE, main);
    // Only what the tool window is sent counts: the focus coming in activates the main window too.
    auto only_tool = [&] { std::erase_if(seen, [&](const Seen& s) { return s.window != tool; }); };
    wnd_activate(tool, true);
    only_tool();
    // ASSERT rather than EXPECT, because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WND_MSG_ACTIVATE);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_NCACTIVATE));
    EXPECT_EQ(seen[1].wParam, 1u);
    EXPECT_EQ(wnd_active_window(), tool);
    // activate_answer is still 0 here, which is what lets the focus move.
    EXPECT_EQ(GetFocus(), tool);

    // Drops the messages of the activation, so the count of two below belongs to the deactivation
    // alone.
    seen.clear();
    wnd_activate(tool, false);
    only_tool();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WND_MSG_ACTIVATE);
    EXPECT_EQ(seen[0].wParam, 0u);
    EXPECT_EQ(seen[1].wParam, 0u);
    // Deactivating picks no successor: the active window becomes null.
    EXPECT_EQ(wnd_active_window(), nullptr);
}

TEST_F(WindowList, AnActivatedWindowAnsweringNonZeroKeepsTheFocusWhereItIs) {
    HWND tool = make("ListTestMain", WS_CHILD | WS_VISIBLE, main);
    // Gives the focus a known place first, so that its staying there can be told from never having
    // been set.
    SetFocus(main);
    activate_answer = 1;
    wnd_activate(tool, true);
    // The non-zero answer holds back only the focus; the tool window still becomes the active one.
    EXPECT_EQ(wnd_active_window(), tool);
    EXPECT_EQ(GetFocus(), main);
}

TEST_F(WindowList, DestroyingTheActiveWindowActivatesTheMainWindowsTopChild) {
    HWND first = make("ListTestMain", WS_CHILD | WS_VISIBLE, main);
    HWND second = make("ListTestMain", WS_CHILD | WS_VISIBLE, main);
    // Registered so that the check for kind 0 below shows wnd_destroy also taking the window off
    // the list.
    ASSERT_EQ(wnd_register(second, 100, 0), 1);
    wnd_activate(second, true);
    wnd_destroy(second);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(wnd_get_kind(second), 0);
    // With second gone, first is the only child left, so it is the top child whatever the stacking
    // order was.
    EXPECT_EQ(wnd_active_window(), first);
}

TEST_F(WindowList, WindoidsHideWithTheProgramAndComeBackUnlessTheOwnerIsMinimized) {
    HWND woid = make("ListTestWoid", WS_POPUP | WS_VISIBLE, main);
    ASSERT_TRUE(woid_is_windoid(woid));
    // Sent by hand to the windoid alone, in place of a real switch to another program.
    SendMessageA(woid, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(IsWindowVisible(woid));
    bool owner_told = false;
    // Looks for the message at any position, since other activation messages may stand around it
    // in the same list.
    for (const Seen& s : seen) owner_told |= s.window == main && s.message == WM_NCACTIVATE && s.wParam == 0;
    EXPECT_TRUE(owner_told) << "the owner's caption goes inactive";

    SendMessageA(woid, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(woid));

    // Hidden once more, so that the next TRUE has something to bring back and only the minimized
    // owner can prevent it.
    SendMessageA(woid, WM_ACTIVATEAPP, FALSE, 0);
    ShowWindow(main, SW_MINIMIZE);
    SendMessageA(woid, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(IsWindowVisible(woid)) << "not while the owner is minimized";
    // Restored before the next step, so that a minimized owner cannot be the reason the marked
    // windoid stays hidden.
    ShowWindow(main, SW_RESTORE);

    SetPropA(woid, WOID_PROP_HIDDEN, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1)));
    SendMessageA(woid, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(IsWindowVisible(woid)) << "a windoid marked hidden stays hidden";
    ShowWindow(woid, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetPropA(woid, WOID_PROP_HIDDEN), nullptr) << "showing it removes the mark";
}

TEST_F(WindowList, TheMainWindowKeepsItsCaptionActiveForAWindoid) {
    HWND woid = make("ListTestWoid", WS_POPUP | WS_VISIBLE, main);
    // The counterexample: a visible popup that has no owner and is not of the windoid class.
    HWND other = make("ListTestMain", WS_POPUP | WS_VISIBLE, nullptr);
    LRESULT result = 0;
    // A true return means the call has decided the message and put its answer in result; here 1,
    // although wParam 0 asks for an inactive caption.
    EXPECT_TRUE(woid_keep_caption_active(main, 0, reinterpret_cast<LPARAM>(woid), &result));
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(woid_keep_caption_active(main, 0, reinterpret_cast<LPARAM>(other), &result));
    EXPECT_FALSE(woid_keep_caption_active(main, 0, 0, &result)) << "the program losing the activation";
    // With wParam 1 the caption is becoming active anyway, so there is nothing to hold even when
    // the other window is a windoid.
    EXPECT_FALSE(woid_keep_caption_active(main, 1, reinterpret_cast<LPARAM>(woid), &result));
}

// A windoid with a small caption (as the Find window has) shows whether it is the active
// window: the caption is drawn active while it is, and inactive once another window is.
TEST_F(WindowList, AWindoidsCaptionIsDrawnActiveWhileItIsTheActiveWindow) {
    HWND woid = CreateWindowExA(WS_EX_TOOLWINDOW, "ListTestWoid", "Find", WS_POPUP | WS_CAPTION | WS_VISIBLE, 600, 100,
                                200, 100, main, nullptr, nullptr, nullptr);
    ASSERT_NE(woid, nullptr);
    // Samples the caption halfway across the 200 pixel wide window (600 + 100), and down past the
    // fixed frame to the middle of the small caption.
    const int x = 700, y = 100 + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYSMCAPTION) / 2;
    struct Step {
        HWND activated;
        COLORREF caption;
    };
    // The windoid comes up twice, so the change back to the active colour is tested as well as the
    // loss of it.
    for (const Step& step : {Step{woid, RGB(0, 0, 128)}, Step{main, RGB(128, 128, 128)}, Step{woid, RGB(0, 0, 128)}}) {
        SetActiveWindow(step.activated);
        // Composed after each activation, so the pixel read next shows this step and not the one
        // before.
        wm::compose();
        EXPECT_EQ(screen_pixel(x, y), step.caption) << (step.activated == woid ? "the windoid active" : "the main window active");
    }
    DestroyWindow(woid);
}

TEST_F(WindowList, WindoidMetricsFollowTheNonClientMetrics) {
    NONCLIENTMETRICSA m{};
    // SystemParametersInfoA needs the structure size filled in before the call.
    m.cbSize = sizeof m;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    EXPECT_EQ(woid_get_caption_height(), m.iSmCaptionHeight);
    EXPECT_EQ(woid_get_frame_width(), m.iBorderWidth + 2);
    EXPECT_EQ(woid_get_frame_bottom(), m.iBorderWidth + 3);
    const int before = m.iSmCaptionHeight;
    m.iSmCaptionHeight = before + 3;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0));
    // The update returns new height minus old, 3 here, and the same difference can be read again
    // afterwards.
    EXPECT_EQ(woid_update_caption_height(), 3);
    EXPECT_EQ(woid_caption_height_change(), 3);
    EXPECT_EQ(woid_get_caption_height(), before + 3);
    // The metrics are shared by the whole system, so the old height is written back and read in
    // again for the tests that follow.
    m.iSmCaptionHeight = before;
    SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0);
    woid_update_caption_height();
}

} // namespace
