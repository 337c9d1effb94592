// Primitives drawn from a DrawState: pens, fills, patterns, inks, thick lines, arrowheads.
#include "present/gfx.h"
#include "present/gfx_canvas.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;
using gfx_test::Canvas;

namespace {

DrawState state(int pen_width, int fill) {
    DrawState s;
    gfx_init_draw_state(&s);
    s.pen_width = s.pen_height = static_cast<int16_t>(pen_width);
    s.pen_on = pen_width > 0;
    s.fill_on = fill != 0;
    s.fill_color = gfx_test::kRed;
    if (fill == 2) std::memcpy(s.fill_pattern, GFX_PATTERN_GRAY_A, 8);
    return s;
}

bool outside_is_white(const Canvas& c, const RECT& r) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (!inside && c.at(x, y) != gfx_test::kWhite) return false;
        }
    return true;
}

} // namespace

TEST(GfxDrawState, StoredFormIsFortyEightBytesFieldByField) {
    DrawState s;
    gfx_init_draw_state(&s);
    EXPECT_EQ(s.ink, 4);
    EXPECT_EQ(s.options, 1);
    s.arrowheads = 3;
    s.fill_color = 0x00123456;
    s.pen_width = -2;
    std::memcpy(s.pen_pattern, GFX_PATTERN_BACKGROUND, 8);
    uint8_t bytes[GFX_DRAW_STATE_SIZE + 1];
    bytes[GFX_DRAW_STATE_SIZE] = 0xAB;
    gfx_store_draw_state(&s, bytes);
    EXPECT_EQ(bytes[GFX_DRAW_STATE_SIZE], 0xAB);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 3);
    EXPECT_EQ(bytes[6], 0x56);
    EXPECT_EQ(bytes[8], 0x12);
    EXPECT_EQ(bytes[26], 1);  // pen on
    EXPECT_EQ(bytes[28], 0xFE);
    EXPECT_EQ(bytes[29], 0xFF);
    EXPECT_EQ(bytes[47], 0xFF);
    // Field by field: the structure's padding is not part of the state.
    DrawState back;
    gfx_load_draw_state(bytes, &back);
    EXPECT_EQ(back.ink, s.ink);
    EXPECT_EQ(back.options, s.options);
    EXPECT_EQ(back.flag2, s.flag2);
    EXPECT_EQ(back.arrowheads, s.arrowheads);
    EXPECT_EQ(back.fill_on, s.fill_on);
    EXPECT_EQ(back.fill_color, s.fill_color);
    EXPECT_EQ(back.fill_bk_color, s.fill_bk_color);
    EXPECT_EQ(back.reserved, s.reserved);
    EXPECT_EQ(std::memcmp(back.fill_pattern, s.fill_pattern, 8), 0);
    EXPECT_EQ(back.pen_on, s.pen_on);
    EXPECT_EQ(back.pen_width, s.pen_width);
    EXPECT_EQ(back.pen_height, s.pen_height);
    EXPECT_EQ(back.pen_color, s.pen_color);
    EXPECT_EQ(back.pen_bk_color, s.pen_bk_color);
    EXPECT_EQ(std::memcmp(back.pen_pattern, s.pen_pattern, 8), 0);
}

