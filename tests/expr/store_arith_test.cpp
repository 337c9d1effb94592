// Integer arithmetic on variables that the variable store keeps, where the interpreter
// works out a number and hands it to the assignment after it: the assigned variable may
// hold a text, a real or a number, and the results are those of plain steps.
#include "expr/var_fixture.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"

namespace {

struct ArithCase {
    const char* source;
    uint16_t variable;  // 1 score (7 at the start), 2 title (a text at the start)
    const char* expected;
};

// Compiles and runs a calculation of an icon of the piece.
void run_icon_calc(const char* source) {
    MemHandle block = nullptr;
    int32_t size, position, length;
    ASSERT_EQ(ev_compile_text(0x00010010, source, &block, &size, 1, 0, 0, 0, &position, &length), 0) << source;
    Value result;
    EXPECT_EQ(ev_evaluate_block(0x00010010, block, &result, 1), 0) << source;
    ev_free_value(&result);
    mem_free(block);
}

class StoreArith : public VarStoreTest {
  protected:
    void run_cases(const ArithCase* cases, size_t count) {
        for (const ArithCase* c = cases; c != cases + count; ++c) {
            ASSERT_EQ(exvar_initialize(), 0);
            run_icon_calc(c->source);
            Value v = read(c->variable);
            EXPECT_EQ(text_of(v), c->expected) << c->source;
            ev_free_value(&v);
        }
    }
    // Each calculation, run as the player runs it, leaves what its steps one by one leave:
    // the error, the value, the two variables and the array's elements.
    void run_cases_both_ways(const ArithCase* cases, size_t count) {
        for (const ArithCase* c = cases; c != cases + count; ++c) {
            std::string outcomes[2];
            for (const bool unfused : {true, false}) {
                ASSERT_EQ(exvar_initialize(), 0);
                ev_set_unfused(unfused);
                MemHandle block = nullptr;
                int32_t size, position, length;
                ASSERT_EQ(ev_compile_text(0x00010010, c->source, &block, &size, 1, 0, 0, 0, &position, &length), 0)
                    << c->source;
                Value result;
                const int error = ev_evaluate_block(0x00010010, block, &result, 1);
                ev_set_unfused(false);
                mem_free(block);
                std::string& o = outcomes[unfused ? 0 : 1];
                o = std::to_string(error) + " " + text_of(result);
                ev_free_value(&result);
                for (uint16_t id : {1, 2}) {
                    Value v = read(id);
                    o += " " + text_of(v);
                    ev_free_value(&v);
                }
                for (int32_t index : {0, 1, 2, 3, 5, 2500}) {
                    Value element;
                    exvar_array_get(index, &element);
                    o += " [" + text_of(element) + "]";
                    ev_free_value(&element);
                }
                Value v = read(c->variable);
                EXPECT_EQ(text_of(v), c->expected) << c->source << (unfused ? " one by one" : "");
                ev_free_value(&v);
            }
            EXPECT_EQ(outcomes[1], outcomes[0]) << c->source;
        }
    }
};

TEST_F(StoreArith, NumbersWorkedOutFromVariablesGoIntoTheAssignedVariable) {
    const ArithCase cases[] = {
        {"score := score + 1", 1, "8"},
        {"score := score - 10", 1, "-3"},
        {"title := score * 3", 2, "21"},
        {"score := 2\r\ntitle := score + score * 4", 2, "10"},
        {"score := 0.5\r\ntitle := score + 1", 2, "1.5"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  title := title + score * 2\r\nend repeat", 2, "30"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  title := title + score * 2\r\nend repeat", 1, "6"},
        {"title := \"x\"\r\nrepeat with score := 1 to 3\r\n  title := score + 1\r\nend repeat", 2, "4"},
        {"score := 100000\r\nscore := score * 100000", 1, "1410065408"},
        {"score := 6\r\ntitle := 4\r\ntitle := title - score", 2, "-2"},
        {"score := 65536\r\ntitle := score * score + 1", 2, "1"},
        {"score := 2.5\r\ntitle := 4\r\ntitle := title * score", 2, "10"},
        {"score := \"3\"\r\ntitle := 4\r\ntitle := title + score", 2, "7"},
        {"title := 0\r\nrepeat with score := 1 to 4\r\n  title := title + score\r\nend repeat", 2, "10"},
        {"score := 5\r\ntitle := 2\r\ntitle := title * score - score + score * title", 2, "15"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  score := score + 0.5\r\n  title := title + 1\r\nend repeat", 2, "3"},
        {"title := 0\r\nrepeat with score := \"2\" to 4\r\n  title := title + score\r\nend repeat", 2, "9"},
        {"title := 0\r\nrepeat with score := 3 down to -2\r\n  title := title * 10 + ABS(score)\r\nend repeat", 2,
         "321012"},
    };
    run_cases(cases, std::size(cases));
}

// The last statement of a counted loop's body, an assignment, goes on into the loop's
// step: the counter set by the body itself, made a real or a text there, counted down,
// and a body whose last assignment is a short text a call answers or a number taken from
// the stack; each gives what plain steps give.
TEST_F(StoreArith, TheLastAssignmentOfALoopGoesOnIntoItsStep) {
    const ArithCase cases[] = {
        {"title := 0\r\nrepeat with score := 1 to 10\r\n  score := score + 2\r\nend repeat\r\ntitle := score", 2, "13"},
        {"title := 0\r\nrepeat with score := 1 to 10\r\n  title := title + 1\r\n  score := score + 2\r\nend repeat", 2,
         "4"},
        {"title := 0\r\nrepeat with score := 1 to 4\r\n  title := title + 1\r\n  score := score + 0.5\r\nend repeat", 2,
         "3"},
        {"title := 0\r\nrepeat with score := 1 to 4\r\n  title := title + 1\r\n  score := score ^ \"\"\r\nend repeat", 2,
         "4"},
        {"title := 0\r\nrepeat with score := 1 to 3\r\n  title := title + 1\r\n  score := \"3\"\r\nend repeat", 2, "1"},
        {"title := 0\r\nrepeat with score := 5 down to 1\r\n  title := title * 10 + score\r\nend repeat", 2, "54321"},
        {"title := 0\r\nrepeat with score := 5 down to 1\r\n  title := title + 1\r\n  score := score - 1\r\nend repeat",
         2, "3"},
        {"repeat with score := 1 to 3\r\n  title := UpperCase(\"ab\" ^ score)\r\nend repeat\r\ntitle := title ^ score", 2,
         "AB34"},
        {"title := 0\r\nrepeat with score := 1 to 3\r\n  title := title + 1\r\n  title := ABS(title - 10)\r\nend repeat",
         2, "9"},
        {"title := 0\r\nrepeat with score := 1 to 0\r\n  title := title + 1\r\nend repeat", 2, "0"},
        {"title := 1\r\nrepeat with score := 1 to 40\r\n  title := title * 3\r\nend repeat", 2, "689956897"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score <> 0 then title := title + 1\r\nend repeat", 2, "6"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score >= 0 then title := title + 1\r\nend repeat", 2, "4"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score > -1 then title := title + 1\r\nend repeat", 2, "4"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score < 2147483647 then title := title + 1\r\nend repeat",
         2, "7"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score > 2147483647 then title := title + 1\r\nend repeat",
         2, "0"},
        {"title := 0\r\nrepeat with score := -3 to 3\r\n  if score = TRUE then title := title + 1\r\nend repeat", 2, "1"},
        {"title := 0\r\nrepeat with score := 3 down to 2147483647\r\n  title := title + 1\r\nend repeat", 2, "0"},
    };
    run_cases(cases, std::size(cases));
}

// A calculation that may not assign leaves every variable as it was and answers the
// error of an assignment, whatever the assignment is part of.
TEST_F(StoreArith, AnEvaluationThatMayNotAssignChangesNoVariable) {
    const char* const sources[] = {
        "score := score + 1",
        "score := score + title * 2",
        "repeat with score := 1 to 3\r\n  title := 1\r\nend repeat",
        "if score = 7 then score := 8",
        "score := UpperCase(\"ab\")",
        "score := ABS(score - 10)",
    };
    for (const char* source : sources) {
        ASSERT_EQ(exvar_initialize(), 0);
        MemHandle block = nullptr;
        int32_t size, position, length;
        ASSERT_EQ(ev_compile_text(0x00010010, source, &block, &size, 1, 0, 0, 0, &position, &length), 0) << source;
        Value result;
        EXPECT_EQ(ev_evaluate_block(0x00010010, block, &result, 0), 12) << source;
        ev_free_value(&result);
        mem_free(block);
        Value v = read(1);
        EXPECT_EQ(text_of(v), "7") << source;
        ev_free_value(&v);
    }
}

// Calls of functions of their arguments alone keep the variables' slots; the operator
// after such a call works on its integer result, and the branches of a condition in a
// loop jump back to the loop's test.
TEST_F(StoreArith, CallsAndBranchesInLoops) {
    const ArithCase cases[] = {
        {"title := 0\r\nrepeat with score := 1 to 9\r\n  if MOD(score, 3) = 0 then\r\n    title := title + 1\r\n"
         "  else\r\n    title := title - 1\r\n  end if\r\nend repeat", 2, "-3"},
        {"title := 0\r\nrepeat with score := 1 to 9\r\n  title := title + ABS(score - 5)\r\nend repeat", 2, "20"},
        {"title := 0\r\nrepeat with score := 1 to 6\r\n  if score > 2 then\r\n    if score < 5 then\r\n"
         "      title := title + 10\r\n    else\r\n      title := title + 100\r\n    end if\r\n  else\r\n"
         "    title := title + 1\r\n  end if\r\nend repeat", 2, "222"},
        {"title := 0\r\nrepeat with score := 1 to 5\r\n  if score = 4 then exit repeat\r\n  title := title + score\r\n"
         "end repeat", 2, "6"},
        {"title := 0\r\nrepeat with score := 1 to 4\r\n  title := title + CharCount(\"ab\" ^ (score * 25))\r\nend repeat",
         2, "17"},
        {"title := \"3\"\r\ntitle := title + ABS(-4)", 2, "7"},
        {"title := 0.5\r\ntitle := title + ABS(-1)", 2, "1.5"},
        {"title := 65536 * 32768 - 1\r\ntitle := title + ABS(1)", 2, "-2147483648"},
        {"title := 5\r\ntitle := ABS(-2) * title - Sign(-3)", 2, "11"},
        {"title := ABS(-2) + 1.25", 2, "3.25"},
        {"score := 3\r\ntitle := MOD(17, score) ^ MOD(17, score + 1)", 2, "21"},
        {"title := 0\r\nrepeat with score := 1 to 4\r\n  if score = 3 then\r\n    title := \"ab\" ^ title\r\n  else\r\n"
         "    title := title + 1\r\n  end if\r\nend repeat", 2, "3"},
        {"title := \"x\"\r\nrepeat with score := 1 to 3\r\n  title := title ^ score\r\nend repeat\r\ntitle := 5\r\n"
         "repeat with score := 1 to 3\r\n  title := title * 2\r\nend repeat", 2, "40"},
    };
    run_cases(cases, std::size(cases));
}

// MOD and ABS of integers, which the interpreter works out in place of their handlers,
// give what the handlers give at the edges, whether their arguments are a variable and a
// constant, values on the stack or no integers at all; the test of a remainder against a
// constant holds for each relation as a comparison of the pushed value would.
TEST_F(StoreArith, RemaindersAndMagnitudesWorkedOutInPlace) {
    const ArithCase cases[] = {
        {"score := 65536 * 32768\r\ntitle := MOD(score, -1)", 2, "0"},
        {"score := 65536 * 32768\r\ntitle := MOD(score, 1) + MOD(score, 7)", 2, "-2"},
        {"score := -7\r\ntitle := MOD(score, 3)", 2, "-1"},
        {"score := 7\r\ntitle := MOD(score, 0)", 2, "0"},
        {"score := 7\r\ntitle := MOD(score, -3)", 2, "1"},
        {"score := 7.5\r\ntitle := MOD(score, 2)", 2, "1.5"},
        {"score := \"9\"\r\ntitle := MOD(score, 4)", 2, "1"},
        {"score := 65536 * 32768\r\ntitle := ABS(score)", 2, "-2147483648"},
        {"score := -5\r\ntitle := ABS(score) + MOD(score + 0, 3)", 2, "3"},
        {"score := -5\r\ntitle := MOD(score * 3, score + 1)", 2, "-3"},
        {"score := -2.5\r\ntitle := ABS(score)", 2, "2.5"},
        {"score := -123456789\r\ntitle := MOD(score, 1000)", 2, "-789"},
        {"score := 65536 * 32768\r\ntitle := MOD(score, 2147483647) ^ MOD(score, -2147483647) ^ MOD(score + 5, 65536)",
         2, "-1-1-65531"},
        {"score := 2147483647\r\ntitle := MOD(score, 10) ^ MOD(score, 2) ^ MOD(score, 65536)", 2, "7165535"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) = 2 then title := title + 1\r\nend repeat", 2, "2"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) <> 2 then title := title + 1\r\nend repeat", 2, "6"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) < 2 then title := title + 1\r\nend repeat", 2, "4"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) > 2 then title := title + 1\r\nend repeat", 2, "2"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) <= 2 then title := title + 1\r\nend repeat", 2, "6"},
        {"title := 0\r\nrepeat with score := 1 to 8\r\n  if MOD(score, 4) >= 2 then title := title + 1\r\nend repeat", 2, "4"},
        {"title := 0\r\nrepeat with score := -4 to 4\r\n  if MOD(score, 2) = 0 then title := title + ABS(score)\r\nend repeat",
         2, "12"},
    };
    run_cases(cases, std::size(cases));
}

