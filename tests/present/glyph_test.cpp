/*
 * Checks how numbered bitmaps are chosen, loaded and drawn into a memory canvas by reading single
 * pixels back and comparing them with expected colours. The drawing tests make their own white
 * Canvas, paint it first through `fill` where untouched pixels must be told from drawn ones, and
 * then draw by glyph number. Bitmaps kept between draws are state shared by all the tests, so
 * those that compare a kept bitmap with a newly loaded one call glyph_term between the draws and
 * again at the end.
 */
#include "present/glyph.h"

#include "gfx_canvas.h"

#include <gtest/gtest.h>

#include <vector>

using gfx_test::Canvas;
using namespace win;

namespace {

void fill(Canvas& k, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    RECT r{0, 0, k.width, k.height};
    FillRect(k.dc, &r, b);
    DeleteObject(b);
}

// The bounding box of the pixels that differ from `background`.
RECT ink_box(const Canvas& k, COLORREF background) {
    // The box starts inside out, so the first differing pixel sets all four sides. A canvas
    // without such a pixel returns this inverted box, with left greater than right.
    RECT box{k.width, k.height, 0, 0};
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
            if (k.at(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                // Right and bottom are exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}, so
                // right - left is the width in pixels.
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// An id with neither a coloured variant nor a plain bitmap answers 0, as 500 does at 32 bits.
TEST(Glyph, TheDepthOfTheDeviceChoosesTheVariantWithFallbacks) {
    struct Case {
        int depth, id, variant;
    } cases[] = {
        {1, 227, 227},   {4, 227, 1227},  {8, 227, 1227}, {32, 227, 1227},  // + 2000 falls back to + 1000
        {3, 229, 229},   {32, 226, 226},  {8, 551, 551},  {4, 3551, 3551},  // no + 1000 variant: the plain one
        {32, 500, 0},    {1, 60000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_variant(c.depth, c.id), c.variant) << c.depth << " bits, " << c.id;
}

TEST(Glyph, PlainBitmapsLoadMonochromeAndColouredVariantsAtTheDeviceDepth) {
    Canvas k(4, 4);
    BITMAP info{};
    HBITMAP plain = glyph_load_bitmap(k.dc, 551);
    ASSERT_NE(plain, nullptr);
    GetObjectA(plain, sizeof info, &info);
    // The plain bitmap stays at one bit per pixel although the canvas is true-colour; only the
    // coloured variant below takes the depth of the dc.
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_EQ(glyph_size(k.dc, 551).cx, 27);
    EXPECT_EQ(glyph_size(k.dc, 551).cy, 32);
    // A loaded bitmap belongs to the caller, who has to delete it.
    DeleteObject(plain);
    HBITMAP colored = glyph_load_bitmap(k.dc, 227);
    ASSERT_NE(colored, nullptr);
    GetObjectA(colored, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmHeight, 6 * 13);
    DeleteObject(colored);
    // A number without a bitmap gives a null handle and a zero size, not an error.
    EXPECT_EQ(glyph_load_bitmap(k.dc, 555), nullptr);
    EXPECT_EQ(glyph_size(k.dc, 555).cx, 0);
}

TEST(Glyph, TheDialLandsWithItsHotSpotOnThePoint) {
    Canvas k(200, 200);
    glyph_draw(k.dc, 51, 100, 100);
    RECT box = ink_box(k, 0xFFFFFF);
    // The hot spot (13, 17) is subtracted from the point: 100 - 13 = 87 and 100 - 17 = 83. The far
    // sides add the size, 27 by 32.
    EXPECT_EQ(box.left, 87);
    EXPECT_EQ(box.top, 83);
    EXPECT_EQ(box.right, 87 + 27);
    EXPECT_EQ(box.bottom, 83 + 32);
    EXPECT_EQ(k.at(100, 100), 0u);
    EXPECT_EQ(glyph_hot_spot(51).x, 13);
    EXPECT_EQ(glyph_hot_spot(51).y, 17);
    EXPECT_EQ(glyph_hot_spot(73).x, 9);
    EXPECT_EQ(glyph_hot_spot(74).x, 0);
}

TEST(Glyph, AKeptBitmapDrawsAsTheFirstDrawAndIsLoadedAgainAfterTheTerm) {
    // Each call draws on a new white canvas, so two results can differ only through what the glyph
    // code kept in between.
    auto dial = [] {
        Canvas k(40, 40);
        glyph_draw(k.dc, 51, 20, 20);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) pixels.push_back(k.at(x, y));
        return pixels;
    };
    const std::vector<COLORREF> first = dial();
    EXPECT_EQ(dial(), first);
    glyph_term();
    EXPECT_EQ(dial(), first);
    // Each colour of a monochrome glyph is drawn as that colour.
    Canvas k(20, 20);
    // Blue returns after green, so a bitmap kept for one colour and wrongly reused for another
    // would show up here.
    for (COLORREF ink : {RGB(0, 0, 255), RGB(0, 128, 0), RGB(0, 0, 255)}) {
        glyph_draw_colored(k.dc, 52, ink, 10, 10);
        EXPECT_EQ(k.at(7, 7), ink);
        EXPECT_EQ(k.at(8, 9), 0xFFFFFFu);
    }
    glyph_term();
}

TEST(Glyph, AMaskedGlyphLeavesThePixelsOutsideItsMaskUntouched) {
    Canvas k(40, 40);
    fill(k, RGB(255, 0, 0));
    glyph_draw(k.dc, 51, 20, 20);
    // With the hot spot at (13, 17), a dial drawn at (20, 20) has its top left corner at (20 - 13,
    // 20 - 17) = (7, 3).
    EXPECT_EQ(k.at(7, 3), RGB(255, 0, 0)) << "the dial's corner, outside its mask";
    EXPECT_EQ(k.at(20, 20), 0u);
    // The empty box: its inside is white, inside the mask, so it covers what was there.
    glyph_draw(k.dc, 53, 3, 3);
    EXPECT_EQ(k.at(0, 0), 0u);
    EXPECT_EQ(k.at(5, 5), 0xFFFFFFu);
    EXPECT_EQ(glyph_size(k.dc, 553).cx, 11);
}

TEST(Glyph, WithoutAMaskTheModesOperationAloneDraws) {
    // Bitmap 3552 is all black and has no mask of its own.
    struct Case {
        int mode;
        COLORREF expected;
    } cases[] = {{0, 0}, {1, 0xFFFFFF}, {2, RGB(0, 255, 255)}, {3, 0}, {7, 0}};
    // Over red with a black source, mode 0 ands to black, mode 1 ors in the inverted source and
    // gives white, and mode 2 inverts the exclusive or, turning red into cyan. Modes 3 and 7 copy
    // the black source.
    for (const Case& c : cases) {
        Canvas k(20, 20);
        fill(k, RGB(255, 0, 0));
        glyph_blit_masked(k.dc, 3552, 2, 2, c.mode);
        EXPECT_EQ(k.at(5, 5), c.expected) << "mode " << c.mode;
        EXPECT_EQ(k.at(15, 15), RGB(255, 0, 0)) << "mode " << c.mode;
    }
    EXPECT_EQ(glyph_rop(0), 0x8800C6u);
    EXPECT_EQ(glyph_rop(1), 0xBB0226u);
    EXPECT_EQ(glyph_rop(2), 0x990066u);
    EXPECT_EQ(glyph_rop(9), 0xCC0020u);
}

TEST(Glyph, AColouredGlyphTakesItsColourAndRestoresTheDcs) {
    Canvas k(20, 20);
    // Unusual colours, unlike a new dc's defaults, so the checks at the end can tell restored
    // values from merely reset ones.
    SetTextColor(k.dc, RGB(1, 2, 3));
    SetBkColor(k.dc, RGB(4, 5, 6));
    glyph_draw_colored(k.dc, 52, RGB(0, 0, 255), 10, 10);
    EXPECT_EQ(k.at(7, 7), RGB(0, 0, 255)) << "the box's frame";
    EXPECT_EQ(k.at(8, 9), 0xFFFFFFu) << "inside the box";
    EXPECT_EQ(k.at(9, 9), RGB(0, 0, 255)) << "the cross";
    EXPECT_EQ(GetTextColor(k.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkColor(k.dc), RGB(4, 5, 6));
}

TEST(Glyph, StretchingAPartThroughItsMaskKeepsWhatLiesOutsideTheMask) {
    Canvas k(40, 40);
    fill(k, RGB(0, 255, 0));
    // Frame 3 (Up & Checked) of the Macintosh radio button, twice its size.
    const RECT source{0, 36, 12, 48}, dest{0, 0, 24, 24};
    glyph_stretch_masked(k.dc, 228, &dest, &source, 0);
    EXPECT_EQ(k.at(0, 0), RGB(0, 255, 0)) << "outside the circle";
    EXPECT_EQ(k.at(11, 11), 0u) << "the dot";
    EXPECT_EQ(k.at(24, 24), RGB(0, 255, 0));
    glyph_stretch_part(k.dc, 228, &dest, &source, 3);
    EXPECT_EQ(k.at(0, 0), 0xFFFFFFu) << "copied without the mask";
}

// The cut-outs kept for drawing are made per colour: glyphs drawn in one dc in turns of
// colour, over one another and over a background, leave what each leaves drawn on its own
// with nothing kept from before.
TEST(Glyph, GlyphsDrawnInTurnsOfColourMatchEachDrawnFresh) {
    struct Draw {
        int glyph;
        COLORREF color;  // the dc's own colours where CLR_INVALID
        int x, y;
    };
    // The same glyph comes back in red after blue, draws overlap by a few pixels, and glyphs using
    // the dc's own colours fall in between, so a cut-out kept under the wrong colour would change
    // the result.
    const Draw turns[] = {{52, RGB(255, 0, 0), 10, 10}, {51, CLR_INVALID, 30, 24}, {52, RGB(0, 0, 255), 13, 11},
                          {53, RGB(0, 128, 0), 40, 8},  {52, RGB(255, 0, 0), 50, 30}, {51, CLR_INVALID, 31, 25}};
    auto draw = [](Canvas& k, const Draw& d) {
        if (d.color == CLR_INVALID) glyph_draw(k.dc, d.glyph, d.x, d.y);
        else glyph_draw_colored(k.dc, d.glyph, d.color, d.x, d.y);
    };
    auto background = [](Canvas& k) {
        fill(k, RGB(200, 180, 40));
        HBRUSH b = CreateSolidBrush(RGB(10, 60, 220));
        // Stripes 3 pixels wide every 6 put both background colours under each glyph, so a wrongly
        // covered pixel is seen.
        for (int x = 0; x < k.width; x += 6) {
            RECT stripe{x, 0, x + 3, k.height};
            FillRect(k.dc, &stripe, b);
        }
        DeleteObject(b);
    };
    Canvas together(70, 50);
    background(together);
    for (const Draw& d : turns) draw(together, d);
    glyph_term();
    Canvas fresh(70, 50);
    background(fresh);
    for (const Draw& d : turns) {
        // Dropping everything before each draw forces a new load, which makes this canvas the
        // reference for the one drawn with kept bitmaps.
        glyph_term();
        draw(fresh, d);
    }
    glyph_term();
    EXPECT_EQ(together.pixels(), fresh.pixels());
}

} // namespace
