// Packed bitmaps: colour counts and sizes, capture at every depth, drawing, palettes.
#include "present/dib.h"
#include "present/gfx_canvas.h"

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;
using gfx_test::Canvas;

namespace {

// The 3 by 2 size makes row padding matter: a row takes 9 bytes at 24 bits and 3 at 8 bits,
// neither a multiple of four. The image size stays 0 unless a test sets it.
BITMAPINFOHEADER info_header(int bits, DWORD used, DWORD compression = BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 3;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biClrUsed = used;
    return h;
}

// A packed bitmap as the program keeps it: the stored header, its table, its bits.
MemHandle packed(const BITMAPINFOHEADER& h, const std::vector<COLORREF>& table, const std::vector<uint8_t>& bits) {
    // The table must hold as many colours as the header announces, because the start of the bits
    // is found from the header's count. A test that breaks this does so on purpose. The caller
    // frees the returned block.
    std::vector<uint8_t> bytes(40 + 4 * table.size());
    dib_write_header(&h, bytes.data());
    for (size_t i = 0; i < table.size(); ++i) dib_color_to_quad(table[i], reinterpret_cast<RGBQUAD*>(&bytes[40 + 4 * i]));
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Returns the header by value, so the lock on the block can end before the caller looks at it.
BITMAPINFOHEADER header_of(MemHandle block) {
    BITMAPINFOHEADER h{};
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
    dib_read_header(p, GlobalSize(block), &h);
    GlobalUnlock(block);
    return h;
}

// A picture in colours every depth keeps: black, white and (from 4 bits) red and blue,
// in bands of different widths so that run lengths vary.
COLORREF picture_at(int x, int y, bool two_colours) {
    // Bands are 5 pixels wide and step on every 3 rows. At (12, 4) the index is 2 + 1 = 3, which
    // is blue, or white when there are two colours.
    int band = (x / 5 + y / 3) % 4;
    if (two_colours) return band % 2 ? RGB(255, 255, 255) : 0;
    static const COLORREF colours[] = {0, RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)};
    return colours[band];
}

} // namespace

TEST(Dib, ColourCountsByDepth) {
    struct Case {
        int bits;
        DWORD used;
        int count;
    };
    // A count in the header is honoured up to what the depth can index: 4 bits with 5 gives 5,
    // with 20 gives 16. Zero means the full table, and above 8 bits there is no table even when
    // the header names 12 colours.
    const Case cases[] = {{1, 0, 2},    {1, 7, 2},   {4, 0, 16},  {4, 5, 5},   {4, 20, 16}, {2, 3, 3},
                          {8, 0, 256},  {8, 100, 100}, {8, 300, 256}, {8, 255, 255}, {16, 0, 0}, {24, 12, 0}};
    for (const Case& k : cases) {
        BITMAPINFOHEADER h = info_header(k.bits, k.used);
        EXPECT_EQ(dib_get_color_count(&h), k.count) << k.bits << " " << k.used;
        EXPECT_EQ(dib_get_color_table_size(&h), 4 * k.count);
    }
    BITMAPINFOHEADER masks = info_header(16, 0, BI_BITFIELDS);
    // Three masks of 4 bytes each take the table's place, though the colour count at 16 bits is 0.
    EXPECT_EQ(dib_get_color_table_size(&masks), 12);
}

TEST(Dib, ImageSizes) {
    BITMAPINFOHEADER h = info_header(24, 0);
    EXPECT_EQ(dib_get_image_size(&h), 24u);  // rows of 9 bytes padded to 12
    h.biBitCount = 1;
    EXPECT_EQ(dib_get_image_size(&h), 8u);
    // The size of run-length data can't be computed from the dimensions, so an estimate stands in
    // while the header gives none. Once biSizeImage is set, as with 77 below, it is taken as it
    // is.
    h = info_header(8, 0, BI_RLE8);
    EXPECT_EQ(dib_get_image_size(&h), 12u);  // 8 bytes and a half again
    h.biSizeImage = 77;
    EXPECT_EQ(dib_get_image_size(&h), 77u);
    // Masks do not compress anything, so the size is exact: 6 bytes a row padded to 8, times two
    // rows.
    h = info_header(16, 0, BI_BITFIELDS);
    EXPECT_EQ(dib_get_image_size(&h), 16u);
}