// Texts of at most seven characters, which the interpreter writes into the variable's
// slot, read back as the store gives them: after numbers and longer texts, the empty text
// (which reads as 0), a text that grows past seven characters and one read as a number.
TEST_F(StoreArith, ShortTextsGoIntoTheAssignedVariable) {
    const ArithCase cases[] = {
        {"title := \"x\"\r\nrepeat with score := 1 to 5\r\n  title := \"ab\" ^ score\r\nend repeat", 2, "ab5"},
        {"repeat with score := 1 to 5\r\n  title := \"ab\" ^ score\r\nend repeat\r\nscore := CharCount(title)", 1, "3"},
        {"title := UpperCase(\"abc\")\r\ntitle := title ^ title", 2, "ABCABC"},
        {"title := \"abc\"\r\ntitle := \"\"\r\nscore := title + 1", 1, "1"},
        {"title := \"abc\"\r\ntitle := \"\"", 2, "0"},
        {"title := \"abcdefg\"\r\ntitle := title ^ \"h\"", 2, "abcdefgh"},
        {"title := \"a long text to begin with\"\r\ntitle := \"short\"\r\ntitle := title ^ CharCount(title)", 2,
         "short5"},
        {"title := 5\r\ntitle := \"5\"\r\nscore := title * 2", 1, "10"},
        {"repeat with score := 1 to 3\r\n  title := score ^ \"\"\r\nend repeat\r\ntitle := title + 1", 2, "4"},
        {"score := \"7\"\r\nrepeat with title := 1 to 3\r\n  score := score ^ title\r\nend repeat", 1, "7123"},
        {"title := UpperCase(\"a\")\r\nscore := CharCount(title) ^ title", 1, "1A"},
        {"title := UpperCase(\"abc\")\r\nscore := CharCount(title) ^ title", 1, "3ABC"},
        {"title := UpperCase(\"abcdefg\")\r\nscore := CharCount(title) ^ title", 1, "7ABCDEFG"},
        {"title := UpperCase(\"abcdefgh\")\r\nscore := CharCount(title) ^ title", 1, "8ABCDEFGH"},
        {"title := UpperCase(\"\")\r\nscore := CharCount(title) ^ title", 1, "10"},
        {"repeat with score := 1 to 3\r\n  title := \"abcdef\" ^ score\r\nend repeat\r\nscore := CharCount(title)", 1,
         "7"},
        {"title := \"abcdefg\"\r\ntitle := SubStr(title, 2, 7)\r\nscore := CharCount(title) ^ title", 1, "6bcdefg"},
    };
    run_cases(cases, std::size(cases));
}

