// Pixel access, colour conversion and raster operations on device values.
#include "platform/gdi/gdi_internal.h"

#include <bit>

namespace win::gdi {

namespace {

// Moves pixels between a surface's packed rows and plain device values, converts those values to
// and from COLORREF, and combines them under raster operation codes. A drawing step reads a value
// with surface_get, merges it through rop2_apply or rop3_apply, and stores it with surface_put.
// The raster functions work on whole 32-bit words and may leave bits set above the pixel's depth;
// surface_put drops these below 32 bits, and value_mask gives the mask for comparing or looking up
// values. Up to 8 bits a pixel a value is a table index or a black and white bit; deeper, it is
// split by channel masks.
int mask_shift(uint32_t m) { return m ? std::countr_zero(m) : 0; }
int mask_bits(uint32_t m) { return m ? std::popcount(m) : 0; }

// One non-zero mask is enough for the surface's own masks to be taken, zeros included. Without
// them 16 bits a pixel means 5-5-5, not 5-6-5.
void default_masks(const Surface& s, uint32_t m[3]) {
    if (s.masks[0] | s.masks[1] | s.masks[2]) {
        m[0] = s.masks[0];
        m[1] = s.masks[1];
        m[2] = s.masks[2];
    } else if (s.bpp == 16) {
        m[0] = 0x7C00;
        m[1] = 0x03E0;
        m[2] = 0x001F;
    } else {
        m[0] = 0xFF0000;
        m[1] = 0x00FF00;
        m[2] = 0x0000FF;
    }
}

// Eight bits a channel at the default places, red highest: a value is the colour with its
// red and blue bytes swapped. Most conversions meet this layout; the masks need not be
// measured for it.
bool rgb_bytes(const Surface& s) {
    if (s.bpp != 24 && s.bpp != 32) return false;
    return (s.masks[0] | s.masks[1] | s.masks[2]) == 0 ||
           (s.masks[0] == 0xFF0000 && s.masks[1] == 0x00FF00 && s.masks[2] == 0x0000FF);
}

// Its own inverse, so it serves both directions of conversion; the top byte is dropped.
uint32_t swap_red_blue(uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }

// Widens a field of `bits` bits to 8 bits, repeating its high bits into the low ones.
uint32_t widen(uint32_t v, int bits) {
    // A zero width has to leave here, since the loop below would never gain a bit.
    if (bits <= 0) return 0;
    if (bits >= 8) return v >> (bits - 8);
    uint32_t out = 0;
    int have = 0;
    // A 5-bit 0x10 becomes 0x210 after two rounds, ten bits, and the final shift by 2 gives 0x84;
    // 0x1F gives 0xFF, so full intensity stays full.
    while (have < 8) {
        out = (out << bits) | v;
        have += bits;
    }
    return out >> (have - 8);
}

} // namespace

// At 32 bits a pixel the top byte is left out of the mask, as it carries no colour in the default
// layout.
uint32_t value_mask(int bpp) { return bpp >= 24 ? 0x00FFFFFFu : ((1u << bpp) - 1); }

// There is no bounds check: x and y must lie inside the surface. The leftmost pixel sits in the
// highest bits of its byte, so at one bit a pixel x = 10 is read from byte 1, shifted down by 5.
uint32_t surface_get(const Surface& s, int x, int y) {
    const uint8_t* r = s.row(y);
    switch (s.bpp) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return static_cast<uint32_t>(r[x * 2] | (r[x * 2 + 1] << 8));
    case 24: return static_cast<uint32_t>(r[x * 3] | (r[x * 3 + 1] << 8) | (r[x * 3 + 2] << 16));
    default:
        return static_cast<uint32_t>(r[x * 4] | (r[x * 4 + 1] << 8) | (r[x * 4 + 2] << 16)) |
               (static_cast<uint32_t>(r[x * 4 + 3]) << 24);
    }
}