TEST(Dib, ColourToQuadAndHeaderFields) {
    RGBQUAD q;
    // A COLORREF keeps red in its low byte while an RGBQUAD starts with blue, so a plain copy of
    // the four bytes would swap the two.
    dib_color_to_quad(RGB(1, 2, 3), &q);
    EXPECT_EQ(q.rgbRed, 1);
    EXPECT_EQ(q.rgbGreen, 2);
    EXPECT_EQ(q.rgbBlue, 3);
    EXPECT_EQ(q.rgbReserved, 0);
    BITMAPINFOHEADER h = info_header(8, 9, BI_RLE8), back{};
    // A negative height marks a top-down bitmap and has to survive the trip through bytes; -5 is
    // stored as 0xFFFFFFFB, low byte first.
    h.biHeight = -5;
    uint8_t bytes[40];
    dib_write_header(&h, bytes);
    EXPECT_EQ(get_le32(bytes + 8), 0xFFFFFFFBu);
    EXPECT_EQ(get_le16(bytes + 14), 8);
    ASSERT_EQ(dib_read_header(bytes, 40, &back), 1);
    EXPECT_EQ(back.biHeight, -5);
    EXPECT_EQ(back.biClrUsed, 9u);
    // One byte short of a full header is refused.
    EXPECT_EQ(dib_read_header(bytes, 39, &back), 0);
}

// Captures at 1, 4, 8 and 24 bits, run-length encoded or not, draw back the same pixels.
TEST(Dib, CaptureAtEveryDepthDrawsBackTheSamePixels) {
    struct Case {
        int bits;
        int flags;
        DWORD compression;
    };
    // The last two cases test the fallbacks: 24 bits has no run-length form, so the flag changes
    // nothing, and the unsupported depth 3 becomes 4.
    const Case cases[] = {{1, 0, BI_RGB},  {4, 0, BI_RGB},  {4, 1, BI_RLE4}, {8, 0, BI_RGB},
                          {8, 1, BI_RLE8}, {24, 0, BI_RGB}, {24, 1, BI_RGB}, {3, 0, BI_RGB}};
    // At a width of 37 each depth needs row padding: 5 bytes to 8 at 1 bit, 19 to 20 at 4, 37 to
    // 40 at 8 and 111 to 112 at 24.
    const int w = 37, h = 13;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, flags " << k.flags);
        bool two = k.bits == 1;
        Canvas src(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixelV(src.dc, x, y, picture_at(x, y, two));
        // GDI wants a bitmap out of any device context while its bits are read, so it is
        // deselected for the capture and selected again for the comparison below.
        SelectObject(src.dc, src.old);
        MemHandle dib = dib_from_bitmap(src.bitmap, k.flags, k.bits, nullptr);
        SelectObject(src.dc, src.bitmap);
        ASSERT_NE(dib, nullptr);
        BITMAPINFOHEADER hd = header_of(dib);
        int want_bits = k.bits == 3 ? 4 : k.bits;
        EXPECT_EQ(hd.biBitCount, want_bits);
        EXPECT_EQ(hd.biCompression, k.compression);
        EXPECT_EQ(hd.biWidth, w);
        EXPECT_EQ(hd.biHeight, h);
        EXPECT_NE(hd.biSizeImage, 0u);
        EXPECT_EQ(static_cast<int>(hd.biClrUsed), want_bits > 8 ? 0 : 1 << want_bits);
        // The block must end right after the bits, so for run-length captures biSizeImage has to
        // be the encoded size, not an estimate.
        EXPECT_EQ(GlobalSize(dib), 40 + static_cast<size_t>(dib_get_color_table_size(&hd)) + hd.biSizeImage);
        Canvas out(w, h);
        RECT all{0, 0, w, h};
        ASSERT_EQ(dib_draw(out.dc, dib, &all, &all, SRCCOPY), 1);
        EXPECT_EQ(out.pixels(), src.pixels());
        mem_free(dib);
    }
}

TEST(Dib, CaptureCanDropTheBottomRow) {
    Canvas src(8, 6);
    // Only the bottom row is black. If the capture dropped some other row, black pixels would
    // reach the output canvas.
    PatBlt(src.dc, 0, 5, 8, 1, BLACKNESS);
    SelectObject(src.dc, src.old);
    MemHandle dib = dib_from_bitmap(src.bitmap, DIB_DROP_BOTTOM_ROW, 1, nullptr);
    SelectObject(src.dc, src.bitmap);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER hd = header_of(dib);
    EXPECT_EQ(hd.biHeight, 5);
    EXPECT_EQ(hd.biCompression, BI_RGB);
    Canvas out(8, 6);
    RECT r{0, 0, 8, 5};
    ASSERT_EQ(dib_draw(out.dc, dib, &r, &r, SRCCOPY), 1);
    EXPECT_EQ(out.count_not_white(RECT{0, 0, 8, 6}), 0);
    mem_free(dib);
}

TEST(Dib, SourceRectPastTheRightEdgeIsCutAndStretched) {
    // Four columns: white, white, black, red (one row, 24 bits, padded to 12 bytes).
    BITMAPINFOHEADER h = info_header(24, 0);
    h.biWidth = 4;
    h.biHeight = 1;
    // Each pixel is stored blue, green, red, so the final 0, 0, 255 is red.
    std::vector<uint8_t> bits = {255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255};
    MemHandle dib = packed(h, {}, bits);
    Canvas out(8, 1);
    // The source asks for columns 2 to 9 but the bitmap ends at 3. The two columns left are
    // stretched over the whole destination, 4 pixels each, instead of shrinking it.
    RECT src{2, 0, 10, 1}, dst{0, 0, 8, 1};
    ASSERT_EQ(dib_draw(out.dc, dib, &src, &dst, SRCCOPY), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.at(x, 0), 0u) << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(out.at(x, 0), RGB(255, 0, 0)) << x;
    mem_free(dib);
}

