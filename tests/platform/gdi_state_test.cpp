// DC state: regions and clipping, mapping modes, the objects' answers, saved states,
// window DCs and painting.
#include "gdi_support.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace win;
using gdi_test::Canvas;

// The two squares share [5, 10) on both axes, so AND is one rectangle, while OR, XOR and DIFF need
// several and answer COMPLEXREGION. Each case also probes one point that the mode must keep and
// one that it must drop.
TEST(GdiRegion, CombineModes) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode, kind;
        POINT in, out;
    };
    for (Case c : {Case{RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}}, Case{RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
                   Case{RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}}, Case{RGN_DIFF, COMPLEXREGION, {2, 7}, {7, 7}},
                   Case{RGN_COPY, SIMPLEREGION, {2, 2}, {12, 12}}}) {
        // One destination serves every mode: CombineRgn replaces what d held, so no case depends
        // on the one before it.
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
        EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
    }
    // Right and bottom edges are outside.
    EXPECT_FALSE(PtInRegion(a, 10, 5));
    EXPECT_FALSE(PtInRegion(a, 5, 10));
    // An empty result is a success with its own answer, NULLREGION, and not ERROR.
    EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
    RECT box;
    CombineRgn(d, a, b, RGN_OR);
    EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 15);
    // OR of the parts of an XOR and an AND gives the OR back.
    HRGN x = CreateRectRgn(0, 0, 0, 0), y = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(x, a, b, RGN_XOR);
    CombineRgn(y, a, b, RGN_AND);
    // x is both a source and the destination here, so the combination must not overwrite its input
    // while still reading it. d still holds the OR made above and is what x is compared with.
    CombineRgn(x, x, y, RGN_OR);
    EXPECT_TRUE(EqualRgn(x, d));
    for (HRGN r : {a, b, d, x, y}) EXPECT_TRUE(DeleteObject(r));
    // The handles are dead by now, and combining deleted regions answers ERROR.
    EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), ERROR);
}

TEST(GdiRegion, ClippingToARegionOfSeveralRectangles) {
    Canvas c(12, 6);
    HRGN a = CreateRectRgn(1, 1, 4, 5), b = CreateRectRgn(7, 0, 10, 3), u = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(u, a, b, RGN_OR);
    EXPECT_EQ(SelectClipRgn(c.dc, u), COMPLEXREGION);
    PatBlt(c.dc, 0, 0, 12, 6, BLACKNESS);
    // (5, 5) lies between the two rectangles. A pixel outside the clip cannot be read at all, so
    // the answer is CLR_INVALID and not the colour on the surface.
    EXPECT_EQ(GetPixel(c.dc, 5, 5), CLR_INVALID);
    // The picture needs pixels from outside the clip, so the clip is saved and lifted for the
    // reading, and RestoreDC then puts back the region of two rectangles.
    int saved = SaveDC(c.dc);
    SelectClipRgn(c.dc, nullptr);
    std::vector<std::string> want{".......###..", ".###...###..", ".###...###..", ".###........",
                                  ".###........", "............"};
    EXPECT_EQ(gdi_test::picture(c.dc, {0, 0, 12, 6}, {{RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), '#'}}), want);
    RestoreDC(c.dc, saved);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.right, 10);
    // Columns 4 to 6 are inside the clip's bounding box, 1 to 10, but touch neither rectangle: the
    // first ends before column 4 and the second starts at 7. Visibility therefore has to be
    // decided by the rectangles and not by the box. Moving the left edge to 3 reaches the first
    // rectangle's last column.
    RECT vis{4, 3, 7, 6};
    EXPECT_FALSE(RectVisible(c.dc, &vis));
    vis.left = 3;
    EXPECT_TRUE(RectVisible(c.dc, &vis));
    // The DC keeps its own copy: changing the region afterwards does nothing.
    SetRectRgn(u, 0, 0, 12, 6);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 0, 0));
    SelectClipRgn(c.dc, nullptr);
    IntersectClipRect(c.dc, 2, 2, 4, 4);
    // The clip is now the square [2, 4) less its pixel (3, 3), so the white fill reaches (2, 2),
    // black until now, and (3, 3) becomes unreadable.
    ExcludeClipRect(c.dc, 3, 3, 4, 4);
    PatBlt(c.dc, 0, 0, 12, 6, WHITENESS);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), CLR_INVALID);
    for (HRGN r : {a, b, u}) DeleteObject(r);
}

TEST(GdiMapping, AnisotropicScalesCoordinatesAndPens) {
    Canvas c(40, 40);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 10, 10, nullptr);
    SetViewportExtEx(c.dc, 20, 40, nullptr);
    SetWindowOrgEx(c.dc, 5, 0, nullptr);
    // A point maps as (logical - window origin) * viewport extent / window extent. For x that is
    // (10 - 5) * 20 / 10 = 10 and for y 5 * 40 / 10 = 20. DPtoLP must then give the starting point
    // back.
    POINT p{10, 5};
    LPtoDP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 5);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    RECT r{5, 0, 7, 2};
    FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Logical (5, 0)-(7, 2) is device (0, 0)-(4, 8).
    EXPECT_EQ(GetPixel(c.dc, 5, 0), RGB(0, 0, 0));
    SetMapMode(c.dc, MM_TEXT);
    // Back in MM_TEXT the window origin is set to zero as well, so that the coordinates read below
    // are device pixels. They straddle the filled box's last column, 3, and last row, 7.
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 3, 7), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 4, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 3, 8), RGB(255, 255, 255));
    // A pen 2 units wide at 2x is 4 pixels.
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 1, 1, nullptr);
    SetViewportExtEx(c.dc, 2, 2, nullptr);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, pen);
    // The line runs on the device from (10, 30) to (30, 30), so column 20 crosses it well away
    // from its end caps, and counting red rows there measures the pen's thickness.
    MoveToEx(c.dc, 5, 15, nullptr);
    LineTo(c.dc, 15, 15);
    SetMapMode(c.dc, MM_TEXT);
    int rows = 0;
    for (int y = 20; y < 40; ++y) rows += GetPixel(c.dc, 20, y) == RGB(255, 0, 0);
    EXPECT_EQ(rows, 4);
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

