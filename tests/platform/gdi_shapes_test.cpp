// Shapes and their coverage: right and bottom edges left out, a line without its last
// pixel, rectangles without a pen one pixel smaller; raster operations of pens and fills.
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;
using gdi_test::Canvas;
using gdi_test::picture;

namespace {

// Characters for the text pictures compared below. It has entries for pure white, black, red and
// blue, so a test that compares through it should draw in those colours.
const std::map<COLORREF, char> kLegend{{RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), '#'},
                                       {RGB(255, 0, 0), 'r'},     {RGB(0, 0, 255), 'b'}};

// The bounding box of the pixels that are not white.
RECT ink_box(HDC dc, int w, int h) {
    // The box starts inside out, so the first pixel that isn't white sets all four sides. A blank
    // canvas returns {w, h, -1, -1}, and XorLineTwiceRestores relies on that -1. Unlike the usual
    // RECT, right and bottom are inclusive here: they are the last column and row with ink.
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                // LONG is spelled out because x is an int and the RECT fields are LONG; std::min
                // can't deduce one type from the two.
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x);
                r.bottom = std::max<LONG>(r.bottom, y);
            }
    return r;
}

} // namespace

// The box a shape covers: without a pen a rectangle is one pixel smaller on the right and
// bottom, and so is a round shape whose corners are two pixels or less wide or high (it is
// a rectangle); ellipses and round rectangles cover their whole box with a pen or without;
// a pie or chord without a pen is the polygon through its outline's pixels, filled as
// polygons are, without the pixels of its right and bottom edges.
TEST(GdiShapes, CoverageBoxes) {
    struct Case {
        const char* name;
        bool pen;
        void (*draw)(HDC);
        RECT ink;  // inclusive
    };
    // The rectangle (9, 9, 13, 23) shows the rule: with a pen it ends at column 12 and row 22,
    // without one at 11 and 21, while the polygon with the same corners keeps 12 and 22 without a
    // pen. The pies and chords run counterclockwise from a ray pointing right to one just below
    // it, nearly a full turn, so their ink reaches all four sides of the box.
    const Case cases[] = {
        {"rectangle without pen", false, [](HDC dc) { Rectangle(dc, 9, 9, 13, 23); }, {9, 9, 11, 21}},
        {"rectangle with pen", true, [](HDC dc) { Rectangle(dc, 9, 9, 13, 23); }, {9, 9, 12, 22}},
        {"polygon without pen", false,
         [](HDC dc) {
             POINT box[4] = {{9, 9}, {13, 9}, {13, 23}, {9, 23}};
             Polygon(dc, box, 4);
         },
         {9, 9, 12, 22}},
        {"ellipse with pen", true, [](HDC dc) { Ellipse(dc, 5, 5, 25, 19); }, {5, 5, 24, 18}},
        {"ellipse without pen", false, [](HDC dc) { Ellipse(dc, 5, 5, 25, 19); }, {5, 5, 24, 18}},
        {"round rectangle without pen", false, [](HDC dc) { RoundRect(dc, 3, 4, 20, 30, 6, 6); }, {3, 4, 19, 29}},
        {"pie without pen", false, [](HDC dc) { Pie(dc, 3, 4, 20, 30, 20, 17, 20, 18); }, {3, 4, 18, 28}},
        {"chord without pen", false, [](HDC dc) { Chord(dc, 3, 4, 20, 30, 20, 17, 20, 18); }, {3, 4, 18, 28}},
        {"pie with pen", true, [](HDC dc) { Pie(dc, 3, 4, 20, 30, 20, 17, 20, 18); }, {3, 4, 19, 29}},
        {"ellipse two pixels high without pen", false, [](HDC dc) { Ellipse(dc, 5, 5, 25, 7); }, {5, 5, 23, 5}},
        {"ellipse two pixels high with pen", true, [](HDC dc) { Ellipse(dc, 5, 5, 25, 7); }, {5, 5, 24, 6}},
        {"round rectangle with two-pixel corners without pen", false,
         [](HDC dc) { RoundRect(dc, 3, 4, 20, 30, 2, 9); }, {3, 4, 18, 28}},
        {"round rectangle with one-pixel corners with pen", true,
         [](HDC dc) { RoundRect(dc, 3, 4, 20, 30, 9, 1); }, {3, 4, 19, 29}},
    };
    for (const Case& k : cases) {
        Canvas c(40, 40);
        // Pen and brush are both black, so the ink box measures outline and fill together. Under
        // NULL_PEN only the fill is left to measure.
        SelectObject(c.dc, GetStockObject(k.pen ? BLACK_PEN : NULL_PEN));
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        k.draw(c.dc);
        RECT ink = ink_box(c.dc, 40, 40);
        // The sides are compared one at a time, so a failure names the side that moved as well as
        // the shape.
        EXPECT_EQ(ink.left, k.ink.left) << k.name;
        EXPECT_EQ(ink.top, k.ink.top) << k.name;
        EXPECT_EQ(ink.right, k.ink.right) << k.name;
        EXPECT_EQ(ink.bottom, k.ink.bottom) << k.name;
    }
}

