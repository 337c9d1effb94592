/*
 * Compiles word queries to a code of 16-bit units and evaluates that code over a made-up icon. The
 * evaluator asks callbacks whether a word or a quoted phrase is held, and the callbacks here also
 * record what they were asked. That record shows which terms the short-circuit evaluation skips
 * and the collecting one still tests. The code refers to words by their place in the query, so the
 * same query text has to be passed along with it.
 */
#include "base/bsr.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The words an icon holds, and the words tested.
struct Icon {
    std::set<std::string> words;
    std::vector<std::string> tested;
};

// Evaluation callback: state is the Icon given to bsr_evaluate. The word is taken by its length,
// as it is a stretch of the query and not a string of its own.
int holds(const char* word, int32_t length, void* state) {
    auto* icon = static_cast<Icon*>(state);
    icon->tested.emplace_back(word, length);
    return icon->words.count(std::string(word, length)) ? 1 : 0;
}

// Puts the quotes back around a phrase and asks holds, so a phrase matches only an entry stored
// with its quotes. The length grows by 2 for them.
int holds_phrase(const char* word, int32_t length, void* state) {
    return holds(("\"" + std::string(word, length) + "\"").c_str(), length + 2, state);
}

TEST(Bsr, CompilesQueriesOrNamesTheirError) {
    const struct {
        const char* query;
        int error;
    } cases[] = {
        {"cat", 0}, {"cat dog", 0}, {"cat !dog", 0}, {"(cat | dog) & bird", 0}, {"\"a b\" | c", 0},
        {"a\\&b", 0}, {"!(a)", 0},
        {"(cat", BSR_MISSING_RIGHT_PAREN}, {"a & (b | c", BSR_MISSING_RIGHT_PAREN},
        {"(a &)", BSR_BAD_GROUP}, {"()", BSR_BAD_GROUP},
        {"cat &", BSR_MISSING_TERM}, {"cat | |", BSR_MISSING_TERM}, {"a !", BSR_MISSING_TERM},
        {"(a) b", BSR_TRAILING},
        {"", BSR_EMPTY}, {"   ", BSR_EMPTY}, {"& cat", BSR_EMPTY},
        {")", BSR_MISSING_LEFT_PAREN}, {"cat)", BSR_MISSING_LEFT_PAREN},
        {"\"cat", BSR_OPEN_QUOTE}, {"a & \"b", BSR_OPEN_QUOTE}, {"(\"b", BSR_OPEN_QUOTE},
    };
    // Place matters for the error: "& cat" has no first term and is BSR_EMPTY, while "cat &" lacks
    // a later one and is BSR_MISSING_TERM. Two bare words may stand side by side, but a word
    // straight after a closing parenthesis is BSR_TRAILING.
    for (const auto& c : cases) {
        std::vector<uint16_t> code;
        EXPECT_EQ(bsr_compile(c.query, &code), c.error) << c.query;
        if (c.error == 0) {
            EXPECT_EQ(code.back(), 0) << c.query;
        }
    }
    EXPECT_EQ(bsr_error_substring(BSR_MISSING_TERM), 3);
    EXPECT_EQ(bsr_error_substring(BSR_OPEN_QUOTE), 7);
}

TEST(Bsr, CodesAdjacentWordsAsAndAndANegatedWordAfterAWord) {
    std::vector<uint16_t> code;
    ASSERT_EQ(bsr_compile("cat dog", &code), 0);
    // A word takes four units: BSR_WORD, offset, length and a quoted flag. The number after
    // BSR_AND is the length in units of the term to its right, which lets evaluation jump over it:
    // 4 for a plain word, 6 once the negation marks surround it.
    EXPECT_EQ(code, (std::vector<uint16_t>{BSR_WORD, 0, 3, 0, BSR_AND, 4, BSR_WORD, 4, 3, 0, 0}));
    ASSERT_EQ(bsr_compile("cat !dog", &code), 0);
    EXPECT_EQ(code, (std::vector<uint16_t>{BSR_WORD, 0, 3, 0, BSR_AND, 6, BSR_BEGIN_NEGATED, BSR_WORD, 5, 3, 0,
                                           BSR_NEGATE, 0}));
    ASSERT_EQ(bsr_compile("\"a b\"", &code), 0);
    // The offset and length leave the quotes out: the phrase starts at 1 and is 3 long, and the
    // flag is 1.
    EXPECT_EQ(code, (std::vector<uint16_t>{BSR_WORD, 1, 3, 1, 0}));
}