// With a flipped axis, coordinates that map to halves round upwards as on an upright axis,
// both ways: halves towards +infinity, not away from zero.
TEST(GdiMapping, FlippedAxisRoundsHalvesUpwards) {
    Canvas c(40, 40);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 2, 2, nullptr);
    // This maps x to x / 2 and y to 20 - y / 2. Logical (1, 1) falls on (0.5, 19.5) and gives (1,
    // 20), and (-1, -1) falls on (-0.5, 20.5) and gives (0, 21). Rounding away from zero would
    // give -1 for that last x.
    SetViewportExtEx(c.dc, 1, -1, nullptr);
    SetViewportOrgEx(c.dc, 0, 20, nullptr);
    struct Case {
        POINT logical, device;
    };
    const Case to_device[] = {
        {{1, 1}, {1, 20}},   {{3, 3}, {2, 19}},   {{-1, -1}, {0, 21}}, {{-3, 5}, {-1, 18}},
        {{4, 4}, {2, 18}},   {{-4, -4}, {-2, 22}}, {{0, 0}, {0, 20}},
    };
    for (const Case& t : to_device) {
        POINT p = t.logical;
        LPtoDP(c.dc, &p, 1);
        EXPECT_EQ(p.x, t.device.x) << t.logical.x << "," << t.logical.y;
        EXPECT_EQ(p.y, t.device.y) << t.logical.x << "," << t.logical.y;
    }
    // Now the way back is the one that halves: device (X, Y) is logical (X / 2, -Y / 2). Device
    // (1, 1) falls on (0.5, -0.5) and gives (1, 0). The viewport origin returns to zero so that it
    // adds nothing to these values.
    SetWindowExtEx(c.dc, 1, -1, nullptr);
    SetViewportExtEx(c.dc, 2, 2, nullptr);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    const Case to_logical[] = {
        {{1, 0}, {1, 1}}, {{0, 1}, {-1, -1}}, {{2, 2}, {3, -3}}, {{-1, -1}, {-3, 3}}, {{1, 2}, {2, -4}},
    };
    for (const Case& t : to_logical) {
        POINT p = t.device;
        DPtoLP(c.dc, &p, 1);
        EXPECT_EQ(p.x, t.logical.x) << t.device.x << "," << t.device.y;
        EXPECT_EQ(p.y, t.logical.y) << t.device.x << "," << t.device.y;
    }
}

// The page transform is kept in single precision, its inverse through the determinant:
// exact halves at ratios with no exact binary fraction fall to the side the coefficients
// give, both ways, and far points stay within an int.
TEST(GdiMapping, HalvesAtInexactRatiosFollowTheSinglePrecisionTransform) {
    struct Case {
        int wext_x, wext_y, vext_x, vext_y;
        POINT in, to_device, to_logical;
    };
    const Case cases[] = {
        // 2/3 in single precision is a little over: 3/2 back a little under, so 1.5 gives 1.
        {3, 3, 2, 2, {1, 3}, {1, 2}, {1, 4}},
        {3, 3, 2, 2, {-1, -3}, {-1, -2}, {-1, -4}},
        // 333/1000 is a little over: 500 maps to 166.5000022, on the flipped axis -167.
        {1000, 1000, 333, -333, {500, 500}, {167, -167}, {1502, -1502}},
        // 100/24 through the determinant of the single-precision matrix is a little under:
        // 87 gives 362.49999.
        {100, -100, 24, 18, {87, 0}, {21, 0}, {362, 0}},
    };
    for (const Case& t : cases) {
        Canvas c(4, 4);
        SetMapMode(c.dc, MM_ANISOTROPIC);
        SetWindowExtEx(c.dc, t.wext_x, t.wext_y, nullptr);
        SetViewportExtEx(c.dc, t.vext_x, t.vext_y, nullptr);
        // The same numbers are used twice, once as a logical point and once as a device point, so
        // the two results are independent and not a round trip. In the last case 87 * 24 / 100 =
        // 20.88 gives 21 one way, and 87 * 100 / 24, nominally 362.5, gives 362 the other.
        POINT d = t.in, l = t.in;
        LPtoDP(c.dc, &d, 1);
        DPtoLP(c.dc, &l, 1);
        EXPECT_EQ(d.x, t.to_device.x) << t.wext_x << "/" << t.vext_x << " at " << t.in.x;
        EXPECT_EQ(d.y, t.to_device.y) << t.wext_y << "/" << t.vext_y << " at " << t.in.y;
        EXPECT_EQ(l.x, t.to_logical.x) << t.wext_x << "/" << t.vext_x << " at " << t.in.x;
        EXPECT_EQ(l.y, t.to_logical.y) << t.wext_y << "/" << t.vext_y << " at " << t.in.y;
    }
}

