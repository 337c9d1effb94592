// The word sort of lstrcmpA and lstrcmpiA: punctuation in the Windows order, apostrophes,
// hyphens, dashes and control characters weighing less than everything else, ligatures as
// their two letters, accents and case breaking ties; and the character classes.
#include "platform/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(TextSort, WordSortPairs) {
    struct Case {
        const char* a;
        const char* b;
        int sign;              // lstrcmpA
        int sign_ignoring_case;  // lstrcmpiA
    };
    const Case cases[] = {
        // Apostrophes, hyphens and dashes weigh only between texts equal without them; then a text
        // without them first, one whose mark stands earlier later, and the apostrophe before the
        // hyphen, the en dash and the em dash.
        {"coop", "co-op", -1, -1},
        {"co-op", "cop", -1, -1},
        {"cant", "can't", -1, -1},
        {"can't", "cane", 1, 1},
        {"re-sort", "resort", 1, 1},
        {"-", "", 1, 1},
        {"a-b", "a-b", 0, 0},
        {"Co-op", "coop", 1, 1},
        {"co-op", "Coop", -1, 1},
        {"co'op", "co-op", -1, -1},
        {"co-op", "co\x96op", -1, -1},
        {"co\x96op", "co\x97op", -1, -1},
        {"-ab", "a-b", 1, 1},
        {"ab-", "a-b", -1, -1},
        {"a--b", "a-b-", 1, 1},
        {"-", "--", -1, -1},
        {"'a", "a-", 1, 1},
        {"\xDF-", "ss-", 0, 0},
        {"s-s", "\xDF-", 1, 1},
        // Control characters weigh as the marks do, lighter than the apostrophe, in their code order;
        // the soft hyphen weighs nothing at all.
        {"\x01", "", 1, 1},
        {"\x01", "'", -1, -1},
        {"\x01", "\x1F", -1, -1},
        {"\x1F", "\x7F", -1, -1},
        {"\x7F", "'", -1, -1},
        {"a\x01" "b", "ab", 1, 1},
        {"a\x01" "b", "a'b", -1, -1},
        {"\x01" "b", "a", 1, 1},
        {"\x01" "a", "a\x01", 1, 1},
        {"abc\x01", "abd", -1, -1},
        {"\xAD", "", 0, 0},
        {"co\xADop", "coop", 0, 0},
        {"ab-", "a\xAD" "b-", 0, 0},
        // Punctuation and symbols in the Windows order, before the digits and letters; TAB to CR
        // after the space and the no-break space.
        {" ", "\xA0", -1, -1},
        {"\xA0", "\x09", -1, -1},
        {"\x09", "\x0D", -1, -1},
        {"\x09" "a", " b", 1, 1},
        {"\x0D", "!", -1, -1},
        {"$", "%", -1, -1},
        {")", "*", -1, -1},
        {"*", ",", -1, -1},
        {"/", ":", -1, -1},
        {"?", "@", -1, -1},
        {"@", "[", -1, -1},
        {"_", "`", -1, -1},
        {"~", "\xA1", -1, -1},
        {"\xBF", "\x98", -1, -1},
        {"\x98", "\x91", -1, -1},
        {"\x9B", "\xA2", -1, -1},
        {"\xA5", "\x80", -1, -1},
        {"\x80", "+", -1, -1},
        {"+", "<", -1, -1},
        {"=", ">", -1, -1},
        {">", "\xB1", -1, -1},
        {"\xF7", "\xA7", -1, -1},
        {"\xAE", "\xB0", -1, -1},
        {"\xB0", "\xB5", -1, -1},
        {"\xB5", "\xB6", -1, -1},
        {"\xB7", "\x85", -1, -1},
        {"\x85", "...", 1, 1},
        {"\x89", "\x81", -1, -1},
        {"\x88", "^", 0, 0},
        {"\x88" "a", "^b", -1, -1},
        // The bytes the code page leaves unassigned weigh alike after the symbols and differ by code
        // at the second level.
        {"\x81", "\x8D", -1, -1},
        {"\x8D" "a", "\x81" "b", -1, -1},
        {"\x8D" "e", "\x81\xE9", 1, 1},
        {"\x9D", "0", -1, -1},
        // Digits, the vulgar fractions between 0 and 1, superscript digits on their digit at the
        // third level, which ignoring case keeps.
        {">", "0", -1, -1},
        {"0", "\xBC", -1, -1},
        {"\xBC", "0z", 1, 1},
        {"\xBD", "\xBC", 1, 1},
        {"\xBE", "1", -1, -1},
        {"1", "\xB9", -1, -1},
        {"\xB9", "1a", -1, -1},
        {"\xB9" "e", "1\xE9", -1, -1},
        {"1\xB9", "\xB9" "1", -1, -1},
        {"\xB2", "3", -1, -1},
        {"10", "9", -1, -1},
        {"a2", "a10", 1, 1},
        {"9", "a", -1, -1},
        // Letters without case first, then accents, then case (small before capital); accents in the
        // order none, ordinal, acute, grave, circumflex, diaeresis, tilde, ring, stroke.
        {"a", "A", -1, 0},
        {"Zebra", "apple", 1, 1},
        {"apple", "Apple", -1, 0},
        {"\xE9t\xE9", "ete", 1, 1},
        {"a", "\xE1", -1, -1},
        {"A", "\xE1", -1, -1},
        {"\xE1", "\xC1", -1, 0},
        {"\xC1", "\xE0", -1, -1},
        {"\xE0", "\xE2", -1, -1},
        {"\xE2", "\xE4", -1, -1},
        {"\xE4", "\xE3", -1, -1},
        {"\xE3", "\xE5", -1, -1},
        {"\xE5", "b", -1, -1},
        {"A", "\xAA", -1, -1},
        {"\xAA", "\xE1", -1, -1},
        {"\xAA" "e", "a\xE9", 1, 1},
        {"\xE1" "e", "a\xE9", 1, 1},
        {"\xE9" "a", "eb", -1, -1},
        {"\xF5", "\xF8", -1, -1},
        {"\xF8" "a", "ob", -1, -1},
        {"\xBA", "\xF3", -1, -1},
        {"\x9A", "s", 1, 1},
        {"\x9A", "t", -1, -1},
        {"\xFF", "y", 1, 1},
        {"\x9F", "\xFF", 1, 0},
        {"\xFD", "\xFF", -1, -1},
        {"\x9E", "Z", 1, 1},
        {"\x83", "F", 1, 1},
        {"\x83" "a", "fb", -1, -1},
        {"\xF0", "D", 1, 1},
        {"\xF0" "e", "d\xE9", 1, 1},
        {"\xE7", "C", 1, 1},
        {"\xF1", "n", 1, 1},
        // Ligatures and the thorn sort as their two letters at every level; the trade mark sign after
        // every text of t.
        {"\xDF", "ss", 0, 0},
        {"Stra\xDF" "e", "strasse", 1, 0},
        {"\xDF", "sS", -1, 0},
        {"\xDF", "st", -1, -1},
        {"\xDF", "sr", 1, 1},
        {"s\xDF", "\xDFs", 0, 0},
        {"\xE6", "ae", 0, 0},
        {"\xC6", "AE", 0, 0},
        {"\xC6", "Ae", 1, 0},
        {"\xE6", "ad", 1, 1},
        {"\xE6", "\xE5", 1, 1},
        {"\xE6", "a\xE9", -1, -1},
        {"\x9Cuvre", "oeuvre", 0, 0},
        {"\x8C", "Oe", 1, 0},
        {"\x9C", "\xF8", 1, 1},
        {"\xFE", "th", 0, 0},
        {"\xDE", "TH", 0, 0},
        {"\xFE", "Th", -1, 0},
        {"\xFEh", "tth", -1, -1},
        {"\x99", "tzzz", 1, 1},
        {"\x99", "u", -1, -1},
        {"\x99", "TM", 1, 1},
        // Texts of different lengths: a text before the texts it begins.
        {"ab", "abc", -1, -1},
        {"a", "aa", -1, -1},
        {"file10", "file9", -1, -1},
        {"abc\x01", "abc", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(win::lstrcmpA(c.a, c.b)), c.sign) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpiA(c.a, c.b)), c.sign_ignoring_case) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpA(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
    }
}

