// The painting core (spans and coverage masks through the clip) and the shapes, with
// the coverage rules of the system: right and bottom edges are left out, a line leaves
// out its last pixel, a rectangle drawn without a pen is one pixel smaller, and pens
// wider than a pixel are centred on the outline with round ends and joins.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace win::gdi {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr LONG kCoordLimit = 1 << 24;

LONG clamp_coord(LONG v) { return std::clamp<LONG>(v, -kCoordLimit, kCoordLimit); }

} // namespace

void Mask::init(int x, int y, int width, int height) {
    x0 = x;
    y0 = y;
    w = std::max(0, width);
    h = std::max(0, height);
    bits.assign(static_cast<size_t>(w) * h, 0);
}

void Mask::span(int y, int xa, int xb) {
    if (y < y0 || y >= y0 + h) return;
    xa = std::max(xa, x0);
    xb = std::min(xb, x0 + w);
    for (int x = xa; x < xb; ++x) bits[static_cast<size_t>(y - y0) * w + (x - x0)] = 1;
}

Paint paint_pen(DC& dc, const Surface& s) {
    Paint p;
    Pen* pen = pen_get(dc.st.pen);
    if (!pen || pen->style == PS_NULL) {
        p.none = true;
        return p;
    }
    p.solid = dc_color_value(dc, s, pen->color);
    p.rop2 = dc.st.rop2;
    return p;
}

Paint paint_brush(DC& dc, const Surface& s, HBRUSH hbrush) {
    Paint p;
    p.rop2 = dc.st.rop2;
    p.org = dc.st.brush_org;
    Brush* b = brush_get(hbrush);
    if (!b || b->style == BS_NULL) {
        p.none = true;
        return p;
    }
    if (b->style == BS_SOLID) {
        p.solid = dc_color_value(dc, s, b->color);
        return p;
    }
    p.patterned = true;
    uint32_t fg = dc_color_value(dc, s, b->style == BS_HATCHED ? b->color : dc.st.text);
    uint32_t bg = dc_color_value(dc, s, dc.st.bk);
    p.pat_w = b->pat_w;
    p.pat_h = b->pat_h;
    const size_t n = static_cast<size_t>(b->pat_w) * static_cast<size_t>(b->pat_h);
    p.pat.resize(n);
    if (b->style == BS_HATCHED && dc.st.bk_mode == TRANSPARENT) p.pat_skip.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (b->style == BS_HATCHED) {
            p.pat[i] = b->pattern_bits[i] ? fg : bg;
            if (!p.pat_skip.empty()) p.pat_skip[i] = !b->pattern_bits[i];
        } else if (b->mono_pattern) {
            // A monochrome pattern's 0 bits take the text colour, its 1 bits the background.
            p.pat[i] = b->pattern_bits[i] ? bg : fg;
        } else {
            // Neighbouring pixels mostly share a colour: each run is converted once.
            if (i == 0 || b->pattern[i] != b->pattern[i - 1]) p.pat[i] = dc_color_value(dc, s, b->pattern[i]);
            else p.pat[i] = p.pat[i - 1];
        }
    }
    return p;
}

bool painter_begin(Painter& p, DC& dc) {
    p.dc = &dc;
    p.ok = dc_surface(dc, &p.s);
    if (!p.ok) return false;
    p.origin = dc_origin(dc);
    p.clip = dc_clip(dc);
    const std::vector<RECT>& rects = p.clip.rects;
    p.banded = std::adjacent_find(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) {
                   return !(a.top == b.top && a.bottom == b.bottom) && a.bottom > b.top;
               }) == rects.end();
    return true;
}

namespace {

// Grows the bounds by the pixels [a, b) of row y.
void add_span(RECT& bounds, int a, int b, int y) {
    if (bounds.left >= bounds.right) {
        bounds = RECT{a, y, b, y + 1};
        return;
    }
    bounds.left = std::min<LONG>(bounds.left, a);
    bounds.right = std::max<LONG>(bounds.right, b);
    bounds.top = std::min<LONG>(bounds.top, y);
    bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
}

bool solid_copy32(const Painter& p, const Paint& paint) {
    return !paint.patterned && paint.rop2 == R2_COPYPEN && p.s.bpp == 32;
}

// Stores a 32-bit value over the pixels [a, b) of the rows [top, bottom): the pixel's four
// bytes as they lie in the row, four pixels at a time (the compiler leaves a loop of
// single pixels as it is).
void fill_rows32(const Surface& s, int a, int b, int top, int bottom, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), 0};
    uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    using Pixels4 = uint32_t __attribute__((vector_size(16)));
    const Pixels4 four = {pixel, pixel, pixel, pixel};
    for (int y = top; y < bottom; ++y) {
        uint8_t* at = s.row(y) + static_cast<size_t>(a) * 4;
        int x = a;
        for (; x + 4 <= b; x += 4, at += 16) std::memcpy(at, &four, 16);
        for (; x < b; ++x, at += 4) std::memcpy(at, &pixel, 4);
    }
}

} // namespace

void painter_fill(Painter& p, int y0, int y1, int x0, int x1, const Paint& paint) {
    if (!p.ok || paint.none || y0 >= y1 || x0 >= x1) return;
    if (!solid_copy32(p, paint)) {
        for (int y = y0; y < y1; ++y) painter_span(p, y, x0, x1, paint);
        return;
    }
    // The clip's rects do not overlap: each takes its part of the box at once, every row
    // of the part stored as painter_span stores it.
    const int left = x0 + p.origin.x, right = x1 + p.origin.x, top = y0 + p.origin.y, bottom = y1 + p.origin.y;
    const uint32_t v = paint.solid & value_mask(p.s.bpp);
    for (const RECT& r : p.clip.rects) {
        const int a = std::max<int>(left, r.left), b = std::min<int>(right, r.right);
        const int t = std::max<int>(top, r.top), u = std::min<int>(bottom, r.bottom);
        if (a >= b || t >= u) continue;
        add_span(p.spans, a, b, t);
        add_span(p.spans, a, b, u - 1);
        fill_rows32(p.s, a, b, t, u, v);
    }
}

void painter_span(Painter& p, int y, int x0, int x1, const Paint& paint) {
    if (!p.ok || paint.none) return;
    int sy = y + p.origin.y;
    uint32_t vmask = value_mask(p.s.bpp);
    const std::vector<RECT>& rects = p.clip.rects;
    // In bands, the rects that cross the row are those from the first that ends below it
    // until one starts below it.
    auto first = p.banded ? std::partition_point(rects.begin(), rects.end(), [sy](const RECT& r) { return r.bottom <= sy; })
                          : rects.begin();
    for (auto at = first; at != rects.end(); ++at) {
        const RECT& r = *at;
        if (p.banded && r.top > sy) break;
        if (sy < r.top || sy >= r.bottom) continue;
        int a = std::max<int>(x0 + p.origin.x, r.left), b = std::min<int>(x1 + p.origin.x, r.right);
        if (a >= b) continue;
        add_span(p.spans, a, b, sy);
        if (solid_copy32(p, paint)) {
            fill_rows32(p.s, a, b, sy, sy + 1, paint.solid & vmask);
            continue;
        }
        const int py = paint.patterned ? paint.pat_row(y) : 0;
        for (int x = a; x < b; ++x) {
            uint32_t v = paint.solid;
            if (paint.patterned) {
                const size_t at = paint.pat_at(py, x - p.origin.x);
                if (paint.pat_gap(at)) continue;
                v = paint.pat[at];
            }
            uint32_t d = surface_get(p.s, x, sy);
            surface_put(p.s, x, sy, rop2_apply(paint.rop2, v, d) & vmask);
        }
    }
}

void painter_mask(Painter& p, const Mask& m, const Paint& paint) {
    for (int y = 0; y < m.h; ++y) {
        const uint8_t* row = m.bits.data() + static_cast<size_t>(y) * m.w;
        int x = 0;
        while (x < m.w) {
            while (x < m.w && !row[x]) ++x;
            int start = x;
            while (x < m.w && row[x]) ++x;
            if (x > start) painter_span(p, m.y0 + y, m.x0 + start, m.x0 + x, paint);
        }
    }
}

void painter_end(Painter& p) {
    if (p.ok) painter_end(p, region_box(p.clip));
}