// ArraySet and ArrayGet of numbers, which the interpreter carries out in the store's
// array in memory where it can, in loops and beside texts, reals, spilled texts, elements
// not set, indexes out of the array and a set inside a nested evaluation: each gives what
// the calls give.
TEST_F(StoreArith, ArrayElementsSetAndReadAsNumbers) {
    const ArithCase cases[] = {
        {"title := 0\r\nrepeat with score := 1 to 20\r\n  ArraySet(MOD(score, 5) + 1, score)\r\n"
         "  title := title + ArrayGet(MOD(score, 5) + 1)\r\nend repeat", 2, "210"},
        {"repeat with score := 1 to 20\r\n  ArraySet(MOD(score, 5) + 1, score)\r\nend repeat\r\n"
         "title := ArrayGet(1) ^ \",\" ^ ArrayGet(5)", 2, "20,19"},
        {"ArraySet(2, 1.5)\r\nArraySet(2, ArrayGet(2) * 2)\r\ntitle := ArrayGet(2) + 1", 2, "4"},
        {"ArraySet(1, 0.5)\r\ntitle := 0\r\nrepeat with score := 1 to 3\r\n  title := title + ArrayGet(1)\r\n"
         "  ArraySet(1, ArrayGet(1) + 1)\r\nend repeat", 2, "4.5"},
        {"ArraySet(3, \"abc\")\r\nArraySet(3, 7)\r\ntitle := ArrayGet(3) + 1", 2, "8"},
        {"ArraySet(4, \"a text long enough to go into a record\")\r\nArraySet(4, 9)\r\ntitle := ArrayGet(4) * 2", 2, "18"},
        {"ArraySet(3, 7)\r\nArraySet(3, \"xy\")\r\ntitle := ArrayGet(3) ^ ArrayGet(3)", 2, "xyxy"},
        {"ArraySet(3, 7)\r\nArraySet(3, \"a text long enough to go into a record\")\r\ntitle := ArrayGet(3)", 2,
         "a text long enough to go into a record"},
        {"title := ArraySet(6, 5) + ArraySet(6, 6) * 10", 2, "65"},
        {"ArraySet(6, 5)\r\ntitle := ArraySet(6, 2.5) ^ \"|\" ^ ArrayGet(6)", 2, "2.5|2.5"},
        {"ArraySet(2, 1)\r\nArraySet(2.7, 5)\r\ntitle := ArrayGet(2) ^ ArrayGet(3)", 2, "5"},
        {"ArraySet(\"2\", 1)\r\nArraySet(2, \"4\")\r\ntitle := ArrayGet(\"2\") + 1", 2, "5"},
        {"ArraySet(0, 1)\r\nArraySet(2500, 2)\r\ntitle := ArrayGet(2501) ^ ArrayGet(-1) ^ ArrayGet(0) ^ ArrayGet(2500)", 2,
         "12"},
        {"title := ArrayGet(100) ^ \"|\"", 2, "|"},
        {"ArraySet(1, 2)\r\ntitle := Eval(\"ArraySet(1, 8)\") ^ \",\" ^ ArrayGet(1)", 2, ",2"},
        {"title := 2.5\r\nrepeat with score := 1 to 3\r\n  ArraySet(score + 1, title)\r\nend repeat\r\n"
         "title := ArrayGet(2) + ArrayGet(4)", 2, "5"},
        {"title := \"ab\"\r\nArraySet(MOD(score, 5) + 1, title)\r\ntitle := ArrayGet(3) ^ \"!\"", 2, "ab!"},
        {"title := 3\r\nscore := 2499\r\nArraySet(score + 1, title)\r\ntitle := ArrayGet(2500) + 1", 2, "4"},
        {"ArraySet(1, 2)\r\ntitle := 8\r\nscore := 0\r\ntitle := Eval(\"ArraySet(score + 1, title)\") ^ \",\" ^ ArrayGet(1)",
         2, ",2"},
        {"title := 4\r\nscore := ArraySet(score + 1, title) + 1", 1, "5"},
    };
    run_cases(cases, std::size(cases));
}

