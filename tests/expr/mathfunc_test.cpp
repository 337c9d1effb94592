// The mathematics and date functions, called through the compiler and the interpreter
// with the system host and a live store.
#include "expr/var_fixture.h"

#include "base/intl.h"
#include "expr/ev_compile.h"
#include "expr/ev_math.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the mathematics and date functions by their results. The fixture's tests pass a source
// text to run, which compiles and evaluates it against the store, and then compare the value's
// type as well as its number or text. The two tests without the fixture call the integer helpers
// directly and hold them to the plain remainder and to C++ comparisons. Where random numbers are
// drawn through the interpreter, the generator is seeded first, so a run can be repeated.
class MathFunctions : public VarStoreTest {
protected:
    static Value run(const std::string& source) {
        MemHandle block;
        int32_t size, position, length;
        Value result;
        // Set before compiling, because a source that does not compile returns this value as it
        // stands.
        ev_init_value(&result);
        if (ev_compile_text(0x00010010, source.c_str(), &block, &size, 0, 0, 0, 0, &position, &length) != 0)
            return result;
        ev_evaluate_block(0x00010010, block, &result, 1);
        // The block is released here, while the result goes to the caller, who frees it when it
        // holds a text.
        mem_free(block);
        return result;
    }
};

TEST_F(MathFunctions, NumbersKeepTheirKindAndEdgesGiveTheLibrarysValues) {
    struct Case {
        const char* source;
        int16_t type;
        double value;
    };
    // The remainder takes the sign of the dividend, and a divisor of 0 gives 0. The product 65536
    // * 32768 is 2^31, which wraps to -2147483648; as 7 * 306783378 is 2147483646, its remainder
    // by 7 is -2. Halves round away from zero, so -2.5 becomes -3.
    const Case cases[] = {
        {"INT(-3.7)", VT_INTEGER, -3},
        {"INT(5)", VT_INTEGER, 5},
        {"ABS(-2.5)", VT_REAL, 2.5},
        {"ABS(-7)", VT_INTEGER, 7},
        {"Sign(-0.1)", VT_INTEGER, -1},
        {"Sign(0)", VT_INTEGER, 0},
        {"MOD(-7, 3)", VT_INTEGER, -1},
        {"MOD(7, 0)", VT_INTEGER, 0},
        {"MOD(7, -3)", VT_INTEGER, 1},
        {"MOD(-7, -1)", VT_INTEGER, 0},
        {"MOD(65536 * 32768, -1)", VT_INTEGER, 0},
        {"MOD(65536 * 32768, 7)", VT_INTEGER, -2},
        {"MOD(7.5, 2)", VT_REAL, 1.5},
        {"SQRT(-4)", VT_REAL, 2},
        {"Round(2.5)", VT_REAL, 3},
        {"Round(-2.5)", VT_REAL, -3},
        {"Round(1.25, 1)", VT_REAL, 1.3},
        {"Round(1234, -2)", VT_REAL, 1200},
        {"Round(3000000000.4)", VT_REAL, 3000000000.0},
        {"EXP10(2)", VT_REAL, 100},
        {"LOG10(1000)", VT_REAL, 3},
        {"EXP(0)", VT_REAL, 1},
        {"COS(0)", VT_REAL, 1},
        {"ATAN(0)", VT_REAL, 0},
    };
    for (const Case& c : cases) {
        Value v = run(c.source);
        EXPECT_EQ(v.type, c.type) << c.source;
        // The type says which member of the union holds the number, so it has to be looked at
        // before reading.
        const double got = v.type == VT_INTEGER ? v.u.integer : v.u.real;
        EXPECT_NEAR(got, c.value, 1e-9) << c.source;
    }
    // The most negative integer cannot be written as a literal: the calls are made directly.
    Value args[2], result;
    ev_make_int_value(INT32_MIN, &args[0]);
    ev_call_sysfunc(0, 31000, 1, args, &result);  // ABS
    EXPECT_EQ(result.type, VT_INTEGER);
    EXPECT_EQ(result.u.integer, INT32_MIN);
    ev_make_int_value(INT32_MIN, &args[0]);
    ev_make_int_value(-1, &args[1]);
    // The quotient 2147483648 does not fit in 32 bits, and a plain C++ division of these two
    // operands is undefined, yet the remainder has to come out as 0.
    ev_call_sysfunc(0, 31014, 2, args, &result);  // MOD
    EXPECT_EQ(result.type, VT_INTEGER);
    EXPECT_EQ(result.u.integer, 0);
    Value ln = run("LN(0)");
    ASSERT_EQ(ln.type, VT_REAL);
    EXPECT_TRUE(std::isinf(ln.u.real) && ln.u.real < 0);
    Value asin = run("ASIN(2)");
    ASSERT_EQ(asin.type, VT_REAL);
    // A NaN is not near any number, not even itself, so this result cannot be a row of the table
    // above.
    EXPECT_TRUE(std::isnan(asin.u.real));
}