void painter_end(Painter& p, const RECT& bounds) {
    if (!p.ok) return;
    const RECT clip = region_box(p.clip);
    const RECT r{std::max(bounds.left, clip.left), std::max(bounds.top, clip.top), std::min(bounds.right, clip.right),
                 std::min(bounds.bottom, clip.bottom)};
    if (r.left < r.right && r.top < r.bottom) dc_touched(*p.dc, r);
}

} // namespace win::gdi

namespace win {

using namespace gdi;

namespace {

// The clip box in device coordinates.
RECT clip_window(const Painter& p) {
    RECT c = region_box(p.clip);
    return RECT{c.left - p.origin.x, c.top - p.origin.y, c.right - p.origin.x, c.bottom - p.origin.y};
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    return r;
}

RECT grown(const RECT& r, int by) {
    auto g = [](LONG v, int d) {
        return static_cast<LONG>(std::clamp<long long>(static_cast<long long>(v) + d, -2LL * kCoordLimit,
                                                       2LL * kCoordLimit));
    };
    return RECT{g(r.left, -by), g(r.top, -by), g(r.right, by), g(r.bottom, by)};
}

// The device-coordinate box a mask needs: what is wanted within the clip box.
void mask_for(Mask& m, const Painter& p, RECT want) {
    RECT r = intersect(want, clip_window(p));
    m.init(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// --- pixels as spans of rows ---------------------------------------------------------------

struct Span {
    int a, b;  // columns [a, b)
};
using SpanRow = std::vector<Span>;

// A set of pixels as spans per row, kept within a window of rows and columns. Adding a
// span that touches the row's last span widens it, so that strokes build few spans;
// finish() sorts and merges every row.
struct Rows {
    RECT window{0, 0, 0, 0};
    std::vector<SpanRow> rows;

    void init(const RECT& w) {
        window = w;
        rows.assign(static_cast<size_t>(std::max<LONG>(0, w.bottom - w.top)), SpanRow{});
    }
    bool has_row(long long y) const { return y >= window.top && y < window.bottom; }
    SpanRow& at(long long y) { return rows[static_cast<size_t>(y - window.top)]; }
    const SpanRow* find(long long y) const { return has_row(y) ? &rows[static_cast<size_t>(y - window.top)] : nullptr; }
    void add(long long y, long long a, long long b) {
        if (!has_row(y)) return;
        a = std::max<long long>(a, window.left);
        b = std::min<long long>(b, window.right);
        if (a >= b) return;
        SpanRow& r = at(y);
        if (!r.empty() && a <= r.back().b && b >= r.back().a) {
            r.back().a = std::min(r.back().a, static_cast<int>(a));
            r.back().b = std::max(r.back().b, static_cast<int>(b));
            return;
        }
        r.push_back(Span{static_cast<int>(a), static_cast<int>(b)});
    }
    void finish() {
        for (SpanRow& r : rows) {
            if (r.size() < 2) continue;
            std::sort(r.begin(), r.end(), [](const Span& l, const Span& s) { return l.a < s.a; });
            size_t n = 0;
            for (size_t i = 1; i < r.size(); ++i) {
                if (r[i].a <= r[n].b) r[n].b = std::max(r[n].b, r[i].b);
                else r[++n] = r[i];
            }
            r.resize(n + 1);
        }
    }
};

// Spans of a row that are in `a` and not in `b` (both sorted and merged), into `out`
// (not `a`), whose room is used again.
void subtract_into(const SpanRow& a, const SpanRow* b, SpanRow& out) {
    if (!b || b->empty()) {
        out = a;
        return;
    }
    out.clear();
    size_t j = 0;
    for (Span s : a) {
        int x = s.a;
        while (j < b->size() && (*b)[j].b <= x) ++j;
        for (size_t k = j; k < b->size() && (*b)[k].a < s.b; ++k) {
            if ((*b)[k].a > x) out.push_back(Span{x, (*b)[k].a});
            x = std::max(x, (*b)[k].b);
        }
        if (x < s.b) out.push_back(Span{x, s.b});
    }
}

SpanRow subtract(const SpanRow& a, const SpanRow* b) {
    SpanRow out;
    subtract_into(a, b, out);
    return out;
}

// Spans of a row that are in both `a` and `b`, into `out` (not `a`), whose room is used
// again.
void intersect_into(const SpanRow& a, const SpanRow* b, SpanRow& out) {
    out.clear();
    if (!b) return;
    size_t j = 0;
    for (Span s : a)
        for (size_t k = j; k < b->size() && (*b)[k].a < s.b; ++k) {
            int x0 = std::max(s.a, (*b)[k].a), x1 = std::min(s.b, (*b)[k].b);
            if (x0 < x1) out.push_back(Span{x0, x1});
            if ((*b)[k].b <= s.b) j = k + 1;
        }
}

void paint_rows(Painter& p, const Rows& r, const Paint& paint) {
    for (size_t i = 0; i < r.rows.size(); ++i)
        for (const Span& s : r.rows[i]) painter_span(p, r.window.top + static_cast<int>(i), s.a, s.b, paint);
}

// --- ellipses ---------------------------------------------------------------------------

// The columns [*a, *b) of row j of the ellipse inscribed in a w x h box, relative to the
// box. The outline is the ellipse through the centres of the box's outer pixels, drawn
// on the pixel nearest it in each column where it is flatter than a diagonal and in each
// row where it is steeper, going inward when the ellipse passes within 1/20 of a pixel
// of the middle between two; the ellipse covers its outline and what lies between.
bool ellipse_row(long long w, long long h, long long j, long long* a, long long* b) {
    if (w <= 0 || h <= 0 || j < 0 || j >= h) return false;
    if (w <= 2 || h <= 2) {
        *a = 0;
        *b = w;
        return true;
    }
    constexpr double kInward = 0.05;
    double ra = (w - 1) / 2.0, rb = (h - 1) / 2.0;
    double y_off = std::fabs(static_cast<double>(j) - rb);
    auto curve_y = [&](double x) { return rb * std::sqrt(std::max(0.0, 1 - (x / ra) * (x / ra))); };
    auto column_row = [&](double x) { return std::ceil(curve_y(x) - kInward + rb - 0.5) - rb; };
    // Columns stand at offsets with the fraction of ra; the flat part ends at the diagonal.
    double frac = ra - std::floor(ra);
    double flat_end = ra * ra / std::sqrt(ra * ra + rb * rb);
    auto flat = [&](double x) { return x <= flat_end && curve_y(x) > 0; };
    auto reaches = [&](double x) { return flat(x) && column_row(x) >= y_off - 1e-9; };
    double best = -1;
    double t = y_off - 0.5 + kInward;
    double reach = t > 0 ? ra * std::sqrt(std::max(0.0, 1 - (t / rb) * (t / rb))) : ra;
    double m = std::floor(std::min(reach, flat_end) - frac) + frac;
    while (m >= 0 && !reaches(m)) m -= 1;
    while (m + 1 <= ra && reaches(m + 1)) m += 1;
    if (m >= 0 && reaches(m) && std::fabs(column_row(m) - y_off) < 1e-9) best = m;
    double x = ra * std::sqrt(std::max(0.0, 1 - (y_off / rb) * (y_off / rb)));
    if (x > 0 && ra * ra * y_off <= rb * rb * x) best = std::max(best, std::ceil(x - kInward + ra - 0.5) - ra);
    // A row next to where the ellipse turns from flat to steep can lie beyond the last
    // flat column's pixel and still be flatter than a diagonal: it takes the pixel
    // nearest the ellipse in it, as a steep row does (the innermost column at least).
    if (best < 0) best = std::max(frac, std::ceil(x - kInward + ra - 0.5) - ra);
    *a = std::llround(ra - best);
    *b = std::llround(ra + best) + 1;
    return true;
}

// The first column of each row of the top half of an ellipse ew x eh: stepped in integers
// as elliptic regions are, or for ellipses too large for that, the column of the pixel
// nearest the curve.
struct EllipseInsets {
    long long w = 0, h = 0;
    std::vector<long long> steps;

    EllipseInsets(long long width, long long height) : w(width), h(height) {
        if (w > 2 && h > 2 && w <= kEllipseStepLimit && h <= kEllipseStepLimit) steps = ellipse_insets(w, h);
    }
    long long at(long long k) const {
        if (!steps.empty()) return steps[static_cast<size_t>(k)];
        long long a = 0, b = 0;
        ellipse_row(w, h, k, &a, &b);
        return a;
    }
};

// The pixels of a box [l, r) x [t, b) with corner ellipses of ew x eh (the whole box for
// an ellipse, none for a rectangle), over the rows and columns of the set's window. Corners
// two pixels or less wide or high leave the box square.
void round_region(Rows& out, const RECT& box, long long ew, long long eh) {
    long long w = static_cast<long long>(box.right) - box.left, h = static_cast<long long>(box.bottom) - box.top;
    if (w <= 0 || h <= 0) return;
    ew = std::min(std::max(0LL, ew), w);
    eh = std::min(std::max(0LL, eh), h);
    bool corners = ew > 2 && eh > 2;
    EllipseInsets inset(corners ? ew : 0, corners ? eh : 0);
    long long half = corners ? eh / 2 : 0;
    long long y0 = std::max<long long>(box.top, out.window.top), y1 = std::min<long long>(box.bottom, out.window.bottom);
    for (long long y = y0; y < y1; ++y) {
        long long j = y - box.top;
        long long k = j < half ? j : (j >= h - half ? h - 1 - j : -1);
        if (k < 0) out.add(y, box.left, box.right);
        else out.add(y, box.left + inset.at(k), box.right - inset.at(k));
    }
}

// The pixels of a region with a neighbour outside it, left, right, above or below: the
// outline that a one-pixel pen draws around it.
void region_outline(const Rows& region, Rows& out) {
    // The rows in between are kept from row to row: a shape's outline is drawn often.
    SpanRow shrunk, above, inner, edge;
    for (LONG y = region.window.top; y < region.window.bottom; ++y) {
        const SpanRow& row = *region.find(y);
        shrunk.clear();
        for (Span s : row)
            if (s.b - s.a > 2) shrunk.push_back(Span{s.a + 1, s.b - 1});
        intersect_into(shrunk, region.find(y - 1), above);
        intersect_into(above, region.find(y + 1), inner);
        subtract_into(row, &inner, edge);
        for (Span s : edge) out.add(y, s.a, s.b);
    }
}

// --- pens -------------------------------------------------------------------------------

// The widest pen drawn: beyond it a pen covers every surface it comes near anyway.
constexpr int kPenLimit = 8192;

int pen_width(const DC& dc) {
    const Pen* pen = pen_get(dc.st.pen);
    // Width 0 is one pixel at every scale; other widths are logical lengths.
    if (!pen || pen->width <= 0) return 1;
    return std::clamp(mapped_width(dc.st, pen->width), 1, kPenLimit);
}

bool has_pen(const DC& dc) {
    const Pen* pen = pen_get(dc.st.pen);
    return pen && pen->style != PS_NULL;
}

// The on-off lengths of the cosmetic pen styles, in pixels.
const std::vector<int>& style_pattern(UINT style) {
    static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6},
        dashdotdot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashdot;
    case PS_DASHDOTDOT: return dashdotdot;
    default: return solid;
    }
}

// The round tip of a pen w pixels wide: the ellipse of a w x w box around the pixel it
// stands on, w / 2 pixels to its left and above.
struct PenTip {
    long long w = 1;
    long long lo = 0, hi = 0;  // rows and columns -lo..hi around the pixel
    std::vector<Span> spans;  // columns of each row, relative to the pixel