TEST(Bsr, EvaluatesQueriesOverAnIcon) {
    const struct {
        const char* query;
        const char* words;  // what the icon holds, blank-separated
        int result;
    } cases[] = {
        {"cat dog", "cat dog", 1}, {"cat dog", "cat", 0}, {"cat & dog", "dog", 0},
        {"cat !dog", "cat", 1}, {"cat !dog", "cat dog", 0}, {"!cat", "dog", 1},
        {"cat | dog", "dog", 1}, {"cat | dog", "bird", 0},
        // Same precedence, left to right: (cat | dog) & bird.
        {"cat | dog & bird", "cat", 0}, {"cat | dog & bird", "cat bird", 1},
        {"cat | (dog & bird)", "cat", 1}, {"!(cat | dog)", "bird", 1}, {"!(cat | dog)", "dog", 0},
        {"a & !(b & !c)", "a b c", 1}, {"a & !(b & !c)", "a b", 0},
        {"\"big cat\" | dog", "\"big cat\"", 1}, {"a\\&b", "a&b", 1},
    };
    for (const auto& c : cases) {
        Icon icon;
        std::string all = c.words;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find(' ', at);
            // A quoted entry runs to its closing quote, so "big cat" stays one entry despite the
            // blank.
            if (all[at] == '"') end = all.find('"', at + 1) + 1;
            if (end == std::string::npos) end = all.size();
            icon.words.insert(all.substr(at, end - at));
            at = end + 1;
        }
        std::vector<uint16_t> code;
        ASSERT_EQ(bsr_compile(c.query, &code), 0) << c.query;
        EXPECT_EQ(bsr_evaluate(c.query, code.data(), holds, holds_phrase, &icon), c.result) << c.query;
        std::vector<BsrWord> words;
        EXPECT_EQ(bsr_evaluate_collect(c.query, code.data(), holds, holds_phrase, &icon, &words), c.result) << c.query;
    }
}

TEST(Bsr, ShortCircuitSkipsTermsTheCollectingEvaluationTests) {
    const char* query = "cat & dog | !bird | fish";
    std::vector<uint16_t> code;
    ASSERT_EQ(bsr_compile(query, &code), 0);
    Icon quick{{"dog", "bird", "fish"}, {}};
    EXPECT_EQ(bsr_evaluate(query, code.data(), holds, holds, &quick), 1);
    // cat fails, dog is skipped; !bird fails, fish decides.
    EXPECT_EQ(quick.tested, (std::vector<std::string>{"cat", "bird", "fish"}));

    Icon full{{"dog", "bird", "fish"}, {}};
    std::vector<BsrWord> words;
    EXPECT_EQ(bsr_evaluate_collect(query, code.data(), holds, holds, &full, &words), 1);
    EXPECT_EQ(full.tested, (std::vector<std::string>{"cat", "dog", "bird", "fish"}));
    // Bird matched under a negation: not collected.
    std::vector<std::string> collected;
    for (const BsrWord& w : words) collected.emplace_back(query + w.offset, w.length);
    // Dog is collected because it matched, although the cat & dog around it failed.
    EXPECT_EQ(collected, (std::vector<std::string>{"dog", "fish"}));
}

TEST(Bsr, AnEmptyCodeHoldsNothing) {
    // A code of nothing but the end mark gives 0, not a match.
    const uint16_t code[] = {0};
    Icon icon;
    std::vector<BsrWord> words;
    EXPECT_EQ(bsr_evaluate("", code, holds, holds, &icon), 0);
    EXPECT_EQ(bsr_evaluate_collect("", code, holds, holds, &icon, &words), 0);
}

} // namespace