TEST(Dib, DrawRefusesShortBlocksAndNoBitmap) {
    BITMAPINFOHEADER h = info_header(8, 2);
    // Two rows of 3 pixels, padded to 4 bytes, need 8 bytes.
    MemHandle dib = packed(h, {0, RGB(255, 255, 255)}, std::vector<uint8_t>(7, 1));  // 8 needed
    Canvas out(4, 4);
    RECT r{0, 0, 3, 2};
    EXPECT_EQ(dib_draw(out.dc, dib, &r, &r, SRCCOPY), 0);
    EXPECT_EQ(dib_draw(out.dc, nullptr, &r, &r, SRCCOPY), 0);
    mem_free(dib);
    BITMAPINFOHEADER rle = info_header(8, 2, BI_RLE8);
    // The header claims 100 bytes of encoded data and only 20 follow, so drawing must refuse
    // before decoding.
    rle.biSizeImage = 100;
    dib = packed(rle, {0, RGB(255, 255, 255)}, std::vector<uint8_t>(20, 0));
    EXPECT_EQ(dib_draw(out.dc, dib, &r, &r, SRCCOPY), 0);
    mem_free(dib);
    // Masks where an 8-bit table belongs: damaged, whatever the block holds behind them.
    BITMAPINFOHEADER masked = info_header(8, 0, BI_BITFIELDS);
    // A need of 0 bytes is how a header that makes no sense is reported. The 2048 bytes below
    // would be enough for a full table and the bits, so the refusal can't come from the block's
    // length.
    EXPECT_EQ(dib_bits_needed(&masked), 0u);
    dib = packed(masked, {}, std::vector<uint8_t>(2048, 0x11));
    EXPECT_EQ(dib_draw(out.dc, dib, &r, &r, SRCCOPY), 0);
    mem_free(dib);
}

TEST(Dib, DrawOutsideTheVisibleAreaCountsAsDrawn) {
    BITMAPINFOHEADER h = info_header(24, 0);
    MemHandle dib = packed(h, {}, std::vector<uint8_t>(24, 0));
    Canvas out(4, 4);
    // Clipping leaves the pixel at (0, 0) alone, and the destination starts at (2, 2). Nothing can
    // appear, but that is no failure.
    IntersectClipRect(out.dc, 0, 0, 1, 1);
    RECT src{0, 0, 3, 2}, dst{2, 2, 5, 4};
    EXPECT_EQ(dib_draw(out.dc, dib, &src, &dst, SRCCOPY), 1);
    mem_free(dib);
}

TEST(Dib, PalettesFromColourTables) {
    BITMAPINFOHEADER h = info_header(4, 3);
    std::vector<COLORREF> table = {RGB(10, 20, 30), RGB(40, 50, 60), RGB(70, 80, 90)};
    MemHandle dib = packed(h, table, std::vector<uint8_t>(8, 0));
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(dib));
    HPALETTE pal = dib_create_palette(p, GlobalSize(dib));
    // The colour table starts right behind the 40-byte header. Both calls read through p, so the
    // block stays locked until they are done.
    MemHandle block = dib_palette_block(p + 40, 3);
    GlobalUnlock(dib);
    ASSERT_NE(pal, nullptr);
    PALETTEENTRY e[4] = {};
    // Four entries are requested but the header uses 3 colours, so the palette must have 3 and not
    // the 16 that 4 bits allow.
    ASSERT_EQ(GetPaletteEntries(pal, 0, 4, e), 3u);
    EXPECT_EQ(e[1].peRed, 40);
    EXPECT_EQ(e[1].peGreen, 50);
    EXPECT_EQ(e[1].peBlue, 60);
    EXPECT_EQ(e[1].peFlags, 0);
    DeleteObject(pal);
    ASSERT_NE(block, nullptr);
    const uint8_t* lp = static_cast<const uint8_t*>(GlobalLock(block));
    // The block has the layout of a LOGPALETTE: version, count, then 4 bytes per entry from offset
    // 4. Byte 12 is therefore the red of the third colour.
    EXPECT_EQ(get_le16(lp), 0x300);
    EXPECT_EQ(get_le16(lp + 2), 3);
    EXPECT_EQ(lp[4 + 8], 70);
    GlobalUnlock(block);
    mem_free(block);
    mem_free(dib);
    BITMAPINFOHEADER deep = info_header(24, 0);
    uint8_t bytes[40];
    dib_write_header(&deep, bytes);
    EXPECT_EQ(dib_create_palette(bytes, 40), nullptr);
}
