/*
 * Compiles source texts and runs them against a fake host, checking values, types, error spans,
 * variables set and the state left behind. Most tests walk a table through run_source, whose
 * result carries the error, its position and length, and the value's type and text; a second
 * argument of 1 compiles statements instead of an expression. Tests that need the value itself or
 * the token stream call the compiler directly and then free the block, the value and the text
 * themselves. The fixture sets x, s and n anew before each test, but the rows of one table share
 * the host's variables.
 */
#include "fake_host.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds argument lists of an exact length: 39 times "1, " and a closing "1" make 40 arguments.
// Zero times gives the empty text.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The type is checked besides the text because the text alone cannot tell an integer from a real:
// "3" + 4 and "3.0" + 4 both read as 7.
struct Case {
    const char* source;
    int16_t type;
    const char* text;
};

class Expr : public ::testing::Test {
protected:
    fake::Host host;
    void SetUp() override {
        fake::set_int("x", 7);
        fake::set_text("s", "abc");
        // The largest 32-bit integer has to come from a variable, since a literal of ten digits
        // becomes a real. With it, n + 1 wraps to -2147483648.
        fake::set_int("n", 2147483647);
    }
};

TEST_F(Expr, ValuesOfExpressions) {
    // As many arguments as the value stack holds.
    std::string forty_ones = "Sum(" + repeated("1, ", 39) + "1)";
    // Precedence shows in the results: the sign binds before the power, so - 2 ** 2 is 4; powers
    // group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64; and + binds before ^, so 1 + 2 ^ 3 + 4
    // joins 3 and 7. A comparison without a left operand takes the earlier one again: with x = 7,
    // x > 5 & < 6 | = 7 is 0 | 1. A true left side of | gives 1, otherwise the right operand is
    // the result, so 2 | 7 is 1 and 0 | 7 is 7.
    const Case cases[] = {
        {"7 / 2", VT_REAL, "3.5"},          {"7 * 2", VT_INTEGER, "14"},
        {"\"3\" + 4", VT_INTEGER, "7"},     {"\"3.0\" + 4", VT_REAL, "7"},
        {"1 / 0", VT_REAL, "#"},            {"-1 / 0", VT_REAL, "#"},
        {"n + 1", VT_INTEGER, "-2147483648"},  {"-n - 2", VT_INTEGER, "2147483647"},
        {"2147483647 + 1", VT_REAL, "2147483648"},  // ten digits make a real literal
        {"-(-n - 1)", VT_INTEGER, "-2147483648"},
        {"65536 * 65536", VT_INTEGER, "0"}, {"2147483647 > -1", VT_INTEGER, "1"},
        {"- 2 ** 2", VT_REAL, "4"},         {"2 ** 3 ** 2", VT_REAL, "64"},
        {"1 + 2 * 3", VT_INTEGER, "7"},     {"(1 + 2) * 3", VT_INTEGER, "9"},
        {"10 - 4 - 3", VT_INTEGER, "3"},    {"1 + 2 ^ 3 + 4", VT_STRING, "37"},
        {"\"abc\" < \"abd\"", VT_INTEGER, "1"}, {"\"ABC\" = \"abc\"", VT_INTEGER, "0"},
        {"\"10\" = 10", VT_INTEGER, "1"},   {"\"abc\" = 0", VT_INTEGER, "1"},
        {"x > 5 & < 10", VT_INTEGER, "1"},  {"x > 8 | < 0", VT_INTEGER, "0"},
        {"x > 5 & < 6 | = 7", VT_INTEGER, "1"},
        {"1 & \"abc\"", VT_STRING, "abc"},  {"0 | 7", VT_INTEGER, "7"},
        {"2 | 7", VT_INTEGER, "1"},         {"0 & Stop()", VT_INTEGER, "0"},
        {"- \"4\"", VT_INTEGER, "-4"},      {"~\"yes\"", VT_INTEGER, "0"},
        {"~0", VT_INTEGER, "1"},            {"TRUE + ON", VT_INTEGER, "2"},
        {"FALSE | OFF", VT_INTEGER, "0"},   {"Test(1, 2)", VT_INTEGER, "2"},
        {"Test(0, 2)", VT_INTEGER, "0"},    {"Test(0, 2, \"no\")", VT_STRING, "no"},
        {"123456789", VT_INTEGER, "123456789"}, {"1234567890", VT_REAL, "1234567890"},
        {".5", VT_REAL, ".5"},              {"\"a\\qb\"", VT_STRING, "a\\qb"},
        {"\"say \\\"hi\\\"\"", VT_STRING, "say \"hi\""},
        {"SQRT  (16)", VT_REAL, "4"},       {"Join(\"a\", 1, 2.5)", VT_STRING, "a12.5"},
        {"Sum(1, , 3)", VT_INTEGER, "4"},   {"UserFn(1, 2, 3)", VT_INTEGER, "3"},
        {"x = 5", VT_INTEGER, "0"},         {"s ^ s", VT_STRING, "abcabc"},
        {"IconID@\"Intro\"", VT_INTEGER, "196613"}, {"IconID", VT_INTEGER, "196624"},
        {"UserFn(1)", VT_INTEGER, "1"},     {"", VT_STRING, ""},
        {"x -- a comment", VT_INTEGER, "7"}, {"1 +\xAC \r\n 2", VT_INTEGER, "3"},
        {"Total Score := 3", VT_INTEGER, "3"}, {"Writable := \"w\"", VT_STRING, "w"},
        {forty_ones.c_str(), VT_INTEGER, "40"},
    };
    for (const Case& c : cases) {
        RunResult r = run_source(c.source);
        EXPECT_EQ(r.error, 0) << c.source;
        EXPECT_EQ(r.type, c.type) << c.source;
        EXPECT_EQ(r.text, c.text) << c.source;
    }
    // An assignment inside an expression gives its value and also stores it, here under a name
    // with a space in it.
    EXPECT_EQ(fake::text_of("Total Score"), "3");
}

