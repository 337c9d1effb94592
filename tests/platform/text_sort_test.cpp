// The word sort of lstrcmpA and lstrcmpiA: punctuation in the Windows order, apostrophes
// and hyphens weighing less than letters, control characters weighing nothing, ligatures
// as their two letters, accents and case breaking ties.
#include "platform/win.h"

#include <gtest/gtest.h>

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
        // Hyphens and apostrophes count only between texts that are equal without them.
        {"coop", "co-op", -1, -1},
        {"co-op", "cop", -1, -1},
        {"cant", "can't", -1, -1},
        {"can't", "cane", 1, 1},
        {"re-sort", "resort", 1, 1},
        {"-", "", 1, 1},
        {"a-b", "a-b", 0, 0},
        {"Co-op", "coop", 1, 1},  // case weighs more than the hyphen
        // The sharp s is "ss" at every level.
        {"\xDF", "ss", 0, 0},
        {"Stra\xDF" "e", "strasse", 1, 0},
        {"\xDF", "st", -1, -1},
        {"\xDF", "sr", 1, 1},
        // Punctuation and symbols in the Windows order, before digits and letters.
        {" ", "!", -1, -1},
        {"$", "%", -1, -1},
        {")", "*", -1, -1},
        {"*", ",", -1, -1},
        {"/", ":", -1, -1},
        {"?", "@", -1, -1},
        {"@", "[", -1, -1},
        {"_", "`", -1, -1},
        {"~", "+", -1, -1},
        {"+", "<", -1, -1},
        {"=", ">", -1, -1},
        {">", "0", -1, -1},
        {"[", "a", -1, -1},
        {"~", "A", -1, -1},
        // What the sort kept: accents and case break ties only.
        {"\xE9t\xE9", "ete", 1, 1},
        {"a", "A", -1, 0},
        {"Zebra", "apple", 1, 1},
        // Control characters and the soft hyphen weigh nothing at any level.
        {"\x01", "", 0, 0},
        {"a\x1F" "b", "ab", 0, 0},
        {"\x7F", "\x81", 0, 0},
        {"co\xADop", "coop", 0, 0},
        {"\t", " ", -1, -1},
        {"\r", "!", -1, -1},
        {" ", "\xA0", -1, -1},
        {"\xA0", "!", -1, -1},
        // The ligatures sort as their two letters.
        {"\xE6", "ae", 0, 0},
        {"\xC6", "AE", 0, 0},
        {"\xC6", "ae", 1, 0},
        {"\x9C" "uvre", "oeuvre", 0, 0},
        {"\xE6", "ad", 1, 1},
        {"\xE6", "af", -1, -1},
        {"\xE6", "\xE0", 1, 1},
        // Accents after the base letter, acute before grave, circumflex, diaeresis, tilde and ring.
        {"a", "\xE1", -1, -1},
        {"\xE1", "\xE0", -1, -1},
        {"\xE0", "\xE2", -1, -1},
        {"\xE2", "\xE4", -1, -1},
        {"\xE4", "\xE3", -1, -1},
        {"\xE3", "\xE5", -1, -1},
        {"\xE5", "b", -1, -1},
        {"A", "\xE1", -1, -1},
        {"\xC1", "\xE0", -1, -1},
        {"\xE9" "a", "eb", -1, -1},
        {"\x9A", "s", 1, 1},
        {"\x9A", "t", -1, -1},
        {"\xFF", "y", 1, 1},
        {"\x9F", "\xFF", 1, 0},
        // The thorn and the micro sign (Greek mu) after z; superscript digits on their digit.
        {"\xFE", "z", 1, 1},
        {"\xDE", "\xFE", 1, 0},
        {"\xB5", "\xFE", 1, 1},
        {"\xB2", "2", 1, 1},
        {"\xB2", "3", -1, -1},
        {"\xB9", "1", 1, 1},
        {"\xBC", "0", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(win::lstrcmpA(c.a, c.b)), c.sign) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpiA(c.a, c.b)), c.sign_ignoring_case) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpA(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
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
