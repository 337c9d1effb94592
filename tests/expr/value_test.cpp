/*
 * Takes script values through making, reading, converting, comparing, storing and the value stack.
 * A value keeps a short text within itself and a longer one in a memory block, so the tests free
 * the values that own a block. Conversions take their decimal and thousands characters from the
 * current host, which one test replaces and puts back. The error number and the stack are shared
 * by the whole process, so the tests that disturb them reset them before they end.
 */
#include "expr/ev_host.h"
#include "expr/ev_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string value_string(const Value& v) {
    // The text is copied into the string before the unlock, since the pointer is only good while
    // the lock is held. The value still owns its text.
    std::string s = ev_lock_text(&v);
    ev_unlock_text(&v);
    return s;
}

Value text_value(const char* t) {
    Value v;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(ev_make_text_value(&v, t), 1);
    return v;
}

TEST(Value, InlineUpToSevenCharactersThenBlock) {
    Value v = text_value("1234567");
    EXPECT_EQ(v.kind, SK_INLINE);
    // The length counts the closing zero: seven characters make 8, the most that fits in the
    // value.
    EXPECT_EQ(v.length, 8);
    Value w = text_value("12345678");
    EXPECT_EQ(w.kind, SK_HANDLE);
    EXPECT_EQ(w.length, 9);
    EXPECT_EQ(value_string(w), "12345678");
    ev_free_value(&w);
}

TEST(Value, HandleValueOfShortTextGoesInline) {
    MemHandle block = mem_alloc_copy("abc", 4);
    Value v;
    // The result is the stored length with its zero, 4 for "abc"; a null block gives 0 and an
    // empty value.
    EXPECT_EQ(ev_make_handle_value(&v, block), 4);
    EXPECT_EQ(v.kind, SK_INLINE);
    EXPECT_EQ(value_string(v), "abc");
    EXPECT_EQ(ev_make_handle_value(&v, nullptr), 0);
    EXPECT_TRUE(ev_is_empty_value(&v));
}

// A text read in place takes its length from the value only where the block or the
// constant bears it out; a wrong stored length never leads past the block.
TEST(Value, ATextReadInPlaceNeverReadsPastItsBlock) {
    const std::string text = "hello, world";
    const auto whole = static_cast<int32_t>(text.size() + 1);
    struct Case {
        const char* what;
        int32_t length;         // the length the value claims
        bool zero;              // the block holds the text's zero
        std::string expected;
    };
    const Case cases[] = {
        {"a true length", whole, true, text},
        {"a length past the block", 4000, true, text},
        {"a length short of the zero", 5, true, text},
        {"no length", 0, true, text},
        {"a negative length", -7, true, text},
        {"a block without a zero", whole, false, ""},
    };
    for (const Case& c : cases) {
        // The text has 12 characters, so whole is 13; copying one byte less leaves the zero out of
        // the block.
        MemHandle block = mem_alloc_copy(text.c_str(), static_cast<uint32_t>(c.zero ? whole : whole - 1));
        Value v{};
        v.type = VT_STRING;
        v.kind = SK_HANDLE;
        v.length = c.length;
        v.u.block = block;
        {
            // The reader holds a lock on the block for as long as it lives, so its scope must
            // close before the lock count is checked and the block is freed.
            const EvTextReader reader(&v);
            EXPECT_EQ(reader.view(), c.expected) << c.what;
        }
        // The reader let its lock go: the block can be freed.
        EXPECT_EQ(win::GlobalFlags(block) & win::GMEM_LOCKCOUNT, 0u) << c.what;
        ev_free_value(&v);
    }
    Value full{};
    full.type = VT_STRING;
    full.length = 99;
    // Fills all eight bytes of the inline text, leaving no room for a zero; the reader must stop
    // there although the length claims 99.
    std::memcpy(full.u.text, "abcdefgh", 8);
    EXPECT_EQ(EvTextReader(&full).view(), "abcdefgh") << "eight characters held in the value without a zero";
    Value constant{};
    constant.type = VT_STRING;
    constant.kind = SK_CONSTANT;
    constant.u.constant = "a constant";
    constant.length = 11;
    EXPECT_EQ(EvTextReader(&constant).view(), "a constant");
    constant.length = 4;
    EXPECT_EQ(EvTextReader(&constant).view(), "a constant") << "a length short of the zero is counted again";
    Value number;
    ev_make_int_value(12, &number);
    EXPECT_EQ(EvTextReader(&number).view(), "");
}