TEST(GdiShapes, RectangleWithPenCoversUpToRightBottomLessOne) {
    Canvas c(8, 6);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    // The box (1, 1, 6, 5) covers columns 1 to 5 and rows 1 to 4. The one-pixel outline takes the
    // outermost of these, leaving the brush columns 2 to 4 of rows 2 and 3.
    Rectangle(c.dc, 1, 1, 6, 5);
    std::vector<std::string> want{"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........"};
    EXPECT_EQ(picture(c.dc, {0, 0, 8, 6}, kLegend), want);
    // A brush must not be deleted while it is selected into a device context, so a stock brush
    // takes its place first. Other tests here do the same before they delete.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiShapes, FillRectLeavesOutRightAndBottom) {
    Canvas c(6, 5);
    // Columns 1 to 3 and rows 1 and 2 are covered. FillRect has no outline, so unlike Rectangle it
    // takes nothing further off the right and bottom.
    RECT r{1, 1, 4, 3};
    FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    std::vector<std::string> want{"......", ".###..", ".###..", "......", "......"};
    EXPECT_EQ(picture(c.dc, {0, 0, 6, 5}, kLegend), want);
}

// A solid fill of a 32-bit surface is stored four pixels at a time and the rest one by
// one: every width and every start against the four-pixel steps covers exactly its
// pixels, and a clip that cuts a span leaves the pixels outside it as they were.
TEST(GdiShapes, SolidSpansCoverExactlyTheirPixels) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Two clip states, five starts and fourteen widths give 140 cases, each on a new canvas so
    // that no ink carries over. Width 0 is among them and must paint nothing.
    for (int clipped = 0; clipped < 2; ++clipped)
        for (int left = 0; left < 5; ++left)
            for (int width = 0; width <= 13; ++width) {
                Canvas c(24, 3);
                // The clip keeps columns 3 to 10, so it can cut a span at its left end, at its
                // right end, at both, or remove it altogether.
                if (clipped) IntersectClipRect(c.dc, 3, 0, 11, 3);
                RECT r{left, 1, left + width, 2};
                FillRect(c.dc, &r, red);
                // The clip goes before the canvas is read back, because GetPixel returns
                // CLR_INVALID for a point outside the clip region.
                SelectClipRgn(c.dc, nullptr);
                // The expected run is [from, to). Start 4 and width 13 under the clip give 4 to
                // 11, seven pixels. Start 0 and width 2 give from 3 and to 2; the loop below then
                // never runs and the row stays blank.
                const int from = clipped ? std::max(left, 3) : left, to = clipped ? std::min(left + width, 11) : left + width;
                std::string want(24, '.');
                for (int x = from; x < to; ++x) want[static_cast<size_t>(x)] = 'r';
                // The rows above and below the span are compared too, so a fill that spills into a
                // neighbouring row also fails.
                EXPECT_EQ(picture(c.dc, {0, 0, 24, 3}, kLegend), (std::vector<std::string>{std::string(24, '.'), want, std::string(24, '.')}))
                    << "left " << left << ", width " << width << (clipped ? ", clipped" : "");
            }
    DeleteObject(red);
}

struct LineCase {
    int x0, y0, x1, y1;
};

