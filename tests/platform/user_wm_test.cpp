// The window manager's rules for activation, focus, z-order and capture, and the system
// metrics measured on what it draws.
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

struct WmSeen {
    HWND hwnd;
    UINT message;
};
// Shared by all windows of the class "Rules" in creation and test order, so it has to be emptied
// before an action whose messages are to be checked.
std::vector<WmSeen> log;

LRESULT logging_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the messages that the rules ask about are recorded. Everything still goes on to
    // DefWindowProcA, so logging does not change the default handling of a click or an activation.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE || message == WM_ACTIVATE)
        log.push_back({hwnd, message});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void click_and_pump(int x, int y) {
    click_at(x, y);
    pump();
}

// Looks at neither order nor number nor parameters. WM_ACTIVATE is also sent to a window that
// loses activation, so the checks pair this with GetActiveWindow.
bool got(HWND hwnd, UINT message) {
    for (const WmSeen& s : log)
        if (s.hwnd == hwnd && s.message == message) return true;
    return false;
}

class WmRules : public ::testing::Test {
  public:
    void SetUp() override {
        // The resets come first because SetUp runs many times within one test: registering "Rules"
        // again succeeds only if the earlier registration is gone, and no message, held button or
        // capture may carry over.
        wm::reset_all();
        queue::reset();
        input::reset();
        log.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = logging_proc;
        wc.lpszClassName = "Rules";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        ASSERT_NE(RegisterClassA(&wc), 0);
        // Creation order sets the starting state: front is made after back, so it lies on top and
        // is active. With a size of 300 by 200, back covers x 100 to 399 and y 100 to 299, front x
        // 250 to 549 and y 200 to 399. They overlap, but each has a part of its own to click on.
        back = make("back", 100, 100, WS_VISIBLE);
        front = make("front", 250, 200, WS_VISIBLE);
        hidden = make("hidden", 600, 100, 0);
        // Creating windows activates them, which the log records. Handling those messages and then
        // clearing the log leaves only what a test itself causes.
        pump();
        log.clear();
    }
    HWND make(const char* name, int x, int y, DWORD visible) {
        return CreateWindowExA(0, "Rules", name, WS_OVERLAPPEDWINDOW | visible, x, y, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
    }
    HWND back = nullptr, front = nullptr, hidden = nullptr;
};

// One rule: act changes the state through the fixture's windows, check reads the result. Both get
// the fixture as an argument because the table is built once, while the handles change with each
// new SetUp.
struct RuleCase {
    const char* name;
    std::function<void(WmRules&)> act;
    std::function<void(WmRules&)> check;
};

TEST_F(WmRules, ActivationFocusZOrderAndCapture) {
    const RuleCase cases[] = {
        {"a click on an inactive window activates and raises it",
         [](WmRules&) { click_and_pump(120, 150); },
         [](WmRules& t) {
             // The click at (120, 150) falls on back alone, since front starts at x 250.
             EXPECT_EQ(GetActiveWindow(), t.back);
             EXPECT_EQ(wm::top_levels().front(), t.back);
             EXPECT_EQ(GetFocus(), t.back);
             EXPECT_TRUE(got(t.back, WM_ACTIVATE));
             EXPECT_TRUE(got(t.back, WM_LBUTTONDOWN));
         }},
        {"SW_SHOWNOACTIVATE shows without activating",
         [](WmRules& t) { ShowWindow(t.hidden, SW_SHOWNOACTIVATE); pump(); },
         [](WmRules& t) {
             EXPECT_TRUE(IsWindowVisible(t.hidden));
             EXPECT_EQ(GetActiveWindow(), t.front);
             EXPECT_FALSE(got(t.hidden, WM_ACTIVATE));
         }},
        {"SW_SHOW activates",
         [](WmRules& t) { ShowWindow(t.hidden, SW_SHOW); pump(); },
         [](WmRules& t) { EXPECT_EQ(GetActiveWindow(), t.hidden); }},
        {"a disabled window ignores clicks",
         [](WmRules& t) { EnableWindow(t.back, FALSE); click_and_pump(120, 150); },
         [](WmRules& t) {
             // The same point as in the first case, so only the disabled state can account for the
             // different result.
             EXPECT_EQ(GetActiveWindow(), t.front);
             EXPECT_FALSE(got(t.back, WM_LBUTTONDOWN));
             EXPECT_NE(wm::top_levels().front(), t.back);
         }},
        {"capture sends all mouse input to its window",
         [](WmRules& t) { SetCapture(t.back); click_and_pump(500, 350); input::mouse_move(900, 700); pump(); },
         [](WmRules& t) {
             // (500, 350) lies over front and (900, 700) over neither window, yet back gets the
             // press, the release and the move. The captured press does not activate the window
             // under the pointer either.
             EXPECT_TRUE(got(t.back, WM_LBUTTONDOWN));
             EXPECT_TRUE(got(t.back, WM_LBUTTONUP));
             EXPECT_TRUE(got(t.back, WM_MOUSEMOVE));
             EXPECT_FALSE(got(t.front, WM_LBUTTONDOWN));
             EXPECT_EQ(GetActiveWindow(), t.front);
         }},
        {"SWP_NOACTIVATE raises without activating",
         [](WmRules& t) { SetWindowPos(t.back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
         [](WmRules& t) {
             EXPECT_EQ(wm::top_levels().front(), t.back);
             EXPECT_EQ(GetActiveWindow(), t.front);
         }},
        {"a window placed behind another goes just below it",
         [](WmRules& t) {
             // Both windows are inserted directly after back. The first call gives back, front;
             // the second puts hidden between them, giving back, hidden, front. A window need not
             // be visible to have a place in this order.
             SetWindowPos(t.front, t.back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
             SetWindowPos(t.hidden, t.back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         },
         [](WmRules& t) {
             EXPECT_EQ(GetWindow(t.back, GW_HWNDNEXT), t.hidden);
             EXPECT_EQ(GetWindow(t.hidden, GW_HWNDNEXT), t.front);
             EXPECT_EQ(GetActiveWindow(), t.front);
         }},
        {"HWND_BOTTOM puts a window below all the others",
         [](WmRules& t) { SetWindowPos(t.front, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
         [](WmRules& t) { EXPECT_EQ(wm::top_levels().back(), t.front); }},
        {"hiding the active window activates the next",
         [](WmRules& t) { ShowWindow(t.front, SW_HIDE); pump(); },
         [](WmRules& t) { EXPECT_EQ(GetActiveWindow(), t.back); }},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Googletest has already run SetUp once for the whole test; running it again here gives
        // each case fresh windows. The inherited TearDown does nothing, so the clean start comes
        // from the resets in SetUp.
        TearDown();
        SetUp();
        // The checks are written for a start with front active. Stopping here keeps a failed setup
        // from showing up as a broken rule.
        ASSERT_EQ(GetActiveWindow(), front);
        c.act(*this);
        c.check(*this);
        // Ends the capture taken by the capture case, so that it cannot steer the mouse input of a
        // later one.
        ReleaseCapture();
    }
}

// Counts, from a start point in a direction, the pixels until one has a colour of `stop`.
int run_until(const test_support::Image& img, int x, int y, int dx, int dy, uint32_t stop) {
    // A start pixel that already has the colour gives 0. If the colour is never met, the result is
    // the number of steps to the image's edge, so a missing frame or caption shows as a far too
    // large width.
    int n = 0;
    while (x >= 0 && y >= 0 && x < img.width && y < img.height && img.at(x, y) != stop) {
        x += dx;
        y += dy;
        ++n;
    }
    return n;
}

TEST(WmMetrics, ReportedMetricsMatchTheDrawnFrames) {
    wm::reset_all();
    queue::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Measured";
    // A client colour that no frame uses.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    wc.hbrBackground = red;
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The three windows do not overlap, so each frame is drawn whole. The one created last, tool,
    // is active, which is why its caption is searched for in the active colour and that of fixed
    // in the inactive one.
    HWND fixed = CreateWindowExA(0, "Measured", "Fixed", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 40, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND sizable = CreateWindowExA(0, "Measured", "Sizable", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 40, 300, 200,
                                   nullptr, nullptr, nullptr, nullptr);
    HWND tool = CreateWindowExA(WS_EX_TOOLWINDOW, "Measured", "Tool", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 400,
                                200, 150, nullptr, nullptr, nullptr, nullptr);
    pump();
    std::string path = test_support::temp_dir("metrics") + "/frames.png";
    ASSERT_TRUE(screen_write_png(path));
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(path, &img));
    // Image pixels hold red in the high byte, whereas a COLORREF holds it in the low one: the
    // brush made with RGB(255, 0, 0) reads back as 0xFF0000.
    const uint32_t client_colour = 0xFF0000, caption = 0x000080, inactive = 0x808080;
    // Left frame: from the outer edge to the client_colour client area.
    EXPECT_EQ(run_until(img, 40, 150, 1, 0, client_colour), GetSystemMetrics(SM_CXFIXEDFRAME));
    EXPECT_EQ(run_until(img, 400, 150, 1, 0, client_colour), GetSystemMetrics(SM_CXFRAME));
    // Top: the frame, then the caption (with one line of face below it), then the client.
    int x = 40 + 100;
    // Going down from the top edge, the first caption pixel ends the frame. The next run starts
    // from there, so it counts the caption's height without the frame.
    int frame = run_until(img, x, 40, 0, 1, inactive);
    EXPECT_EQ(frame, GetSystemMetrics(SM_CYFIXEDFRAME));
    EXPECT_EQ(run_until(img, x, 40 + frame, 0, 1, client_colour), GetSystemMetrics(SM_CYCAPTION));
    int tool_frame = run_until(img, 40 + 100, 400, 0, 1, caption);
    EXPECT_EQ(tool_frame, GetSystemMetrics(SM_CYFIXEDFRAME));
    EXPECT_EQ(run_until(img, 40 + 100, 400 + tool_frame, 0, 1, client_colour), GetSystemMetrics(SM_CYSMCAPTION));
    // The client rectangles agree with the picture.
    for (HWND h : {fixed, sizable, tool}) {
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        // The client's first pixel has its colour and the diagonal neighbour outside does not, so
        // the reported origin is the drawn corner exactly, not merely a point within the area.
        EXPECT_EQ(img.at(origin.x, origin.y), client_colour);
        EXPECT_NE(img.at(origin.x - 1, origin.y - 1), client_colour);
    }
    // The caption buttons are where the hit test finds them.
    RECT r;
    GetWindowRect(sizable, &r);
    int f = GetSystemMetrics(SM_CXFRAME);
    // Measured in from the right edge past the frame and down to the middle of the caption.
    // WM_NCHITTEST takes screen coordinates, which GetWindowRect already gives.
    POINT close_pt{r.right - f - 2 - 8, r.top + f + GetSystemMetrics(SM_CYCAPTION) / 2};
    EXPECT_EQ(SendMessageA(sizable, WM_NCHITTEST, 0, MAKELPARAM(close_pt.x, close_pt.y)), HTCLOSE);
    EXPECT_EQ(img.at(close_pt.x, close_pt.y - 4), 0xC0C0C0u);
    EXPECT_EQ(SendMessageA(sizable, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 60)), HTLEFT);
    // A RECT's right and bottom lie just outside the window, so the last pixel is one less in each
    // direction, here (699, 239).
    EXPECT_EQ(SendMessageA(sizable, WM_NCHITTEST, 0, MAKELPARAM(r.right - 1, r.bottom - 1)), HTBOTTOMRIGHT);
    EXPECT_EQ(SendMessageA(fixed, WM_NCHITTEST, 0, MAKELPARAM(40 + 150, 40 + 10)), HTCAPTION);
    for (HWND h : {fixed, sizable, tool}) DestroyWindow(h);
    // The class paints with this brush, so it is deleted only once the windows are gone.
    DeleteObject(red);
}

TEST(WmData, ClassExtraBytesAndProperties) {
    wm::reset_all();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Extra";
    wc.cbClsExtra = 8;
    wc.cbWndExtra = 4;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND a = CreateWindowExA(0, "Extra", "a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExA(0, "Extra", "b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Class bytes are shared by the class's windows; window bytes are each window's own.
    EXPECT_EQ(SetClassLongA(a, 4, 0x12345678), 0u);
    // Written through a and read through b. The call before returned 0, the earlier value, as
    // extra bytes start out zeroed.
    EXPECT_EQ(GetClassLongA(b, 4), 0x12345678u);
    // A read takes four bytes, so with 8 extra bytes the last valid offset is 4; offset 6 would
    // need bytes 6 to 9.
    EXPECT_EQ(GetClassLongA(a, 6), 0u);  // past the end: refused
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Negative indexes such as this one name the class's own fields, not offsets into the extra
    // bytes.
    EXPECT_EQ(GetClassLongA(a, GCL_CBCLSEXTRA), 8u);
    SetWindowLongA(a, 0, 7);
    EXPECT_EQ(GetWindowLongA(a, 0), 7);
    EXPECT_EQ(GetWindowLongA(b, 0), 0);

    // Only its address matters: a distinct value to store and to recognise again.
    int thing = 0;
    EXPECT_TRUE(SetPropA(a, "Owner", &thing));
    EXPECT_EQ(GetPropA(a, "OWNER"), &thing);  // names ignore case
    EXPECT_EQ(GetPropA(b, "Owner"), nullptr);
    EXPECT_EQ(RemovePropA(a, "owner"), &thing);
    EXPECT_EQ(GetPropA(a, "Owner"), nullptr);
    DestroyWindow(a);
    EXPECT_EQ(GetPropA(a, "Owner"), nullptr);  // a stale window has none
    DestroyWindow(b);
}

TEST_F(WmRules, TheCaretBlinksOnTheClockAndHidesOnRequest) {
    pump();
    // At (10, 10) and 2 by 12 in size, the caret covers client x 10 to 11 and y 10 to 21, so the
    // probe at (11, 15) is inside it.
    ASSERT_TRUE(CreateCaret(front, nullptr, 2, 12));
    ASSERT_TRUE(SetCaretPos(10, 10));
    POINT at{11, 15};
    ClientToScreen(front, &at);
    COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(screen_pixel(at.x, at.y), window);  // hidden until shown
    ASSERT_TRUE(ShowCaret(front));
    EXPECT_EQ(screen_pixel(at.x, at.y), RGB(0, 0, 0));  // the white inverted
    // Every blink period the caret turns off and on again.
    std::vector<COLORREF> phases;
    for (int i = 0; i < 4; ++i) {
        // The test moves the clock itself, so real time plays no part. Each step is one blink
        // period, and pump() then lets the due blink happen. The caret starts out shown, so the
        // first phase is the plain window colour.
        backend::advance_manual_clock(GetCaretBlinkTime());
        pump();
        phases.push_back(screen_pixel(at.x, at.y));
    }
    std::vector<COLORREF> expected{window, RGB(0, 0, 0), window, RGB(0, 0, 0)};
    EXPECT_EQ(phases, expected);
    HideCaret(front);
    EXPECT_EQ(screen_pixel(at.x, at.y), window);
    backend::advance_manual_clock(GetCaretBlinkTime());
    pump();
    EXPECT_EQ(screen_pixel(at.x, at.y), window);  // a hidden caret does not blink
    // Shown again first, so that DestroyCaret has a drawn caret to erase.
    ShowCaret(front);
    DestroyCaret();
    EXPECT_EQ(screen_pixel(at.x, at.y), window);
    POINT p;
    EXPECT_FALSE(GetCaretPos(&p));
}

// Starting from nothing forgets the caret and its blink timer and puts the blink time back:
// a caret made afterwards kills no timer that took the old blink timer's id.
TEST_F(WmRules, AResetForgetsTheCaretItsTimerAndTheBlinkTime) {
    // Read before the time is doubled, to compare with the value after the reset.
    const UINT standard = GetCaretBlinkTime();
    ASSERT_TRUE(CreateCaret(front, nullptr, 2, 12));
    ASSERT_TRUE(SetCaretBlinkTime(standard * 2));
    wm::reset_all();
    queue::reset();
    POINT p;
    EXPECT_FALSE(GetCaretPos(&p));
    EXPECT_EQ(GetCaretBlinkTime(), standard);
    // Static because the timer callback is a plain function pointer, so its lambda cannot capture.
    // It is set to 0 separately since a static keeps its value if the test is repeated in one
    // process.
    static int fired;
    fired = 0;
    // Without a window the system chooses the id, which may be the one the old blink timer had.
    // The callback kills its own timer, so it fires once.
    ASSERT_NE(SetTimer(nullptr, 0, 50,
                       [](HWND, UINT, UINT_PTR id, DWORD) {
                           KillTimer(nullptr, id);
                           ++fired;
                       }),
              0u);
    // The reset also removed the fixture's windows and class, so the new caret needs a window of a
    // new class.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "AfterReset";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND edit = CreateWindowExA(0, "AfterReset", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    // Made while the timer is still waiting: a blink timer id remembered from before the reset
    // would be killed here, and fired would stay 0.
    ASSERT_TRUE(CreateCaret(edit, nullptr, 2, 12));
    backend::advance_manual_clock(50);
    pump();
    EXPECT_EQ(fired, 1) << "the timer set after the reset fires";
    DestroyCaret();
}

} // namespace

namespace {

// Fills its whole client area with the colour in its user data when it paints.
LRESULT filling_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The class has no background brush, so the default handling of an erase paints nothing and
    // the pixels seen come from the fill below.
    if (message != WM_PAINT) return DefWindowProcA(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    // The fill asks for the whole client area, but this DC limits it to the part that needs
    // painting, and leaves out the children if the window has WS_CLIPCHILDREN.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(hwnd, GWL_USERDATA)));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

} // namespace

TEST_F(WmRules, AParentThatDoesNotClipItsChildrenHasThemRepaintedOverIt) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = filling_proc;
    wc.lpszClassName = "Filling";
    ASSERT_NE(RegisterClassA(&wc), 0);
    for (DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
        SCOPED_TRACE(clip);
        HWND parent = CreateWindowExA(0, "Filling", "", WS_POPUP | WS_VISIBLE | clip, 400, 300, 200, 150, nullptr,
                                      nullptr, nullptr, nullptr);
        HWND child = CreateWindowExA(0, "Filling", "", WS_CHILD | WS_VISIBLE, 20, 20, 50, 40, parent, nullptr, nullptr,
                                     nullptr);
        // The colours are set before pump() delivers the paint messages; until then the user data
        // is 0, which would fill in black.
        SetWindowLongPtrA(parent, GWL_USERDATA, RGB(255, 0, 0));
        SetWindowLongPtrA(child, GWL_USERDATA, RGB(0, 0, 255));
        pump();
        // Only the parent is invalidated. Without WS_CLIPCHILDREN its red fill runs over the
        // child, which must then be painted again; with it the fill leaves the child's pixels
        // alone. Both have to end in the same picture.
        InvalidateRect(parent, nullptr, TRUE);
        pump();
        // The popup has no border, so its client area starts at (400, 300) and the child covers x
        // 420 to 469 and y 320 to 359. (440, 340) is in the child, (500, 400) in the parent only.
        EXPECT_EQ(screen_pixel(400 + 40, 300 + 40), RGB(0, 0, 255)) << "the child is painted over its parent";
        EXPECT_EQ(screen_pixel(400 + 100, 300 + 100), RGB(255, 0, 0));
        // Takes the child with it, so the next style starts with nothing at the same place.
        DestroyWindow(parent);
    }
}
