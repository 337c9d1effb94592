// Device-independent bitmaps: every depth and compression, bottom-up and top-down rows,
// run-length round trips, DIB sections and damaged input.
#include "gdi_support.h"
#include "platform/gdi/gdi_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace win;
using gdi_test::Canvas;
using gdi_test::kBlue;
using gdi_test::kRed;
using gdi_test::kWhite;

namespace {

// A BITMAPINFO with room for a full colour table or the bitfield masks.
struct Info {
    alignas(8) uint8_t bytes[40 + 256 * 4 + 12] = {};
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(bytes); }
};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

Info make_info(int w, int h, int bpp, DWORD comp, const std::vector<COLORREF>& table,
               const std::vector<uint32_t>& masks = {}, DWORD size_image = 0) {
    Info info;
    uint8_t* p = info.bytes;
    put32(p, 40);
    put32(p + 4, static_cast<uint32_t>(w));
    put32(p + 8, static_cast<uint32_t>(h));
    put16(p + 12, 1);
    put16(p + 14, static_cast<uint32_t>(bpp));
    put32(p + 16, comp);
    put32(p + 20, size_image);
    put32(p + 32, static_cast<uint32_t>(table.size()));
    uint8_t* q = p + 40;
    for (uint32_t m : masks) {
        put32(q, m);
        q += 4;
    }
    for (COLORREF c : table) {
        q[0] = GetBValue(c);
        q[1] = GetGValue(c);
        q[2] = GetRValue(c);
        q += 4;
    }
    return info;
}

const COLORREF kGreen = RGB(0, 255, 0);

// Draws a 2 x 2 DIB and answers its pixels: top-left, top-right, bottom-left, bottom-right.
std::vector<COLORREF> draw2x2(Info& info, const std::vector<uint8_t>& bits) {
    Canvas c(4, 4);
    int h = std::abs(info.get()->bmiHeader.biHeight);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), info.get(), DIB_RGB_COLORS, SRCCOPY), h);
    return {GetPixel(c.dc, 0, 0), GetPixel(c.dc, 1, 0), GetPixel(c.dc, 0, 1), GetPixel(c.dc, 1, 1)};
}

} // namespace

TEST(GdiDib, EachDepthDecodes) {
    // Stored rows run bottom-up: the first row is the bottom one. Each row is padded to 4 bytes.
    struct Case {
        const char* name;
        Info info;
        std::vector<uint8_t> bits;
        std::vector<COLORREF> want{kRed, kGreen, kBlue, kWhite};  // top-left, top-right, bottom-left, bottom-right
    };
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    std::vector<Case> cases;
    cases.push_back({"1", make_info(2, 2, 1, BI_RGB, {kRed, kBlue}), {0x40, 0, 0, 0, 0x80, 0, 0, 0},
                     {kBlue, kRed, kRed, kBlue}});
    cases.push_back({"4", make_info(2, 2, 4, BI_RGB, four), {0x23, 0, 0, 0, 0x01, 0, 0, 0}});
    cases.push_back({"8", make_info(2, 2, 8, BI_RGB, four), {2, 3, 0, 0, 0, 1, 0, 0}});
    // 16 bits default to 5-5-5.
    cases.push_back({"16", make_info(2, 2, 16, BI_RGB, {}), {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}});
    cases.push_back({"16-565", make_info(2, 2, 16, BI_BITFIELDS, {}, {0xF800, 0x07E0, 0x001F}),
                     {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}});
    cases.push_back({"24", make_info(2, 2, 24, BI_RGB, {}), {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}});
    cases.push_back({"32", make_info(2, 2, 32, BI_RGB, {}),
                     {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}});
    cases.push_back({"32-bitfields", make_info(2, 2, 32, BI_BITFIELDS, {}, {0x000000FF, 0x0000FF00, 0x00FF0000}),
                     {0, 0, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0}});
    for (Case& c : cases) {
        EXPECT_EQ(draw2x2(c.info, c.bits), c.want) << c.name;
    }
}

TEST(GdiDib, TopDownRowsAndSourceRectangles) {
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    Info up = make_info(2, 2, 8, BI_RGB, four);
    Info down = make_info(2, -2, 8, BI_RGB, four);
    std::vector<uint8_t> bits{2, 3, 0, 0, 0, 1, 0, 0};
    std::vector<uint8_t> flipped{0, 1, 0, 0, 2, 3, 0, 0};
    EXPECT_EQ(draw2x2(up, bits), draw2x2(down, flipped));
    // A source rectangle counts rows from the bottom of the image, of a top-down DIB too:
    // (0, 0, 1, 1) is its bottom-left pixel.
    Canvas c(4, 4);
    StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 1, 1, bits.data(), up.get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), kBlue);
    StretchDIBits(c.dc, 0, 0, 2, 2, 0, 1, 1, 1, flipped.data(), down.get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), kRed);
    StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 1, 1, flipped.data(), down.get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), kBlue);
    SetDIBitsToDevice(c.dc, 2, 2, 2, 2, 0, 0, 0, 2, bits.data(), up.get(), DIB_RGB_COLORS);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), kRed);
    EXPECT_EQ(GetPixel(c.dc, 3, 3), kWhite);
}

// 32-bit rows drawn one to one onto a true-colour bitmap, in either row order, clipped at
// the left edge: the colours arrive and the unused fourth byte is stored as 0.
TEST(GdiDib, ThirtyTwoBitRowsCopyWithoutTheirUnusedByte) {
    const std::vector<std::string> top_rows{"RGBWR", "GBWRG"};
    const std::map<char, COLORREF> colours{{'R', kRed}, {'G', kGreen}, {'B', kBlue}, {'W', kWhite}};
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        Info info = make_info(5, top_down ? -2 : 2, 32, BI_RGB, {});
        std::vector<uint8_t> bits;
        for (int r = 0; r < 2; ++r)
            for (char ch : top_rows[static_cast<size_t>(top_down ? r : 1 - r)]) {
                const COLORREF c = colours.at(ch);
                bits.insert(bits.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0xAB});
            }
        Canvas c(8, 4);
        const RECT all{0, 0, 8, 4};
        FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ASSERT_EQ(StretchDIBits(c.dc, -1, 1, 5, 2, 0, 0, 5, 2, bits.data(), info.get(), DIB_RGB_COLORS, SRCCOPY), 2);
        EXPECT_EQ(gdi_test::picture(c.dc, {0, 0, 8, 4}, {{0, '.'}, {kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kWhite, 'W'}}),
                  (std::vector<std::string>{"........", "GBWR....", "BWRG....", "........"}));
        const gdi::Surface s = gdi::bitmap_surface(*gdi::bitmap_get(c.bitmap));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(s.row(y)[x * 4 + 3], 0) << x << "," << y;
    }
}

