#include "base/fix.h"

#include <cmath>

namespace {

// sin(i / 16) in 16.16 for i = 0 ... 25, as the motion code has always used them.
const uint16_t sine_table[26] = {0,     4093,  8170,  12216, 16213, 20148, 24004,
                                 27766, 31419, 34950, 38344, 41589, 44671, 47579,
                                 50301, 52827, 55146, 57250, 59130, 60780, 62192,
                                 63361, 64283, 64953, 65370, 65532};

Fixed saturate(int64_t v) {
    if (v > INT32_MAX) return FIX_MAX;
    if (v < INT32_MIN) return FIX_MIN_SATURATED;
    return static_cast<Fixed>(v);
}

Fixed angle_of(double y, double x) {
    if (y == 0 && x == 0) return 0;
    return fix_from_double(std::atan2(y, x));
}

} // namespace

Fixed fix_mul(Fixed a, Fixed b) {
    uint64_t ma = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint64_t mb = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
    uint64_t m = (ma * mb) >> 16;
    int32_t r = m >= 0x80000000ull ? FIX_MAX : static_cast<int32_t>(m);
    return (a < 0) != (b < 0) ? -r : r;
}

Fixed fix_div(Fixed a, Fixed b) {
    if (b == 0) return a < 0 ? static_cast<Fixed>(0x80000000) : FIX_MAX;
    // Exact in 64 bits: |a| << 16 is below 2^47.
    return saturate((static_cast<int64_t>(a) * 65536) / b);
}

Fixed fix_from_double(double x) {
    const double bound = 0x7FFFFFFF / 65536.0;
    if (std::isnan(x) || x >= bound) return FIX_MAX;
    if (x <= -bound) return FIX_MIN_SATURATED;
    return static_cast<Fixed>(x * 65536.0);
}

int32_t fix_sqrt(int32_t n) {
    if (n <= 0) return 0;
    return static_cast<int32_t>(std::sqrt(static_cast<long double>(n)));
}

Fixed fix_atan2(int32_t y, int32_t x) { return angle_of(y, x); }

Fixed fix_angle_of_vector(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The differences are taken in 64 bits: far-apart points do not wrap.
    return angle_of(static_cast<double>(static_cast<int64_t>(x2) - x1),
                    static_cast<double>(static_cast<int64_t>(y2) - y1));
}

Fixed fix_angle_normalize(Fixed a, Fixed reference) {
    int64_t v = a, r = reference;
    const int64_t half = FIX_HALF_TURN, turn = FIX_TURN;
    if (v < r - half) v += ((r - v + half - 1) / turn) * turn;
    if (v > r + half) v -= ((v - r + half - 1) / turn) * turn;
    return saturate(v);
}

Fixed fix_sin(Fixed a) {
    int32_t r = a % FIX_TURN;
    int32_t s = 1;
    if (r < 0) {
        r = -r;
        s = -1;
    }
    if (r > FIX_HALF_TURN) {
        r -= FIX_HALF_TURN;
        s = -s;
    }
    if (r > FIX_QUARTER_TURN) r = FIX_HALF_TURN - r;
    int32_t d;
    if (r == FIX_QUARTER_TURN) {
        d = 65536;
    } else {
        int32_t i = r >> 12;
        int32_t h = r & 0xFFF;
        int32_t e = sine_table[i];
        int32_t g = i == 0 ? 65536 : sine_table[26 - i];
        d = e + ((g * h) >> 16);
        d = d - ((((((h * h) >> 10) * d) >> 16) * 192) >> 13);
    }
    return s > 0 ? d : -d;
}
