// The screen's record of where it was drawn on, which a desktop backend presents instead of
// the whole frame: a caret's blink, a shape, a text or a copy marks its own rectangle, a
// drawing that lands nowhere marks nothing, and the record stays short however much is
// drawn.
#include "platform/backend/backend.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

// Draws on a window at a known place and compares the rectangles the screen recorded with where
// the drawing should have landed. Taking the record also empties it, so the fixture takes it once
// the window is painted, and touched_by() takes it before and after each drawing. Drawings use
// client coordinates and the record uses screen coordinates, so the tests add the window's origin
// of (100, 100). The helpers test that one rectangle lies within another and spell rectangles out
// for failure messages.
bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Gives, for example, "(130,140)-(132,156)".
std::string text_of(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

std::string text_of(const std::vector<RECT>& rects) {
    std::string out;
    for (const RECT& r : rects) out += text_of(r) + " ";
    return out;
}

// A shown pop-up window of 200 x 150 at (100, 100) on the screen, painted, with the record
// taken empty.
class ScreenTouched : public ::testing::Test {
  protected:
    // Clears windows left by earlier tests first, since they could be painted and mark the screen
    // too.
    void SetUp() override {
        wm::reset_all();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScreenTouchedTest";
        // Win32 takes a system colour plus one in place of a brush, so that colour 0 isn't
        // mistaken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        RegisterClassA(&wc);
        // A pop-up without border or caption: its client area starts at the window's own corner,
        // which makes the offset exactly 100 both ways.
        window = CreateWindowExA(0, "ScreenTouchedTest", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        UpdateWindow(window);
        user_test::pump();
        // Drops the marks of the window's first painting, which would otherwise count for the
        // test.
        screen_take_touched();
    }
    void TearDown() override {
        DestroyWindow(window);
        wm::reset_all();
    }
    // What a drawing on the window's DC marked.
    std::vector<RECT> touched_by(const std::function<void(HDC)>& draw) {
        // Leaves only what draw marks in the result.
        screen_take_touched();
        HDC dc = GetDC(window);
        draw(dc);
        ReleaseDC(window, dc);
        return screen_take_touched();
    }
    HWND window = nullptr;
};

} // namespace

TEST_F(ScreenTouched, TheCaretsBlinkMarksOnlyItsOwnRectangle) {
    ASSERT_TRUE(CreateCaret(window, nullptr, 2, 16));
    ASSERT_TRUE(SetCaretPos(30, 40));
    ASSERT_TRUE(ShowCaret(window));
    // The caret's place (30, 40) moved by (100, 100), 2 wide and 16 high.
    const RECT caret{130, 140, 132, 156};
    const std::vector<RECT> shown = screen_take_touched();
    ASSERT_EQ(shown.size(), 1u) << text_of(shown);
    EXPECT_TRUE(EqualRect(&shown[0], &caret)) << text_of(shown[0]);
    for (int blink = 0; blink < 3; ++blink) {
        const uint64_t serial = screen().serial;
        // One past the blink time, so the blink is due when the messages are pumped. Three rounds
        // cover both hiding and showing.
        backend::advance_manual_clock(GetCaretBlinkTime() + 1);
        user_test::pump();
        const std::vector<RECT> blinked = screen_take_touched();
        EXPECT_GT(screen().serial, serial) << "blink " << blink;
        ASSERT_EQ(blinked.size(), 1u) << "blink " << blink << ": " << text_of(blinked);
        EXPECT_TRUE(EqualRect(&blinked[0], &caret)) << "blink " << blink << ": " << text_of(blinked[0]);
    }
    DestroyCaret();
}

TEST_F(ScreenTouched, ADrawingThatLandsNowhereMarksNothing) {
    const uint64_t serial = screen().serial;
    const std::vector<RECT> off_the_window = touched_by([](HDC dc) {
        // Starts at x 300 in a window 200 wide.
        PatBlt(dc, 300, 10, 20, 20, BLACKNESS);
        // Lands at (20, 40)-(90, 95) of the screen: on the screen but outside the window, so
        // clipping to the window has to drop it.
        Rectangle(dc, -80, -60, -10, -5);
    });
    EXPECT_TRUE(off_the_window.empty()) << text_of(off_the_window);
    const std::vector<RECT> clipped_away = touched_by([](HDC dc) {
        // Both shapes lie inside the window but beyond this 10 x 10 corner.
        IntersectClipRect(dc, 0, 0, 10, 10);
        Ellipse(dc, 50, 50, 90, 80);
        PatBlt(dc, 60, 60, 20, 20, DSTINVERT);
    });
    EXPECT_TRUE(clipped_away.empty()) << text_of(clipped_away);
    // The serial must stand still too, or a backend would see a new frame with nothing in it.
    EXPECT_EQ(screen().serial, serial) << "nothing to present";
}

TEST_F(ScreenTouched, ShapesTextsAndCopiesMarkWithinTheirBounds) {
    struct Case {
        const char* what;
        std::function<void(HDC)> draw;
        RECT within;  // client coordinates
    };
    // Each shape must stay within its own bounds. The text is held only to the client area, as its
    // extent depends on the font.
    const Case cases[] = {
        {"a rectangle", [](HDC dc) { Rectangle(dc, 10, 12, 30, 20); }, RECT{10, 12, 30, 20}},
        {"a pie", [](HDC dc) { Pie(dc, 40, 40, 63, 63, 51, 40, 40, 51); }, RECT{40, 40, 63, 63}},
        {"a filled rectangle",
         [](HDC dc) {
             const RECT r{5, 100, 45, 110};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         },
         RECT{5, 100, 45, 110}},
        {"a text", [](HDC dc) { TextOutA(dc, 20, 70, "Countdown", 9); }, RECT{0, 0, 200, 150}},
        {"a copy",
         [](HDC dc) {
             HDC memory = CreateCompatibleDC(dc);
             HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
             HGDIOBJ before = SelectObject(memory, bitmap);
             // Drawing into the memory bitmap must not mark the screen: a mark at its (0, 0) would
             // fall outside the bounds of the copy.
             PatBlt(memory, 0, 0, 16, 16, WHITENESS);
             BitBlt(dc, 150, 120, 16, 16, memory, 0, 0, SRCCOPY);
             // The bitmap has to be out of the DC before it is deleted.
             SelectObject(memory, before);
             DeleteObject(bitmap);
             DeleteDC(memory);
         },
         RECT{150, 120, 166, 136}},
    };
    for (const Case& c : cases) {
        const std::vector<RECT> touched = touched_by(c.draw);
        RECT within = c.within;
        OffsetRect(&within, 100, 100);
        // Without this an empty record would pass, as the loop below would check nothing.
        ASSERT_FALSE(touched.empty()) << c.what;
        for (const RECT& r : touched) EXPECT_TRUE(inside(r, within)) << c.what << ": " << text_of(r);
    }
}

TEST_F(ScreenTouched, TheRecordStaysShortAndCoversEveryDrawing) {
    std::vector<POINT> points;
    // Scatters 200 different points over the client area: i = 4 gives (151, 75). x stays within 3
    // to 192 and y within 3 to 142, so no point is clipped.
    for (int i = 0; i < 200; ++i) points.push_back(POINT{(i * 37) % 190 + 3, (i * 53) % 140 + 3});
    const std::vector<RECT> touched = touched_by([&](HDC dc) {
        for (const POINT& p : points) SetPixel(dc, p.x, p.y, RGB(0, 0, 0));
    });
    // Far fewer rectangles than points, so the record has to merge them, and the loop below checks
    // that merging lost none.
    EXPECT_LE(touched.size(), 16u);
    for (const POINT& p : points) {
        const POINT at{p.x + 100, p.y + 100};
        bool covered = false;
        for (const RECT& r : touched) covered |= PtInRect(&r, at) != 0;
        EXPECT_TRUE(covered) << at.x << "," << at.y;
    }
    // No two rectangles may overlap, so no pixel is presented twice.
    for (size_t i = 0; i < touched.size(); ++i)
        for (size_t j = i + 1; j < touched.size(); ++j) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &touched[i], &touched[j])) << text_of(touched);
        }
}