TEST(GdiDib, Rle8AndRle4Decode) {
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    // Bottom row: four pixels of 1; top row: absolute 2 3 2, then one 0.
    std::vector<uint8_t> rle8{4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 0, 0, 1};
    Info i8 = make_info(4, 2, 8, BI_RLE8, four, {}, static_cast<DWORD>(rle8.size()));
    Canvas c(4, 2);
    ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 4, 2, 0, 0, 4, 2, rle8.data(), i8.get(), DIB_RGB_COLORS, SRCCOPY), 2);
    std::vector<COLORREF> want{kBlue, kWhite, kBlue, kRed, kGreen, kGreen, kGreen, kGreen};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetPixel(c.dc, i % 4, i / 4), want[static_cast<size_t>(i)]) << i;
    // RLE4: a run alternates the two nibbles; an absolute run holds nibbles.
    std::vector<uint8_t> rle4{4, 0x12, 0, 0, 0, 4, 0x32, 0x10, 0, 1};
    Info i4 = make_info(4, 2, 4, BI_RLE4, four, {}, static_cast<DWORD>(rle4.size()));
    Canvas d(4, 2);
    ASSERT_EQ(StretchDIBits(d.dc, 0, 0, 4, 2, 0, 0, 4, 2, rle4.data(), i4.get(), DIB_RGB_COLORS, SRCCOPY), 2);
    std::vector<COLORREF> want4{kWhite, kBlue, kGreen, kRed, kGreen, kBlue, kGreen, kBlue};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetPixel(d.dc, i % 4, i / 4), want4[static_cast<size_t>(i)]) << i;
}

TEST(GdiDib, RleDeltaLeavesPixelsAlone) {
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    // One red pixel, skip two, one more red, end of bitmap.
    std::vector<uint8_t> rle{1, 0, 0, 2, 2, 0, 1, 0, 0, 1};
    Info info = make_info(4, 1, 8, BI_RLE8, four, {}, static_cast<DWORD>(rle.size()));
    Canvas c(4, 1);
    SetDIBitsToDevice(c.dc, 0, 0, 4, 1, 0, 0, 0, 1, rle.data(), info.get(), DIB_RGB_COLORS);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 2, 0), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 3, 0), kRed);
}

TEST(GdiDib, RleEncodeDecodeRoundTrip) {
    for (int bpp : {8, 4}) {
        Canvas src(23, 7);
        // Runs, single pixels and absolute stretches in the colours of the reduction tables.
        const COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 255, 0)};
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 23; ++x) {
                int k = (y % 2) ? (x / 5) % 5 : (x * 7 + y) % 5;
                SetPixel(src.dc, x, y, colours[k]);
            }
        Info info;
        BITMAPINFO* bi = info.get();
        bi->bmiHeader.biSize = 40;
        bi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
        bi->bmiHeader.biCompression = bpp == 8 ? BI_RLE8 : BI_RLE4;
        bi->bmiHeader.biHeight = 7;
        ASSERT_EQ(GetDIBits(src.dc, src.bitmap, 0, 7, nullptr, bi, DIB_RGB_COLORS), 7);
        std::vector<uint8_t> bits(bi->bmiHeader.biSizeImage);
        ASSERT_GT(bits.size(), 0u);
        ASSERT_EQ(GetDIBits(src.dc, src.bitmap, 0, 7, bits.data(), bi, DIB_RGB_COLORS), 7);
        EXPECT_LT(bits.size(), static_cast<size_t>(23 * 7 * bpp / 8 + 7 * 4));
        Canvas dst(23, 7);
        ASSERT_EQ(SetDIBits(dst.dc, dst.bitmap, 0, 7, bits.data(), bi, DIB_RGB_COLORS), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(GetPixel(dst.dc, x, y), GetPixel(src.dc, x, y)) << bpp << " at " << x << "," << y;
    }
}