// A remainder by a divisor known in advance, worked out with its multiplier, is the
// division's: the edges of both operands, and a spread of generated pairs.
TEST(RemainderByMultiplier, EqualsTheDivisionsRemainder) {
    // Zero is among the divisors too: its multiplier must be obtainable and lead to the same
    // answer as the division function.
    std::vector<int32_t> edges = {0, 1, -1, 2, -2, 3, -3, 7, -7, 10, 100, -100, 255, 256, 1000, 65535, 65536,
                                  1 << 30, (1 << 30) + 1, INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1};
    uint64_t state = 12345;
    auto next = [&] {
        // The unsigned state wraps modulo 2^64. The upper half is used because the low bits of
        // such a generator repeat after short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int32_t>(static_cast<uint32_t>(state >> 32));
    };
    std::vector<int32_t> divisors = edges, dividends = edges;
    for (int k = 0; k < 200; ++k) {
        // Shifts of 0 to 30 bits spread the sizes from full 32-bit numbers down to -2 to 1;
        // without them nearly all operands would be huge.
        divisors.push_back(next() >> (k % 31));
        dividends.push_back(next() >> (k % 31));
    }
    for (int32_t b : divisors) {
        // The multiplier depends on the divisor alone, so one serves the whole row of dividends.
        const uint64_t multiplier = ev_math_remainder_multiplier(b);
        for (int32_t a : dividends)
            ASSERT_EQ(ev_math_remainder_by(a, b, multiplier), ev_math_remainder(a, b)) << a << " MOD " << b;
    }
}

// Each relation to a constant, as a range, holds for the integers the relation holds for,
// at the ends of the integers and beside the constant; none is answered for the relations
// that hold for no integer and for the operators that are not relations.
TEST(RelationRange, HoldsForTheIntegersTheRelationHoldsFor) {
    const std::vector<int32_t> edges = {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, -65536, -2, -1, 0, 1, 2, 3,
                                        65535, INT32_MAX - 2, INT32_MAX - 1, INT32_MAX};
    // The reference the ranges are held to. Of the codes 7 to 12 that the loop passes, only 12,
    // not equal, reaches the default.
    const auto relation = [](int16_t r, int32_t a, int32_t b) {
        switch (r) {
        case 7: return a == b;
        case 8: return a > b;
        case 9: return a < b;
        case 10: return a <= b;
        case 11: return a >= b;
        default: return a != b;
        }
    };
    for (int16_t r = 7; r <= 12; ++r) {
        for (int32_t b : edges) {
            EvIntegerRange range{};
            const bool some = ev_math_relation_range(r, b, &range);
            // Nothing is below INT32_MIN or above INT32_MAX, so these two pairs give no range. Not
            // equal must still be answered, though its integers lie on both sides of the constant.
            ASSERT_EQ(some, !((r == 9 && b == INT32_MIN) || (r == 8 && b == INT32_MAX))) << r << " " << b;
            if (!some) continue;
            for (int32_t a : edges) ASSERT_EQ(ev_math_in_range(range, a), relation(r, a, b)) << a << " " << r << " " << b;
        }
    }
    EvIntegerRange range{};
    // 6 and 13 are the codes just outside the relations at either end.
    for (int16_t r : {3, 5, 6, 13}) EXPECT_FALSE(ev_math_relation_range(r, 0, &range)) << r;
}

