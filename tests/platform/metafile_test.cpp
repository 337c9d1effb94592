// Metafiles: each kind of record played at two scales gives the pixels of the drawing
// calls it stands for, made directly with the same mapping; damaged files stop.
#include "platform/gdi/metafile.h"
#include "platform/gdi_support.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace win;
using gdi_test::Canvas;

namespace {

// Writes a metafile record by record; parameters are given in stored order.
class MetafileWriter {
  public:
    // The size counts words, two for itself and one for the function, so a record with four
    // parameters says 7. Negative values wrap to 16 bits: -1 is stored as 0xFFFF.
    MetafileWriter& record(WORD function, std::initializer_list<int> words) {
        put32(static_cast<uint32_t>(3 + words.size()));
        put16(function);
        for (int w : words) put16(static_cast<uint16_t>(w));
        return *this;
    }
    // Lays a record out as record() does, but from a vector, which lets a case append a whole DIB
    // to its parameters.
    MetafileWriter& raw(WORD function, const std::vector<uint16_t>& words) {
        put32(static_cast<uint32_t>(3 + words.size()));
        put16(function);
        for (uint16_t w : words) put16(w);
        return *this;
    }
    // Call it once and last: it appends the three-word end record to the body, then puts the
    // 18-byte header in front. The header holds type 1, its own length of 9 words, version 0x0300,
    // the file's size in words and the object count, of which one byte is written; the other
    // fields stay zero.
    std::vector<BYTE> finish(WORD objects) {
        record(0, {});
        std::vector<BYTE> out(18 + body_.size(), 0);
        std::copy(body_.begin(), body_.end(), out.begin() + 18);
        out[0] = 1;
        out[2] = 9;
        out[5] = 3;
        const uint32_t words = static_cast<uint32_t>((18 + body_.size()) / 2);
        for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<BYTE>(words >> (8 * i));
        out[10] = static_cast<BYTE>(objects);
        return out;
    }

  private:
    void put16(uint16_t v) {
        body_.push_back(static_cast<BYTE>(v));
        body_.push_back(static_cast<BYTE>(v >> 8));
    }
    // Low word first, and put16 writes the low byte first, so the whole value is little-endian.
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(v));
        put16(static_cast<uint16_t>(v >> 16));
    }
    std::vector<BYTE> body_;
};

// A colour as the two words records store it.
int lo(COLORREF c) { return static_cast<int>(c & 0xFFFF); }
// RGB keeps red in the lowest byte, so red splits into 255 and 0, and blue, 0xFF0000, into 0 and
// 255.
int hi(COLORREF c) { return static_cast<int>(c >> 16); }

const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 160, 0);

// The window the metafiles draw in: 100 x 80 units.
MetafileWriter start() {
    MetafileWriter w;
    // Parameters are stored in the reverse of the call's order: the extent is height 80, then
    // width 100.
    w.record(0x020B, {0, 0}).record(0x020C, {80, 100});
    return w;
}

// Selects a red pen of width 2 and a blue brush as objects 0 and 1.
MetafileWriter& pen_and_brush(MetafileWriter& w) {
    // A created object takes the lowest free slot, so the pen gets 0 and the brush 1 only if no
    // object was created before them. Creating does not select; the two 0x012D records do, by slot
    // number.
    w.record(0x02FA, {0, 2, 0, lo(red), hi(red)}).record(0x02FC, {0, lo(blue), hi(blue), 0});
    return w.record(0x012D, {0}).record(0x012D, {1});
}
void direct_pen_and_brush(HDC dc) {
    // Neither object is deleted here: the test fetches them from the context after the case's
    // calls and deletes them once they are deselected.
    SelectObject(dc, CreatePen(PS_SOLID, 2, red));
    SelectObject(dc, CreateSolidBrush(blue));
}

