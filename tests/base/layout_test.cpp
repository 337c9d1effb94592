// The tables of stored layouts: each width and signedness read and written, bytes no row
// covers left alone, a nested table placed at its row's offset.
#include "base/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Inner {
    int32_t a;
    uint16_t b;
};
struct Widths {
    int32_t s8;
    int32_t u8;
    int32_t s16;
    int32_t u16;
    int32_t s32;
    uint32_t u32;
    bool flag;
    Inner inner;
};

constexpr auto INNER = layout::table<Inner, 6>(layout::s32("a", 0, &Inner::a), layout::u16("b", 4, &Inner::b));
constexpr auto WIDTHS = layout::table<Widths, 24>(
    layout::s8("s8", 0, &Widths::s8), layout::u8("u8", 1, &Widths::u8), layout::s16("s16", 2, &Widths::s16),
    layout::u16("u16", 4, &Widths::u16), layout::s32("s32", 6, &Widths::s32), layout::u32("u32", 10, &Widths::u32),
    layout::u8("flag", 14, &Widths::flag), layout::nested("inner", 17, &Widths::inner, INNER));

TEST(Layout, FieldsOfEachWidthAreWrittenLittleEndianAndUncoveredBytesStay) {
    const Widths w{-2, 0x1FE, -0x1234, 0x1ABCD, -0x12345678, 0x89ABCDEF, true, {-3, 0xBEEF}};
    std::vector<uint8_t> block(24, 0x55);
    WIDTHS.encode(w, block.data());
    // A value wider than its field keeps its low bytes (u8 and u16 here).
    const std::vector<uint8_t> expected = {
        0xFE, 0xFE, 0xCC, 0xED, 0xCD, 0xAB, 0x88, 0xA9, 0xCB, 0xED, 0xEF, 0xCD,
        0xAB, 0x89, 0x01, 0x55, 0x55, 0xFD, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x55,
    };
    EXPECT_EQ(block, expected);
}

TEST(Layout, SignedFieldsAreExtendedByTheirSignAndUnsignedOnesByZeros) {
    const std::vector<uint8_t> block = {
        0x80, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF,
        0xFF, 0xFF, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0x00,
    };
    Widths w{};
    WIDTHS.decode(block.data(), w);
    EXPECT_EQ(w.s8, -128);
    EXPECT_EQ(w.u8, 128);
    EXPECT_EQ(w.s16, -32768);
    EXPECT_EQ(w.u16, 32768);
    EXPECT_EQ(w.s32, INT32_MIN);
    EXPECT_EQ(w.u32, 0xFFFFFFFFu);
    EXPECT_TRUE(w.flag);
    EXPECT_EQ(w.inner.a, static_cast<int32_t>(0x80000001));
    EXPECT_EQ(w.inner.b, 0x1234);
}

// A block cut short: each field wholly inside the first `length` bytes is read, a field
// that reaches past them (even by one byte) stays zero, and nested rows are cut the same.
TEST(Layout, ReadWithinLeavesFieldsPastTheLengthAtZero) {
    const Widths w{-2, 0xFE, -0x1234, 0xABCD, -0x12345678, 0x89ABCDEF, true, {-3, 0xBEEF}};
    std::vector<uint8_t> block(24, 0);
    WIDTHS.encode(w, block.data());
    struct Case {
        uint32_t length;
        Widths expected;
    };
    const Case cases[] = {
        {0, {}},
        {1, {-2, 0, 0, 0, 0, 0, false, {0, 0}}},
        {3, {-2, 0xFE, 0, 0, 0, 0, false, {0, 0}}},
        {9, {-2, 0xFE, -0x1234, 0xABCD, 0, 0, false, {0, 0}}},
        {15, {-2, 0xFE, -0x1234, 0xABCD, -0x12345678, 0x89ABCDEF, true, {0, 0}}},
        {22, {-2, 0xFE, -0x1234, 0xABCD, -0x12345678, 0x89ABCDEF, true, {-3, 0}}},
        {23, w},
        {24, w},
    };
    for (const Case& c : cases) {
        // The bytes past the length are garbage that must not be read.
        std::vector<uint8_t> cut(block.begin(), block.begin() + c.length);
        cut.resize(24, 0x77);
        const Widths got = WIDTHS.read_within(cut.data(), c.length);
        EXPECT_EQ(got.s8, c.expected.s8) << c.length;
        EXPECT_EQ(got.u8, c.expected.u8) << c.length;
        EXPECT_EQ(got.s16, c.expected.s16) << c.length;
        EXPECT_EQ(got.u16, c.expected.u16) << c.length;
        EXPECT_EQ(got.s32, c.expected.s32) << c.length;
        EXPECT_EQ(got.u32, c.expected.u32) << c.length;
        EXPECT_EQ(got.flag, c.expected.flag) << c.length;
        EXPECT_EQ(got.inner.a, c.expected.inner.a) << c.length;
        EXPECT_EQ(got.inner.b, c.expected.inner.b) << c.length;
    }
}

} // namespace
