// Block transfers: BitBlt, StretchBlt and PatBlt with the ternary raster operations,
// the monochrome conversions and the stretch modes; device bitmaps.
#include "platform/bytes.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace win::gdi {

namespace {

bool same_format(const Surface& a, const Surface& b) {
    if (a.bpp != b.bpp || a.mono != b.mono) return false;
    if (a.bpp <= 8) return a.mono || a.table == b.table ||
                           (a.table_size == b.table_size &&
                            std::equal(a.table, a.table + a.table_size, b.table));
    return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
}

// Converts source values to destination values, remembering the last answer.
struct Converter {
    enum Mode { raw, mono_to_color, color_to_mono, convert, rgb } mode = raw;
    const Surface* src = nullptr;
    const Surface* dst = nullptr;
    uint32_t fg = 0, bg = 0;  // destination values of source 0 and 1 bits
    uint32_t src_bk = 0;      // source value that becomes white in monochrome
    bool exact = false;       // image colours matched to a colour table unreduced
    uint32_t last_in = 0, last_out = 0;
    bool have_last = false;
    std::unordered_map<uint32_t, uint32_t> seen;

    uint32_t operator()(uint32_t v) {
        switch (mode) {
        case raw: return v;
        case mono_to_color: return (v & 1) ? bg : fg;
        case color_to_mono: return v == src_bk ? 1 : 0;
        default: break;
        }
        if (have_last && v == last_in) return last_out;
        last_in = v;
        have_last = true;
        if (dst->bpp > 8) return last_out = rgb_to_value(*dst, mode == rgb ? v : value_to_rgb(*src, v));
        // Palette searches are slow: each colour is searched once.
        auto it = seen.find(v);
        if (it != seen.end()) return last_out = it->second;
        const COLORREF c = mode == rgb ? v : value_to_rgb(*src, v);
        last_out = exact ? rgb_to_value(*dst, c) : image_rgb_to_value(*dst, c);
        seen.emplace(v, last_out);
        return last_out;
    }
};

// The source columns (or rows) each destination column takes: `pick` the one it shows,
// [first, first + count) those a shrink in BLACKONWHITE or WHITEONBLACK combines into it.
// The steps run along the source from its origin, or back from its far end where
// `reversed` is set (a negative source extent). Growing repeats the source pixel under
// each destination pixel's centre, counted from the end opposite the origin. Shrinking
// steps through the source with an error term and keeps the last pixel of each step:
// columns from the origin, the term starting at half the destination's width rounded
// down; rows (which the system counts from the bottom) from the opposite end, the term
// starting one past half the height rounded down. The maps hold the destination pixels
// [from, to), entry 0 for `from`.
void stretch_map(int dn, int sn, bool mirror, bool rows, bool reversed, int from, int to, std::vector<int>& pick,
                 std::vector<int>& first, std::vector<int>& count) {
    pick.resize(static_cast<size_t>(to - from));
    first.resize(pick.size());
    count.resize(pick.size());
    const long long start = rows ? dn / 2 : (dn - 1) / 2;
    auto kept = [&](long long k) { return k < 0 ? -1 : ((k + 1) * sn - start + dn - 1) / dn - 1; };
    const bool from_end = sn <= dn ? !reversed : rows != reversed;
    for (int i = from; i < to; ++i) {
        const int k = mirror ? dn - 1 - i : i;
        const long long u = from_end ? dn - 1 - k : k;
        const auto at = static_cast<size_t>(i - from);
        if (sn <= dn) {
            const auto v = static_cast<int>((2 * u + 1) * sn / (2LL * dn));
            pick[at] = first[at] = from_end ? sn - 1 - v : v;
            count[at] = 1;
            continue;
        }
        const long long last = kept(u), before = kept(u - 1);
        count[at] = static_cast<int>(last - before);
        pick[at] = static_cast<int>(from_end ? sn - 1 - last : last);
        first[at] = static_cast<int>(from_end ? sn - 1 - last : before + 1);
    }
}

// The stretch maps of one axis over the destination pixels [from, to), for a source
// rectangle at `origin`, `sn` pixels long, in a bitmap `size` pixels long where `on_source`
// is set. A shrunk pixel whose step reaches past the bitmap's edge shows the pixel of its
// step nearest the one it keeps that lies on the bitmap. Mirrored by a negative destination
// extent across the bitmap's edge, the picture moves along the destination: by the
// destination pixels the part off the bitmap's near edge spans, rounded down, less those the
// part off its far edge spans, rounded up (a source clipped to its edges before it is turned
// round); the pixels it leaves show the one before the bitmap, which draws nothing.
void axis_map(int dn, int sn, bool mirror, bool rows, bool reversed, int from, int to, bool on_source, int origin,
              int size, std::vector<int>& pick, std::vector<int>& first, std::vector<int>& count) {
    long long shift = 0;
    if (on_source && mirror && !reversed) {
        const long long near_cut = std::max(0, -origin), far_cut = std::max(0, origin + sn - size);
        shift = near_cut * dn / sn - (far_cut * dn + sn - 1) / sn;
    }
    const auto a = static_cast<int>(std::clamp<long long>(from - shift, 0, dn));
    const auto b = static_cast<int>(std::clamp<long long>(to - shift, a, dn));
    stretch_map(dn, sn, mirror, rows, reversed, a, b, pick, first, count);
    if (on_source) {
        for (size_t i = 0; i < pick.size(); ++i) {
            const int lo = std::max(first[i], -origin), hi = std::min(first[i] + count[i], size - origin) - 1;
            if (lo <= hi) pick[i] = std::clamp(pick[i], lo, hi);
        }
    }
    if (shift == 0) return;
    const std::vector<int> p0 = pick, f0 = first, c0 = count;
    pick.assign(static_cast<size_t>(to - from), -origin - 1);
    first.assign(pick.size(), -origin - 1);
    count.assign(pick.size(), 1);
    for (int i = from; i < to; ++i) {
        const long long j = i - shift;
        if (j < a || j >= b) continue;
        const auto at = static_cast<size_t>(i - from), in = static_cast<size_t>(j - a);
        pick[at] = p0[in];
        first[at] = f0[in];
        count[at] = c0[in];
    }
}

// Where HALFTONE takes each destination column (or row): destination pixel k, counted from
// the low end of the destination, shows the source at k steps of source size / destination
// size past the source's low end, or before its high end when the stretch mirrors, between
// the pixel at that point and the next one on the way (the last pixel of the rectangle
// standing for the one past it). The steps are added up in single precision from where that
// end lies in the bitmap read (`origin` is the low end), so the fractions carry the
// rounding of the sum. The indices are counted from the low end of the source rectangle;
// the taps are those of destination pixels [from, to).
struct HalftoneTap {
    int near = 0, far = 0;
    float fraction = 0;  // how far towards `far` the point lies
};

std::vector<HalftoneTap> halftone_taps(int dn, int sn, bool mirror, int origin, int from, int to) {
    std::vector<HalftoneTap> taps(static_cast<size_t>(to - from));
    const float step = static_cast<float>(sn) / static_cast<float>(dn);
    float at = static_cast<float>(mirror ? origin + sn - 1 : origin);
    for (int k = 0; k < to; ++k, at = mirror ? at - step : at + step) {
        if (k < from) continue;
        const float whole = mirror ? std::ceil(at) : std::floor(at);
        const int p = std::clamp(static_cast<int>(whole) - origin, 0, sn - 1);
        HalftoneTap& t = taps[static_cast<size_t>(k - from)];
        t.near = p;
        t.far = mirror ? std::max(p - 1, 0) : std::min(p + 1, sn - 1);
        t.fraction = mirror ? whole - at : at - whole;
    }
    return taps;
}

// Each channel of four colours (near and far across, on the near row, then on the far row)
// moved from near to far across on each row, rounded to the nearest level, and then from
// the near row to the far one, rounded again.
COLORREF mix_colours(const COLORREF c[4], float fx, float fy) {
    auto towards = [](float from, float to, float f) {
        return static_cast<float>(std::clamp(static_cast<int>(from + (to - from) * f + 0.5f), 0, 255));
    };
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        auto level = [&](int n) { return static_cast<float>((c[n] >> shift) & 0xFF); };
        const float near_row = towards(level(0), level(1), fx), far_row = towards(level(2), level(3), fx);
        out |= static_cast<COLORREF>(towards(near_row, far_row, fy)) << shift;
    }
    return out;
}