class GdiLineOctants : public ::testing::TestWithParam<LineCase> {};

// Checks both ends of a one-pixel line, how many pixels it has, and where the current position is
// afterwards.
TEST_P(GdiLineOctants, LastPixelLeftOut) {
    const LineCase& lc = GetParam();
    Canvas c(21, 21);
    MoveToEx(c.dc, lc.x0, lc.y0, nullptr);
    LineTo(c.dc, lc.x1, lc.y1);
    EXPECT_EQ(GetPixel(c.dc, lc.x0, lc.y0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, lc.x1, lc.y1), RGB(255, 255, 255));
    int n = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) n += GetPixel(c.dc, x, y) == RGB(0, 0, 0);
    // A line has one pixel per step along its longer axis, and the last is not drawn. From (10,
    // 10) to (18, 13) that is max(8, 3) = 8 pixels, at columns 10 to 17.
    EXPECT_EQ(n, std::max(std::abs(lc.x1 - lc.x0), std::abs(lc.y1 - lc.y0)));
    POINT pos;
    GetCurrentPositionEx(c.dc, &pos);
    // The current position moves to the given end point although that pixel stays blank. This is
    // what lets a following LineTo start there without drawing a shared pixel twice.
    EXPECT_EQ(pos.x, lc.x1);
    EXPECT_EQ(pos.y, lc.y1);
}

// One line for each of the eight octants, then a horizontal and a vertical one. The longer axis is
// 8 in each, so 8 black pixels are expected every time.
INSTANTIATE_TEST_SUITE_P(AllOctants, GdiLineOctants,
                         ::testing::Values(LineCase{10, 10, 18, 13}, LineCase{10, 10, 13, 18}, LineCase{10, 10, 7, 18},
                                           LineCase{10, 10, 2, 13}, LineCase{10, 10, 2, 7}, LineCase{10, 10, 7, 2},
                                           LineCase{10, 10, 13, 2}, LineCase{10, 10, 18, 7}, LineCase{10, 10, 18, 10},
                                           LineCase{10, 10, 10, 2}));

TEST(GdiShapes, ThickPenLineIsRoundAndCoversItsEnd) {
    Canvas c(30, 20);
    HPEN thick = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, thick);
    MoveToEx(c.dc, 5, 10, nullptr);
    LineTo(c.dc, 24, 10);
    // The pen reaches 5 / 2 = 2 pixels beyond the line on each side: columns 5 - 2 = 3 to 24 + 2 =
    // 26 and rows 8 to 12. A wide line covers its end point, unlike the one-pixel lines above.
    RECT ink = ink_box(c.dc, 30, 20);
    EXPECT_EQ(ink.left, 3);
    EXPECT_EQ(ink.right, 26);
    EXPECT_EQ(ink.top, 8);
    EXPECT_EQ(ink.bottom, 12);
    // Round ends: the corners of the end boxes stay clear.
    EXPECT_EQ(GetPixel(c.dc, 3, 8), RGB(255, 255, 255));
    // The middle row of the round end does reach column 3, so the blank corner comes from the
    // rounding and not from a line that is too short.
    EXPECT_EQ(GetPixel(c.dc, 3, 10), RGB(0, 0, 0));
    SelectObject(c.dc, old);
    DeleteObject(thick);
}

TEST(GdiShapes, PolygonFillModes) {
    // A five-pointed star: alternate leaves its centre empty, winding fills it.
    POINT star[5] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas c(40, 40);
        // Without a pen the picture holds the fill alone, so no outline can hide which parts the
        // mode leaves empty.
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(c.dc, mode);
        ASSERT_TRUE(Polygon(c.dc, star, 5));
        // A ray from (20, 20) to the right crosses two edges, near x = 25.8 and 30.1, both running
        // down. Two crossings are even, so ALTERNATE leaves the centre empty; the winding number
        // is 2, not zero, so WINDING fills it. At (20, 8), in the top point, there is one crossing
        // and both modes fill.
        COLORREF centre = GetPixel(c.dc, 20, 20);
        EXPECT_EQ(centre, mode == WINDING ? RGB(0, 0, 0) : RGB(255, 255, 255)) << mode;
        EXPECT_EQ(GetPixel(c.dc, 20, 8), RGB(0, 0, 0));
        EXPECT_EQ("", gdi_test::golden(c.dc, {0, 0, 40, 40}, mode == WINDING ? "polygon-winding" : "polygon-alternate"));
    }
}

