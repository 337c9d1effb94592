// Regions: sets of pixels kept as banded rectangles, combined band by band.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace win::gdi {

namespace {

HandleTable<Region>& regions() {
    static HandleTable<Region> t(HandleKind::region);
    return t;
}

using Spans = std::vector<std::pair<LONG, LONG>>;

// The x intervals of a region on the band [y0, y1) (the region has no edge inside it).
Spans band_spans(const Region& r, LONG y0) {
    Spans out;
    for (const RECT& rc : r.rects)
        if (rc.top <= y0 && y0 < rc.bottom) out.push_back({rc.left, rc.right});
    std::sort(out.begin(), out.end());
    return out;
}

bool inside(const Spans& s, LONG x) {
    for (const auto& [a, b] : s)
        if (a <= x && x < b) return true;
    return false;
}

bool op_keeps(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// Shape regions keep their coordinates within 27 bits, as mapped coordinates do, and the
// rows they are built of within a bound, so that their work and size stay bounded.
constexpr long long kShapeCoordLimit = 1LL << 27;
constexpr long long kCornerLimit = kEllipseStepLimit;  // corner ellipses' width and height
constexpr long long kPolygonRowLimit = 1LL << 22;  // rows crossed by a polygon's edges, summed
constexpr int kPolygonPointLimit = 1 << 20;

bool shape_coord(long long v) { return v >= -kShapeCoordLimit && v <= kShapeCoordLimit; }

} // namespace

// The first column of each row of the top half of an ellipse w x h pixels (w, h >= 2). The
// outline is stepped from the middle rows to the tips by the error of the ellipse equation
// in integers: a row step where twice the error is at most the row increment, a column
// step where it is at least the column increment. Rows at the tip of a tall ellipse that
// the outline does not reach before it meets the middle column start at the column where
// it stopped.
std::vector<long long> ellipse_insets(long long w, long long h) {
    std::vector<long long> first(static_cast<size_t>(h / 2), -1);
    const long long a = w - 1, b = h - 1, odd = b & 1;
    long long dx = 4 * (1 - a) * b * b, dy = 4 * (odd + 1) * a * a;
    long long err = dx + dy + odd * a * a;
    const long long step_y = 8 * a * a, step_x = 8 * b * b;
    long long row = (b + 1) / 2 - odd;  // the upper of the middle rows, going up
    long long x = 0;
    while (x <= a - x) {
        if (row >= 0 && row < h / 2 && first[static_cast<size_t>(row)] < 0) first[static_cast<size_t>(row)] = x;
        long long e2 = 2 * err;
        if (e2 <= dy) {
            --row;
            dy += step_y;
            err += dy;
        }
        if (e2 >= dx) {
            ++x;
            dx += step_x;
            err += dx;
        }
    }
    for (long long& f : first)
        if (f < 0) f = x;
    return first;
}

namespace {

// A rectangle [l, r) x [t, b) less its right column and bottom row, with corner ellipses of
// ew x eh pixels at most its size: one rectangle a row where the corners round it and one
// for the rows between them. Narrower or lower corners than two pixels leave it square.
std::optional<Region> round_rect_region(long long l, long long t, long long r, long long b, long long ew,
                                        long long eh) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    --r;
    --b;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (!shape_coord(l) || !shape_coord(t) || !shape_coord(r) || !shape_coord(b)) return std::nullopt;
    // A corner size is taken without its sign; one whose size has no int (the least int)
    // is no corner.
    auto corner = [](long long v, long long limit) { return v == INT32_MIN ? 0 : std::min(v < 0 ? -v : v, limit); };
    ew = corner(ew, r - l);
    eh = corner(eh, b - t);
    auto rect = [](long long x0, long long y0, long long x1, long long y1) {
        return RECT{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
    };
    if (ew < 2 || eh < 2) return region_rect(rect(l, t, r, b));
    if (ew > kCornerLimit || eh > kCornerLimit) return std::nullopt;
    const std::vector<long long> inset = ellipse_insets(ew, eh);
    const long long half = eh / 2;
    Region out;
    auto corner_row = [&](long long y, long long k) {
        const long long in = inset[static_cast<size_t>(k)];
        if (l + in < r - in) out.rects.push_back(rect(l + in, y, r - in, y + 1));
    };
    for (long long k = 0; k < half; ++k) corner_row(t + k, k);
    if (t + half < b - half) out.rects.push_back(rect(l, t + half, r, b - half));
    for (long long k = half - 1; k >= 0; --k) corner_row(b - 1 - k, k);
    return out;
}

} // namespace

Region* region_get(HRGN rgn) { return regions().get(rgn); }

void polygon_spans(const std::vector<std::vector<POINT>>& polys, int mode, int y0, int y1,
                   const std::function<void(int y, int xa, int xb)>& out) {
    struct Edge {
        POINT a, b;  // in the polygon's order
        LONG lo, hi;
    };
    std::vector<Edge> edges;
    for (const auto& poly : polys)
        for (size_t i = 0; i < poly.size(); ++i) {
            const POINT& a = poly[i];
            const POINT& b = poly[(i + 1) % poly.size()];
            if (a.y == b.y) continue;
            LONG lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            if (hi <= y0 || lo >= y1) continue;
            edges.push_back(Edge{a, b, lo, hi});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.lo < q.lo; });
    struct Cross {
        double x;
        int dir;
    };
    std::vector<Cross> xs;
    std::vector<const Edge*> active;
    size_t next = 0;
    for (long long y = y0; y < y1;) {
        while (next < edges.size() && edges[next].lo <= y) active.push_back(&edges[next++]);
        std::erase_if(active, [y](const Edge* e) { return e->hi <= y; });
        if (active.empty()) {
            if (next == edges.size()) break;
            y = std::max<long long>(y + 1, edges[next].lo);
            continue;
        }
        xs.clear();
        const double py = static_cast<double>(y);
        for (const Edge* e : active) {
            double t = (py - e->a.y) / (static_cast<double>(e->b.y) - e->a.y);
            xs.push_back({e->a.x + t * (static_cast<double>(e->b.x) - e->a.x), e->b.y > e->a.y ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Cross& l, const Cross& r) { return l.x < r.x; });
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += mode == WINDING ? xs[i].dir : 1;
            bool in = mode == WINDING ? wind != 0 : (wind % 2) != 0;
            if (!in) continue;
            int xa = static_cast<int>(std::ceil(xs[i].x));
            int xb = static_cast<int>(std::ceil(xs[i + 1].x));
            if (xa < xb) out(static_cast<int>(y), xa, xb);
        }
        ++y;
    }
}

