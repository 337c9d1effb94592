// Block transfers: every ternary raster operation, the monochrome conversions, the
// stretch modes and mirroring.
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace win;
using gdi_test::Canvas;

namespace {

// The result of a ternary operation by its definition: bit i of the code is the
// result for pattern * 4 + source * 2 + destination.
COLORREF rop3_expected(uint8_t code, COLORREF p, COLORREF s, COLORREF d) {
    COLORREF out = 0;
    for (int b = 0; b < 24; ++b) {
        int idx = (((p >> b) & 1) << 2) | (((s >> b) & 1) << 1) | ((d >> b) & 1);
        out |= static_cast<COLORREF>((code >> idx) & 1) << b;
    }
    return out;
}

} // namespace

TEST(GdiBlit, AllTernaryOperationsOverPixelTriples) {
    struct Triple {
        COLORREF p, s, d;
    };
    const Triple triples[] = {{RGB(0xF0, 0xCC, 0xAA), RGB(0xCC, 0xAA, 0xF0), RGB(0xAA, 0xF0, 0xCC)},
                              {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0x12, 0x34, 0x56)},
                              {RGB(0x5A, 0xA5, 0x3C), RGB(0x0F, 0xF0, 0x99), RGB(0xFF, 0x00, 0x81)}};
    Canvas src(1, 1), dst(1, 1);
    for (const Triple& t : triples) {
        SetPixel(src.dc, 0, 0, t.s);
        HBRUSH brush = CreateSolidBrush(t.p);
        HGDIOBJ old = SelectObject(dst.dc, brush);
        for (int code = 0; code < 256; ++code) {
            SetPixel(dst.dc, 0, 0, t.d);
            DWORD rop = static_cast<DWORD>(code) << 16;
            ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, rop));
            ASSERT_EQ(GetPixel(dst.dc, 0, 0), rop3_expected(static_cast<uint8_t>(code), t.p, t.s, t.d))
                << "code " << code;
        }
        SelectObject(dst.dc, old);
        DeleteObject(brush);
    }
}

TEST(GdiBlit, NamedOperationsMatchTheirCodes) {
    struct Named {
        DWORD rop;
        uint8_t code;
    };
    for (Named n : {Named{SRCCOPY, 0xCC}, Named{SRCPAINT, 0xEE}, Named{SRCAND, 0x88}, Named{SRCINVERT, 0x66},
                    Named{SRCERASE, 0x44}, Named{NOTSRCCOPY, 0x33}, Named{NOTSRCERASE, 0x11},
                    Named{MERGECOPY, 0xC0}, Named{MERGEPAINT, 0xBB}, Named{PATCOPY, 0xF0}, Named{PATPAINT, 0xFB},
                    Named{PATINVERT, 0x5A}, Named{DSTINVERT, 0x55}, Named{BLACKNESS, 0x00}, Named{WHITENESS, 0xFF}})
        EXPECT_EQ((n.rop >> 16) & 0xFF, n.code);
}

TEST(GdiBlit, PatBltRejectsSourceOperations) {
    Canvas c(4, 4);
    EXPECT_FALSE(PatBlt(c.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 2, 2, BLACKNESS));
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 255, 255));
}