TEST(GdiDib, GetDIBitsReducesColours) {
    Canvas c(3, 1);
    SetPixel(c.dc, 0, 0, RGB(250, 5, 5));
    SetPixel(c.dc, 1, 0, RGB(10, 10, 10));
    SetPixel(c.dc, 2, 0, RGB(240, 240, 240));
    Info info;
    BITMAPINFO* bi = info.get();
    bi->bmiHeader.biSize = 40;
    bi->bmiHeader.biBitCount = 1;
    bi->bmiHeader.biHeight = 1;
    uint8_t bits[16] = {};
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 1, bits, bi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bits[0], 0x20);
    bi->bmiHeader.biBitCount = 4;
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 1, bits, bi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bits[0], 0x90);  // bright red, black
    EXPECT_EQ(bits[1] >> 4, 15);
    bi->bmiHeader.biBitCount = 24;
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 1, bits, bi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bits[0], 5);
    EXPECT_EQ(bits[2], 250);
    // A table of fewer entries than the depth allows is filled no further.
    std::memset(info.bytes + 40, 0xAB, 256 * 4);
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biClrUsed = 16;
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 1, bits, bi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(info.bytes[40 + 16 * 4], 0xAB);
    EXPECT_EQ(bi->bmiHeader.biClrUsed, 16u);
    EXPECT_LT(bits[0], 16);
    // Asking for the header alone.
    Info head;
    head.get()->bmiHeader.biSize = 40;
    ASSERT_NE(GetDIBits(c.dc, c.bitmap, 0, 1, nullptr, head.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(head.get()->bmiHeader.biWidth, 3);
    EXPECT_EQ(head.get()->bmiHeader.biBitCount, 32);
}

// GetDIBits counts a band's scan lines from the bottom of the bitmap in either row order and
// stores them in the order asked for.
TEST(GdiDib, GetDIBitsBandsCountFromTheBottomInEitherOrder) {
    Canvas c(1, 5);
    const COLORREF rows[5] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0), RGB(50, 0, 0)};
    for (int y = 0; y < 5; ++y) SetPixel(c.dc, 0, y, rows[y]);
    SelectObject(c.dc, c.old);
    struct Case {
        int height;
        UINT start, scans;
        int answer;
        std::vector<int> reds;  // the red of each stored row
    };
    for (const Case& t : {Case{5, 1, 3, 3, {40, 30, 20}}, Case{-5, 1, 3, 3, {20, 30, 40}},
                          Case{5, 3, 9, 2, {20, 10}}, Case{-5, 3, 9, 2, {10, 20}}, Case{-5, 0, 2, 2, {40, 50}}}) {
        SCOPED_TRACE(testing::Message() << t.height << " " << t.start << " " << t.scans);
        Info info;
        BITMAPINFO* bi = info.get();
        bi->bmiHeader.biSize = 40;
        bi->bmiHeader.biWidth = 1;
        bi->bmiHeader.biHeight = t.height;
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = 32;
        uint8_t bits[5 * 4] = {};
        ASSERT_EQ(GetDIBits(c.dc, c.bitmap, t.start, t.scans, bits, bi, DIB_RGB_COLORS), t.answer);
        for (size_t i = 0; i < t.reds.size(); ++i) EXPECT_EQ(bits[i * 4 + 2], t.reds[i]) << "row " << i;
    }
    SelectObject(c.dc, c.bitmap);
}

// SetDIBits places a band of a top-down DIB by the same count from the bottom: its first
// stored row is the band's top scan line.
TEST(GdiDib, SetDIBitsBandsOfATopDownDibCountFromTheBottom) {
    for (UINT start : {0u, 1u, 3u}) {
        SCOPED_TRACE(start);
        Canvas c(1, 5);
        SelectObject(c.dc, c.old);
        Info info = make_info(1, -5, 32, BI_RGB, {});
        const uint8_t bits[8] = {0, 0, 100, 0, 0, 0, 200, 0};  // red 100 above red 200
        ASSERT_EQ(SetDIBits(c.dc, c.bitmap, start, 2, bits, info.get(), DIB_RGB_COLORS), 2);
        SelectObject(c.dc, c.bitmap);
        const int top = 5 - static_cast<int>(start) - 2;
        for (int y = 0; y < 5; ++y) {
            COLORREF want = y == top ? RGB(100, 0, 0) : y == top + 1 ? RGB(200, 0, 0) : RGB(255, 255, 255);
            EXPECT_EQ(GetPixel(c.dc, 0, y), want) << "row " << y;
        }
    }
}

TEST(GdiDib, DibSectionBitsAreTheImage) {
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    Info info = make_info(4, 2, 8, BI_RGB, four);
    void* bits = nullptr;
    HDC screen_dc = GetDC(nullptr);
    HBITMAP dib = CreateDIBSection(screen_dc, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    uint8_t* p = static_cast<uint8_t*>(bits);
    p[0] = 1;      // bottom-left
    p[4 + 3] = 2;  // top-right
    HDC mem = CreateCompatibleDC(screen_dc);
    HGDIOBJ old = SelectObject(mem, dib);
    Canvas c(4, 2);
    BitBlt(c.dc, 0, 0, 4, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 0, 1), kGreen);
    EXPECT_EQ(GetPixel(c.dc, 3, 0), kBlue);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kRed);
    // Drawing into the section changes its bits.
    SetPixel(mem, 0, 0, kWhite);
    EXPECT_EQ(p[4], 3);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(dib, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidthBytes, 4);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen_dc);
}

