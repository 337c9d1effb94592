/*
 * Runs tables of raw 16.16 values through the fixed-point routines and compares exact results, so
 * 0x10000 stands for 1.0. The tables concentrate on the edges: saturation, division by zero,
 * truncation toward zero and angles beyond one turn. Trigonometry is checked at fixed points and
 * then swept against the C library within a tolerance. The tests share no state and can run in any
 * order.
 */
#include "base/fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Operands and result of one call, as raw integers. The angle test reuses it with a as the angle
// and b as the reference it is brought close to.
struct Pair {
    Fixed a, b, expect;
};

TEST(Fix, Multiply) {
    const Pair cases[] = {
        {0x10000, 12345, 12345},
        {0x10000, -12345, -12345},
        {0x20000, 0x8000, 0x10000},
        {0x1000000, 0x800000, FIX_MAX},                // 256.0 x 128.0
        {-0x1000000, 0x800000, FIX_MIN_SATURATED},     // one operand negative
        {-0x1000000, -0x800000, FIX_MAX},
        {INT32_MIN, 0x10000, FIX_MIN_SATURATED},      // |INT_MIN| x 1.0 reaches 2^31
        {3, 3, 0},                                     // truncated
        {-0x18000, 0x18000, -0x24000},                 // -1.5 x 1.5
    };
    for (const Pair& c : cases) EXPECT_EQ(fix_mul(c.a, c.b), c.expect) << c.a << " * " << c.b;
}

TEST(Fix, Divide) {
    // The quotient is a * 65536 / b: 7 / 2 gives 458752 / 2 = 229376, or 0x38000. With a zero
    // divisor the sign of the dividend picks the limit, and 0 / 0 counts as positive.
    const Pair cases[] = {
        {0x10000, 0x20000, 0x8000},
        {0x4000, 0x10000, 0x4000},
        {-1, 0, static_cast<Fixed>(0x80000000)},
        {0, 0, FIX_MAX},
        {5, 0, FIX_MAX},
        {7, 2, 0x38000},                               // plain integers in, 16.16 out
        {-7, 2, -0x38000},
        {-0x8000, -1, FIX_MAX},                        // 2^31 does not fit: saturates
        {-0x8000, 1, INT32_MIN},                       // -2^31 does
        {INT32_MIN, -1, FIX_MAX},
        {INT32_MIN, 1, FIX_MIN_SATURATED},
        {0x1000000, 0x18000, 0xAAAAAA},                // 256.0 / 1.5 exactly
        {0x10000, 0x80, 0x2000000},                    // 1.0 / (1/512) exactly 512.0
        {0x7FFFFFFF, 0x7FFFFFFF, 0x10000},
        {0x40000000, 3, FIX_MAX},
        {-0x40000000, 3, FIX_MIN_SATURATED},
        {1, 3, 21845},                                 // truncated toward zero
        {-1, 3, -21845},
    };
    for (const Pair& c : cases) EXPECT_EQ(fix_div(c.a, c.b), c.expect) << c.a << " / " << c.b;
}

TEST(Fix, FromDouble) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN maps to the upper limit. 0.9 of the smallest step gives 0, so the conversion truncates
    // and does not round.
    const struct {
        double x;
        Fixed expect;
    } cases[] = {{1.0, 0x10000},      {-40000.0, FIX_MIN_SATURATED}, {40000.0, FIX_MAX},
                 {nan, FIX_MAX},      {32767.99998474121, FIX_MAX},  {-32767.99998474121, FIX_MIN_SATURATED},
                 {-1.5, -0x18000},    {1.0 / 65536 * 0.9, 0},         {-0.75, -0xC000},
                 {32767.5, 0x7FFF8000}};
    for (const auto& c : cases) EXPECT_EQ(fix_from_double(c.x), c.expect) << c.x;
}