    void init(long long width) {
        w = width;
        lo = w / 2;
        hi = w - 1 - lo;
        spans.clear();
        for (long long j = 0; j < w; ++j) spans.push_back(compute(j));
    }
    Span compute(long long j) const {
        long long a = 0, b = 0;
        if (!ellipse_row(w, w, j, &a, &b)) return Span{0, 0};
        return Span{static_cast<int>(a - lo), static_cast<int>(b - lo)};
    }
    Span row(long long dy) const { return spans[static_cast<size_t>(dy + lo)]; }
};

// num / den rounded up, den > 0.
long long ceil_div(long long num, long long den) { return num >= 0 ? (num + den - 1) / den : -((-num) / den); }

// The first index in [lo, hi) where a predicate that turns from false to true holds (hi
// when it never does).
template <typename Pred>
long long first_true(long long lo, long long hi, Pred pred) {
    while (lo < hi) {
        long long mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Strokes lines and outlines into pen and gap pixels (gaps of styled pens), keeping the
// style's phase across the pieces of one call. Only what can reach the window of the
// pen set is visited, so the cost follows the pixels drawn.
struct Stroker {
    Rows* pen = nullptr;
    Rows* gap = nullptr;
    PenTip tip;
    const std::vector<int>* pattern = nullptr;
    long long phase = 0;

    bool phase_on(long long k) const {
        if (!pattern || pattern->empty()) return true;
        long long total = 0;
        for (int v : *pattern) total += v;
        k %= total;
        for (size_t i = 0; i < pattern->size(); ++i) {
            if (k < (*pattern)[i]) return i % 2 == 0;
            k -= (*pattern)[i];
        }
        return true;
    }

    void dot(long long x, long long y, bool on) {
        Rows* into = on ? pen : gap;
        if (tip.w <= 1) {
            into->add(y, x, x + 1);
            return;
        }
        long long d0 = std::max(-tip.lo, static_cast<long long>(into->window.top) - y);
        long long d1 = std::min(tip.hi, static_cast<long long>(into->window.bottom) - 1 - y);
        for (long long dy = d0; dy <= d1; ++dy) {
            Span s = tip.row(dy);
            into->add(y + dy, x + s.a, x + s.b);
        }
    }

    // A line from a to b. A one-pixel pen draws the pixel nearest the line in each column
    // (row) of its longer axis, the lower (left) one where the line passes half-way
    // between two, and leaves out the last pixel. A wider pen draws its round tip on both
    // ends and its band between them.
    void line(POINT a, POINT b) {
        if (tip.w > 1) {
            dot(a.x, a.y, true);
            dot(b.x, b.y, true);
            band(a, b);
            return;
        }
        long long x0 = clamp_coord(a.x), y0 = clamp_coord(a.y), x1 = clamp_coord(b.x), y1 = clamp_coord(b.y);
        long long dx = x1 - x0, dy = y1 - y0;
        bool x_major = std::llabs(dx) >= std::llabs(dy);
        long long n = x_major ? std::llabs(dx) : std::llabs(dy);
        long long major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
        long long minor_d = x_major ? dy : dx;
        long long minor0 = x_major ? y0 : x0;
        auto major_at = [&](long long i) { return (x_major ? x0 : y0) + major_step * i; };
        // The nearest pixel with ties going down: ceil((2 i d - n) / 2n).
        auto minor_at = [&](long long i) { return n == 0 ? minor0 : minor0 + ceil_div(2 * i * minor_d - n, 2 * n); };
        // The steps whose pixels lie in the window: both coordinates are monotonic.
        const RECT& win = pen->window;
        long long i0 = 0, i1 = n;
        auto limit = [&](auto coord, long long lo_c, long long hi_c, bool rising) {
            if (rising) {
                i0 = std::max(i0, first_true(0, n, [&](long long i) { return coord(i) >= lo_c; }));
                i1 = std::min(i1, first_true(0, n, [&](long long i) { return coord(i) > hi_c; }));
            } else {
                i0 = std::max(i0, first_true(0, n, [&](long long i) { return coord(i) <= hi_c; }));
                i1 = std::min(i1, first_true(0, n, [&](long long i) { return coord(i) < lo_c; }));
            }
        };
        auto xs = [&](long long i) { return x_major ? major_at(i) : minor_at(i); };
        auto ys = [&](long long i) { return x_major ? minor_at(i) : major_at(i); };
        limit(xs, win.left, win.right - 1, x_major ? major_step > 0 : dx >= 0);
        limit(ys, win.top, win.bottom - 1, x_major ? dy >= 0 : major_step > 0);
        for (long long i = i0; i < i1; ++i) dot(xs(i), ys(i), phase_on(phase + i));
        phase += n;
    }

    // The band of a wide pen between a and b: a four-cornered polygon with two sides along
    // the line, filled as polygons are (left and top edges in, right and bottom edges out).
    // Its corners stand off each end by the half-width normal of the line rounded to whole
    // pixels. A level or upright band is as wide as the pen: on the side the normal points
    // right (down, for a level line) rounded away from the line, on the other side to the
    // nearest pixel, halves going up or left. A slanted band reaches past its exact edges:
    // on the normal's side to the next whole pixel beyond it, on the other side to the
    // nearest pixel, halves away from the line. The pen's tip at both ends rounds them.
    void band(POINT a, POINT b) {
        long long x0 = clamp_coord(a.x), y0 = clamp_coord(a.y), x1 = clamp_coord(b.x), y1 = clamp_coord(b.y);
        long long dx = x1 - x0, dy = y1 - y0;
        if (dx == 0 && dy == 0) return;
        long long nx = -dy, ny = dx;
        if (nx < 0 || (nx == 0 && ny < 0)) {
            nx = -nx;
            ny = -ny;
        }
        // n w / 2|d| per axis: the products and the length are exact in doubles, so a
        // normal that ends on a whole or half pixel is rounded as it lies.
        double twice_len = 2 * std::sqrt(static_cast<double>(dx * dx + dy * dy));
        auto normal = [&](long long v) { return static_cast<double>(v) * static_cast<double>(tip.w) / twice_len; };
        bool slanted = nx != 0 && ny != 0;
        auto away = [slanted](double v) {
            if (!slanted) return static_cast<long long>(std::ceil(v));
            return static_cast<long long>(v > 0 ? std::floor(v) + 1 : std::ceil(v) - 1);
        };
        auto nearest = [slanted](double v) {
            return static_cast<long long>(slanted ? std::round(v) : std::floor(v + 0.5));
        };
        long long ax = away(normal(nx)), ay = away(normal(ny));
        long long bx = nearest(-normal(nx)), by = nearest(-normal(ny));
        const long long qx[4] = {x0 + ax, x1 + ax, x1 + bx, x0 + bx};
        const long long qy[4] = {y0 + ay, y1 + ay, y1 + by, y0 + by};
        long long top = std::min({qy[0], qy[1], qy[2], qy[3]}), bottom = std::max({qy[0], qy[1], qy[2], qy[3]});
        long long row0 = std::max<long long>(top, pen->window.top);
        long long row1 = std::min<long long>(bottom, pen->window.bottom);
        for (long long y = row0; y < row1; ++y) {
            // The polygon is convex: the row runs from its first crossing, rounded up, to
            // its last, rounded up.
            long long from = 0, to = 0;
            bool any = false;
            for (int i = 0; i < 4; ++i) {
                long long ex = qx[i], ey = qy[i], fx = qx[(i + 1) % 4], fy = qy[(i + 1) % 4];
                if (ey == fy || y < std::min(ey, fy) || y >= std::max(ey, fy)) continue;
                long long x = fy > ey ? ex + ceil_div((y - ey) * (fx - ex), fy - ey)
                                      : ex + ceil_div((y - ey) * (ex - fx), ey - fy);
                from = any ? std::min(from, x) : x;
                to = any ? std::max(to, x) : x;
                any = true;
            }
            if (any) pen->add(y, from, to);
        }
    }

    // A wide pen along a path of pixels, as along a polyline through them: its tip on
    // every pixel and its band between neighbours (the last and the first too when the
    // path is closed). Pixels further apart, where the path leaves the window, are not
    // joined.
    void path(const std::vector<POINT>& pts, bool closed) {
        for (size_t i = 0; i < pts.size(); ++i) {
            dot(pts[i].x, pts[i].y, true);
            if (i + 1 == pts.size() && (!closed || pts.size() < 3)) break;
            const POINT& q = pts[(i + 1) % pts.size()];
            if (std::labs(q.x - pts[i].x) <= 1 && std::labs(q.y - pts[i].y) <= 1) band(pts[i], q);
        }
    }

    // Outline pixels in drawing order.
    void pixels(const std::vector<POINT>& pts) {
        for (const POINT& q : pts) dot(q.x, q.y, phase_on(phase++));
    }
};

// The pen and gap sets of a stroke over the clip window, with a stroker for them.
struct Stroke {
    Rows pen, gap;
    Stroker st;
};

void stroke_begin(Stroke& k, DC& dc, const Painter& p, RECT want) {
    int w = pen_width(dc);
    RECT win = intersect(grown(want, w), clip_window(p));
    k.pen.init(win);
    k.gap.init(win);
    k.st.pen = &k.pen;
    k.st.gap = &k.gap;
    k.st.tip.init(w);
    const Pen* pen = pen_get(dc.st.pen);
    k.st.pattern = pen && w <= 1 ? &style_pattern(pen->style) : nullptr;
}

// Paints a stroke: the gaps of a styled pen take the background colour when the
// background mode is opaque.
void stroke_paint(Painter& p, DC& dc, Stroke& k) {
    k.pen.finish();
    k.gap.finish();
    Paint pp = paint_pen(dc, p.s);
    paint_rows(p, k.pen, pp);
    if (dc.st.bk_mode == OPAQUE && !pp.none) {
        Paint g = pp;
        g.solid = dc_color_value(dc, p.s, dc.st.bk);
        paint_rows(p, k.gap, g);
    }
}

RECT points_box(const std::vector<POINT>& pts) {
    RECT r{kCoordLimit, kCoordLimit, -kCoordLimit, -kCoordLimit};
    for (const POINT& q : pts) {
        r.left = std::min(r.left, clamp_coord(q.x));
        r.top = std::min(r.top, clamp_coord(q.y));
        r.right = std::max(r.right, clamp_coord(q.x));
        r.bottom = std::max(r.bottom, clamp_coord(q.y));
    }
    return RECT{r.left, r.top, r.right + 1, r.bottom + 1};
}

BOOL stroke_points(DC& dc, const std::vector<POINT>& pts) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    if (has_pen(dc) && pts.size() >= 2) {
        Stroke k;
        stroke_begin(k, dc, p, points_box(pts));
        for (size_t i = 0; i + 1 < pts.size(); ++i) k.st.line(pts[i], pts[i + 1]);
        stroke_paint(p, dc, k);
    }
    painter_end(p, p.spans);
    return TRUE;
}

std::vector<POINT> to_device(const DC& dc, const POINT* pts, int n) {
    std::vector<POINT> out;
    for (int i = 0; i < n; ++i) out.push_back(lp_to_dp(dc.st, pts[i].x, pts[i].y));
    return out;
}

// Fills polygons into a mask over the mask's rows.
void fill_polygons(Mask& m, const std::vector<std::vector<POINT>>& polys, int mode) {
    polygon_spans(polys, mode, m.y0, m.y0 + m.h, [&m](int y, int xa, int xb) { m.span(y, xa, xb); });
}

BOOL polygons(DC& dc, const std::vector<std::vector<POINT>>& polys) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    std::vector<POINT> all;
    for (const auto& poly : polys) all.insert(all.end(), poly.begin(), poly.end());
    if (all.empty()) return TRUE;
    RECT box = points_box(all);
    Mask fill;
    mask_for(fill, p, box);
    fill_polygons(fill, polys, dc.st.fill_mode);
    painter_mask(p, fill, paint_brush(dc, p.s, dc.st.brush));
    if (has_pen(dc)) {
        Stroke k;
        stroke_begin(k, dc, p, box);
        for (const auto& poly : polys) {
            if (poly.size() < 2) continue;
            for (size_t i = 0; i < poly.size(); ++i) k.st.line(poly[i], poly[(i + 1) % poly.size()]);
        }
        stroke_paint(p, dc, k);
    }
    painter_end(p, p.spans);
    return TRUE;
}

// --- shapes -----------------------------------------------------------------------------

// The device box of a shape, and the box its outline runs on: an inside-frame pen keeps
// its whole width within the box.
struct ShapeBox {
    RECT dev;      // the normalised device rectangle
    RECT outline;  // the pixels the outline runs around
    int w = 1;
    bool pen = false;
    bool styled = false;
};

ShapeBox shape_box(DC& dc, int l, int t, int r, int b) {
    POINT a = lp_to_dp(dc.st, l, t), c = lp_to_dp(dc.st, r, b);
    ShapeBox s;
    s.dev = RECT{clamp_coord(std::min(a.x, c.x)), clamp_coord(std::min(a.y, c.y)), clamp_coord(std::max(a.x, c.x)),
                 clamp_coord(std::max(a.y, c.y))};
    s.pen = has_pen(dc);
    s.w = pen_width(dc);
    s.outline = s.dev;
    const Pen* pen = pen_get(dc.st.pen);
    if (s.pen && pen->style == PS_INSIDEFRAME && s.w > 1) {
        int lo = s.w / 2, hi = s.w - 1 - lo;
        s.outline = RECT{s.dev.left + lo, s.dev.top + lo, s.dev.right - hi, s.dev.bottom - hi};
    }
    s.styled = s.pen && s.w <= 1 && !style_pattern(pen->style).empty();
    return s;
}

// The window of rows a region needs so that its outline and the pen around it are right
// within the clip: the pen's reach and one pixel more.
RECT region_window(const Painter& p, const ShapeBox& s) {
    return intersect(grown(clip_window(p), s.w + 1), grown(s.dev, s.w + 1));
}

// The outline pixels of a region off the border of its window. Where the window cuts the
// region, the rows and columns beyond it are not known and pixels on the border can look
// like edges when they are not; a wide pen run through them would join the wrong
// neighbours. The border lies beyond the pen's reach of the clip, so nothing seen is lost.
std::vector<POINT> off_border(std::vector<POINT> pts, const RECT& window) {
    pts.erase(std::remove_if(pts.begin(), pts.end(),
                             [&](const POINT& q) {
                                 return q.x <= window.left || q.x >= window.right - 1 || q.y <= window.top ||
                                        q.y >= window.bottom - 1;
                             }),
              pts.end());
    return pts;
}

// Paints a shape whose region is `region`: the pen draws the outline and the brush fills
// the rest of the region. A one-pixel pen draws the region's edge pixels, styled pens in
// the order `order` gives them; a wider pen runs along the edge pixels in that order, all
// the way round.
template <typename Order>
void paint_region(Painter& p, DC& dc, const ShapeBox& s, Rows& region, Order order) {
    region.finish();
    Stroke k;
    if (s.pen) {
        stroke_begin(k, dc, p, s.dev);
        Rows edge;
        edge.init(region.window);
        region_outline(region, edge);
        edge.finish();
        if (k.st.tip.w > 1) {
            k.st.path(off_border(order(edge), region.window), true);
        } else if (s.styled) {
            k.st.pixels(order(edge));
        } else {
            for (size_t i = 0; i < edge.rows.size(); ++i)
                for (const Span& sp : edge.rows[i])
                    for (int x = sp.a; x < sp.b; ++x) k.st.dot(x, edge.window.top + static_cast<LONG>(i), true);
        }
        k.pen.finish();
        k.gap.finish();
    }
    Paint brush = paint_brush(dc, p.s, dc.st.brush);
    for (size_t i = 0; i < region.rows.size(); ++i) {
        LONG y = region.window.top + static_cast<LONG>(i);
        SpanRow inside = region.rows[i];
        if (s.pen) inside = subtract(subtract(inside, k.pen.find(y)), k.gap.find(y));
        for (const Span& sp : inside) painter_span(p, y, sp.a, sp.b, brush);
    }
    if (s.pen) stroke_paint(p, dc, k);
}

// Edge pixels in the order a styled pen draws them: counterclockwise around the box's
// centre, from the angle `start` (0: the rightmost pixel of the middle row).
std::vector<POINT> by_angle(const Rows& edge, const RECT& box, double start) {
    double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
    struct Item {
        double angle, dist;
        POINT at;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < edge.rows.size(); ++i)
        for (const Span& sp : edge.rows[i])
            for (int x = sp.a; x < sp.b; ++x) {
                LONG y = edge.window.top + static_cast<LONG>(i);
                double a = std::atan2(-(y - cy), x - cx) - start;
                while (a < 0) a += 2 * kPi;
                items.push_back(Item{a, std::hypot(x - cx, y - cy), POINT{x, y}});
            }
    std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) {
        return l.angle != r.angle ? l.angle < r.angle : l.dist > r.dist;
    });
    std::vector<POINT> out;
    for (const Item& it : items) out.push_back(it.at);
    return out;
}