TEST(GdiShapes, RoundRectGolden) {
    Canvas c(40, 30);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    RoundRect(c.dc, 2, 2, 38, 28, 12, 10);
    // These three probes separate the rounded corner, which leaves the box's own corner blank,
    // from the top edge and the interior. The golden picture then checks the exact curve.
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 20, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 20, 15), RGB(255, 0, 0));
    EXPECT_EQ("", gdi_test::golden(c.dc, {0, 0, 40, 30}, "roundrect"));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiShapes, ArcsAndPiesInBothDirections) {
    for (int dir : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
        Canvas c(80, 40);
        // The direction belongs to the device context and applies to the Arc and the Pie alike.
        // Both use the same start and end rays in boxes of equal size, side by side.
        SetArcDirection(c.dc, dir);
        // From the right (3 o'clock) to the top (12 o'clock).
        Arc(c.dc, 0, 0, 40, 40, 40, 20, 20, 0);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        SelectObject(c.dc, red);
        Pie(c.dc, 40, 0, 80, 40, 80, 20, 60, 0);
        // The upper right quarter is drawn counterclockwise, the other three clockwise.
        bool ccw = dir == AD_COUNTERCLOCKWISE;
        // The probes lie on the diagonals: a circle of radius 20 about (20, 20) passes near (34,
        // 6) and (6, 34). Either of two neighbouring pixels will do, so the test doesn't hang on
        // how the curve is rounded there.
        EXPECT_EQ(GetPixel(c.dc, 33, 6) == RGB(0, 0, 0) || GetPixel(c.dc, 34, 6) == RGB(0, 0, 0), ccw);
        EXPECT_EQ(GetPixel(c.dc, 6, 33) == RGB(0, 0, 0) || GetPixel(c.dc, 6, 34) == RGB(0, 0, 0), !ccw);
        // Both points are about 11 pixels from the pie's centre (60, 20), well inside the circle,
        // one up and right and the other down and left. Exactly one of them is red in each
        // direction.
        EXPECT_EQ(GetPixel(c.dc, 68, 12), ccw ? RGB(255, 0, 0) : RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(c.dc, 52, 28), ccw ? RGB(255, 255, 255) : RGB(255, 0, 0));
        EXPECT_EQ("", gdi_test::golden(c.dc, {0, 0, 80, 40}, ccw ? "arc-pie-ccw" : "arc-pie-cw"));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(red);
    }
}

TEST(GdiShapes, ChordFillsTheArcSide) {
    Canvas c(40, 40);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    // The default direction is counterclockwise, so the arc goes from the right end over the top
    // to the left end. Swapping the two points would select the lower half.
    Chord(c.dc, 0, 0, 40, 40, 40, 20, 0, 20);  // the upper half
    EXPECT_EQ(GetPixel(c.dc, 20, 8), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 20, 30), RGB(255, 255, 255));
}

struct Rop2Case {
    int rop2;
    COLORREF pen, dest, want;
};

// The fixture has no state of its own; it only gives the test its Rop2Case through GetParam.
class GdiRop2 : public ::testing::TestWithParam<Rop2Case> {};

TEST_P(GdiRop2, PenAndFillCombineWithDestination) {
    const Rop2Case& rc = GetParam();
    Canvas c(4, 4);
    SetPixel(c.dc, 1, 1, rc.dest);
    SetROP2(c.dc, rc.rop2);
    HPEN pen = CreatePen(PS_SOLID, 1, rc.pen);
    HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, 1, 1, nullptr);
    // The end pixel is left out, so this line draws exactly (1, 1), the pixel that was given the
    // destination colour.
    LineTo(c.dc, 2, 1);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), rc.want) << "pen, rop2 " << rc.rop2;
    SelectObject(c.dc, old);
    DeleteObject(pen);
    // The interior of a filled shape uses the same operation.
    SetROP2(c.dc, R2_COPYPEN);
    SetPixel(c.dc, 2, 2, rc.dest);
    SetROP2(c.dc, rc.rop2);
    HBRUSH brush = CreateSolidBrush(rc.pen);
    HGDIOBJ oldb = SelectObject(c.dc, brush);
    // With an outline, the 2 x 2 box below would be all pen and no brush. Without one it shrinks
    // by a pixel each way to just (2, 2), so the value read there comes from the brush.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Rectangle(c.dc, 2, 2, 4, 4);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), rc.want) << "fill, rop2 " << rc.rop2;
    SelectObject(c.dc, oldb);
    DeleteObject(brush);
}