TEST(Value, CopiesOfTextsAreDeep) {
    Value a = text_value("a long enough text");
    Value b;
    // Success is 0 here, whereas the make functions return 1.
    ASSERT_EQ(ev_copy_value(&b, &a), 0);
    EXPECT_NE(a.u.block, b.u.block);
    // Freeing the source first shows that the copy does not lean on its block.
    ev_free_value(&a);
    EXPECT_EQ(value_string(b), "a long enough text");
    ev_free_value(&b);
}

struct Conversion {
    const char* text;
    // The type asked for. VT_NUMBER leaves the choice between integer and real to the conversion,
    // and the next field holds the outcome.
    int16_t target;
    int16_t type;
    double number;
};

TEST(Value, ConversionsOfTexts) {
    // Stray letters and commas are skipped, so "12abc3" gives 123. Asked for VT_NUMBER, nine
    // digits stay an integer while ten become a real, even where they would fit 32 bits. Words
    // such as "yes" count only towards an integer, and a leading space spoils them. Integers too
    // large are clamped.
    const Conversion cases[] = {
        {"12abc3", VT_INTEGER, VT_INTEGER, 123},  {"1,234", VT_INTEGER, VT_INTEGER, 1234},
        {"3.50", VT_NUMBER, VT_REAL, 3.5},        {"350", VT_NUMBER, VT_INTEGER, 350},
        {"1234567890", VT_NUMBER, VT_REAL, 1234567890.0},
        {"999999999", VT_NUMBER, VT_INTEGER, 999999999},
        {"yes", VT_INTEGER, VT_INTEGER, 1},       {"yes", VT_REAL, VT_REAL, 0.0},
        {"T", VT_INTEGER, VT_INTEGER, 1},         {"on", VT_INTEGER, VT_INTEGER, 1},
        {"No", VT_INTEGER, VT_INTEGER, 0},        {"maybe", VT_INTEGER, VT_INTEGER, 0},
        {" TRUE", VT_INTEGER, VT_INTEGER, 0},     {"TRUE", VT_REAL, VT_REAL, 0.0},
        {"-12.5x", VT_NUMBER, VT_REAL, -12.5},    {"--5", VT_NUMBER, VT_INTEGER, 0},
        {"99999999999", VT_INTEGER, VT_INTEGER, 2147483647},
    };
    for (const Conversion& c : cases) {
        Value v = text_value(c.text);
        ev_convert_value(&v, c.target);
        // The type decides which member of the union is read next, so a wrong one ends the test
        // here.
        ASSERT_EQ(v.type, c.type) << c.text;
        double got = v.type == VT_REAL ? v.u.real : v.u.integer;
        EXPECT_EQ(got, c.number) << c.text;
        ev_free_value(&v);
    }
}

TEST(Value, NumbersToText) {
    struct Case { double real; const char* text; };
    // There is no zero before the decimal point, and a number too large to write becomes "#". The
    // last case rounds to nothing and must lose its minus sign too.
    const Case cases[] = {{2.0, "2"}, {2.5, "2.5"}, {1e300, "#"}, {-0.5, "-.5"},
                          {1.0 / 3.0, ".33333333333"}, {123456789.123456789, "123456789.123457"},
                          {-0.000000000001, "0"}};
    for (const Case& c : cases) {
        Value v;
        ev_make_real_value(c.real, &v);
        ev_convert_value(&v, VT_STRING);
        EXPECT_EQ(value_string(v), c.text) << c.real;
        ev_free_value(&v);
    }
    Value n;
    ev_make_int_value(-42, &n);
    ev_convert_value(&n, VT_STRING);
    EXPECT_EQ(value_string(n), "-42");
}

TEST(Value, RealToIntegerTruncatesAndClamps) {
    // Truncation goes towards zero, values beyond the range stop at its ends, and NaN gives 0.
    const double reals[] = {-0.5, 2.9, 1e20, -1e20, NAN};
    const int32_t ints[] = {0, 2, INT32_MAX, INT32_MIN, 0};
    for (int i = 0; i < 5; ++i) {
        Value v;
        ev_make_real_value(reals[i], &v);
        ev_convert_value(&v, VT_INTEGER);
        EXPECT_EQ(v.u.integer, ints[i]) << reals[i];
    }
}

char comma_decimal() { return ','; }
char semicolon_list() { return ';'; }
char point_thousands() { return '.'; }