BOOL round_shape(DC& dc, int l, int t, int r, int b, int ew, int eh, bool ellipse) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    ShapeBox s = shape_box(dc, l, t, r, b);
    const RECT& box = s.outline;
    long long cw = ellipse ? box.right - box.left : scale_x(dc.st, ew);
    long long ch = ellipse ? box.bottom - box.top : scale_y(dc.st, eh);
    Rows region;
    region.init(region_window(p, s));
    round_region(region, box, cw, ch);
    // A styled pen starts where the outline leaves the right side for the top right corner:
    // at the rightmost pixel of the middle row of an ellipse, at the first pixel past the
    // ray to the corner ellipse's middle row on the right edge of a round rectangle.
    double corner_y = box.top + std::min<long long>(ch, box.bottom - box.top) / 2.0 - 0.5;
    double start = std::atan2((box.top + box.bottom - 1) / 2.0 - corner_y, (box.right - box.left - 1) / 2.0);
    paint_region(p, dc, s, region, [&](const Rows& e) { return by_angle(e, box, start); });
    painter_end(p, p.spans);
    return TRUE;
}

enum class ArcKind { arc, pie, chord };

// The angle of a vector, counterclockwise on the screen, in [0, 2 pi).
double angle_of_vector(double dx, double dy) {
    double a = std::atan2(-dy, dx);
    return a < 0 ? a + 2 * kPi : a;
}