// Each rect-bounded shape with pen widths 1-5, without fill, with a solid fill and with
// a pattern: nothing outside its rect, the pen at the left edge of the middle row as wide
// as the pen, the fill (or nothing) just inside it.
TEST(GfxDraw, ShapesWithPenWidthsOneToFive) {
    const RECT box{10, 10, 50, 40};
    enum { kRect, kOval, kRound };
    for (int shape : {kRect, kOval, kRound})
        for (int w = 1; w <= 5; ++w)
            for (int fill = 0; fill <= 2; ++fill) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " width " << w << " fill " << fill);
                Canvas c(64, 52);
                DrawState s = state(w, fill);
                int ok = shape == kRect ? gfx_draw_rect(c.dc, &s, &box, gfx_test::kWhite)
                         : shape == kOval ? gfx_draw_oval(c.dc, &s, &box, gfx_test::kWhite)
                                          : gfx_draw_round_rect(c.dc, &s, &box, 12, 12, gfx_test::kWhite);
                ASSERT_EQ(ok, 1);
                int mid = (box.top + box.bottom) / 2;
                // The platform centres a pen on the outline with the extra pixel of an
                // even width outside it, which the inside rect makes up for: every width
                // lands exactly inside the rect.
                EXPECT_TRUE(outside_is_white(c, box));
                for (int x = box.left; x < box.left + w; ++x) EXPECT_EQ(c.at(x, mid), gfx_test::kBlack) << x;
                COLORREF inside = c.at(box.left + w + 1, mid);
                if (fill == 0) {
                    EXPECT_EQ(inside, gfx_test::kWhite);
                } else if (fill == 1) {
                    EXPECT_EQ(inside, gfx_test::kRed);
                }
                if (fill == 2) {
                    // The 50 % pattern: its clear bits the fill colour, set bits the background.
                    COLORREF a = c.at(25, 25), b = c.at(26, 25);
                    EXPECT_NE(a, b);
                    EXPECT_TRUE((a == gfx_test::kRed && b == gfx_test::kWhite) || (a == gfx_test::kWhite && b == gfx_test::kRed));
                }
                // The right edge of the middle row is pen too, inside the rect.
                EXPECT_EQ(c.at(box.right - 1, mid), gfx_test::kBlack);
            }
}

TEST(GfxDraw, InvertedRectangleInvertsEachPixelOnce) {
    Canvas c(40, 40);
    DrawState s = state(1, 1);
    s.ink = 2;
    RECT r{5, 5, 30, 25};
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    // White inverted once is black everywhere in the rect, outline and inside alike.
    EXPECT_EQ(c.count_not_white(r), 25 * 20);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ASSERT_EQ(c.at(x, y), gfx_test::kBlack);
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    EXPECT_EQ(c.count_not_white(RECT{0, 0, 40, 40}), 0);
}

TEST(GfxDraw, InvertedOutlineOnly) {
    Canvas c(40, 40);
    DrawState s = state(1, 0);
    s.ink = 2;
    RECT r{5, 5, 15, 12};
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    std::vector<std::string> want = {"##########", "#........#", "#........#", "#........#",
                                     "#........#", "#........#", "##########"};
    EXPECT_EQ(gfx_test::rows(c, r), want);
}

TEST(GfxDraw, MatteInkLeavesPatternSetBitsUntouched) {
    Canvas c(40, 40);
    PatBlt(c.dc, 0, 0, 40, 40, BLACKNESS);
    DrawState s = state(0, 2);
    s.ink = 1;
    RECT r{4, 4, 20, 20};
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    // Clear bits take the fill colour, set bits (the white background) show what was there.
    int red = 0, black = 0;
    for (int y = 6; y < 18; ++y)
        for (int x = 6; x < 18; ++x) {
            COLORREF v = c.at(x, y);
            red += v == gfx_test::kRed;
            black += v == gfx_test::kBlack;
        }
    EXPECT_EQ(red, 72);
    EXPECT_EQ(black, 72);
}

TEST(GfxDraw, VerticalThickLineIsAFilledRectangle) {
    Canvas c(30, 30);
    DrawState s = state(3, 0);
    ASSERT_EQ(gfx_draw_line(c.dc, &s, 10, 10, 10, 20, gfx_test::kWhite), 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            bool in = x >= 9 && x <= 11 && y >= 9 && y <= 21;
            ASSERT_EQ(c.at(x, y), in ? gfx_test::kBlack : gfx_test::kWhite) << x << "," << y;
        }
}

