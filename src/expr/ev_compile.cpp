// Scanner, tokenizer, recursive-descent compiler and detokenizer.
#include "expr/ev_compile.h"

#include "base/bytes.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_value.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by the whole module and kept from one compilation to the next. The code below tests only
// bit 0: while it is clear, as it is with the initial 2, call() refuses functions whose signature
// has context 1 with error 30.
uint8_t compile_flags = 2;

constexpr int TOKEN_TEXT_LIMIT = 409;
// Counted from the scan position to the next carriage return or the end of the text, so 409
// characters pass and 410 give error 1.
constexpr int LINE_LIMIT = 410;
constexpr uint8_t CONTINUATION = 0xAC;
// Bounds the recursion, and with it the use of the native stack. A parenthesis costs two levels,
// one in expression() and one in primary(), so in a plain expression 99 nested pairs reach exactly
// 200 and a hundredth fails with error 10.
constexpr int DEPTH_LIMIT = 200;
// Stays below 65536 because the size of the block is stored in a 16-bit header field.
constexpr uint32_t BLOCK_LIMIT = 65504;
constexpr unsigned STR_DELETED_FUNCTION = 7715;

struct Keyword {
    const char* text;
    uint8_t kind;
};
// Sorted ignoring case for the binary search.
constexpr Keyword KEYWORDS[] = {
    {"down", TK_DOWN},   {"else", TK_ELSE}, {"end", TK_ENDWORD},    {"exit", TK_EXIT},
    {"FALSE", TK_FALSE}, {"if", TK_IF},     {"next", TK_NEXT},      {"OFF", TK_OFF},
    {"ON", TK_ON},       {"repeat", TK_REPEAT}, {"Test", TK_TEST},  {"then", TK_THEN},
    {"to", TK_TO},       {"TRUE", TK_TRUE}, {"while", TK_WHILE},    {"with", TK_WITH},
};

// Answers the token kind or -1. The longest keyword, "repeat", has six letters, so longer words
// are turned away before the copy, which also keeps the copy inside the buffer. A longer keyword
// would need both the limit and the buffer raised.
int keyword_kind(const char* text, size_t length) {
    if (length == 0 || length > 6) return -1;
    char word[8];
    std::memcpy(word, text, length);
    word[length] = 0;
    int low = 0, high = static_cast<int>(sizeof KEYWORDS / sizeof KEYWORDS[0]) - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int r = win::lstrcmpiA(word, KEYWORDS[mid].text);
        if (r == 0) return KEYWORDS[mid].kind;
        if (r < 0) high = mid - 1;
        else low = mid + 1;
    }
    return -1;
}