// The index and the number of an ArraySet pushed from variables, an integer variable
// combined with the element an ArrayGet reads at a variable's index, and loops whose body
// ends in such a call: each calculation, run as the player runs it, leaves what its steps
// one by one leave (the error, the value, the two variables, the elements), at indexes in
// the array and out of it, of reals and of texts.
TEST_F(StoreArith, ArrayCallsOfVariablesGiveWhatTheirStepsGive) {
    const ArithCase cases[] = {
        {"repeat with score := 0 to 5\r\n  ArraySet(score, score)\r\nend repeat\r\ntitle := ArrayGet(3) + ArrayGet(5)",
         2, "8"},
        {"repeat with score := 3 down to 0\r\n  ArraySet(score, score)\r\nend repeat\r\ntitle := ArrayGet(0) ^ ArrayGet(3)",
         2, "03"},
        {"title := 0\r\nrepeat with score := 0 to 4\r\n  ArraySet(score, score)\r\nend repeat\r\n"
         "repeat with score := 0 to 4\r\n  title := title + ArrayGet(score)\r\nend repeat",
         2, "10"},
        {"title := 4\r\nscore := 0\r\nArraySet(score, title)\r\ntitle := ArrayGet(0) + 1", 2, "5"},
        {"title := 4\r\nscore := 2500\r\nArraySet(score, title)\r\ntitle := ArrayGet(2500) + 1", 2, "5"},
        {"title := 2\r\nscore := -1\r\nArraySet(score, title)", 2, "2"},
        {"title := 2\r\nscore := 2501\r\nArraySet(score, title)", 2, "2"},
        {"title := 4\r\nscore := 2.7\r\nArraySet(score, title)\r\ntitle := ArrayGet(2) + 1", 2, "5"},
        {"title := 4\r\nscore := \"2\"\r\nArraySet(score, title)\r\ntitle := ArrayGet(2) + 1", 2, "5"},
        {"title := \"ab\"\r\nscore := 2\r\nArraySet(score, title)\r\ntitle := ArrayGet(2) ^ \"!\"", 2, "ab!"},
        {"title := 2.5\r\nscore := 2\r\nArraySet(score, title)\r\ntitle := ArrayGet(2) * 2", 2, "5"},
        {"score := 3\r\ntitle := ArraySet(score, score) + 1", 2, "4"},
        {"ArraySet(1, 2)\r\ntitle := 8\r\nscore := 1\r\ntitle := Eval(\"ArraySet(score, title)\") ^ \",\" ^ ArrayGet(1)",
         2, ",2"},
        {"ArraySet(1, 3)\r\ntitle := 10\r\nscore := 1\r\ntitle := title - ArrayGet(score)", 2, "7"},
        {"ArraySet(1, 3)\r\ntitle := 10\r\nscore := 1\r\ntitle := title * ArrayGet(score)", 2, "30"},
        {"ArraySet(1, 1)\r\ntitle := 2147483647\r\nscore := 1\r\ntitle := title + ArrayGet(score)", 2, "2147483648"},
        {"ArraySet(1, 1.5)\r\ntitle := 2\r\nscore := 1\r\ntitle := title + ArrayGet(score)", 2, "3.5"},
        {"ArraySet(1, \"4\")\r\ntitle := 2\r\nscore := 1\r\ntitle := title + ArrayGet(score)", 2, "6"},
        {"ArraySet(1, 3)\r\ntitle := 0.5\r\nscore := 1\r\ntitle := title + ArrayGet(score)", 2, "3.5"},
        {"title := 2\r\nscore := 5\r\ntitle := title + ArrayGet(score)", 2, "2"},
        {"ArraySet(0, 3)\r\ntitle := 2\r\nscore := 0\r\ntitle := title + ArrayGet(score)", 2, "5"},
        {"title := 2\r\nscore := -1\r\ntitle := title + ArrayGet(score)", 2, "2"},
        {"title := 2\r\nscore := 2501\r\ntitle := title + ArrayGet(score)", 2, "2"},
        {"ArraySet(1, 3)\r\ntitle := 2\r\nscore := 1.5\r\ntitle := title + ArrayGet(score)", 2, "5"},
        {"ArraySet(1, 3)\r\ntitle := 2\r\nscore := \"1\"\r\ntitle := title + ArrayGet(score)", 2, "5"},
        {"title := 0\r\nrepeat with score := 1 to 6\r\n  if MOD(score, 2) = 0 then\r\n    next repeat\r\n  end if\r\n"
         "  title := title + score\r\nend repeat",
         2, "9"},
        {"title := 0\r\nrepeat while title < 5\r\n  title := title + 1\r\n  ArraySet(title, title)\r\nend repeat\r\n"
         "title := ArrayGet(5) ^ score",
         2, "57"},
    };
    run_cases_both_ways(cases, std::size(cases));
}

