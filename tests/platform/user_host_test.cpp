// What a desktop backend is shown of the virtual screen (wm::host_view): the main window's
// client area once it shows, whether it is centred or covers the screen; before that, the
// client area of the box on top, with the pop-ups over it, so that the desktop's caption
// is the box's only one.
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

class HostViews : public ::testing::Test {
  public:
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "HostView";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The first window made is the main window.
        main = make("Lesson", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, RECT{-150, -150, -100, -100});
    }
    void TearDown() override { wm::reset_all(); }
    HWND make(const char* title, DWORD style, RECT r, DWORD ex_style = 0) {
        return CreateWindowExA(ex_style, "HostView", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               nullptr, nullptr, nullptr, nullptr);
    }
    static RECT client_on_screen(HWND w) {
        RECT c;
        GetClientRect(w, &c);
        POINT o{0, 0};
        ClientToScreen(w, &o);
        OffsetRect(&c, o.x, o.y);
        return c;
    }
    HWND main = nullptr;
};

TEST_F(HostViews, BeforeTheMainWindowShowsTheClientOfTheBoxOnTopWithThePopUpsOverIt) {
    const int sw = screen().width, sh = screen().height;
    const RECT centred{(sw - 300) / 2, (sh - 200) / 2, (sw - 300) / 2 + 300, (sh - 200) / 2 + 200};
    HWND behind = make("Behind", WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 200, 100});
    HWND box = make("Box", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, centred);
    wm::HostView v;
    ASSERT_TRUE(wm::host_view(&v));
    EXPECT_FALSE(v.main);
    EXPECT_EQ(v.window, box);
    EXPECT_EQ(v.title, "Box");
    RECT client = client_on_screen(box);
    EXPECT_TRUE(EqualRect(&v.area, &client))
        << v.area.left << "," << v.area.top << " " << v.area.right << "," << v.area.bottom;
    EXPECT_TRUE(v.centred[0]);
    EXPECT_TRUE(v.centred[1]);
    EXPECT_FALSE(v.full_screen);
    // A list dropped below the box's bottom edge shows with it.
    make("", WS_POPUP | WS_BORDER | WS_VISIBLE,
         RECT{client.left + 10, centred.bottom - 20, client.left + 110, centred.bottom + 40}, WS_EX_TOOLWINDOW);
    ASSERT_TRUE(wm::host_view(&v));
    EXPECT_EQ(v.window, box);
    EXPECT_EQ(v.area.top, client.top);
    EXPECT_EQ(v.area.bottom, centred.bottom + 40);
    // Gone, the window behind it is shown in its turn.
    DestroyWindow(box);
    ASSERT_TRUE(wm::host_view(&v));
    EXPECT_EQ(v.window, behind);
    EXPECT_FALSE(v.centred[0]);
}

TEST_F(HostViews, TheMainWindowIsCentredOrFullScreenByWhereItsFrameLies) {
    const int sw = screen().width, sh = screen().height;
    const int caption = GetSystemMetrics(SM_CYCAPTION) - 1;
    struct Case {
        const char* name;
        RECT rect;
        bool centred_across, centred_down, full_screen;
    } cases[] = {
        {"centred", {(sw - 300) / 2, (sh - 200) / 2, (sw - 300) / 2 + 300, (sh - 200) / 2 + 200}, true, true, false},
        // Centred by the part below its caption bar, as a presentation is.
        {"centred below its caption", {(sw - 300) / 2, (sh - 200 - caption) / 2, (sw - 300) / 2 + 300,
                                       (sh - 200 - caption) / 2 + 200}, true, true, false},
        {"at the top-left corner", {0, 0, 300, 200}, false, false, false},
        {"a stage that covers the screen", {-1, -caption - 1, sw + 5, sh + 5}, false, false, true},
        {"as large as the screen from its corner", {0, -caption, sw + 6, sh + 6}, false, false, false},
    };
    ShowWindow(main, SW_SHOWNA);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetWindowPos(main, nullptr, k.rect.left, k.rect.top, k.rect.right - k.rect.left, k.rect.bottom - k.rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        wm::HostView v;
        ASSERT_TRUE(wm::host_view(&v));
        EXPECT_TRUE(v.main);
        EXPECT_EQ(v.window, main);
        EXPECT_EQ(v.title, "Lesson");
        EXPECT_EQ(v.centred[0], k.centred_across);
        EXPECT_EQ(v.centred[1], k.centred_down);
        EXPECT_EQ(v.full_screen, k.full_screen);
    }
}

} // namespace