// Fixed spelling of a token for ev_detokenize. The index is the token kind itself, so the order of
// the table must follow the TK_ values. Kinds that carry data, and the list separator, are written
// by ev_detokenize before it falls back to this table.
const char* kind_text(int kind) {
    static const char* const TEXTS[53] = {
        "",   "(",  ")",  "*",  "/",     "+",    "-",    "=",    ">",   "<",      "<=",
        ">=", "<>", "&",  "|",  "~",     ":=",   "",     "",     "",    "FALSE",  "TRUE",
        "",   "\r\n", "!", "",  "",      "",     "!",    "!",    "!",   "",       " ",
        "",   "",   "^",  "Test", "**",  "",     "!",    "ON",   "OFF", "if",     "then",
        "else", "end", "repeat", "while", "exit", "next", "with", "to", "down"};
    return (kind >= 0 && kind < 53) ? TEXTS[kind] : "!";
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// The carriage return is left out on purpose of the scan: it ends a line, while a line feed on its
// own is just a blank and does not separate statements.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v'; }
// Relies on the six relation kinds having consecutive values from TK_EQ to TK_NE; a kind inserted
// between them would be taken for a relation.
bool is_relation(int kind) { return kind >= TK_EQ && kind <= TK_NE; }
// True for a token that can complete a value. The scanner uses it to refuse an "@" that directly
// follows a value, where no variable can begin.
bool is_operand_end(int kind) {
    return kind == TK_INTEGER || kind == TK_STRING || kind == TK_REAL || kind == TK_VARIABLE ||
           kind == TK_RPAREN || kind == TK_TRUE || kind == TK_FALSE || kind == TK_ON || kind == TK_OFF;
}

// One scanned token.
struct Token {
    uint8_t kind;
    // Numbers are held with "." as decimal mark whatever the source used, strings with their
    // escapes already resolved, and comments with a leading ";" in either comment style.
    std::string text;  // literal characters, layout text
    uint32_t ref;      // variables
    int16_t function;  // functions
    int32_t position;  // in the source
    int32_t length;
    // Set by append_token. When parsing fails, ev_compile_text hands the offset of the offending
    // token to the caller through *out_size.
    uint32_t stream_offset;
};

// Carries the place of an error found while scanning. Errors of the parser need no such record,
// since the parser stops on the token at fault.
struct ScanError {
    int code;
    int32_t position;
    int32_t length;
};

// The scan is driven by the terminating zero of the source. A decimal or list character of 0 given
// by the caller has been replaced with the host's before this is filled.
struct Scanner {
    uint32_t icon;
    const char* source;
    int32_t length;
    int32_t cursor;
    char decimal;
    char list;
    // 0 makes "--" open a comment, anything else makes ";" do so.
    int comment_style;
    // Maintained by tokenize, not by scan_token; it starts as TK_END so that an "@" may open the
    // text.
    int last_kind;  // last token that was not layout
};

// Scans one token at the cursor; answers 0 or an error code (with the span).
int scan_token(Scanner& s, Token& t, ScanError& e) {
    const unsigned char* src = reinterpret_cast<const unsigned char*>(s.source);
    int32_t start = s.cursor;
    t = Token{};
    t.position = start;
    // An alias of the scanner's cursor: each step of i moves the scanner, and finish() measures
    // the token by how far it has moved.
    int32_t& i = s.cursor;
    auto finish = [&](uint8_t kind) {
        t.kind = kind;
        t.length = i - start;
        return 0;
    };
    auto fail = [&](int code, int32_t position, int32_t length) {
        e = ScanError{code, position, length};
        return code;
    };
    unsigned char c = src[i];
    // The cursor stays on the terminating zero, so the end token has length 0.
    if (c == 0) return finish(TK_END);
    if (c == '\r') {
        ++i;
        if (src[i] == '\n') ++i;
        return finish(TK_NEWLINE);
    }
    // Blanks in front of a line end or of the end of the text are absorbed into that token and not
    // recorded, so "x  " followed by CR LF gives x and one newline of length 4, and the blanks are
    // gone from the detokenized text.
    if (is_space(c)) {
        while (is_space(src[i])) ++i;
        if (src[i] == '\r') {
            ++i;
            if (src[i] == '\n') ++i;
            return finish(TK_NEWLINE);
        }
        if (src[i] == 0) return finish(TK_END);
        // Other blanks are kept character for character, so that ev_detokenize can give back the
        // spacing.
        t.text.assign(s.source + start, static_cast<size_t>(i - start));
        return finish(TK_LAYOUT);
    }
    // A continuation mark, with nothing but blanks up to the line end, swallows that line end and
    // becomes layout, so the parser sees one unbroken statement. Followed by anything else it is
    // treated as an ordinary character by the tests below.
    if (c == CONTINUATION) {
        int32_t j = i + 1;
        while (is_space(src[j])) ++j;
        if (src[j] == '\r') {
            i = j + 1;
            if (src[i] == '\n') ++i;
            t.text.assign(1, static_cast<char>(CONTINUATION));
            return finish(TK_LAYOUT);
        }
    }
    // Tested before the operators, so in style 0 "a--b" is a followed by a comment, not two minus
    // signs.
    bool comment = s.comment_style == 0 ? (c == '-' && src[i + 1] == '-') : c == ';';
    if (comment) {
        i += s.comment_style == 0 ? 2 : 1;
        int32_t from = i;
        while (src[i] != 0 && src[i] != '\r' && src[i] != CONTINUATION) ++i;
        // Both styles are stored alike: "--note" and ";note" each become ";note", and
        // ev_detokenize writes "--note" for either. The comment stops short of a continuation
        // mark, so a commented line can still be continued.
        t.text = ";";
        t.text.append(s.source + from, static_cast<size_t>(i - from));
        return finish(TK_LAYOUT);
    }
    if (c == '@' && is_operand_end(s.last_kind)) return fail(6, start, 1);
    if (is_letter(c) || c == '_' || c == '@') {
        // Words separated by single spaces; a keyword as the first word is the keyword.
        int32_t name_end = i;
        bool first = true;
        while (is_letter(src[i]) || src[i] == '_' || (!first && is_digit(src[i]))) {
            int32_t word = i;
            while (is_name_char(src[i])) ++i;
            int kind = keyword_kind(s.source + word, static_cast<size_t>(i - word));
            // A keyword ends a name that has already begun. In "my score then" the first two words
            // form the name "my score" and "then" is left for the next call.
            if (kind >= 0) {
                if (first) return finish(static_cast<uint8_t>(kind));
                i = word;
                break;
            }
            name_end = i;
            first = false;
            // Only a single space followed by a letter or underscore joins another word, so "score
            // 2" is the name "score", a blank and the number 2.
            if (src[i] == ' ' && (is_letter(src[i + 1]) || src[i + 1] == '_')) ++i;
            else break;
        }
        // Goes back to the end of the last accepted word. Without this the space in front of a
        // keyword would count as part of the name.
        i = name_end;
        std::string name(s.source + start, static_cast<size_t>(name_end - start));
        std::string title;
        bool has_title = false;
        int32_t title_position = 0, title_length = 0;
        // "@" attaches the title that tells which variable of that name is meant. The name in
        // front of it may be empty, as in "@Page".
        if (src[i] == '@') {
            has_title = true;
            ++i;
            if (src[i] == '"') {
                title_position = i;
                ++i;
                while (src[i] != 0 && src[i] != '"' && src[i] != '\r') {
                    // Inside a quoted title a backslash just makes the next character literal, so
                    // \" gives a quote and \n gives the letter n, unlike in string constants.
                    if (src[i] == '\\' && src[i + 1] != 0) ++i;
                    title += static_cast<char>(src[i++]);
                }
                if (src[i] != '"') return fail(3, title_position, 1);
                ++i;
                title_length = i - title_position;
            } else {
                title_position = i;
                int32_t title_end = i;
                // Words of an unquoted title may begin with a digit, which words of a name may
                // not: in "score@Page 2" the title is "Page 2".
                while (is_name_char(src[i])) {
                    while (is_name_char(src[i])) ++i;
                    title_end = i;
                    if (src[i] == ' ' && is_name_char(src[i + 1])) ++i;
                    else break;
                }
                i = title_end;
                title.assign(s.source + title_position, static_cast<size_t>(title_end - title_position));
                title_length = title_end - title_position;
            }
        }
        if (i - start > TOKEN_TEXT_LIMIT) return fail(2, start, LINE_LIMIT);
        // Looks past blanks for "(" without moving the cursor, so the blanks still become a layout
        // token of their own. A name with a title is not taken for a function even when a
        // parenthesis follows.
        int32_t after = i;
        while (is_space(src[after])) ++after;
        if (src[after] == '(' && !has_title) {
            int16_t id = 0;
            int error = ev_host().lookup_function(s.icon, name.c_str(), &id);
            if (error != 0) return fail(error, start, i - start);
            t.function = id;
            return finish(TK_FUNCTION);
        }
        uint32_t ref = 0;
        int error = ev_host().resolve_variable(s.icon, name.c_str(), has_title ? title.c_str() : nullptr, &ref);
        // These three codes are reported against the title; any other error of the lookup marks
        // the whole name.
        if (error == 23 || error == 26 || error == 28) return fail(error, title_position, title_length);
        if (error != 0) return fail(error, start, i - start);
        t.ref = ref;
        return finish(TK_VARIABLE);
    }
    // No sign is scanned here: "-5" is a minus token and the integer 5, joined by unary(). A
    // number may begin with the decimal character if a digit follows, so ".5" is accepted where
    // the decimal character is a point.
    if (is_digit(c) || (static_cast<char>(c) == s.decimal && is_digit(src[i + 1]))) {
        int digits = 0;
        while (is_digit(src[i])) {
            t.text += static_cast<char>(src[i++]);
            ++digits;
        }
        // Nine digits reach 999999999, which fits a 32-bit integer, while ten can reach
        // 9999999999, which does not. Leading zeros count as digits too. primary() depends on this
        // when it converts the digits of an integer.
        bool real = digits > 9;
        if (static_cast<char>(src[i]) == s.decimal) {
            real = true;
            t.text += '.';
            ++i;
            while (is_digit(src[i])) t.text += static_cast<char>(src[i++]);
        }
        if (i - start > TOKEN_TEXT_LIMIT) return fail(2, start, LINE_LIMIT);
        return finish(real ? TK_REAL : TK_INTEGER);
    }
    if (c == '"') {
        ++i;
        for (;;) {
            unsigned char d = src[i];
            // An unclosed string is reported at its opening quote, since the end of the line says
            // little about where it began.
            if (d == 0 || d == '\r') return fail(3, start, 1);
            if (d == '"') {
                ++i;
                break;
            }
            if (d == '\\') {
                unsigned char n = src[i + 1];
                char out = 0;
                switch (n) {
                case '"': out = '"'; break;
                case '\\': out = '\\'; break;
                case 'r': out = '\r'; break;
                case 'n': out = '\n'; break;
                case 't': out = '\t'; break;
                default: break;
                }
                // An unknown escape is not an error: the backslash is kept as text and the next
                // character is scanned in the usual way, so \q stays \q.
                if (out != 0) {
                    t.text += out;
                    i += 2;
                    continue;
                }
            }
            t.text += static_cast<char>(d);
            ++i;
            if (static_cast<int>(t.text.size()) > TOKEN_TEXT_LIMIT) return fail(2, start, LINE_LIMIT);
        }
        return finish(TK_STRING);
    }
    // Tested after numbers and comments, so those win when the same character serves both. With a
    // decimal comma, "1,5" is one real number even if the comma is also the list separator.
    if (static_cast<char>(c) == s.list && s.list != 0) {
        ++i;
        return finish(TK_LIST);
    }
    // From here on src[i] is the character after c, which decides the two-character operators. A
    // ":" without "=" leaves the switch and ends as error 4.
    ++i;
    switch (c) {
    case '&': return finish(TK_AND);
    case '(': return finish(TK_LPAREN);
    case ')': return finish(TK_RPAREN);
    case '*':
        if (src[i] == '*') {
            ++i;
            return finish(TK_POWER);
        }
        return finish(TK_TIMES);
    case '+': return finish(TK_PLUS);
    case '-': return finish(TK_MINUS);
    case '/': return finish(TK_DIVIDE);
    case ':':
        if (src[i] == '=') {
            ++i;
            return finish(TK_ASSIGN);
        }
        break;
    case '<':
        if (src[i] == '=') { ++i; return finish(TK_LE); }
        if (src[i] == '>') { ++i; return finish(TK_NE); }
        return finish(TK_LT);
    case '=': return finish(TK_EQ);
    case '>':
        if (src[i] == '=') { ++i; return finish(TK_GE); }
        return finish(TK_GT);
    case '^': return finish(TK_CONCAT);
    case '|': return finish(TK_OR);
    case '~': return finish(TK_NOT);
    default: break;
    }
    return fail(4, start, 1);
}

// Writes one token to the stream that ev_detokenize reads. Tokens with data are closed by a second
// copy of their kind byte; the others are a single byte. "x+12" takes 6 bytes for the variable
// (kind, 4 of reference, kind), 1 for the plus and 4 for the integer, 11 in all before the end
// token.
void append_token(std::vector<uint8_t>& stream, Token& t) {
    t.stream_offset = static_cast<uint32_t>(stream.size());
    stream.push_back(t.kind);
    switch (t.kind) {
    case TK_INTEGER:
    case TK_REAL:
    case TK_STRING:
    case TK_LAYOUT:
        stream.insert(stream.end(), t.text.begin(), t.text.end());
        stream.push_back(t.kind);
        break;
    case TK_VARIABLE: {
        uint8_t b[4];
        put_le16(b, static_cast<uint16_t>(t.ref));
        put_le16(b + 2, static_cast<uint16_t>(t.ref >> 16));
        stream.insert(stream.end(), b, b + 4);
        stream.push_back(t.kind);
        break;
    }
    case TK_FUNCTION: {
        uint8_t b[2];
        put_le16(b, static_cast<uint16_t>(t.function));
        stream.insert(stream.end(), b, b + 2);
        stream.push_back(t.kind);
        break;
    }
    default: break;
    }
}

// Differs from is_operand_end in leaving out variables and the closing parenthesis; these are the
// kinds that may not begin a statement.
bool is_literal(int kind) {
    return kind == TK_INTEGER || kind == TK_STRING || kind == TK_REAL || kind == TK_TRUE ||
           kind == TK_FALSE || kind == TK_ON || kind == TK_OFF;
}

// The tokenizer: scans the whole text into tokens and the stream, checking line lengths
// and, in statement mode, the shape of statements.
int tokenize(Scanner& s, bool statement_mode, std::vector<Token>& tokens, std::vector<uint8_t>& stream,
             ScanError& e) {
    // at_start marks a place where a statement may begin and expect_assign the token after a
    // variable found there. They decide whether "=" assigns or compares, which the scanner alone
    // cannot tell.
    bool at_start = true;
    bool expect_assign = false;
    int paren_depth = 0;
    std::vector<int> test_depths;  // paren depths of Test calls that began a statement
    bool test_pending = false;
    uint32_t last_ref = 0;
    for (;;) {
        int32_t line_end = s.cursor;
        while (line_end - s.cursor < LINE_LIMIT && s.source[line_end] != 0 && s.source[line_end] != '\r') ++line_end;
        // Checked ahead of each token, from the cursor to the line end, so the error comes before
        // any part of an overlong line is scanned. The span is then stretched to the true end of
        // the line.
        if (line_end - s.cursor >= LINE_LIMIT) {
            int32_t full = line_end;
            while (s.source[full] != 0 && s.source[full] != '\r') ++full;
            e = ScanError{1, s.cursor, full - s.cursor};
            return 1;
        }
        Token t;
        int error = scan_token(s, t, e);
        if (error != 0) return error;
        // Layout goes into the stream and the token list but must not touch the state, or a blank
        // between a variable and "=" would break the checks.
        if (t.kind != TK_LAYOUT) {
            if (statement_mode) {
                if (expect_assign) {
                    // "x = 5" at the start of a statement is turned into ":=" before the token is
                    // stored, so the parser sees an assignment and the detokenized text reads "x
                    // := 5". In "x = y = 3" only the first "=" changes; the second still compares.
                    if (t.kind == TK_EQ) t.kind = TK_ASSIGN;
                    if (t.kind != TK_ASSIGN) {
                        e = ScanError{13, t.position, t.length};
                        return 13;
                    }
                    expect_assign = false;
                } else if (at_start) {
                    if (t.kind == TK_VARIABLE) expect_assign = true;
                    else if (is_literal(t.kind)) {
                        e = ScanError{17, t.position, t.length};
                        return 17;
                    } else if (t.kind == TK_TEST) test_pending = true;
                }
                // Needs the previous token to be a variable that the host lets be assigned.
                // last_kind and last_ref must therefore still describe that token, which is why
                // they are updated further down.
                if (t.kind == TK_ASSIGN && (s.last_kind != TK_VARIABLE || !ev_host().is_assignable(last_ref))) {
                    e = ScanError{12, t.position, t.length};
                    return 12;
                }
                // "with" is listed so that "repeat with i = 1 to 5" gets its assignment; "if" and
                // "while" are not, so "=" in their conditions compares. In "if a = 1 then b = 2"
                // only the second "=" becomes ":=".
                at_start = t.kind == TK_NEWLINE || t.kind == TK_THEN || t.kind == TK_ELSE || t.kind == TK_WITH;
                if (t.kind == TK_LPAREN) {
                    ++paren_depth;
                    // Remembers the depth of a Test call that stands as a statement. Its first
                    // argument is a condition, and each list separator at that same depth starts a
                    // statement again, so "Test(a = 1, b = 2)" compares a and assigns b.
                    if (test_pending && s.last_kind == TK_TEST) test_depths.push_back(paren_depth);
                    test_pending = false;
                } else if (t.kind == TK_RPAREN) {
                    if (!test_depths.empty() && test_depths.back() == paren_depth) test_depths.pop_back();
                    --paren_depth;
                } else if (t.kind == TK_LIST && !test_depths.empty() && test_depths.back() == paren_depth) {
                    at_start = true;
                }
                // Parentheses do not reach over a line end, so an unbalanced line cannot disturb
                // the next one; reporting the imbalance is left to the parser.
                if (t.kind == TK_NEWLINE || t.kind == TK_END) {
                    paren_depth = 0;
                    test_depths.clear();
                }
            }
            s.last_kind = t.kind;
            if (t.kind == TK_VARIABLE) last_ref = t.ref;
        }
        // Must follow the change of "=" to ":=" and precede the copy into tokens, so that stream
        // and token agree and the copy has its stream offset.
        append_token(stream, t);
        tokens.push_back(t);
        // The end token is stored before leaving: the parser needs it as the last token and
        // ev_detokenize stops on it.
        if (t.kind == TK_END) return 0;
    }
}

// --- parser ----------------------------------------------------------------------------

struct Parser {
    uint32_t icon;
    bool statement_mode;
    const std::vector<Token>* tokens;
    std::vector<int> significant;  // indexes of tokens that are not layout
    size_t at;
    // Constants, preceded by room for the block header, so that an offset into the pool is also an
    // offset from the start of the finished block.
    std::vector<uint8_t> pool;
    // Instructions of four bytes each: a 16-bit operation and a 16-bit operand, low byte first.
    std::vector<uint8_t> code;
    int depth;
    // One per open repeat, innermost last. top is the instruction that begins a new pass; exits
    // are the jumps whose target is known only when the loop has been compiled.
    struct Loop {
        int top;
        std::vector<int> exits;
    };
    std::vector<Loop> loops;
    int error;
};

const Token& tok(Parser& p) { return (*p.tokens)[static_cast<size_t>(p.significant[p.at])]; }
int kind(Parser& p) { return tok(p).kind; }
// Looks one token ahead without moving; on the last token it answers that token's own kind.
int kind_after(Parser& p) {
    size_t n = p.at + 1 < p.significant.size() ? p.at + 1 : p.at;
    return (*p.tokens)[static_cast<size_t>(p.significant[n])].kind;
}
// Stops at the last token, which is TK_END, so tok() has a valid token however often this is
// called.
void advance(Parser& p) {
    if (p.at + 1 < p.significant.size()) ++p.at;
}
// Keeps the first error and answers false, so callers can return its result directly. The position
// is not moved, which is how ev_compile_text finds the token to report.
bool fail(Parser& p, int code) {
    if (p.error == 0) p.error = code;
    return false;
}

// Index of the next instruction to be emitted. Jump targets are such indexes, not byte offsets.
int here(Parser& p) { return static_cast<int>(p.code.size() / 4); }
int emit(Parser& p, int16_t op, int16_t operand) {
    int index = here(p);
    uint8_t b[4];
    put_le16(b, static_cast<uint16_t>(op));
    put_le16(b + 2, static_cast<uint16_t>(operand));
    p.code.insert(p.code.end(), b, b + 4);
    return index;
}
// Fills in the target of a jump emitted earlier with operand 0; the operand is the second half of
// the instruction.
void patch(Parser& p, int index, int target) {
    put_le16(p.code.data() + 4 * index + 2, static_cast<uint16_t>(target));
}
// Entries are packed without alignment and equal constants are not merged. The offset is cut to 16
// bits here, which is harmless because ev_compile_text refuses a pool larger than 0x7FFF.
int16_t pool_add(Parser& p, const void* bytes, size_t length) {
    size_t offset = p.pool.size();
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    p.pool.insert(p.pool.end(), b, b + length);
    return static_cast<int16_t>(static_cast<uint16_t>(offset));
}
int16_t pool_ref(Parser& p, uint32_t ref) {
    uint8_t b[4];
    put_le32(b, ref);
    return pool_add(p, b, 4);
}

bool expression(Parser& p);

// Counts the nesting for as long as it lives. The destructor lowers the count even after a
// refusal, because the constructor had already raised it; the guard must be a named local of the
// recursive function.
struct DepthGuard {
    Parser& p;
    bool ok;
    explicit DepthGuard(Parser& parser) : p(parser), ok(++parser.depth <= DEPTH_LIMIT) {
        if (!ok) fail(p, 10);
    }
    ~DepthGuard() { --p.depth; }
};

// Compiles a call from the function token through its closing parenthesis. The signature has a
// letter per argument: the leading capitals are required, V or v asks for a variable itself and a
// final "." repeats the last letter.
bool call(Parser& p) {
    int16_t id = tok(p).function;
    FunctionSignature sig{};
    if (!ev_host().function_signature(p.icon, id, &sig)) return fail(p, 21);
    if (sig.letters == nullptr) return fail(p, 42);
    if (sig.context == 1 && !(compile_flags & 1)) return fail(p, 30);
    advance(p);
    if (kind(p) != TK_LPAREN) return fail(p, 9);
    advance(p);
    int letters = static_cast<int>(std::strlen(sig.letters));
    // For a signature "Sn." the point is dropped, leaving two letters, of which one is required;
    // the third and later arguments are treated like the "n".
    bool repeats = letters > 0 && sig.letters[letters - 1] == '.';
    if (repeats) --letters;
    int required = 0;
    while (required < letters && sig.letters[required] >= 'A' && sig.letters[required] <= 'Z') ++required;
    // For user code whose file was found, a mismatch in the number of arguments is tolerated:
    // surplus ones are passed over and missing ones become FALSE, where other functions get errors
    // 15 and 29.
    bool lenient = sig.user_code && sig.file_found;
    int count = 0;
    if (kind(p) != TK_RPAREN) {
        for (;;) {
            // The interpreter takes the arguments of one call from the value stack, so a
            // call can pass no more than the stack holds.
            if (count == VALUE_STACK_SLOTS) return fail(p, 15);
            char letter;
            if (count < letters) letter = sig.letters[count];
            else if (repeats && letters > 0) letter = sig.letters[letters - 1];
            else if (lenient) {
                // Walks over the surplus arguments without compiling them. depth keeps the
                // parentheses of inner calls apart, so the walk ends on the parenthesis that
                // closes this call, or with error 8 at the end of the line.
                int depth = 0;
                while (!(kind(p) == TK_RPAREN && depth == 0)) {
                    if (kind(p) == TK_END || kind(p) == TK_NEWLINE) return fail(p, 8);
                    if (kind(p) == TK_LPAREN) ++depth;
                    if (kind(p) == TK_RPAREN) --depth;
                    advance(p);
                }
                break;
            } else {
                return fail(p, 15);
            }
            if (letter == 'V' || letter == 'v') {
                // The variable must stand alone, hence the look at the next token: "x" passes a
                // reference, while "x+1" gives error 16.
                if (kind(p) == TK_VARIABLE && (kind_after(p) == TK_LIST || kind_after(p) == TK_RPAREN)) {
                    emit(p, OP_PUSH_REFERENCE, pool_ref(p, tok(p).ref));
                    advance(p);
                } else if (letter == 'v' && kind(p) == TK_RPAREN) {
                    // Reached after a separator with nothing behind it. An optional variable left
                    // out this way is not counted as an argument.
                    break;
                } else {
                    return fail(p, 16);
                }
            } else if (kind(p) == TK_LIST || kind(p) == TK_RPAREN) {
                // An argument left empty still takes its place: "f(,2)" passes FALSE and 2, a
                // count of two.
                emit(p, OP_PUSH_FALSE, 0);
            } else if (!expression(p)) {
                return false;
            }
            ++count;
            if (kind(p) != TK_LIST) break;
            advance(p);
        }
    }
    if (kind(p) != TK_RPAREN) return fail(p, 8);
    if (count < required) {
        if (!lenient) return fail(p, 29);
        for (; count < required; ++count) emit(p, OP_PUSH_FALSE, 0);
    }
    advance(p);
    // The operand of OP_CALL has no room for both numbers, so the argument count and the function
    // id go into the pool as two 16-bit values. The count includes any FALSE values added just
    // above.
    uint8_t b[4];
    put_le16(b, static_cast<uint16_t>(count));
    put_le16(b + 2, static_cast<uint16_t>(id));
    emit(p, OP_CALL, pool_add(p, b, 4));
    return true;
}

// Compiles a choice in which one branch runs. "Test(a, b)" becomes, counted from 0: push a, jump
// if false to 4, push b, jump to 5, push FALSE. Each path leaves one value, so a missing third
// argument must still push something.
bool test_call(Parser& p) {
    advance(p);
    if (kind(p) != TK_LPAREN) return fail(p, 9);
    advance(p);
    if (!expression(p)) return false;
    if (kind(p) != TK_LIST) return fail(p, 7);
    advance(p);
    int to_second = emit(p, OP_JUMP_IF_FALSE, 0);
    if (!expression(p)) return false;
    int to_end = emit(p, OP_JUMP, 0);
    patch(p, to_second, here(p));
    if (kind(p) == TK_LIST) {
        advance(p);
        if (!expression(p)) return false;
    } else {
        emit(p, OP_PUSH_FALSE, 0);
    }
    patch(p, to_end, here(p));
    if (kind(p) != TK_RPAREN) return fail(p, 8);
    advance(p);
    return true;
}

// operand_due tells whether an operator has just been read; it does nothing but choose the error
// for a missing operand, 14 after an operator and 19 elsewhere.
bool primary(Parser& p, bool operand_due) {
    DepthGuard guard(p);
    if (!guard.ok) return false;
    const Token& t = tok(p);
    switch (t.kind) {
    case TK_LPAREN:
        advance(p);
        if (!expression(p)) return false;
        if (kind(p) != TK_RPAREN) return fail(p, 8);
        advance(p);
        return true;
    case TK_INTEGER: {
        uint8_t b[4];
        int64_t n = 0;
        // Cannot overflow, because the scanner turns anything longer than nine digits into a real
        // number.
        for (char c : t.text) n = n * 10 + (c - '0');
        put_le32(b, static_cast<uint32_t>(n));
        emit(p, OP_PUSH_INTEGER, pool_add(p, b, 4));
        break;
    }
    case TK_REAL: {
        double r = ev_text_to_real(t.text.c_str());
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        uint8_t b[8];
        // The low half of the bit pattern is stored first, then the high half.
        put_le32(b, static_cast<uint32_t>(bits));
        put_le32(b + 4, static_cast<uint32_t>(bits >> 32));
        emit(p, OP_PUSH_REAL, pool_add(p, b, 8));
        break;
    }
    // The terminating zero goes into the pool with the text, hence the size plus one.
    case TK_STRING: emit(p, OP_PUSH_STRING, pool_add(p, t.text.c_str(), t.text.size() + 1)); break;
    case TK_TRUE: emit(p, OP_PUSH_TRUE, 1); break;
    case TK_ON: emit(p, OP_PUSH_ON, 1); break;
    case TK_FALSE: emit(p, OP_PUSH_FALSE, 0); break;
    case TK_OFF: emit(p, OP_PUSH_OFF, 0); break;
    case TK_VARIABLE: emit(p, OP_PUSH_VARIABLE, pool_ref(p, t.ref)); break;
    // Calls and Test move past their own closing parenthesis, so they must return here and not
    // reach the advance at the end.
    case TK_FUNCTION: return call(p);
    case TK_TEST: return test_call(p);
    default: return fail(p, operand_due ? 14 : 19);
    }
    advance(p);
    return true;
}

// The sign applies to a primary and so binds tighter than any binary operator: "-2**2" is (-2)**2.
// Signs do not stack, "-+x" gives error 14.
bool unary(Parser& p, bool operand_due) {
    int k = kind(p);
    if (k == TK_MINUS || k == TK_PLUS || k == TK_NOT) {
        advance(p);
        if (!primary(p, true)) return false;
        emit(p, OP_UNARY, static_cast<int16_t>(k));
        return true;
    }
    return primary(p, operand_due);
}

// One left-associative binary level over the next-tighter level.
template <typename Next>
bool binary_level(Parser& p, bool operand_due, const int* ops, int count, Next next) {
    if (!next(p, operand_due)) return false;
    for (;;) {
        int k = kind(p);
        bool match = false;
        for (int i = 0; i < count; ++i) match = match || ops[i] == k;
        if (!match) return true;
        advance(p);
        if (!next(p, true)) return false;
        // Emitted once both operands are in the code. "8-3-2" becomes push 8, push 3, minus, push
        // 2, minus, which gives 3.
        emit(p, OP_BINARY, static_cast<int16_t>(k));
    }
}

// Like the other levels this one groups from the left: "2**3**2" is (2**3)**2, which is 64.
bool power(Parser& p, bool due) {
    static const int ops[] = {TK_POWER};
    return binary_level(p, due, ops, 1, unary);
}
bool multiplicative(Parser& p, bool due) {
    static const int ops[] = {TK_TIMES, TK_DIVIDE};
    return binary_level(p, due, ops, 2, power);
}
bool additive(Parser& p, bool due) {
    static const int ops[] = {TK_PLUS, TK_MINUS};
    return binary_level(p, due, ops, 2, multiplicative);
}
// Looser than the arithmetic, so in "a" ^ 1+2 the sum is formed first and then joined to the text.
bool concatenation(Parser& p, bool due) {
    static const int ops[] = {TK_CONCAT};
    return binary_level(p, due, ops, 1, additive);
}

// Allows the left side to be named once for several relations: "a > 1 & < 5" compares a both
// times. It counts on OP_COMPARE keeping the left operand beneath its result; OP_DROP_LEFT removes
// it when the chain is over.
bool comparison(Parser& p, bool due) {
    if (!concatenation(p, due)) return false;
    if (!is_relation(kind(p))) return true;
    int relation = kind(p);
    advance(p);
    if (!concatenation(p, true)) return false;
    emit(p, OP_COMPARE, static_cast<int16_t>(relation));
    // The look ahead separates the short form from a new comparison: "& < 5" continues here, "& b
    // < 5" is left to logical().
    while ((kind(p) == TK_AND || kind(p) == TK_OR) && is_relation(kind_after(p))) {
        int jump = emit(p, kind(p) == TK_AND ? OP_AND : OP_OR, 0);
        advance(p);
        relation = kind(p);
        advance(p);
        if (!concatenation(p, true)) return false;
        emit(p, OP_COMPARE, static_cast<int16_t>(relation));
        // The jump passes over the second comparison but lands on OP_DROP_LEFT, so the left
        // operand is removed on both paths.
        patch(p, jump, here(p));
    }
    emit(p, OP_DROP_LEFT, 0);
    return true;
}

// "&" and "|" have equal rank and group from the left: "a | b & c" is (a | b) & c. Each operator's
// instruction carries the index just past its right side, which allows that side to be skipped.
bool logical(Parser& p, bool due) {
    if (!comparison(p, due)) return false;
    while (kind(p) == TK_AND || kind(p) == TK_OR) {
        int jump = emit(p, kind(p) == TK_AND ? OP_AND : OP_OR, 0);
        advance(p);
        if (!comparison(p, true)) return false;
        patch(p, jump, here(p));
    }
    return true;
}

bool expression(Parser& p) {
    DepthGuard guard(p);
    if (!guard.ok) return false;
    if (kind(p) == TK_VARIABLE && kind_after(p) == TK_ASSIGN) {
        uint32_t ref = tok(p).ref;
        // tokenize makes this check in statement mode alone, so it is needed here for assignments
        // inside plain expressions.
        if (!ev_host().is_assignable(ref)) return fail(p, 12);
        advance(p);
        advance(p);
        // The recursion makes assignments group from the right, so "a := b := 3" gives both
        // variables 3. An assignment is itself a value, which a statement has to drop.
        if (!expression(p)) return false;
        emit(p, OP_ASSIGN, pool_ref(p, ref));
        return true;
    }
    return logical(p, false);
}

bool skip_newlines(Parser& p) {
    bool any = false;
    while (kind(p) == TK_NEWLINE) {
        advance(p);
        any = true;
    }
    return any;
}

bool block(Parser& p);

// Compiles one statement and leaves the line end for block(). Assignments, calls and Test leave a
// value, which OP_POP removes so that values do not pile up from one statement to the next.
bool statement(Parser& p) {
    DepthGuard guard(p);
    if (!guard.ok) return false;
    switch (kind(p)) {
    case TK_VARIABLE:
        if (kind_after(p) != TK_ASSIGN) return fail(p, 13);
        if (!expression(p)) return false;
        emit(p, OP_POP, 0);
        return true;
    case TK_FUNCTION:
        if (!call(p)) return false;
        emit(p, OP_POP, 0);
        return true;
    case TK_TEST:
        if (!test_call(p)) return false;
        emit(p, OP_POP, 0);
        return true;
    case TK_IF: {
        advance(p);
        if (!expression(p)) return false;
        if (kind(p) != TK_THEN) return fail(p, 35);
        advance(p);
        int to_else = emit(p, OP_JUMP_IF_FALSE, 0);
        // Text after "then" on the same line selects the short form, which takes no "end if". An
        // "else" there belongs to the nearest "if", because the inner statement() consumes it
        // first.
        if (kind(p) != TK_NEWLINE && kind(p) != TK_END) {
            if (!statement(p)) return false;
            if (kind(p) == TK_ELSE) {
                int to_end = emit(p, OP_JUMP, 0);
                patch(p, to_else, here(p));
                advance(p);
                if (!statement(p)) return false;
                patch(p, to_end, here(p));
            } else {
                patch(p, to_else, here(p));
            }
            return true;
        }
        // block() stops on "else" or "end" without consuming it, so the checks that follow see the
        // word itself.
        if (!block(p)) return false;
        if (kind(p) == TK_ELSE) {
            int to_end = emit(p, OP_JUMP, 0);
            patch(p, to_else, here(p));
            advance(p);
            if (!block(p)) return false;
            patch(p, to_end, here(p));
        } else {
            patch(p, to_else, here(p));
        }
        if (kind(p) != TK_ENDWORD) return fail(p, 36);
        advance(p);
        if (kind(p) != TK_IF) return fail(p, 34);
        advance(p);
        return true;
    }
    case TK_REPEAT: {
        advance(p);
        Parser::Loop loop;
        if (kind(p) == TK_WHILE) {
            advance(p);
            // Taken before the condition, so that the condition is evaluated on every pass.
            loop.top = here(p);
            if (!expression(p)) return false;
            loop.exits.push_back(emit(p, OP_JUMP_IF_FALSE, 0));
        } else if (kind(p) == TK_WITH) {
            advance(p);
            if (kind(p) != TK_VARIABLE || kind_after(p) != TK_ASSIGN) return fail(p, 40);
            uint32_t ref = tok(p).ref;
            if (!ev_host().is_assignable(ref)) return fail(p, 12);
            advance(p);
            advance(p);
            if (!expression(p)) return false;
            bool down = kind(p) == TK_DOWN;
            if (down) advance(p);
            if (kind(p) != TK_TO) return fail(p, 40);
            advance(p);
            // The start value is on the stack at this point, and the first pass jumps over the
            // step straight to the assignment. "repeat with i = 1 to 3" gives: push 1, jump to 5,
            // push i, push 1, add, assign i, push 3, compare, drop left, leave if false. i takes
            // 1, 2 and 3, and the loop ends when it becomes 4.
            int to_assign = emit(p, OP_JUMP, 0);
            loop.top = here(p);
            emit(p, OP_PUSH_VARIABLE, pool_ref(p, ref));
            emit(p, OP_PUSH_TRUE, 1);
            emit(p, OP_BINARY, down ? TK_MINUS : TK_PLUS);
            patch(p, to_assign, here(p));
            emit(p, OP_ASSIGN, pool_ref(p, ref));
            // Lies inside the loop, so the limit is worked out anew on each pass. The value just
            // assigned serves as the left operand of the comparison.
            if (!expression(p)) return false;
            emit(p, OP_COMPARE, down ? TK_GE : TK_LE);
            emit(p, OP_DROP_LEFT, 0);
            loop.exits.push_back(emit(p, OP_JUMP_IF_FALSE, 0));
        } else {
            return fail(p, 38);
        }
        if (kind(p) != TK_NEWLINE) return fail(p, 37);
        // Stores a copy: from here on "exit repeat" adds its jumps to p.loops.back(), so the local
        // loop no longer has them all.
        p.loops.push_back(loop);
        if (!block(p)) return false;
        if (kind(p) != TK_ENDWORD) return fail(p, 36);
        advance(p);
        if (kind(p) != TK_REPEAT) return fail(p, 39);
        advance(p);
        // Must come before the exits are patched, so that they land behind the jump back and not
        // on it.
        emit(p, OP_JUMP, static_cast<int16_t>(p.loops.back().top));
        for (int exit : p.loops.back().exits) patch(p, exit, here(p));
        p.loops.pop_back();
        return true;
    }
    case TK_EXIT:
        advance(p);
        if (kind(p) == TK_REPEAT) {
            if (p.loops.empty()) return fail(p, 41);
            advance(p);
            p.loops.back().exits.push_back(emit(p, OP_JUMP, 0));
        } else {
            // "exit" without "repeat" ends the whole program, not just the enclosing loop.
            emit(p, OP_END, 0);
        }
        return true;
    case TK_NEXT:
        advance(p);
        if (kind(p) != TK_REPEAT || p.loops.empty()) return fail(p, 41);
        advance(p);
        // In a counted loop top is the step, so the counter still moves on; in a while loop it is
        // the condition.
        emit(p, OP_JUMP, static_cast<int16_t>(p.loops.back().top));
        return true;
    default: return fail(p, 33);
    }
}

// Statements on their own lines up to "end", "else" or the end of the stream.
bool block(Parser& p) {
    for (;;) {
        skip_newlines(p);
        int k = kind(p);
        if (k == TK_END || k == TK_ENDWORD || k == TK_ELSE) return true;
        if (!statement(p)) return false;
        k = kind(p);
        // One statement to a line: whatever else follows a statement is an error 33.
        if (k != TK_NEWLINE && k != TK_END) return fail(p, 33);
    }
}

bool parse(Parser& p) {
    if (p.statement_mode) {
        if (!block(p)) return false;
        // block() also returns on "end" and "else"; at the outermost level these belong to nothing
        // and are refused here.
        if (kind(p) != TK_END) return fail(p, 33);
        return true;
    }
    if (kind(p) == TK_END) {
        // Text holding nothing but layout still yields code that pushes one string, so an
        // expression leaves a value in this case too.
        emit(p, OP_PUSH_STRING, pool_add(p, "", 1));
        return true;
    }
    if (!expression(p)) return false;
    // Catches what is left after a complete expression, such as the 2 in "1 2".
    if (kind(p) != TK_END) return fail(p, 5);
    return true;
}

} // namespace