// A 2 x 2 bottom-up 24-bit DIB: red, green / blue, white.
std::vector<uint16_t> dib_words() {
    // Two 3-byte pixels take 6 bytes, padded to 8 because DIB rows end on a four-byte boundary.
    // Two rows and the 40-byte header make 56 bytes, or 28 words.
    std::vector<BYTE> d(40 + 16, 0);
    d[0] = 40;
    d[4] = 2;
    d[8] = 2;
    d[12] = 1;
    d[14] = 24;
    // A positive height means the bottom row comes first, and each pixel is stored blue, green,
    // red: 255, 0, 0 is the blue pixel at the lower left.
    const BYTE rows[16] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 160, 0, 0};
    std::copy(rows, rows + 16, d.begin() + 40);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < d.size(); i += 2) words.push_back(static_cast<uint16_t>(d[i] | d[i + 1] << 8));
    return words;
}

// Both functions must describe the same drawing: a change to the records needs the matching change
// to the calls.
struct MetafileCase {
    const char* what;
    std::function<std::vector<BYTE>()> metafile;
    std::function<void(HDC)> direct;
};

const std::vector<MetafileCase>& cases() {
    static const std::vector<MetafileCase> list = {
        {"rectangle with a pen and a brush",
         [] { MetafileWriter w = start(); return pen_and_brush(w).record(0x041B, {60, 70, 10, 8}).finish(2); },
         [](HDC dc) { direct_pen_and_brush(dc); Rectangle(dc, 8, 10, 70, 60); }},
        {"ellipse and rounded rectangle",
         [] {
             MetafileWriter w = start();
             // The box is stored as bottom, right, top, left; the rounded rectangle puts its
             // corner height 12 and width 16 before that.
             return pen_and_brush(w).record(0x0418, {40, 45, 5, 5}).record(0x061C, {12, 16, 75, 95, 45, 50}).finish(2);
         },
         [](HDC dc) { direct_pen_and_brush(dc); Ellipse(dc, 5, 5, 45, 40); RoundRect(dc, 50, 45, 95, 75, 16, 12); }},
        {"arc, pie and chord",
         [] {
             MetafileWriter w = start();
             // All eight arguments are reversed, so the arc's words read backwards are the Arc
             // call below: 5, 5, 30, 35, 0, 30, 20, 0.
             return pen_and_brush(w)
                 .record(0x0817, {0, 20, 30, 0, 35, 30, 5, 5})
                 .record(0x081A, {40, 40, 40, 90, 75, 95, 40, 50})
                 .record(0x0830, {70, 0, 50, 30, 78, 45, 45, 5})
                 .finish(2);
         },
         [](HDC dc) {
             direct_pen_and_brush(dc);
             Arc(dc, 5, 5, 30, 35, 0, 30, 20, 0);
             Pie(dc, 50, 40, 95, 75, 90, 40, 40, 40);
             Chord(dc, 5, 45, 45, 78, 30, 50, 0, 70);
         }},
        {"polygon, polyline and polypolygon in winding mode",
         [] {
             MetafileWriter w = start();
             // Point lists are not reversed: a count comes first, then x before y. The polypolygon
             // gives the number of polygons, 2, then the size of each, 3 and 3, then all the
             // points.
             return pen_and_brush(w)
                 .record(0x0106, {2})
                 .record(0x0324, {3, 5, 5, 40, 10, 20, 35})
                 .record(0x0325, {3, 50, 5, 95, 20, 60, 35})
                 .record(0x0538, {2, 3, 3, 10, 45, 40, 50, 20, 75, 50, 45, 90, 50, 70, 75})
                 .finish(2);
         },
         [](HDC dc) {
             direct_pen_and_brush(dc);
             SetPolyFillMode(dc, WINDING);
             const POINT tri[] = {{5, 5}, {40, 10}, {20, 35}};
             Polygon(dc, tri, 3);
             const POINT line[] = {{50, 5}, {95, 20}, {60, 35}};
             Polyline(dc, line, 3);
             const POINT both[] = {{10, 45}, {40, 50}, {20, 75}, {50, 45}, {90, 50}, {70, 75}};
             const INT counts[] = {3, 3};
             PolyPolygon(dc, both, counts, 2);
         }},
        {"lines, pixels, the raster operation and pattern fills",
         [] {
             MetafileWriter w = start();
             // Raster operations are split low word first. The 0x0940 and 0x0B41 records carry no
             // bitmap here, so they are plain pattern fills, and their source fields are zero.
             return pen_and_brush(w)
                 .record(0x0214, {10, 5})
                 .record(0x0213, {70, 90})
                 .record(0x0104, {R2_NOT})
                 .record(0x0213, {10, 90})
                 .record(0x041F, {lo(green), hi(green), 40, 50})
                 .record(0x061D, {static_cast<int>(PATCOPY & 0xFFFF), static_cast<int>(PATCOPY >> 16), 20, 30, 50, 10})
                 .record(0x0940, {static_cast<int>(PATCOPY & 0xFFFF), static_cast<int>(PATCOPY >> 16), 0, 0, 0, 10, 15,
                                  5, 60})
                 .record(0x0B41, {static_cast<int>(PATCOPY & 0xFFFF), static_cast<int>(PATCOPY >> 16), 0, 0, 0, 0, 0,
                                  12, 20, 30, 70})
                 .finish(2);
         },
         [](HDC dc) {
             direct_pen_and_brush(dc);
             MoveToEx(dc, 5, 10, nullptr);
             LineTo(dc, 90, 70);
             SetROP2(dc, R2_NOT);
             // Starts at (90, 70), where the first line left the current position, and inverts the
             // pixels it crosses instead of using the pen's red.
             LineTo(dc, 90, 10);
             SetPixel(dc, 50, 40, green);
             PatBlt(dc, 10, 50, 30, 20, PATCOPY);
             PatBlt(dc, 60, 5, 15, 10, PATCOPY);
             PatBlt(dc, 70, 30, 20, 12, PATCOPY);
         }},
        {"text in a font, colours and modes",
         [] {
             MetafileWriter w = start();
             w.record(0x0209, {lo(red), hi(red)}).record(0x0201, {lo(green), hi(green)}).record(0x0102, {OPAQUE});
             // Font: height -20, weight 700, "Arial".
             w.raw(0x02FB, {static_cast<uint16_t>(-20), 0, 0, 0, 700, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8,
                            'l', 0});
             // The font is the only object this file creates, so it has slot 0 and finish() is
             // told 1.
             w.record(0x012D, {0});
             // The text stands between its length and the position, y before x, two characters to
             // a word with the first in the low byte.
             w.record(0x0521, {4, 'Q' | 'u' << 8, 'i' | 'l' << 8, 20, 5});
             // Here the position comes first and the rectangle is in left, top, right, bottom
             // order. The odd third character fills its word with a zero byte.
             w.raw(0x0A32, {50, 10, 3, ETO_OPAQUE, 10, 45, 60, 75, 'a' | 'b' << 8, 'c'});
             return w.finish(1);
         },
         [](HDC dc) {
             SetTextColor(dc, red);
             SetBkColor(dc, green);
             SetBkMode(dc, OPAQUE);
             LOGFONTA f{};
             f.lfHeight = -20;
             f.lfWeight = 700;
             std::strcpy(f.lfFaceName, "Arial");
             SelectObject(dc, CreateFontIndirectA(&f));
             TextOutA(dc, 5, 20, "Quil", 4);
             const RECT r{10, 45, 60, 75};
             ExtTextOutA(dc, 10, 50, ETO_OPAQUE, &r, "abc", 3, nullptr);
         }},
        {"clipping inside a saved state",
         [] {
             MetafileWriter w = start();
             // The pen and brush are selected before the save, so the restore does not take them
             // away from the ellipse.
             pen_and_brush(w).record(0x001E, {}).record(0x0416, {50, 60, 20, 10}).record(0x0415, {40, 40, 30, 30});
             return w.record(0x041B, {70, 90, 5, 5}).record(0x0127, {-1}).record(0x0418, {78, 95, 60, 70}).finish(2);
         },
         [](HDC dc) {
             direct_pen_and_brush(dc);
             const int saved = SaveDC(dc);
             IntersectClipRect(dc, 10, 20, 60, 50);
             ExcludeClipRect(dc, 30, 30, 40, 40);
             Rectangle(dc, 5, 5, 90, 70);
             RestoreDC(dc, saved);
             // This box lies wholly outside the clip rectangle of (10, 20) to (60, 50), so it
             // shows only if the restore has lifted the clipping.
             Ellipse(dc, 70, 60, 95, 78);
         }},
        {"device-independent bitmaps stretched and copied",
         [] {
             MetafileWriter w = start();
             // Both source sizes and target sizes are height before width; the DIB, header and
             // pixels together, follows the last parameter.
             std::vector<uint16_t> a = {static_cast<uint16_t>(SRCCOPY & 0xFFFF), static_cast<uint16_t>(SRCCOPY >> 16),
                                        DIB_RGB_COLORS, 2, 2, 0, 0, 40, 50, 5, 5};
             std::vector<uint16_t> dib = dib_words();
             a.insert(a.end(), dib.begin(), dib.end());
             w.raw(0x0F43, a);
             // With a bitmap this record has eight words before the DIB; the form without one,
             // used for the pattern fill above, has an extra zero word before the height.
             std::vector<uint16_t> b = {static_cast<uint16_t>(SRCCOPY & 0xFFFF), static_cast<uint16_t>(SRCCOPY >> 16),
                                        0, 0, 2, 2, 60, 70};
             b.insert(b.end(), dib.begin(), dib.end());
             w.raw(0x0940, b);
             return w.finish(0);
         },
         [](HDC dc) {
             const std::vector<uint16_t> words = dib_words();
             // The words are only two-byte aligned, while BITMAPINFO has four-byte fields, so the
             // 56 bytes are copied into 14 aligned 32-bit values before the cast.
             std::vector<uint32_t> aligned(words.size() / 2);
             std::memcpy(aligned.data(), words.data(), aligned.size() * 4);
             const auto* info = reinterpret_cast<const BITMAPINFO*>(aligned.data());
             // A 24-bit DIB has no colour table, so its pixels start right after the 40-byte
             // header.
             const BYTE* bits = reinterpret_cast<const BYTE*>(aligned.data()) + 40;
             StretchDIBits(dc, 5, 5, 50, 40, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY);
             // Equal source and target sizes still stretch under a scaled mapping, since the
             // target is in window units.
             StretchDIBits(dc, 70, 60, 2, 2, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY);
         }},
    };
    return list;
}