TEST_F(Expr, DivisionByZeroIsPositiveInfinity) {
    // Plain IEEE division would give minus infinity for -1 / 0, NaN for 0 / 0 and minus infinity
    // for the last source, whose divisor is a negative zero. All four must give plus infinity.
    for (const char* source : {"1 / 0", "-1 / 0", "0 / 0", "1 / (0 * -1.0)"}) {
        MemHandle block;
        int32_t size, position, length;
        ASSERT_EQ(ev_compile_text(0, source, &block, &size, 0, 0, 0, 0, &position, &length), 0);
        Value v;
        EXPECT_EQ(ev_evaluate_block(0, block, &v, 1), 0);
        mem_free(block);
        ASSERT_EQ(v.type, VT_REAL);
        // The number itself is examined, as its text "#" shows no sign. The test for more than 0
        // fails for NaN and for minus infinity.
        EXPECT_TRUE(v.u.real > 0 && __builtin_isinf(v.u.real)) << source;
    }
}

TEST_F(Expr, ShortCircuitSkipsTheRightOperand) {
    // 0 skips the first call, 0 | 1 gives 1, and that 1 skips the second call.
    RunResult r = run_source("0 & Calls() | 1 | Calls()");
    EXPECT_EQ(r.text, "1");
    EXPECT_EQ(fake::calls(), 0);
}

// Position and length count bytes of the source, line ends included: the break in "1 +\r\n2" is at
// 3 with length 2.
struct ErrorCase {
    const char* source;
    int error;
    int position;
    int length;  // -1: the whole text
};