TEST(GdiBlit, MonochromeToColourTakesTextAndBackground) {
    Canvas mono(8, 1, 1);
    SetPixel(mono.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
    Canvas colour(8, 1);
    SetTextColor(colour.dc, RGB(255, 0, 0));
    SetBkColor(colour.dc, RGB(0, 0, 255));
    BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(colour.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(0, 0, 255));
}

TEST(GdiBlit, ColourToMonochromeMatchesSourceBackground) {
    Canvas colour(4, 1);
    SetPixel(colour.dc, 0, 0, RGB(10, 20, 30));
    SetPixel(colour.dc, 1, 0, RGB(255, 255, 255));
    SetPixel(colour.dc, 2, 0, RGB(0, 0, 0));
    SetBkColor(colour.dc, RGB(10, 20, 30));
    Canvas mono(4, 1, 1);
    BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
    // The background colour becomes white, every other colour black.
    EXPECT_EQ(GetPixel(mono.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mono.dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(mono.dc, 2, 0), RGB(0, 0, 0));
}

TEST(GdiBlit, TransparentBlitWithMask) {
    // The mask is white where the image is transparent: AND the mask, then OR the image.
    Canvas mask(2, 1, 1), image(2, 1), dest(2, 1);
    SetPixel(mask.dc, 0, 0, RGB(255, 255, 255));
    SetPixel(mask.dc, 1, 0, RGB(0, 0, 0));
    SetPixel(image.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(image.dc, 1, 0, RGB(255, 0, 0));
    SetPixel(dest.dc, 0, 0, RGB(0, 255, 0));
    SetPixel(dest.dc, 1, 0, RGB(0, 255, 0));
    SetTextColor(dest.dc, RGB(0, 0, 0));
    SetBkColor(dest.dc, RGB(255, 255, 255));
    BitBlt(dest.dc, 0, 0, 2, 1, mask.dc, 0, 0, SRCAND);
    BitBlt(dest.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(GetPixel(dest.dc, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dest.dc, 1, 0), RGB(255, 0, 0));
}

TEST(GdiBlit, StretchModesWhenShrinking) {
    // Alternate black and white columns shrunk 2:1.
    Canvas src(9, 1);
    for (int x = 0; x < 9; x += 2) SetPixel(src.dc, x, 0, RGB(0, 0, 0));
    struct Mode {
        int mode;
        COLORREF want;
    };
    for (Mode m : {Mode{BLACKONWHITE, RGB(0, 0, 0)}, Mode{WHITEONBLACK, RGB(255, 255, 255)},
                   Mode{COLORONCOLOR, RGB(0, 0, 0)}}) {
        Canvas dst(4, 1);
        SetStretchBltMode(dst.dc, m.mode);
        StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 1, 0, 8, 1, SRCCOPY);
        // Starting at an odd column, the second source pixel of each pair, which
        // COLORONCOLOR keeps, is black.
        EXPECT_EQ(GetPixel(dst.dc, 1, 0), m.want) << m.mode;
    }
}

TEST(GdiBlit, StretchMirrorsWhenSignsDiffer) {
    Canvas src(3, 1);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 2, 0, RGB(0, 0, 255));
    Canvas dst(6, 1);
    // Mirrored from column 5, which it covers, back over six columns.
    StretchBlt(dst.dc, 5, 0, -6, 1, src.dc, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 5, 0), RGB(255, 0, 0));
    // 1:2 enlarges each pixel to two.
    Canvas big(6, 2);
    StretchBlt(big.dc, 0, 0, 6, 2, src.dc, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(big.dc, 0, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(big.dc, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(big.dc, 2, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(big.dc, 5, 1), RGB(0, 0, 255));
}

TEST(GdiBlit, OverlappingCopyWithinOneBitmap) {
    Canvas c(10, 1);
    for (int x = 0; x < 5; ++x) SetPixel(c.dc, x, 0, RGB(x * 40, 0, 0));
    BitBlt(c.dc, 2, 0, 5, 1, c.dc, 0, 0, SRCCOPY);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(c.dc, x + 2, 0), RGB(x * 40, 0, 0));
    // The same with a conversion-free generic operation.
    BitBlt(c.dc, 0, 0, 5, 1, c.dc, 2, 0, SRCINVERT);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 0));
}

TEST(GdiBlit, SourceOutsideItsBitmapLeavesDestination) {
    Canvas src(2, 2), dst(4, 4);
    PatBlt(src.dc, 0, 0, 2, 2, BLACKNESS);
    BitBlt(dst.dc, 0, 0, 4, 4, src.dc, -1, -1, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(255, 255, 255));
}

TEST(GdiBlit, StaleHandlesFail) {
    Canvas dst(2, 2);
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, gone, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(gone, 0, 0, 2, 2, dst.dc, 0, 0, SRCCOPY));
    HBITMAP b = CreateBitmap(2, 2, 1, 32, nullptr);
    DeleteObject(b);
    EXPECT_EQ(SelectObject(dst.dc, b), nullptr);
    EXPECT_FALSE(DeleteObject(b));
}

