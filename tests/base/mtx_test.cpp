/*
 * Checks how typed entries are matched against response patterns, and the wildcard, word and
 * escape routines on their own. Tables of rows drive the larger tests: one loop runs them and its
 * failure message names the row. With incremental matching, a KeySet owned by the test carries
 * matched words from one call to the next, so the order of those calls matters and the test frees
 * the set at its end.
 */
#include "base/mtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Mtx, MatchesPatternsByTheirOptions) {
    // Options are bits, and 0 is the strict comparison. Each row sets at most one of them, so its
    // result shows the effect of that option alone.
    constexpr uint8_t EXTRA = MTX_EXTRA_WORDS, ORDER = MTX_ANY_ORDER, PUNCT = MTX_IGNORE_PUNCTUATION;
    constexpr uint8_t CASE = MTX_IGNORE_CASE, BLANKS = MTX_IGNORE_BLANKS;
    struct Case {
        const char* pattern;
        uint8_t options;
        const char* entry;
        // The number of the current try, counted from 1 and compared with the number after "#". A
        // bare "#" also matches, here on try 7.
        int32_t tries;
        // How many words of an alternative suffice; 0 asks for all of them. "green" meets "red
        // green blue" with 1 but not with 0.
        int32_t needed;
        int match;
    } cases[] = {
        // Alternatives that hold on one try only; the whole number after "#" is compared.
        {"#1 apple|#2 pear", 0, "apple", 1, 0, 1},
        {"#1 apple|#2 pear", 0, "apple", 2, 0, 0},
        {"#1 apple|#2 pear", 0, "pear", 2, 0, 1},
        {"#1 apple|#2 pear", 0, "pear", 1, 0, 0},
        {"#12 apple", 0, "apple", 12, 0, 1},
        {"#12 apple", 0, "apple", 1, 0, 0},
        {"# apple", 0, "apple", 7, 0, 1},
        // Negation: any entry that lacks the word, when extra words are allowed.
        {"~x", EXTRA, "hello", 1, 0, 1},
        {"~x", EXTRA, "", 1, 0, 1},
        {"~x", EXTRA, "x", 1, 0, 0},
        {"~x", EXTRA, "hello x", 1, 0, 0},
        {"~x", 0, "hello", 1, 0, 0},
        {"#2 ~x", EXTRA, "hello", 2, 0, 1},
        // Order.
        {"red green", 0, "red green", 1, 0, 1},
        {"red green", 0, "green red", 1, 0, 0},
        {"red green", ORDER, "green red", 1, 0, 1},
        // A repeated word matches once.
        {"red", 0, "red red", 1, 0, 0},
        {"red", EXTRA, "red red", 1, 0, 1},
        // Extra and all-punctuation words.
        {"red", 0, "red apple", 1, 0, 0},
        {"red", EXTRA, "red apple", 1, 0, 1},
        {"red", 0, "red !!", 1, 0, 0},
        {"red", PUNCT, "red !!", 1, 0, 1},
        {"red", PUNCT, "r.e.d.", 1, 0, 1},
        {"red", 0, "red.", 1, 0, 0},
        // Blanks.
        {"icecream", 0, "ice cream", 1, 0, 0},
        {"icecream", BLANKS, "ice cream", 1, 0, 1},
        // Case, also of accented letters.
        {"Red", 0, "red", 1, 0, 0},
        {"Red", CASE, "rED", 1, 0, 1},
        {"\xe9t\xe9", CASE, "\xc9T\xc9", 1, 0, 1},
        {"\xe9t\xe9", 0, "\xc9T\xc9", 1, 0, 0},
        // The needed number of words.
        {"red green blue", 0, "green", 1, 1, 1},
        {"red green blue", 0, "green", 1, 0, 0},
        {"red green blue", 0, "red green", 1, 2, 1},
        // Wildcards, escapes and comments.
        {"col*r", 0, "colour", 1, 0, 1},
        {"col?r", 0, "color", 1, 0, 1},
        {"col?r", 0, "colour", 1, 0, 0},
        {"a\\|b", 0, "b", 1, 0, 1},
        {"a\\\\|b", 0, "a|b", 1, 0, 1},
        {"a\\\\|b", 0, "b", 1, 0, 0},
        {"red -- the first colour", 0, "red", 1, 0, 1},
        {"red|blue|green", 0, "green", 1, 0, 1},
        {"  red", 0, "red", 1, 0, 1},
        {"red", 0, "", 1, 0, 0},
        {"x", MTX_ANY_ENTRY, "anything at all", 1, 0, 1},
    };
    for (const Case& c : cases) {
        // No row sets MTX_INCREMENTAL, so a null state can be passed below.
        MtxResponse r{c.pattern, c.options, c.needed};
        // EXPECT_EQ pins the answer to exactly 1 or 0 and lets the later rows run after a failure.
        // The cast to int makes the options print as a number, since a uint8_t would print as a
        // character.
        EXPECT_EQ(mtx_match_response(r, c.entry, c.tries, nullptr), c.match)
            << '"' << c.pattern << "\" options " << int(c.options) << " entry \"" << c.entry << "\" try " << c.tries;
    }
}