TEST(Value, CommaDecimalLocale) {
    // Starts from a copy of the current host, so only the three character functions differ.
    ExprHost host = ev_host();
    host.decimal_char = comma_decimal;
    host.list_char = semicolon_list;
    host.thousands_char = point_thousands;
    const ExprHost* old = ev_set_host(&host);
    Value v = text_value("1,5");
    ev_convert_value(&v, VT_NUMBER);
    EXPECT_EQ(v.type, VT_REAL);
    EXPECT_EQ(v.u.real, 1.5);
    ev_make_real_value(2.25, &v);
    ev_convert_value(&v, VT_STRING);
    EXPECT_EQ(value_string(v), "2,25");
    ev_make_real_value(1234567.891, &v);
    ev_convert_value_ex(&v, VT_STRING, 0, 0x8000 | 0x800 | 2);
    EXPECT_EQ(value_string(v), "1.234.567,89");
    ev_free_value(&v);
    // The installed host is a local of this test and must be replaced before it goes out of scope.
    // The same number and format arguments then give "1,234,567.89" in place of "1.234.567,89".
    ev_set_host(old);
    ev_make_real_value(1234567.891, &v);
    ev_convert_value_ex(&v, VT_STRING, 0, 0x8000 | 0x800 | 2);
    EXPECT_EQ(value_string(v), "1,234,567.89");
    ev_free_value(&v);
}

TEST(Value, TruthAndEquality) {
    Value r;
    ev_make_real_value(-0.0, &r);
    EXPECT_EQ(ev_get_truth(&r), 0);
    ev_make_real_value(0.001, &r);
    EXPECT_EQ(ev_get_truth(&r), 1);
    // Asking for the truth turns the value itself into an integer.
    EXPECT_EQ(r.type, VT_INTEGER);
    Value t = text_value("YES");
    EXPECT_EQ(ev_get_truth(&t), 1);
    Value a = text_value("ABC"), b = text_value("abc"), n;
    EXPECT_FALSE(ev_test_equal(&a, &b));
    ev_make_int_value(0, &n);
    // A text without digits is not equal to 0, though converting such a text to an integer can
    // give 0.
    EXPECT_FALSE(ev_test_equal(&a, &n));
    EXPECT_LT(ev_compare_text(&b, &a), 0);  // lower case before upper case
    Value c = text_value("abd");
    EXPECT_LT(ev_compare_text(&b, &c), 0);
}

TEST(Value, StoredFormRoundTrip) {
    uint8_t bytes[VALUE_STORED_SIZE];
    Value v = text_value("hey"), back;
    ev_store_value(&v, bytes);
    EXPECT_EQ(bytes[0], 0);
    // Three characters and the zero.
    EXPECT_EQ(bytes[10], 4);
    EXPECT_EQ(std::memcmp(bytes + 14, "hey", 4), 0);
    ev_load_value(&back, bytes);
    EXPECT_EQ(value_string(back), "hey");
    ev_make_real_value(-2.5, &v);
    ev_store_value(&v, bytes);
    ev_load_value(&back, bytes);
    EXPECT_EQ(back.u.real, -2.5);
    // A stored handle or pointer is never trusted, and inline text is always terminated.
    std::memset(bytes, 0xFF, sizeof bytes);
    bytes[0] = bytes[1] = 0;
    bytes[8] = 1;
    bytes[9] = 0;
    ev_load_value(&back, bytes);
    EXPECT_TRUE(ev_is_empty_value(&back));
    bytes[8] = 0;
    ev_load_value(&back, bytes);
    EXPECT_EQ(std::strlen(back.u.text), 7u);
}

TEST(ValueStack, PopOfEmptyAndOverflow) {
    ASSERT_EQ(ev_stack_depth(), 0);
    // Popping an empty stack gives an empty value and no error, while looking at its top sets -4.
    EXPECT_TRUE(ev_is_empty_value(ev_pop()));
    EXPECT_EQ(ev_error(), 0);
    ev_top();
    EXPECT_EQ(ev_error(), -4);
    ev_set_error(0);
    for (int i = 0; i < VALUE_STACK_SLOTS; ++i) ev_make_int_value(i, ev_push());
    EXPECT_EQ(ev_error(), 0);
    // One push too many still returns a place to write to, but sets error 10 and leaves the last
    // good value on top.
    ev_make_int_value(99, ev_push());
    EXPECT_EQ(ev_error(), 10);
    EXPECT_EQ(ev_top()->u.integer, VALUE_STACK_SLOTS - 1);
    ev_stack_unwind(0);
    ev_set_error(0);
}

} // namespace