TEST(GdiBlit, SelectedObjectsAreNotDeleted) {
    Canvas c(2, 2);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(c.dc, pen);
    EXPECT_FALSE(DeleteObject(pen));
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(pen));
    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
    DeleteDC(other);
}

TEST(GdiBlit, ScrollDCMovesPixelsAndReportsTheUncoveredPart) {
    Canvas c(10, 10);
    SetPixel(c.dc, 2, 2, RGB(255, 0, 0));
    RECT area{0, 0, 10, 10};
    RECT update;
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(ScrollDC(c.dc, 3, 1, &area, &area, rgn, &update));
    EXPECT_EQ(GetPixel(c.dc, 5, 3), RGB(255, 0, 0));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.right, 10);
    EXPECT_TRUE(PtInRegion(rgn, 1, 5));
    EXPECT_TRUE(PtInRegion(rgn, 5, 0));
    EXPECT_FALSE(PtInRegion(rgn, 5, 5));
    DeleteObject(rgn);
}

TEST(GdiBlit, MissingBitmapResource) {
    EXPECT_EQ(LoadBitmapA(nullptr, "NO SUCH BITMAP"), nullptr);
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(4321)), nullptr);
}

TEST(GdiBlit, IndexBitmapsOnTheTrueColourScreenHoldStandardColours) {
    for (int bpp : {4, 8}) {
        Canvas c(4, 1, bpp);
        SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
        SetPixel(c.dc, 1, 0, RGB(0, 0, 128));
        EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0)) << bpp;
        EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(0, 0, 128)) << bpp;
        EXPECT_EQ(GetPixel(c.dc, 2, 0), RGB(255, 255, 255)) << bpp;
        Canvas out(4, 1);
        BitBlt(out.dc, 0, 0, 4, 1, c.dc, 0, 0, SRCCOPY);
        EXPECT_EQ(GetPixel(out.dc, 0, 0), RGB(255, 0, 0)) << bpp;
    }
}

TEST(GdiBlit, PatternBlitsMatchBrushFills) {
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
    Canvas a(20, 12), b(20, 12);
    for (HDC dc : {a.dc, b.dc}) {
        SetBkColor(dc, RGB(0, 0, 255));
        SetBrushOrgEx(dc, 3, 1, nullptr);
    }
    RECT r{1, 2, 19, 11};
    FillRect(a.dc, &r, hatch);
    HGDIOBJ old = SelectObject(b.dc, hatch);
    PatBlt(b.dc, 1, 2, 18, 9, PATCOPY);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(GetPixel(a.dc, x, y), GetPixel(b.dc, x, y)) << x << "," << y;
    // PATINVERT twice restores.
    PatBlt(b.dc, 0, 0, 20, 12, PATINVERT);
    PatBlt(b.dc, 0, 0, 20, 12, PATINVERT);
    EXPECT_EQ(GetPixel(b.dc, 0, 0), RGB(255, 255, 255));
    SelectObject(b.dc, old);
    DeleteObject(hatch);
}