// Maps the 100 x 80 window onto the canvas.
void map(HDC dc, int width, int height) {
    // The mode must be set first, because extents are ignored in MM_TEXT. On a canvas 173 wide, x
    // = 50 then falls at 50 * 173 / 100 = 86.5.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 100, 80, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
}

std::vector<uint32_t> pixels(const Canvas& c) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = c.width;
    // A negative height asks for the top row first; at 32 bits a pixel the rows need no padding,
    // so one value per pixel is enough.
    info.bmiHeader.biHeight = -c.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> out(static_cast<size_t>(c.width * c.height));
    EXPECT_EQ(GetDIBits(c.dc, c.bitmap, 0, static_cast<UINT>(c.height), out.data(), &info, DIB_RGB_COLORS), c.height);
    return out;
}

} // namespace

// Each case is loaded once and played on a fresh canvas per scale, beside a second canvas drawn by
// direct calls, and the two are compared pixel by pixel.
TEST(Metafile, EveryRecordDrawsAsItsCallsAtTwoScales) {
    for (const MetafileCase& c : cases()) {
        const std::vector<BYTE> bits = c.metafile();
        HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
        ASSERT_NE(mf, nullptr) << c.what;
        // The first scale is one pixel a unit; the second stretches x by 1.73 and y by 1.2125, so
        // rounding and unequal axes are tested too.
        for (const SIZE scale : {SIZE{100, 80}, SIZE{173, 97}}) {
            Canvas played(scale.cx, scale.cy), direct(scale.cx, scale.cy);
            const std::vector<uint32_t> blank = pixels(played);
            map(played.dc, scale.cx, scale.cy);
            EXPECT_TRUE(PlayMetaFile(played.dc, mf)) << c.what;
            map(direct.dc, scale.cx, scale.cy);
            const int saved = SaveDC(direct.dc);
            c.direct(direct.dc);
            // These must be read before RestoreDC, which puts the earlier objects back and would
            // lose the only handles to the new ones.
            HGDIOBJ pen = GetCurrentObject(direct.dc, OBJ_PEN), brush = GetCurrentObject(direct.dc, OBJ_BRUSH),
                    font = GetCurrentObject(direct.dc, OBJ_FONT);
            RestoreDC(direct.dc, saved);
            // A case that selected no pen, brush or font leaves a stock object here, which
            // DeleteObject leaves alone.
            for (HGDIOBJ o : {pen, brush, font}) DeleteObject(o);
            const std::vector<uint32_t> got = pixels(played);
            // Without this, a case that drew nothing on either canvas would pass the comparison.
            EXPECT_NE(got, blank) << c.what;
            EXPECT_TRUE(got == pixels(direct)) << c.what << " at " << scale.cx << " x " << scale.cy;
            // Playing keeps the context's own state.
            EXPECT_EQ(GetMapMode(played.dc), MM_ANISOTROPIC);
            // The text case sets red during playback, so black here shows that the colour was put
            // back.
            EXPECT_EQ(GetTextColor(played.dc), RGB(0, 0, 0)) << c.what;
        }
        EXPECT_TRUE(DeleteMetaFile(mf));
        // The first call ended the handle's life, so a second one has to fail.
        EXPECT_FALSE(DeleteMetaFile(mf));
    }
}