TEST_F(Expr, CompileErrorsWithSpans) {
    std::string long_line(410, '1');
    std::string long_string = "\"" + std::string(410, 'a') + "\"";
    std::string deep = std::string(150, '(') + "1";
    // One argument more than the value stack holds: refused at the 41st.
    std::string forty_one = "Sum(" + repeated("1, ", 40) + "1)";
    // Names may contain spaces, so "x y" is one undefined name of length 3, while "x 1" fails at
    // the 1. Quotes belong to the span of an icon name: "Nobody" counts 8. Nested parentheses are
    // refused at the 101st, position 100. The 41st argument stands at 4 + 40 * 3 = 124.
    const ErrorCase cases[] = {
        {"a < b < c", 22, 0, 1},              {"x < y < z", 5, 6, 1},
        {"1 +", 14, 0, -1},                   {"1 + )", 14, 4, 1},
        {"\"open", 3, 0, 1},                  {"1 # 2", 4, 2, 1},
        {"x @\"Intro\"", 6, 2, 1},            {"SQRT(4, 5)", 15, 8, 1},
        {"SQRT()", 29, 5, 1},                 {"SQRT 4", 22, 0, 4},
        {"Sum()", 29, 4, 1},
        {"SQRT(4", 8, 0, -1},                 {"(1 + 2", 8, 0, -1},
        {"Test(1)", 7, 6, 1},                 {"Inc(1)", 16, 4, 1},
        {"Nope(1)", 21, 0, 4},                {"Hidden()", 31, 0, 6},
        {"Quit(0)", 30, 0, 4},                {"unknown + 1", 22, 0, 7},
        {"x@\"Intro\"", 25, 0, 9},            {"IconID@\"Nobody\"", 23, 7, 8},
        {"IconID@\"Twice\"", 26, 7, 7},       {"IconID@\"\"", 28, 7, 2},
        {"Writable@\"Intro\"", 24, 0, 16},    {"Reserved", 31, 0, 8},
        {"IconID := 3", 12, 0, 6},            {"1\r\n", 5, 1, 2},
        {"1 +\r\n2", 14, 3, 2},               {"x 1", 5, 2, 1},                     {"x y", 22, 0, 3},
        {long_line.c_str(), 1, 0, 410},       {long_string.c_str(), 1, 0, 412},
        {"a_very_long_name_that_goes_on_and_on_and_on_and_on", 27, 0, -1},
        {deep.c_str(), 10, 100, 1},           {forty_one.c_str(), 15, 124, 1},
    };
    for (const ErrorCase& c : cases) {
        RunResult r = run_source(c.source);
        EXPECT_EQ(r.error, c.error) << c.source;
        EXPECT_EQ(r.position, c.position) << c.source;
        // A length of -1 in the table stands for the length of the source, as for input that ends
        // too early.
        EXPECT_EQ(r.length, c.length < 0 ? static_cast<int>(std::strlen(c.source)) : c.length) << c.source;
    }
}

TEST_F(Expr, AFunctionWithoutArgumentDescriptionIsError42) {
    EXPECT_EQ(run_source("Bare(1)").error, 42);
}

TEST_F(Expr, ErrorTexts) {
    struct TextCase { int code; const char* source; int position; int length; const char* text; };
    // The span picks the words that go into the message: position 0 and length 3 of "abc + 1" give
    // abc. Codes without a text of their own, such as 43 and -3, fall back to the internal error
    // message.
    const TextCase cases[] = {
        {22, "abc + 1", 0, 3, "Variable 'abc' is not defined."},
        {4, "1 # 2", 2, 1, "Unknown operator '#'."},
        {10, "", 0, 0, "Expression is too complex."},
        {-3, "", 0, 0, "An internal error -3 occurred."},
        {43, "", 0, 0, "An internal error 43 occurred."},
        {42, "", 0, 0, "This function has no argument description."},
        {35, "x", 0, 1, ""},
        {0, "", 0, 0, ""},
    };
    for (const TextCase& c : cases) {
        MemHandle block = ev_get_error_text(c.code, c.source, c.position, c.length);
        // Code 0 and code 35 have an empty text but still give a block, which the caller has to
        // free.
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(block)), c.text) << c.code;
        win::GlobalUnlock(block);
        mem_free(block);
    }
}

