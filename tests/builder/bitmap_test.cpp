// The builder's bitmap encoder against the player's bitmap decoders.
#include "builder/bitmap.h"

#include "base/mem.h"
#include "platform/screen.h"
#include "present/dib.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// Encodes small pictures and masks with the builder, then checks them either by drawing the packed
// result into a memory bitmap and reading its pixels back, or by comparing the encoded bytes with
// ones written by hand. The picture helper makes patterned input and drawn turns packed bytes back
// into colours, both with the top row first, so the two lists compare directly. The last tests
// cover refused formats and reading a PNG.
builder::Pixels picture(int w, int h, const std::vector<uint32_t>& colours) {
    builder::Pixels p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs of varied length and single pixels, so both run kinds are written.
            int k = x < w / 2 ? (x / 4 + y) : (x * 7 + y * 3);
            // With ten colours and w 33, x 0 to 3 of the top row all take colour 0, while x 16 and
            // 17 give k 112 and 119, so colours 2 and 9.
            p.rgb.push_back(colours[static_cast<size_t>(k) % colours.size()]);
        }
    return p;
}

// The picture as the player draws the packed bitmap, as 0x00RRGGBB values.
std::vector<uint32_t> drawn(const std::vector<uint8_t>& packed, int w, int h) {
    MemHandle block = mem_alloc_copy(packed.data(), static_cast<uint32_t>(packed.size()));
    HDC dc = CreateCompatibleDC(nullptr);
    // At 32 bits a pixel colours come back exact; null bits leave the content undefined, hence the
    // blackening before the draw.
    HBITMAP bm = CreateBitmap(w, h, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, w, h, BLACKNESS);
    RECT r{0, 0, w, h};
    EXPECT_EQ(dib_draw(dc, block, &r, &r, SRCCOPY), 1);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // COLORREF keeps red in its low byte, so the channels are swapped round to match
            // Pixels::rgb.
            out.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
        }
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    mem_free(block);
    return out;
}

} // namespace

TEST(BuilderBitmap, EveryDepthAndCompressionDrawsBack) {
    struct Case {
        int bits;
        uint32_t compression;
        std::vector<uint32_t> colours;
    };
    const std::vector<uint32_t> sixteen = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456,
                                           0x808080, 0x654321, 0xABCDEF, 0x010203};
    std::vector<uint32_t> many;
    // 200 distinct colours fit an 8-bit table, and the largest, 199 * 0x010305 = 0xC958E3, stays
    // within 24 bits.
    for (uint32_t i = 0; i < 200; ++i) many.push_back(i * 0x010305);
    const Case cases[] = {
        {1, builder::BITMAP_RGB, {0x000000, 0xFFFFFF}},
        {1, builder::BITMAP_RGB, {0x336699, 0xFFCC00}},
        {4, builder::BITMAP_RGB, sixteen},
        {4, builder::BITMAP_RLE4, sixteen},
        {8, builder::BITMAP_RGB, many},
        {8, builder::BITMAP_RLE8, many},
        {8, builder::BITMAP_RLE8, {0x000000}},
        {24, builder::BITMAP_RGB, many},
    };
    // Odd widths exercise row padding to four bytes: 33 pixels at 1 bit take 5 bytes, stored as 8.
    for (const Case& k : cases)
        for (int w : {1, 5, 33}) {
            SCOPED_TRACE(testing::Message() << k.bits << " bits, compression " << k.compression << ", width " << w);
            builder::Pixels p = picture(w, 7, k.colours);
            builder::BitmapFormat f;
            f.bits = k.bits;
            f.compression = k.compression;
            builder::EncodedBitmap e;
            std::string error;
            ASSERT_TRUE(builder::encode_bitmap(p, f, &e, &error)) << error;
            EXPECT_EQ(drawn(e.packed(), w, 7), p.rgb);
        }
}

TEST(BuilderBitmap, RunLengthBytesAsTheFormatLaysThemOut) {
    // Two rows of four 8-bit pixels: the bottom row a run of four, the top row distinct.
    builder::Pixels p;
    p.width = 4;
    p.height = 2;
    p.rgb = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000005, 0x000005, 0x000005};
    builder::BitmapFormat f;
    f.bits = 8;
    f.compression = builder::BITMAP_RLE8;
    // A given table fixes the indices, so colour 5 must be written as index 5.
    f.table = {0, 1, 2, 3, 4, 5};
    builder::EncodedBitmap e;
    ASSERT_TRUE(builder::encode_bitmap(p, f, &e, nullptr));
    // Rows are stored bottom up, so the last four pixels of p.rgb come first.
    const std::vector<uint8_t> want = {4, 5, 0, 0,  // run of four index 5, end of line
                                       0, 4, 1, 2, 3, 4, 0, 1};  // absolute run of four, end of bitmap
    EXPECT_EQ(e.bits, want);
    EXPECT_EQ(e.header[14], 8);
    EXPECT_EQ(e.header[16], 1);
    // Only the low byte of the size field is read, which is enough for 12 bytes.
    EXPECT_EQ(e.header[20], want.size());
    EXPECT_EQ(e.header[32], 6);
    EXPECT_EQ(e.bare().size(), 40 + want.size());
    EXPECT_EQ(e.packed().size(), 40 + 6 * 4 + want.size());
}

