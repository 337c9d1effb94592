// Fonts and text: metrics, extents equal to the advances drawn, alignment, DrawTextA.
#include "gdi_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

using namespace win;
using gdi_test::Canvas;

namespace {

// A negative height asks for an em of that many units, a positive one for a cell of that height.
// The caller owns the font and must select it out of every DC before deleting it.
HFONT font(const char* face, int height, int weight = FW_NORMAL, bool underline = false) {
    return CreateFontA(height, 0, 0, 0, weight, 0, underline, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
}

// The first and last columns holding ink (-1 when none).
std::pair<int, int> ink_columns(HDC dc, int w, int h) {
    // The break leaves only the row loop: one black pixel settles a column, and the scan goes on
    // to the next so that hi ends at the last inked one. Only exact black counts, so blended edge
    // pixels and coloured backgrounds are not ink.
    int lo = -1, hi = -1;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (GetPixel(dc, x, y) == RGB(0, 0, 0)) {
                if (lo < 0) lo = x;
                hi = x;
                break;
            }
    return {lo, hi};
}

} // namespace

// One font request and the metrics expected for it in pixels. The numbers hang together: Courier
// New at -20 has 17 + 6 = 23 rows of cell, and 23 less the em of 20 is the internal leading of 3.
struct MetricsCase {
    const char* face;
    int height;
    LONG ascent, descent, internal, ave;
    bool fixed;
};

// Carries no state of its own; each MetricsCase in the instantiation below becomes a separate run
// of AsReported.
class GdiTextMetrics : public ::testing::TestWithParam<MetricsCase> {};

// Ascent and descent are the face's Windows ascent and descent scaled to the em size
// and rounded; the internal leading is the cell less the em.
TEST_P(GdiTextMetrics, AsReported) {
    const MetricsCase& mc = GetParam();
    Canvas c(8, 8);
    HFONT f = font(mc.face, mc.height);
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
    EXPECT_EQ(tm.tmAscent, mc.ascent);
    EXPECT_EQ(tm.tmDescent, mc.descent);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmInternalLeading, mc.internal);
    EXPECT_EQ(tm.tmAveCharWidth, mc.ave);
    EXPECT_EQ(tm.tmFirstChar, 0x20);
    EXPECT_EQ(tm.tmLastChar, 0xFF);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    // The pitch bit set means a variable pitch; TrueType faces set bit 0x04.
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, mc.fixed);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    // Extents equal the advances GetCharWidthA reports.
    const char* s = "Quillora 1996, fine & fair";
    SIZE ext;
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, s, static_cast<int>(std::strlen(s)), &ext));
    // The range 0 to 255 includes both ends, hence 256 entries, indexed directly by character
    // code.
    INT widths[256];
    ASSERT_TRUE(GetCharWidthA(c.dc, 0, 255, widths));
    int sum = 0;
    // The cast keeps the index within 0 to 255 even where char is signed and a code above 0x7F
    // would be negative.
    for (const char* p = s; *p; ++p) sum += widths[static_cast<unsigned char>(*p)];
    EXPECT_EQ(ext.cx, sum);
    EXPECT_EQ(ext.cy, tm.tmHeight);
    if (mc.fixed) {
        EXPECT_EQ(widths[int('i')], widths[int('M')]);
    }
    // Both ends are included again, so 'A' to 'M' needs 13 entries, and abc[0] belongs to 'A'.
    ABC abc['M' - 'A' + 1];
    ASSERT_TRUE(GetCharABCWidthsA(c.dc, 'A', 'M', abc));
    // The A and C spacings are signed and may be negative where a glyph overhangs, while B is
    // unsigned; the cast keeps the sum in signed arithmetic.
    EXPECT_EQ(abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC, widths[int('A')]);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

INSTANTIATE_TEST_SUITE_P(Faces, GdiTextMetrics,
                         ::testing::Values(MetricsCase{"Arial", -16, 14, 3, 1, 7, false},
                                           MetricsCase{"Times New Roman", -16, 14, 3, 1, 6, false},
                                           MetricsCase{"Times New Roman", -24, 21, 5, 2, 10, false},
                                           MetricsCase{"Courier New", -13, 11, 4, 2, 8, true},
                                           MetricsCase{"Courier New", -20, 17, 6, 3, 12, true}));