TEST_F(Expr, ConcatenationStopsAt30000Characters) {
    fake::set_text("y", std::string(20000, 'a'));
    fake::set_text("z", std::string(20000, 'b'));
    RunResult r = run_source("y ^ z");
    // Reaching the limit is not an error: the text is cut, keeping all 20000 characters of y and
    // the first 10000 of z.
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.text.size(), 30000u);
    EXPECT_EQ(r.text, std::string(20000, 'a') + std::string(10000, 'b'));
    r = run_source("\"abc\" ^ \"defg\"");
    EXPECT_EQ(r.text, "abcdefg");
}

// Concatenations one after another, joined at once where their parts are constants,
// numbers or texts at hand, give what they give one by one (run_source holds the two
// against each other), at the limit too.
TEST_F(Expr, ConcatenationsInARowJoinAsOneByOne) {
    // Two characters short of the limit, so that the cut falls inside the short parts that follow.
    fake::set_text("y", std::string(29998, 'a'));
    struct JoinCase {
        const char* source;
        std::string text;
    };
    // With room for two more characters, "bb" fits whole and 123 is lost. In the next row "b"
    // takes one place and the empty text none, so the "c" of "cd" still fits.
    const JoinCase cases[] = {
        {"s ^ \"ab\" ^ 12 ^ \", \"", "abcab12, "},
        {"\"a\" ^ 1 ^ 2 ^ 3 ^ 4 ^ 5 ^ 6 ^ 7 ^ 8 ^ 9 ^ 10 ^ 11 ^ -12", "a1234567891011-12"},
        {"x ^ \"b\" ^ 5", "7b5"},
        {"s ^ 0.5 ^ \"z\"", "abc.5z"},
        {"s ^ (1 + 2) ^ \"z\"", "abc3z"},
        {"y ^ \"bb\" ^ 123", std::string(29998, 'a') + "bb"},
        {"y ^ \"b\" ^ \"\" ^ \"cd\"", std::string(29998, 'a') + "bc"},
        {"y ^ \"\" ^ \"\"", std::string(29998, 'a')},
    };
    for (const JoinCase& c : cases) {
        RunResult r = run_source(c.source);
        EXPECT_EQ(r.error, 0) << c.source;
        EXPECT_EQ(r.text, c.text) << c.source;
    }
}

// A joined text of up to 7 characters is held in the value, whatever held its left part
// (a constant, a variable's text, a number); a longer one takes a block. An integer on the
// right is joined as its decimal digits.
TEST_F(Expr, JoinedTextsUpToSevenCharactersAreHeldInTheValue) {
    struct JoinCase {
        const char* source;
        int16_t kind;
        const char* text;
    };
    // The pairs sit on both sides of the boundary: 7-12345 has 7 characters and stays in the
    // value, 7-123456 has 8 and takes a block. Where the text came from does not matter: the ten
    // digits of n joined with nothing take a block too.
    const JoinCase cases[] = {
        {"\"ab\" ^ 5", SK_INLINE, "ab5"},
        {"\"\" ^ \"\"", SK_INLINE, ""},
        {"s ^ \"defg\"", SK_INLINE, "abcdefg"},
        {"x ^ -12345", SK_INLINE, "7-12345"},
        {"x ^ -123456", SK_HANDLE, "7-123456"},
        {"\"ab\" ^ 0.5", SK_INLINE, "ab.5"},
        {"\"abcdefg\" ^ 1", SK_HANDLE, "abcdefg1"},
        {"\"x\" ^ -2147483648", SK_HANDLE, "x-2147483648"},
        {"n ^ \"\"", SK_HANDLE, "2147483647"},
        {"(\"abcd\" ^ \"efgh\") ^ 12", SK_HANDLE, "abcdefgh12"},
        // Concatenations one after another are joined at once, held in the value alike.
        {"\"ab\" ^ 1 ^ \"cd\"", SK_INLINE, "ab1cd"},
        {"\"ab\" ^ 1 ^ \"cdefg\"", SK_HANDLE, "ab1cdefg"},
        {"s ^ \"\" ^ \"\"", SK_INLINE, "abc"},
        {"\"\" ^ \"\" ^ \"\"", SK_INLINE, ""},
    };
    for (const JoinCase& c : cases) {
        MemHandle block;
        int32_t size, position, length;
        ASSERT_EQ(ev_compile_text(fake::EVALUATING_ICON, c.source, &block, &size, 0, 0, 0, 0, &position, &length), 0)
            << c.source;
        Value result;
        EXPECT_EQ(ev_evaluate_block(fake::EVALUATING_ICON, block, &result, 1), 0) << c.source;
        // The code block is freed before the result is looked at, so the text must not depend on
        // the constants in its pool.
        mem_free(block);
        EXPECT_EQ(result.type, VT_STRING) << c.source;
        EXPECT_EQ(result.kind, c.kind) << c.source;
        EXPECT_EQ(value_text(result), c.text) << c.source;
        // The length counts the closing zero: 4 for "ab5" and 1 for the empty text.
        EXPECT_EQ(result.length, static_cast<int32_t>(std::strlen(c.text) + 1)) << c.source;
        EXPECT_EQ(ev_is_empty_value(&result), c.text[0] == 0) << c.source;
        ev_free_value(&result);
    }
}