// Device coordinates past 27 bits, or logical ones past an int, fail a conversion; its
// points are then the nearest within range.
TEST(GdiMapping, ConversionsOutOfRangeFail) {
    Canvas c(4, 4);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 30000, -30000, nullptr);
    SetViewportExtEx(c.dc, 1, 1, nullptr);
    // One device pixel is 30000 logical units here. 70000 * 30000 = 2100000000 still fits an int,
    // but -100000 * 30000 does not and is held at INT_MIN. The y axis is negative, so a large
    // positive device y also ends at INT_MIN.
    POINT far[2] = {{70000, -70000}, {-100000, 1 << 27}};
    EXPECT_TRUE(DPtoLP(c.dc, far, 1));
    EXPECT_EQ(far[0].x, 2100000000);
    EXPECT_EQ(far[0].y, 2100000000);
    EXPECT_FALSE(DPtoLP(c.dc, far + 1, 1));
    EXPECT_EQ(far[1].x, INT_MIN);
    EXPECT_EQ(far[1].y, INT_MIN);
    POINT big{(1 << 27) + 1, 0};
    EXPECT_FALSE(DPtoLP(c.dc, &big, 1));
    SetWindowExtEx(c.dc, 1, 1, nullptr);
    SetViewportExtEx(c.dc, 1000, -1000, nullptr);
    // At 1000 pixels a unit the limit of 1 << 27 = 134217728 falls between these two x values:
    // 134217 maps to 134217000, within it, and 134218 to 134218000, past it.
    POINT lp[2] = {{134217, -134217}, {134218, 0}};
    EXPECT_TRUE(LPtoDP(c.dc, lp, 1));
    EXPECT_EQ(lp[0].x, 134217000);
    EXPECT_EQ(lp[0].y, 134217000);
    // lp[0] already holds device values from the call before, so converting it again takes it out
    // of range too. lp[1] is still converted and held at the limit, which shows that a failing
    // point does not stop the ones after it.
    EXPECT_FALSE(LPtoDP(c.dc, lp, 2));
    EXPECT_EQ(lp[1].x, 1 << 27);
    SetMapMode(c.dc, MM_TEXT);
    // MM_TEXT changes no value here but is held to the same device limit. The coordinates are
    // limited separately: x is pulled back to 1 << 27 while y keeps its 7.
    POINT text{(1 << 27) + 5, 7};
    EXPECT_FALSE(LPtoDP(c.dc, &text, 1));
    EXPECT_EQ(text.x, 1 << 27);
    EXPECT_EQ(text.y, 7);
}

