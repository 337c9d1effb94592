/*
 * Checks how numbers become text under a word of format flags, and where the separator characters
 * come from. The real-number table passes its separators in the flags, so its results do not
 * depend on the locale. The second test compares flags without separator bits to the locale's own
 * characters, and covers integers and a short buffer.
 */
#include "base/fmtnum.h"
#include "base/intl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Copies the text into a std::string before the local buffer goes out of scope.
std::string real(double v, uint32_t flags) {
    char buf[FMTNUM_SIZE];
    return fmtnum_format_real(v, flags, buf, sizeof buf);
}

// The digit count sits in the low bits, beside the flag that makes it count.
constexpr uint32_t dec(int n) { return FMTNUM_FIXED_DECIMALS | static_cast<uint32_t>(n); }
constexpr uint32_t point_comma = 0x0100 | 0x2000;  // "." decimals, "," thousands

} // namespace

TEST(Fmtnum, FormatsRealsByFlags) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        uint32_t flags;
        const char* expected;
    };
    // Without a digit count the value is rounded to an integer, so 12.6 gives 13. Trailing zeros
    // go unless they are asked to stay, and a value that rounds to zero loses its minus sign. The
    // number at bit 16 is one less than the minimum integer digits: 2 turns 5 into 005. The
    // twelve-digit value asks for 10 decimals but gets 3, 15 digits in total. NaN and values too
    // large print as #.
    const Case cases[] = {
        {1234567.891, FMTNUM_GROUPING | dec(2) | point_comma, "1,234,567.89"},
        {1234567.891, dec(2) | point_comma, "1234567.89"},
        {1234.5, FMTNUM_GROUPING | dec(1) | 0x0200 | 0x1000, "1.234,5"},
        {123.0, FMTNUM_GROUPING | point_comma, "123"},
        {2.50, dec(2) | point_comma, "2.5"},
        {2.50, dec(2) | FMTNUM_KEEP_ZEROS | point_comma, "2.50"},
        {2.0, dec(2) | point_comma, "2"},
        {12.345, point_comma, "12"},
        {12.6, point_comma, "13"},
        {0.5, dec(1) | point_comma, ".5"},
        {0.0, dec(2) | point_comma, "0"},
        {-0.001, dec(2) | point_comma, "0"},
        {-0.0, point_comma, "0"},
        {-3.25, dec(2) | point_comma, "-3.25"},
        {-1234.0, FMTNUM_GROUPING | point_comma, "-1,234"},
        {5.0, FMTNUM_LEADING_ZEROS | (2u << 16) | point_comma, "005"},
        {5.25, FMTNUM_LEADING_ZEROS | (3u << 16) | dec(2) | point_comma, "0005.25"},
        {1234.0, FMTNUM_LEADING_ZEROS | (5u << 16) | FMTNUM_GROUPING | point_comma, "001,234"},
        {123456789012.123456, dec(10) | point_comma, "123456789012.123"},
        {1e300, point_comma, "#"},
        {-1e300, point_comma, "-#"},
        {inf, point_comma, "#"},
        {-inf, point_comma, "-#"},
        {std::nan(""), point_comma, "#"},
    };
    for (const Case& c : cases) EXPECT_EQ(real(c.value, c.flags), c.expected) << c.value << " " << std::hex << c.flags;
}

TEST(Fmtnum, SeparatorsComeFromFlagsOrTheLocale) {
    intl_read_settings();
    EXPECT_EQ(fmtnum_decimal_char(0x100), '.');
    EXPECT_EQ(fmtnum_decimal_char(0x200), ',');
    // With both bits set the decimal character is a point, while both thousands bits below give a
    // comma.
    EXPECT_EQ(fmtnum_decimal_char(0x300), '.');
    EXPECT_EQ(fmtnum_decimal_char(0), intl_decimal_char());
    EXPECT_EQ(fmtnum_thousands_char(0x1000), '.');
    EXPECT_EQ(fmtnum_thousands_char(0x2000), ',');
    EXPECT_EQ(fmtnum_thousands_char(0x3000), ',');
    EXPECT_EQ(fmtnum_thousands_char(0), intl_thousands_char());
    char buf[FMTNUM_SIZE];
    EXPECT_STREQ(fmtnum_format_int(-1234567, FMTNUM_GROUPING | point_comma, buf, sizeof buf), "-1,234,567");
    // Room for three characters and the terminator, so 123456 is cut to 123.
    char small[4];
    EXPECT_STREQ(fmtnum_format_int(123456, point_comma, small, sizeof small), "123");
}