// Angles around an ellipse as its outline is stepped: each quadrant is stepped from the
// middle pixel on its side, so that a box of even width (height) measures the right half
// (bottom half) from the column (row) right of (below) the centre and the left (top) half
// from the one left of (above) it; a box of odd size measures both from its middle pixel.
// The rays run from the centre pixel of the box (the one Pie joins its rays at) through
// the points given. A pixel right on a ray counts as past it in the upper half of the box
// and as short of it in the lower half; the pixels at the left end of the middle rows count
// as past it in the direction the arc runs, and the right end of the middle row of a box of
// odd height as on it, in the arc whether the arc starts or ends there. Where two pixels of
// a quadrant's edge meet the axis at the same angle, the angle about the box's centre
// orders them.
struct ArcAngles {
    double pcx, pcy;  // the centre of the box in pixel coordinates
    POINT centre;     // the centre pixel the rays run from
    bool ccw;         // the direction the arc runs in
    double a0 = 0;    // the angle the arc starts at

    static double past(double a, double from) {
        a -= from;
        while (a < 0) a += 2 * kPi;
        while (a >= 2 * kPi) a -= 2 * kPi;
        return a;
    }
    double ray(POINT p) const {
        return angle_of_vector(static_cast<double>(p.x) - centre.x, static_cast<double>(p.y) - centre.y);
    }
    // The angle of a pixel as its quadrant is stepped.
    double stepped(double x, double y) const {
        constexpr double kTie = 1e-9;
        double qx = x > pcx ? std::ceil(pcx) : std::floor(pcx);
        double qy = y > pcy ? std::ceil(pcy) : std::floor(pcy);
        double a = angle_of_vector(x - qx, y - qy);
        if (a == kPi) {
            a += ccw ? kTie : -kTie;
        } else if (y > pcy) {
            a = (a == 0 ? 2 * kPi : a) - kTie;
        } else if (y < pcy) {
            a += kTie;
        }
        return a;
    }
    // How far the angle of a pixel about the box's centre lies from its stepped angle `a`:
    // the second key of its place on the arc, after how far `a` lies past the start. Only
    // the pixels within the arc need it.
    double offset(double x, double y, double a) const {
        double off = angle_of_vector(x - pcx, y - pcy) - a;
        while (off > kPi) off -= 2 * kPi;
        while (off <= -kPi) off += 2 * kPi;
        return off;
    }
};

// An ellipse's pixels and its outline over a window. Arcs, pies and chords rasterise the
// same ellipse over the same windows again and again (a pie that grows is redrawn in the
// same box from the same start point), so the last few are kept, each under the box and
// the window it was made from, all that it depends on.
struct EllipseOutline {
    bool made = false;
    RECT box{0, 0, 0, 0};
    Rows ellipse, edge;
    unsigned long long used = 0;
    // The angles of the outline's pixels, numbered row by row from `row_start` of each row,
    // as an arc of the box in the direction `ccw` takes them: each is taken once it is
    // wanted (NaN before) and then kept with the outline, as it depends only on the box
    // and the direction.
    std::vector<size_t> row_start;
    bool ccw = false;
    std::vector<double> turns, offsets;

    void direction(bool dir) {
        if (dir == ccw) return;
        ccw = dir;
        std::fill(turns.begin(), turns.end(), std::nan(""));
        std::fill(offsets.begin(), offsets.end(), std::nan(""));
    }
    double turn(const ArcAngles& an, size_t k, double x, double y) {
        if (std::isnan(turns[k])) turns[k] = an.stepped(x, y);
        return turns[k];
    }
    double offset(const ArcAngles& an, size_t k, double x, double y) {
        if (std::isnan(offsets[k])) offsets[k] = an.offset(x, y, turn(an, k, x, y));
        return offsets[k];
    }
};