// Copies n 32-bit pixels whose top (fourth stored) byte is unused, storing it as 0: four
// pixels at a time, as whole rows of video pass here.
void copy_dropping_top_bytes(uint8_t* to, const uint8_t* from, int n) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    const Bytes16 keep = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Bytes16 v;
        std::memcpy(&v, from + i * 4, 16);
        v &= keep;
        std::memcpy(to + i * 4, &v, 16);
    }
    for (; i < n; ++i) {
        std::memcpy(to + i * 4, from + i * 4, 3);
        to[i * 4 + 3] = 0;
    }
}

// The values of n pixels of a 32-bit row from column c.
void source_row32(const uint8_t* row, int c, int n, uint32_t* out) {
    std::memcpy(out, row + static_cast<ptrdiff_t>(c) * 4, static_cast<size_t>(n) * 4);
}

// Four 32-bit pixels, for the loops of the raster operations below.
using Pixels4 = uint32_t __attribute__((vector_size(16)));

// The values n pixels of a monochrome row from column c take: `bg` for a set bit, `fg`
// for a clear one; the whole bytes of the row eight pixels at a time.
void source_row_mono(const uint8_t* row, int c, int n, uint32_t fg, uint32_t bg, uint32_t* out) {
    const uint32_t flip = fg ^ bg;
    auto one = [&](int i) {
        const int cx = c + i;
        return fg ^ (flip & (0u - ((row[cx >> 3] >> (7 - (cx & 7))) & 1u)));
    };
    int i = 0;
    for (; i < n && ((c + i) & 7); ++i) out[i] = one(i);
    const Pixels4 high = {0x80, 0x40, 0x20, 0x10}, low = {0x08, 0x04, 0x02, 0x01};
    const Pixels4 fg4 = {fg, fg, fg, fg}, flip4 = {flip, flip, flip, flip};
    for (; i + 8 <= n; i += 8) {
        const uint32_t bits = row[(c + i) >> 3];
        const Pixels4 b = {bits, bits, bits, bits};
        const Pixels4 a = fg4 ^ (flip4 & reinterpret_cast<Pixels4>((b & high) != 0));
        const Pixels4 z = fg4 ^ (flip4 & reinterpret_cast<Pixels4>((b & low) != 0));
        std::memcpy(out + i, &a, 16);
        std::memcpy(out + i + 4, &z, 16);
    }
    for (; i < n; ++i) out[i] = one(i);
}

