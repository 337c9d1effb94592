/*
 * Checks a bounded formatter against literal strings. A table runs the conversions through a
 * helper with room to spare, with odd cases such as missing and mistyped arguments. A second test
 * then shrinks the buffer to nothing to pin the returned count and the terminator.
 */
#include "base/aprintf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <class... A> std::string fmt(const char* format, const A&... args) {
    char buf[128];
    aprintf(buf, sizeof buf, format, args...);
    return buf;
}

} // namespace

TEST(Aprintf, Conversions) {
    const char* null_text = nullptr;
    struct Case {
        std::string got;
        const char* expected;
    };
    // %k rounds up to whole units of 1024, so 1024 gives 1 and 1025 gives 2. %p takes two
    // arguments and prints the second before the colon. A leading %$ lets conversions pick
    // arguments by number, and %2$p then starts its pair at argument 2.
    const Case cases[] = {
        {fmt("%s, %d", "main2_w", 207), "main2_w, 207"},
        {fmt("100%%"), "100%"},
        {fmt("%c%C", 'A', 0x142), "AB"},
        {fmt("%d %D", -42, 7), "-42 7"},
        {fmt("[%5d]", -42), "[-   42]"},
        {fmt("[%05d]", -42), "[-00042]"},
        {fmt("[%5d]", 42), "[   42]"},
        {fmt("[%2d]", 12345), "[12345]"},
        {fmt("%u %U", -1, 3u), "4294967295 3"},
        {fmt("%x %X", 255, 0xabc), "FF ABC"},
        {fmt("%#x", 255), "0xFF"},
        {fmt("%08x", 0x1234), "00001234"},
        {fmt("%ld %Lu", 5, 6), "5 6"},
        {fmt("%s|%S|%P", "a", "b", "c"), "a|b|c"},
        {fmt("[%s]", null_text), "[]"},
        {fmt("[%s]", nullptr), "[]"},
        {fmt("%k %k %k", 0, 1024, 1025), "0 1 2"},
        {fmt("%#k", 1025), "2K"},
        {fmt("%p", 0x5678, 0x1234), "00001234:00005678"},
        {fmt("%q%"), "%q%"},
        {fmt("%d %d", 1), "1 0"},
        {fmt("%d", "text"), "0"},
        {fmt("[%s]", 12), "[]"},
        {fmt("%d", int64_t{-5000000000}), "-5000000000"},
        {fmt("%u", uint64_t{5000000000}), "5000000000"},
        {fmt("%$%2$s before %1$s", "a", "b"), "b before a"},
        {fmt("%$%1$05d|%2$3d", 42, 7), "00042|  7"},
        {fmt("%$%3$s", "a"), ""},
        {fmt("%$%2$p", 0, 0x10, 0x20), "00000020:00000010"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Aprintf, TruncatesAndAlwaysTerminates) {
    char buf[10];
    // The result counts the characters stored without the terminator, so 10 bytes give 9.
    EXPECT_EQ(aprintf(buf, sizeof buf, "%s", "abcdefghijklmnopqrst"), 9);
    EXPECT_STREQ(buf, "abcdefghi");
    EXPECT_EQ(aprintf(buf, 4, "%d", 123456), 3);
    EXPECT_STREQ(buf, "123");
    buf[0] = 'x';
    EXPECT_EQ(aprintf(buf, 1, "abc"), 0);
    EXPECT_EQ(buf[0], 0);
    buf[0] = 'x';
    // With a size of 0 not even the terminator may be written.
    EXPECT_EQ(aprintf(buf, 0, "abc"), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(aprintf(nullptr, 10, "abc"), 0);
}
