// The window manager composes top-level windows on the virtual screen.
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace win;

namespace {

LRESULT plain_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void dispatch_waiting() {
    MSG m;
    int guard = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000) DispatchMessageA(&m);
}

// A window manager with no windows, and the class "Framed" of plain windows on the
// window colour; false when the class cannot be registered.
bool start_with_framed_class() {
    wm::reset_all();
    queue::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "Framed";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    return RegisterClassA(&wc) != 0;
}

TEST(WindowManager, DrawsFramesCaptionsAndBackgroundsInZOrder) {
    ASSERT_TRUE(start_with_framed_class());
    HWND back = CreateWindowExA(0, "Framed", "back", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    HWND front = CreateWindowExA(0, "Framed", "front", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 250,
                                 200, 300, 200, nullptr, nullptr, nullptr, nullptr);
    dispatch_waiting();
    std::string dir = test_support::temp_dir("wm");
    ASSERT_TRUE(screen_write_png(dir + "/windows.png"));

    RECT client;
    GetClientRect(front, &client);
    EXPECT_EQ(client.right, 300 - 2 * GetSystemMetrics(SM_CXFIXEDFRAME));
    EXPECT_EQ(client.bottom, 200 - 2 * GetSystemMetrics(SM_CYFIXEDFRAME) - GetSystemMetrics(SM_CYCAPTION));
    int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    // The active window's caption, the inactive one's, client areas, the desktop.
    EXPECT_EQ(screen_pixel(250 + frame + 30, 200 + frame + 5), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(screen_pixel(100 + frame + 30, 100 + frame + 5), GetSysColor(COLOR_INACTIVECAPTION));
    POINT inside{10, 10};
    ClientToScreen(front, &inside);
    EXPECT_EQ(screen_pixel(inside.x, inside.y), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(screen_pixel(120, 250), GetSysColor(COLOR_WINDOW));   // the back window shows where uncovered
    EXPECT_EQ(screen_pixel(20, 20), GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ(screen_pixel(250, 200), GetSysColor(COLOR_3DLIGHT));  // the raised outer edge

    // Hiding the front window uncovers what lies below it.
    ShowWindow(front, SW_HIDE);
    dispatch_waiting();
    EXPECT_EQ(screen_pixel(500, 350), GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ(screen_pixel(300, 250), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(WindowFromPoint(POINT{300, 250}), back);
    DestroyWindow(front);
    DestroyWindow(back);
}

} // namespace

namespace {

// An overlay shows while its window is visible and it has a picture over a place that
// meets the window's visible client area; hidden, placed beside the window, without a
// picture, removed, or once its window is gone, it does not.
TEST(WindowManager, AVideoOverlayShowsOnlyWhileItsWindowShowsItsPlace) {
    ASSERT_TRUE(start_with_framed_class());
    HWND window = CreateWindowExA(0, "Framed", "video", WS_CAPTION | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const uint32_t picture[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const RECT inside{150, 150, 250, 250}, beside{500, 500, 600, 600}, overlapping{350, 250, 450, 350};
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    } steps[] = {
        {"none set", [] {}, false},
        {"a place without a picture", [&] { wm::set_video_overlay(window, &inside, 0x00FF80, 0, 0, nullptr); }, false},
        {"a picture inside the window", [&] { wm::set_video_overlay(window, &inside, 0x00FF80, 2, 2, picture); }, true},
        {"the window hidden", [&] { ShowWindow(window, SW_HIDE); }, false},
        {"the window shown again", [&] { ShowWindow(window, SW_SHOWNA); }, true},
        {"placed beside the window", [&] { wm::set_video_overlay(window, &beside, 0x00FF80, 0, 0, nullptr); }, false},
        {"placed over its corner", [&] { wm::set_video_overlay(window, &overlapping, 0x00FF80, 0, 0, nullptr); }, true},
        {"removed", [&] { wm::set_video_overlay(window, nullptr, 0, 0, 0, nullptr); }, false},
        {"set again", [&] { wm::set_video_overlay(window, &inside, 0x00FF80, 2, 2, picture); }, true},
        {"its window destroyed", [&] { DestroyWindow(window); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        dispatch_waiting();
        EXPECT_EQ(wm::video_overlay_shown(), step.shown) << step.what;
    }
}

} // namespace