// A raster operation with a solid pattern along n pixels of a 32-bit destination row,
// `s` the source's values (null for an operation without a source). The operations that
// glyphs, masks and cut-outs are drawn with each get a loop of their own, four pixels at
// a time; the others go through the truth table. The pixels are stored little-endian, as
// the host holds a 32-bit value.
void rop_row32(uint8_t code, uint32_t pattern, const uint32_t* s, uint8_t* to, int n) {
    static_assert(std::endian::native == std::endian::little);
    auto each = [&](auto op) {
        const Pixels4 low = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            Pixels4 sv, dv;
            std::memcpy(&sv, s + i, 16);
            std::memcpy(&dv, to + static_cast<ptrdiff_t>(i) * 4, 16);
            dv = op(sv, dv) & low;
            std::memcpy(to + static_cast<ptrdiff_t>(i) * 4, &dv, 16);
        }
        for (; i < n; ++i) {
            uint32_t dv;
            std::memcpy(&dv, to + static_cast<ptrdiff_t>(i) * 4, 4);
            dv = op(s[i], dv) & 0x00FFFFFFu;
            std::memcpy(to + static_cast<ptrdiff_t>(i) * 4, &dv, 4);
        }
    };
    if (!s) {
        for (int i = 0; i < n; ++i) {
            uint8_t* dp = to + static_cast<ptrdiff_t>(i) * 4;
            put_le32(dp, rop3_apply(code, pattern, 0, get_le32(dp)) & 0x00FFFFFFu);
        }
        return;
    }
    switch (code) {
    case 0xCC: return each([](auto sv, auto) { return sv; });
    case 0x88: return each([](auto sv, auto dv) { return sv & dv; });
    case 0xEE: return each([](auto sv, auto dv) { return sv | dv; });
    case 0x66: return each([](auto sv, auto dv) { return sv ^ dv; });
    case 0xBB: return each([](auto sv, auto dv) { return ~sv | dv; });
    case 0x22: return each([](auto sv, auto dv) { return ~sv & dv; });
    default:
        for (int i = 0; i < n; ++i) {
            uint8_t* dp = to + static_cast<ptrdiff_t>(i) * 4;
            put_le32(dp, rop3_apply(code, pattern, s[i], get_le32(dp)) & 0x00FFFFFFu);
        }
    }
}