TEST(TextSort, ANullTextSortsBeforeEveryOther) {
    EXPECT_EQ(win::lstrcmpA(nullptr, nullptr), 0);
    EXPECT_EQ(win::lstrcmpA(nullptr, ""), -1);
    EXPECT_EQ(win::lstrcmpA("", nullptr), 1);
    EXPECT_EQ(win::lstrcmpA(nullptr, "\xAD"), -1);
    EXPECT_EQ(win::lstrcmpiA(nullptr, "a"), -1);
    EXPECT_EQ(win::lstrcmpiA("a", nullptr), 1);
}

TEST(TextSort, CharacterClasses) {
    struct Case {
        unsigned char c;
        bool alpha;
        bool alphanumeric;
    };
    const Case cases[] = {
        {'a', true, true},   {'Z', true, true},   {'5', false, true},  {'_', false, false},
        {0x83, true, true},  {0x88, true, true},  {0x8A, true, true},  {0xAA, true, true},
        {0xB5, true, true},  {0xDF, true, true},  {0xFF, true, true},  {0xB2, false, true},
        {0xB3, false, true}, {0xB9, false, true}, {0xBC, false, false}, {0xD7, false, false},
        {0xF7, false, false}, {0xA0, false, false}, {0x99, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::IsCharAlphaA(static_cast<char>(c.c)) != 0, c.alpha) << static_cast<int>(c.c);
        EXPECT_EQ(win::IsCharAlphaNumericA(static_cast<char>(c.c)) != 0, c.alphanumeric) << static_cast<int>(c.c);
    }
}

