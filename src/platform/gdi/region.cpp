// Regions: sets of pixels kept as banded rectangles, combined band by band.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cstdint>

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

} // namespace

Region* region_get(HRGN rgn) { return regions().get(rgn); }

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