TEST_F(MathFunctions, RandomStaysInItsRangeAndStepsUnderAFixedSeed) {
    ev_math_seed(1234);
    std::set<int32_t> dice;
    for (int i = 0; i < 600; ++i) {
        Value v = run("Random(6, 1, 1)");
        ASSERT_EQ(v.type, VT_INTEGER);
        ASSERT_GE(v.u.integer, 1);
        ASSERT_LE(v.u.integer, 6);
        dice.insert(v.u.integer);
    }
    // All six values must turn up, so both ends of the range can be drawn.
    EXPECT_EQ(dice.size(), 6u);
    std::set<double> quarters;
    for (int i = 0; i < 400; ++i) {
        Value v = run("Random(0, 1, 0.25)");
        const double x = v.type == VT_INTEGER ? v.u.integer : v.u.real;
        // With a fractional step the kind follows the number drawn: 0 and 1 come back as integers,
        // 0.25 as a real.
        EXPECT_EQ(v.type, x == 0 || x == 1 ? VT_INTEGER : VT_REAL) << x;
        quarters.insert(x);
    }
    // Quarters are exact in binary, so the set can be compared without a tolerance.
    EXPECT_EQ(quarters, (std::set<double>{0, 0.25, 0.5, 0.75, 1}));
    for (int i = 0; i < 100; ++i) {
        // A step of 0 gives a real, whatever number is drawn.
        Value v = run("Random(2, 3, 0)");
        ASSERT_EQ(v.type, VT_REAL);
        EXPECT_GE(v.u.real, 2);
        EXPECT_LE(v.u.real, 3);
    }
    ev_math_seed(99);
    Value first = run("Random(1, 1000, 1)");
    ev_math_seed(99);
    EXPECT_EQ(run("Random(1, 1000, 1)").u.integer, first.u.integer) << "a seed gives its sequence again";
}

TEST_F(MathFunctions, DatesAreClampedToTheDaysTheProgramHolds) {
    struct Case {
        const char* source;
        int32_t expected;
    };
    // Seconds divided by 86400 give the day number that DateToNum answers.
    const int32_t y2k_eve = static_cast<int32_t>(intl_make_date(31, 12, 1999) / 86400);
    // Day 32 and month 13 are cut to 31 and 12, but a day past the end of a shorter month runs on:
    // 31 February 2001 is 366 days of 2000, 31 of January and 31 more after the eve, which is 3
    // March. A year of 69 lands on the first day and 99 means 1999.
    const Case cases[] = {
        {"DateToNum(5, 2, 2036)", EV_LAST_DAY},   {"DateToNum(1, 3, 2036)", EV_LAST_DAY},
        {"DateToNum(4, 2, 2036)", EV_LAST_DAY - 1}, {"DateToNum(1, 1, 69)", EV_FIRST_DAY},
        {"DateToNum(1, 1, 1969)", EV_FIRST_DAY},  {"DateToNum(1, 1, 3000)", EV_LAST_DAY},
        {"DateToNum(31, 12, 99)", y2k_eve},       {"DateToNum(1, 1, 70)", EV_FIRST_DAY},
        {"DateToNum(32, 13, 1999)", y2k_eve},     {"DateToNum(31, 2, 2001)", y2k_eve + 366 + 31 + 31},
        {"Year(100000)", 2036},                   {"Year(0)", 1970},
        {"Month(DateToNum(9, 8, 2001))", 8},      {"Day(DateToNum(9, 8, 2001))", 9},
    };
    for (const Case& c : cases) {
        Value v = run(c.source);
        EXPECT_EQ(v.type, VT_INTEGER) << c.source;
        EXPECT_EQ(v.u.integer, c.expected) << c.source;
    }
}

TEST_F(MathFunctions, DateTextsFollowTheIntlFormatsAndNames) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // Day 100000 lies past the last day, so it is written as that day, 5 February 2036.
    const Case cases[] = {
        {"Date(0)", "1/1/70"},
        {"FullDate(0)", "Thursday, January 1, 1970"},
        {"DayName(DateToNum(9, 8, 2001))", "Thursday"},
        {"MonthName(DateToNum(9, 8, 2001))", "August"},
        {"FullDate(100000)", "Tuesday, February 5, 2036"},
    };
    for (const Case& c : cases) {
        Value v = run(c.source);
        EXPECT_EQ(text_of(v), c.expected) << c.source;
        // The text is compared before this, since freeing the value ends its use.
        ev_free_value(&v);
    }
}

} // namespace