// A positive height covers ascent plus descent, not the em. Rounding of the scaled metrics can
// miss the requested cell by a pixel, so a difference of 1 is allowed. The lower-case "arial" also
// requires that face names match regardless of case.
TEST(GdiText, PositiveHeightIsTheCell) {
    Canvas c(8, 8);
    for (int h : {12, 20, 33}) {
        HFONT f = font("arial", h);
        HGDIOBJ old = SelectObject(c.dc, f);
        TEXTMETRICA tm;
        GetTextMetricsA(c.dc, &tm);
        EXPECT_NEAR(tm.tmHeight, h, 1) << h;
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST(GdiText, HeightsScaleWithTheMapping) {
    Canvas c(8, 8);
    // The mode has to be set before the extents, because MM_TEXT has a fixed scale and ignores
    // them. A window of 1 onto a viewport of 2 makes each logical unit two pixels.
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 1, 1, nullptr);
    SetViewportExtEx(c.dc, 2, 2, nullptr);
    HFONT f = font("Arial", -8);
    SelectObject(c.dc, f);
    // Eight logical units are an em of 16 pixels; metrics come back in logical units.
    TEXTMETRICA tm;
    GetTextMetricsA(c.dc, &tm);
    // The 16 pixel em has an ascent of 14 pixels, which is 7 logical units at two pixels each.
    EXPECT_EQ(tm.tmAscent, 7);
    // Back at one pixel per unit, a font of -16 has the same em in pixels as the one above, so its
    // ascent must be twice the 7 reported there.
    SetMapMode(c.dc, MM_TEXT);
    HFONT g = font("Arial", -16);
    SelectObject(c.dc, g);
    TEXTMETRICA device;
    GetTextMetricsA(c.dc, &device);
    EXPECT_EQ(device.tmAscent, 14);
    // Selecting g already released f; the stock font now releases g, so both can be deleted.
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteObject(g);
}

TEST(GdiText, ExtentEqualsTheDistanceDrawn) {
    Canvas c(200, 30);
    HFONT f = font("Arial", -16);
    HGDIOBJ old = SelectObject(c.dc, f);
    const char* s = "Mixed text, 42!";
    int n = static_cast<int>(std::strlen(s));
    SIZE ext;
    GetTextExtentPoint32A(c.dc, s, n, &ext);
    // With TA_UPDATECP the coordinates given to TextOutA are ignored: text starts at the current
    // position, and the position then moves on by the advance drawn. That makes the drawn distance
    // readable and comparable with the measured extent.
    SetTextAlign(c.dc, TA_UPDATECP);
    MoveToEx(c.dc, 5, 2, nullptr);
    TextOutA(c.dc, 0, 0, s, n);
    POINT pos;
    GetCurrentPositionEx(c.dc, &pos);
    EXPECT_EQ(pos.x, 5 + ext.cx);
    TextOutA(c.dc, 0, 0, s, n);
    GetCurrentPositionEx(c.dc, &pos);
    // The second call starts where the first ended, so two extents have been added to the starting
    // 5.
    EXPECT_EQ(pos.x, 5 + 2 * ext.cx);
    // The character extra is added after every character.
    SetTextCharacterExtra(c.dc, 2);
    SIZE wider;
    GetTextExtentPoint32A(c.dc, s, n, &wider);
    // The string has 15 characters and the last one gets the extra too, so the extent grows by 30,
    // not 28.
    EXPECT_EQ(wider.cx, ext.cx + 2 * n);
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(GdiText, PiecesDrawnAtTheirExtentsMatchTheWhole) {
    // Drawing a string at once and in two pieces, the second at the extent of the first,
    // gives the same pixels when extents are the advances drawn.
    for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
        HFONT f = font(face, -16);
        const char* s = "Waved flags, AVAIL 1234";
        int n = static_cast<int>(std::strlen(s));
        Canvas whole(260, 24), parts(260, 24);
        for (HDC dc : {whole.dc, parts.dc}) {
            SelectObject(dc, f);
            // An opaque background would let the second piece paint over any ink of the first that
            // reaches past its extent.
            SetBkMode(dc, TRANSPARENT);
        }
        TextOutA(whole.dc, 3, 2, s, n);
        SIZE first;
        // Nine characters are "Waved fla", so the cut falls inside a word, where an extent that
        // differs from the drawn advance shifts the remaining letters.
        GetTextExtentPoint32A(parts.dc, s, 9, &first);
        TextOutA(parts.dc, 3, 2, s, 9);
        TextOutA(parts.dc, 3 + first.cx, 2, s + 9, n - 9);
        // The assertion ends the test at the first differing pixel, so a mismatch gives one
        // position instead of thousands of messages.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 260; ++x)
                ASSERT_EQ(GetPixel(whole.dc, x, y), GetPixel(parts.dc, x, y)) << face << " at " << x << "," << y;
        for (HDC dc : {whole.dc, parts.dc}) SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
}

TEST(GdiText, AlignmentMovesTheReferencePoint) {
    HFONT f = font("Arial", -16);
    SIZE ext;
    int left_ink = 0;
    // TA_LEFT must stay first: its ink column is the reference the other two are measured from.
    // The reference point is x = 60 each time, so centring shifts the ink left by half the extent,
    // rounded down, and right alignment by all of it.
    for (UINT align : {TA_LEFT, TA_CENTER, TA_RIGHT}) {
        Canvas c(120, 30);
        SelectObject(c.dc, f);
        GetTextExtentPoint32A(c.dc, "Hello", 5, &ext);
        SetTextAlign(c.dc, align | TA_TOP);
        SetBkMode(c.dc, TRANSPARENT);
        TextOutA(c.dc, 60, 5, "Hello", 5);
        int first = ink_columns(c.dc, 120, 30).first;
        if (align == TA_LEFT) left_ink = first;
        if (align == TA_CENTER) {
            EXPECT_EQ(first, left_ink - ext.cx / 2);
        }
        if (align == TA_RIGHT) {
            EXPECT_EQ(first, left_ink - ext.cx);
        }
        // The font outlives this canvas and is selected into the next one, so it is released
        // before the DC goes away.
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    }
    // TA_BASELINE puts the baseline at y: the ink of "H" ends just above it.
    Canvas c(60, 40);
    SelectObject(c.dc, f);
    SetTextAlign(c.dc, TA_BASELINE);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 5, 30, "H", 1);
    // Column 7 lies in the left stem of the "H" drawn from x = 5. With the baseline at 30, row 29
    // is the last inked row and row 30 is still white.
    EXPECT_EQ(GetPixel(c.dc, 7, 29), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 7, 30), RGB(255, 255, 255));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, OpaqueBackgroundAndUnderline) {
    Canvas c(80, 30);
    HFONT f = font("Arial", -16, FW_NORMAL, true);
    SelectObject(c.dc, f);
    // The background mode is left at a new DC's default, OPAQUE, so TextOutA fills the whole text
    // cell with this colour.
    SetBkColor(c.dc, RGB(255, 0, 0));
    TextOutA(c.dc, 2, 2, "ab", 2);
    SIZE ext;
    GetTextExtentPoint32A(c.dc, "ab", 2, &ext);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 0, 0));
    // The cell excludes its right and bottom edges: its last pixel is one less than origin plus
    // extent both ways, and the column at 2 + ext.cx is untouched.
    EXPECT_EQ(GetPixel(c.dc, 2 + ext.cx - 1, 2 + ext.cy - 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 2 + ext.cx, 2), RGB(255, 255, 255));
    TEXTMETRICA tm;
    GetTextMetricsA(c.dc, &tm);
    EXPECT_EQ(tm.tmUnderlined, 1);
    // The underline runs the whole extent below the baseline.
    int below = 0;
    // Neither "a" nor "b" has a descender, so black below the baseline in the middle column can
    // only come from the underline.
    for (int y = 2 + tm.tmAscent; y < 2 + tm.tmHeight; ++y) below += GetPixel(c.dc, 2 + ext.cx / 2, y) == RGB(0, 0, 0);
    EXPECT_GE(below, 1);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, ExtTextOutClipsAndOpaques) {
    Canvas c(60, 30);
    HFONT f = font("Arial", -16);
    SelectObject(c.dc, f);
    SetBkColor(c.dc, RGB(0, 0, 255));
    // Covers columns 10 to 19 and rows 5 to 24. The text starts at x = 0 and is wider than the
    // rectangle, so it would leave ink on both sides without clipping.
    RECT r{10, 5, 20, 25};
    ExtTextOutA(c.dc, 0, 5, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWW", 6, nullptr);
    // ink_columns gives -1 when nothing is drawn, so this check also proves that some text
    // survived the clipping; the upper bound alone would pass on an empty canvas.
    EXPECT_EQ(ink_columns(c.dc, 60, 30).first >= 10, true);
    EXPECT_LE(ink_columns(c.dc, 60, 30).second, 19);
    // The text cell is 17 rows high and ends at row 21, so blue in row 24 comes from filling the
    // rectangle, not from the text background.
    EXPECT_EQ(GetPixel(c.dc, 10, 24), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 20, 10), RGB(255, 255, 255));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, DrawTextCentresAndWraps) {
    Canvas c(100, 60);
    HFONT f = font("Arial", -16);
    SelectObject(c.dc, f);
    TEXTMETRICA tm;
    GetTextMetricsA(c.dc, &tm);
    RECT calc{0, 0, 60, 0};
    // DT_CALCRECT only measures: nothing is drawn, and calc is adjusted to the wrapped text. The
    // height returned must be a whole number of lines and more than one, so 34 or more with a line
    // of 17.
    int h = DrawTextA(c.dc, "one two three four", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GT(h, tm.tmHeight);
    EXPECT_EQ(h % tm.tmHeight, 0);
    EXPECT_LE(calc.right, 60);
    RECT one{0, 0, 100, 20};
    SIZE ext;
    // Measured without the ampersand, which DrawTextA takes as a prefix mark and does not draw.
    GetTextExtentPoint32A(c.dc, "Save", 4, &ext);
    DrawTextA(c.dc, "&Save", -1, &one, DT_CENTER | DT_SINGLELINE);
    auto cols = ink_columns(c.dc, 100, 20);
    EXPECT_GE(cols.first, (100 - ext.cx) / 2);
    // The extra pixel allows for the half lost when an odd amount of space is split.
    EXPECT_LE(cols.second, (100 + ext.cx) / 2 + 1);
    // The prefixed S is underlined below the baseline, the rest is not.
    int x0 = (100 - ext.cx) / 2;
    // The text starts at row 0, as no vertical centring is asked for, so the baseline lies at
    // tmAscent and this row is just below it.
    EXPECT_EQ(GetPixel(c.dc, x0 + 1, tm.tmAscent + 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, x0 + ext.cx - 2, tm.tmAscent + 1), RGB(255, 255, 255));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, FaceNamesAndOutlineMetrics) {
    Canvas c(8, 8);
    HFONT f = font("TIMES NEW ROMAN", -24);
    SelectObject(c.dc, f);
    char face[LF_FACESIZE];
    GetTextFaceA(c.dc, sizeof(face), face);
    // GetTextFaceA answers with the name as requested, capitals included, while the outline
    // metrics below name the face really used.
    EXPECT_STREQ(face, "TIMES NEW ROMAN");
    // The first call, without a buffer, returns the size needed. It exceeds the structure because
    // the name strings follow it in the same block.
    UINT need = GetOutlineTextMetricsA(c.dc, 0, nullptr);
    ASSERT_GT(need, sizeof(OUTLINETEXTMETRICA));
    std::vector<uint8_t> buf(need);
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(buf.data());
    ASSERT_EQ(GetOutlineTextMetricsA(c.dc, need, otm), need);
    // The name members are declared as pointers but hold byte offsets from the start of the
    // structure, so they are added to the buffer's address.
    EXPECT_STREQ(reinterpret_cast<const char*>(buf.data() + otm->otmpFamilyName), "Liberation Serif");
    EXPECT_EQ(otm->otmTextMetrics.tmAscent, 21);
    EXPECT_EQ(otm->otmEMSquare, 2048u);
    EXPECT_GT(otm->otmMacAscent, 0);
    LOGFONTA lf;
    EXPECT_EQ(GetObjectA(f, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, -24);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    // Enumeration offers the substituted names.
    int seen = 0;
    EnumFontFamiliesA(c.dc, "Courier New",
                      [](const LOGFONTA* l, const TEXTMETRICA*, DWORD type, LPARAM p) {
                          *reinterpret_cast<int*>(p) += std::strcmp(l->lfFaceName, "Courier New") == 0 &&
                                                        type == TRUETYPE_FONTTYPE;
                          // A non-zero answer continues the enumeration, so a face offered twice
                          // would be counted twice and fail the check for exactly one.
                          return 1;
                      },
                      reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, 1);
}

TEST(GdiText, GoldenLines) {
    struct Line {
        const char* face;
        int height;
    };
    Canvas c(220, 70);
    SetBkMode(c.dc, TRANSPARENT);
    int y = 2;
    for (Line l : {Line{"Arial", -16}, Line{"Times New Roman", -16}, Line{"Courier New", -16}}) {
        HFONT f = font(l.face, l.height);
        SelectObject(c.dc, f);
        TextOutA(c.dc, 2, y, "Quillora: caf\xe9 \x80 5 \x93ok\x94", 20);
        // The lines start at rows 2, 24 and 46; a step of 22 keeps the cells of 16 pixel ems apart
        // and the last within the 70 rows.
        y += 22;
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
    // golden answers an empty string on a match, so a failure prints its description of the
    // difference.
    EXPECT_EQ("", gdi_test::golden(c.dc, {0, 0, 220, 70}, "text-lines"));
}

// Text of several faces, sizes and colours drawn in turns in one dc leaves what each
// leaves drawn alone in a dc of its own: nothing of one font's glyphs or one colour shows
// in another's.
TEST(GdiText, FontsAndColoursInTurnsMatchEachDrawnAlone) {
    struct Draw {
        const char* face;
        int height;
        COLORREF color;
        int x, y;
    };
    // The rows are spaced so that no text reaches the next: the first cell covers rows 2 to 18 and
    // the second starts at 26. The same face returns in other sizes and colours, which would
    // expose glyphs kept under too coarse a key.
    const Draw turns[] = {{"Arial", -16, RGB(0, 0, 0), 2, 2},           {"Times New Roman", -24, RGB(200, 0, 0), 4, 26},
                          {"Arial", -24, RGB(0, 0, 200), 2, 60},        {"Arial", -16, RGB(0, 150, 0), 2, 94},
                          {"Courier New", -13, RGB(90, 0, 90), 3, 118}, {"Times New Roman", -16, RGB(0, 0, 0), 2, 140}};
    const char* text = "Quillora: fine & fair 1996";
    const int n = static_cast<int>(std::strlen(text));
    // Creates and deletes the font on every call, so the second round works with new handles after
    // all other fonts have been used.
    auto draw = [&](HDC dc, const Draw& d) {
        HFONT f = font(d.face, d.height);
        HGDIOBJ old = SelectObject(dc, f);
        SetTextColor(dc, d.color);
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, d.x, d.y, text, n);
        SelectObject(dc, old);
        DeleteObject(f);
    };
    constexpr int W = 320, H = 165;
    Canvas together(W, H);
    for (int round = 0; round < 2; ++round)
        for (const Draw& d : turns) draw(together.dc, d);
    for (const Draw& d : turns) {
        Canvas alone(W, H);
        // Each text drawn twice, as in the turns, so that the edges blend alike.
        draw(alone.dc, d);
        draw(alone.dc, d);
        int differ = 0, ink = 0;
        // Thirty rows hold the tallest text, and the last one, starting at 140, is cut off at the
        // canvas edge of 165.
        for (int y = d.y; y < d.y + 30 && y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const COLORREF a = GetPixel(alone.dc, x, y);
                // Only pixels inked by the lone drawing are compared, so a neighbouring text that
                // falls within the same thirty rows of the shared canvas does not count as a
                // difference.
                if (a == RGB(255, 255, 255)) continue;
                ++ink;
                differ += GetPixel(together.dc, x, y) != a;
            }
        // Without a minimum of ink, a text that drew nothing at all would pass with no
        // differences.
        EXPECT_GT(ink, 50) << d.face << " " << d.height;
        EXPECT_EQ(differ, 0) << d.face << " " << d.height;
    }
}


// Symbol draws with its metric-compatible face and Symbol's characters: "abp" shows alpha,
// beta and pi, pixel for pixel as FreeType renders that face's glyphs of those names,
// unsmoothed, at the em size and advances of the text. Wingdings has no such face: it is a
// face not found, which draws the stand-in's Latin letters.
TEST(GdiText, SymbolDrawsTheGreekLettersOfItsFace) {
    const std::string file = test_support::font_file("Standard Symbols PS");
    ASSERT_FALSE(file.empty()) << "fonts-urw-base35 is not installed";
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0) << file;
    constexpr int kEm = 40, kWidth = 160, kHeight = 60, kBaseline = 44;
    // A width of 0 means the same as the height, giving a 40 pixel em to match the -kEm of the GDI
    // font.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kEm), 0);

    Canvas ours(kWidth, kHeight), theirs(kWidth, kHeight);
    HFONT symbol = CreateFontA(-kEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Symbol");
    HGDIOBJ old = SelectObject(ours.dc, symbol);
    SetTextAlign(ours.dc, TA_BASELINE);
    SetBkMode(ours.dc, TRANSPARENT);
    ASSERT_TRUE(TextOutA(ours.dc, 4, kBaseline, "abp", 3));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(ours.dc, &tm));
    EXPECT_EQ(tm.tmCharSet, SYMBOL_CHARSET);

    int pen = 4;
    for (const char* name : {"alpha", "beta", "pi"}) {
        // Index 0 is FreeType's answer for a name the face does not have, so it must not be
        // rendered as a glyph.
        const FT_UInt index = FT_Get_Name_Index(face, name);
        ASSERT_NE(index, 0u) << name;
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0) << name;
        // The slot belongs to the face and is overwritten by the next load, so bitmap and advance
        // are used up within this pass.
        const FT_GlyphSlot g = face->glyph;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x)
                if ((g->bitmap.buffer[y * g->bitmap.pitch + (x >> 3)] >> (7 - (x & 7))) & 1)
                    SetPixel(theirs.dc, pen + g->bitmap_left + static_cast<int>(x), kBaseline - g->bitmap_top + static_cast<int>(y),
                             RGB(0, 0, 0));
        // Advances are in 64ths of a pixel; adding 32 before the shift rounds to the nearest, so
        // 1632 (25.5 pixels) becomes 26.
        pen += static_cast<int>((g->advance.x + 32) >> 6);
    }
    int inked = 0, differ = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool a = GetPixel(ours.dc, x, y) == RGB(0, 0, 0), b = GetPixel(theirs.dc, x, y) == RGB(0, 0, 0);
            inked += b;
            differ += a != b;
        }
    // Guards against two blank canvases agreeing with each other.
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differ, 0);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32A(ours.dc, "abp", 3, &extent));
    // The pen started at 4, so what remains is the sum of the three rounded advances.
    EXPECT_EQ(extent.cx, pen - 4);

    // A face not found draws the stand-in's letters: Wingdings as Arial does.
    Canvas wingdings(kWidth, kHeight), arial(kWidth, kHeight);
    // The pairs hold pointers because a Canvas cannot be copied.
    for (auto [canvas, name] : {std::pair{&wingdings, "Wingdings"}, std::pair{&arial, "Arial"}}) {
        HFONT f = CreateFontA(-kEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, name);
        HGDIOBJ before = SelectObject(canvas->dc, f);
        TextOutA(canvas->dc, 4, 4, "abp", 3);
        SelectObject(canvas->dc, before);
        DeleteObject(f);
    }
    int same = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) same += GetPixel(wingdings.dc, x, y) == GetPixel(arial.dc, x, y);
    // Every one of the 160 x 60 = 9600 pixels must agree, background included.
    EXPECT_EQ(same, kWidth * kHeight);

    SelectObject(ours.dc, old);
    DeleteObject(symbol);
    // The face goes before the library, since closing the library also destroys the faces still
    // open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