TEST(Mtx, IncrementalMatchingCountsWordsOfEarlierTries) {
    KeySet state = set_create();
    MtxResponse r{"red green blue", MTX_INCREMENTAL, 0};
    // One word of three is no match yet, but it is remembered in the state for the tries that
    // follow.
    EXPECT_EQ(mtx_match_response(r, "red", 1, state), 0);
    EXPECT_EQ(mtx_match_response(r, "red", 2, state), 0);  // matched already: breaks the rules
    EXPECT_EQ(set_count(state), 1);
    // Positions in the set count from 1. The stored key is 1 | 1024 = 1025, two ones packed ten
    // bits apart, so a change to how keys are packed must be made here too.
    EXPECT_EQ(set_get_at(state, 1), 1 | 1 << 10);
    EXPECT_EQ(mtx_match_response(r, "green", 3, state), 0);
    // "blue" alone completes the match because "red" and "green" are still in the state from tries
    // 1 and 3.
    EXPECT_EQ(mtx_match_response(r, "blue", 4, state), 1);

    // Without the option the state is neither read nor written.
    MtxResponse plain{"red green blue", 0, 0};
    EXPECT_EQ(mtx_match_response(plain, "blue", 5, state), 0);
    // The three keys are red, green and blue from the calls above.
    EXPECT_EQ(set_count(state), 3);
    set_free(state);
}

TEST(Mtx, WordsOfAlternativesBeyondSixtyThreeCountForTheCurrentTryOnly) {
    std::string pattern;
    // Every word is followed by a bar, so the text added after the loop starts an alternative of
    // its own. The whole pattern has 9 * 3 + 55 * 4 + 3 = 250 characters.
    for (int i = 1; i <= 64; ++i) pattern += "w" + std::to_string(i) + "|";
    pattern += "p q";  // alternative 65
    KeySet state = set_create();
    MtxResponse r{pattern.c_str(), MTX_INCREMENTAL, 0};
    // A pattern over the limit would make the checks below say nothing about alternatives, so the
    // test stops here.
    ASSERT_LE(pattern.size(), size_t(MTX_PATTERN_MAX));
    EXPECT_EQ(mtx_match_response(r, "p", 1, state), 0);
    // "p" from try 1 was not kept, so "q" cannot complete the pair. Both words have to stand in
    // one entry, as on try 3.
    EXPECT_EQ(mtx_match_response(r, "q", 2, state), 0);
    EXPECT_EQ(set_count(state), 0);
    EXPECT_EQ(mtx_match_response(r, "p q", 3, state), 1);
    // Alternative 64 is past the limit as well, yet its single word matches within one try and
    // needs no state.
    EXPECT_EQ(mtx_match_response(r, "w64", 3, state), 1);
    set_free(state);
}