TEST(Fix, SquareRoot) {
    // Plain integers, not 16.16: the root is rounded down, and a negative input gives 0. 46340
    // squared is 2147395600, so one less must drop to 46339.
    const struct {
        int32_t n, root;
    } cases[] = {{-4, 0}, {0, 0}, {1, 1}, {24, 4}, {25, 5}, {26, 5}, {INT32_MAX, 46340},
                 {2147395600, 46340}, {2147395599, 46339}};
    for (const auto& c : cases) EXPECT_EQ(fix_sqrt(c.n), c.root) << c.n;
}

TEST(Fix, Atan2AndVectors) {
    EXPECT_EQ(fix_atan2(0, 0), 0);
    EXPECT_EQ(fix_atan2(0, -1), 205887);  // pi, one below the half-turn constant
    EXPECT_EQ(fix_atan2(1, 0), fix_from_double(M_PI / 2));
    EXPECT_EQ(fix_atan2(-1, -1), fix_from_double(-3 * M_PI / 4));
    // 0 points along +y, a quarter turn along +x.
    EXPECT_EQ(fix_angle_of_vector(10, 10, 10, 20), 0);
    EXPECT_NEAR(fix_angle_of_vector(10, 10, 20, 10), FIX_QUARTER_TURN, 1);
    EXPECT_NEAR(fix_angle_of_vector(0, 0, INT32_MAX, 0), FIX_QUARTER_TURN, 1);
    // The x difference is -(2^32 - 1), which wrapped to 32 bits would be +1 and point the opposite
    // way.
    EXPECT_NEAR(fix_angle_of_vector(INT32_MAX, 0, INT32_MIN, 0), -FIX_QUARTER_TURN, 1);
}

TEST(Fix, AngleNormalize) {
    // Whole turns of 411776 are added or taken off until a lies within half a turn of b. Both
    // ends, 205888 and -205888, stay as they are, while -205889 becomes 205887.
    const Pair cases[] = {
        {411776 + 10, 0, 10},
        {205888, 0, 205888},
        {-205888, 0, -205888},
        {-205889, 0, 205887},
        {5 * 411776 + 7, 0, 7},
        {-5 * 411776 - 7, 0, -7},
        {0, 411776 * 3, 411776 * 3},
        {100, 411776 * 3 + 200, 411776 * 3 + 100},
        {INT32_MAX, 0, 71807},
    };
    for (const Pair& c : cases) EXPECT_EQ(fix_angle_normalize(c.a, c.b), c.expect) << c.a << " ~ " << c.b;
}

TEST(Fix, SineAtDocumentedPoints) {
    // One unit before the quarter turn gives 65559, so a result can lie slightly above 65536.
    const struct {
        Fixed a, s;
    } cases[] = {{0, 0},         {205888, 0},     {102944, 65536}, {308832, -65536},
                 {-102944, -65536}, {4096, 4093}, {102943, 65559}, {411776 + 4096, 4093},
                 {-4096, -4093}, {205888 - 4096, 4093}};
    for (const auto& c : cases) EXPECT_EQ(fix_sin(c.a), c.s) << c.a;
}

TEST(Fix, SineTableAgainstTheLibrary) {
    int worst = 0;
    for (Fixed a = -2 * FIX_TURN; a <= 2 * FIX_TURN; a += 37) {
        double truth = std::sin(a / 65536.0) * 65536.0;
        int err = static_cast<int>(std::lround(std::fabs(fix_sin(a) - truth)));
        if (err > worst) worst = err;
    }
    EXPECT_LE(worst, 48);
    // The remainder keeps the minus sign and is small enough to negate, which INT32_MIN itself is
    // not.
    EXPECT_EQ(fix_sin(INT32_MIN), -fix_sin(-(INT32_MIN % FIX_TURN)));
    // The cosine is the sine a quarter turn on.
    EXPECT_EQ(fix_sin(0 + FIX_QUARTER_TURN), 65536);
}

} // namespace
