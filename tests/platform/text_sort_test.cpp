// The word sort of lstrcmpA and lstrcmpiA: punctuation in the Windows order, apostrophes
// and hyphens weighing less than letters, the sharp s as "ss".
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(win::lstrcmpA(c.a, c.b)), c.sign) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpiA(c.a, c.b)), c.sign_ignoring_case) << c.a << " | " << c.b;
        EXPECT_EQ(sign(win::lstrcmpA(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
    }
}

} // namespace