TEST(GfxDraw, ThinLinesIncludeTheirLastPixel) {
    struct Case {
        int x1, y1, x2, y2;
    };
    for (Case k : {Case{3, 3, 17, 9}, Case{5, 5, 5, 5}, Case{2, 12, 12, 2}}) {
        Canvas c(24, 24);
        DrawState s = state(1, 0);
        ASSERT_EQ(gfx_draw_line(c.dc, &s, k.x1, k.y1, k.x2, k.y2, gfx_test::kWhite), 1);
        EXPECT_EQ(c.at(k.x1, k.y1), gfx_test::kBlack);
        EXPECT_EQ(c.at(k.x2, k.y2), gfx_test::kBlack);
        int dx = std::abs(k.x2 - k.x1), dy = std::abs(k.y2 - k.y1);
        EXPECT_EQ(c.count_not_white(RECT{0, 0, 24, 24}), std::max(dx, dy) + 1);
    }
}

TEST(GfxDraw, ThickDiagonalLineCoversItsWidth) {
    Canvas c(40, 40);
    DrawState s = state(5, 0);
    ASSERT_EQ(gfx_draw_line(c.dc, &s, 5, 5, 30, 30, gfx_test::kWhite), 1);
    // Across the line at (17, 17): perpendicular neighbours within the pen are drawn.
    EXPECT_EQ(c.at(17, 17), gfx_test::kBlack);
    EXPECT_EQ(c.at(19, 15), gfx_test::kBlack);
    EXPECT_EQ(c.at(15, 19), gfx_test::kBlack);
    EXPECT_EQ(c.at(23, 11), gfx_test::kWhite);
    EXPECT_EQ(c.at(11, 23), gfx_test::kWhite);
}

TEST(GfxDraw, NoPenDrawsNoLine) {
    Canvas c(20, 20);
    DrawState s = state(1, 0);
    s.pen_on = 0;
    ASSERT_EQ(gfx_draw_line(c.dc, &s, 2, 2, 15, 9, gfx_test::kWhite), 1);
    s.pen_on = 1;
    s.pen_height = 0;
    ASSERT_EQ(gfx_draw_line(c.dc, &s, 2, 2, 15, 9, gfx_test::kWhite), 1);
    EXPECT_EQ(c.count_not_white(RECT{0, 0, 20, 20}), 0);
}

// A line of length 15 and pen width 1 (arrow length 10) gets one arrowhead, but none when
// both ends ask for one.
TEST(GfxDraw, ArrowheadsNeedRoomOnTheLine) {
    auto drawn = [](int heads) {
        Canvas c(40, 40);
        DrawState s = state(1, 0);
        s.arrowheads = static_cast<uint8_t>(heads);
        EXPECT_EQ(gfx_draw_line(c.dc, &s, 5, 20, 20, 20, gfx_test::kWhite), 1);
        return gfx_test::rows(c, RECT{0, 0, 40, 40});
    };
    auto plain = drawn(0);
    auto end = drawn(GFX_ARROW_END);
    auto both = drawn(GFX_ARROW_START | GFX_ARROW_END);
    EXPECT_EQ(both, plain);
    EXPECT_NE(end, plain);
    // The head widens the line near its end, not near its start.
    EXPECT_EQ(end[18][12], '#');
    EXPECT_EQ(end[22][12], '#');
    EXPECT_EQ(end[18][7], '.');
}

TEST(GfxDraw, BothArrowheadsOnALongLine) {
    Canvas c(80, 40);
    DrawState s = state(2, 0);
    s.arrowheads = GFX_ARROW_START | GFX_ARROW_END;
    ASSERT_EQ(gfx_draw_line(c.dc, &s, 10, 20, 70, 20, gfx_test::kWhite), 1);
    EXPECT_EQ(c.at(20, 18), gfx_test::kBlack);
    EXPECT_EQ(c.at(60, 22), gfx_test::kBlack);
    EXPECT_EQ(c.at(40, 16), gfx_test::kWhite);
    EXPECT_EQ(c.at(40, 20), gfx_test::kBlack);
}