// In the TRANSPARENT background mode a hatched brush paints only its lines, with every
// raster operation of PatBlt: the gaps keep what was there.
TEST(GdiBlit, TransparentHatchesPaintOnlyTheirLines) {
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
    for (DWORD rop : {PATCOPY, PATINVERT, static_cast<DWORD>(0xA000C9)}) {
        Canvas c(16, 10), opaque(16, 10);
        const RECT all{0, 0, 16, 10};
        HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
        for (HDC dc : {c.dc, opaque.dc}) {
            FillRect(dc, &all, grey);
            SelectObject(dc, hatch);
            SetBkColor(dc, RGB(0, 0, 255));
        }
        DeleteObject(grey);
        SetBkMode(c.dc, TRANSPARENT);
        PatBlt(c.dc, 1, 1, 14, 8, rop);
        PatBlt(opaque.dc, 1, 1, 14, 8, rop);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 16; ++x) {
                // The cross's lines: column 4 and row 3 of each 8 x 8 cell.
                const bool line = x >= 1 && x < 15 && y >= 1 && y < 9 && (x % 8 == 4 || y % 8 == 3);
                EXPECT_EQ(GetPixel(c.dc, x, y), line ? GetPixel(opaque.dc, x, y) : RGB(90, 90, 90))
                    << "rop " << (rop >> 16) << " at " << x << "," << y;
            }
        for (HDC dc : {c.dc, opaque.dc}) SelectObject(dc, GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(hatch);
}

// Stretching by 1/2, 1/3, 2 and 3, plain and mirrored, in each stretch mode. Destination
// pixel i, counted from the destination's origin in the direction it runs, takes source
// pixel i * source size / destination size; when shrinking, BLACKONWHITE ANDs in the
// source pixels that fall on the same destination pixel and WHITEONBLACK ORs them, while
// COLORONCOLOR keeps one of them: the last column of each group and the first row, as the
// steps run along the columns from the left and along the rows from the bottom.
TEST(GdiBlit, StretchSteppingByFactorAndMode) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {{8, 6, 4, 2}, {9, 3, 3, 6}, {2, 3, 4, 9}, {3, 2, 9, 1}};
    for (const Case& k : cases) {
        Canvas src(k.sw, k.sh);
        auto colour = [](int x, int y) {
            return RGB((x * 53 + y * 17) & 0xFF, (x * 29 + y * 91 + 40) & 0xFF, (x * 11 + y * 131 + 7) & 0xFF);
        };
        for (int y = 0; y < k.sh; ++y)
            for (int x = 0; x < k.sw; ++x) SetPixel(src.dc, x, y, colour(x, y));
        for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR})
            for (bool mirror : {false, true}) {
                Canvas dst(k.dw, k.dh);
                SetStretchBltMode(dst.dc, mode);
                if (mirror) StretchBlt(dst.dc, k.dw - 1, 0, -k.dw, k.dh, src.dc, 0, 0, k.sw, k.sh, SRCCOPY);
                else StretchBlt(dst.dc, 0, 0, k.dw, k.dh, src.dc, 0, 0, k.sw, k.sh, SRCCOPY);
                for (int y = 0; y < k.dh; ++y)
                    for (int x = 0; x < k.dw; ++x) {
                        int i = mirror ? k.dw - 1 - x : x;
                        int x0 = i * k.sw / k.dw, x1 = std::max(x0 + 1, (i + 1) * k.sw / k.dw);
                        int y0 = y * k.sh / k.dh, y1 = std::max(y0 + 1, (y + 1) * k.sh / k.dh);
                        if (mode == COLORONCOLOR) x0 = x1 - 1, y1 = y0 + 1;
                        COLORREF want = colour(x0, y0);
                        for (int sy = y0; sy < y1; ++sy)
                            for (int sx = x0; sx < x1; ++sx)
                                want = mode == BLACKONWHITE ? (want & colour(sx, sy)) : (want | colour(sx, sy));
                        EXPECT_EQ(GetPixel(dst.dc, x, y), want)
                            << k.sw << "x" << k.sh << " to " << k.dw << "x" << k.dh << " mode " << mode
                            << (mirror ? " mirrored" : "") << " at " << x << "," << y;
                    }
            }
    }
}