// GetObjectA of a DIB section: the BITMAP alone when the room is smaller than a DIBSECTION,
// else the header as created (a top-down height stays negative) with its image size and
// the colour masks of the depths above 8 bits.
// A DIB section's object: its header as an upright DIB of its size, with its whole colour
// table counted; 16-bit sections always describe their bit fields, 32-bit ones only when
// they were made with them.
TEST(GdiDib, DibSectionObjectAnswersItsHeader) {
    struct Case {
        int width, height, bpp;
        DWORD comp;
        std::vector<uint32_t> masks;
        LONG stride;
        DWORD answered_comp;
        DWORD fields[3];
        DWORD colors;
    };
    const Case cases[] = {
        {5, 3, 1, BI_RGB, {}, 4, BI_RGB, {0, 0, 0}, 2},
        {5, -3, 4, BI_RGB, {}, 4, BI_RGB, {0, 0, 0}, 16},
        {5, 3, 8, BI_RGB, {}, 8, BI_RGB, {0, 0, 0}, 256},
        {5, -3, 16, BI_RGB, {}, 12, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 0},
        {5, 3, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 12, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0},
        {5, 3, 24, BI_RGB, {}, 16, BI_RGB, {0, 0, 0}, 0},
        {5, -3, 32, BI_RGB, {}, 20, BI_RGB, {0, 0, 0}, 0},
        {5, -3, 32, BI_BITFIELDS, {0xFF0000, 0x00FF00, 0x0000FF}, 20, BI_BITFIELDS, {0xFF0000, 0x00FF00, 0x0000FF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        std::vector<COLORREF> table;
        if (c.bpp <= 8) table.assign(2, kWhite);
        Info info = make_info(c.width, c.height, c.bpp, c.comp, table, c.masks);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(GetObjectA(dib, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
        DIBSECTION ds;
        std::memset(&ds, 0xAB, sizeof ds);
        ASSERT_EQ(GetObjectA(dib, sizeof(ds) - 1, &ds), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(ds.dsBmih.biSize, 0xABABABABu);
        ASSERT_EQ(GetObjectA(dib, sizeof(ds) + 8, &ds), static_cast<int>(sizeof(ds)));
        EXPECT_EQ(ds.dsBm.bmWidth, c.width);
        EXPECT_EQ(ds.dsBm.bmHeight, std::abs(c.height));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biSize, 40u);
        EXPECT_EQ(ds.dsBmih.biWidth, c.width);
        EXPECT_EQ(ds.dsBmih.biHeight, std::abs(c.height));
        EXPECT_EQ(ds.dsBmih.biBitCount, c.bpp);
        EXPECT_EQ(ds.dsBmih.biCompression, c.answered_comp);
        EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(c.stride * std::abs(c.height)));
        EXPECT_EQ(ds.dsBmih.biClrUsed, c.colors);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ds.dsBitfields[i], c.fields[i]) << i;
        EXPECT_EQ(ds.dshSection, nullptr);
        EXPECT_EQ(ds.dsOffset, 0u);
        DeleteObject(dib);
    }
    // A bitmap that is no DIB section answers a BITMAP without bits, whatever the room.
    HBITMAP plain = CreateBitmap(5, 3, 1, 1, nullptr);
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectA(plain, sizeof(ds), &ds), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(ds.dsBm.bmBits, nullptr);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 2);
    DeleteObject(plain);
}

// A colour table of palette indices takes the entries of the DC's logical palette, whatever
// the table's own length; an index past the palette wraps round to its start.
TEST(GdiDib, PaletteRelativeColourTable) {
    struct Case {
        int count;                    // the table's length (biClrUsed)
        std::vector<uint16_t> table;  // its indices
        COLORREF left, right;         // what pixels 0 and 1 show
    };
    const COLORREF kBlack = RGB(0, 0, 0);
    const Case cases[] = {
        {2, {0, 1}, kRed, kGreen},      {3, {2, 1, 0}, kBlue, kGreen}, {3, {5, 3, 0}, kBlue, kRed},
        {2, {2, 1}, kBlue, kGreen},     {2, {3, 4}, kRed, kGreen},      {1, {2}, kBlue, kBlack},
        {0, {2, 1}, kBlue, kGreen},     {0, {65535, 4}, kRed, kGreen},
    };
    HPALETTE pal = gdi_test::make_palette({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.count) + " entries from " + std::to_string(k.table[0]));
        Canvas c(2, 1);
        HPALETTE old = SelectPalette(c.dc, pal, FALSE);
        Info info = make_info(2, 1, 8, BI_RGB, {});
        put32(info.bytes + 32, static_cast<uint32_t>(k.count));
        for (size_t i = 0; i < k.table.size(); ++i) put16(info.bytes + 40 + 2 * i, k.table[i]);
        std::vector<uint8_t> bits{0, 1, 0, 0};
        ASSERT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 1, 0, 0, 0, 1, bits.data(), info.get(), DIB_PAL_COLORS), 1);
        EXPECT_EQ(GetPixel(c.dc, 0, 0), k.left);
        EXPECT_EQ(GetPixel(c.dc, 1, 0), k.right);
        SelectPalette(c.dc, old, FALSE);
    }
    DeleteObject(pal);
}

// Palette colours of a DIB meet an 8-bit device's colour table as they are: each takes its
// nearest entry, where the colours of an ordinary DIB are first reduced to five bits.
// The colours of a palette image, from the DC's logical palette or from its own colour
// table, meet an index device's table as they are; a true-colour pixel is reduced first.
TEST(GdiDib, PaletteColoursMeetAnIndexDeviceUnreduced) {
    // (160, 160, 164) lies nearer (153, 153, 153) than (170, 170, 170); reduced to
    // (164, 164, 164) it lies nearer the second.
    const COLORREF grey = RGB(160, 160, 164), dark = RGB(153, 153, 153), light = RGB(170, 170, 170);
    std::vector<uint8_t> ct_bytes(40 + 256 * 4, 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(ct_bytes.data());
    bi->bmiHeader.biSize = 40;
    bi->bmiHeader.biWidth = 4;
    bi->bmiHeader.biHeight = 1;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biClrUsed = 2;
    bi->bmiColors[0] = RGBQUAD{GetBValue(dark), GetGValue(dark), GetRValue(dark), 0};
    bi->bmiColors[1] = RGBQUAD{GetBValue(light), GetGValue(light), GetRValue(light), 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* canvas_bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &canvas_bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, section);
    HPALETTE pal = gdi_test::make_palette({{GetRValue(grey), GetGValue(grey), GetBValue(grey), 0}});
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    Info by_index = make_info(1, 1, 8, BI_RGB, {});
    put32(by_index.bytes + 32, 1);
    Info by_colour = make_info(1, 1, 8, BI_RGB, {grey});
    std::vector<uint8_t> bits{0, 0, 0, 0};
    ASSERT_EQ(StretchDIBits(dc, 0, 0, 1, 1, 0, 0, 1, 1, bits.data(), by_index.get(), DIB_PAL_COLORS, SRCCOPY), 1);
    ASSERT_EQ(StretchDIBits(dc, 1, 0, 1, 1, 0, 0, 1, 1, bits.data(), by_colour.get(), DIB_RGB_COLORS, SRCCOPY), 1);
    Info four = make_info(1, 1, 4, BI_RGB, {grey});
    ASSERT_EQ(SetDIBitsToDevice(dc, 2, 0, 1, 1, 0, 0, 0, 1, bits.data(), four.get(), DIB_RGB_COLORS), 1);
    Info true_colour = make_info(1, 1, 32, BI_RGB, {});
    const std::vector<uint8_t> pixel{GetBValue(grey), GetGValue(grey), GetRValue(grey), 0};
    ASSERT_EQ(StretchDIBits(dc, 3, 0, 1, 1, 0, 0, 1, 1, pixel.data(), true_colour.get(), DIB_RGB_COLORS, SRCCOPY), 1);
    const auto* px = static_cast<const uint8_t*>(canvas_bits);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 1);
    SelectPalette(dc, old, FALSE);
    DeleteObject(pal);
    SelectObject(dc, old_bitmap);
    DeleteObject(section);
    DeleteDC(dc);
}