// Copies the source's rows one to one onto the part of the destination inside the clip
// rectangle, both surfaces of one format of whole bytes per pixel: (x, y) is where the
// source's (sx, sy) lands, in device coordinates before the painter's origin.
void copy_rows(const Painter& p, const RECT& cr, int x, int y, int w, int h, const Surface& src, int sx, int sy,
               bool spare_byte) {
    const Surface& d = p.s;
    int l = std::max<int>(cr.left, x + p.origin.x), r = std::min<int>(cr.right, x + w + p.origin.x);
    int t = std::max<int>(cr.top, y + p.origin.y), b = std::min<int>(cr.bottom, y + h + p.origin.y);
    if (l >= r || t >= b) return;
    int bytes = d.bpp / 8;
    int cx0 = sx + (l - p.origin.x - x);
    int a = l + std::max(0, -cx0), e = std::min(r, l + (src.width - cx0));
    if (a >= e) return;
    // The destination rows whose source rows lie in the source.
    const int row_shift = sy - p.origin.y - y;
    t = std::max(t, -row_shift);
    b = std::min(b, src.height - row_shift);
    if (t >= b) return;
    const auto span = static_cast<size_t>(e - a) * static_cast<size_t>(bytes);
    const int from_x = cx0 + (a - l);
    // Whole rows of two surfaces laid out alike, with no bytes between the rows, are one
    // run of memory on each side: one copy moves them as fast as memory can be copied,
    // where a copy per row pays the setup of each and, on some processors, a slow path
    // of the string instructions for rows of a page or so.
    if (!spare_byte && a == 0 && from_x == 0 && e == d.width && src.width == d.width && src.pitch == d.pitch &&
        static_cast<size_t>(std::abs(d.pitch)) == span) {
        const int last = b - 1;
        uint8_t* to = d.pitch > 0 ? d.row(t) : d.row(last);
        const uint8_t* from = d.pitch > 0 ? src.row(t + row_shift) : src.row(last + row_shift);
        std::memmove(to, from, span * static_cast<size_t>(b - t));
        return;
    }
    // The rows' addresses step by the pitches, held here: the surfaces' fields would be
    // read again after every copy, which may have written anywhere.
    uint8_t* to = d.row(t) + static_cast<ptrdiff_t>(a) * bytes;
    const uint8_t* from = src.row(t + row_shift) + static_cast<ptrdiff_t>(from_x) * bytes;
    const ptrdiff_t to_pitch = d.pitch, from_pitch = src.pitch;
    for (int ty = t; ty < b; ++ty, to += to_pitch, from += from_pitch) {
        if (spare_byte) copy_dropping_top_bytes(to, from, e - a);
        else std::memmove(to, from, span);
    }
}

} // namespace

