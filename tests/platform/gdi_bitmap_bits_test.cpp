// GetBitmapBits: a device bitmap's rows read back as CreateBitmap takes them, each
// padded to 16 bits, cut at the size asked for.
#include "platform/win.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

TEST(GdiBitmapBits, RowsComeBackPaddedTo16BitsAndCutAtTheSizeAskedFor) {
    // 10 x 3 pixels at 1 bit: two bytes a row, the second holding two pixels.
    const uint8_t rows[] = {0xA5, 0xC0, 0x0F, 0x40, 0xFF, 0x80};
    HBITMAP mono = CreateBitmap(10, 3, 1, 1, rows);
    ASSERT_NE(mono, nullptr);
    uint8_t back[8] = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};
    ASSERT_EQ(GetBitmapBits(mono, sizeof back, back), 6);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(rows, rows + 6));
    EXPECT_EQ(back[6], 0x77) << "nothing past the rows";
    uint8_t part[3] = {};
    EXPECT_EQ(GetBitmapBits(mono, sizeof part, part), 3);
    EXPECT_EQ(part[2], 0x0F);
    EXPECT_EQ(GetBitmapBits(mono, 0, part), 0);
    DeleteObject(mono);
    EXPECT_EQ(GetBitmapBits(mono, sizeof back, back), 0) << "a deleted bitmap";

    // 3 x 2 pixels at 8 bits: each row padded to 4 bytes.
    const uint8_t bytes[] = {1, 2, 3, 0, 4, 5, 6, 0};
    HBITMAP eight = CreateBitmap(3, 2, 1, 8, bytes);
    ASSERT_NE(eight, nullptr);
    uint8_t got[8] = {};
    ASSERT_EQ(GetBitmapBits(eight, sizeof got, got), 8);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(bytes, bytes + 8));
    DeleteObject(eight);
}