TEST(GdiDib, DamagedInputFails) {
    std::vector<COLORREF> four{kRed, kGreen, kBlue, kWhite};
    Canvas c(4, 4);
    std::vector<uint8_t> short_bits{1, 2, 3};
    Info ok = make_info(2, 2, 8, BI_RGB, four);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 0, 0, 2, nullptr, ok.get(), DIB_RGB_COLORS), 0);
    struct Bad {
        const char* what;
        Info info;
    };
    std::vector<Bad> bad;
    bad.push_back({"depth", make_info(2, 2, 7, BI_RGB, {})});
    bad.push_back({"width", make_info(0, 2, 8, BI_RGB, four)});
    bad.push_back({"huge", make_info(100000, 100000, 8, BI_RGB, four)});
    bad.push_back({"rle8 depth", make_info(2, 2, 4, BI_RLE8, four)});
    bad.push_back({"top-down rle", make_info(2, -2, 8, BI_RLE8, four)});
    bad.push_back({"compression", make_info(2, 2, 8, 9, four)});
    std::vector<uint8_t> bits(64, 0);
    for (Bad& b : bad)
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), b.info.get(), DIB_RGB_COLORS, SRCCOPY), 0)
            << b.what;
    // Rows that run past the bits.
    gdi::DibHeader h;
    ASSERT_TRUE(gdi::dib_parse(ok.bytes, sizeof(ok.bytes), DIB_RGB_COLORS, nullptr, &h));
    gdi::DibImage img;
    EXPECT_FALSE(gdi::dib_decode(h, short_bits.data(), short_bits.size(), &img));
    // A table that runs past the header bytes.
    EXPECT_FALSE(gdi::dib_parse(ok.bytes, 40 + 8, DIB_RGB_COLORS, nullptr, &h));
    // Truncated run-length data keeps what was decoded and stops: an absolute run cut short
    // and a delta without its bytes draw nothing of themselves.
    Info rle = make_info(4, 2, 8, BI_RLE8, four);
    ASSERT_TRUE(gdi::dib_parse(rle.bytes, sizeof(rle.bytes), DIB_RGB_COLORS, nullptr, &h));
    for (const std::vector<uint8_t>& cut : {std::vector<uint8_t>{4, 1, 0, 0, 0, 200, 1},
                                            std::vector<uint8_t>{4, 1, 0, 0, 0, 2, 1}}) {
        ASSERT_TRUE(gdi::dib_decode(h, cut.data(), cut.size(), &img));
        ASSERT_EQ(img.valid.size(), 8u);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(img.pixels[static_cast<size_t>(4 + x)], kGreen) << x;
            EXPECT_EQ(img.valid[static_cast<size_t>(x)], 0) << x;
        }
    }
}

TEST(GdiDib, ACompressionThatDoesNotFitTheBitCountIsRefusedUnreadPastItsMasks) {
    // Each header is given in a block of exactly the header and its three masks: a call
    // that sized a colour table behind the masks would read past the block.
    struct Case {
        int bpp;
        DWORD compression;
    };
    Canvas c(4, 4);
    std::vector<uint8_t> bits(64, 0x11);
    for (const Case& k : {Case{8, BI_BITFIELDS}, Case{4, BI_BITFIELDS}, Case{1, BI_BITFIELDS}, Case{24, BI_BITFIELDS},
                          Case{8, BI_RLE4}, Case{16, BI_RLE8}, Case{32, BI_RLE4}}) {
        SCOPED_TRACE(std::to_string(k.bpp) + " bits, compression " + std::to_string(k.compression));
        Info made = make_info(2, 2, k.bpp, k.compression, {}, {0xF800, 0x07E0, 0x001F}, 16);
        std::vector<uint8_t> exact(made.bytes, made.bytes + 52);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(exact.data());
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits.data(), info, DIB_RGB_COLORS), 0);
        void* section_bits = nullptr;
        EXPECT_EQ(CreateDIBSection(c.dc, info, DIB_RGB_COLORS, &section_bits, nullptr, 0), nullptr);
        EXPECT_EQ(GetPixel(c.dc, 0, 0), kWhite);
        EXPECT_FALSE(gdi::dib_format_fits(static_cast<WORD>(k.bpp), k.compression, 2));
    }
    // The same masks at 16 and 32 bits make a usable header.
    EXPECT_TRUE(gdi::dib_format_fits(16, BI_BITFIELDS, -2));
    EXPECT_TRUE(gdi::dib_format_fits(32, BI_BITFIELDS, 2));
}

TEST(GdiDib, PaletteIndicesFromGetDIBitsAndCreateDIBitmap) {
    HPALETTE pal = gdi_test::make_palette({{0, 0, 0, 0}, {0, 0, 255, 0}});
    Canvas c(2, 1);
    SelectPalette(c.dc, pal, FALSE);
    SetPixel(c.dc, 1, 0, kBlue);
    SetPixel(c.dc, 0, 0, RGB(10, 10, 10));
    Info info;
    info.get()->bmiHeader.biSize = 40;
    info.get()->bmiHeader.biBitCount = 8;
    info.get()->bmiHeader.biHeight = 1;
    uint8_t bits[4] = {};
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 1, bits, info.get(), DIB_PAL_COLORS), 1);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 1);
    EXPECT_EQ(info.bytes[40 + 2], 1);  // the second table word names entry 1
    // The same bits back through the palette make a device bitmap.
    HBITMAP b = CreateDIBitmap(c.dc, &info.get()->bmiHeader, CBM_INIT, bits, info.get(), DIB_PAL_COLORS);
    ASSERT_NE(b, nullptr);
    HDC mem = CreateCompatibleDC(c.dc);
    HGDIOBJ old = SelectObject(mem, b);
    EXPECT_EQ(GetPixel(mem, 1, 0), kBlue);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(b);
    SelectPalette(c.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(pal);
}

