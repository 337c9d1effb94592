// The mathematics and date functions of the expression language, and the generator
// behind Random.
#pragma once

#include "expr/ev_sysfunc.h"

#include <cstdint>

// Day numbers count days from 1899-12-31; the dates the program can hold run from
// 1970-01-01 to 2036-02-05.
constexpr int32_t EV_FIRST_DAY = 25568;
constexpr int32_t EV_LAST_DAY = 49709;

// Restarts the generator of Random (15-bit results) from a seed.
void ev_math_seed(uint32_t seed);
// The day number of (day, month, year), clamped to the dates the program can hold.
[[nodiscard]] int32_t ev_math_date_to_num(int32_t day, int32_t month, int32_t year);

// What a handler of this module works out when its arguments are integers, for the
// interpreter to work out in place of the call: the remainder of two (MOD), the magnitude
// of one (ABS); none for any other handler.
enum class EvIntegerFunction : uint8_t { none, remainder, magnitude };
EvIntegerFunction ev_math_integer_function(SysFuncValue handler);

// The remainder of a by b as MOD gives it: a 32-bit division, with the divisors whose
// remainder is 0 (and whose division could overflow) kept out of it.
inline int32_t ev_math_remainder(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }
// The magnitude as ABS gives it: the most negative integer stays as it is.
inline int32_t ev_math_magnitude(int32_t a) {
    const uint32_t n = static_cast<uint32_t>(a);
    return static_cast<int32_t>(a < 0 ? 0u - n : n);
}

// For a divisor known in advance: the multiplier with which ev_math_remainder_by gives its
// remainders without a division, the 64-bit fraction just above 1 / |b|; 0 for the
// divisors whose remainders are all 0 (0, 1 and -1).
inline uint64_t ev_math_remainder_multiplier(int32_t b) {
    const uint32_t d = static_cast<uint32_t>(ev_math_magnitude(b));
    return d < 2 ? 0 : UINT64_MAX / d + 1;
}
// ev_math_remainder(a, b) by the multiplier of b: the fraction of |a| / |b| that the
// multiplier gives is exact to 64 bits for every 32-bit magnitude, so that its product with
// |b| is the remainder; its sign is a's, as a division's is.
inline int32_t ev_math_remainder_by(int32_t a, int32_t b, uint64_t multiplier) {
    const uint32_t d = static_cast<uint32_t>(ev_math_magnitude(b));
    const uint32_t n = static_cast<uint32_t>(ev_math_magnitude(a));
    const uint64_t fraction = multiplier * n;
    const uint32_t r = static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
    return static_cast<int32_t>(a < 0 ? 0u - r : r);
}

// A relation of an integer to a constant as the integers it holds for: those at most
// `span` above `low`, counted round the 32-bit circle, so that its test is a subtraction
// and a comparison without a branch on the relation.
struct EvIntegerRange {
    uint32_t low;
    uint32_t span;
};
// The range of a relation (7 =, 8 >, 9 <, 10 <=, 11 >=, 12 <>) to `constant`; false for
// another relation and where it holds for no integer (less than the least, greater than
// the greatest).
[[nodiscard]] bool ev_math_relation_range(int16_t relation, int32_t constant, EvIntegerRange* out);
inline bool ev_math_in_range(const EvIntegerRange& range, int32_t a) {
    return static_cast<uint32_t>(a) - range.low <= range.span;
}

// Registers the rows of the mathematics and date families, seeding Random from the tick
// count.
void ev_math_register();