TEST_F(Expr, CommaDecimalLocale) {
    // The comma now belongs to numbers, so arguments are separated by semicolons.
    fake::set_decimal(',', ';');
    RunResult r = run_source("1,5 + 1");
    EXPECT_EQ(r.type, VT_REAL);
    EXPECT_EQ(r.text, "2,5");
    r = run_source("Sum(1; 2; 3)");
    EXPECT_EQ(r.text, "6");
    MemHandle block;
    int32_t size, position, length;
    // The detokenizer has to write the same two signs back, or 1,5 would read as two arguments.
    const char* source = "Join(1,5; \"x\")";
    ASSERT_EQ(ev_compile_text(0, source, &block, &size, 0, 0, 0, 0, &position, &length), 0);
    MemHandle text = ev_detokenize(static_cast<const uint8_t*>(win::GlobalLock(block)), mem_size(block));
    win::GlobalUnlock(block);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(text)), source);
    win::GlobalUnlock(text);
    mem_free(text);
    mem_free(block);
}

TEST_F(Expr, DetokenizeReproducesTheSource) {
    // Doubled spaces, tabs, comments, escapes and the 0xAC line continuation must all come back
    // byte for byte. The sources are only compiled, never run.
    const char* sources[] = {
        "x := 5",
        "Total Score := (x + 2) * 3 -- keep it",
        "y := \"tab\\there \\\"q\\\" \\\\ end\" ^ s",
        "y := IconID@\"Intro\" <> 0 & Test(x > 1, 2, 3.25)",
        "y := Join(\"a\",  1,2) | ~ x ** 2 / 4",
        "if x > 1 then\r\n  y := 2\r\nelse\r\n  y := 3\r\nend if",
        "repeat with i := 10 down to 1\r\n\tsum := sum + i\r\nend repeat",
        "y := 1 +\xAC\r\n2",
    };
    for (const char* source : sources) {
        MemHandle block;
        int32_t size, position, length;
        // The 1 after the size selects statements, without which the if and repeat sources would
        // not compile.
        ASSERT_EQ(ev_compile_text(0, source, &block, &size, 1, 0, 0, 0, &position, &length), 0) << source;
        MemHandle text = ev_detokenize(static_cast<const uint8_t*>(win::GlobalLock(block)), mem_size(block));
        win::GlobalUnlock(block);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(text)), source);
        win::GlobalUnlock(text);
        mem_free(text);
        mem_free(block);
    }
}