// A negative source height takes the rows [y + height, y), counted from the bottom, upside
// down; the answer is the DIB's height.
TEST(GdiDib, StretchDIBitsOfAnUpsideDownSourceReversesItsRows) {
    const std::vector<std::string> top_rows{"RG", "BW"};
    const std::map<char, COLORREF> colours{{'R', kRed}, {'G', kGreen}, {'B', kBlue}, {'W', kWhite}};
    Info info = make_info(2, 2, 32, BI_RGB, {});
    std::vector<uint8_t> bits;
    for (int r = 1; r >= 0; --r)
        for (char ch : top_rows[static_cast<size_t>(r)]) {
            const COLORREF c = colours.at(ch);
            bits.insert(bits.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
        }
    Canvas c(4, 4);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 2, 2, -2, bits.data(), info.get(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(gdi_test::picture(c.dc, {0, 0, 2, 2}, {{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kWhite, 'W'}}),
              (std::vector<std::string>{"BW", "RG"}));
}

// A part of a run-length image drawn at 1:1, enlarged, shrunk and mirrored: each
// destination pixel takes the source pixel the stretch picks (a shrink by a whole factor
// keeps the last column of each group and its first row), and where the runs skipped that
// pixel (a delta or an early end of line) it takes colour 0 of the table, as the image is
// decoded whole first; only the whole image at 1:1 keeps the destination there.
TEST(GdiDib, RleSubRectanglesPaintTheSkippedPixelsInColourZero) {
    std::vector<COLORREF> table{kRed, kGreen, kBlue, RGB(0, 0, 0)};
    // The image top-down, -1 where the runs skip.
    const int image[4][4] = {{0, 1, 2, 3}, {1, -1, -1, 2}, {2, 3, 0, 1}, {3, 2, -1, -1}};
    // Stored bottom-up: a row ended early, a row of single runs, a delta over two pixels.
    std::vector<uint8_t> rle{1, 3, 1, 2, 0, 0,                 // row 3
                             1, 2, 1, 3, 1, 0, 1, 1, 0, 0,     // row 2
                             1, 1, 0, 2, 2, 0, 1, 2, 0, 0,     // row 1
                             1, 0, 1, 1, 1, 2, 1, 3, 0, 1};    // row 0, end of bitmap
    Info info = make_info(4, 4, 8, BI_RLE8, table, {}, static_cast<DWORD>(rle.size()));
    struct Case {
        int sx, top, sw, sh;  // source part, its top row counted from the top
        int dw, dh;           // destination size; a negative width mirrors
    };
    const Case cases[] = {{1, 1, 2, 3, 2, 3}, {1, 1, 2, 3, 4, 6},  {0, 0, 4, 4, 2, 2},
                          {1, 0, 3, 4, -6, 4}, {0, 1, 4, 2, 12, 6}, {0, 0, 4, 4, 4, 4}};
    for (const Case& k : cases) {
        int w = std::abs(k.dw);
        Canvas c(16, 10);
        SetStretchBltMode(c.dc, COLORONCOLOR);
        int x0 = k.dw < 0 ? 2 + w - 1 : 2;
        // The answer is the DIB's height.
        EXPECT_EQ(StretchDIBits(c.dc, x0, 1, k.dw, k.dh, k.sx, 4 - k.top - k.sh, k.sw, k.sh, rle.data(), info.get(),
                                DIB_RGB_COLORS, SRCCOPY),
                  4);
        for (int y = 0; y < k.dh; ++y)
            for (int x = 0; x < w; ++x) {
                int i = k.dw < 0 ? w - 1 - x : x;
                int col = k.sw > w ? (i + 1) * k.sw / w - 1 : i * k.sw / w;
                int v = image[k.top + y * k.sh / k.dh][k.sx + col];
                const bool whole = k.sx == 0 && k.top == 0 && k.sw == 4 && k.sh == 4 && k.dw == 4 && k.dh == 4;
                COLORREF want = v >= 0 ? table[static_cast<size_t>(v)] : whole ? kWhite : table[0];
                EXPECT_EQ(GetPixel(c.dc, 2 + x, 1 + y), want)
                    << k.sx << "," << k.top << " " << k.sw << "x" << k.sh << " to " << k.dw << "x" << k.dh << " at "
                    << x << "," << y;
            }
    }
    // SetDIBitsToDevice takes the part at 1:1, its source origin counted from the bottom,
    // and answers all the scan lines of the run-length image.
    Canvas d(8, 8);
    EXPECT_EQ(SetDIBitsToDevice(d.dc, 3, 2, 3, 2, 1, 1, 0, 4, rle.data(), info.get(), DIB_RGB_COLORS), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            int v = image[1 + y][1 + x];
            EXPECT_EQ(GetPixel(d.dc, 3 + x, 2 + y), v < 0 ? kWhite : table[static_cast<size_t>(v)]) << x << "," << y;
        }
}

// A 4-bit run decoded whole (here stretched) fills out the byte it ends in: a run that ends
// at an odd column draws the pixel after it with its next nibble, one that ends at an even
// column draws no more, whatever its length; the pixel after an absolute run with no nibble
// left for it keeps colour 0 (the padding byte is not read).
TEST(GdiDib, Rle4RunsDecodedWholeFillOutTheByteTheyEndIn) {
    std::vector<COLORREF> table{kBlue, kRed, kGreen, kWhite};
    std::vector<uint8_t> rle{0, 2, 1, 0,                    // to column 1
                             2, 0x12,                       // 1 2, ends at column 3: it takes 1
                             0, 2, 1, 0,                    // to column 4
                             3, 0x21,                       // 2 1 2, ends at column 7: it takes 1
                             0, 2, 1, 0,                    // to column 8
                             0, 4, 0x31, 0x23,              // 3 1 2 3, ends at column 12
                             0, 2, 1, 0,                    // to column 13
                             0, 6, 0x12, 0x31, 0x23, 0x11,  // 1 2 3 1 2 3 and a padding byte
                             0, 1};
    Info info = make_info(20, 1, 4, BI_RLE4, table, {}, static_cast<DWORD>(rle.size()));
    const COLORREF want[20] = {kBlue,  kRed, kGreen, kRed,  kGreen, kRed, kGreen, kRed,   kWhite, kRed,
                               kGreen, kWhite, kBlue, kRed, kGreen, kWhite, kRed, kGreen, kWhite, kBlue};
    Canvas c(40, 1);
    SetStretchBltMode(c.dc, COLORONCOLOR);
    ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 40, 1, 0, 0, 20, 1, rle.data(), info.get(), DIB_RGB_COLORS, SRCCOPY), 1);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(GetPixel(c.dc, 2 * x, 0), want[x]) << x;
        EXPECT_EQ(GetPixel(c.dc, 2 * x + 1, 0), want[x]) << x;
    }
}

