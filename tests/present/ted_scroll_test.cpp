// Scrolling texts: the scroll range, the lines moved under the frame, bar clicks aligned to
// lines, the selection scrolled into view and the page keys.
#include "ted_fixture.h"

#include "platform/user/wm.h"

#include <string>

using namespace ted_test;

namespace {

constexpr int32_t kFrame = 100;

class ScrollingText : public TextTest {
public:
    void SetUp() override {
        TextTest::SetUp();
        // A press moves the pointer through the queue, which routes input only once what
        // came before it was taken: a key release left by a dialog that closed on the key's
        // press (in a test before this one) would hold the move back.
        win::queue::reset();
        win::input::reset();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        TextTest::TearDown();
        win::DestroyWindow(window);
    }
    // Forty short paragraphs in a scrolling text whose visible frame is 100 pixels high
    // at (10, 10), laid out as the player lays out a stored scrolling text.
    TedHandle scrolling() {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "Line " + std::to_string(i) + (i < 39 ? "\r" : "");
        TedHandle t = make(s, {10, 10, 210, 10 + kFrame});
        EditRecord* r = ted_lock(t);
        r->scrolling = 1;
        ted_unlock(t);
        ted_set_owner(t, window);
        EXPECT_EQ(ted_attach_scrollbar(t, nullptr, kFrame), 1);
        ted_reflow(t, canvas.dc, nullptr, 1);
        return t;
    }
    static ScrollBar bar_of(TedHandle t) {
        EditRecord* r = ted_lock(t);
        ScrollBar b = *static_cast<ScrollBar*>(win::GlobalLock(r->scroll_state->bar));
        win::GlobalUnlock(r->scroll_state->bar);
        ted_unlock(t);
        return b;
    }
    static int32_t position(TedHandle t) {
        EditRecord* r = ted_lock(t);
        const int32_t p = r->scroll_state->position;
        ted_unlock(t);
        return p;
    }
    // A press on the bar with the pointer there (the window lies at the screen's origin).
    static int press(TedHandle t, win::HDC dc, int32_t x, int32_t y) {
        win::SetCursorPos(x, y);
        win::MSG m;
        win::PeekMessageA(&m, nullptr, win::WM_MOUSEMOVE, win::WM_MOUSEMOVE, win::PM_REMOVE);
        return ted_scrollbar_mouse_down(t, dc, x, y);
    }
    // Whether some line ends (or begins) exactly at y.
    bool line_edge_at(TedHandle t, int32_t y) {
        for (const LineRecord& l : lines(t))
            if (l.top == y) return true;
        return false;
    }
    win::HWND window = nullptr;
};

void note_area(TedHandle, void* data, const win::RECT* rect) { *static_cast<win::RECT*>(data) = *rect; }

TEST_F(ScrollingText, TheRangeIsWhatLiesBelowTheFrameAndAPageIsTheFrame) {
    TedHandle t = scrolling();
    const std::vector<LineRecord> l = lines(t);
    const int32_t height = l.back().top - l.front().top;
    ASSERT_GT(height, 3 * kFrame);
    EXPECT_EQ(ted_get_bounds(t).bottom, 10 + height);  // the bounds follow the lines
    EXPECT_EQ(ted_height_adjustment(t), kFrame - height);
    EXPECT_EQ(ted_get_visible_frame(t).bottom, 10 + kFrame);
    const ScrollBar b = bar_of(t);
    EXPECT_EQ(b.maximum, height - kFrame);  // 1 - adjustment units of 1 pixel
    EXPECT_EQ(b.range, height - kFrame);
    EXPECT_EQ(b.page, kFrame);
    EXPECT_EQ(b.line_step, 5);
    EXPECT_EQ(b.page_step, 30);
    EXPECT_EQ(b.enabled, 1);
    const win::RECT bar = ted_scrollbar_rect(t);
    EXPECT_EQ(bar.left, 210);
    EXPECT_EQ(bar.top, 9);
    EXPECT_EQ(bar.right, 226);
    EXPECT_EQ(bar.bottom, 9 + kFrame + 2);
    EXPECT_EQ(ted_can_scroll(t), 1);
}

TEST_F(ScrollingText, ABarPositionMovesTheLinesAndReportsTheFrameWithItsBar) {
    TedHandle t = scrolling();
    const std::vector<LineRecord> before = lines(t);
    win::RECT reported{};
    ted_set_draw_callback(t, note_area, &reported);
    EditRecord* r = ted_lock(t);
    ssb_set_position(r->scroll_state->bar, 37, 0);
    ted_unlock(t);
    const std::vector<LineRecord> after = lines(t);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].top, before[i].top - 37) << i;
        EXPECT_EQ(after[i].baseline, before[i].baseline - 37) << i;
    }
    EXPECT_EQ(position(t), 37);
    EXPECT_EQ(ted_get_view_rect(t).top, 10 - 37);
    const win::RECT frame{10, 10, 226, 10 + kFrame};
    EXPECT_TRUE(win::EqualRect(&reported, &frame));
}

