/*
 * Checks the text routines: bounded copying and appending, quoting, number parsing, line ends,
 * comparison, memory blocks and string loading. Most tests pin what happens at the edges: sizes
 * include the terminator, while returned lengths leave it out. Routines that edit in place get a
 * local buffer, and blocks are unlocked and freed by the test that made them.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Text, CopyBounded) {
    struct Case {
        const char* text;
        // The size of the buffer with its terminator: 3 leaves room for "he", and the length
        // returned is 2.
        int32_t size;
        int32_t length;
        std::string out;
    } cases[] = {{"hello", 1, 0, ""}, {"hello", 3, 2, "he"}, {"hello", 6, 5, "hello"},
                 {"hello", 100, 5, "hello"}, {"", 4, 0, ""}};
    for (const Case& c : cases) {
        char buf[16];
        // The filler makes a missing terminator visible, as the X characters would then follow the
        // copied text.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(text_copy_bounded(buf, c.text, c.size), c.length);
        EXPECT_EQ(std::string(buf), c.out);
        // This routine takes the text first and the buffer second, the reverse of the one above.
        EXPECT_EQ(text_copy_terminated(c.text, buf, c.size), c.length);
    }
    char untouched[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(text_copy_bounded(untouched, "zz", 0), 0);
    EXPECT_EQ(text_copy_bounded(untouched, "zz", -3), 0);
    EXPECT_STREQ(untouched, "abc");
    // Copying a text onto itself answers 0 and leaves it as it was.
    EXPECT_EQ(text_copy_terminated(untouched, untouched, 4), 0);
    EXPECT_STREQ(untouched, "abc");
    char n[8];
    EXPECT_STREQ(text_copy_n(n, "abcdef", 4), "abc");
}

TEST(Text, AppendBounded) {
    char buf[8] = "abc";
    // The size is that of the whole buffer, not of the room left: 3 + 4 characters and the
    // terminator fill 8 bytes, so the "h" is dropped.
    text_append_bounded(buf, "defgh", 8);
    EXPECT_STREQ(buf, "abcdefg");
    text_append_bounded(buf, "x", 8);
    EXPECT_STREQ(buf, "abcdefg");
    char full[4] = {'a', 'b', 'c', 'd'};  // not terminated within its size
    text_append_bounded(full, "x", 4);
    EXPECT_EQ(std::string(full, 3), "abc");
    EXPECT_EQ(full[3], 0);
}

// Quoting works in place and escapes quotes and backslashes. When room runs out the closing quote
// is lost: "abc" needs 5 characters and a terminator, so size 6 just holds it.
TEST(Text, Quote) {
    struct Case {
        std::string in;
        int32_t size;
        std::string out;
    } cases[] = {{"a\"b", 64, "\"a\\\"b\""}, {"", 64, "\"\""}, {"x\\y", 64, "\"x\\\\y\""},
                 {"abcdef", 5, "\"abc"}, {"abc", 6, "\"abc\""}};
    for (const Case& c : cases) {
        char buf[64] = {};
        std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
        text_quote(buf, c.size);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    std::string big(600, '"');
    std::vector<char> buf(2000);
    std::memcpy(buf.data(), big.c_str(), big.size() + 1);
    text_quote(buf.data(), 2000);
    // Fully quoted, the text would take 600 * 2 + 2 = 1202 characters. The result stops at 511
    // although the buffer has room for more.
    EXPECT_EQ(std::strlen(buf.data()), 511u);
}

// Values out of range stop at the nearest limit instead of wrapping. Parsing ends at the first
// character that doesn't fit, and a sign must stand directly before its digits, so "- 5" gives 0.
TEST(Text, ToInt) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"42", 42},          {"  -17x", -17}, {"\t+8", 8},  {"abc", 0},  {"", 0},
                 {"- 5", 0},          {"007", 7},      {"2147483647", INT32_MAX},
                 {"99999999999", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
}

TEST(Text, FilterNumber) {
    struct Case {
        const char* text;
        int32_t size;
        std::string out;
    } cases[] = {{"  -1,234.5 kg", 64, "-1234.5"}, {"+7", 64, "+7"}, {"abc", 64, ""}, {"123456", 4, "123"},
                 {"", 64, ""}};
    for (const Case& c : cases) {
        char buf[64];
        text_filter_number(buf, c.size, c.text);
        EXPECT_EQ(std::string(buf), c.out) << c.text;
    }
}

// Numbers are counted from 1. A sign directly before a number belongs to it, so the second number
// in "1-2" is "-2"; a point with no digit after it is left out, so "3." gives "3".
TEST(Text, FindNumber) {
    struct Case {
        const char* text;
        int32_t n;
        const char* found;  // null: none
    } cases[] = {{"I am 42 years", 1, "42"}, {"3 apples and 4.5 pears", 2, "4.5"}, {"-.5 or +7", 1, "-.5"},
                 {"-.5 or +7", 2, "+7"}, {"a - b", 1, nullptr}, {"end 3.", 1, "3"}, {"1-2", 2, "-2"},
                 {"x.25y", 1, ".25"}, {"12", 2, nullptr}, {"", 1, nullptr}, {"5", 0, nullptr}};
    for (const Case& c : cases) {
        int32_t start = -1, length = -1;
        const int found = text_find_number(c.text, c.n, &start, &length);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.text << " #" << c.n;
        // Both are tested so that a wrong hit on a row without a number never builds a string from
        // null.
        if (found && c.found) {
            EXPECT_EQ(std::string(c.text + start, static_cast<size_t>(length)), c.found) << c.text;
        }
    }
}

TEST(Text, LineEndsRoundTrip) {
    const char* cases[] = {"one\rtwo\rthree", "\r\r", "no breaks", "mixed\r\nand\rplain", "\r"};
    for (const char* c : cases) {
        char buf[64];
        std::strcpy(buf, c);
        std::string start = buf;
        // Existing "\r\n" pairs are reduced to "\r" first, so the mixed case starts the round trip
        // with one kind of line end.
        text_crlf_to_cr(buf);
        std::string plain = buf;
        int32_t n = text_cr_to_crlf(buf, sizeof buf);
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buf)));
        for (size_t i = 0; buf[i]; ++i) {
            if (buf[i] == '\r') {
                EXPECT_EQ(buf[i + 1], '\n') << c;
            }
        }
        text_crlf_to_cr(buf);
        EXPECT_EQ(std::string(buf), plain) << c;
        EXPECT_EQ(text_line_count(buf), text_line_count(start.c_str()));
    }
}

TEST(Text, CrToCrLfStaysInsideTheBuffer) {
    char buf[6] = "a\rb\rc";
    EXPECT_EQ(text_cr_to_crlf(buf, 6), 5);
    EXPECT_STREQ(buf, "a\rb\rc");
    // The text takes 6 bytes with its terminator. Size 7 leaves one spare byte, enough to extend
    // the first break only; the second stays a plain "\r".
    char room[8] = "a\rb\rc";
    EXPECT_EQ(text_cr_to_crlf(room, 7), 6);
    EXPECT_STREQ(room, "a\r\nb\rc");
}

TEST(Text, CompareAndCharacters) {
    EXPECT_EQ(text_compare_n("abcX", "abcY", 3), 0);
    EXPECT_LT(text_compare_n("abcX", "abcY", 4), 0);
    EXPECT_GT(text_compare_n("\xe9", "z", 1), 0);  // unsigned bytes
    EXPECT_EQ(text_compare_n("ab", "ab", 10), 0);
    EXPECT_NE(text_compare_n("ab", "abc", 10), 0);
    EXPECT_TRUE(text_first_chars_equal("apple", "ant"));
    EXPECT_FALSE(text_first_chars_equal("apple", "bat"));
    EXPECT_TRUE(text_char_in_set("+5", "+-"));
    EXPECT_FALSE(text_char_in_set("5", "+-"));
    // An empty text is in no set, even though its terminator also ends the set string.
    EXPECT_FALSE(text_char_in_set("", "+-"));
    EXPECT_EQ(text_char_at("\xff"), 255);
}

TEST(Text, ReplaceChar) {
    char a[] = "a.b.c";
    text_replace_char(a, '.', '/');
    EXPECT_STREQ(a, "a/b/c");
    char b[] = "a.b.c";
    // Replacing with 0 ends the string at the first point, but the bytes behind it stay in place.
    text_replace_char(b, '.', 0);
    EXPECT_STREQ(b, "a");
    EXPECT_EQ(b[2], 'b');
}

TEST(Text, Blocks) {
    MemHandle h = text_to_block("hi");
    EXPECT_EQ(mem_size(h), 3u);
    EXPECT_STREQ(static_cast<char*>(win::GlobalLock(h)), "hi");
    win::GlobalUnlock(h);
    mem_free(h);
    // The block gets a terminator of its own: 3 bytes copied make a size of 4.
    MemHandle b = text_bytes_to_block("abcdef", 3);
    EXPECT_EQ(mem_size(b), 4u);
    EXPECT_STREQ(static_cast<char*>(win::GlobalLock(b)), "abc");
    win::GlobalUnlock(b);
    mem_free(b);
    // This length is refused with null. The literal has only two bytes, so the refusal has to come
    // before any copying.
    EXPECT_EQ(text_bytes_to_block("x", 65536), nullptr);
}

TEST(Text, LoadString) {
    char buf[32];
    EXPECT_EQ(text_load_string(buf, sizeof buf, 0, 1), 5);
    EXPECT_STREQ(buf, "3.5.2");
    EXPECT_EQ(text_load_string(buf, sizeof buf, 7800, 18), 20);
    EXPECT_STREQ(buf, "Windows NT (%ld.%ld)");
    // A short buffer cuts the string to size - 1 characters, and the count returned is that of the
    // cut text.
    EXPECT_EQ(text_load_string(buf, 4, 0, 1), 3);
    EXPECT_STREQ(buf, "3.5");
    // A string that isn't found gives 0 and empties the buffer, so the text of the call before
    // doesn't linger.
    EXPECT_EQ(text_load_string(buf, sizeof buf, 30000, 2), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(text_load_string(buf, 0, 0, 1), 0);
}

} // namespace