// Which source column (row) each destination column (row) of a stretch by an uneven factor
// shows in COLORONCOLOR: a shrink steps through the source with an error term and keeps the
// last pixel of each step, along the columns from the left (the term starting at half the
// width rounded down, which an even width shows) and along the rows from the bottom (one past
// half the height rounded down); a growth shows the source pixel under each
// destination pixel's centre, counted from the right (bottom). The source's pixels are all
// different, so each destination pixel names the one it took.
TEST(GdiBlit, UnevenStretchesPickTheirSourcePixelsByTheSteps) {
    struct Case {
        int sn, dn;
        bool rows;
        std::vector<int> picks;  // the source index of each destination index, from the top left
    };
    const Case cases[] = {
        {16, 11, false, {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}},
        {16, 13, false, {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15}},
        {11, 5, false, {1, 3, 6, 8, 10}},
        {12, 8, false, {1, 2, 4, 5, 7, 8, 10, 11}},
        {14, 4, false, {3, 6, 10, 13}},
        {11, 10, false, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10}},
        {12, 8, true, {0, 2, 3, 5, 6, 8, 9, 11}},
        {14, 4, true, {0, 4, 7, 11}},
        {6, 4, false, {1, 2, 4, 5}},
        {13, 2, false, {6, 12}},
        {10, 8, false, {0, 2, 3, 4, 5, 7, 8, 9}},
        {6, 4, true, {0, 2, 3, 5}},
        {10, 8, true, {0, 1, 3, 4, 5, 6, 8, 9}},
        {12, 9, true, {0, 1, 3, 4, 5, 7, 8, 9, 11}},
        {12, 11, true, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
        {9, 4, true, {0, 2, 5, 7}},
        {7, 19, false, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6}},
        {12, 17, true, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 10, 11}},
    };
    auto colour = [](int i) { return RGB(i * 9, 255 - i * 7, (i * 37) & 0xFF); };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sn) + (k.rows ? " rows to " : " columns to ") + std::to_string(k.dn));
        Canvas src(k.rows ? 1 : k.sn, k.rows ? k.sn : 1), dst(k.rows ? 1 : k.dn, k.rows ? k.dn : 1);
        for (int i = 0; i < k.sn; ++i) SetPixel(src.dc, k.rows ? 0 : i, k.rows ? i : 0, colour(i));
        SetStretchBltMode(dst.dc, COLORONCOLOR);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, k.rows ? 1 : k.dn, k.rows ? k.dn : 1, src.dc, 0, 0, k.rows ? 1 : k.sn,
                               k.rows ? k.sn : 1, SRCCOPY));
        for (int i = 0; i < k.dn; ++i)
            EXPECT_EQ(GetPixel(dst.dc, k.rows ? 0 : i, k.rows ? i : 0), colour(k.picks[static_cast<size_t>(i)]))
                << "at " << i;
    }
}

// Stretches far larger than the surfaces: only the destination pixels inside the clip and
// the source pixels inside the bitmap take part, so they paint the same pixels as the rule
// gives at once. Growing a 4-pixel row across 2^27 columns shows its third pixel (counted
// from the far end, the centres of the visible columns fall just short of half way); a
// source 2^27 columns wide halved onto 2^26 ANDs each pair of columns in BLACKONWHITE, the
// bitmap's four columns making the first two destination columns, and paints nothing where
// the source has no pixels.
TEST(GdiBlit, HugeStretchesPaintOnlyWhatTheyReach) {
    const COLORREF row[4] = {RGB(0xF0, 0x3C, 0xFF), RGB(0x7E, 0xFF, 0x3D), RGB(0x12, 0x34, 0x56), RGB(0xBF, 0xBE, 0xFF)};
    Canvas src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, y, row[(x + y) % 4]);
    Canvas grown(8, 1);
    SetStretchBltMode(grown.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(grown.dc, -(1 << 26), 0, 1 << 27, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(grown.dc, x, 0), row[2]) << "at " << x;
    Canvas shrunk(4, 4);
    SetStretchBltMode(shrunk.dc, BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(shrunk.dc, 0, 0, 1 << 26, 4, src.dc, 0, 0, 1 << 27, 4, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(shrunk.dc, x, y),
                      x < 2 ? row[(2 * x + y) % 4] & row[(2 * x + 1 + y) % 4] : RGB(255, 255, 255))
                << x << "," << y;
}

// HALFTONE mixes neighbouring source pixels: destination pixel k, counted from the low end,
// shows the source at k * source size / destination size (from the far end when the stretch
// mirrors), between the pixel there and the next one by the fraction of the way; past the
// last pixel the last one stands. Channel levels are multiples of 15, so the mixes by
// thirds and fifths are whole levels; halves round up.
TEST(GdiBlit, HalftoneMixesNeighbouringPixelsByTheirDistance) {
    const COLORREF row[8] = {RGB(0, 255, 30),  RGB(150, 0, 60),  RGB(255, 75, 0),  RGB(45, 195, 240),
                             RGB(90, 15, 105), RGB(210, 135, 0), RGB(0, 60, 180), RGB(255, 255, 255)};
    auto mix = [&](int a, int b, int num, int den) {
        auto ch = [&](int shift) {
            int x = (row[a] >> shift) & 0xFF, y = (row[b] >> shift) & 0xFF;
            return (x * (den - num) + y * num + den / 2) / den;
        };
        return RGB(ch(0), ch(8), ch(16));
    };
    struct Case {
        int sn, dn;
        bool mirror;
        std::vector<COLORREF> want;  // from the destination's left
    };
    const Case cases[] = {
        {2, 3, false, {row[0], mix(0, 1, 2, 3), row[1]}},
        {3, 6, false, {row[0], mix(0, 1, 1, 2), row[1], mix(1, 2, 1, 2), row[2], row[2]}},
        {8, 5, false, {row[0], mix(1, 2, 3, 5), mix(3, 4, 1, 5), mix(4, 5, 4, 5), mix(6, 7, 2, 5)}},
        {6, 3, false, {row[0], row[2], row[4]}},
        {8, 5, true, {row[7], mix(6, 5, 3, 5), mix(4, 3, 1, 5), mix(3, 2, 4, 5), mix(1, 0, 2, 5)}},
        {2, 3, true, {row[1], mix(1, 0, 2, 3), row[0]}},
    };
    Canvas src(8, 1);
    for (int i = 0; i < 8; ++i) SetPixel(src.dc, i, 0, row[i]);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sn) + " to " + std::to_string(k.dn) + (k.mirror ? " mirrored" : ""));
        Canvas dst(8, 1);
        SetStretchBltMode(dst.dc, HALFTONE);
        if (k.mirror) ASSERT_TRUE(StretchBlt(dst.dc, k.dn - 1, 0, -k.dn, 1, src.dc, 0, 0, k.sn, 1, SRCCOPY));
        else ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, k.dn, 1, src.dc, 0, 0, k.sn, 1, SRCCOPY));
        for (int i = 0; i < k.dn; ++i) EXPECT_EQ(GetPixel(dst.dc, i, 0), k.want[static_cast<size_t>(i)]) << "at " << i;
    }
}