TEST(Metafile, UnknownRecordsAreSkippedAndDamagedOnesEndPlayback) {
    MetafileWriter w = start();
    // The rectangle follows the unknown record, so it is drawn only if playback steps over that
    // record by its size, 6 words.
    pen_and_brush(w).raw(0x0626, {1, 2, 3}).record(0x041B, {40, 50, 10, 10});
    std::vector<BYTE> bits = w.record(0x0418, {70, 95, 45, 55}).finish(2);
    // The ellipse's record claims more words than the file has.
    const size_t ellipse = bits.size() - 6 - 14;
    // The end record takes the last 6 bytes and the ellipse's 7 words the 14 before them, so this
    // is the low byte of its size: 7 becomes 255 words, or 510 bytes, with 20 left in the file.
    bits[ellipse] = 0xFF;
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
    // Loading accepts the file; the bad size comes to light only in playback.
    ASSERT_NE(mf, nullptr);
    Canvas c(100, 80);
    EXPECT_FALSE(PlayMetaFile(c.dc, mf));
    // What was drawn before the damaged record stays, though PlayMetaFile reports failure.
    EXPECT_EQ(GetPixel(c.dc, 30, 25), blue);   // inside the rectangle
    EXPECT_EQ(GetPixel(c.dc, 75, 57), RGB(255, 255, 255));  // where the ellipse was not drawn
    DeleteMetaFile(mf);

    // The first word is 7 where finish() writes 1.
    const BYTE not_a_metafile[18] = {7, 0, 9, 0, 0, 3};
    EXPECT_EQ(SetMetaFileBitsEx(sizeof not_a_metafile, not_a_metafile), nullptr);
    // Four bytes are fewer than the 18 of the header, however valid they are.
    EXPECT_EQ(SetMetaFileBitsEx(4, bits.data()), nullptr);
    EXPECT_FALSE(PlayMetaFile(c.dc, nullptr));
}