// The word sort is a total order: antisymmetric and transitive over texts that mix marks,
// accents, ligatures, digits and case, so that sorting with it is well defined.
TEST(TextSort, WordSortIsATotalOrder) {
    const char* words[] = {
        "", "\x01", "'", "-", " ", "\xA0", "!", "0", "\xBC", "1", "\xB9", "9", "a", "A", "\xE1", "\xC1",
        "\xAA", "a-", "a'", "-a", "ae", "\xE6", "\xC6", "AE", "a-e", "af", "ss", "\xDF", "sS", "s-s", "\xDF-",
        "t", "th", "\xFE", "\xDE", "t\x99", "\x99", "tz", "u", "coop", "co-op", "Coop", "co'op", "co\x96op",
        "cop", "co op", "r\xE9sum\xE9", "resume", "R\xE9sum\xE9", "oe", "\x9C", "\x8C", "\xF6" "e", "\x81",
        "\x8D", "\x8D" "a", "file10", "file9", "file\xB9", "a\x01" "b", "ab", "a\xAD" "b", "a\x7F" "b",
    };
    constexpr int n = sizeof words / sizeof words[0];
    for (bool ignore_case : {false, true}) {
        int order[n][n];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                order[i][j] = sign(ignore_case ? win::lstrcmpiA(words[i], words[j]) : win::lstrcmpA(words[i], words[j]));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(order[i][j], -order[j][i]) << words[i] << " | " << words[j] << " " << ignore_case;
                if (order[i][j] > 0) continue;
                for (int k = 0; k < n; ++k) {
                    if (order[j][k] > 0) continue;
                    ASSERT_LE(order[i][k], std::min(order[i][j], order[j][k]) < 0 ? -1 : 0)
                        << words[i] << " | " << words[j] << " | " << words[k] << " " << ignore_case;
                }
            }
    }
}

// The single-character form of the case mapping reads the low byte of the value only.
TEST(TextSort, CaseMappingOfOneCharacter) {
    struct Case {
        uintptr_t value;
        uintptr_t upper;
        uintptr_t lower;
    };
    const Case cases[] = {
        {0x61, 0x41, 0x61},   {0x1E1, 0xC1, 0xE1}, {0xFFE1, 0xC1, 0xE1}, {0x100, 0, 0},
        {0xFF61, 0x41, 0x61}, {0xFFFF, 0x9F, 0xFF}, {0x4DF, 0xDF, 0xDF}, {0x29A, 0x8A, 0x9A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(win::CharUpperA(reinterpret_cast<win::LPSTR>(c.value))), c.upper) << c.value;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(win::CharLowerA(reinterpret_cast<win::LPSTR>(c.value))), c.lower) << c.value;
    }
}

// What orders texts in the platform's controls goes through the same collation: a sorted
// list box.
TEST(TextSort, SortedListBoxUsesTheCollation) {
    win::HWND list = win::CreateWindowExA(0, "LISTBOX", "", win::WS_POPUP | win::LBS_SORT | win::LBS_HASSTRINGS, 0, 0, 100, 100,
                                     nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    const char* items[] = {"cop", "co-op", "Coop", "coop", "[x]", "10", "\xE9t\xE9", "ete", "Zebra", "apple"};
    for (const char* item : items) win::SendMessageA(list, win::LB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item));
    const char* expected[] = {"[x]", "10", "apple", "Coop", "coop", "co-op", "cop", "ete", "\xE9t\xE9", "Zebra"};
    char text[32];
    for (int i = 0; i < 10; ++i) {
        win::SendMessageA(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i), reinterpret_cast<win::LPARAM>(text));
        EXPECT_STREQ(text, expected[i]) << i;
    }
    win::DestroyWindow(list);
}

} // namespace