// Functions read the texts that the store keeps in records of their own as they are,
// including a text the call's own result then replaces.
TEST_F(StoreArith, FunctionsReadTheTextsTheStoreKeeps) {
    const ArithCase cases[] = {
        {"title := \"abcdefghijkl\"\r\nscore := CharCount(title)", 1, "12"},
        {"title := \"abcdefghijkl\"\r\ntitle := UpperCase(title)", 2, "ABCDEFGHIJKL"},
        {"title := \"abcdefghijkl\"\r\ntitle := title ^ CharCount(title)", 2, "abcdefghijkl12"},
        {"title := \"abcdefghijkl\"\r\nscore := Find(\"gh\", title) + NumCount(title)", 1, "7"},
        {"title := \"x\"\r\nrepeat with score := 1 to 12\r\n  title := title ^ Char(64 + CharCount(title))\r\n"
         "end repeat", 2, "xABCDEFGHIJKL"},
    };
    run_cases(cases, std::size(cases));
}

// Calls of the functions that make an integer of texts, whose handlers the interpreter
// calls straight where the arguments are texts, and the long texts the store keeps, which
// a step reads where they are held where the call after it takes them at once: each
// calculation gives what its steps one by one give, with texts of the piece, texts in
// memory and in records, texts at the block limit and cut at the longest text, wildcards,
// numbers where texts are asked for (the call then converts them), and a long text pushed
// where it must be copied, as its variable changes before it is used.
TEST_F(StoreArith, CallsOfTextsGiveWhatTheirStepsGive) {
    const ArithCase cases[] = {
        {"score := CharCount(title)", 1, "22"},
        {"score := Find(\"of\", title) + Find(\"piece\", title)", 1, "29"},
        {"title := RepeatString(\"abcdefghij\", 30) ^ \"needle\"\r\nscore := Find(\"needle\", title)", 1, "301"},
        {"title := RepeatString(\"abcdefghij\", 30) ^ \"needle\"\r\nscore := Find(\"n?e*e\", title)", 1, "301"},
        {"title := RepeatString(\"ab?\", 5)\r\nscore := Find(\"\\?\", title) ^ RFind(\"b\", title)", 1, "314"},
        {"title := RepeatString(\"ab\", 5)\r\nscore := Find(\"AB\", title) ^ Find(\"\", title)", 1, "00"},
        {"title := \"one two three four\"\r\nscore := WordCount(title) * 100 + Code(title)", 1, "511"},
        {"title := \"l1xl2xl3x\"\r\nscore := LineCount(title, \"x\") ^ LineCount(title)", 1, "31"},
        {"title := \"width 3.5 height -2\"\r\nscore := NumCount(title)", 1, "2"},
        {"score := 12345\r\ntitle := CharCount(score)", 2, "5"},
        {"score := 5\r\ntitle := Find(score, \"a5b\") + Find(\"2\", 0.25)", 2, "4"},
        {"title := RepeatString(\"abc\", 21000)\r\nscore := CharCount(title)", 1, "63000"},
        {"title := RepeatString(\"abc\", 21000)\r\ntitle := title ^ \"x\"\r\nscore := CharCount(title)", 1,
         "30000"},
        {"title := RepeatString(\"a\", 32767)\r\nscore := Find(\"aa\", title) + RFind(\"a\", title)", 1, "32768"},
        {"title := 0\r\nrepeat with score := 1 to 12\r\n  title := RepeatString(\"ab\", score) ^ Find(\"b\", title)\r\n"
         "end repeat",
         2, "abababababababababababab2"},
        {"score := 0\r\nrepeat with title := 1 to 3\r\n  score := score + CharCount(\"ab\" ^ title ^ title ^ title)\r\n"
         "end repeat",
         1, "15"},
        {"title := \"a text long enough\"\r\nscore := title\r\ntitle := \"x\"\r\nscore := score ^ CharCount(score)", 1,
         "a text long enough18"},
        {"title := \"a text long enough\"\r\nscore := title ^ EvalAssign(\"title := 5\") ^ title", 1,
         "a text long enough55"},
        {"title := \"a text long enough\"\r\nscore := 1\r\nscore := title ^ score", 1, "a text long enough1"},
    };
    run_cases_both_ways(cases, std::size(cases));
}

