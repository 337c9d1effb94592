/*
 * Turns a search query into a flat list of 16-bit units and evaluates that list with tests the
 * caller supplies. Lexer feeds tokens to Parser, whose recursive descent appends units and fills
 * in an operator's skip length once its right-hand term is complete. bsr_evaluate runs the units
 * in one loop without a stack, while Collector recurses so that it can visit each term and gather
 * matching words. The units hold word positions, not text, so evaluation needs the same query
 * string that was compiled.
 */
#include "base/bsr.h"

#include "base/mtx.h"

#include <cstring>
#include <string>

namespace {

enum Token { T_END, T_OPEN, T_CLOSE, T_AND, T_OR, T_NOT, T_WORD, T_OPEN_QUOTE };

// A term failed without a specific error; the caller says which.
constexpr int NO_TERM = 100;

struct Lexer {
    const char* query = "";
    int32_t at = 0;
    Token previous = T_END;
    bool and_pending = false;
    // The last word read.
    int32_t word_offset = 0, word_length = 0;
    bool quoted = false;

    Token next() {
        const Token t = read();
        previous = t;
        return t;
    }

    Token read() {
        while (mtx_is_white_space(query[at])) ++at;
        const char c = query[at];
        const bool after_operand = previous == T_WORD || previous == T_CLOSE;
        // Tested before the strchr below, which would also find its string's terminating 0 and
        // take the end of the query for an operator.
        if (c == 0) return T_END;
        if (std::strchr("()&|", c)) {
            ++at;
            return c == '(' ? T_OPEN : c == ')' ? T_CLOSE : c == '&' ? T_AND : T_OR;
        }
        // "a !b" and "a b" both put an AND before the second term.
        if (c == '!') {
            // The AND is answered without moving at, so the next read meets the same "!" with
            // previous set to T_AND and takes it: "a !b" gives T_WORD, T_AND, T_NOT, T_WORD.
            if (after_operand && previous != T_AND) return T_AND;
            ++at;
            return T_NOT;
        }
        if (previous == T_WORD) return T_AND;
        if (c == '"') {
            const int32_t begin = ++at;
            while (query[at] && query[at] != '"') at += query[at] == '\\' && query[at + 1] ? 2 : 1;
            if (!query[at]) return T_OPEN_QUOTE;
            word_offset = begin;
            word_length = at - begin;
            quoted = true;
            ++at;
            return T_WORD;
        }
        const int32_t begin = at;
        // A backslash takes the following character along, so a\&b is one word of length 4.
        while (query[at] && !std::strchr("&|!()", query[at]) && !mtx_is_white_space(query[at]))
            at += query[at] == '\\' && query[at + 1] ? 2 : 1;
        word_offset = begin;
        word_length = at - begin;
        quoted = false;
        return T_WORD;
    }
};

struct Parser {
    Lexer lex;
    Token look = T_END;
    std::vector<uint16_t> code;

    void advance() { look = lex.next(); }

    // term = ["!"] (word | "(" expression ")")
    int term() {
        const bool negated = look == T_NOT;
        if (negated) {
            code.push_back(BSR_BEGIN_NEGATED);
            advance();
        }
        if (look == T_OPEN_QUOTE) return BSR_OPEN_QUOTE;
        if (look == T_WORD) {
            // The word's position is copied before advance(), because reading the next token may
            // overwrite it in the lexer.
            code.insert(code.end(), {BSR_WORD, static_cast<uint16_t>(lex.word_offset),
                                     static_cast<uint16_t>(lex.word_length), static_cast<uint16_t>(lex.quoted)});
            advance();
        } else if (look == T_OPEN) {
            advance();
            const int inner = expression();
            // An open quote keeps its own error through the enclosing groups; other failures
            // inside become BSR_BAD_GROUP, as for "()".
            if (inner == BSR_OPEN_QUOTE) return inner;
            if (inner) return BSR_BAD_GROUP;
            if (look != T_CLOSE) return BSR_MISSING_RIGHT_PAREN;
            advance();
        } else {
            return NO_TERM;
        }
        if (negated) code.push_back(BSR_NEGATE);
        return 0;
    }