// Across and down, HALFTONE mixes each of the two source rows first and rounds, then mixes
// the rows; a clip rectangle only leaves pixels out of the same picture.
TEST(GdiBlit, HalftoneMixesRowsThenColumnsAndIgnoresTheClip) {
    Canvas src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, y, RGB(255, 255, 255));
    SetPixel(src.dc, 0, 0, RGB(0, 0x99, 0x33));
    SetPixel(src.dc, 1, 0, RGB(0x33, 0x66, 0xFF));
    Canvas whole(6, 6), clipped(6, 6);
    for (HDC dc : {whole.dc, clipped.dc}) SetStretchBltMode(dc, HALFTONE);
    IntersectClipRect(clipped.dc, 1, 1, 4, 4);
    for (HDC dc : {whole.dc, clipped.dc}) ASSERT_TRUE(StretchBlt(dc, 0, 0, 6, 6, src.dc, 0, 0, 3, 3, SRCCOPY));
    SelectClipRgn(clipped.dc, nullptr);
    // Half way across and down: red (0 + 0x33) / 2 rounds to 0x1A on the top row before the
    // bottom row's white is mixed in, giving 0x8D rather than 0x8C.
    EXPECT_EQ(GetPixel(whole.dc, 1, 1), RGB(0x8D, 0xC0, 0xCC));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x < 4 && y >= 1 && y < 4;
            EXPECT_EQ(GetPixel(clipped.dc, x, y), inside ? GetPixel(whole.dc, x, y) : RGB(255, 255, 255))
                << x << "," << y;
        }
}