// The green bytes 0xCC and 0xAA hold all four pairings of a pen bit with a destination bit: 1 and
// 1, 1 and 0, 0 and 1, 0 and 0. Each of the sixteen operations therefore gives a different result,
// and a mix-up of two can't pass. Keep this property if the colours change.
constexpr COLORREF P = RGB(0xF0, 0xCC, 0xAA), D = RGB(0x0F, 0xAA, 0x3C);
// Inverting a COLORREF also sets its unused top byte. The mask removes it: ~P is 0xFF55330F, and
// 0x0055330F is what remains to compare with GetPixel.
constexpr COLORREF M = 0xFFFFFF;

INSTANTIATE_TEST_SUITE_P(
    All16, GdiRop2,
    ::testing::Values(Rop2Case{R2_BLACK, P, D, 0}, Rop2Case{R2_NOTMERGEPEN, P, D, ~(P | D) & M},
                      Rop2Case{R2_MASKNOTPEN, P, D, ~P & D & M}, Rop2Case{R2_NOTCOPYPEN, P, D, ~P & M},
                      Rop2Case{R2_MASKPENNOT, P, D, P & ~D & M}, Rop2Case{R2_NOT, P, D, ~D & M},
                      Rop2Case{R2_XORPEN, P, D, (P ^ D) & M}, Rop2Case{R2_NOTMASKPEN, P, D, ~(P & D) & M},
                      Rop2Case{R2_MASKPEN, P, D, P & D}, Rop2Case{R2_NOTXORPEN, P, D, ~(P ^ D) & M},
                      Rop2Case{R2_NOP, P, D, D}, Rop2Case{R2_MERGENOTPEN, P, D, (~P | D) & M},
                      Rop2Case{R2_COPYPEN, P, D, P}, Rop2Case{R2_MERGEPENNOT, P, D, (P | ~D) & M},
                      Rop2Case{R2_MERGEPEN, P, D, P | D}, Rop2Case{R2_WHITE, P, D, M}));

TEST(GdiShapes, XorLineTwiceRestores) {
    Canvas c(20, 20);
    SetROP2(c.dc, R2_XORPEN);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(c.dc, pen);
    for (int i = 0; i < 2; ++i) {
        MoveToEx(c.dc, 2, 2, nullptr);
        LineTo(c.dc, 17, 12);
        if (i == 0) {
            // White xor white is black. The pen is 3 wide, so its round ends and the band between
            // them overlap; each pixel must still be combined once per line, since a second time
            // would turn it white again.
            EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 0, 0));
        }
    }
    // A right side of -1 means that ink_box found no pixel that isn't white, so the second line
    // undid the first everywhere.
    EXPECT_EQ(ink_box(c.dc, 20, 20).right, -1);
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

