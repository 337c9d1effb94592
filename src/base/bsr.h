// Boolean search queries: words, quoted phrases, "&" (and), "|" (or), "!" (not) and
// parentheses. AND and OR have the same precedence and group left to right; adjacent
// words mean AND, and "a !b" means a and not b. A query compiles into a small code of
// 16-bit units ended by 0:
//   3 n  AND, then the n units of the term that follows
//   4 n  OR, then the n units of the term that follows
//   5    negate the result so far (ends a negated term)
//   6 offset length quoted   a word of the query text (quoted: a phrase in double quotes)
//   7    begin a negated term
#pragma once

#include <cstdint>
#include <vector>

constexpr uint16_t BSR_AND = 3;
constexpr uint16_t BSR_OR = 4;
constexpr uint16_t BSR_NEGATE = 5;
constexpr uint16_t BSR_WORD = 6;
constexpr uint16_t BSR_BEGIN_NEGATED = 7;

// Compile errors.
constexpr int BSR_MISSING_RIGHT_PAREN = 1;
constexpr int BSR_BAD_GROUP = 2;
constexpr int BSR_MISSING_TERM = 3;
constexpr int BSR_TRAILING = 4;
constexpr int BSR_EMPTY = 5;
constexpr int BSR_MISSING_LEFT_PAREN = 6;
constexpr int BSR_OPEN_QUOTE = -1;

// Compiles the query into code (which ends with its 0): 0, or one of the errors above.
[[nodiscard]] int bsr_compile(const char* query, std::vector<uint16_t>* code);
// The sub-string of the "search failed" message that explains a compile error.
[[nodiscard]] int bsr_error_substring(int error);

// A word of the query, as the word and phrase tests receive it: its text (escapes
// resolved, quotes removed) and where it stands in the query.
struct BsrWord {
    int32_t offset;
    int32_t length;
};
// Answers 1 when the icon under test holds the word (or the phrase).
using BsrTest = int (*)(const char* word, int32_t length, void* state);

// Whether the query's code holds for the icon under test, evaluated left to right with
// the terms that cannot change the result skipped.
[[nodiscard]] int bsr_evaluate(const char* query, const uint16_t* code, BsrTest word_test, BsrTest phrase_test, void* state);
// The same, every term evaluated; each word that matched where an even number of
// negations is open is appended to words.
int bsr_evaluate_collect(const char* query, const uint16_t* code, BsrTest word_test, BsrTest phrase_test, void* state,
                         std::vector<BsrWord>* words);