TEST(GfxDraw, LineRectCoversPenAndArrowheads) {
    RECT r;
    gfx_line_rect(&r, 10, 20, 30, 5, 3, 0);
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.bottom, 22);
    gfx_line_rect(&r, 10, 20, 30, 5, 1, GFX_ARROW_END);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 36);
    gfx_line_rect(&r, 0, 0, 0, 0, 4, GFX_ARROW_START);
    EXPECT_EQ(r.left, -2 - 10);
    EXPECT_EQ(r.right, 2 + 10);
}

TEST(GfxDraw, OpenPolygonIsFilledAndOutlinedWithoutClosingEdge) {
    Canvas c(40, 40);
    DrawState s = state(1, 1);
    POINT pts[] = {{5, 5}, {30, 5}, {30, 30}};
    ASSERT_EQ(gfx_draw_polygon(c.dc, &s, pts, 3, gfx_test::kWhite), 1);
    EXPECT_EQ(c.at(20, 5), gfx_test::kBlack);   // top edge
    EXPECT_EQ(c.at(30, 20), gfx_test::kBlack);  // right edge
    EXPECT_EQ(c.at(25, 12), gfx_test::kRed);    // inside
    // The closing diagonal is filled up to, but not outlined.
    int black_on_diagonal = 0;
    for (int k = 8; k < 28; ++k) black_on_diagonal += c.at(k, k) == gfx_test::kBlack;
    EXPECT_EQ(black_on_diagonal, 0);
}

TEST(GfxDraw, ArcWithFillPaintsTheWedgeAndTheCurve) {
    Canvas c(50, 50);
    DrawState s = state(1, 1);
    RECT r{5, 5, 45, 45};
    ASSERT_EQ(gfx_draw_arc(c.dc, &s, &r, POINT{45, 25}, POINT{25, 5}, gfx_test::kWhite), 1);
    EXPECT_EQ(c.at(32, 18), gfx_test::kRed);    // inside the upper-right wedge
    EXPECT_EQ(c.at(15, 35), gfx_test::kWhite);  // outside the wedge
    EXPECT_TRUE(outside_is_white(c, r));
}

TEST(GfxDraw, BackgroundPenPatternPaintsWhite) {
    Canvas c(30, 30);
    PatBlt(c.dc, 0, 0, 30, 30, BLACKNESS);
    DrawState s = state(1, 0);
    std::memcpy(s.pen_pattern, GFX_PATTERN_BACKGROUND, 8);
    RECT r{5, 5, 20, 20};
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    EXPECT_EQ(c.at(5, 10), gfx_test::kWhite);
    EXPECT_EQ(c.at(10, 10), gfx_test::kBlack);
}

TEST(GfxDraw, FrameRectUsesTheDcPen) {
    Canvas c(20, 20);
    RECT r{2, 2, 10, 10};
    gfx_frame_rect(c.dc, &r);
    EXPECT_EQ(c.at(2, 5), gfx_test::kBlack);
    EXPECT_EQ(c.at(5, 5), gfx_test::kWhite);
}

TEST(GfxDraw, MappingARectAndResettingIt) {
    Canvas c(40, 40);
    RECT device{10, 10, 30, 30}, logical{0, 0, 10, 10};
    gfx_map_rect(c.dc, &device, &logical);
    DrawState s = state(0, 1);
    RECT r{0, 0, 5, 5};
    ASSERT_EQ(gfx_draw_rect(c.dc, &s, &r, gfx_test::kWhite), 1);
    gfx_reset_mapping(c.dc);
    EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
    EXPECT_EQ(c.at(10, 10), gfx_test::kRed);
    EXPECT_EQ(c.at(19, 19), gfx_test::kRed);
    EXPECT_EQ(c.at(9, 9), gfx_test::kWhite);
    EXPECT_EQ(c.at(23, 23), gfx_test::kWhite);
    POINT org = gfx_get_window_origin(c.dc);
    EXPECT_EQ(org.x, 0);
    gfx_offset_window_origin(c.dc, 3, 4);
    org = gfx_get_window_origin(c.dc);
    EXPECT_EQ(org.y, 4);
}
