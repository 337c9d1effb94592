// The painting core (spans and coverage masks through the clip) and the shapes, with
// the coverage rules of the system: right and bottom edges are left out, a line leaves
// out its last pixel, and a shape drawn without a pen is one pixel smaller.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>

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
    for (int i = 0; i < 64; ++i) {
        if (b->style == BS_HATCHED) {
            p.pat[i] = b->pattern_bits[i] ? fg : bg;
            p.pat_skip[i] = !b->pattern_bits[i] && dc.st.bk_mode == TRANSPARENT;
        } else if (b->mono_pattern) {
            // A monochrome pattern's 0 bits take the text colour, its 1 bits the background.
            p.pat[i] = b->pattern_bits[i] ? bg : fg;
        } else {
            p.pat[i] = dc_color_value(dc, s, b->pattern[i]);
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
    return true;
}

void painter_span(Painter& p, int y, int x0, int x1, const Paint& paint) {
    if (!p.ok || paint.none) return;
    int sy = y + p.origin.y;
    uint32_t vmask = value_mask(p.s.bpp);
    for (const RECT& r : p.clip.rects) {
        if (sy < r.top || sy >= r.bottom) continue;
        int a = std::max<int>(x0 + p.origin.x, r.left), b = std::min<int>(x1 + p.origin.x, r.right);
        if (a >= b) continue;
        if (!paint.patterned && paint.rop2 == R2_COPYPEN && p.s.bpp == 32) {
            uint32_t v = paint.solid & vmask;
            uint8_t* row = p.s.row(sy);
            for (int x = a; x < b; ++x) {
                row[x * 4] = static_cast<uint8_t>(v);
                row[x * 4 + 1] = static_cast<uint8_t>(v >> 8);
                row[x * 4 + 2] = static_cast<uint8_t>(v >> 16);
                row[x * 4 + 3] = 0;
            }
            continue;
        }
        int py = ((y - paint.org.y) % 8 + 8) % 8;
        for (int x = a; x < b; ++x) {
            uint32_t v = paint.solid;
            if (paint.patterned) {
                int px = ((x - p.origin.x - paint.org.x) % 8 + 8) % 8;
                if (paint.pat_skip[py * 8 + px]) continue;
                v = paint.pat[py * 8 + px];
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
    if (p.ok) dc_touched(*p.dc);
}

} // namespace win::gdi

namespace win {

using namespace gdi;

namespace {

// The device-coordinate box a mask needs: the clip box, less the origin.
void mask_for(Mask& m, const Painter& p, RECT want) {
    RECT c = region_box(p.clip);
    c.left -= p.origin.x;
    c.right -= p.origin.x;
    c.top -= p.origin.y;
    c.bottom -= p.origin.y;
    RECT r{std::max(want.left, c.left), std::max(want.top, c.top), std::min(want.right, c.right),
           std::min(want.bottom, c.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    m.init(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int pen_width(const DC& dc) {
    const Pen* pen = pen_get(dc.st.pen);
    if (!pen || pen->width <= 1) return 1;
    return std::max(1, scale_x(dc.st, pen->width));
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

// Strokes lines into a pen mask (and a gap mask for styled lines), keeping the style
// phase across the segments of one call.
struct Stroker {
    Mask* pen = nullptr;
    Mask* gap = nullptr;
    int width = 1;
    const std::vector<int>* pattern = nullptr;
    int phase = 0;

    void dot(int x, int y, bool on) {
        if (width <= 1) {
            (on ? pen : gap)->set(x, y);
            return;
        }
        double r = width / 2.0;
        double c = (width % 2) ? 0.0 : 0.5;
        int lo = -(width / 2), hi = (width - 1) / 2;
        for (int dy = lo; dy <= hi; ++dy)
            for (int dx = lo; dx <= hi; ++dx) {
                double fx = dx + c, fy = dy + c;
                if (fx * fx + fy * fy <= r * r) pen->set(x + dx, y + dy);
            }
    }

    bool phase_on() {
        if (!pattern || pattern->empty()) return true;
        int total = 0;
        for (int v : *pattern) total += v;
        int k = phase % total;
        for (size_t i = 0; i < pattern->size(); ++i) {
            if (k < (*pattern)[i]) return i % 2 == 0;
            k -= (*pattern)[i];
        }
        return true;
    }

    // Bresenham from a to b; the last pixel is drawn only for thick pens, whose round
    // ends cover it anyway.
    void line(POINT a, POINT b) {
        LONG x = clamp_coord(a.x), y = clamp_coord(a.y);
        LONG x1 = clamp_coord(b.x), y1 = clamp_coord(b.y);
        LONG dx = std::abs(x1 - x), dy = std::abs(y1 - y);
        int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        bool last = width > 1;
        if (dx >= dy) {
            LONG err = dx / 2;
            for (LONG i = 0; i < dx + (last ? 1 : 0); ++i) {
                dot(x, y, phase_on());
                ++phase;
                x += sx;
                err -= dy;
                if (err < 0) {
                    y += sy;
                    err += dx;
                }
            }
        } else {
            LONG err = dy / 2;
            for (LONG i = 0; i < dy + (last ? 1 : 0); ++i) {
                dot(x, y, phase_on());
                ++phase;
                y += sy;
                err -= dx;
                if (err < 0) {
                    x += sx;
                    err += dy;
                }
            }
        }
    }
};

// Draws pen and gap masks: the gaps of a styled pen take the background colour when
// the background mode is opaque.
void paint_stroke(Painter& p, DC& dc, const Mask& pen, const Mask& gap) {
    Paint pp = paint_pen(dc, p.s);
    painter_mask(p, pen, pp);
    if (dc.st.bk_mode == OPAQUE && !pp.none) {
        Paint g = pp;
        g.solid = dc_color_value(dc, p.s, dc.st.bk);
        painter_mask(p, gap, g);
    }
}

RECT points_box(const std::vector<POINT>& pts, int grow) {
    RECT r{kCoordLimit, kCoordLimit, -kCoordLimit, -kCoordLimit};
    for (const POINT& q : pts) {
        r.left = std::min(r.left, clamp_coord(q.x));
        r.top = std::min(r.top, clamp_coord(q.y));
        r.right = std::max(r.right, clamp_coord(q.x));
        r.bottom = std::max(r.bottom, clamp_coord(q.y));
    }
    return RECT{r.left - grow, r.top - grow, r.right + grow + 1, r.bottom + grow + 1};
}

void setup_stroker(Stroker& st, DC& dc, Mask& pen, Mask& gap) {
    st.pen = &pen;
    st.gap = &gap;
    st.width = pen_width(dc);
    const Pen* p = pen_get(dc.st.pen);
    if (p && st.width <= 1) st.pattern = &style_pattern(p->style);
}

BOOL stroke_points(DC& dc, const std::vector<POINT>& pts, bool closed) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    if (has_pen(dc) && pts.size() >= 2) {
        Mask pen, gap;
        int w = pen_width(dc);
        RECT box = points_box(pts, w);
        mask_for(pen, p, box);
        mask_for(gap, p, box);
        Stroker st;
        setup_stroker(st, dc, pen, gap);
        for (size_t i = 0; i + 1 < pts.size(); ++i) st.line(pts[i], pts[i + 1]);
        if (closed) st.line(pts.back(), pts.front());
        paint_stroke(p, dc, pen, gap);
    }
    painter_end(p);
    return TRUE;
}

std::vector<POINT> to_device(const DC& dc, const POINT* pts, int n) {
    std::vector<POINT> out;
    for (int i = 0; i < n; ++i) out.push_back(lp_to_dp(dc.st, pts[i].x, pts[i].y));
    return out;
}

// Fills polygons by sampling pixel centres, so that right and bottom edges are left out.
void fill_polygons(Mask& m, const std::vector<std::vector<POINT>>& polys, int mode) {
    struct Cross {
        double x;
        int dir;
    };
    std::vector<Cross> xs;
    for (int y = m.y0; y < m.y0 + m.h; ++y) {
        double py = y + 0.5;
        xs.clear();
        for (const auto& poly : polys)
            for (size_t i = 0; i < poly.size(); ++i) {
                const POINT& a = poly[i];
                const POINT& b = poly[(i + 1) % poly.size()];
                if (a.y == b.y) continue;
                double ya = a.y, yb = b.y;
                bool down = yb > ya;
                double lo = down ? ya : yb, hi = down ? yb : ya;
                if (py < lo || py >= hi) continue;
                double t = (py - ya) / (yb - ya);
                xs.push_back({a.x + t * (b.x - a.x), down ? 1 : -1});
            }
        std::sort(xs.begin(), xs.end(), [](const Cross& l, const Cross& r) { return l.x < r.x; });
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += mode == WINDING ? xs[i].dir : 1;
            bool in = mode == WINDING ? wind != 0 : (wind % 2) != 0;
            if (!in) continue;
            int xa = static_cast<int>(std::ceil(xs[i].x - 0.5));
            int xb = static_cast<int>(std::ceil(xs[i + 1].x - 0.5));
            m.span(y, xa, xb);
        }
    }
}

BOOL polygons(DC& dc, const std::vector<std::vector<POINT>>& polys) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    std::vector<POINT> all;
    for (const auto& poly : polys) all.insert(all.end(), poly.begin(), poly.end());
    if (all.empty()) return TRUE;
    int w = pen_width(dc);
    RECT box = points_box(all, w);
    Mask fill;
    mask_for(fill, p, box);
    fill_polygons(fill, polys, dc.st.fill_mode);
    painter_mask(p, fill, paint_brush(dc, p.s, dc.st.brush));
    if (has_pen(dc)) {
        Mask pen, gap;
        mask_for(pen, p, box);
        mask_for(gap, p, box);
        Stroker st;
        setup_stroker(st, dc, pen, gap);
        for (const auto& poly : polys) {
            if (poly.size() < 2) continue;
            for (size_t i = 0; i < poly.size(); ++i) st.line(poly[i], poly[(i + 1) % poly.size()]);
        }
        paint_stroke(p, dc, pen, gap);
    }
    painter_end(p);
    return TRUE;
}

// The pixels of row y inside a rounded rectangle [l, r) x [t, b) with corner ellipses of
// ew x eh, sampled at pixel centres: [*x0, *x1).
bool rrect_row(double l, double t, double r, double b, double ew, double eh, int y, int* x0, int* x1) {
    double py = y + 0.5;
    if (py < t || py >= b || r <= l) return false;
    ew = std::min(ew, r - l);
    eh = std::min(eh, b - t);
    double rx = ew / 2, ry = eh / 2, dy = 0;
    if (ry > 0 && py < t + ry) dy = (t + ry - py) / ry;
    else if (ry > 0 && py > b - ry) dy = (py - (b - ry)) / ry;
    double inset = rx * (1 - std::sqrt(std::max(0.0, 1 - dy * dy)));
    *x0 = static_cast<int>(std::ceil(l + inset - 0.5));
    *x1 = static_cast<int>(std::ceil(r - inset - 0.5));
    return *x0 < *x1;
}

struct Box {
    double l, t, r, b;
};

void rrect_mask(Mask& m, const Box& bx, double ew, double eh) {
    for (int y = m.y0; y < m.y0 + m.h; ++y) {
        int a, c;
        if (rrect_row(bx.l, bx.t, bx.r, bx.b, ew, eh, y, &a, &c)) m.span(y, a, c);
    }
}

// Pixels of `outer` not in `inner`.
void ring_mask(Mask& m, const Box& outer, const Box& inner, double ew, double eh, double iew, double ieh) {
    for (int y = m.y0; y < m.y0 + m.h; ++y) {
        int a, c, ia, ic;
        if (!rrect_row(outer.l, outer.t, outer.r, outer.b, ew, eh, y, &a, &c)) continue;
        if (!rrect_row(inner.l, inner.t, inner.r, inner.b, iew, ieh, y, &ia, &ic)) {
            m.span(y, a, c);
            continue;
        }
        m.span(y, a, ia);
        m.span(y, ic, c);
    }
}

struct ShapeBoxes {
    RECT dev;       // the normalised device rectangle
    Box fill;       // what the brush covers
    Box outer;      // the pen's outer edge
    Box inner;      // the pen's inner edge
    int w = 1;
    bool pen = false;
};

ShapeBoxes shape_boxes(DC& dc, int l, int t, int r, int b) {
    POINT a = lp_to_dp(dc.st, l, t), c = lp_to_dp(dc.st, r, b);
    ShapeBoxes s;
    s.dev = RECT{clamp_coord(std::min(a.x, c.x)), clamp_coord(std::min(a.y, c.y)),
                 clamp_coord(std::max(a.x, c.x)), clamp_coord(std::max(a.y, c.y))};
    s.pen = has_pen(dc);
    s.w = pen_width(dc);
    const Pen* pen = pen_get(dc.st.pen);
    double L = s.dev.left, T = s.dev.top, R = s.dev.right, B = s.dev.bottom;
    if (!s.pen) {
        s.fill = Box{L, T, R - 1, B - 1};
        return s;
    }
    if (pen && pen->style == PS_INSIDEFRAME) {
        s.outer = Box{L, T, R, B};
    } else {
        // A pen is centred on the outline of a one-pixel pen.
        double lo = (s.w - 1) / 2, hi = s.w - 1 - lo;
        s.outer = Box{L - lo, T - lo, R + hi, B + hi};
    }
    s.inner = Box{s.outer.l + s.w, s.outer.t + s.w, s.outer.r - s.w, s.outer.b - s.w};
    s.fill = s.inner;
    return s;
}

RECT box_rect(const Box& b) {
    return RECT{static_cast<LONG>(std::floor(b.l)) - 1, static_cast<LONG>(std::floor(b.t)) - 1,
                static_cast<LONG>(std::ceil(b.r)) + 1, static_cast<LONG>(std::ceil(b.b)) + 1};
}

// Corner ellipse sizes of a box: the whole box for an ellipse.
double corner_w(const Box& b, bool ellipse, double e) { return ellipse ? b.r - b.l : std::max(0.0, e); }
double corner_h(const Box& b, bool ellipse, double e) { return ellipse ? b.b - b.t : std::max(0.0, e); }

BOOL round_shape(DC& dc, int l, int t, int r, int b, int ew, int eh, bool ellipse) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    ShapeBoxes s = shape_boxes(dc, l, t, r, b);
    double sew = scale_x(dc.st, ew), seh = scale_y(dc.st, eh);
    // The inner edge of a pen follows corners smaller by the pen on both sides.
    double iew = s.pen ? sew - 2 * s.w : sew, ieh = s.pen ? seh - 2 * s.w : seh;
    Mask fill;
    mask_for(fill, p, box_rect(s.pen ? s.outer : s.fill));
    rrect_mask(fill, s.fill, corner_w(s.fill, ellipse, iew), corner_h(s.fill, ellipse, ieh));
    painter_mask(p, fill, paint_brush(dc, p.s, dc.st.brush));
    if (s.pen) {
        Mask ring;
        mask_for(ring, p, box_rect(s.outer));
        ring_mask(ring, s.outer, s.inner, corner_w(s.outer, ellipse, sew), corner_h(s.outer, ellipse, seh),
                  corner_w(s.inner, ellipse, iew), corner_h(s.inner, ellipse, ieh));
        painter_mask(p, ring, paint_pen(dc, p.s));
    }
    painter_end(p);
    return TRUE;
}

enum class ArcKind { arc, pie, chord };

// The angle of a point around a centre, counterclockwise on the screen, in [0, 2 pi).
double angle_of(double x, double y, double cx, double cy) {
    double a = std::atan2(-(y - cy), x - cx);
    return a < 0 ? a + 2 * kPi : a;
}

BOOL arc_shape(DC& dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    ShapeBoxes s = shape_boxes(dc, l, t, r, b);
    POINT ps = lp_to_dp(dc.st, xs, ys), pe = lp_to_dp(dc.st, xe, ye);
    double cx = (s.dev.left + s.dev.right) / 2.0, cy = (s.dev.top + s.dev.bottom) / 2.0;
    double a0 = angle_of(ps.x, ps.y, cx, cy), a1 = angle_of(pe.x, pe.y, cx, cy);
    // Logical arcs run counterclockwise; a mapping that flips one axis turns them round.
    bool flip = (dc.st.map_mode != MM_TEXT) &&
                ((dc.st.viewport_ext.cx < 0) != (dc.st.window_ext.cx < 0)) !=
                    ((dc.st.viewport_ext.cy < 0) != (dc.st.window_ext.cy < 0));
    bool ccw = (dc.st.arc_direction == AD_COUNTERCLOCKWISE) != flip;
    if (!ccw) std::swap(a0, a1);
    double span = a1 - a0;
    if (span <= 0) span += 2 * kPi;
    auto in_arc = [&](double x, double y) {
        double a = angle_of(x, y, cx, cy) - a0;
        if (a < 0) a += 2 * kPi;
        return a <= span;
    };
    double rx = (s.dev.right - s.dev.left) / 2.0, ry = (s.dev.bottom - s.dev.top) / 2.0;
    auto on_ellipse = [&](double ang) {
        double dx = std::cos(ang), dy = -std::sin(ang);
        double k = 1 / std::sqrt((rx > 0 ? dx * dx / (rx * rx) : 1e18) + (ry > 0 ? dy * dy / (ry * ry) : 1e18));
        return POINT{static_cast<LONG>(std::lround(cx + dx * k)), static_cast<LONG>(std::lround(cy + dy * k))};
    };
    POINT p0 = on_ellipse(a0), p1 = on_ellipse(a0 + span);
    // The side of the chord on which the arc lies.
    double mid = a0 + span / 2;
    double mx = cx + std::cos(mid) * rx, my = cy - std::sin(mid) * ry;
    auto side = [&](double x, double y) {
        return (p1.x - p0.x) * (y - p0.y) - (p1.y - p0.y) * (x - p0.x);
    };
    double arc_side = side(mx, my);
    if (kind != ArcKind::arc) {
        Mask fill;
        mask_for(fill, p, box_rect(s.pen ? s.outer : s.fill));
        Box f = s.fill;
        for (int y = fill.y0; y < fill.y0 + fill.h; ++y) {
            int a, c;
            if (!rrect_row(f.l, f.t, f.r, f.b, f.r - f.l, f.b - f.t, y, &a, &c)) continue;
            for (int x = a; x < c; ++x) {
                bool in = kind == ArcKind::pie ? in_arc(x + 0.5, y + 0.5)
                                               : (side(x + 0.5, y + 0.5) * arc_side >= 0);
                if (in) fill.set(x, y);
            }
        }
        painter_mask(p, fill, paint_brush(dc, p.s, dc.st.brush));
    }
    if (s.pen) {
        Mask ring, pen, gap;
        mask_for(ring, p, box_rect(s.outer));
        ring_mask(ring, s.outer, s.inner, s.outer.r - s.outer.l, s.outer.b - s.outer.t,
                  s.inner.r - s.inner.l, s.inner.b - s.inner.t);
        mask_for(pen, p, box_rect(s.outer));
        mask_for(gap, p, box_rect(s.outer));
        for (int y = ring.y0; y < ring.y0 + ring.h; ++y)
            for (int x = ring.x0; x < ring.x0 + ring.w; ++x)
                if (ring.get(x, y) && in_arc(x + 0.5, y + 0.5)) pen.set(x, y);
        Stroker st;
        setup_stroker(st, dc, pen, gap);
        st.pattern = nullptr;
        POINT c{static_cast<LONG>(std::lround(cx)), static_cast<LONG>(std::lround(cy))};
        if (kind == ArcKind::pie) {
            st.line(c, p0);
            st.line(p1, c);
        } else if (kind == ArcKind::chord) {
            st.line(p1, p0);
        }
        painter_mask(p, pen, paint_pen(dc, p.s));
    }
    painter_end(p);
    return TRUE;
}

// Fills a device rectangle [l, r) x [t, b) with a brush, as PATCOPY does.
BOOL fill_device_rect(DC& dc, RECT r, HBRUSH brush, int rop2) {
    Painter p;
    if (!painter_begin(p, dc)) return FALSE;
    Paint paint = paint_brush(dc, p.s, brush);
    paint.rop2 = rop2;
    r.top = std::max(r.top, region_box(p.clip).top - p.origin.y);
    r.bottom = std::min(r.bottom, region_box(p.clip).bottom - p.origin.y);
    for (LONG y = r.top; y < r.bottom; ++y) painter_span(p, y, r.left, r.right, paint);
    painter_end(p);
    return TRUE;
}

RECT device_rect(const DC& dc, const RECT& r) {
    POINT a = lp_to_dp(dc.st, r.left, r.top), c = lp_to_dp(dc.st, r.right, r.bottom);
    return RECT{clamp_coord(std::min(a.x, c.x)), clamp_coord(std::min(a.y, c.y)),
                clamp_coord(std::max(a.x, c.x)), clamp_coord(std::max(a.y, c.y))};
}

} // namespace

BOOL LineTo(HDC hdc, int x, int y) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    std::vector<POINT> pts{lp_to_dp(dc->st, dc->st.pos.x, dc->st.pos.y), lp_to_dp(dc->st, x, y)};
    dc->st.pos = POINT{x, y};
    return stroke_points(*dc, pts, false);
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    DC* dc = dc_get(hdc);
    if (!dc || !points || count < 2) return FALSE;
    return stroke_points(*dc, to_device(*dc, points, count), false);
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
    ShapeBoxes s = shape_boxes(*dc, l, t, r, b);
    Mask fill;
    mask_for(fill, p, box_rect(s.pen ? s.outer : s.fill));
    Box f = s.pen ? Box{static_cast<double>(s.dev.left + 1), static_cast<double>(s.dev.top + 1),
                        static_cast<double>(s.dev.right - 1), static_cast<double>(s.dev.bottom - 1)}
                  : s.fill;
    rrect_mask(fill, f, 0, 0);
    painter_mask(p, fill, paint_brush(*dc, p.s, dc->st.brush));
    if (s.pen) {
        Mask ring;
        mask_for(ring, p, box_rect(s.outer));
        ring_mask(ring, s.outer, s.inner, 0, 0, 0, 0);
        painter_mask(p, ring, paint_pen(*dc, p.s));
    }
    painter_end(p);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int width, int height) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    return round_shape(*dc, l, t, r, b, width, height, false);
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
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

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    DC* dc = dc_get(hdc);
    Region* r = region_get(rgn);
    if (!dc || !r || !brush_get(brush)) return FALSE;
    for (const RECT& rc : r->rects) fill_device_rect(*dc, device_rect(*dc, rc), brush, R2_COPYPEN);
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    DC* dc = dc_get(hdc);
    return dc ? FillRgn(hdc, rgn, dc->st.brush) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
    Region* r = region_get(rgn);
    if (!dc_get(hdc) || !r) return FALSE;
    for (const RECT& rc : r->rects) InvertRect(hdc, &rc);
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
    Region frame = region_combine(*r, shrunk, RGN_DIFF);
    for (const RECT& rc : frame.rects) fill_device_rect(*dc, device_rect(*dc, rc), brush, R2_COPYPEN);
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
    painter_end(p);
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
    painter_end(p);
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