// A pen's width is the distance between the device columns of logical x 0 and x width,
// each rounded as a point is: at 1.5 pixels a unit a pen 1 wide is 2 pixels, or 1 when the
// window origin moves the columns onto halves; on a flipped axis too.
TEST(GdiMapping, PenWidthsAreTheDistanceOfTheirMappedEnds) {
    struct Case {
        int window_org_x, window_ext, width, pixels;
    };
    // With origin 0, logical 0 and 1 land on 0 and 1.5, rounded to 0 and 2: 2 pixels. With origin
    // 1 they land on -1.5 and 0, rounded to -1 and 0: 1 pixel. With the extent at -2 and width 3
    // they are 0 and -4.5 from the viewport origin, rounded to 0 and -4: 4 pixels.
    for (Case t : {Case{0, 2, 1, 2}, Case{1, 2, 1, 1}, Case{0, 2, 3, 5}, Case{1, 2, 3, 4}, Case{0, -2, 1, 1},
                   Case{0, -2, 3, 4}}) {
        Canvas c(60, 40);
        SetMapMode(c.dc, MM_ANISOTROPIC);
        SetWindowOrgEx(c.dc, t.window_org_x, 0, nullptr);
        SetWindowExtEx(c.dc, t.window_ext, 2, nullptr);
        SetViewportExtEx(c.dc, 3, 3, nullptr);
        // With a negative extent, logical x grows to the left, so the origin is put on the last
        // column, 59.
        SetViewportOrgEx(c.dc, t.window_ext < 0 ? 59 : 0, 0, nullptr);
        HPEN pen = CreatePen(PS_SOLID, t.width, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(c.dc, pen);
        // The ends are chosen on the device and converted back to logical units, so the line
        // passes device column 30 under every mapping in the table, and the count of red rows
        // there is the pen's width.
        POINT ends[2] = {{5, 20}, {55, 20}};
        DPtoLP(c.dc, ends, 2);
        MoveToEx(c.dc, ends[0].x, ends[0].y, nullptr);
        LineTo(c.dc, ends[1].x, ends[1].y);
        SelectObject(c.dc, old);
        DeleteObject(pen);
        SetMapMode(c.dc, MM_TEXT);
        // Both origins are undone as well as the mode, so that the rows counted are device rows.
        SetWindowOrgEx(c.dc, 0, 0, nullptr);
        SetViewportOrgEx(c.dc, 0, 0, nullptr);
        int rows = 0;
        for (int y = 0; y < 40; ++y) rows += GetPixel(c.dc, 30, y) == RGB(255, 0, 0);
        EXPECT_EQ(rows, t.pixels) << "origin " << t.window_org_x << " extent " << t.window_ext << " width "
                                  << t.width;
    }
}

// Arcs run in the DC's direction on the device, whatever the mapping flips: a chord from
// the right end of the box to its left end takes the upper half on the device, upright
// or with y flipped.
TEST(GdiMapping, ArcsRunCounterclockwiseOnTheDeviceWithAFlippedAxis) {
    for (bool flipped : {false, true}) {
        Canvas c(30, 30);
        SetMapMode(c.dc, MM_ANISOTROPIC);
        SetWindowExtEx(c.dc, 1, flipped ? -1 : 1, nullptr);
        SetViewportExtEx(c.dc, 1, 1, nullptr);
        // With y flipped, device y is 29 - logical y, which keeps the drawing on the 30-row
        // surface.
        SetViewportOrgEx(c.dc, 0, flipped ? 29 : 0, nullptr);
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        // The box is given in device pixels and converted, so both passes cover the same pixels
        // and differ just in the sign of the y axis. The chord's radials point at the middle of
        // the right side and then of the left, and counterclockwise between them goes over the
        // top: row 8 is filled and row 21 is not.
        POINT box[2] = {{5, 5}, {25, 25}};
        DPtoLP(c.dc, box, 2);
        Chord(c.dc, box[0].x, box[0].y, box[1].x, box[1].y, box[1].x, (box[0].y + box[1].y) / 2, box[0].x,
              (box[0].y + box[1].y) / 2);
        SetMapMode(c.dc, MM_TEXT);
        SetViewportOrgEx(c.dc, 0, 0, nullptr);
        EXPECT_EQ(GetPixel(c.dc, 15, 8), RGB(0, 0, 0)) << "flipped " << flipped;
        EXPECT_EQ(GetPixel(c.dc, 15, 21), RGB(255, 255, 255)) << "flipped " << flipped;
    }
}

TEST(GdiMapping, IsotropicKeepsUnitsSquare) {
    Canvas c(10, 10);
    SetMapMode(c.dc, MM_ISOTROPIC);
    SetWindowExtEx(c.dc, 100, 100, nullptr);
    // The window is square, so the viewport asked for, 50 x 20, is cut to the shorter side. Units
    // 20 pixels wide would differ a little from 20 high on paper, but at this size that rounds
    // away.
    SetViewportExtEx(c.dc, 50, 20, nullptr);
    SIZE v;
    GetViewportExtEx(c.dc, &v);
    EXPECT_EQ(v.cx, 20);
    EXPECT_EQ(v.cy, 20);
}

TEST(GdiRegion, RegionsFillThroughTheMixModeAndInvertIgnoresIt) {
    HRGN r = CreateRectRgn(0, 0, 2, 1);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    struct Case {
        const char* what;
        COLORREF want;
    };
    for (Case c : {Case{"fill", RGB(0, 255, 255)}, Case{"paint", RGB(0, 255, 255)}, Case{"frame", RGB(0, 255, 255)},
                   Case{"invert", RGB(0, 0, 0)}}) {
        SCOPED_TRACE(c.what);
        Canvas cv(3, 1);
        SelectObject(cv.dc, red);
        // White XOR red is (0, 255, 255). For the inversion the mode is R2_NOTCOPYPEN, which with
        // a red brush would give that same colour if it were used; black, the inverse of white,
        // shows that neither the mode nor the brush takes part.
        SetROP2(cv.dc, std::string(c.what) == "invert" ? R2_NOTCOPYPEN : R2_XORPEN);
        std::string w = c.what;
        // The region is two pixels by one, so a frame one pixel thick covers it whole and can be
        // checked at the same pixel as the fills.
        EXPECT_TRUE(w == "fill" ? FillRgn(cv.dc, r, red)
                    : w == "paint" ? PaintRgn(cv.dc, r)
                    : w == "frame" ? FrameRgn(cv.dc, r, red, 1, 1)
                                   : InvertRgn(cv.dc, r));
        EXPECT_EQ(GetPixel(cv.dc, 1, 0), c.want);
        EXPECT_EQ(GetPixel(cv.dc, 2, 0), RGB(255, 255, 255));
        // The red brush is shared by the cases and deleted after the loop, so the DC is made to
        // let go of it first.
        SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(red);
    DeleteObject(r);
}

// A region's rows [t, b) land between the mapped corners on a flipped axis too: it is a
// set of pixels, with no edge left out as a rectangle's.
TEST(GdiRegion, ARegionFilledOnAFlippedAxisCoversTheRowsBetweenItsCorners) {
    Canvas cv(2, 5);
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SetWindowExtEx(cv.dc, 1, -1, nullptr);
    SetViewportOrgEx(cv.dc, 0, 4, nullptr);
    // Device y is 4 - logical y, so the corners 1 and 3 map to 3 and 1, and the region covers
    // device rows 1 and 2. Mapping its rows 1 and 2 one at a time would give 3 and 2 instead.
    HRGN r = CreateRectRgn(0, 1, 1, 3);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(FillRgn(cv.dc, r, black));
    SetMapMode(cv.dc, MM_TEXT);
    SetViewportOrgEx(cv.dc, 0, 0, nullptr);
    std::vector<std::string> want{"..", "#.", "#.", "..", ".."};
    EXPECT_EQ(gdi_test::picture(cv.dc, {0, 0, 2, 5}, {{RGB(255, 255, 255), '.'}, {RGB(0, 0, 0), '#'}}), want);
    DeleteObject(r);
}

TEST(GdiRegion, AMovePastTheCoordinatesFailsAndLeavesTheRegionWhereItWas) {
    HRGN r = CreateRectRgn(0, 0, 4, 4);
    RECT box, start{0, 0, 4, 4};
    HRGN above = CreateRectRgn(-4, -4, 0, 0);
    // The right edge, 4 + INT_MAX, would overflow even though the left edge fits, so the move as a
    // whole is refused. The region at negative coordinates tests the lower bound in the same way.
    EXPECT_EQ(OffsetRgn(r, INT_MAX, 0), ERROR);
    EXPECT_EQ(OffsetRgn(above, 0, INT_MIN), ERROR);
    GetRgnBox(r, &box);
    EXPECT_TRUE(EqualRect(&box, &start));
    DeleteObject(above);
    // 4 + 0x7FFFFFF0 is still within an int, so this move succeeds and leaves the region just
    // short of the limit. As a clip it then has no room for another 100.
    EXPECT_EQ(OffsetRgn(r, 0x7FFFFFF0, 0), SIMPLEREGION);
    Canvas cv(4, 4);
    SelectClipRgn(cv.dc, r);
    EXPECT_EQ(OffsetClipRgn(cv.dc, 100, 0), ERROR);
    // Drawing at coordinates far past the device does not fail.
    SelectClipRgn(cv.dc, nullptr);
    EXPECT_TRUE(Rectangle(cv.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    EXPECT_TRUE(MoveToEx(cv.dc, INT_MAX, INT_MIN, nullptr));
    EXPECT_TRUE(LineTo(cv.dc, INT_MIN, INT_MAX));
    DeleteObject(r);
}

// Shape regions refuse what they cannot build in bounded work and memory: null
// pointers, negative counts, too many points, coordinates past 27 bits and polygons
// whose edges cross too many rows; within the bounds they are built.
TEST(GdiRegion, ShapeRegionsRefuseInputBeyondTheirBounds) {
    static const POINT tri[3] = {{1, 1}, {9, 1}, {5, 8}};
    // These two triangles fail for different reasons: the first has coordinates past 27 bits,
    // while the second is within them but its long edges cross 1 << 26 rows.
    const POINT far[3] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    const POINT tall[3] = {{0, 0}, {2, 0}, {1, 1 << 26}};
    EXPECT_EQ(CreateEllipticRgnIndirect(nullptr), nullptr);
    EXPECT_EQ(CreatePolygonRgn(nullptr, 3, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(tri, -1, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(tri, INT_MIN, WINDING), nullptr);
    EXPECT_EQ(CreatePolygonRgn(far, 3, WINDING), nullptr);
    EXPECT_EQ(CreatePolygonRgn(tall, 3, WINDING), nullptr);
    EXPECT_EQ(CreateEllipticRgn(INT_MIN, INT_MIN, INT_MAX, INT_MAX), nullptr);
    // The coordinates are well in range here; it is the corners, half the box high, that would
    // take far too many rows.
    EXPECT_EQ(CreateRoundRectRgn(0, 0, 1 << 20, 1 << 20, 1 << 19, 1 << 19), nullptr);
    // A wide box with small corners is one rectangle a corner row and one between them.
    HRGN wide = CreateRoundRectRgn(0, 0, 1 << 26, 1 << 26, 4, 4);
    ASSERT_NE(wide, nullptr);
    RECT box;
    EXPECT_EQ(GetRgnBox(wide, &box), COMPLEXREGION);
    // The box ends one short of the right edge asked for, as a rounded rectangle region leaves out
    // its last column.
    EXPECT_EQ(box.right, (1 << 26) - 1);
    EXPECT_TRUE(PtInRegion(wide, 1 << 25, 1 << 25));
    DeleteObject(wide);
    // Many points along a few rows are cheap; more than the bound is refused.
    std::vector<POINT> zigzag(1 << 20);
    // Consecutive points alternate between rows 0 and 1, so an edge crosses one row at most, and a
    // polygon of 1 << 20 points stays cheap. One point more is refused on the count alone.
    for (size_t i = 0; i < zigzag.size(); ++i) zigzag[i] = POINT{static_cast<LONG>(i % 4096), static_cast<LONG>(i % 2)};
    HRGN many = CreatePolygonRgn(zigzag.data(), static_cast<int>(zigzag.size()), ALTERNATE);
    EXPECT_NE(many, nullptr);
    DeleteObject(many);
    zigzag.resize((1 << 20) + 1);
    EXPECT_EQ(CreatePolygonRgn(zigzag.data(), static_cast<int>(zigzag.size()), ALTERNATE), nullptr);
    // Fewer than three points make an empty region.
    HRGN none = CreatePolygonRgn(tri, 0, ALTERNATE);
    // An empty region is a real handle that has to be deleted; null is kept for input that was
    // refused, such as the negative counts above.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetRgnBox(none, &box), NULLREGION);
    DeleteObject(none);
}

TEST(GdiRegion, RectInRegionTakesEitherCornerOrder) {
    HRGN r = CreateRectRgn(2, 2, 10, 8);
    struct Case {
        RECT rect;
        BOOL in;
    };
    // The region covers x 2 to 10 and y 2 to 8, ends excluded. {12, 12, 9, 7} is put in order as
    // {9, 7, 12, 12} and overlaps at (9, 7). A rectangle of no width strictly inside, {4, 4, 4,
    // 5}, counts as in, while one lying along the bottom edge, {4, 8, 5, 8}, does not.
    for (Case c : {Case{{0, 0, 2, 2}, FALSE}, Case{{0, 0, 3, 3}, TRUE}, Case{{12, 12, 9, 7}, TRUE},
                   Case{{10, 2, 12, 8}, FALSE}, Case{{4, 4, 4, 5}, TRUE}, Case{{4, 8, 5, 8}, FALSE},
                   Case{{2, 8, 10, 9}, FALSE}}) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
        EXPECT_EQ(RectInRegion(r, &c.rect), c.in);
    }
    DeleteObject(r);
}

TEST(GdiRegion, CombiningAClipWithNoneStartsFromTheSurface) {
    struct Case {
        int mode;
        RECT box;
    };
    // With no clip selected, the 20 x 10 surface is the left operand. OR and XOR reach out to the
    // region's 30, DIFF leaves an L whose box is still the surface, and AND is cut to the surface
    // at 20 and 10.
    for (Case c : {Case{RGN_OR, {0, 0, 30, 30}}, Case{RGN_XOR, {0, 0, 30, 30}}, Case{RGN_DIFF, {0, 0, 20, 10}},
                   Case{RGN_AND, {5, 5, 20, 10}}}) {
        SCOPED_TRACE(c.mode);
        Canvas cv(20, 10);
        HRGN r = CreateRectRgn(5, 5, 30, 30), got = CreateRectRgn(0, 0, 0, 0);
        ExtSelectClipRgn(cv.dc, r, c.mode);
        // GetClipRgn answers 1 when the DC has a clip region and copies it into got, which must
        // already exist as a region.
        ASSERT_EQ(GetClipRgn(cv.dc, got), 1);
        RECT box;
        GetRgnBox(got, &box);
        EXPECT_TRUE(EqualRect(&box, &c.box)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
        DeleteObject(r);
        DeleteObject(got);
    }
    Canvas cv(20, 10);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    // The cut takes a notch out of the bottom of the surface, so the box of what is left is still
    // the whole surface.
    ExcludeClipRect(cv.dc, 4, 4, 8, 30);
    GetClipRgn(cv.dc, got);
    RECT box, want{0, 0, 20, 10};
    GetRgnBox(got, &box);
    EXPECT_TRUE(EqualRect(&box, &want));
    DeleteObject(got);
}

// A clip rectangle over no clip region is kept whole, the part past the surface too: a
// later offset brings that part onto the surface.
TEST(GdiRegion, AClipRectangleOverNoneKeepsItsPartPastTheSurface) {
    Canvas cv(20, 10);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(IntersectClipRect(cv.dc, -6, -4, 5, 7), SIMPLEREGION);
    ASSERT_EQ(GetClipRgn(cv.dc, got), 1);
    RECT box, kept{-6, -4, 5, 7};
    GetRgnBox(got, &box);
    EXPECT_TRUE(EqualRect(&box, &kept)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
    // The kept rectangle moves to {-2, -1, 9, 10}, and GetClipBox then answers its part on the
    // surface, {0, 0, 9, 10}.
    EXPECT_EQ(OffsetClipRgn(cv.dc, 4, 3), SIMPLEREGION);
    RECT moved{0, 0, 9, 10};
    GetClipBox(cv.dc, &box);
    EXPECT_TRUE(EqualRect(&box, &moved)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
    RECT all{0, 0, 20, 10};
    FillRect(cv.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Had the clip been cut to the surface before the move, it would start at (4, 3) now and this
    // corner would have stayed white.
    EXPECT_EQ(GetPixel(cv.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(cv.dc, 8, 9), RGB(0, 0, 0));
    // (9, 0) is just outside the clip and can be read only once the clip is gone.
    SelectClipRgn(cv.dc, nullptr);
    EXPECT_EQ(GetPixel(cv.dc, 9, 0), RGB(255, 255, 255));
    DeleteObject(got);
}

// Isotropic units have the same size on paper: the screen's pixels are 271 / 1024 mm wide
// and 203 / 768 mm high, so a 640 x 480 window on a 640 x 480 viewport loses a column.
TEST(GdiMapping, IsotropicUnitsHaveTheSamePhysicalSize) {
    // The expected extents below come from this screen's pixel size, so another resolution would
    // make them wrong.
    ASSERT_EQ(screen().width, 1024);
    ASSERT_EQ(screen().height, 768);
    struct Case {
        SIZE window, viewport, want;
    };
    // The axis with the larger units is reduced to match the other. For {3, 7} on {10, 10}, y
    // allows 10 / 7 pixels a unit, so x becomes 3 * 10 / 7, about 4. For {1000, 1} on {1, 1000}, y
    // would shrink to a thousandth of a pixel and is held at 1. A negative window extent leaves
    // the viewport's sign alone.
    for (Case c : {Case{{640, 480}, {640, 480}, {639, 480}}, Case{{1000, 1}, {1, 1000}, {1, 1}},
                   Case{{100, -100}, {50, 200}, {50, 50}}, Case{{3, 7}, {10, 10}, {4, 10}}}) {
        Canvas cv(4, 4);
        SetMapMode(cv.dc, MM_ISOTROPIC);
        // The window extents go first, because setting the viewport is what fits it to the
        // window's proportions.
        SetWindowExtEx(cv.dc, c.window.cx, c.window.cy, nullptr);
        SetViewportExtEx(cv.dc, c.viewport.cx, c.viewport.cy, nullptr);
        SIZE v;
        GetViewportExtEx(cv.dc, &v);
        EXPECT_EQ(v.cx, c.want.cx) << c.window.cx << "x" << c.window.cy;
        EXPECT_EQ(v.cy, c.want.cy) << c.window.cx << "x" << c.window.cy;
    }
}

TEST(GdiMapping, MetricModesMapTheirUnitsToPixels) {
    Canvas cv(4, 4);
    const int mm_x = GetDeviceCaps(cv.dc, HORZSIZE), mm_y = GetDeviceCaps(cv.dc, VERTSIZE);
    // This is pixels * 25.4 / 96 in whole numbers, with half the divisor added to round: 1024 *
    // 254 + 480 = 260576, and over 960 that is 271.
    EXPECT_EQ(mm_x, (screen().width * 254 + 480) / 960);
    EXPECT_EQ(mm_y, (screen().height * 254 + 480) / 960);
    struct Case {
        int mode, num, den;
    };
    // num / den is how many of the mode's units make a millimetre. MM_LOENGLISH counts hundredths
    // of an inch, 100 / 25.4 = 1000 / 254, so 271 mm give a window 1067 units wide.
    for (Case c : {Case{MM_LOMETRIC, 10, 1}, Case{MM_HIMETRIC, 100, 1}, Case{MM_LOENGLISH, 1000, 254},
                   Case{MM_HIENGLISH, 10000, 254}, Case{MM_TWIPS, 14400, 254}, Case{MM_ISOTROPIC, 10, 1}}) {
        SCOPED_TRACE(c.mode);
        // Going back to MM_TEXT first gives SetMapMode a known previous mode to answer.
        SetMapMode(cv.dc, MM_TEXT);
        EXPECT_EQ(SetMapMode(cv.dc, c.mode), MM_TEXT);
        SIZE w, v;
        GetWindowExtEx(cv.dc, &w);
        GetViewportExtEx(cv.dc, &v);
        EXPECT_EQ(w.cx, (mm_x * c.num + c.den / 2) / c.den);
        EXPECT_EQ(w.cy, (mm_y * c.num + c.den / 2) / c.den);
        EXPECT_EQ(v.cx, screen().width);
        // The negative height makes y grow upwards in these modes.
        EXPECT_EQ(v.cy, -screen().height);
        // Only the scalable modes take other extents.
        EXPECT_TRUE(SetWindowExtEx(cv.dc, 5, 5, nullptr));
        // The call above succeeds in the fixed modes too but changes nothing there, so its result
        // does not tell whether the extents were taken; they have to be read back.
        GetWindowExtEx(cv.dc, &w);
        EXPECT_EQ(w.cx == 5, c.mode == MM_ISOTROPIC);
    }
    // Anisotropic keeps the extents it finds.
    SetMapMode(cv.dc, MM_LOMETRIC);
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SIZE w;
    GetWindowExtEx(cv.dc, &w);
    EXPECT_EQ(w.cx, mm_x * 10);
    // An unknown mode answers 0 and leaves the current one in place.
    EXPECT_EQ(SetMapMode(cv.dc, 9), 0);
    EXPECT_EQ(GetMapMode(cv.dc), MM_ANISOTROPIC);
}

// OffsetClipRgn moves by logical units: scaled by the extents with each axis's sign, halves
// away from zero.
TEST(GdiMapping, ClipMovesFollowTheSignOfEachAxis) {
    struct Case {
        int wext_x, wext_y, vext_x, vext_y, dx, dy;
        RECT want;
    };
    // In the first case 1 * 3 / 2 = 1.5 moves x by 2 and -1.5 moves y by -2, to (12, 8). Rounding
    // as points do, halves upwards, would move y by just -1. Where one extent is negative the move
    // turns round: 5 * 13 / -10 = -6.5 moves y by -7, to 3.
    const Case cases[] = {
        {2, 2, 3, 3, 1, -1, {12, 8, 22, 18}},     {-2, -2, 3, 3, 1, 1, {8, 8, 18, 18}},
        {-2, 2, 3, 3, 3, 3, {5, 15, 15, 25}},     {10, -10, 13, 13, 5, 5, {17, 3, 27, 13}},
        {3, -3, 2, 2, -1, 1, {9, 9, 19, 19}},     {1, 1, -1, -1, 4, -4, {6, 14, 16, 24}},
    };
    for (const Case& t : cases) {
        Canvas cv(60, 60);
        SetMapMode(cv.dc, MM_ANISOTROPIC);
        SetWindowExtEx(cv.dc, t.wext_x, t.wext_y, nullptr);
        SetViewportExtEx(cv.dc, t.vext_x, t.vext_y, nullptr);
        HRGN r = CreateRectRgn(10, 10, 20, 20), got = CreateRectRgn(0, 0, 0, 0);
        // SelectClipRgn takes device coordinates, so the region starts at 10 under every mapping
        // and just the offset is scaled.
        SelectClipRgn(cv.dc, r);
        EXPECT_NE(OffsetClipRgn(cv.dc, t.dx, t.dy), ERROR);
        ASSERT_EQ(GetClipRgn(cv.dc, got), 1);
        RECT box;
        GetRgnBox(got, &box);
        EXPECT_TRUE(EqualRect(&box, &t.want)) << t.wext_x << "," << t.wext_y << " -> " << t.vext_x << "," << t.vext_y
                                              << ": " << box.left << "," << box.top << "," << box.right << ","
                                              << box.bottom;
        DeleteObject(r);
        DeleteObject(got);
    }
}

TEST(GdiMapping, ClipBoxKeepsAFlippedAxis) {
    Canvas cv(30, 20);
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SetWindowExtEx(cv.dc, 1, -1, nullptr);
    SetViewportOrgEx(cv.dc, 0, 20, nullptr);
    RECT box;
    EXPECT_EQ(GetClipBox(cv.dc, &box), SIMPLEREGION);
    // Device rows 0 and 20 are logical 20 and 0. The box is answered with top greater than bottom,
    // following the axis, and is not put in order.
    RECT want{0, 20, 30, 0};
    EXPECT_TRUE(EqualRect(&box, &want)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
}

TEST(GdiObjects, PensAndBrushesAnswerTheirObjects) {
    // A null pen draws nothing, so its width and colour are dropped and the stock pen is answered
    // in its place. Deleting that handle reports success.
    HPEN none = CreatePen(PS_NULL, 4, RGB(1, 2, 3));
    EXPECT_EQ(none, GetStockObject(NULL_PEN));
    LOGPEN lp{};
    ASSERT_EQ(GetObjectA(none, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, PS_NULL);
    EXPECT_EQ(lp.lopnWidth.x, 1);
    EXPECT_EQ(lp.lopnColor, 0u);
    EXPECT_TRUE(DeleteObject(none));
    HPEN wide = CreatePen(PS_SOLID, -3, RGB(1, 2, 3));
    GetObjectA(wide, sizeof lp, &lp);
    EXPECT_EQ(lp.lopnWidth.x, 3);
    // A pen is answered whole or not at all: a buffer too small for a LOGPEN gets 0, unlike the
    // brush below.
    EXPECT_EQ(GetObjectA(wide, 4, &lp), 0);
    DeleteObject(wide);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(9, 8, 7));
    LOGBRUSH lb;
    // The fill pattern shows how far the answer reaches: four bytes of room take the style, and
    // the colour after it keeps its 0xAB bytes.
    std::memset(&lb, 0xAB, sizeof lb);
    EXPECT_EQ(GetObjectA(hatch, 4, &lb), 4);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_HATCHED));
    EXPECT_EQ(lb.lbColor, 0xABABABABu);
    // With a null buffer the answer is the size needed.
    EXPECT_EQ(GetObjectA(hatch, 0, nullptr), static_cast<int>(sizeof lb));
    DeleteObject(hatch);
}

// A font and a palette fill as much of a smaller buffer as there is room for and answer
// that much: a font's face name no further than its end, and in the whole structure with
// zeros after its end whatever the creator left there.
TEST(GdiObjects, FontsAndPalettesFillSmallerBuffers) {
    LOGFONTA in{};
    in.lfHeight = -13;
    in.lfWeight = 700;
    // The name's buffer is filled with x before "Ab" and its terminator are copied in, so
    // characters after the end are there to leak. The final check of the last character shows that
    // they are answered as zeros.
    std::memset(in.lfFaceName, 'x', sizeof in.lfFaceName);
    std::memcpy(in.lfFaceName, "Ab", 3);
    HFONT font = CreateFontIndirectA(&in);
    const int whole = static_cast<int>(sizeof(LOGFONTA)), head = static_cast<int>(offsetof(LOGFONTA, lfFaceName));
    struct Case {
        int size, answer, written;
    };
    // written can be less than answer: with room for 10 characters of the name the answer is head
    // + 10, but just A, b and the terminator are stored, head + 3. With the whole structure's
    // room, zeros fill the rest of the name.
    const Case cases[] = {{1, 1, 1}, {head, head, head}, {head + 2, head + 2, head + 2}, {head + 10, head + 10, head + 3},
                          {whole - 1, whole - 1, head + 3}, {whole, whole, whole}, {whole + 20, whole, whole}};
    for (const Case& k : cases) {
        uint8_t buf[128];
        std::memset(buf, 0xA5, sizeof buf);
        EXPECT_EQ(GetObjectA(font, k.size, buf), k.answer) << k.size;
        int written = 0;
        for (int i = 0; i < static_cast<int>(sizeof buf); ++i)
            if (buf[i] != 0xA5) written = i + 1;
        EXPECT_EQ(written, k.written) << k.size;
    }
    LOGFONTA back;
    ASSERT_EQ(GetObjectA(font, whole, &back), whole);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_STREQ(back.lfFaceName, "Ab");
    EXPECT_EQ(back.lfFaceName[LF_FACESIZE - 1], 0);
    DeleteObject(font);
    HPALETTE pal = gdi_test::make_palette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
    ASSERT_NE(pal, nullptr);
    // A palette answers its number of entries, a two-byte value. With one byte of room the second
    // byte must keep its marker.
    uint8_t count[2] = {0xA5, 0xA5};
    EXPECT_EQ(GetObjectA(pal, 1, count), 1);
    EXPECT_NE(count[0], 0xA5);
    EXPECT_EQ(count[1], 0xA5);
    DeleteObject(pal);
}

TEST(GdiState, SaveAndRestore) {
    Canvas c(4, 4);
    SetTextColor(c.dc, RGB(1, 2, 3));
    int level = SaveDC(c.dc);
    EXPECT_EQ(level, 1);
    SetTextColor(c.dc, RGB(4, 5, 6));
    SetViewportOrgEx(c.dc, 2, 2, nullptr);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    SaveDC(c.dc);
    // -1 means the latest saved state, the second one, taken after the changes, so the colour
    // stays (4, 5, 6). The first state remains saved and is restored by its level below.
    EXPECT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(GetTextColor(c.dc), RGB(4, 5, 6));
    EXPECT_TRUE(RestoreDC(c.dc, level));
    EXPECT_EQ(GetTextColor(c.dc), RGB(1, 2, 3));
    POINT o;
    GetViewportOrgEx(c.dc, &o);
    EXPECT_EQ(o.x, 0);
    // This pixel was outside the one-pixel clip, so being able to read it shows that the clip was
    // restored along with the colour and origin.
    EXPECT_NE(GetPixel(c.dc, 3, 3), CLR_INVALID);
    // Restoring a state uses it up, so level 1 no longer exists.
    EXPECT_FALSE(RestoreDC(c.dc, 1));
}

TEST(GdiState, DeviceCapsOfTheScreen) {
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), screen().width);
    EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), screen().bits_per_pixel);
    EXPECT_EQ(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE, screen().bits_per_pixel == 8 ? RC_PALETTE : 0);
    DeleteDC(ic);
    EXPECT_EQ(CreateICA("PRINTER", nullptr, nullptr, nullptr), nullptr);
}

namespace {

// paint_proc leaves its observations here for the test to read. Showing the window can paint too,
// so the counter is set to zero just before the update being tested.
int paints = 0;
RECT painted{};
BOOL erased = FALSE;

LRESULT paint_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ++paints;
        painted = ps.rcPaint;
        erased = ps.fErase;
        // The fill is far larger than the window on purpose: what turns black is decided by the
        // clip that BeginPaint sets, not by these numbers.
        PatBlt(dc, 0, 0, 1000, 1000, BLACKNESS);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

TEST(GdiWindow, BeginPaintClipsToTheUpdateAndErasesWithTheClassBrush) {
    wm::reset_all();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    WNDCLASSA wc{};
    wc.lpfnWndProc = paint_proc;
    wc.lpszClassName = "GdiPaintTest";
    wc.hbrBackground = red;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "GdiPaintTest", "t", WS_POPUP | WS_VISIBLE, 10, 10, 50, 40, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    UpdateWindow(w);
    // Anything still waiting to be painted is dropped, so that the update region later holds just
    // the part invalidated there.
    ValidateRect(w, nullptr);
    HDC dc = GetDC(w);
    PatBlt(dc, 0, 0, 50, 40, WHITENESS);
    EXPECT_EQ(screen_pixel(10, 10), RGB(255, 255, 255));
    // The window DC is client-relative and clipped to the window.
    screen_fill(RECT{0, 0, 100, 100}, RGB(0, 255, 0));
    // The window covers screen columns 10 to 59 and rows 10 to 49. The fill starts before its
    // origin and runs past its far edges, so the green left next to these edges shows the clipping
    // on the left, right and bottom.
    PatBlt(dc, -5, -5, 200, 200, BLACKNESS);
    EXPECT_EQ(screen_pixel(10, 10), RGB(0, 0, 0));
    EXPECT_EQ(screen_pixel(59, 49), RGB(0, 0, 0));
    EXPECT_EQ(screen_pixel(60, 49), RGB(0, 255, 0));
    EXPECT_EQ(screen_pixel(59, 50), RGB(0, 255, 0));
    EXPECT_EQ(screen_pixel(9, 10), RGB(0, 255, 0));
    // The window is made white again so that the black painted inside the update region stands out
    // from its surroundings.
    PatBlt(dc, 0, 0, 50, 40, WHITENESS);
    ReleaseDC(w, dc);
    RECT part{5, 5, 15, 10};
    InvalidateRect(w, &part, TRUE);
    paints = 0;
    UpdateWindow(w);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(painted.left, 5);
    EXPECT_EQ(painted.bottom, 10);
    // DefWindowProcA has already erased the background with the class brush during BeginPaint, so
    // fErase tells the painter that nothing is left to erase.
    EXPECT_FALSE(erased);
    EXPECT_EQ(screen_pixel(10 + 5, 10 + 5), RGB(0, 0, 0));
    EXPECT_EQ(screen_pixel(10 + 4, 10 + 5), RGB(255, 255, 255));
    EXPECT_EQ(screen_pixel(10 + 15, 10 + 5), RGB(255, 255, 255));
    // Erasing alone paints the class brush through the DC.
    InvalidateRect(w, &part, TRUE);
    PAINTSTRUCT ps;
    // BeginPaint is called straight from the test, so paint_proc does not cover the update with
    // black and the red of the class brush stays visible.
    HDC pdc = BeginPaint(w, &ps);
    EXPECT_EQ(screen_pixel(10 + 5, 10 + 5), RGB(255, 0, 0));
    EXPECT_EQ(screen_pixel(10 + 20, 10 + 5), RGB(255, 255, 255));
    EndPaint(w, &ps);
    // The paint DC lasts until EndPaint; after that its handle names no object.
    EXPECT_EQ(GetObjectType(pdc), 0u);
    DestroyWindow(w);
    // The window and its class go before the brush, since the class uses the brush for its
    // background.
    wm::reset_all();
    DeleteObject(red);
}