TEST(GdiShapes, HatchAndPatternBrushes) {
    Canvas c(16, 16);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 255));
    // The cross's lines (column 4 and row 3 of the cell) brought to column 7 and row 7.
    SetBrushOrgEx(c.dc, 3, 4, nullptr);
    RECT r{0, 0, 16, 16};
    FillRect(c.dc, &r, hatch);
    EXPECT_EQ(GetPixel(c.dc, 7, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 0, 7), RGB(255, 0, 0));
    // Pixel (1, 1) falls on cell column (1 - 3) mod 8 = 6 and row (1 - 4) mod 8 = 5, on neither
    // line, so it shows the opaque background.
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 255));
    // Transparent background: the gaps keep the destination.
    SetBkMode(c.dc, TRANSPARENT);
    RECT w{0, 0, 16, 16};
    // The canvas goes back to white first; otherwise the blue left by the opaque fill could not be
    // told from a gap painted again.
    FillRect(c.dc, &w, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(c.dc, &r, hatch);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(255, 255, 255));
    // Column 15 is 12 past the origin, and 12 mod 8 = 4 is the vertical line, so the lines are
    // still drawn in transparent mode.
    EXPECT_EQ(GetPixel(c.dc, 15, 1), RGB(255, 0, 0));
    DeleteObject(hatch);
    SetBrushOrgEx(c.dc, 0, 0, nullptr);
    // A monochrome pattern: 0 bits take the text colour, 1 bits the background.
    uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    // CreateBitmap takes rows padded to 16 bits, so each 8-pixel row has two bytes and the second
    // is padding.
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pat = CreatePatternBrush(mono);
    SetTextColor(c.dc, RGB(255, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 255));
    FillRect(c.dc, &r, pat);
    // The background mode is still TRANSPARENT here, yet the background colour is painted: the
    // mode spares the gaps of a hatch, not the pixels of a monochrome pattern.
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 8, 0), RGB(0, 0, 255));
    DeleteObject(pat);
    DeleteObject(mono);
}