    // expression = term {("&" | "|") term}
    int expression() {
        if (const int e = term()) return e;
        while (look == T_AND || look == T_OR) {
            const uint16_t op = look == T_AND ? BSR_AND : BSR_OR;
            advance();
            code.insert(code.end(), {op, 0});
            // An index, since the vector may reallocate while term() appends. For "a b" the length
            // stands at 5 and the code is 10 units long after the term, so 10 - 5 - 1 = 4 is
            // stored: 6 0 1 0 3 4 6 2 1 0.
            const size_t length_at = code.size() - 1;
            if (const int e = term()) return e == NO_TERM ? BSR_MISSING_TERM : e;
            code[length_at] = static_cast<uint16_t>(code.size() - length_at - 1);
        }
        return 0;
    }
};

// The word's text with its escapes resolved.
std::string word_text(const char* query, const uint16_t* unit) {
    std::string text;
    const char* p = query + unit[1];
    const char* end = p + unit[2];
    while (p < end) {
        if (*p == '\\' && p + 1 < end) ++p;
        text += *p++;
    }
    return text;
}

int test_word(const char* query, const uint16_t* unit, BsrTest word_test, BsrTest phrase_test, void* state) {
    const std::string text = word_text(query, unit);
    BsrTest test = unit[3] ? phrase_test : word_test;
    return test && test(text.c_str(), static_cast<int32_t>(text.size()), state) ? 1 : 0;
}

// The number of units of the unit at i, its operands included.
size_t unit_size(uint16_t unit) { return unit == BSR_WORD ? 4 : unit == BSR_AND || unit == BSR_OR ? 2 : 1; }

struct Collector {
    const char* query;
    const uint16_t* code;
    BsrTest word_test, phrase_test;
    void* state;
    std::vector<BsrWord>* words;

    // The value of the units from i up to end, every term evaluated.
    int sequence(size_t i, size_t end, int negations) {
        int result = 0;
        while (i < end) {
            const uint16_t u = code[i];
            if (u == BSR_AND || u == BSR_OR) {
                const size_t term_end = i + 2 + code[i + 1];
                // Evaluated before it is combined, so its words are collected even when the result
                // is already settled.
                const int value = sequence(i + 2, term_end, negations);
                result = u == BSR_AND ? (result && value) : (result || value);
                i = term_end;
            } else {
                i = single(i, negations, &result);
            }
        }
        return result;
    }

    // A word or a negated term at i: its value; answers the unit after it.
    size_t single(size_t i, int negations, int* value) {
        if (code[i] == BSR_WORD) {
            *value = test_word(query, code + i, word_test, phrase_test, state);
            // A match under an odd number of negations counts against its term and is left out; in
            // "!(!a)" the word is under two and is collected.
            if (*value && negations % 2 == 0) words->push_back({code[i + 1], code[i + 2]});
            return i + 4;
        }
        // A negated term runs to the negation that closes it.
        size_t j = i + 1;
        int depth = 1;
        // Moving by whole units keeps operands from being read as unit codes: in "!(a !b)" the
        // word b has offset 5, the value of BSR_NEGATE. An operator's term is stepped into, so
        // that depth counts the negations inside it.
        while (code[j]) {
            if (code[j] == BSR_BEGIN_NEGATED) ++depth;
            if (code[j] == BSR_NEGATE && --depth == 0) break;
            j += unit_size(code[j]);
        }
        *value = !sequence(i + 1, j, negations + 1);
        return code[j] ? j + 1 : j;
    }
};

} // namespace

int bsr_compile(const char* query, std::vector<uint16_t>* code) {
    Parser p;
    p.lex.query = query;
    p.advance();
    // A failed compile leaves the caller's vector empty, without the closing 0, so it must not be
    // evaluated.
    code->clear();
    int error;
    // Caught here because expression() would find no term and the query would be reported as
    // empty.
    if (p.look == T_CLOSE) {
        error = BSR_MISSING_LEFT_PAREN;
    } else {
        error = p.expression();
        if (error == NO_TERM) error = BSR_EMPTY;
        if (!error && p.look == T_OPEN_QUOTE) error = BSR_OPEN_QUOTE;
        if (!error && p.look != T_END) error = p.look == T_CLOSE ? BSR_MISSING_LEFT_PAREN : BSR_TRAILING;
    }
    if (error) return error;
    *code = std::move(p.code);
    code->push_back(0);
    return 0;
}

int bsr_error_substring(int error) { return error == BSR_OPEN_QUOTE ? 7 : error; }

int bsr_evaluate(const char* query, const uint16_t* code, BsrTest word_test, BsrTest phrase_test, void* state) {
    int result = code[0] != 0;
    size_t i = 0;
    while (code[i]) {
        const uint16_t u = code[i];
        if (u == BSR_AND || u == BSR_OR) {
            // When the term is not skipped, the result so far cannot affect the outcome, so the
            // term's value simply replaces it and no stack is needed. For "a b|c" with a false,
            // b's 4 units are jumped and c decides.
            const bool skip = u == BSR_AND ? !result : result;
            i += 2 + (skip ? code[i + 1] : 0);
        } else if (u == BSR_NEGATE) {
            result = !result;
            ++i;
        } else if (u == BSR_WORD) {
            result = test_word(query, code + i, word_test, phrase_test, state);
            i += 4;
        } else {
            ++i;
        }
    }
    return result;
}

int bsr_evaluate_collect(const char* query, const uint16_t* code, BsrTest word_test, BsrTest phrase_test, void* state,
                         std::vector<BsrWord>* words) {
    size_t end = 0;
    while (code[end]) end += unit_size(code[end]);
    Collector c{query, code, word_test, phrase_test, state, words};
    return c.sequence(0, end, 0);
}
