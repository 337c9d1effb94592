#include "present/ssb.h"

#include "gfx_canvas.h"
#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win;

namespace {

// A bar 16 x 137 at (100, 20): the standard look's track is 100 pixels long, so with a
// range of 100 a thumb offset is a position.
constexpr int32_t kLeft = 100, kTop = 20, kHeight = 137;

struct Told {
    int32_t position;
    int32_t redraw;
    int32_t final;
    uint32_t tick;
};

void record(void* data, int32_t position, int32_t redraw, int32_t final) {
    static_cast<std::vector<Told>*>(data)->push_back({position, redraw, final, GetTickCount()});
}

HDC canvas_dc(void* source) { return static_cast<gfx_test::Canvas*>(source)->dc; }

TEST(ScrollBar, RangesClampTheirPositionAndCountInUnits) {
    SsbHandle bar = ssb_create(nullptr, kLeft, kTop, SSB_WIDTH, 0, nullptr, nullptr, nullptr, nullptr, SSB_STANDARD);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ssb_get_rect(bar).bottom, kTop + 1);  // a height of at least 1
    ssb_set_range(bar, 11, 5, 3, 0, 0);
    EXPECT_EQ(ssb_get_range(bar), 50);
    EXPECT_EQ(ssb_set_position(bar, 60, 0), 0);
    EXPECT_EQ(ssb_get_position(bar), 50);
    EXPECT_EQ(ssb_get_pos_units(bar), 10);
    EXPECT_EQ(ssb_set_pos_units(bar, 2, 0), 10);
    EXPECT_EQ(ssb_get_position(bar), 10);
    ssb_set_range(bar, 2, 5, 3, 0, 0);  // the position is clamped again
    EXPECT_EQ(ssb_get_position(bar), 5);
    ssb_free(bar);
}

TEST(ScrollBar, ShortBarsHaveNoTrackAndTheThumbStaysInside) {
    struct Case {
        int32_t look, height, length;
    } cases[] = {{SSB_STANDARD, 137, 100}, {SSB_STANDARD, 20, 0}, {SSB_OLD_LOOK, 129, 100}, {SSB_OLD_LOOK, 10, 0}};
    for (const Case& c : cases) {
        SsbHandle bar = ssb_create(nullptr, kLeft, kTop, SSB_WIDTH, c.height, nullptr, nullptr, nullptr, nullptr, c.look);
        ssb_set_range(bar, 101, 1, 10, 5, 30);
        ScrollBar* b = static_cast<ScrollBar*>(GlobalLock(bar));
        EXPECT_EQ(ssb_track_length(b), c.length) << c.look << " " << c.height;
        EXPECT_LE(ssb_thumb_rect(b, 100).bottom, kTop + c.height);
        GlobalUnlock(bar);
        ssb_free(bar);
    }
}

// Drawing on a canvas: moving the thumb with redraw leaves the same pixels as painting the
// bar afresh at the new position.
TEST(ScrollBar, AMovedThumbLooksLikeABarPaintedThere) {
    for (int32_t look : {SSB_STANDARD, SSB_OLD_LOOK}) {
        gfx_test::Canvas moved(140, 180), fresh(140, 180);
        SsbHandle a = ssb_create(nullptr, kLeft, kTop, SSB_WIDTH, kHeight, nullptr, nullptr, canvas_dc, &moved, look);
        SsbHandle b = ssb_create(nullptr, kLeft, kTop, SSB_WIDTH, kHeight, nullptr, nullptr, canvas_dc, &fresh, look);
        for (SsbHandle bar : {a, b}) ssb_set_range(bar, 101, 1, 10, 5, 30);
        ssb_paint(a, moved.dc);
        ssb_set_position(a, 40, 1);  // from an end, partly under an arrow
        ssb_set_position(a, 70, 1);  // within the track
        ssb_set_position(b, 70, 0);
        ssb_paint(b, fresh.dc);
        EXPECT_EQ(moved.pixels(), fresh.pixels()) << look;
        // The arrows are drawn from the glyph bitmaps, the track in the scroll-bar colour.
        EXPECT_GT(fresh.count_not_white({kLeft + 1, kTop + kHeight - 16, kLeft + 15, kTop + kHeight - 1}), 20);
        EXPECT_EQ(fresh.at(kLeft + 5, kTop + 20) , GetSysColor(COLOR_SCROLLBAR) & 0xFFFFFF);
        ssb_free(a);
        ssb_free(b);
    }
}

TEST(ScrollBar, ADisabledBarShowsNoThumb) {
    gfx_test::Canvas k(140, 180);
    SsbHandle bar = ssb_create(nullptr, kLeft, kTop, SSB_WIDTH, kHeight, nullptr, nullptr, nullptr, nullptr, SSB_STANDARD);
    ssb_set_enabled(bar, 0);
    ssb_paint(bar, k.dc);
    EXPECT_EQ(k.count_not_white({kLeft + 1, kTop + 16, kLeft + 15, kTop + kHeight - 16}), 0);
    EXPECT_NE(k.at(kLeft, kTop + 50), 0xFFFFFFu);  // the frame
    ssb_free(bar);
}