// A long text of a variable, read where the store keeps it, reads what the store gives
// after the save has put it into a record and after later sets of the variable.
TEST_F(StoreArith, ALongTextIsReadAsTheStoreKeepsIt) {
    ASSERT_EQ(write_text(2, "a text of its own record"), 0);
    ASSERT_EQ(exvar_save(block), 0);
    ASSERT_EQ(read(2).kind, SK_RECORDS);
    run_icon_calc("score := CharCount(title) ^ Find(\"own\", title)\r\ntitle := title ^ \"!\"\r\n"
                  "score := score ^ CharCount(title)");
    EXPECT_EQ(text_of(read(1)), "241525");
    EXPECT_EQ(text_of(read(2)), "a text of its own record!");
}

// The records of the user records file that hold something.
int live_records() {
    int n = 0;
    for (uint16_t number = 1; number < 400; ++number) n += rm_record_size(rm_id(RM_USER_RECORDS_SLOT, number)) > 0;
    return n;
}

TEST_F(VarStoreTest, AVariableThatANestedCalculationMakesATextOrThatGrowsTheValuesIsReachedAfresh) {
    // later (5) lies past the values the piece starts with: setting it in the first turn
    // makes room for it; the second turn makes score a text that takes a record.
    name(PIECE, 3, "code");
    name(PIECE, 4, "turn");
    name(PIECE, 5, "later");
    ASSERT_EQ(write_text(3, "later := 2"), 0);
    ASSERT_EQ(write_text(2, "score := RepeatString(Char(65), 20)"), 0);
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 4, 0), 0);
    const int records = live_records();
    const char* source = "score := 0\r\nrepeat with turn := 1 to 3\r\n  score := score + 1\r\n"
                         "  if turn = 1 then EvalAssign(code)\r\n  if turn = 2 then EvalAssign(title)\r\nend repeat";
    run_icon_calc(source);
    // The text of 20 letters reads as 0; its record went when score took a number again.
    EXPECT_EQ(text_of(read(1)), "1");
    EXPECT_EQ(text_of(read(5)), "2");
    EXPECT_EQ(live_records(), records);
}

