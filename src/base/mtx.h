// Text matching: patterns of text-entry responses matched against what the user typed
// (alternatives, try-specific and negated alternatives, wildcards, word order, case,
// punctuation, blanks, additional words, incremental matching), and the small text
// routines around it (words, white space, punctuation, escapes and "--" comments).
// Character classes and case come from the platform's Windows-1252 tables.
#pragma once

#include "base/set.h"

#include <cstdint>
#include <vector>

// Options of a text-entry response (the bits of its option byte).
constexpr uint8_t MTX_ANY_ENTRY = 0x02;
constexpr uint8_t MTX_INCREMENTAL = 0x04;         // words matched in earlier tries count
constexpr uint8_t MTX_ANY_ORDER = 0x08;
constexpr uint8_t MTX_EXTRA_WORDS = 0x10;         // additional words in the entry are allowed
constexpr uint8_t MTX_IGNORE_BLANKS = 0x20;
constexpr uint8_t MTX_IGNORE_PUNCTUATION = 0x40;
constexpr uint8_t MTX_IGNORE_CASE = 0x80;

// The longest pattern a response title gives.
constexpr int32_t MTX_PATTERN_MAX = 410;

// A text-entry response as the matcher sees it.
struct MtxResponse {
    const char* title = "";  // the pattern, as written in the title (escapes and comment in)
    uint8_t options = 0;
    int32_t needed = 0;      // pattern words that must match; 0: all words of the alternative
};

// Blank, tab, carriage return or line feed.
[[nodiscard]] bool mtx_is_white_space(char ch);
// A visible character that is neither a letter nor a digit.
[[nodiscard]] bool mtx_is_punctuation(char ch);
[[nodiscard]] bool mtx_all_punctuation(const char* text, int32_t length);
// No character (p at end, or a terminator), white space or punctuation.
[[nodiscard]] bool mtx_is_word_end(const char* p, const char* end);
// The first word (a run without white space) at or after text, before end; its length
// goes to *length. Null when only white space remains.
[[nodiscard]] const char* mtx_next_word(const char* text, const char* end, int32_t* length);
int32_t mtx_count_words(const char* text);
// The first ch not escaped by a backslash (a backslash escapes the character after it);
// null when there is none.
const char* mtx_find_unescaped(const char* text, char ch);
// Removes every ch from the text, in place.
void mtx_remove_char(char* text, char ch);
// In place: removes each backslash keeping the character after it, and cuts the text at
// the first "--" that is not escaped.
void mtx_strip_comment(char* text);

// Compares the text from `text` to `end` with the wildcard pattern ("*" any run, "?" any
// character, a backslash makes the next character literal); answers the position reached
// in the text, or null when the comparison fails. With longest a "*" tries every later
// position and keeps the furthest reached; without, the first that succeeds.
const char* mtx_match_wildcard(const char* text, const char* end, const char* pattern, bool ignore_case,
                               bool ignore_punctuation, bool longest);

// A wildcard pattern split at its runs of "*", for searching long texts in one pass:
// each part is a run of characters (MTX_ANY_CHAR for "?", escapes resolved) that covers
// exactly as many text characters as it has elements. Part 0 comes before the first "*"
// (empty when the pattern starts with one); `rest` tells whether any "*" follows it.
constexpr int16_t MTX_ANY_CHAR = -1;
struct MtxStarPattern {
    std::vector<std::vector<int16_t>> parts;
    bool rest = false;
    bool valid = true;  // false when a backslash ends the pattern: it matches nothing
};
MtxStarPattern mtx_split_at_stars(const char* pattern);
// Whether part 0 covers the text from `at` on, within end.
[[nodiscard]] bool mtx_first_part_at(const MtxStarPattern& pattern, const char* at, const char* end, bool ignore_case);
// Where the comparison of mtx_match_wildcard (shortest, punctuation not ignored) ends
// when part 0 covered the text up to `after`: each later part at its first place in
// order; null when one is not found. When this fails from a position it fails from
// every later one too.
[[nodiscard]] const char* mtx_rest_reach(const MtxStarPattern& pattern, const char* after, const char* end, bool ignore_case);
// The last position from which mtx_rest_reach succeeds (end when nothing follows part
// 0); null when it succeeds from none.
[[nodiscard]] const char* mtx_rest_latest(const MtxStarPattern& pattern, const char* text, const char* end, bool ignore_case);

// Matches the entry against the response's pattern on the given try (counted from 1).
// The state, a set of (pattern word k | alternative i << 10), holds the words matched so
// far; it is read and added to only with incremental matching (none: a fresh one is
// used). Pairs that do not fit 16 bits (alternative 64 or beyond, word 1024 or beyond)
// count for this judging only. Answers 1 on a match.
int mtx_match_response(const MtxResponse& response, const char* entry, int32_t tries, KeySet state);