// The answer points just behind the matched part of the text, or is null on failure. The text need
// not be used up: "colourful" against "col*r" stops at 6 of 9, so a caller that wants the whole
// text matched has to compare the answer with the end.
TEST(Mtx, WildcardComparisonAnswersThePositionReached) {
    struct Case {
        const char* text;
        const char* pattern;
        bool ignore_case;
        // Skipped punctuation still counts in the position: "a.b.c" against "abc" reaches 5, not
        // 3.
        bool ignore_punctuation;
        // Decides where a "*" stops when several places fit: in "abab", "*b" reaches 2 at the
        // first b without it and 4 at the last b with it.
        bool longest;
        int reached;  // -1: fails
    } cases[] = {
        {"colour", "col*r", false, false, true, 6},
        {"colourful", "col*r", false, false, true, 6},
        {"abc", "*", false, false, true, 3},
        {"abc", "a?c", false, false, true, 3},
        {"abc", "a\\?c", false, false, true, -1},
        {"a?c", "a\\?c", false, false, true, 3},
        {"ab", "abc", false, false, true, -1},
        {"abc", "ab", false, false, true, 2},
        {"ab", "ab**", false, false, true, 2},
        {"a", "a\\", false, false, true, -1},
        {"ab", "a\\", false, false, true, -1},
        {"ABC", "abc", true, false, true, 3},
        {"ABC", "abc", false, false, true, -1},
        {"ABC", "*c", true, false, true, 3},
        {"a.b.c", "abc", false, true, true, 5},
        {"a.b.c", "abc", false, false, true, -1},
        {"abab", "*b", false, false, false, 2},
        {"abab", "*b", false, false, true, 4},
        {"", "*", false, false, true, 0},
        {"", "a", false, false, true, -1},
        // What may follow a "*": a folded letter, any character, an escaped one, nothing.
        {"xaBc", "*b?", true, false, true, 4},
        {"xaBc", "*b?", false, false, true, -1},
        {"abc", "*?", false, false, true, 3},
        {"xy?z", "*\\?z", false, false, true, 4},
        {"xyaz", "*\\?z", false, false, true, -1},
        {"ab", "a*\\", false, false, true, -1},
    };
    for (const Case& c : cases) {
        const char* end = c.text + std::strlen(c.text);
        const char* r = mtx_match_wildcard(c.text, end, c.pattern, c.ignore_case, c.ignore_punctuation, c.longest);
        // Null becomes -1, which no offset into the text can equal.
        EXPECT_EQ(r ? int(r - c.text) : -1, c.reached) << '"' << c.text << "\" against \"" << c.pattern << '"';
    }
}

// The text holds no b, so the match must fail. A matcher that tried every way of placing 60 stars
// among 300 letters would practically never finish, so a lost shortcut shows up as a hang rather
// than a failed check.
TEST(Mtx, ManyStarsStayFast) {
    const std::string text(300, 'a');
    std::string pattern;
    for (int i = 0; i < 60; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_EQ(mtx_match_wildcard(text.data(), text.data() + text.size(), pattern.c_str(), true, true, true),
              nullptr);
}

TEST(Mtx, WordAndEscapeRoutines) {
    // Stripping removes the escapes and cuts at an unescaped "--". The blank before the comment
    // stays, escaped dashes start no comment, and a lone backslash at the end is kept.
    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {{"a\\|b", "a|b"}, {"red -- a comment", "red "}, {"a\\-\\-b", "a--b"},
                  {"\\\\", "\\"},   {"ab\\", "ab\\"},              {"--", ""}};
    for (const Strip& s : strips) {
        // The routine edits its argument in place, so each literal is first copied to a writable
        // buffer.
        char buf[32];
        std::strcpy(buf, s.in);
        mtx_strip_comment(buf);
        EXPECT_STREQ(buf, s.out) << s.in;
    }
    const char* bars = "a\\|b|c";
    // The bar at offset 2 follows a backslash and is passed over; the one at offset 4 is the first
    // that counts.
    EXPECT_EQ(mtx_find_unescaped(bars, '|'), bars + 4);
    EXPECT_EQ(mtx_find_unescaped("a\\|", '|'), nullptr);
    char removed[] = "r e d ";
    mtx_remove_char(removed, ' ');
    EXPECT_STREQ(removed, "red");

    EXPECT_EQ(mtx_count_words(" one\ttwo\r\nthree  "), 3);
    EXPECT_EQ(mtx_count_words("   "), 0);
    const char* text = "  hi there";
    int32_t length = 0;
    // Leading blanks are skipped: the word starts at offset 2, and its length comes back through
    // the last argument.
    EXPECT_EQ(mtx_next_word(text, text + 10, &length), text + 2);
    EXPECT_EQ(length, 2);

    // Where char is signed, the bytes above 0x7F are negative, so these rows also cover negative
    // values. As Latin-1, \xbf and \xab are punctuation marks, while \xe9 is a letter and \xa0 a
    // no-break space.
    for (char ch : {'!', '.', '-', '\xbf', '\xab'}) EXPECT_TRUE(mtx_is_punctuation(ch)) << int(ch);
    for (char ch : {'a', 'Z', '5', ' ', '\t', '\xe9', '\xa0'}) EXPECT_FALSE(mtx_is_punctuation(ch)) << int(ch);
    EXPECT_TRUE(mtx_all_punctuation("?!", 2));
    EXPECT_FALSE(mtx_all_punctuation("?a", 2));
    const char* word = "ab.";
    // A word has ended when nothing or only punctuation is left: "ab." has not ended at offset 0,
    // but has at offset 2, before the point, and at offset 3.
    EXPECT_FALSE(mtx_is_word_end(word, word + 3));
    EXPECT_TRUE(mtx_is_word_end(word + 2, word + 3));
    EXPECT_TRUE(mtx_is_word_end(word + 3, word + 3));
}

} // namespace