// SetDIBitsToDevice answers the scan lines of the band it was given; of a bottom-up DIB only
// those below the top of the source rectangle (which counts rows from the bottom, of a
// top-down DIB too); nothing for a band that ends below the rectangle or starts past the
// image. A band of a top-down DIB that reaches past the image answers the scan lines asked
// for, and nothing when they are more than the image has.
TEST(GdiDib, SetDIBitsToDeviceAnswersTheScanLinesOfItsBand) {
    struct Case {
        int sy, h;
        UINT start, scans;
        int bottom_up, top_down;  // the answers
    };
    const Case cases[] = {{0, 9, 0, 9, 9, 9}, {3, 4, 0, 9, 7, 9},  {0, 9, 2, 4, 4, 4}, {-1, 8, 0, 9, 7, 9},
                          {2, 9, 0, 9, 9, 9}, {1, 5, 1, 6, 5, 6},  {0, 1, 3, 2, 0, 2}, {4, 2, 0, 3, 0, 0},
                          {6, 3, 8, 1, 1, 1}, {0, 9, 9, 1, 0, 0},  {0, 9, 7, 5, 2, 5}, {0, 9, 0, 20, 9, 0},
                          {2, 3, 6, 9, 0, 9}};
    std::vector<uint8_t> bits(4 * 9, 1);
    for (bool top_down : {false, true}) {
        Info info = make_info(3, top_down ? -9 : 9, 8, BI_RGB, {kRed, kGreen});
        for (const Case& k : cases) {
            Canvas c(8, 12);
            EXPECT_EQ(SetDIBitsToDevice(c.dc, 1, 1, 3, static_cast<DWORD>(k.h), 0, k.sy, k.start, k.scans, bits.data(),
                                        info.get(), DIB_RGB_COLORS),
                      top_down ? k.top_down : k.bottom_up)
                << (top_down ? "top-down " : "bottom-up ") << k.sy << "+" << k.h << " band " << k.start << "+"
                << k.scans;
        }
    }
}

// StretchDIBits draws nothing and answers nothing when its source rectangle lies wholly off
// the image, on any side or with negative extents; one that reaches into the image by a
// single pixel draws it and answers the height.
TEST(GdiDib, StretchDIBitsOfASourceOffTheImageAnswersNothing) {
    struct Case {
        int sx, sy, sw, sh;
        int answer;
    };
    const Case cases[] = {{4, 0, 2, 2, 0},  {0, 4, 2, 2, 0},  {-2, 0, 2, 2, 0}, {0, -2, 2, 2, 0},
                          {-1, 0, -2, 2, 0}, {5, 1, -1, 2, 0}, {3, 0, 2, 2, 4},  {-1, -1, 2, 2, 4}};
    Info info = make_info(4, 4, 32, BI_RGB, {});
    std::vector<uint8_t> bits(4 * 4 * 4, 0x40);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sx) + "," + std::to_string(k.sy) + " " + std::to_string(k.sw) + "x" +
                     std::to_string(k.sh));
        Canvas c(4, 4);
        EXPECT_EQ(StretchDIBits(c.dc, 1, 1, 2, 2, k.sx, k.sy, k.sw, k.sh, bits.data(), info.get(), DIB_RGB_COLORS,
                                SRCCOPY),
                  k.answer);
        int drawn = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) drawn += GetPixel(c.dc, x, y) != kWhite;
        EXPECT_EQ(drawn > 0, k.answer != 0);
    }
}

// Run-length data is the whole image whatever band SetDIBitsToDevice is given: every band
// draws the same pixels and answers the image's height.
TEST(GdiDib, SetDIBitsToDeviceDrawsRunLengthDataWholeWhateverTheBand) {
    const std::vector<uint8_t> rle{3, 0, 0, 0, 3, 1, 0, 0, 3, 2, 0, 1};  // rows of colours 0, 1, 2 from the bottom
    Info info = make_info(3, 3, 8, BI_RLE8, {kRed, kGreen, kBlue}, {}, static_cast<DWORD>(rle.size()));
    const std::map<COLORREF, char> legend{{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kWhite, '.'}};
    const std::pair<UINT, UINT> bands[] = {{0, 3}, {0, 1}, {1, 2}, {2, 1}};
    for (const auto& [start, scans] : bands) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(scans));
        Canvas c(3, 3);
        EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 3, 3, 0, 0, start, scans, rle.data(), info.get(), DIB_RGB_COLORS), 3);
        EXPECT_EQ(gdi_test::picture(c.dc, {0, 0, 3, 3}, legend), (std::vector<std::string>{"BBB", "GGG", "RRR"}));
    }
}