Region region_rect(const RECT& r) {
    Region out;
    if (r.left < r.right && r.top < r.bottom) out.rects.push_back(r);
    return out;
}

Region region_combine(const Region& a, const Region& b, int mode) {
    // Clipping combines mostly single rectangles, whose intersection is one rectangle or
    // none, and adds one rectangle to an empty region: both are answered without bands.
    if (mode == RGN_AND && a.rects.size() <= 1 && b.rects.size() <= 1) {
        if (a.rects.empty() || b.rects.empty()) return Region{};
        const RECT &p = a.rects[0], &q = b.rects[0];
        return region_rect(RECT{std::max(p.left, q.left), std::max(p.top, q.top), std::min(p.right, q.right),
                                std::min(p.bottom, q.bottom)});
    }
    if (mode == RGN_OR && a.rects.size() + b.rects.size() <= 1) return a.rects.empty() ? b : a;
    std::vector<LONG> ys;
    for (const Region* r : {&a, &b})
        for (const RECT& rc : r->rects) {
            ys.push_back(rc.top);
            ys.push_back(rc.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region out;
    std::vector<RECT> prev;  // the previous band's rectangles, to merge with an equal band
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG y0 = ys[i], y1 = ys[i + 1];
        Spans sa = band_spans(a, y0), sb = band_spans(b, y0);
        std::vector<LONG> xs;
        for (const Spans* s : {&sa, &sb})
            for (const auto& [l, r] : *s) {
                xs.push_back(l);
                xs.push_back(r);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::vector<RECT> band;
        for (size_t j = 0; j + 1 < xs.size(); ++j) {
            if (!op_keeps(mode, inside(sa, xs[j]), inside(sb, xs[j]))) continue;
            if (!band.empty() && band.back().right == xs[j]) band.back().right = xs[j + 1];
            else band.push_back({xs[j], y0, xs[j + 1], y1});
        }
        // Merge with the band above when it has the same intervals and touches.
        bool merged = !band.empty() && band.size() == prev.size() && prev[0].bottom == y0;
        for (size_t k = 0; merged && k < band.size(); ++k)
            merged = band[k].left == prev[k].left && band[k].right == prev[k].right;
        if (merged) {
            size_t first = out.rects.size() - prev.size();
            for (size_t k = 0; k < band.size(); ++k) out.rects[first + k].bottom = y1;
            for (RECT& p : prev) p.bottom = y1;
        } else {
            out.rects.insert(out.rects.end(), band.begin(), band.end());
            prev = band;
        }
    }
    return out;
}

RECT region_box(const Region& r) {
    if (r.rects.empty()) return RECT{0, 0, 0, 0};
    RECT b = r.rects[0];
    for (const RECT& rc : r.rects) {
        b.left = std::min(b.left, rc.left);
        b.top = std::min(b.top, rc.top);
        b.right = std::max(b.right, rc.right);
        b.bottom = std::max(b.bottom, rc.bottom);
    }
    return b;
}

int region_kind(const Region& r) {
    if (r.rects.empty()) return NULLREGION;
    return r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool region_offset(Region& r, int dx, int dy) {
    constexpr long long lo = INT32_MIN, hi = INT32_MAX;
    if (!r.rects.empty()) {
        const RECT b = region_box(r);
        if (static_cast<long long>(b.left) + dx < lo || static_cast<long long>(b.right) + dx > hi ||
            static_cast<long long>(b.top) + dy < lo || static_cast<long long>(b.bottom) + dy > hi)
            return false;
    }
    for (RECT& rc : r.rects) {
        rc.left += dx;
        rc.right += dx;
        rc.top += dy;
        rc.bottom += dy;
    }
    return true;
}

} // namespace win::gdi

namespace win {

using namespace gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_unique<Region>();
    *r = region_rect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                          std::max(top, bottom)});
    return static_cast<HRGN>(regions().add(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    Region* d = region_get(dest);
    Region* ra = region_get(a);
    if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    if (mode == RGN_COPY) {
        *d = *ra;
        return region_kind(*d);
    }
    Region* rb = region_get(b);
    if (!rb) return ERROR;
    *d = region_combine(*ra, *rb, mode);
    return region_kind(*d);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
    std::optional<Region> shape = round_rect_region(left, top, right, bottom, ew, eh);
    if (!shape) return nullptr;
    return static_cast<HRGN>(regions().add(std::make_unique<Region>(std::move(*shape))));
}

// An ellipse region is a round rectangle whose corners are the whole box.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    long long w = static_cast<long long>(right) - left, h = static_cast<long long>(bottom) - top;
    std::optional<Region> shape = round_rect_region(left, top, right, bottom, w, h);
    if (!shape) return nullptr;
    return static_cast<HRGN>(regions().add(std::make_unique<Region>(std::move(*shape))));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The pixels a polygon fills in the mode (WINDING, any other ALTERNATE), rows of equal
// spans merged into bands. Fewer than three points cover nothing.
HRGN CreatePolygonRgn(const POINT* points, int count, int mode) {
    if (!points || count < 0 || count > kPolygonPointLimit) return nullptr;
    std::vector<POINT> poly(points, points + count);
    long long rows = 0;
    LONG top = 0, bottom = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const POINT& a = poly[i];
        const POINT& b = poly[(i + 1) % poly.size()];
        if (!shape_coord(a.x) || !shape_coord(a.y)) return nullptr;
        rows += a.y > b.y ? static_cast<long long>(a.y) - b.y : static_cast<long long>(b.y) - a.y;
        top = i == 0 ? a.y : std::min(top, a.y);
        bottom = i == 0 ? a.y : std::max(bottom, a.y);
    }
    if (rows > kPolygonRowLimit) return nullptr;
    auto r = std::make_unique<Region>();
    if (count >= 3) {
        std::vector<RECT> row, prev;  // the spans of the row being built and of the row above
        LONG row_y = 0;
        auto flush = [&]() {
            bool same = !prev.empty() && prev.size() == row.size() && prev[0].bottom == row_y;
            for (size_t k = 0; same && k < row.size(); ++k)
                same = row[k].left == prev[k].left && row[k].right == prev[k].right;
            if (same) {
                size_t first = r->rects.size() - prev.size();
                for (size_t k = 0; k < row.size(); ++k) r->rects[first + k].bottom = row_y + 1;
                for (RECT& p : prev) p.bottom = row_y + 1;
            } else {
                r->rects.insert(r->rects.end(), row.begin(), row.end());
                prev = row;
            }
            row.clear();
        };
        polygon_spans({poly}, mode == WINDING ? WINDING : ALTERNATE, top, bottom, [&](int y, int xa, int xb) {
            if (!row.empty() && y != row_y) flush();
            row_y = y;
            if (!row.empty() && row.back().right >= xa) row.back().right = std::max<LONG>(row.back().right, xb);
            else row.push_back(RECT{xa, y, xb, y + 1});
        });
        if (!row.empty()) flush();
    }
    return static_cast<HRGN>(regions().add(std::move(r)));
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    Region* r = region_get(rgn);
    if (!r) return FALSE;
    *r = region_rect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                          std::max(top, bottom)});
    return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    Region* r = region_get(rgn);
    if (!r || !region_offset(*r, dx, dy)) return ERROR;
    return region_kind(*r);
}

int GetRgnBox(HRGN rgn, RECT* box) {
    Region* r = region_get(rgn);
    if (!r || !box) return ERROR;
    *box = region_box(*r);
    return region_kind(*r);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    Region* r = region_get(rgn);
    if (!r) return FALSE;
    for (const RECT& rc : r->rects)
        if (rc.left <= x && x < rc.right && rc.top <= y && y < rc.bottom) return TRUE;
    return FALSE;
}

// The rectangle is taken in either order of its corners; one that has no width or no
// height still meets the region along the line it lies on.
BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    Region* r = region_get(rgn);
    if (!r || !rect) return FALSE;
    const RECT q{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                 std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    for (const RECT& rc : r->rects)
        if (rc.left < q.right && q.left < rc.right && rc.top < q.bottom && q.top < rc.bottom) return TRUE;
    return FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    Region* ra = region_get(a);
    Region* rb = region_get(b);
    if (!ra || !rb) return ERROR;
    return region_combine(*ra, *rb, RGN_XOR).rects.empty() ? TRUE : FALSE;
}

namespace gdi {
bool region_delete(HRGN rgn) { return regions().remove(rgn) != nullptr; }
} // namespace gdi

} // namespace win