TEST_F(Expr, StatementsWithIfAndRepeats) {
    struct Program { const char* source; const char* variable; const char* expected; };
    // The loop variable ends one step past the limit: 11 after 1 to 10, and 4 after 1 to 3.5,
    // where 3 is the last turn. Skipping 3 in 1 to 6 leaves 21 - 3 = 18. At the start of a
    // statement = assigns, so t becomes 4, Inc makes it 5 and the test picks "big". Starting at
    // 0.5, the turns 0.5, 1.5 and 2.5 add 1 + 3 + 5 = 9.
    const Program programs[] = {
        {"if x > 5 then y := 1 else y := 2", "y", "1"},
        {"if x < 5 then y := 1 else y := 2", "y", "2"},
        {"if x = 7 then\r\n y := \"seven\"\r\n z := 1\r\nelse\r\n y := \"other\"\r\nend if", "y", "seven"},
        {"y := 0\r\nif x = 8 then\r\n y := 1\r\nend if", "y", "0"},
        {"sum := 0\r\nrepeat with i := 1 to 10\r\n sum := sum + i\r\nend repeat", "sum", "55"},
        {"sum := 0\r\nrepeat with i := 1 to 10\r\n sum := sum + i\r\nend repeat", "i", "11"},
        {"sum := 0\r\nrepeat with i := 5 down to 1\r\n sum := sum * 10 + i\r\nend repeat", "sum", "54321"},
        {"n := 1\r\nrepeat while n < 100\r\n n := n * 2\r\nend repeat", "n", "128"},
        {"n := 0\r\nrepeat while TRUE\r\n n := n + 1\r\n if n = 3 then exit repeat\r\nend repeat", "n", "3"},
        {"sum := 0\r\nrepeat with i := 1 to 6\r\n if i = 3 then next repeat\r\n sum := sum + i\r\nend repeat",
         "sum", "18"},
        {"y := 1\r\nexit\r\ny := 2", "y", "1"},
        {"count := 0\r\nrepeat with i := 1 to 3\r\n repeat with n := 1 to 4\r\n  count := count + 1\r\n"
         " end repeat\r\nend repeat", "count", "12"},
        {"t = 4\r\nInc(t)\r\nTest(t > 4, y := \"big\", y := \"small\")", "y", "big"},
        {"\r\n\r\nz := 9 -- set\r\n\r\n", "z", "9"},
        // The counted loop with a body of the form a := a + b * c, over numbers that the
        // common integer case covers and over those it does not (reals, texts, a limit
        // that is not an integer).
        {"sum := 0\r\nrepeat with i := 1 to 4\r\n sum := sum + i * 3\r\nend repeat", "sum", "30"},
        {"sum := 100\r\nrepeat with i := 1 to 4\r\n sum := sum - i * 3\r\nend repeat", "sum", "70"},
        {"sum := 0.5\r\nrepeat with i := 1 to 4\r\n sum := sum + i * 2\r\nend repeat", "sum", "20.5"},
        {"sum := 0\r\nrepeat with i := 0.5 to 3\r\n sum := sum + i * 2\r\nend repeat", "sum", "9"},
        {"sum := \"1\"\r\nrepeat with i := 1 to 3\r\n sum := sum + i * 1\r\nend repeat", "sum", "7"},
        {"sum := 0\r\nrepeat with i := 1 to 3.5\r\n sum := sum + i\r\nend repeat", "i", "4"},
    };
    // The programs share one host, so each sets the variables it reads, apart from x, which none
    // of them changes.
    for (const Program& p : programs) {
        RunResult r = run_source(p.source, 1);
        EXPECT_EQ(r.error, 0) << p.source;
        // Statements leave no value of their own, so the outcome is read from a variable.
        EXPECT_EQ(r.text, "") << p.source;
        EXPECT_EQ(fake::text_of(p.variable), p.expected) << p.source;
    }
}

