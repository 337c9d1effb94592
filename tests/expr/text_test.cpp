/*
 * Checks the platform layer's text functions on single bytes of a Windows code page: casing in
 * place, letter and digit classes, and comparison by collation instead of byte value.
 */
#include "platform/win.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformText, CaseMappingOfTheCodePage) {
    char text[] = "abc\xE9\xFF\x9A\xDF z";
    win::CharUpperA(text);
    EXPECT_STREQ(text, "ABC\xC9\x9F\x8A\xDF Z");
    win::CharLowerA(text);
    EXPECT_STREQ(text, "abc\xE9\xFF\x9A\xDF z");
    // A pointer value that is only a small number is taken as one character, and the mapped
    // character comes back the same way.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(win::CharUpperA(reinterpret_cast<char*>(uintptr_t{'q'}))), uintptr_t{'Q'});
    EXPECT_TRUE(win::IsCharAlphaA('\xE9'));
    EXPECT_FALSE(win::IsCharAlphaA('\xD7'));
    EXPECT_TRUE(win::IsCharAlphaNumericA('7'));
    EXPECT_FALSE(win::IsCharAlphaNumericA('_'));
}

TEST(PlatformText, CollationIsNotByteOrder) {
    struct Case { const char* a; const char* b; int sign; int sign_ignoring_case; };
    const Case cases[] = {
        {"abc", "abd", -1, -1}, {"a", "A", -1, 0},   {"B", "a", 1, 1},
        {"\xE9t\xE9", "ete", 1, 1}, {"\xE9t\xE9", "eti", -1, -1},  // accents are ties only
        {"9", "a", -1, -1},     {"!", "0", -1, -1},  {"ab", "abc", -1, -1},
        {"", "", 0, 0},         {"Zebra", "apple", 1, 1},
    };
    for (const Case& c : cases) {
        int r = win::lstrcmpA(c.a, c.b);
        int ri = win::lstrcmpiA(c.a, c.b);
        // Only the sign of a comparison counts, so results are reduced to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ((ri > 0) - (ri < 0), c.sign_ignoring_case) << c.a << " " << c.b;
    }
}

} // namespace