// Presses tracked on a window at the screen's top-left, driven by a headless script on the
// virtual clock.
class ScrollBarTrack : public ::testing::Test {
protected:
    void TearDown() override {
        if (window) DestroyWindow(window);
        if (bar) ssb_free(bar);
        backend::install(nullptr);
        // What a script left (a release not yet taken) goes with it.
        queue::reset();
        input::reset();
    }
    void start(const std::string& script, int32_t look, int32_t count, int32_t unit, int32_t page) {
        std::vector<headless::Action> actions;
        std::string error;
        ASSERT_TRUE(headless::parse_script(script + "wait 100000\n", &actions, &error)) << error;
        backend::install(headless::make_backend(std::move(actions), ""));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScrollBarTrack";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "ScrollBarTrack", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        bar = ssb_create(window, kLeft, kTop, SSB_WIDTH, kHeight, record, &told, nullptr, nullptr, look);
        ssb_set_range(bar, count, unit, page, 5, 30);
    }
    // Takes messages until the script's press reaches the window, tracks it on the bar and
    // answers what the bar answered.
    int press() {
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0)) {
            if (m.message == WM_LBUTTONDOWN) {
                pressed_at = GetTickCount();
                return ssb_mouse_down(bar, static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>(m.lParam >> 16));
            }
            DispatchMessageA(&m);
        }
        return -1;
    }
    // The positions told while the press lasted, without the final report.
    std::vector<int32_t> steps() const {
        std::vector<int32_t> out;
        for (const Told& t : told)
            if (!t.final) out.push_back(t.position);
        return out;
    }
    HWND window = nullptr;
    SsbHandle bar = nullptr;
    std::vector<Told> told;
    uint32_t pressed_at = 0;
};

TEST_F(ScrollBarTrack, HeldArrowsStepAtOnceThenRepeatAfterTheDelay) {
    struct Case {
        int32_t look;
        int y;         // where the pointer holds
        int32_t step;  // pixels of each repeat
    } cases[] = {
        {SSB_STANDARD, kTop + kHeight - 8, 12},  // (30 - 5) / 2
        {SSB_OLD_LOOK, kTop + kHeight - 11 + 5, 15},  // 5 below the box's middle: 5 + 25 x 3 / 7
    };
    for (const Case& c : cases) {
        told.clear();
        start("down 108 " + std::to_string(c.y) + "\nwait 400\nup 108 " + std::to_string(c.y) + "\n", c.look, 1001, 1,
              10);
        ASSERT_EQ(press(), 1);
        const std::vector<int32_t> s = steps();
        ASSERT_GE(s.size(), 5u) << c.look;
        for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], c.step * static_cast<int32_t>(i + 1)) << c.look << " " << i;
        EXPECT_EQ(told[0].tick, pressed_at);
        EXPECT_EQ(told[1].tick - told[0].tick, SSB_REPEAT_DELAY);
        EXPECT_EQ(told[2].tick - told[1].tick, SSB_REPEAT_PACE);
        EXPECT_EQ(told.back().final, 1);
        TearDown();
        window = nullptr;
        bar = nullptr;
    }
}

TEST_F(ScrollBarTrack, ReleasingTheThumbSnapsToTheNearestUnit) {
    struct Case {
        int k;  // the thumb's offset when released
        int32_t dragged, snapped;
    } cases[] = {{37, 37, 35}, {38, 38, 40}};
    for (const Case& c : cases) {
        told.clear();
        const int y = kTop + 2 + 15 + c.k;  // grabbed 2 pixels below the thumb's top
        start("down 108 " + std::to_string(kTop + 17) + "\nwait 50\nmove 108 " + std::to_string(y) + "\nwait 50\nup 108 " +
                  std::to_string(y) + "\n",
              SSB_STANDARD, 21, 5, 4);
        ASSERT_EQ(press(), 1);
        const std::vector<int32_t> s = steps();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0], c.dragged);
        EXPECT_EQ(s[1], c.snapped);
        EXPECT_EQ(ssb_get_position(bar), c.snapped);
        TearDown();
        window = nullptr;
        bar = nullptr;
    }
}

TEST_F(ScrollBarTrack, PagingStopsWhenTheThumbReachesThePointer) {
    start("down 108 90\nwait 2000\nup 108 90\n", SSB_STANDARD, 101, 1, 10);
    ASSERT_EQ(press(), 1);
    EXPECT_EQ(steps(), (std::vector<int32_t>{10, 20, 30, 40, 50}));
}

TEST_F(ScrollBarTrack, AReleaseQueuedWithThePressEndsTheLoopAfterOneStep) {
    start("click 108 150\n", SSB_STANDARD, 1001, 1, 10);
    ASSERT_EQ(press(), 1);
    EXPECT_EQ(steps(), (std::vector<int32_t>{12}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].final, 1);
}

TEST_F(ScrollBarTrack, APressOutsideTheBarIsNotTaken) {
    start("click 50 50\n", SSB_STANDARD, 1001, 1, 10);
    EXPECT_EQ(press(), 0);
    EXPECT_TRUE(told.empty());
}

} // namespace