// A pattern brush tiles its whole bitmap, whatever its size, from the brush origin: every
// pixel of a fill and of a PatBlt is the bitmap's pixel at its place modulo the bitmap's
// size. A monochrome bitmap's bits take the text (0) and background (1) colours, at 32 and
// 8 bits, and the brush keeps its pattern after the bitmap is changed.
TEST(GdiShapes, PatternBrushesTileTheirWholeBitmap) {
    struct Case {
        int w, h;
        POINT org;
    };
    // The sizes include ones that don't divide 8 and one larger than 8 both ways, so a brush cut
    // or padded to an 8 x 8 cell would fail. Apart from the single pixel, each has an origin away
    // from zero.
    const Case cases[] = {{1, 1, {0, 0}}, {3, 5, {2, 1}}, {8, 8, {5, 3}}, {16, 4, {0, 3}}, {13, 17, {7, 11}}};
    const COLORREF text = RGB(255, 0, 0), back = RGB(0, 0, 255);
    for (const Case& k : cases) {
        Canvas pat(k.w, k.h);
        // Red depends only on x and green only on y, with no repeats at these sizes, so each pixel
        // of a bitmap has its own colour and a tile shifted by any amount within it shows at 32
        // bits.
        auto colour_at = [&](int x, int y) { return RGB((x * 37) & 0xFF, (y * 23) & 0xFF, ((x + y) & 1) * 255); };
        auto bit_at = [&](int x, int y) { return (x * 3 + y * 5 + x * y) % 7 < 3; };
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) SetPixel(pat.dc, x, y, colour_at(x, y));
        // Two bytes a row hold at most 16 pixels, the widest case here; a wider one needs a longer
        // row, rounded up to 16 bits. The leftmost pixel is the high bit: x = 10, y = 3 goes to
        // byte 2 * 3 + 1 = 7 with mask 0x20.
        std::vector<uint8_t> rows(static_cast<size_t>(2 * k.h));
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                if (bit_at(x, y)) rows[static_cast<size_t>(2 * y + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        HBITMAP mono = CreateBitmap(k.w, k.h, 1, 1, rows.data());
        HBRUSH colour_brush = CreatePatternBrush(pat.bitmap), mono_brush = CreatePatternBrush(mono);
        ASSERT_TRUE(colour_brush && mono_brush);
        // The brush holds a copy: what the bitmap becomes later is not painted.
        RECT whole{0, 0, k.w, k.h};
        FillRect(pat.dc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        for (int bpp : {32, 8}) {
            // At 40 x 36 even the 13 x 17 bitmap repeats at least twice each way, so the seams
            // between tiles are checked too.
            Canvas fill(40, 36, bpp), blit(40, 36, bpp);
            for (HDC dc : {fill.dc, blit.dc}) {
                SetTextColor(dc, text);
                SetBkColor(dc, back);
                SetBrushOrgEx(dc, k.org.x, k.org.y, nullptr);
            }
            // Each brush repaints the whole of both canvases, so the second pass leaves nothing of
            // the first to be read by mistake.
            for (HBRUSH brush : {colour_brush, mono_brush}) {
                RECT r{0, 0, 40, 36};
                FillRect(fill.dc, &r, brush);
                // FillRect is handed its brush, while PatBlt paints with the selected one. The old
                // brush goes back straight after, so that both brushes are free to be deleted at
                // the end.
                HGDIOBJ old = SelectObject(blit.dc, brush);
                ASSERT_TRUE(PatBlt(blit.dc, 0, 0, 40, 36, PATCOPY));
                SelectObject(blit.dc, old);
                for (int y = 0; y < 36; ++y)
                    for (int x = 0; x < 40; ++x) {
                        // In C++ the remainder of a negative number is not positive, so the size
                        // is added and the remainder taken again. For x = 0, origin 7 and width
                        // 13: -7 % 13 is -7, plus 13 is 6, so the row starts at bitmap column 6.
                        const int px = ((x - k.org.x) % k.w + k.w) % k.w, py = ((y - k.org.y) % k.h + k.h) % k.h;
                        const COLORREF want = brush == mono_brush ? (bit_at(px, py) ? back : text) : colour_at(px, py);
                        // At 8 bits the colour is the nearest the canvas can show.
                        const COLORREF shown = GetNearestColor(fill.dc, want);
                        ASSERT_EQ(GetPixel(fill.dc, x, y), shown)
                            << k.w << "x" << k.h << " at " << bpp << " bits, pixel " << x << "," << y;
                        ASSERT_EQ(GetPixel(blit.dc, x, y), shown)
                            << k.w << "x" << k.h << " at " << bpp << " bits, pixel " << x << "," << y;
                    }
            }
        }
        DeleteObject(colour_brush);
        DeleteObject(mono_brush);
        DeleteObject(mono);
    }
}

TEST(GdiShapes, FloodFillStopsAtBorder) {
    Canvas c(20, 20);
    Rectangle(c.dc, 2, 2, 12, 12);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    // FloodFill spreads until it meets the given border colour. From (5, 5) it fills the interior,
    // 3 to 10 both ways, and the black outline keeps it from (14, 14).
    EXPECT_TRUE(FloodFill(c.dc, 5, 5, RGB(0, 0, 0)));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 14, 14), RGB(255, 255, 255));
    // FLOODFILLSURFACE works the other way round: the colour given is the one to replace. The
    // white outside the rectangle is filled as far as (0, 0), and the black outline stays because
    // it doesn't match.
    EXPECT_TRUE(ExtFloodFill(c.dc, 15, 15, RGB(255, 255, 255), FLOODFILLSURFACE));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 0, 0));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiShapes, InvertAndFrameRect) {
    Canvas c(8, 8);
    RECT r{1, 1, 7, 7};
    // The frame is one pixel wide and lies inside the rectangle, on columns and rows 1 and 6, so
    // (2, 2) is already interior.
    FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 6, 6), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 255, 255));
    // Inverting swaps the black frame and the white interior. Column and row 7 are the excluded
    // edges of the rectangle, so (7, 7) keeps its white.
    InvertRect(c.dc, &r);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 7, 7), RGB(255, 255, 255));
}

TEST(GdiShapes, StyledPenDashes) {
    Canvas c(40, 3);
    HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, dash);
    // The default background mode is opaque, so the gaps between dashes are painted in this red
    // and can be told from the white canvas.
    SetBkColor(c.dc, RGB(255, 0, 0));
    MoveToEx(c.dc, 0, 1, nullptr);
    LineTo(c.dc, 40, 1);
    EXPECT_EQ(GetPixel(c.dc, 0, 1), RGB(0, 0, 0));
    // A dash is 18 pixels and a gap 6: columns 0 to 17 are black, 18 to 23 red, and the pattern
    // starts again at 24. The probes sit on both sides of the first change and on the restart.
    EXPECT_EQ(GetPixel(c.dc, 17, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 18, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 24, 1), RGB(0, 0, 0));
    SelectObject(c.dc, old);
    DeleteObject(dash);
}