// Answers the previous flags, so that a caller can put them back afterwards.
uint8_t ev_set_compile_flags(uint8_t flags) {
    uint8_t old = compile_flags;
    compile_flags = flags;
    return old;
}

uint8_t ev_add_compile_flags(uint8_t bits) {
    const uint8_t old = compile_flags;
    compile_flags = static_cast<uint8_t>(old | bits);
    return old;
}

// Answers the length of the comment opener or 0. Only the "--" style is recognized, and the second
// character is read only after a first "-", so an empty text is fine.
int ev_is_comment_start(const char* text) { return (text[0] == '-' && text[1] == '-') ? 2 : 0; }

// Compiles in three steps: tokenize the whole text, parse the tokens into pool and code, then join
// both and the stream into one block. On failure *out_block stays null and the error span is set;
// *out_size is then 0 for an error in scanning, and the stream offset of the token for one in
// parsing.
int ev_compile_text(uint32_t icon, const char* source, MemHandle* out_block, int32_t* out_size,
                    int statement_mode, char decimal, char list, int comment_style,
                    int32_t* error_position, int32_t* error_length) {
    *out_block = nullptr;
    *out_size = 0;
    *error_position = 0;
    int32_t whole = static_cast<int32_t>(std::strlen(source));
    *error_length = whole;
    Scanner s{icon, source, whole, 0, decimal ? decimal : ev_host().decimal_char(),
              list ? list : ev_host().list_char(), comment_style, TK_END};
    std::vector<Token> tokens;
    std::vector<uint8_t> stream;
    ScanError e{0, 0, whole};
    int error = tokenize(s, statement_mode != 0, tokens, stream, e);
    if (error != 0) {
        *error_position = e.position;
        *error_length = e.length;
        return error;
    }
    Parser p;
    p.icon = icon;
    p.statement_mode = statement_mode != 0;
    p.tokens = &tokens;
    // Gives the parser a view without layout and with runs of line ends reduced to one, while the
    // token list stays whole. The end token is always kept, so the view is not empty.
    for (size_t i = 0; i < tokens.size(); ++i) {
        int k = tokens[i].kind;
        if (k == TK_LAYOUT) continue;
        if (k == TK_NEWLINE && !p.significant.empty() && tokens[static_cast<size_t>(p.significant.back())].kind == TK_NEWLINE)
            continue;
        p.significant.push_back(static_cast<int>(i));
    }
    p.at = 0;
    p.pool.assign(CODE_HEADER_SIZE, 0);
    p.depth = 0;
    p.error = 0;
    bool ok = parse(p);
    if (ok) emit(p, OP_END, 0);
    // Rounded up to a multiple of four because the header stores it divided by four: a pool of 13
    // bytes takes 16.
    size_t pool_size = (p.pool.size() + 3) & ~size_t{3};
    size_t total = pool_size + p.code.size() + stream.size();
    // Operands are signed 16-bit numbers, hence 0x7FFF for pool offsets and instruction indexes.
    // Testing once here covers the values cut short while emitting, since such a block is not
    // built.
    if (ok && (total > BLOCK_LIMIT || pool_size > 0x7FFF || here(p) > 0x7FFF)) {
        ok = false;
        p.error = 11;
    }
    if (!ok) {
        const Token& at = tok(p);
        *out_size = static_cast<int32_t>(at.stream_offset);
        // Error 11 concerns the program as a whole and the end token has no text to mark, so in
        // these cases the span remains the entire source.
        if (p.error != 1 && p.error != 11 && at.kind != TK_END) {
            *error_position = at.position;
            *error_length = at.length;
        }
        return p.error;
    }
    std::vector<uint8_t> block(total, 0);
    // The header holds the total size, the start of the code in units of four bytes and the start
    // of the token stream. ev_detokenize reads the first and the third.
    put_le16(block.data(), static_cast<uint16_t>(total));
    put_le16(block.data() + 2, static_cast<uint16_t>(pool_size / 4));
    put_le16(block.data() + 4, static_cast<uint16_t>(pool_size + p.code.size()));
    // Copies from behind the header, so the zeros reserved in the pool do not overwrite the fields
    // just written.
    std::memcpy(block.data() + CODE_HEADER_SIZE, p.pool.data() + CODE_HEADER_SIZE, p.pool.size() - CODE_HEADER_SIZE);
    std::memcpy(block.data() + pool_size, p.code.data(), p.code.size());
    std::memcpy(block.data() + pool_size + p.code.size(), stream.data(), stream.size());
    *out_block = mem_alloc_copy(block.data(), static_cast<uint32_t>(total));
    if (*out_block == nullptr) return 11;
    *out_size = static_cast<int32_t>(total);
    return 0;
}