TEST_F(Expr, StatementErrors) {
    // A block left open is reported over the whole text, a wrong closing word at that word: the if
    // at 20 in the repeat row. Assigning to IconID is marked at the := here, at 7, while the
    // expression table marks the name.
    const ErrorCase cases[] = {
        {"x 5", 13, 2, 1},          {"x\r\n", 13, 1, 2},       {"5", 17, 0, 1},
        {"1 := 2", 17, 0, 1},       {"IconID := 1", 12, 7, 2}, {"if x then", 36, 0, -1},
        {"if x\r\ny := 1", 35, 4, 2}, {"if x then\r\ny := 1\r\nend", 34, 0, -1},
        {"repeat x", 38, 7, 1},     {"repeat with 1", 17, 12, 1}, {"repeat with Sum(1)", 40, 12, 3},
        {"repeat while x > 1 5", 37, 19, 1}, {"repeat with x := 1, 3", 40, 18, 1},
        {"repeat while x\r\nend if", 39, 20, 2}, {"exit repeat", 41, 5, 6}, {"+ 1", 33, 0, 1},
        {"x := 1 y := 2", 33, 7, 1},
    };
    for (const ErrorCase& c : cases) {
        RunResult r = run_source(c.source, 1);
        EXPECT_EQ(r.error, c.error) << c.source;
        EXPECT_EQ(r.position, c.position) << c.source;
        EXPECT_EQ(r.length, c.length < 0 ? static_cast<int>(std::strlen(c.source)) : c.length) << c.source;
    }
}

TEST_F(Expr, CalculationOnlyFunctionsNeedTheCompileFlag) {
    // Setting replaces the whole byte and answers the old one, which is 2 here. The bit 1 is what
    // lets Quit compile.
    uint8_t old = ev_set_compile_flags(1);
    EXPECT_EQ(old, 2);
    EXPECT_EQ(run_source("Quit()").error, 0);
    ev_set_compile_flags(old);
    EXPECT_EQ(run_source("Quit()").error, 30);
    // Added to the bits already set, which stay; the byte before is answered.
    EXPECT_EQ(ev_add_compile_flags(1), 2);
    EXPECT_EQ(run_source("Quit()").error, 0);
    // Adding 1 to 2 made 3, which shows that the earlier bit was kept.
    EXPECT_EQ(ev_set_compile_flags(old), 3);
    EXPECT_EQ(run_source("Quit()").error, 30);
}

// A user-code function gets the arguments a call leaves out marked as such: the pushes of
// 0 the compiler fills them with, and FALSE given alone; 0 computed from FALSE is a value.
TEST_F(Expr, AUserCodeCallKnowsTheArgumentsItLeavesOut) {
    struct Case {
        const char* source;
        const char* given;
    };
    // A dash marks an argument left out. A written 0 is a value, a bare FALSE is not, and anything
    // that works on FALSE, even passing it through Test or an assignment, gives a plain 0. In the
    // last row "1,2,3" and "1,-,-" are joined, which puts 3 and 1 side by side.
    const Case cases[] = {
        {"Given(1)", "1,-,-"},
        {"Given(1, , 3)", "1,-,3"},
        {"Given(1, 0, FALSE)", "1,0,-"},
        {"Given(, \"a\")", "-,a,-"},
        {"Given(1, 1 & FALSE)", "1,0,-"},
        {"Given(1, 0 | FALSE)", "1,0,-"},
        {"Given(1, -FALSE)", "1,0,-"},
        {"Given(1, FALSE + 0)", "1,0,-"},
        {"Given(1, Test(0, 5))", "1,0,-"},
        {"Given(1, Test(1, FALSE, 5))", "1,0,-"},
        {"Given(1, x := FALSE)", "1,0,-"},
        {"Given(1, FALSE = 0)", "1,1,-"},
        {"Given(Given(1), Given(, 2))", "1,-,-,-,2,-,-"},
        {"Given(1, 2, 3) ^ Given(1)", "1,2,31,-,-"},
    };
    for (const Case& c : cases) {
        RunResult r = run_source(c.source);
        EXPECT_EQ(r.error, 0) << c.source;
        EXPECT_EQ(r.text, c.given) << c.source;
    }
}

