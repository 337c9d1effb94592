// The string functions, called through the compiler and the interpreter with the
// system host and a live store.
#include "expr/var_fixture.h"
#include "support/case_random.h"

#include "base/mtx.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/ev_str.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"
#include "expr/varstore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds to the variable store fixture one helper that takes an expression from source to text, so a
// test only has to state the source and the text it expects.
class StringFunctions : public VarStoreTest {
protected:
    // The result of an expression as text, with its type.
    static std::string run(const std::string& source, int16_t* type = nullptr) {
        // Compilation hands back a block that is evaluated once and then freed here. A source that
        // does not compile returns a marker text before anything runs, so the case fails on the
        // comparison, and `type` keeps whatever the caller put in it.
        MemHandle block;
        int32_t size, position, length;
        if (ev_compile_text(0x00010010, source.c_str(), &block, &size, 0, 0, 0, 0, &position, &length) != 0)
            return "<compile error>";
        Value result;
        ev_evaluate_block(0x00010010, block, &result, 1);
        mem_free(block);
        if (type) *type = result.type;
        // The type and the text are both taken out before ev_free_value, because the value must
        // not be read after that call.
        std::string text = text_of(result);
        ev_free_value(&result);
        return text;
    }
};

TEST_F(StringFunctions, EachFunctionGivesWhatItNames) {
    struct Case {
        const char* source;
        std::string expected;
    };
    // Positions count from 1, and 0 means not found. SubStr takes a first and a last position: 2
    // to 99 stops at the end of the text, 4 to 2 is empty, and -3 to 2 gives "ab". ReplaceString
    // takes a position and a count instead, so 2, 3 removes "bcd" from "abcdef". Replace does not
    // look again at what it inserted, or "a" to "aa" would never end. A repeat of 40000 gives
    // 32767 characters for "a" but an empty text for "ab".
    const Case cases[] = {
        {R"(SubStr("abcde", 2, 99))", "bcde"},
        {R"(SubStr("abcde", 4, 2))", ""},
        {R"(SubStr("abcde", -3, 2))", "ab"},
        {R"(UpperCase("Abc d"))", "ABC D"},
        {R"(LowerCase("AbC D"))", "abc d"},
        {R"(CharCount("hello"))", "5"},
        {R"(Strip(" -", "(555) 123-45 67"))", "(555)1234567"},
        {R"(Reduce(" ", "a   b  c"))", "a b c"},
        {R"(Reduce("o", "foo  boo"))", "fo  bo"},
        {R"(RepeatString("ab", 3))", "ababab"},
        {R"(RepeatString("ab", 0))", ""},
        {R"(RepeatString("ab", 40000))", ""},
        {R"(CharCount(RepeatString("a", 40000)))", "32767"},
        {R"(Find("b?d", "abcde"))", "2"},
        {R"(Find("ABC", "abc"))", "0"},
        {R"(Find("c*e", "abcde"))", "3"},
        {R"(Find("\?", "why? yes?"))", "4"},
        {R"(Find("", "abc"))", "0"},
        {R"(RFind("an", "banana"))", "4"},
        {R"(RFind("", "banana"))", "0"},
        {R"(Replace("a", "aa", "banana"))", "baanaanaa"},
        {R"(Replace("", "x", "banana"))", "banana"},
        {R"(Replace("n?", "-", "banana"))", "ba--"},
        {R"(ReplaceWord("cat", "dog", "cat concat cat"))", "dog concat dog"},
        {R"(ReplaceWord("c*t", "x", "cat cut coat"))", "x x x"},
        {R"(WordCount("  two\twords\r"))", "2"},
        {R"(GetWord(2, "one two three"))", "two"},
        {R"(GetWord(4, "one two three"))", ""},
        {R"(GetWord(0, "one two three"))", ""},
        {R"(NumCount("width 3.5 height -2, .5 and - 7"))", "4"},
        {R"(GetNumber(2, "width 3.5 height -2"))", "-2"},
        {R"(GetNumber(1, "width 3.5 height -2"))", "3.5"},
        {R"(GetNumber(3, "width 3.5 height -2"))", ""},
        {R"(Char("65"))", "A"},
        {R"(Code("A"))", "65"},
        {R"(Code(""))", "0"},
        {R"(Code(Char("Tab")))", "9"},
        {R"(Capitalize("the quick fox"))", "The Quick Fox"},
        {R"(Capitalize("the quick fox", 1))", "The quick fox"},
        {R"(ReplaceString("abcdef", 2, 3, "XY"))", "aXYef"},
        {R"(ReplaceString("abc", 9, 1, "Z"))", "abcZ"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(StringFunctions, LinesAreCutAtTheDelimiter) {
    struct Case {
        const char* source;
        std::string expected;
    };
    const Case cases[] = {
        {R"(LineCount("a" ^ Return ^ "b" ^ Return))", "2"},
        {R"(LineCount("a" ^ Return ^ Return ^ "b"))", "3"},
        {R"(LineCount(""))", "0"},
        {R"(LineCount("a;b;c;;", ";"))", "3"},
        {R"(GetLine("a;b;c;d", 2, 3, ";"))", "b;c"},
        {R"(GetLine("a;b;c;d", 3, 2, ";"))", "b;c"},
        {R"(GetLine("a;b;c;d", 0, 2, ";"))", "a;b"},
        {R"(GetLine("a;b;c;d", 0, 0, ";"))", ""},
        {R"(GetLine("a;b;c;d", 3, 9, ";"))", "c;d"},
        {R"(GetLine("a;b;c;", 4, 4, ";"))", ""},
        {R"(GetLine("one" ^ Return ^ "two", 2))", "two"},
        {R"(DeleteLine("a;b;c;d", 2, 3, ";"))", "a;d"},
        {R"(DeleteLine("a;b;c;d", 4, 3, ";"))", "a;b"},
        {R"(DeleteLine("a;b", 1, 1, ";"))", "b"},
        {R"(DeleteLine("a;b", 5, 5, ";"))", "a;b"},
        {R"(ReplaceLine("a;b;c", 2, "X", ";"))", "a;X;c"},
        {R"(ReplaceLine("a;b", 4, "X", ";"))", "a;b;;X"},
        {R"(InsertLine("a;b", 2, "X", ";"))", "a;X;b"},
        {R"(InsertLine("a;b", 4, "X", ";"))", "a;b;;X"},
        {R"(InsertLine("a;b", 3, "X", ";"))", "a;b;X"},
        {R"(InsertLine("", 1, "X", ";"))", "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(StringFunctions, GetNumberGivesAnIntegerOrARealAsTheTextCallsFor) {
    // Starts at a value that neither expectation uses, so a run that never stores a type fails the
    // check.
    int16_t type = -1;
    EXPECT_EQ(run(R"(GetNumber(2, "width 3.5 height -2"))", &type), "-2");
    EXPECT_EQ(type, VT_INTEGER);
    EXPECT_EQ(run(R"(GetNumber(1, "width 3.5 height -2"))", &type), "3.5");
    EXPECT_EQ(type, VT_REAL);
}

// The first position at or after `from` where the wildcard comparison succeeds, and the
// length it covers: the comparison tried at each position in turn.
int32_t first_match_at_each_position(const std::string& text, const std::string& pattern, int32_t from, int32_t* length) {
    // The bound includes text.size(), so the empty remainder is tried too and a pattern that can
    // match nothing may succeed there.
    for (size_t i = static_cast<size_t>(from); i <= text.size(); ++i) {
        // The comparison returns the place in the text where the match ended, or null on failure;
        // the distance from the start is the length covered.
        const char* reached =
            mtx_match_wildcard(text.c_str() + i, text.c_str() + text.size(), pattern.c_str(), false, false, false);
        if (!reached) continue;
        *length = static_cast<int32_t>(reached - (text.c_str() + i));
        return static_cast<int32_t>(i);
    }
    return -1;
}

// Checks the scanner against the plain position by position search on random input. The seed is
// fixed, so a failing round comes up again on the next run.
TEST(StringScanners, APatternIsFoundWhereTheComparisonAtEachPositionFindsIt) {
    test_support::CaseRandom random(777);
    for (int round = 0; round < 20000; ++round) {
        // A small alphabet makes matches frequent. It holds both cases of one letter, and the
        // pattern adds the wildcards and the backslash that escapes them.
        const std::string text = random.text("abA. ", 0, 29);
        const std::string pattern = random.text("abA*?\\.", 1, 6);
        // The + 1 is there so that the search can also start at the very end of the text.
        const auto from = static_cast<int32_t>(random.below(static_cast<uint32_t>(text.size()) + 1));
        int32_t length = -1, want_length = -1;
        const int32_t at = ev_str_find_pattern(text, pattern, from, &length);
        const int32_t want = first_match_at_each_position(text, pattern, from, &want_length);
        ASSERT_EQ(at, want) << "'" << text << "' / '" << pattern << "' from " << from;
        // Without a match there is no length to compare.
        if (at < 0) continue;
        ASSERT_EQ(length, want_length) << "'" << text << "' / '" << pattern << "' from " << from;
    }
}

TEST_F(StringFunctions, RFindGivesTheLastPositionWhereTheComparisonSucceeds) {
    test_support::CaseRandom random(4242);
    for (int round = 0; round < 5000; ++round) {
        const std::string text = random.text("abA. ", 0, 29);
        const std::string pattern = random.text("abA*?\\.", 1, 6);
        int32_t want = 0;
        // Walks back from the last character and stops at the first success, since `want` is then
        // at least 1. For "an" in "banana" that is index 3, so 4. The empty remainder is not
        // tried, and an empty text leaves 0.
        for (int32_t i = static_cast<int32_t>(text.size()) - 1; i >= 0 && !want; --i)
            if (mtx_match_wildcard(text.c_str() + i, text.c_str() + text.size(), pattern.c_str(), false, false, false))
                want = i + 1;
        // The pattern comes first, as in RFind("an", "banana"). Calling by function number skips
        // the compiler, so the random backslashes need no quoting in source text.
        Value args[2], result;
        ev_make_text_value(&args[0], pattern.c_str());
        ev_make_text_value(&args[1], text.c_str());
        ASSERT_EQ(ev_call_sysfunc(0, 31026, 2, args, &result), 0);
        for (Value& v : args) ev_free_value(&v);
        // The type is checked first because the integer member of the union is only meaningful for
        // that type.
        ASSERT_EQ(result.type, VT_INTEGER);
        ASSERT_EQ(result.u.integer, want) << "'" << text << "' / '" << pattern << "'";
    }
}

TEST(StringScanners, NumbersAreTheFourFormsOfTheScanner) {
    struct Case {
        const char* text;
        int32_t count;
        const char* second;
    };
    // A sign belongs to a number only when digits or a point with digits follow directly, so "- 3
    // +x 4" holds 3 and 4. A point with no digit after it is left out, giving "12" for "12.". A
    // second point starts a new number: "1.2.3" reads as 1.2 and .3.
    const Case cases[] = {{"+1 -.5", 2, "-.5"}, {"a.5b 12.", 2, "12"}, {"- 3 +x 4", 2, "4"}, {"1.2.3", 2, ".3"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ev_str_number_count(c.text), c.count) << c.text;
        std::string second;
        EXPECT_TRUE(ev_str_number_text(c.text, 2, &second)) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

// The current Interaction, for the variables of its entry text.
uint32_t current_interaction(int kind) { return kind == SVK_INTERACTION ? 0x00010010 : 0; }
uint32_t no_child(uint32_t) { return 0; }

TEST_F(StringFunctions, TheNumbersOfTheEntryTextAreItsNumEntryVariables) {
    // The callback reports the same id whose entry text is set below, which ties the variables
    // read to that text.
    const SvIconContext context{current_interaction, no_child};
    sv_set_icon_context(&context);
    auto entry = [](uint16_t id) {
        Value v = read(id);
        std::string t = text_of(v);
        ev_free_value(&v);
        return t;
    };
    ASSERT_EQ(exvar_set_entry_text(0x00010010, "take 12 apples, -3.5 pears and .25 plums"), 0);
    EXPECT_EQ(entry(8193), "12");   // NumEntry
    EXPECT_EQ(entry(8199), "-3.5");  // NumEntry2
    EXPECT_EQ(entry(8200), ".25");   // NumEntry3
    EXPECT_EQ(entry(8202), "3");     // NumCount
    // A new text without numbers must also clear what the previous one left in NumEntry.
    ASSERT_EQ(exvar_set_entry_text(0x00010010, "none"), 0);
    EXPECT_EQ(entry(8193), "");
    // The context is a local of this test, so it is unregistered before it goes out of scope.
    sv_set_icon_context(nullptr);
}

} // namespace