// With a white source, MERGECOPY (pattern AND source) paints the brush's pattern itself: at
// every position of the blit and of its source, and with the brush origin moved, it paints
// what PatBlt paints there, the pattern aligned to the brush origin on the device.
TEST(GdiBlit, SourceBlitsAlignTheirPatternToTheBrushOrigin) {
    struct Case {
        int x, y, sx, sy;
        POINT org;
    };
    const Case cases[] = {{0, 0, 0, 0, {0, 0}}, {1, 1, 0, 0, {0, 0}}, {5, 2, 3, 1, {0, 0}}, {10, 2, 3, 1, {0, 0}},
                          {3, 7, 9, 4, {0, 0}}, {2, 3, 1, 5, {3, 5}}, {7, 1, 6, 2, {6, 1}}};
    const WORD rows[8] = {0x81, 0x42, 0x3C, 0x18, 0xF0, 0x0F, 0x99, 0x00};
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    for (HBRUSH brush : {CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 100)), CreatePatternBrush(bits)}) {
        Canvas white(24, 16);
        for (const Case& k : cases) {
            Canvas blit(24, 16), pat(24, 16);
            for (HDC dc : {blit.dc, pat.dc}) {
                SelectObject(dc, brush);
                SetTextColor(dc, RGB(0, 90, 0));
                SetBkColor(dc, RGB(250, 250, 120));
                SetBrushOrgEx(dc, k.org.x, k.org.y, nullptr);
            }
            ASSERT_TRUE(BitBlt(blit.dc, k.x, k.y, 11, 9, white.dc, k.sx, k.sy, MERGECOPY));
            ASSERT_TRUE(PatBlt(pat.dc, k.x, k.y, 11, 9, PATCOPY));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(GetPixel(blit.dc, x, y), GetPixel(pat.dc, x, y))
                        << "blit at " << k.x << "," << k.y << " from " << k.sx << "," << k.sy << ", pixel " << x << ","
                        << y;
            for (HDC dc : {blit.dc, pat.dc}) SelectObject(dc, GetStockObject(WHITE_BRUSH));
        }
        DeleteObject(brush);
    }
    DeleteObject(bits);
}

// Whole rows of a blit onto a true-colour bitmap, from a true-colour and from a monochrome
// source, against the operation's definition pixel by pixel: the rows are combined several
// pixels at a time, so the widths, the destination's columns and the source's columns
// (inside a byte of a monochrome row or not) cover each way a row starts and ends.
TEST(GdiBlit, RowsOfEveryWidthAndOffsetCombineLikeSinglePixels) {
    constexpr int W = 48, H = 3;
    Canvas colour(W, H), mono(W, H, 1), before(W, H), dst(W, H);
    auto value = [](int x, int y, int k) {
        const uint32_t v = static_cast<uint32_t>(x * 2654435761u + y * 40503u + k * 97u);
        return static_cast<COLORREF>((v ^ (v >> 13)) & 0xFFFFFF);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            SetPixel(colour.dc, x, y, value(x, y, 1));
            SetPixel(before.dc, x, y, value(x, y, 2));
            SetPixel(mono.dc, x, y, ((x * 7 + y * 3) % 5) < 2 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        }
    const COLORREF ink = RGB(0x12, 0xF0, 0x3C), paper = RGB(0xE1, 0x0F, 0xA5), brush_colour = RGB(0x5A, 0xC3, 0x96);
    const uint8_t codes[] = {0xCC, 0x88, 0xEE, 0x66, 0xBB, 0x22, 0x44, 0x99, 0x33, 0xB8, 0xE2, 0xF0, 0x5A, 0x55};
    HBRUSH brush = CreateSolidBrush(brush_colour);
    for (const bool from_mono : {false, true}) {
        Canvas& src = from_mono ? mono : colour;
        for (const uint8_t code : codes)
            for (const int w : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31})
                for (const int sx : {0, 1, 6, 8, 13})
                    for (const int dx : {0, 3}) {
                        BitBlt(dst.dc, 0, 0, W, H, before.dc, 0, 0, SRCCOPY);
                        SetTextColor(dst.dc, ink);
                        SetBkColor(dst.dc, paper);
                        HGDIOBJ old = SelectObject(dst.dc, brush);
                        ASSERT_TRUE(BitBlt(dst.dc, dx, 0, w, H, src.dc, sx, 0, static_cast<DWORD>(code) << 16));
                        SelectObject(dst.dc, old);
                        for (int y = 0; y < H; ++y)
                            for (int x = 0; x < W; ++x) {
                                COLORREF want = value(x, y, 2);
                                if (x >= dx && x < dx + w) {
                                    const int cx = sx + x - dx;
                                    const COLORREF s = !from_mono ? value(cx, y, 1)
                                                       : GetPixel(mono.dc, cx, y) == RGB(0, 0, 0) ? ink
                                                                                                  : paper;
                                    want = rop3_expected(code, brush_colour, s, want);
                                }
                                ASSERT_EQ(GetPixel(dst.dc, x, y), want)
                                    << (from_mono ? "monochrome" : "colour") << " source, code " << int(code)
                                    << ", width " << w << ", source x " << sx << ", at " << x << "," << y;
                            }
                    }
    }
    DeleteObject(brush);
}