// Rebuilds source text from the token stream alone; pool and code are not consulted. Names of
// variables and functions are asked of the host now, so they appear as the host gives them at this
// moment. Answers null for a block whose sizes do not fit or whose tokens are cut off.
MemHandle ev_detokenize(const uint8_t* code, uint32_t available) {
    if (code == nullptr || available < CODE_HEADER_SIZE) return nullptr;
    uint32_t total = get_le16(code);
    uint32_t offset = get_le16(code + 4);
    if (total > available || offset >= total) return nullptr;
    const ExprHost& host = ev_host();
    std::string out;
    char name[410];
    // Finds the closing kind byte of a token with text, or -1 when the block ends first.
    auto data_end = [&](uint32_t from, uint8_t kind) -> int64_t {
        for (uint32_t i = from; i < total; ++i)
            if (code[i] == kind) return i;
        return -1;
    };
    while (offset < total) {
        uint8_t k = code[offset++];
        if (k == TK_END) break;
        switch (k) {
        case TK_INTEGER:
        case TK_REAL:
        case TK_STRING:
        case TK_LAYOUT: {
            int64_t end = data_end(offset, k);
            if (end < 0) return nullptr;
            std::string text(reinterpret_cast<const char*>(code + offset), static_cast<size_t>(end - offset));
            offset = static_cast<uint32_t>(end) + 1;
            if (k == TK_STRING) {
                out += '"';
                // Puts back the escapes that scan_token resolved, so the text can be compiled
                // again.
                for (char c : text) {
                    switch (c) {
                    case '\t': out += "\\t"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '"': out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    default: out += c; break;
                    }
                }
                out += '"';
            } else if (k == TK_LAYOUT) {
                // Comments come out with "--" whichever style they were written in. A continuation
                // gets its line end back here, since the scanner stored just the mark.
                if (!text.empty() && text[0] == ';') out += "--" + text.substr(1);
                else if (text.size() == 1 && static_cast<uint8_t>(text[0]) == CONTINUATION) out += "\xAC\r\n";
                else out += text;
            } else {
                char decimal = host.decimal_char();
                // A stored "1.5" appears as "1,5" where the host's decimal character is a comma.
                for (char c : text) out += c == '.' ? decimal : c;
            }
            break;
        }
        case TK_VARIABLE: {
            // Four bytes of reference and the closing kind byte must lie inside the block before
            // they are read.
            if (offset + 5 > total || code[offset + 4] != TK_VARIABLE) return nullptr;
            uint32_t ref = get_le16(code + offset) | (static_cast<uint32_t>(get_le16(code + offset + 2)) << 16);
            offset += 5;
            int n = host.variable_text(ref, name, sizeof name);
            out.append(name, static_cast<size_t>(n > 0 ? n : 0));
            break;
        }
        case TK_FUNCTION: {
            if (offset + 3 > total || code[offset + 2] != TK_FUNCTION) return nullptr;
            int16_t id = static_cast<int16_t>(get_le16(code + offset));
            offset += 3;
            int n = host.function_name(id, name, sizeof name);
            // A function the host has no name for is shown by a text from the program's resources;
            // if that cannot be loaded either, nothing is written.
            if (n <= 0) n = win::LoadStringA(nullptr, STR_DELETED_FUNCTION, name, sizeof name);
            out.append(name, static_cast<size_t>(n > 0 ? n : 0));
            break;
        }
        case TK_LIST: {
            // Written with the host's current separator, which need not be the one the text was
            // compiled with.
            char list = host.list_char();
            if (list != 0) out += list;
            break;
        }
        default: out += kind_text(k); break;
        }
    }
    return mem_alloc_copy(out.c_str(), static_cast<uint32_t>(out.size() + 1));
}