bool blit(DC& dest, int x, int y, int w, int h, const BlitSource& src, int sx, int sy, int sw, int sh,
          DWORD rop) {
    Painter p;
    if (!painter_begin(p, dest)) return false;
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    bool use_src = rop3_uses_source(code), use_pat = rop3_uses_pattern(code);
    if (use_src && !src.surface && !src.image) return false;
    bool mirror_x = (w < 0) != (sw < 0), mirror_y = (h < 0) != (sh < 0);
    const bool reversed_x = sw < 0, reversed_y = sh < 0;
    // A negative extent runs back from the origin, which it covers: x + w < column <= x.
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    if (sw < 0) {
        sx += sw + 1;
        sw = -sw;
    }
    if (sh < 0) {
        sy += sh + 1;
        sh = -sh;
    }
    if (w == 0 || h == 0 || (use_src && (sw == 0 || sh == 0))) return true;
    if (!use_src) {
        sw = w;
        sh = h;
    }
    const Surface& d = p.s;
    // Every pixel written lies in the destination rectangle.
    const RECT target{x + p.origin.x, y + p.origin.y, x + w + p.origin.x, y + h + p.origin.y};
    bool unscaled = sw == w && sh == h && !mirror_x && !mirror_y;
    // A copy between two surfaces of one format, as the screen's layers are composed: the
    // rows are copied, and nothing else is set up.
    if (use_src && src.surface && !use_pat && code == 0xCC && unscaled && d.bpp >= 8 && src.surface->bits != d.bits &&
        same_format(*src.surface, d)) {
        for (const RECT& cr : p.clip.rects) copy_rows(p, cr, x, y, w, h, *src.surface, sx, sy, src.spare_byte);
        painter_end(p, target);
        return true;
    }
    uint32_t vmask = value_mask(d.bpp);
    // A hatched brush in the TRANSPARENT background mode paints only its lines: the pixels
    // of its gaps are left as they are (pat_skip).
    Paint pat = use_pat ? paint_brush(dest, d, dest.st.brush) : Paint{};
    if (pat.none) {
        // A null brush paints as black pattern bits.
        pat.none = false;
        pat.solid = 0;
    }

    // The source, snapshotted when it is the destination's own surface.
    Surface ssurf;
    std::vector<uint8_t> snapshot;
    int src_w = 0, src_h = 0;
    Converter conv;
    conv.dst = &d;
    if (use_src && src.surface) {
        ssurf = *src.surface;
        src_w = ssurf.width;
        src_h = ssurf.height;
        if (ssurf.bits == d.bits) {
            size_t stride = static_cast<size_t>(std::abs(ssurf.pitch));
            snapshot.resize(stride * static_cast<size_t>(ssurf.height));
            for (int r = 0; r < ssurf.height; ++r) std::memcpy(snapshot.data() + stride * r, ssurf.row(r), stride);
            ssurf.bits = snapshot.data();
            ssurf.pitch = static_cast<ptrdiff_t>(stride);
        }
        conv.src = &ssurf;
        if (same_format(ssurf, d)) {
            conv.mode = Converter::raw;
        } else if (ssurf.mono) {
            conv.mode = Converter::mono_to_color;
            conv.fg = dc_color_value(dest, d, dest.st.text);
            conv.bg = dc_color_value(dest, d, dest.st.bk);
        } else if (d.mono) {
            conv.mode = Converter::color_to_mono;
            conv.src_bk = rgb_to_value(ssurf, src.src_bk & 0xFFFFFF);
        } else {
            conv.mode = Converter::convert;
        }
    } else if (use_src) {
        src_w = src.image->width;
        src_h = src.image->height;
        conv.mode = Converter::rgb;
        conv.exact = src.exact_colors;
    }

    bool shrink_x = sw > w, shrink_y = sh > h;
    int mode = dest.st.stretch_mode;
    bool combine = use_src && (shrink_x || shrink_y) && (mode == BLACKONWHITE || mode == WHITEONBLACK);
    // HALFTONE mixes the colours of neighbouring source pixels wherever the size changes.
    const bool halftone = use_src && mode == HALFTONE && (sw != w || sh != h);

    auto source_at = [&](int cx, int cy, uint32_t* out) {
        if (cx < 0 || cy < 0 || cx >= src_w || cy >= src_h) return false;
        if (src.image && !src.image->valid.empty() && !src.image->valid[static_cast<size_t>(cy) * src_w + cx])
            return false;
        *out = src.image ? src.image->pixels[static_cast<size_t>(cy) * src_w + cx] : surface_get(ssurf, cx, cy);
        return true;
    };

    bool plain_copy = use_src && !use_pat && code == 0xCC && conv.mode == Converter::raw && unscaled &&
                      d.bpp >= 8 && src.surface;
    // True-colour rows from a true-colour or monochrome device source, one to one.
    bool rows32 = d.bpp == 32 && unscaled &&
                  (!use_src || (src.surface && ((ssurf.bpp == 32 && conv.mode == Converter::raw) ||
                                                conv.mode == Converter::mono_to_color)));
    // The pixel-by-pixel path alone reads the source through the stretch maps, which cover
    // only the destination columns and rows inside the clip: a huge stretch mostly off the
    // surface costs nothing for the part never painted.
    RECT box{0, 0, 0, 0};
    for (const RECT& cr : p.clip.rects) {
        if (IsRectEmpty(&box)) box = cr;
        else UnionRect(&box, &box, &cr);
    }
    const int col0 = std::clamp<int>(box.left - p.origin.x - x, 0, w);
    const int col1 = std::clamp<int>(box.right - p.origin.x - x, col0, w);
    const int row0 = std::clamp<int>(box.top - p.origin.y - y, 0, h);
    const int row1 = std::clamp<int>(box.bottom - p.origin.y - y, row0, h);
    std::vector<int> col_pick, col_first, col_count, row_pick, row_first, row_count;
    std::vector<HalftoneTap> col_taps, row_taps;
    // A source of another format than the destination's is first brought to the
    // destination's format, as a copy of the source rectangle: its colours are those the
    // destination can show, and the steps count from the copy's corner rather than from the
    // source bitmap's.
    const bool converted = conv.mode != Converter::raw;
    if (halftone) {
        col_taps = halftone_taps(w, sw, mirror_x, converted ? 0 : sx, col0, col1);
        row_taps = halftone_taps(h, sh, mirror_y, converted ? 0 : sy, row0, row1);
    } else if (!plain_copy && !rows32) {
        axis_map(w, sw, mirror_x, false, reversed_x, col0, col1, use_src, sx, src_w, col_pick, col_first, col_count);
        axis_map(h, sh, mirror_y, true, reversed_y, row0, row1, use_src, sy, src_h, row_pick, row_first, row_count);
    }
    // The colour of a source pixel, for HALFTONE's mixing. A monochrome source takes the
    // text and background colours, except onto a monochrome destination, which mixes it as
    // black and white and takes the brighter mixes as white; a colour source onto a
    // monochrome destination gives white where the mix is the source's background colour.
    auto source_colour = [&](int cx, int cy, COLORREF* out) {
        uint32_t raw;
        if (!source_at(cx, cy, &raw)) return false;
        if (converted && d.bpp <= 8 && !d.mono) *out = value_to_rgb(d, conv(raw));
        else if (src.image) *out = raw;
        else if (ssurf.mono && !d.mono) *out = (raw & 1) ? dest.st.bk & 0xFFFFFF : dest.st.text & 0xFFFFFF;
        else *out = value_to_rgb(ssurf, raw);
        return true;
    };
    const COLORREF mono_white = src.src_bk & 0xFFFFFF;
    auto halftone_value = [&](int i, int j, uint32_t* out) {
        const HalftoneTap& tx = col_taps[static_cast<size_t>(i - col0)];
        const HalftoneTap& ty = row_taps[static_cast<size_t>(j - row0)];
        COLORREF c[4];
        if (!source_colour(sx + tx.near, sy + ty.near, &c[0])) return false;
        if (!source_colour(sx + tx.far, sy + ty.near, &c[1])) c[1] = c[0];
        if (!source_colour(sx + tx.near, sy + ty.far, &c[2])) c[2] = c[0];
        if (!source_colour(sx + tx.far, sy + ty.far, &c[3])) c[3] = c[2];
        const COLORREF mixed = mix_colours(c, tx.fraction, ty.fraction);
        if (d.mono && !ssurf.mono) *out = mixed == mono_white ? 1 : 0;
        else *out = rgb_to_value(d, mixed);
        return true;
    };
    for (const RECT& cr : p.clip.rects) {
        if (plain_copy) {
            // Whole rows of the same format (the source a snapshot of the destination).
            copy_rows(p, cr, x, y, w, h, ssurf, sx, sy, src.spare_byte);
            continue;
        }
        int l = std::max<int>(cr.left, x + p.origin.x), r = std::min<int>(cr.right, x + w + p.origin.x);
        int t = std::max<int>(cr.top, y + p.origin.y), b = std::min<int>(cr.bottom, y + h + p.origin.y);
        if (l >= r || t >= b) continue;
        if (rows32) {
            thread_local std::vector<uint32_t> row_values;
            int cx0 = sx + (l - p.origin.x - x);
            int a = use_src ? l + std::max(0, -cx0) : l, e = use_src ? std::min(r, l + (src_w - cx0)) : r;
            for (int ty = t; ty < b && a < e; ++ty) {
                int cy = sy + (ty - p.origin.y - y);
                if (use_src && (cy < 0 || cy >= src_h)) continue;
                const int py = pat.patterned ? pat.pat_row(ty - p.origin.y) : 0;
                uint8_t* drow = d.row(ty);
                const uint8_t* srow = use_src ? ssurf.row(cy) : nullptr;
                if (!pat.patterned) {
                    const uint32_t* sv = nullptr;
                    if (use_src) {
                        row_values.resize(static_cast<size_t>(e - a));
                        const int c = cx0 + (a - l);
                        if (conv.mode == Converter::raw) source_row32(srow, c, e - a, row_values.data());
                        else source_row_mono(srow, c, e - a, conv.fg, conv.bg, row_values.data());
                        sv = row_values.data();
                    }
                    rop_row32(code, pat.solid, sv, drow + static_cast<ptrdiff_t>(a) * 4, e - a);
                    continue;
                }
                for (int tx = a; tx < e; ++tx) {
                    uint32_t sv = 0;
                    if (use_src) {
                        int cx = cx0 + (tx - l);
                        if (conv.mode == Converter::raw) sv = get_le32(srow + static_cast<ptrdiff_t>(cx) * 4);
                        else sv = ((srow[cx >> 3] >> (7 - (cx & 7))) & 1) ? conv.bg : conv.fg;
                    }
                    uint32_t pv = pat.solid;
                    if (use_pat && pat.patterned) {
                        const size_t at = pat.pat_at(py, tx - p.origin.x);
                        if (pat.pat_gap(at)) continue;
                        pv = pat.pat[at];
                    }
                    uint8_t* dp = drow + static_cast<ptrdiff_t>(tx) * 4;
                    put_le32(dp, rop3_apply(code, pv, sv, get_le32(dp)) & vmask);
                }
            }
            continue;
        }
        for (int ty = t; ty < b; ++ty) {
            int j = ty - p.origin.y - y;
            const int py = pat.patterned ? pat.pat_row(ty - p.origin.y) : 0;
            for (int tx = l; tx < r; ++tx) {
                int i = tx - p.origin.x - x;
                uint32_t s = 0;
                if (halftone) {
                    if (!halftone_value(i, j, &s)) continue;
                } else if (use_src) {
                    const auto ci = static_cast<size_t>(i - col0), rj = static_cast<size_t>(j - row0);
                    int cx = sx + col_pick[ci], cy = sy + row_pick[rj];
                    uint32_t raw;
                    if (!source_at(cx, cy, &raw)) continue;
                    s = conv(raw);
                    if (combine) {
                        // Only the part inside the source bitmap can add anything.
                        const int x0 = std::max(sx + col_first[ci], 0), y0 = std::max(sy + row_first[rj], 0);
                        const int x1 = std::min(sx + col_first[ci] + col_count[ci], src_w);
                        const int y1 = std::min(sy + row_first[rj] + row_count[rj], src_h);
                        for (int yy = y0; yy < y1; ++yy)
                            for (int xx = x0; xx < x1; ++xx) {
                                if ((xx == cx && yy == cy) || !source_at(xx, yy, &raw)) continue;
                                uint32_t v = conv(raw);
                                s = mode == BLACKONWHITE ? (s & v) : (s | v);
                            }
                    }
                }
                uint32_t pv = pat.solid;
                if (use_pat && pat.patterned) {
                    const size_t at = pat.pat_at(py, tx - p.origin.x);
                    if (pat.pat_gap(at)) continue;
                    pv = pat.pat[at];
                }
                uint32_t dv = surface_get(d, tx, ty);
                surface_put(d, tx, ty, rop3_apply(code, pv, s, dv) & vmask);
            }
        }
    }
    painter_end(p, target);
    return true;
}

} // namespace win::gdi