TEST_F(Expr, NestedEvaluationsAndReadOnlyDepth) {
    // The nested evaluation sees the outer values untouched and refuses assignments.
    RunResult r = run_source("1 + Nest(\"x * 2\") + 100");
    EXPECT_EQ(r.text, "115");
    r = run_source("Nest(\"y := 5\")");
    // The refused assignment comes back as the negative of error 12.
    EXPECT_EQ(r.text, "-12");
    // The last 0 refuses assignments for the outer evaluation as well, with the same error.
    r = run_source("y := 4", 0, 0);
    EXPECT_EQ(r.error, 12);
    // No current icon, stack value or error may stay behind after the nested and refused runs.
    EXPECT_EQ(ev_get_current_icon(), 0u);
    EXPECT_EQ(ev_stack_depth(), 0);
    EXPECT_EQ(ev_error(), 0);
}

TEST_F(Expr, InterruptionCountsAsSuccess) {
    // What ran before the stop keeps its effect and what follows is dropped, so y stays 1.
    RunResult r = run_source("y := 1\r\nStop()\r\ny := 2", 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(fake::text_of("y"), "1");
    EXPECT_EQ(ev_stack_depth(), 0);
}

TEST_F(Expr, EmptyEndlessLoopStillSeesTheRunStop) {
    fake::set_halted_after(1000);
    // With no statement in the body, the turn of the loop itself has to notice the stop.
    RunResult r = run_source("repeat while TRUE\r\nend repeat\r\ny := 1", 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(fake::text_of("y"), "");
}

TEST_F(Expr, AnEndlessLoopEndsWhenTheRunIsBeingEnded) {
    // A pending end is seen within a few turns; the input that ends the run is looked at
    // after 100 ms of running. Either way the evaluation is interrupted, which counts as
    // success, and the code after the loop does not run.
    struct Case {
        const char* what;
        int flag, on_input;
    };
    const Case cases[] = {{"a pending end of the run", 1, 0}, {"input that ends the run", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::set_ending(c.flag, c.on_input);
        RunResult r = run_source("n := 0\r\nrepeat while TRUE\r\nn := n + 1\r\nend repeat\r\ny := 1", 1);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(fake::text_of("y"), "");
        // The flag on_input doubles as the expected count: a pending end is seen without a look at
        // the input, while the other case takes exactly one.
        EXPECT_EQ(fake::input_looks(), c.on_input);
        EXPECT_EQ(ev_stack_depth(), 0);
    }
}

TEST_F(Expr, AShortLoopNeverLooksAtTheInput) {
    // The input is looked at once the interval of running (100 ms) has passed since the
    // loop first read the clock, which it does only after a thousand turns or so: a loop
    // as short as this one never looks at it, however slowly a loaded machine runs it.
    fake::set_ending(0, 1);
    // The difference is taken, so looks counted before this run do not matter.
    const int looks_before = fake::input_looks();
    RunResult r = run_source("n := 0\r\nrepeat while n < 500\r\nn := n + 1\r\nend repeat", 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(fake::text_of("n"), "500");
    EXPECT_EQ(fake::input_looks() - looks_before, 0);
}

TEST_F(Expr, StackOverflowIsTooComplex) {
    std::string source = "0";
    // Each level leaves its 1 on the value stack while the parentheses are worked out, so 45
    // levels need more than the 40 places there are. The nesting stays below the 100 parentheses
    // the compiler takes, so it is the stack that runs out.
    for (int i = 0; i < 45; ++i) source = "1 + (" + source + ")";
    RunResult r = run_source(source);
    EXPECT_EQ(r.error, 10);
    EXPECT_EQ(ev_stack_depth(), 0);
}

} // namespace