// Below 8 bits a pixel the byte is read, changed and written back, so that its neighbours survive.
void surface_put(const Surface& s, int x, int y, uint32_t v) {
    uint8_t* r = s.row(y);
    switch (s.bpp) {
    case 1: {
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (v & 1) r[x >> 3] |= bit;
        else r[x >> 3] &= static_cast<uint8_t>(~bit);
        break;
    }
    case 4:
        if (x & 1) r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & 0xF0) | (v & 0x0F));
        else r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: r[x] = static_cast<uint8_t>(v); break;
    case 16:
        r[x * 2] = static_cast<uint8_t>(v);
        r[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
    case 24:
        r[x * 3] = static_cast<uint8_t>(v);
        r[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
        r[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
        break;
    default:
        r[x * 4] = static_cast<uint8_t>(v);
        r[x * 4 + 1] = static_cast<uint8_t>(v >> 8);
        r[x * 4 + 2] = static_cast<uint8_t>(v >> 16);
        r[x * 4 + 3] = static_cast<uint8_t>(v >> 24);
        break;
    }
}

// Compares squared distances in RGB. The earlier entry wins a tie, and an empty table answers 0.
int nearest_in(const COLORREF* table, int size, COLORREF c) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < size; ++i) {
        long dr = GetRValue(c) - GetRValue(table[i]);
        long dg = GetGValue(c) - GetGValue(table[i]);
        long db = GetBValue(c) - GetBValue(table[i]);
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
            if (d == 0) break;
        }
    }
    return best;
}

int nearest_image_color(const COLORREF* table, int size, COLORREF c) {
    // Each channel moves to the middle of its step of eight: 200 becomes 204, 255 becomes 252. An
    // exact table colour may therefore lose to a neighbour.
    auto reduce = [](int v) { return (v & ~7) + 4; };
    return nearest_in(table, size, RGB(reduce(GetRValue(c)), reduce(GetGValue(c)), reduce(GetBValue(c))));
}

COLORREF value_to_rgb(const Surface& s, uint32_t v) {
    if (s.bpp <= 8) {
        if (s.mono) return (v & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0);
        // An index past the end of the table reads as black.
        return static_cast<int>(v) < s.table_size ? (s.table[v] & 0xFFFFFF) : RGB(0, 0, 0);
    }
    if (rgb_bytes(s)) return swap_red_blue(v);
    uint32_t m[3];
    default_masks(s, m);
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = widen((v & m[i]) >> mask_shift(m[i]), mask_bits(m[i])) & 0xFF;
    return RGB(c[0], c[1], c[2]);
}

uint32_t rgb_to_value(const Surface& s, COLORREF c) {
    if (s.bpp <= 8) {
        if (s.mono) {
            // The nearer of black and white by brightness.
            int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
            // White sums to 765, so grey 128 (384) turns white and grey 127 (381) black.
            return sum >= 384 ? 1 : 0;
        }
        return static_cast<uint32_t>(nearest_in(s.table, s.table_size, c));
    }
    if (rgb_bytes(s)) return swap_red_blue(c);
    uint32_t m[3];
    default_masks(s, m);
    uint32_t rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        int bits = mask_bits(m[i]);
        // Narrow channels lose their low bits: in 5-5-5 a red of 255 becomes 31, then 0x7C00 once
        // shifted into place.
        uint32_t f = bits >= 8 ? (rgb[i] << (bits - 8)) : (rgb[i] >> (8 - bits));
        v |= (f << mask_shift(m[i])) & m[i];
    }
    return v;
}

uint32_t image_rgb_to_value(const Surface& s, COLORREF c) {
    if (s.bpp <= 8 && !s.mono) return static_cast<uint32_t>(nearest_image_color(s.table, s.table_size, c));
    return rgb_to_value(s, c);
}

uint32_t rop2_apply(int rop2, uint32_t pen, uint32_t dest) {
    switch (rop2) {
    case R2_COPYPEN: return pen;
    case R2_XORPEN: return pen ^ dest;
    case R2_NOP: return dest;
    case R2_NOT: return ~dest;
    default: break;
    }
    // The code less one is the truth table, indexed by pen * 2 + destination.
    uint32_t t = static_cast<uint32_t>(rop2 - 1) & 0x0F;
    uint32_t r = 0;
    // Each set bit of t adds one combination of pen and destination. R2_MASKPEN is 9, so t is 8
    // and just pen & dest remains.
    if (t & 1) r |= ~pen & ~dest;
    if (t & 2) r |= ~pen & dest;
    if (t & 4) r |= pen & ~dest;
    if (t & 8) r |= pen & dest;
    return r;
}

uint32_t rop3_apply(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
    switch (rop) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    default: break;
    }
    // The operation code is the truth table, indexed by pattern * 4 + source * 2 + destination.
    uint32_t r = 0;
    // For 0xB8 the set bits are 3, 4, 5 and 7: the result is the destination where the source is 1
    // and the pattern where it is 0.
    for (int i = 0; i < 8; ++i) {
        if (!(rop & (1 << i))) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

} // namespace win::gdi