EllipseOutline& ellipse_outline(const RECT& box, const RECT& window) {
    constexpr size_t kKept = 4;
    thread_local std::array<EllipseOutline, kKept> kept;
    thread_local unsigned long long uses = 0;
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EllipseOutline* least = &kept[0];
    for (EllipseOutline& e : kept) {
        if (e.made && same(e.box, box) && same(e.ellipse.window, window)) {
            e.used = ++uses;
            return e;
        }
        if (e.used < least->used) least = &e;
    }
    EllipseOutline& e = *least;
    e.made = true;
    e.box = box;
    e.used = ++uses;
    e.ellipse.init(window);
    round_region(e.ellipse, box, box.right - box.left, box.bottom - box.top);
    e.ellipse.finish();
    e.edge.init(window);
    region_outline(e.ellipse, e.edge);
    e.edge.finish();
    e.row_start.clear();
    size_t n = 0;
    for (const SpanRow& row : e.edge.rows) {
        e.row_start.push_back(n);
        for (const Span& sp : row) n += static_cast<size_t>(sp.b - sp.a);
    }
    e.ccw = false;
    e.turns.assign(n, std::nan(""));
    e.offsets.assign(n, std::nan(""));
    return e;
}

// The outline pixels of an ellipse near the point where a ray at angle `at` meets it: the
// pixel of the arc that starts there, the first one at or past the start ray (`first`), or
// the one it ends on, the last one at or before the end ray. The ellipse is rasterised
// around the point alone, so that an end off the clip area is the same; a small one is
// rasterised whole, once for every end point. Both give the same outline pixels near the
// point: the window around it reaches two pixels beyond them, and whether a pixel is on
// the outline depends only on its row and the rows above and below it.
bool arc_end(const RECT& box, const ArcAngles& an, double at, double span, bool first, POINT* out) {
    double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    double dx = std::cos(at), dy = -std::sin(at);
    double k = 1 / std::sqrt((rx > 0 ? dx * dx / (rx * rx) : 1e18) + (ry > 0 ? dy * dy / (ry * ry) : 1e18));
    long long qx = static_cast<long long>(std::floor(an.pcx + 0.5 + dx * k));
    long long qy = static_cast<long long>(std::floor(an.pcy + 0.5 + dy * k));
    constexpr int kNear = 6, kWindow = kNear + 2;
    constexpr LONG kWhole = 64;
    const RECT all = grown(box, 1);
    RECT win = all;
    if (all.right - all.left > kWhole || all.bottom - all.top > kWhole)
        win = intersect(RECT{static_cast<LONG>(clamp_coord(static_cast<LONG>(qx - kWindow))),
                             static_cast<LONG>(clamp_coord(static_cast<LONG>(qy - kWindow))),
                             static_cast<LONG>(clamp_coord(static_cast<LONG>(qx + kWindow + 1))),
                             static_cast<LONG>(clamp_coord(static_cast<LONG>(qy + kWindow + 1)))},
                        all);
    EllipseOutline& outline = ellipse_outline(box, win);
    outline.direction(an.ccw);
    const Rows& edge = outline.edge;
    std::pair<double, double> best{0, 0};
    bool found = false;
    for (size_t i = 0; i < edge.rows.size(); ++i) {
        long long y = edge.window.top + static_cast<long long>(i);
        if (std::llabs(y - qy) > kNear) continue;
        size_t k = outline.row_start[i];
        for (const Span& sp : edge.rows[i])
            for (long long x = sp.a; x < sp.b; ++x, ++k) {
                if (std::llabs(x - qx) > kNear) continue;
                double px = static_cast<double>(x), py = static_cast<double>(y);
                std::pair<double, double> a{ArcAngles::past(outline.turn(an, k, px, py), an.a0), 0};
                if (a.first > span) continue;
                a.second = outline.offset(an, k, px, py);
                if (!first) a = {-a.first, -a.second};
                if (!found || a < best) {
                    best = a;
                    *out = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
                    found = true;
                }
            }
    }
    return found;
}

// Whether the pixels of an arc run, each next to the one before, from one end pixel to the
// other: all of the arc lies within the window it was found in, not only one of its pixels.
bool whole_path(const std::vector<POINT>& arc, POINT first, POINT last) {
    if (arc.size() < 2) return false;
    auto same = [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; };
    bool ends = (same(arc.front(), first) && same(arc.back(), last)) ||
                (same(arc.front(), last) && same(arc.back(), first));
    if (!ends) return false;
    for (size_t i = 1; i < arc.size(); ++i)
        if (std::labs(arc[i].x - arc[i - 1].x) > 1 || std::labs(arc[i].y - arc[i - 1].y) > 1) return false;
    return true;
}

