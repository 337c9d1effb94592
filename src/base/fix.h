// 16.16 fixed point: a signed 32-bit value whose low 16 bits are the fraction
// (0x10000 is 1.0). Results saturate instead of wrapping. Angles are 16.16 radians.
#pragma once

#include <cstdint>

using Fixed = int32_t;

constexpr Fixed FIX_ONE = 0x10000;
constexpr Fixed FIX_TURN = 411776;    // a whole turn, 2 pi
constexpr Fixed FIX_HALF_TURN = 205888;
constexpr Fixed FIX_QUARTER_TURN = 102944;
constexpr Fixed FIX_MAX = 0x7FFFFFFF;
// The saturated negative result of a multiply, a conversion or an overflowing division.
constexpr Fixed FIX_MIN_SATURATED = static_cast<Fixed>(0x80000001);

// a x b, saturated at 0x7FFFFFFF and 0x80000001.
Fixed fix_mul(Fixed a, Fixed b);
// a / b as 16.16 (a and b in one unit). Division by zero gives 0x7FFFFFFF for a >= 0 and
// 0x80000000 for a < 0; quotients beyond 32 bits saturate at 0x7FFFFFFF and 0x80000001.
Fixed fix_div(Fixed a, Fixed b);
// x in 16.16, truncated toward zero; not a number and values from 32767.99998 up give
// 0x7FFFFFFF, values from -32767.99998 down give 0x80000001.
Fixed fix_from_double(double x);
// The integer square root of a plain integer (0 for n <= 0), truncated.
[[nodiscard]] int32_t fix_sqrt(int32_t n);
// The angle of (y, x) in 16.16 radians, -pi to pi; (0, 0) gives 0.
Fixed fix_atan2(int32_t y, int32_t x);
// The angle of the step from (x1, y1) to (x2, y2), 0 along +y, a quarter turn along +x.
Fixed fix_angle_of_vector(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// a moved by whole turns to within half a turn of the reference (both ends included).
Fixed fix_angle_normalize(Fixed a, Fixed reference);
// The sine of any angle in 16.16, from the 26-entry table.
Fixed fix_sin(Fixed a);