// Texts worked out and assigned, in a loop and as the last step, each read as it was set:
// the records of the texts set before go.
TEST_F(VarStoreTest, TextsWorkedOutAndAssignedLeaveOnlyTheRecordOfTheLastOne) {
    ASSERT_EQ(write_text(2, "a text of its own record"), 0);
    const int records = live_records();
    const char* source = "repeat with score := 1 to 70\r\n  title := \"abcdefgh\" ^ score\r\nend repeat\r\n"
                         "title := title ^ \"!\"";
    run_icon_calc(source);
    EXPECT_EQ(text_of(read(2)), "abcdefgh70!");
    EXPECT_EQ(live_records(), records);
}

// A short text that a calculation leaves in a variable's slot waits in memory until the
// save, which stores it in the form a set through the store gives it at once: the values
// record holds that form, and a store restored from the save reads the text.
TEST_F(VarStoreTest, AShortTextLeftInASlotIsSavedInTheFormOfASet) {
    run_icon_calc("title := 5\r\nrepeat with score := 1 to 3\r\n  title := \"ab\" ^ score\r\nend repeat");
    ASSERT_EQ(exvar_save(block), 0);
    Value set;
    ASSERT_TRUE(ev_make_text_value(&set, "ab3"));
    uint8_t form[VALUE_STORED_SIZE];
    ev_store_value(&set, form);
    const MemHandle values = rm_load_record(rm_id(RM_USER_RECORDS_SLOT, get_le16(block)));
    ASSERT_NE(values, nullptr);
    ASSERT_GE(mem_size(values), 2u * VALUE_STORED_SIZE);
    const auto* stored = static_cast<const uint8_t*>(win::GlobalLock(values));
    EXPECT_EQ(std::vector<uint8_t>(stored + VALUE_STORED_SIZE, stored + 2 * VALUE_STORED_SIZE),
              std::vector<uint8_t>(form, form + VALUE_STORED_SIZE));
    win::GlobalUnlock(values);
    rm_release_record(rm_id(RM_USER_RECORDS_SLOT, get_le16(block)), 0);
    exvar_end();
    ASSERT_EQ(exvar_restore(block, sizeof block), 0);
    EXPECT_EQ(text_of(read(2)), "ab3");
    EXPECT_EQ(text_of(read(1)), "4");
}

} // namespace