// Arcs, pies and chords. The arc is the part of the ellipse's outline whose pixels lie
// between the two rays from the centre of the box, counterclockwise from the start ray
// (or clockwise, by the DC's arc direction); an arc leaves out the pixel it ends on. A
// chord joins the arc's end pixels with a line, a pie joins each to the pixel at the
// centre of the box; the brush fills what the outline closes.
BOOL arc_shape(DC& dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    ShapeBox s = shape_box(dc, l, t, r, b);
    const RECT& box = s.outline;
    POINT ps = lp_to_dp(dc.st, xs, ys), pe = lp_to_dp(dc.st, xe, ye);
    double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    // Pixel coordinates of the centre: the angles of pixels, and of the points that give
    // the rays, are taken at their centres.
    POINT centre{static_cast<LONG>(std::floor(cx)), static_cast<LONG>(std::floor(cy))};
    // The arc direction holds on the device, whatever the mapping flips.
    bool ccw = dc.st.arc_direction == AD_COUNTERCLOCKWISE;
    ArcAngles an{cx - 0.5, cy - 0.5, centre, ccw};
    double pcx = an.pcx, pcy = an.pcy;
    double a0 = an.ray(ps), a1 = an.ray(pe);
    if (!ccw) std::swap(a0, a1);
    an.a0 = a0;
    double span = a1 - a0;
    if (span <= 0) span += 2 * kPi;
    bool whole = span >= 2 * kPi;
    if (box.left >= box.right || box.top >= box.bottom) {
        painter_end(p, p.spans);
        return TRUE;
    }
    POINT first{0, 0}, last{0, 0};
    bool ends = arc_end(box, an, a0, span, true, &first) && arc_end(box, an, a0 + span, span, false, &last);
    // An arc whose rays hold no pixel between them runs all the way round, from the first
    // pixel past the start ray to the last one before it.
    bool round = false;
    if (!ends && !whole) {
        round = arc_end(box, an, a0, 2 * kPi, true, &first) && arc_end(box, an, a0, 2 * kPi, false, &last);
        if (round) {
            ends = true;
            span = 2 * kPi;
        }
    }
    if (kind == ArcKind::chord && ends && !whole && !round && first.x == last.x && first.y == last.y) {
        // A chord whose arc holds one pixel closes nothing and draws nothing.
        painter_end(p, p.spans);
        return TRUE;
    }

    EllipseOutline& outline = ellipse_outline(box, region_window(p, s));
    outline.direction(ccw);
    const Rows &ellipse = outline.ellipse, &edge = outline.edge;
    // The outline pixels within the arc, in the order it runs.
    std::vector<std::pair<std::pair<double, double>, POINT>> items;
    size_t n = 0;
    for (size_t i = 0; i < edge.rows.size(); ++i)
        for (const Span& sp : edge.rows[i])
            for (int x = sp.a; x < sp.b; ++x, ++n) {
                LONG y = edge.window.top + static_cast<LONG>(i);
                double along = ArcAngles::past(outline.turn(an, n, x, y), an.a0);
                if (along <= span) items.push_back({{along, outline.offset(an, n, x, y)}, POINT{x, y}});
            }
    std::sort(items.begin(), items.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<POINT> arc;
    for (const auto& it : items) arc.push_back(it.second);
    if (!ccw) std::reverse(arc.begin(), arc.end());

    Stroke k;
    if (s.pen) {
        stroke_begin(k, dc, p, s.dev);
        if (k.st.tip.w > 1) {
            // A wide pen runs along the arc's pixels up to and with the one it ends on.
            k.st.path(off_border(arc, ellipse.window), whole);
        } else {
            if (kind == ArcKind::arc && ends) {
                POINT end = ccw ? last : first;
                arc.erase(std::remove_if(arc.begin(), arc.end(),
                                         [&](const POINT& q) { return q.x == end.x && q.y == end.y; }),
                          arc.end());
            }
            k.st.pixels(arc);
        }
        if (ends && kind == ArcKind::chord) {
            k.st.line(ccw ? last : first, ccw ? first : last);
        } else if (ends && kind == ArcKind::pie) {
            // A pie whose rays are one is the whole ellipse with the one ray drawn.
            POINT from = ccw ? last : first, to = ccw ? first : last;
            if (!whole) k.st.line(from, centre);
            k.st.line(centre, to);
        }
        k.pen.finish();
        k.gap.finish();
    }
    if (kind != ArcKind::arc) {
        // What the outline closes: the ellipse's pixels on the arc's side of the chord, or
        // within the angle of the pie's rays at the centre pixel.
        double fx = first.x, fy = first.y, lx = last.x, ly = last.y;
        auto side = [&](double x, double y) { return (lx - fx) * (y - fy) - (ly - fy) * (x - fx); };
        double mid = a0 + span / 2;
        double arc_side = side(pcx + std::cos(mid) * (box.right - box.left), pcy - std::sin(mid) * (box.bottom - box.top));
        double r0 = angle_of_vector(fx - centre.x, fy - centre.y);
        double rspan = angle_of_vector(lx - centre.x, ly - centre.y) - r0;
        if (rspan < 0) rspan += 2 * kPi;
        bool single = first.x == last.x && first.y == last.y;
        auto keep = [&](long long x, long long y) {
            if (!ends || whole || round || (single && span > kPi)) return true;
            if (single) return x == first.x && y == first.y;
            if (kind == ArcKind::chord) return side(static_cast<double>(x), static_cast<double>(y)) * arc_side > 0;
            if (x == centre.x && y == centre.y) return true;
            double a = angle_of_vector(static_cast<double>(x - centre.x), static_cast<double>(y - centre.y)) - r0;
            if (a < 0) a += 2 * kPi;
            return a <= rspan + 1e-12;
        };
        Paint brush = paint_brush(dc, p.s, dc.st.brush);
        if (!s.pen && ends && !whole && !round && whole_path(arc, first, last)) {
            // Without a pen the fill is the polygon through the arc's pixels (and the
            // centre pixel, for a pie), filled as polygons are: the pixels on its right and
            // bottom edges are left out.
            std::vector<POINT> poly = arc;
            if (kind == ArcKind::pie) poly.push_back(centre);
            polygon_spans({poly}, WINDING, ellipse.window.top, ellipse.window.bottom,
                          [&](int y, int xa, int xb) { painter_span(p, y, xa, xb, brush); });
            painter_end(p, p.spans);
            return TRUE;
        }
        // The outline's pixels beyond the arc's ends stay out of the fill.
        Rows on_arc;
        on_arc.init(ellipse.window);
        for (const POINT& q : arc) on_arc.add(q.y, q.x, q.x + 1);
        on_arc.finish();
        for (size_t i = 0; i < ellipse.rows.size(); ++i) {
            LONG y = ellipse.window.top + static_cast<LONG>(i);
            SpanRow off_arc = whole ? SpanRow{} : subtract(edge.rows[i], on_arc.find(y));
            SpanRow inside;
            for (const Span& sp : ellipse.rows[i]) {
                int start = sp.a;
                for (int x = sp.a; x <= sp.b; ++x) {
                    if (x < sp.b && keep(x, y)) continue;
                    if (x > start) inside.push_back(Span{start, x});
                    start = x + 1;
                }
            }
            inside = subtract(inside, &off_arc);
            if (s.pen) inside = subtract(subtract(inside, k.pen.find(y)), k.gap.find(y));
            for (const Span& sp : inside) painter_span(p, y, sp.a, sp.b, brush);
        }
    }
    if (s.pen) stroke_paint(p, dc, k);
    painter_end(p, p.spans);
    return TRUE;
}

// Whether a round shape of a box is a rectangle: its corners, as wide and high as given
// or as the box, are two pixels or less wide or high. Such a shape is drawn as Rectangle
// draws its box, one pixel smaller without a pen.
bool square_corners(const DC& dc, int l, int t, int r, int b, long long cw, long long ch) {
    POINT a = lp_to_dp(dc.st, l, t), c = lp_to_dp(dc.st, r, b);
    long long w = std::llabs(static_cast<long long>(clamp_coord(c.x)) - clamp_coord(a.x));
    long long h = std::llabs(static_cast<long long>(clamp_coord(c.y)) - clamp_coord(a.y));
    return std::min(cw, w) <= 2 || std::min(ch, h) <= 2;
}

// Fills a device rectangle [l, r) x [t, b) with a brush, as PATCOPY does.
BOOL fill_device_rect(DC& dc, RECT r, HBRUSH brush, int rop2) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    Paint paint = paint_brush(dc, p.s, brush);
    paint.rop2 = rop2;
    r.top = std::max(r.top, region_box(p.clip).top - p.origin.y);
    r.bottom = std::min(r.bottom, region_box(p.clip).bottom - p.origin.y);
    painter_fill(p, r.top, r.bottom, r.left, r.right, paint);
    painter_end(p, p.spans);
    return TRUE;
}

// The pixels of a rectangle run from its left (top) edge up to, not including, its right
// (bottom) edge; a reversed rectangle covers the same run from the other side: its right
// edge is left out and its left edge drawn, (right, left].
RECT device_rect(const DC& dc, const RECT& r) {
    POINT a = lp_to_dp(dc.st, r.left, r.top), c = lp_to_dp(dc.st, r.right, r.bottom);
    if (a.x > c.x) std::swap(++a.x, ++c.x);
    if (a.y > c.y) std::swap(++a.y, ++c.y);
    return RECT{clamp_coord(a.x), clamp_coord(a.y), clamp_coord(c.x), clamp_coord(c.y)};
}

} // namespace

BOOL LineTo(HDC hdc, int x, int y) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    std::vector<POINT> pts{lp_to_dp(dc->st, dc->st.pos.x, dc->st.pos.y), lp_to_dp(dc->st, x, y)};
    dc->st.pos = POINT{x, y};
    return stroke_points(*dc, pts);
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    DC* dc = dc_get(hdc);
    if (!dc || !points || count < 2) return FALSE;
    return stroke_points(*dc, to_device(*dc, points, count));
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    DC* dc = dc_get(hdc);
    if (!dc || !points || count < 2) return FALSE;
    return polygons(*dc, {to_device(*dc, points, count)});
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int n) {
    DC* dc = dc_get(hdc);
    if (!dc || !points || !counts || n <= 0) return FALSE;
    std::vector<std::vector<POINT>> polys;
    for (int i = 0; i < n; ++i) {
        if (counts[i] < 2) return FALSE;
        polys.push_back(to_device(*dc, points, counts[i]));
        points += counts[i];
    }
    return polygons(*dc, polys);
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    Painter p;
    if (!painter_begin(p, *dc)) return FALSE;
    ShapeBox s = shape_box(*dc, l, t, r, b);
    if (!s.pen) {
        // Without a pen the brush fills the box less its right and bottom edges: one span
        // a row, within the rows and columns the clip can reach.
        const RECT within = region_window(p, s);
        const LONG left = std::max<LONG>(s.dev.left, within.left), right = std::min<LONG>(s.dev.right - 1, within.right);
        const LONG top = std::max<LONG>(s.dev.top, within.top), bottom = std::min<LONG>(s.dev.bottom - 1, within.bottom);
        Paint brush = paint_brush(*dc, p.s, dc->st.brush);
        painter_fill(p, top, bottom, left, right, brush);
        painter_end(p, p.spans);
        return TRUE;
    }
    Rows region;
    region.init(region_window(p, s));
    const RECT& o = s.outline;
    if (o.left >= o.right || o.top >= o.bottom) {
        painter_end(p, p.spans);
        return TRUE;
    }
    // The outline runs counterclockwise from the top right corner, so that styles start
    // there; the brush fills what the pen leaves inside.
    Stroke k;
    stroke_begin(k, *dc, p, s.dev);
    POINT c[5] = {{o.right - 1, o.top}, {o.left, o.top}, {o.left, o.bottom - 1}, {o.right - 1, o.bottom - 1},
                  {o.right - 1, o.top}};
    for (int i = 0; i < 4; ++i) k.st.line(c[i], c[i + 1]);
    k.pen.finish();
    k.gap.finish();
    round_region(region, o, 0, 0);
    Paint brush = paint_brush(*dc, p.s, dc->st.brush);
    for (size_t i = 0; i < region.rows.size(); ++i) {
        LONG y = region.window.top + static_cast<LONG>(i);
        for (const Span& sp : subtract(subtract(region.rows[i], k.pen.find(y)), k.gap.find(y)))
            painter_span(p, y, sp.a, sp.b, brush);
    }
    stroke_paint(p, *dc, k);
    painter_end(p, p.spans);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int width, int height) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    if (square_corners(*dc, l, t, r, b, scale_x(dc->st, width), scale_y(dc->st, height)))
        return Rectangle(hdc, l, t, r, b);
    return round_shape(*dc, l, t, r, b, width, height, false);
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    if (square_corners(*dc, l, t, r, b, kCoordLimit, kCoordLimit)) return Rectangle(hdc, l, t, r, b);
    return round_shape(*dc, l, t, r, b, 0, 0, true);
}

BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    DC* dc = dc_get(hdc);
    return dc ? arc_shape(*dc, l, t, r, b, xs, ys, xe, ye, ArcKind::arc) : FALSE;
}

BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    DC* dc = dc_get(hdc);
    return dc ? arc_shape(*dc, l, t, r, b, xs, ys, xe, ye, ArcKind::pie) : FALSE;
}

BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    DC* dc = dc_get(hdc);
    return dc ? arc_shape(*dc, l, t, r, b, xs, ys, xe, ye, ArcKind::chord) : FALSE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DC* dc = dc_get(hdc);
    if (!dc || !rect || !brush_get(brush)) return FALSE;
    return fill_device_rect(*dc, device_rect(*dc, *rect), brush, R2_COPYPEN);
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DC* dc = dc_get(hdc);
    if (!dc || !rect || !brush_get(brush)) return FALSE;
    RECT r = device_rect(*dc, *rect);
    if (r.left >= r.right || r.top >= r.bottom) return TRUE;
    int bw = std::max(1, scale_x(dc->st, 1)), bh = std::max(1, scale_y(dc->st, 1));
    fill_device_rect(*dc, RECT{r.left, r.top, r.right, r.top + bh}, brush, R2_COPYPEN);
    fill_device_rect(*dc, RECT{r.left, r.bottom - bh, r.right, r.bottom}, brush, R2_COPYPEN);
    fill_device_rect(*dc, RECT{r.left, r.top + bh, r.left + bw, r.bottom - bh}, brush, R2_COPYPEN);
    fill_device_rect(*dc, RECT{r.right - bw, r.top + bh, r.right, r.bottom - bh}, brush, R2_COPYPEN);
    return TRUE;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    DC* dc = dc_get(hdc);
    if (!dc || !rect) return FALSE;
    return fill_device_rect(*dc, device_rect(*dc, *rect), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
                            R2_NOT);
}

namespace {
// Fills the pixels of a region of logical coordinates. Its rectangles map corner by
// corner, a flipped axis included: a region is a set of pixels, not a shape with edges
// left out, so [t, b) becomes the device rows between the mapped corners.
void fill_logical_region(DC& dc, const Region& r, HBRUSH brush, int rop2) {
    for (const RECT& rc : r.rects) {
        POINT a = lp_to_dp(dc.st, rc.left, rc.top), c = lp_to_dp(dc.st, rc.right, rc.bottom);
        fill_device_rect(dc,
                         RECT{clamp_coord(std::min(a.x, c.x)), clamp_coord(std::min(a.y, c.y)),
                              clamp_coord(std::max(a.x, c.x)), clamp_coord(std::max(a.y, c.y))},
                         brush, rop2);
    }
}
} // namespace

// A region is a filled object: its brush meets the pixels through the DC's mix mode.
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    DC* dc = dc_get(hdc);
    Region* r = region_get(rgn);
    if (!dc || !r || !brush_get(brush)) return FALSE;
    fill_logical_region(*dc, *r, brush, dc->st.rop2);
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    DC* dc = dc_get(hdc);
    return dc ? FillRgn(hdc, rgn, dc->st.brush) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
    DC* dc = dc_get(hdc);
    Region* r = region_get(rgn);
    if (!dc || !r) return FALSE;
    fill_logical_region(*dc, *r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), R2_NOT);
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
    DC* dc = dc_get(hdc);
    Region* r = region_get(rgn);
    if (!dc || !r || !brush_get(brush) || width <= 0 || height <= 0) return FALSE;
    // The frame is the region less the region shrunk by the frame's size on every side.
    Region shrunk = *r;
    for (int dx : {-width, width}) {
        Region moved = *r;
        region_offset(moved, dx, 0);
        shrunk = region_combine(shrunk, moved, RGN_AND);
    }
    for (int dy : {-height, height}) {
        Region moved = *r;
        region_offset(moved, 0, dy);
        shrunk = region_combine(shrunk, moved, RGN_AND);
    }
    fill_logical_region(*dc, region_combine(*r, shrunk, RGN_DIFF), brush, dc->st.rop2);
    return TRUE;
}

BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    Painter p;
    if (!painter_begin(p, *dc)) return FALSE;
    POINT start = lp_to_dp(dc->st, x, y);
    auto inside_clip = [&](int dx, int dy) {
        int sx = dx + p.origin.x, sy = dy + p.origin.y;
        for (const RECT& r : p.clip.rects)
            if (r.left <= sx && sx < r.right && r.top <= sy && sy < r.bottom) return true;
        return false;
    };
    if (!inside_clip(start.x, start.y)) return FALSE;
    uint32_t target = dc_color_value(*dc, p.s, color);
    auto fillable = [&](int dx, int dy) {
        if (!inside_clip(dx, dy)) return false;
        uint32_t v = surface_get(p.s, dx + p.origin.x, dy + p.origin.y);
        return type == FLOODFILLSURFACE ? v == target : v != target;
    };
    if (!fillable(start.x, start.y)) return FALSE;
    Mask m;
    mask_for(m, p, RECT{-kCoordLimit, -kCoordLimit, kCoordLimit, kCoordLimit});
    std::vector<POINT> stack{start};
    while (!stack.empty()) {
        POINT q = stack.back();
        stack.pop_back();
        if (m.get(q.x, q.y) || !fillable(q.x, q.y)) continue;
        int a = q.x, b = q.x;
        while (!m.get(a - 1, q.y) && fillable(a - 1, q.y)) --a;
        while (!m.get(b + 1, q.y) && fillable(b + 1, q.y)) ++b;
        m.span(q.y, a, b + 1);
        for (int dy : {-1, 1})
            for (int k = a; k <= b; ++k)
                if (!m.get(k, q.y + dy) && fillable(k, q.y + dy)) stack.push_back(POINT{k, q.y + dy});
    }
    Paint paint = paint_brush(*dc, p.s, dc->st.brush);
    paint.rop2 = R2_COPYPEN;
    painter_mask(p, m, paint);
    painter_end(p, p.spans);
    return TRUE;
}

BOOL FloodFill(HDC hdc, int x, int y, COLORREF color) { return ExtFloodFill(hdc, x, y, color, FLOODFILLBORDER); }

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DC* dc = dc_get(hdc);
    if (!dc) return CLR_INVALID;
    Painter p;
    if (!painter_begin(p, *dc)) return CLR_INVALID;
    POINT d = lp_to_dp(dc->st, x, y);
    Paint paint;
    paint.solid = dc_color_value(*dc, p.s, color);
    painter_span(p, d.y, d.x, d.x + 1, paint);
    painter_end(p, p.spans);
    return value_to_rgb(p.s, paint.solid);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) == CLR_INVALID ? FALSE : TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DC* dc = dc_get(hdc);
    if (!dc) return CLR_INVALID;
    Painter p;
    if (!painter_begin(p, *dc)) return CLR_INVALID;
    POINT d = lp_to_dp(dc->st, x, y);
    int sx = d.x + p.origin.x, sy = d.y + p.origin.y;
    for (const RECT& r : p.clip.rects)
        if (r.left <= sx && sx < r.right && r.top <= sy && sy < r.bottom)
            return value_to_rgb(p.s, surface_get(p.s, sx, sy));
    return CLR_INVALID;
}

} // namespace win