namespace {

// A memory DC holding a DIB section whose bytes, row padding included, the test reads.
struct Rows {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    int width, height, bpp;
    bool top_down;
    size_t stride;
    Rows(int w, int h, int depth, bool down)
        : width(w), height(h), bpp(depth), top_down(down), stride(static_cast<size_t>((w * depth + 31) / 32 * 4)) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = w;
        info.header.biHeight = down ? -h : h;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(depth);
        info.header.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint8_t*>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~Rows() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    size_t size() const { return stride * static_cast<size_t>(height); }
    // The bytes of row y counted from the top.
    uint8_t* row(int y) const { return bits + stride * static_cast<size_t>(top_down ? y : height - 1 - y); }
};

} // namespace

// Copies of whole rows between bitmaps of one format move each row's pixels to the row
// it lands on, whatever the two bitmaps' row orders, leave rows off the source or outside
// the clip as they were, and never write the padding at the end of a row.
TEST(GdiBlit, WholeRowCopiesMoveEachRowAndLeaveThePaddingAlone) {
    struct Layout {
        int bpp, width, source_width;
    };
    struct Place {
        int y, sy, h;
    };
    constexpr int H = 6;
    for (const Layout k : {Layout{32, 8, 8}, Layout{24, 8, 8}, Layout{24, 5, 5}, Layout{8, 8, 8}, Layout{8, 6, 6},
                           Layout{32, 8, 10}, Layout{8, 8, 12}})
        for (const bool src_down : {false, true})
            for (const bool dst_down : {false, true})
                for (const Place at : {Place{0, 0, H}, Place{1, 0, H}, Place{0, -2, H}, Place{0, 3, H}, Place{-1, 1, 4}})
                    for (const bool clipped : {false, true}) {
                        Rows src(k.source_width, H, k.bpp, src_down), dst(k.width, H, k.bpp, dst_down);
                        ASSERT_NE(src.bits, nullptr);
                        ASSERT_NE(dst.bits, nullptr);
                        for (size_t i = 0; i < src.size(); ++i) src.bits[i] = static_cast<uint8_t>(i * 7 + 3);
                        for (size_t i = 0; i < dst.size(); ++i) dst.bits[i] = static_cast<uint8_t>(0xE0 ^ i);
                        const std::vector<uint8_t> before(dst.bits, dst.bits + dst.size());
                        const int clip_top = clipped ? 1 : 0, clip_bottom = clipped ? H - 1 : H;
                        if (clipped) IntersectClipRect(dst.dc, 0, clip_top, k.width, clip_bottom);
                        ASSERT_TRUE(BitBlt(dst.dc, 0, at.y, k.width, at.h, src.dc, 0, at.sy, SRCCOPY));
                        const size_t pixels = static_cast<size_t>(k.width * k.bpp / 8);
                        for (int y = 0; y < H; ++y) {
                            const int cy = at.sy + y - at.y;
                            const bool copied = y >= at.y && y < at.y + at.h && y >= clip_top && y < clip_bottom &&
                                                cy >= 0 && cy < H;
                            const size_t start = static_cast<size_t>(dst.row(y) - dst.bits);
                            for (size_t i = 0; i < dst.stride; ++i) {
                                const uint8_t want = copied && i < pixels ? src.row(cy)[i] : before[start + i];
                                ASSERT_EQ(dst.row(y)[i], want)
                                    << k.bpp << " bits, " << k.width << " pixels from " << k.source_width
                                    << (src_down ? ", top-down" : ", bottom-up") << " onto "
                                    << (dst_down ? "top-down" : "bottom-up") << ", at " << at.y << " from " << at.sy
                                    << (clipped ? ", clipped" : "") << ": row " << y << ", byte " << i;
                            }
                        }
                    }
}