TEST_F(ScrollingText, BarClicksComeToRestOnALine) {
    TedHandle t = scrolling();
    const win::RECT bar = ted_scrollbar_rect(t);
    // The button is not held: each press makes one step of its part.
    ASSERT_EQ(press(t, canvas.dc, bar.left + 8, bar.bottom - 5), 1);  // the down arrow
    EXPECT_GT(position(t), 0);
    EXPECT_TRUE(line_edge_at(t, 10 + kFrame)) << "a line ends at the frame's bottom";
    const int32_t down = position(t);
    ASSERT_EQ(press(t, canvas.dc, bar.left + 8, bar.bottom - 40), 1);  // the page below the thumb
    EXPECT_EQ(position(t) - down >= kFrame - 30, true);
    ASSERT_EQ(press(t, canvas.dc, bar.left + 8, bar.top + 5), 1);  // the up arrow
    EXPECT_TRUE(line_edge_at(t, 10)) << "a line begins at the frame's top";
    EXPECT_EQ(press(t, canvas.dc, 100, 50), 0);
}

TEST_F(ScrollingText, TheSelectionAndChosenLinesAreScrolledIntoView) {
    TedHandle t = scrolling();
    ted_select_range(t, canvas.dc, ted_get_length(t), ted_get_length(t));
    EXPECT_EQ(ted_scroll_to_selection(t), 1);
    const std::vector<LineRecord> l = lines(t);
    EXPECT_EQ(l.back().top, 10 + kFrame) << "the last line ends at the frame's bottom";
    EXPECT_EQ(ted_scroll_to_selection(t), 0) << "already in view";
    ted_scroll_line_into_view(t, 0);
    EXPECT_EQ(position(t), 0);
    EXPECT_EQ(lines(t).front().top, 10);
}

TEST_F(ScrollingText, PageKeysScrollByTheFrameAndPutTheCaretOnTheFirstVisibleLine) {
    TedHandle t = scrolling();
    ted_key_command(t, canvas.dc, TED_KEY_PAGE_DOWN);
    EXPECT_EQ(position(t), kFrame);
    const std::vector<LineRecord> l = lines(t);
    size_t first = 0;
    while (l[first].top < 10) ++first;
    int16_t s = 0, e = 0;
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, l[first].first);
    EXPECT_EQ(e, s);
    ted_key_command(t, canvas.dc, TED_KEY_PAGE_UP);
    EXPECT_EQ(position(t), 0);
}

TEST_F(ScrollingText, SnappingPutsTheFrameBottomOnALineBottom) {
    TedHandle t = scrolling();
    for (int up : {1, 0}) {
        ted_set_scroll_range(t, 95, 1, up);
        const int32_t bottom = ted_get_visible_frame(t).bottom;
        EXPECT_TRUE(line_edge_at(t, bottom)) << up;
        EXPECT_TRUE(up ? bottom >= 10 + 95 : bottom < 10 + 95) << up;
    }
}

TEST_F(ScrollingText, AShorterTextScrollsBackIntoItsRange) {
    TedHandle t = scrolling();
    EditRecord* r = ted_lock(t);
    ssb_set_position(r->scroll_state->bar, 200, 0);
    ted_unlock(t);
    ted_select_range(t, canvas.dc, 0, static_cast<int16_t>(ted_get_length(t) - 20));
    ted_delete_selection(t);
    ted_reflow(t, canvas.dc, nullptr, 1);
    const std::vector<LineRecord> l = lines(t);
    EXPECT_LE(l.back().top - l.front().top, kFrame);
    EXPECT_EQ(position(t), 0);
    EXPECT_EQ(l.front().top, 10);
    EXPECT_EQ(ted_can_scroll(t), 0);
    EXPECT_EQ(ted_get_visible_frame(t).bottom, 10 + kFrame);
}

} // namespace