// A band of a top-down DIB that reaches past the image's top reads every scan line asked
// for: those past the image show where the source rectangle reaches them.
TEST(GdiDib, TopDownBandPastTheImageReadsEveryScanLine) {
    Info info = make_info(1, -3, 8, BI_RGB, {kRed, kGreen, kBlue});
    // The band [2, 5) counted from the bottom, stored top first: lines 4, 3 (past the
    // image) and 2 (the image's top row).
    const std::vector<uint8_t> bits{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    Canvas c(1, 4);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 1, 3, 0, 2, 2, 3, bits.data(), info.get(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(gdi_test::picture(c.dc, {0, 0, 1, 4}, {{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kWhite, '.'}}),
              (std::vector<std::string>{"B", "G", "R", "."}));
}

// A source rectangle across the image's edge: a shrunk pixel whose step reaches past the
// edge shows the pixel of its step that lies on the image; mirrored by a negative
// destination width, the picture moves along the destination by the destination pixels the
// part off the near edge spans (rounded down) less those the part off the far edge spans
// (rounded up). Each case lists "offset=column" for the pixels drawn from x = 10 on.
TEST(GdiDib, StretchAcrossTheImageEdgeKeepsWhatLiesOnTheImage) {
    struct Case {
        bool mirrored;
        int sx, sw, dw;
        const char* drawn;
    };
    const Case cases[] = {
        {false, 8, 4, 2, "0=9 1=10"},      {false, 9, 3, 4, "0=9 1=10 2=10"},      {false, -1, 4, 3, "1=1 2=2"},
        {false, 8, 4, 5, "0=8 1=9 2=9 3=10"}, {true, -2, 3, 2, "2=0"},            {true, -1, 3, 4, "2=1 3=0 4=0"},
        {true, 9, 3, 3, "1=10 2=9"},       {true, 9, 3, 5, "1=10 2=9 3=9"},
    };
    Info info = make_info(11, 1, 32, BI_RGB, {});
    std::vector<uint8_t> bits;
    for (int x = 0; x < 11; ++x) bits.insert(bits.end(), {50, 100, static_cast<uint8_t>(x * 20), 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mirrored ? "mirrored " : "") + std::to_string(k.sx) + "+" + std::to_string(k.sw) +
                     " to " + std::to_string(k.dw));
        Canvas c(32, 1);
        SetStretchBltMode(c.dc, COLORONCOLOR);
        StretchDIBits(c.dc, k.mirrored ? 10 + k.dw : 10, 0, k.mirrored ? -k.dw : k.dw, 1, k.sx, 0, k.sw, 1, bits.data(),
                      info.get(), DIB_RGB_COLORS, SRCCOPY);
        std::string drawn;
        for (int x = 0; x < 32; ++x) {
            const COLORREF v = GetPixel(c.dc, x, 0);
            if (v == kWhite) continue;
            ASSERT_TRUE(GetGValue(v) == 100 && GetBValue(v) == 50) << x;
            drawn += (drawn.empty() ? "" : " ") + std::to_string(x - 10) + "=" + std::to_string(GetRValue(v) / 20);
        }
        EXPECT_EQ(drawn, k.drawn);
    }
}

// Sections of a megabyte or more start on a 2 MiB boundary (huge pages); smaller ones and
// those just under the limit need not. Either kind starts cleared, is drawn on and read
// back through its bits, and copies onto a canvas.
TEST(GdiDib, LargeSectionsStartOnHugePageBoundaries) {
    struct Case {
        int width, height;
        bool huge;
    };
    // Rows of 512 pixels take 2 KiB: 512 of them are the megabyte.
    static_assert(gdi::kHugePixelStorage == 512 * 512 * 4);
    const Case cases[] = {{8, 8, false}, {512, 511, false}, {512, 512, true}, {1024, 768, true}, {1023, -769, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Info info = make_info(c.width, c.height, 32, BI_RGB, {});
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(bits, nullptr);
        if (c.huge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % (uintptr_t{2} << 20), 0u);
        }
        const size_t bytes = static_cast<size_t>(c.width) * 4 * static_cast<size_t>(std::abs(c.height));
        const auto* p = static_cast<const uint8_t*>(bits);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dib);
        const int last_x = c.width - 1, last_y = std::abs(c.height) - 1;
        SetPixel(dc, last_x, last_y, kRed);
        // The last row of a bottom-up section is its first in memory.
        const uint8_t* last = c.height > 0 ? p + static_cast<size_t>(last_x) * 4 : p + bytes - 4;
        EXPECT_EQ(last[2], 255);
        EXPECT_EQ(last[0], 0);
        Canvas canvas(2, 2);
        ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 2, 2, dc, last_x - 1, last_y - 1, SRCCOPY));
        EXPECT_EQ(GetPixel(canvas.dc, 1, 1), kRed);
        EXPECT_EQ(GetPixel(canvas.dc, 0, 0), RGB(0, 0, 0));
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(dib));
    }
}

// Colours and device values of surfaces of more than 8 bits: red highest in 8-bit fields
// (as the masks of 24 and 32 bits default to, or as they are given) swaps the red and blue
// bytes and drops a colour's flags; other masks place and widen each channel by its field.
TEST(GdiDib, DeviceValuesFollowTheMasks) {
    struct Case {
        int bpp;
        uint32_t masks[3];
        COLORREF colour;
        uint32_t value;
        COLORREF back;  // the colour the value reads as
    };
    const Case cases[] = {
        {32, {0, 0, 0}, RGB(0x12, 0x34, 0x56), 0x123456, RGB(0x12, 0x34, 0x56)},
        {24, {0, 0, 0}, RGB(0xFE, 0x01, 0x80), 0xFE0180, RGB(0xFE, 0x01, 0x80)},
        {32, {0xFF0000, 0x00FF00, 0x0000FF}, 0x02000000u | RGB(1, 2, 3), 0x010203, RGB(1, 2, 3)},
        {32, {0x0000FF, 0x00FF00, 0xFF0000}, RGB(0x12, 0x34, 0x56), 0x563412, RGB(0x12, 0x34, 0x56)},
        {32, {0x3FF00000, 0x000FFC00, 0x000003FF}, RGB(0xFF, 0x80, 0x01), 0x3FC80004, RGB(0xFF, 0x80, 0x01)},
        {16, {0, 0, 0}, RGB(0xFF, 0x80, 0x08), 0x7E01, RGB(0xFF, 0x84, 0x08)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, red mask " + std::to_string(c.masks[0]));
        gdi::Surface s;
        s.bpp = c.bpp;
        for (int i = 0; i < 3; ++i) s.masks[i] = c.masks[i];
        EXPECT_EQ(gdi::rgb_to_value(s, c.colour), c.value);
        EXPECT_EQ(gdi::value_to_rgb(s, c.value), c.back);
        EXPECT_EQ(gdi::value_to_rgb(s, c.value | (0xC0000000u & ~(c.masks[0] | c.masks[1] | c.masks[2]))), c.back);
    }
}
