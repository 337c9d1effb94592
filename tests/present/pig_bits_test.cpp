// Pixel tests over uncompressed and run-length bitmaps, and the 1-bit layouts expanded.
#include "present/pig_bits.h"

#include "builder/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;

namespace {

// Two entries of four bytes each: index 0 is white, index 1 is black. White pixels miss and black
// ones hit, so a 1 in the run data below marks a pixel that should be hit.
const uint8_t kWhiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};

// The builder encodes an all-black 24-bit picture for its header alone; depth and compression are
// then patched so a test can append pixel data written by hand. The other header fields keep the
// values of the 24-bit encoding.
std::vector<uint8_t> bits_header(int w, int h, int bits, uint32_t compression) {
    builder::EncodedBitmap e;
    builder::Pixels p;
    p.width = w;
    p.height = h;
    p.rgb.assign(static_cast<size_t>(w) * h, 0);
    builder::BitmapFormat f;
    f.bits = 24;
    builder::encode_bitmap(p, f, &e, nullptr);
    std::vector<uint8_t> out = e.header;
    // In a BITMAPINFOHEADER biBitCount starts at byte 14 and biCompression at byte 16. Just the
    // low byte of each is written, so both values must stay below 256.
    out[14] = static_cast<uint8_t>(bits);
    out[16] = static_cast<uint8_t>(compression);
    return out;
}

int test_area(const std::vector<uint8_t>& bare, RECT area, const uint8_t* table = kWhiteBlack, int count = 2,
              int mask = 0) {
    PigBitmap b;
    EXPECT_EQ(pig_bitmap_at(bare.data(), bare.size(), 40, &b), 1);
    return pig_hit_pixels(&b, mask, table, count, &area);
}

} // namespace

// Rows from the bottom: 0 black; 1 skipped by a delta; 2 white; 3 white, white, black, black.
TEST(PigBits, Rle8DeltaSkipsRows) {
    std::vector<uint8_t> bare = bits_header(4, 4, 8, BI_RLE8);
    // 4,1 paints the bottom row black and 0,0 ends it; 0,2,0,1 moves up one row without painting;
    // 4,0 paints row 2 white; the top row gets 2,0 and 2,1 before 0,1 ends the bitmap.
    const uint8_t data[] = {4, 1, 0, 0, 0, 2, 0, 1, 4, 0, 0, 0, 2, 0, 2, 1, 0, 1};
    bare.insert(bare.end(), data, data + sizeof data);
    struct Case {
        RECT area;
        int answer;
    };
    // Areas count y from the top but the data runs from the bottom, so y 3 is row 0 and y 2 the
    // skipped row. The area from (-5, -5) is cut down to column 0 of the two top rows, both white;
    // the inverted one is empty.
    const Case cases[] = {{{0, 2, 4, 3}, PIG_MISS}, {{0, 3, 4, 4}, PIG_HIT}, {{0, 1, 4, 2}, PIG_MISS},
                          {{2, 0, 3, 1}, PIG_HIT},  {{0, 0, 2, 1}, PIG_MISS}, {{-5, -5, 1, 2}, PIG_MISS},
                          {{0, 0, 4, 4}, PIG_HIT},  {{3, 3, 2, 2}, PIG_MISS}};
    for (const Case& k : cases)
        EXPECT_EQ(test_area(bare, k.area), k.answer) << k.area.left << "," << k.area.top;
}

TEST(PigBits, Rle4AlternatesNibbles) {
    std::vector<uint8_t> bare = bits_header(6, 1, 4, BI_RLE4);
    // The high nibble gives pixels 0, 2 and 4, the low nibble pixels 1, 3 and 5.
    const uint8_t data[] = {6, 0x01, 0, 1};  // white, black, white, black ...
    bare.insert(bare.end(), data, data + sizeof data);
    EXPECT_EQ(test_area(bare, RECT{0, 0, 1, 1}), PIG_MISS);
    EXPECT_EQ(test_area(bare, RECT{1, 0, 2, 1}), PIG_HIT);
    EXPECT_EQ(test_area(bare, RECT{4, 0, 5, 1}), PIG_MISS);
}