namespace win {

using namespace gdi;

namespace {

// A logical rectangle of a DC as device coordinates: origin and signed size.
void device_box(const DC& dc, int x, int y, int w, int h, int* dx, int* dy, int* dw, int* dh) {
    POINT a = lp_to_dp(dc.st, x, y), b = lp_to_dp(dc.st, x + w, y + h);
    *dx = a.x;
    *dy = a.y;
    *dw = b.x - a.x;
    *dh = b.y - a.y;
}

BOOL stretch(HDC hdest, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
    DC* d = dc_get(hdest);
    if (!d) return FALSE;
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    int dx, dy, dw, dh;
    device_box(*d, x, y, w, h, &dx, &dy, &dw, &dh);
    BlitSource src;
    Surface s;
    int ssx = 0, ssy = 0, ssw = dw, ssh = dh;
    if (rop3_uses_source(code)) {
        DC* sdc = dc_get(hsrc);
        if (!sdc || !dc_surface(*sdc, &s)) return FALSE;
        device_box(*sdc, sx, sy, sw, sh, &ssx, &ssy, &ssw, &ssh);
        POINT o = dc_origin(*sdc);
        ssx += o.x;
        ssy += o.y;
        src.surface = &s;
        src.src_bk = sdc->st.bk;
    }
    return blit(*d, dx, dy, dw, dh, src, ssx, ssy, ssw, ssh, rop) ? TRUE : FALSE;
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return stretch(dest, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    return stretch(dest, x, y, w, h, src, sx, sy, sw, sh, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    if (rop3_uses_source(code)) return FALSE;
    return stretch(hdc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_rgn, RECT* update) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    Surface s;
    if (!dc_surface(*dc, &s)) return FALSE;
    RECT area;
    if (scroll) {
        area = *scroll;
    } else {
        GetClipBox(hdc, &area);
    }
    RECT lim = clip ? *clip : area;
    RECT moved = area;
    OffsetRect(&moved, dx, dy);
    RECT target;
    IntersectRect(&target, &moved, &lim);
    int saved = SaveDC(hdc);
    IntersectClipRect(hdc, lim.left, lim.top, lim.right, lim.bottom);
    if (!IsRectEmpty(&target))
        BitBlt(hdc, target.left, target.top, target.right - target.left, target.bottom - target.top, hdc,
               target.left - dx, target.top - dy, SRCCOPY);
    RestoreDC(hdc, saved);
    // What was uncovered inside the clip: the clip area less the moved part.
    Region exposed = region_combine(region_rect(lim), region_rect(target), RGN_DIFF);
    exposed = region_combine(exposed, region_rect(area), RGN_AND);
    if (Region* r = region_get(update_rgn)) *r = exposed;
    if (update) *update = region_box(exposed);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DC* dc = dc_get(hdc);
    if (!dc) return nullptr;
    int bpp = screen().bits_per_pixel;
    bool mono = false;
    if (dc->kind == DcKind::memory) {
        Bitmap* b = bitmap_get(dc->st.bitmap);
        if (b && b->surface.mono) {
            bpp = 1;
            mono = true;
        } else if (b) {
            bpp = b->surface.bpp;
        }
    }
    auto bm = bitmap_make(std::max(1, width), std::max(1, height), bpp, true);
    if (!bm) return nullptr;
    bm->surface.mono = mono;
    return bitmap_add(std::move(bm));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    if (planes != 1 || (bpp != 1 && bpp != 8 && bpp != 32 && bpp != 16 && bpp != 24 && bpp != 4)) return nullptr;
    auto bm = bitmap_make(width, height, static_cast<int>(bpp), true);
    if (!bm) return nullptr;
    bm->surface.mono = bpp == 1;
    // Index bitmaps show the system palette on the 8-bit screen, standard colours otherwise.
    if (bpp == 8 && screen().bits_per_pixel == 8) {
        std::copy(screen().palette, screen().palette + 256, bm->colors.begin());
    } else if (bpp == 4 || bpp == 8) {
        std::vector<COLORREF> t = dib_reduction_table(static_cast<int>(bpp));
        std::copy(t.begin(), t.end(), bm->colors.begin());
    }
    if (bits) {
        // Device bitmap rows are padded to 16 bits.
        size_t src_stride = ((static_cast<size_t>(width) * bpp + 15) / 16) * 2;
        size_t copy = (static_cast<size_t>(width) * bpp + 7) / 8;
        const uint8_t* in = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) std::memcpy(bm->surface.row(y), in + src_stride * y, copy);
    }
    return bitmap_add(std::move(bm));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits) {
    Bitmap* bm = bitmap_get(bitmap);
    if (!bm || !bits || size <= 0) return 0;
    const Surface& s = bm->surface;
    const size_t stride = ((static_cast<size_t>(s.width) * s.bpp + 15) / 16) * 2;
    const size_t row = (static_cast<size_t>(s.width) * s.bpp + 7) / 8;
    auto* out = static_cast<uint8_t*>(bits);
    size_t copied = 0;
    for (int y = 0; y < s.height && copied < static_cast<size_t>(size); ++y) {
        const size_t n = std::min(stride, static_cast<size_t>(size) - copied);
        std::memset(out + copied, 0, n);
        std::memcpy(out + copied, bm->surface.row(y), std::min(n, row));
        copied += n;
    }
    return static_cast<LONG>(copied);
}

} // namespace win