TEST(BuilderBitmap, MonoLayoutsGroupPixels) {
    // One row of 16 pixels: 8 set, then 1 0 1 0 1 0 1 0.
    std::vector<uint8_t> opaque = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0};
    builder::EncodedBitmap e;
    ASSERT_TRUE(builder::encode_mask(16, 1, opaque, builder::BITMAP_MONO_RLE8, &e, nullptr));
    // Here a run counts whole bytes of eight pixels. Two single runs are needed because an
    // absolute run must hold at least three units: 0, 1 and 0, 2 are escapes.
    EXPECT_EQ(e.bits, (std::vector<uint8_t>{1, 0xFF, 1, 0xAA, 0, 1}));
    ASSERT_TRUE(builder::encode_mask(16, 1, opaque, builder::BITMAP_MONO_RLE4, &e, nullptr));
    EXPECT_EQ(e.bits, (std::vector<uint8_t>{0, 4, 0xFF, 0xAA, 0, 1}));  // four nibbles written as they are
    ASSERT_TRUE(builder::encode_mask(16, 1, opaque, builder::BITMAP_RGB, &e, nullptr));
    // Two bytes of pixels, then two of padding to reach a four-byte row.
    EXPECT_EQ(e.bits, (std::vector<uint8_t>{0xFF, 0xAA, 0, 0}));
    EXPECT_EQ(e.table, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    EXPECT_FALSE(builder::encode_mask(16, 1, opaque, builder::BITMAP_RLE8, &e, nullptr));
}

TEST(BuilderBitmap, MaskFromAKeyColourDrawsWhiteWhereOpaque) {
    builder::Pixels p = picture(9, 3, {0xFF00FF, 0x112233, 0x445566});
    std::vector<uint8_t> opaque = builder::opaque_where_not(p, 0xFF00FF);
    builder::EncodedBitmap e;
    ASSERT_TRUE(builder::encode_mask(9, 3, opaque, builder::BITMAP_RGB, &e, nullptr));
    std::vector<uint32_t> got = drawn(e.packed(), 9, 3);
    // In the top row x 0 to 3 have the key colour and must be black; x 4 gives 28 % 3 = 1, colour
    // 0x112233, and must be white.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], opaque[i] ? 0xFFFFFFu : 0u) << i;
}

TEST(BuilderBitmap, RefusesWhatDoesNotFit) {
    builder::Pixels p = picture(4, 4, {0x000000, 0xFFFFFF, 0xFF0000});
    builder::EncodedBitmap e;
    std::string error;
    builder::BitmapFormat f;
    f.bits = 1;
    EXPECT_FALSE(builder::encode_bitmap(p, f, &e, &error));
    EXPECT_FALSE(error.empty());
    f.bits = 4;
    // Three colours fit in 4 bits, but 0xFF0000 is not in this table.
    f.table = {0x000000, 0xFFFFFF};
    EXPECT_FALSE(builder::encode_bitmap(p, f, &e, &error));
    // Without the table, only the mismatch of 4 bits with RLE8 is left to refuse.
    f.table.clear();
    f.compression = builder::BITMAP_RLE8;
    EXPECT_FALSE(builder::encode_bitmap(p, f, &e, &error));
    f.bits = 24;
    EXPECT_FALSE(builder::encode_bitmap(p, f, &e, &error));
    f.bits = 16;
    f.compression = builder::BITMAP_RGB;
    EXPECT_FALSE(builder::encode_bitmap(p, f, &e, &error));
    builder::Pixels empty;
    // 8 bits uncompressed is a valid format, so the refusal must come from the empty picture.
    f.bits = 8;
    EXPECT_FALSE(builder::encode_bitmap(empty, f, &e, &error));
}

TEST(BuilderBitmap, PicturesFromPngFiles) {
    std::string dir = test_support::temp_dir("builder_bitmap_png");
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    ASSERT_TRUE(win::png_write_rgb(dir + "/p.png", 2, 2, rgb.data()));
    builder::Pixels p;
    std::string error;
    ASSERT_TRUE(builder::read_png_picture(dir + "/p.png", &p, &error)) << error;
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.rgb, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E}));
    EXPECT_FALSE(builder::read_png_picture(dir + "/missing.png", &p, &error));
}