TEST(PigBits, DamagedOrUnreadableBitsCountAsHits) {
    struct Case {
        int bits;
        uint32_t compression;
        std::vector<uint8_t> data;
        int table_count;
    };
    // The image is 4 x 2 and the whole of it is tested. The 16-bit case has its full 4 * 2 * 2 =
    // 16 bytes, so it fails for its depth and not for missing data; the last case has 3 of 8
    // bytes.
    const Case cases[] = {
        {8, BI_RLE8, {4, 0, 0}, 2},           // a run cut short
        {8, BI_RLE8, {9, 0, 0, 1}, 2},        // a run past the end of its row
        {8, BI_RLE8, {0, 5, 0, 0}, 2},        // absolute run past the data
        {8, BI_RLE8, {0, 2, 9, 0, 0, 1}, 2},  // a delta past the row
        {8, BI_RLE8, {4, 0, 0, 0}, 2},        // data ends before the bitmap does
        {8, BI_RLE8, {4, 7, 0, 1}, 2},        // an index past the table
        {8, BI_RLE8, {4, 0, 0, 1}, 0},        // no colour table
        {4, 7, {0, 0, 0, 0}, 2},              // an unknown compression
        {16, BI_RGB, std::vector<uint8_t>(16, 0), 2},
        {8, BI_RGB, {0, 0, 0}, 2},            // rows shorter than the image
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bare = bits_header(4, 2, k.bits, k.compression);
        bare.insert(bare.end(), k.data.begin(), k.data.end());
        EXPECT_EQ(test_area(bare, RECT{0, 0, 4, 2}, kWhiteBlack, k.table_count), PIG_UNREADABLE)
            << k.bits << " " << k.compression;
    }
    // Thirty bytes cannot hold the 40-byte header, so pig_bitmap_at itself answers 0. Bad pixel
    // data passes that call and is noticed when the pixels are read.
    std::vector<uint8_t> short_header(30, 0);
    PigBitmap b;
    EXPECT_EQ(pig_bitmap_at(short_header.data(), short_header.size(), 40, &b), 0);
}

TEST(PigBits, TwentyFourBitsByValue) {
    builder::Pixels p;
    p.width = 5;
    p.height = 3;
    p.rgb.assign(15, 0xFFFFFF);
    // Index 7 is 1 * 5 + 2. The colour is dark but not black, so a hit here means any difference
    // from white is enough.
    p.rgb[7] = 0x102030;  // (2, 1)
    builder::BitmapFormat f;
    f.bits = 24;
    builder::EncodedBitmap e;
    ASSERT_TRUE(builder::encode_bitmap(p, f, &e, nullptr));
    std::vector<uint8_t> bare = e.bare();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(test_area(bare, RECT{x, y, x + 1, y + 1}, nullptr, 0), x == 2 && y == 1 ? PIG_HIT : PIG_MISS);
}

// Masks written by the builder in every 1-bit layout are read back pixel by pixel, and
// the run-length layouts expand to the plain rows.
TEST(PigBits, BuilderMasksInEveryLayoutReadBack) {
    const int w = 21, h = 5;
    std::vector<uint8_t> opaque;
    // Nine solid columns give long runs and the speckle gives mixed bytes; row 2 has speckle
    // alone, at x = 1, 6, 11 and 16. A width of 21 leaves the last byte of a row partly used.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) opaque.push_back((x < 9 && y != 2) || (x * 3 + y) % 5 == 0);
    builder::EncodedBitmap plain;
    ASSERT_TRUE(builder::encode_mask(w, h, opaque, builder::BITMAP_RGB, &plain, nullptr));
    for (uint32_t comp : {builder::BITMAP_RGB, builder::BITMAP_MONO_RLE4, builder::BITMAP_MONO_RLE8}) {
        SCOPED_TRACE(comp);
        builder::EncodedBitmap e;
        ASSERT_TRUE(builder::encode_mask(w, h, opaque, comp, &e, nullptr));
        std::vector<uint8_t> bytes = e.packed();
        PigBitmap b;
        ASSERT_EQ(pig_bitmap_at(bytes.data(), bytes.size(), 48, &b), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                RECT one{x, y, x + 1, y + 1};
                EXPECT_EQ(pig_hit_pixels(&b, 1, nullptr, 0, &one), opaque[static_cast<size_t>(y) * w + x] ? PIG_HIT : PIG_MISS)
                    << x << "," << y;
            }
        // pig_expand_mono answers null for plain rows, so there is nothing to expand here.
        if (comp == builder::BITMAP_RGB) continue;
        MemHandle expanded = pig_expand_mono(&b);
        ASSERT_NE(expanded, nullptr);
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(expanded));
        // The expanded block is a 40-byte header followed directly by the rows, with no colour
        // table, and its compression byte must read 0.
        ASSERT_EQ(GlobalSize(expanded), 40 + plain.bits.size());
        EXPECT_EQ(p[16], 0);
        EXPECT_EQ(std::memcmp(p + 40, plain.bits.data(), plain.bits.size()), 0);
        GlobalUnlock(expanded);
        mem_free(expanded);
    }
}

TEST(PigBits, ExpandRefusesOtherCompressionsAndDamage) {
    std::vector<uint8_t> bare = bits_header(8, 1, 1, BI_RGB);
    bare.push_back(0);
    PigBitmap b;
    ASSERT_EQ(pig_bitmap_at(bare.data(), bare.size(), 40, &b), 1);
    EXPECT_EQ(pig_expand_mono(&b), nullptr);
    std::vector<uint8_t> bad = bits_header(8, 1, 1, PIG_MONO_RLE8);
    const uint8_t data[] = {3, 0xFF, 0, 1};  // three units of a one-unit row
    bad.insert(bad.end(), data, data + sizeof data);
    // The header is sound, so this still succeeds; the overlong run is refused at expansion.
    ASSERT_EQ(pig_bitmap_at(bad.data(), bad.size(), 40, &b), 1);
    EXPECT_EQ(pig_expand_mono(&b), nullptr);
}
