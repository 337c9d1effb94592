// Drawing primitives and geometric hit tests.
#include "present/gfx.h"

#include "present/pig_draw.h"
#include "store/lib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win;

const uint8_t GFX_PATTERN_SOLID[8] = {0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t GFX_PATTERN_BACKGROUND[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t GFX_PATTERN_GRAY_A[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
const uint8_t GFX_PATTERN_GRAY_B[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

bool pattern_is(const uint8_t* pattern, const uint8_t* other) { return std::memcmp(pattern, other, 8) == 0; }

// The colour of the pen by ink: the background colour for ink 3, white when inverting
// or for the background pattern, else the pen colour.
COLORREF pen_colour(const DrawState& s, COLORREF background) {
    if (s.ink == 3) return background;
    if (s.ink == 2 || pattern_is(s.pen_pattern, GFX_PATTERN_BACKGROUND)) return kWhite;
    return s.pen_color;
}

bool has_pen(const DrawState& s) { return s.pen_on && s.pen_width > 0 && s.pen_height > 0; }

// The pens, brush, colours and raster operation of one pass, put back by `end`.
struct Tools {
    HDC dc = nullptr;
    HPEN pen = nullptr;      // created, or none for the null pen
    HBRUSH brush = nullptr;  // created, or none for the null brush
    HGDIOBJ old_pen = nullptr, old_brush = nullptr;
    int old_rop = 0;
    COLORREF old_text = 0, old_bk = 0;
    bool ok = false;
};

HBRUSH make_pattern_brush(const uint8_t* pattern) {
    // Device bitmap rows are padded to 16 bits.
    uint8_t bits[16] = {};
    for (int i = 0; i < 8; ++i) bits[2 * i] = pattern[i];
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, bits);
    if (!bm) return nullptr;
    HBRUSH brush = CreatePatternBrush(bm);
    DeleteObject(bm);
    return brush;
}

// Pass 0 is the only pass of most inks; inks 1 and 3 with fill on draw pass 1 (white
// merged in) and then pass 2 (the colours masked in).
bool begin(Tools& t, HDC dc, const DrawState& s, COLORREF background, int pass) {
    t.dc = dc;
    t.old_text = GetTextColor(dc);
    t.old_bk = GetBkColor(dc);
    t.old_rop = GetROP2(dc);
    if (has_pen(s)) {
        COLORREF c = pass == 1 ? kWhite : pen_colour(s, background);
        t.pen = CreatePen(PS_SOLID, s.pen_width, gfx_palette_color(c));
        if (!t.pen) return false;
        t.old_pen = SelectObject(dc, t.pen);
    } else {
        t.old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    }
    COLORREF text = kWhite, bk = kBlack;
    if (s.fill_on) {
        bool solid = pattern_is(s.fill_pattern, GFX_PATTERN_SOLID);
        if ((s.ink == 0 || s.ink == 4) && solid) {
            COLORREF c = gfx_palette_color(s.fill_color);
            if (GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY) c = GetNearestColor(dc, c);
            t.brush = CreateSolidBrush(c);
        } else {
            t.brush = make_pattern_brush(s.fill_pattern);
        }
        if (!t.brush) return false;
        t.old_brush = SelectObject(dc, t.brush);
        if (s.ink == 0 || s.ink == 4) {
            text = s.fill_color;
            bk = s.fill_bk_color;
        } else if (s.ink == 3) {
            text = background;
            bk = kBlack;
        } else if (s.ink == 1) {
            text = kWhite;
            bk = (s.fill_bk_color & 0xFFFFFF) == kWhite ? kBlack : s.fill_bk_color;
        }
        if (pass == 2) {
            text = s.ink == 3 ? background : s.fill_color;
            bk = s.ink == 3 ? kWhite : s.fill_bk_color;
        }
        SetTextColor(dc, gfx_palette_color(text));
        SetBkColor(dc, gfx_palette_color(bk));
    } else {
        t.old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    }
    if (pass == 1) SetROP2(dc, R2_MERGEPEN);
    else if (pass == 2) SetROP2(dc, R2_MASKPEN);
    else if (s.ink == 2) SetROP2(dc, R2_XORPEN);
    else if (s.ink >= 0 && s.ink <= 4) SetROP2(dc, R2_COPYPEN);
    t.ok = true;
    return true;
}

void end(Tools& t) {
    if (!t.dc) return;
    if (t.old_pen) SelectObject(t.dc, t.old_pen);
    if (t.old_brush) SelectObject(t.dc, t.old_brush);
    if (t.pen) DeleteObject(t.pen);
    if (t.brush) DeleteObject(t.brush);
    SetTextColor(t.dc, t.old_text);
    SetBkColor(t.dc, t.old_bk);
    SetROP2(t.dc, t.old_rop);
}

// Runs the shape once, or in the two passes of inks 1 and 3 with fill on.
template <class Shape>
int draw_passes(HDC dc, const DrawState& s, COLORREF background, Shape&& shape) {
    bool two = (s.ink == 1 || s.ink == 3) && s.fill_on;
    for (int pass = two ? 1 : 0; pass <= (two ? 2 : 0); ++pass) {
        Tools t;
        bool ok = begin(t, dc, s, background, pass);
        if (ok) shape(s);
        end(t);
        if (!ok) return 0;
    }
    return 1;
}

// Shapes are drawn inside their rect: the pen's height is taken off each side, and a
// shape of even pen height (none included) reaches one pixel further right and down.
RECT inside_rect(const RECT& r, const DrawState& s) {
    int h = s.pen_on ? s.pen_height : 0;
    RECT out = r;
    if (h % 2 == 0) {
        ++out.right;
        ++out.bottom;
    }
    out.left += h / 2;
    out.top += h / 2;
    out.right -= h / 2;
    out.bottom -= h / 2;
    return out;
}

DrawState without_pen(const DrawState& s) {
    DrawState o = s;
    o.pen_on = 0;
    return o;
}
DrawState without_fill(const DrawState& s) {
    DrawState o = s;
    o.fill_on = 0;
    return o;
}

// An oval or rounded rectangle inverted with a one-pixel pen and a fill: the fill inside
// the outline, then the outline alone, so that no pixel is inverted twice.
template <class Shape>
int draw_inverted_framed(HDC dc, const DrawState& s, const RECT& rect, COLORREF background, Shape&& shape) {
    DrawState fill = without_pen(s);
    RECT inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    RECT fr = inside_rect(inner, fill);
    if (!draw_passes(dc, fill, background, [&](const DrawState&) { shape(fr); })) return 0;
    DrawState line = without_fill(s);
    RECT lr = inside_rect(rect, line);
    return draw_passes(dc, line, background, [&](const DrawState&) { shape(lr); });
}

bool inverted_framed(const DrawState& s) {
    return s.ink == 2 && has_pen(s) && s.fill_on && s.pen_height == 1;
}

// The arrow length of a pen width.
int arrow_length(int w) {
    if (w <= 1) return 10;
    if (w == 2) return 13;
    return 5 * w / 2 + 9;
}

// The point reached after `steps` Bresenham steps from `from` towards `to`.
POINT bresenham_walk(POINT from, POINT to, int steps) {
    int dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
    int sx = to.x >= from.x ? 1 : -1, sy = to.y >= from.y ? 1 : -1;
    POINT p = from;
    int major = std::max(dx, dy);
    steps = std::min(steps, major);
    int err = major / 2;
    for (int i = 0; i < steps; ++i) {
        if (dx >= dy) {
            p.x += sx;
            err -= dy;
            if (err < 0) {
                p.y += sy;
                err += dx;
            }
        } else {
            p.y += sy;
            err -= dx;
            if (err < 0) {
                p.x += sx;
                err += dy;
            }
        }
    }
    return p;
}

// A filled triangle with its tip at `tip`, pointing away from `tail`.
int draw_arrowhead(HDC dc, const DrawState& s, POINT tip, POINT tail, int v, COLORREF background) {
    double dx = tip.x - tail.x, dy = tip.y - tail.y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return 1;
    double ux = dx / len, uy = dy / len;
    double back = v + 1;
    int half = static_cast<int>((v + 1) * 0.4067366);
    double bx = tip.x - ux * back, by = tip.y - uy * back;
    POINT pts[3] = {tip,
                    {static_cast<LONG>(std::lround(bx - uy * half)), static_cast<LONG>(std::lround(by + ux * half))},
                    {static_cast<LONG>(std::lround(bx + uy * half)), static_cast<LONG>(std::lround(by - ux * half))}};
    DrawState a = s;
    a.pen_on = 0;
    a.fill_on = 1;
    a.fill_color = s.pen_color;
    std::memcpy(a.fill_pattern, GFX_PATTERN_SOLID, 8);
    if (a.ink == 1) a.ink = 4;
    return gfx_draw_polygon(dc, &a, pts, 3, background);
}

// A filled rectangle or polygon in the pen's colour, with no outline.
DrawState pen_fill_state(const DrawState& s, COLORREF background) {
    DrawState f = s;
    f.pen_on = 0;
    f.fill_on = 1;
    f.fill_color = pen_colour(s, background);
    std::memcpy(f.fill_pattern, GFX_PATTERN_SOLID, 8);
    f.ink = s.ink == 2 ? 2 : 4;
    return f;
}

// The convex hull of the points (monotone chain), counter-clockwise.
std::vector<POINT> convex_hull(std::vector<POINT> p) {
    std::sort(p.begin(), p.end(), [](POINT a, POINT b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; }), p.end());
    if (p.size() < 3) return p;
    auto cross = [](POINT o, POINT a, POINT b) {
        return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
    };
    std::vector<POINT> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// The line without arrowheads.
int draw_plain_line(HDC dc, const DrawState& s, int x1, int y1, int x2, int y2, COLORREF background) {
    int w = s.pen_width, h = s.pen_height;
    if (x1 == x2 || y1 == y2) {
        DrawState f = pen_fill_state(s, background);
        RECT r{std::min(x1, x2) - w / 2, std::min(y1, y2) - h / 2, std::max(x1, x2) + (w + 1) / 2 + 1,
               std::max(y1, y2) + (h + 1) / 2 + 1};
        return draw_passes(dc, f, background, [&](const DrawState&) { Rectangle(dc, r.left, r.top, r.right, r.bottom); });
    }
    if (w == 1) {
        DrawState p = s;
        std::memcpy(p.pen_pattern, GFX_PATTERN_SOLID, 8);
        p.fill_on = 0;
        if (p.ink != 2) p.ink = 4;
        p.pen_color = pen_colour(s, background);
        return draw_passes(dc, p, background, [&](const DrawState&) {
            MoveToEx(dc, x1, y1, nullptr);
            LineTo(dc, x2, y2);
            // LineTo leaves the last pixel out; it belongs to the line.
            MoveToEx(dc, x2, y2, nullptr);
            LineTo(dc, x2 + 1, y2);
        });
    }
    // The hexagon a w x h rectangle sweeps from one end to the other.
    int ax = x1 - w / 2, ay = y1 - h / 2, bx = x2 - w / 2, by = y2 - h / 2;
    std::vector<POINT> corners = {{ax, ay},     {ax + w, ay},     {ax, ay + h},     {ax + w, ay + h},
                                  {bx, by},     {bx + w, by},     {bx, by + h},     {bx + w, by + h}};
    std::vector<POINT> hull = convex_hull(corners);
    DrawState f = pen_fill_state(s, background);
    return draw_passes(dc, f, background,
                       [&](const DrawState&) { Polygon(dc, hull.data(), static_cast<int>(hull.size())); });
}

// --- hit-test helpers --------------------------------------------------------------------

POINT centre_of(const RECT& r) { return {(r.left + r.right) >> 1, (r.top + r.bottom) >> 1}; }

// Whether a point lies inside the ellipse inscribed in a rect, in 64 bits.
bool inside_ellipse(POINT p, const RECT& r) {
    int64_t rx = (static_cast<int64_t>(r.right) - r.left) / 2, ry = (static_cast<int64_t>(r.bottom) - r.top) / 2;
    if (rx <= 0 || ry <= 0) return false;
    int64_t dx = p.x - (static_cast<int64_t>(r.left) + r.right) / 2;
    int64_t dy = p.y - (static_cast<int64_t>(r.top) + r.bottom) / 2;
    // Outside the bounding box is outside; inside it the products below fit in 64 bits.
    if (dx > rx || -dx > rx || dy > ry || -dy > ry) return false;
    while (rx > 256) {
        rx /= 2;
        dx /= 2;
    }
    while (ry > 256) {
        ry /= 2;
        dy /= 2;
    }
    return rx * rx * ry * ry >= ry * ry * dx * dx + rx * rx * dy * dy;
}

} // namespace

COLORREF gfx_palette_color(COLORREF c) { return (c & 0xFFFFFF) | 0x02000000; }

void gfx_init_draw_state(DrawState* s) {
    *s = DrawState{};
    s->ink = 4;
    s->options = 1;
    s->fill_on = 1;
    s->fill_color = kBlack;
    s->fill_bk_color = kWhite;
    s->pen_on = 1;
    s->pen_width = 1;
    s->pen_height = 1;
    s->pen_color = kBlack;
    s->pen_bk_color = kWhite;
}

void gfx_store_draw_state(const DrawState* s, uint8_t* out) {
    GFX_DRAW_STATE_LAYOUT.encode(*s, out);
    std::memcpy(out + GFX_FILL_PATTERN_AT, s->fill_pattern, 8);
    std::memcpy(out + GFX_PEN_PATTERN_AT, s->pen_pattern, 8);
}

void gfx_load_draw_state(const uint8_t* in, DrawState* s) {
    GFX_DRAW_STATE_LAYOUT.decode(in, *s);
    std::memcpy(s->fill_pattern, in + GFX_FILL_PATTERN_AT, 8);
    std::memcpy(s->pen_pattern, in + GFX_PEN_PATTERN_AT, 8);
}

int gfx_draw_rect(HDC dc, const DrawState* s, const RECT* rect, COLORREF background) {
    if (!s || !rect) return 0;
    RECT r = inside_rect(*rect, *s);
    return draw_passes(dc, *s, background, [&](const DrawState&) { Rectangle(dc, r.left, r.top, r.right, r.bottom); });
}

int gfx_draw_oval(HDC dc, const DrawState* s, const RECT* rect, COLORREF background) {
    if (!s || !rect) return 0;
    auto shape = [&](const RECT& r) { Ellipse(dc, r.left, r.top, r.right, r.bottom); };
    if (inverted_framed(*s)) return draw_inverted_framed(dc, *s, *rect, background, shape);
    RECT r = inside_rect(*rect, *s);
    return draw_passes(dc, *s, background, [&](const DrawState&) { shape(r); });
}

int gfx_draw_round_rect(HDC dc, const DrawState* s, const RECT* rect, int cw, int ch, COLORREF background) {
    if (!s || !rect) return 0;
    auto shape = [&](const RECT& r) { RoundRect(dc, r.left, r.top, r.right, r.bottom, cw, ch); };
    if (inverted_framed(*s)) return draw_inverted_framed(dc, *s, *rect, background, shape);
    RECT r = inside_rect(*rect, *s);
    return draw_passes(dc, *s, background, [&](const DrawState&) { shape(r); });
}

int gfx_draw_pie(HDC dc, const DrawState* s, const RECT* rect, POINT a, POINT b, COLORREF background) {
    if (!s || !rect) return 0;
    RECT r = inside_rect(*rect, *s);
    return draw_passes(dc, *s, background,
                       [&](const DrawState&) { Pie(dc, r.left, r.top, r.right, r.bottom, a.x, a.y, b.x, b.y); });
}

int gfx_draw_arc(HDC dc, const DrawState* s, const RECT* rect, POINT a, POINT b, COLORREF background) {
    if (!s || !rect) return 0;
    if (s->fill_on) {
        DrawState fill = without_pen(*s);
        RECT fr = inside_rect(*rect, fill);
        if (!draw_passes(dc, fill, background,
                         [&](const DrawState&) { Pie(dc, fr.left, fr.top, fr.right, fr.bottom, a.x, a.y, b.x, b.y); }))
            return 0;
    }
    if (!has_pen(*s)) return 1;
    DrawState line = without_fill(*s);
    RECT r = inside_rect(*rect, line);
    return draw_passes(dc, line, background,
                       [&](const DrawState&) { Arc(dc, r.left, r.top, r.right, r.bottom, a.x, a.y, b.x, b.y); });
}

int gfx_draw_polygon(HDC dc, const DrawState* s, const POINT* points, int count, COLORREF background) {
    if (!s || !points || count <= 0) return count == 0;
    bool closed = points[0].x == points[count - 1].x && points[0].y == points[count - 1].y;
    if (closed || !has_pen(*s))
        return draw_passes(dc, *s, background, [&](const DrawState&) { Polygon(dc, points, count); });
    // An open polygon: its inside filled without the pen, its outline a polyline.
    return draw_passes(dc, *s, background, [&](const DrawState& st) {
        if (st.fill_on) {
            HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
            Polygon(dc, points, count);
            SelectObject(dc, pen);
        }
        HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Polyline(dc, points, count);
        SelectObject(dc, brush);
    });
}

int gfx_draw_line(HDC dc, const DrawState* s, int x1, int y1, int x2, int y2, COLORREF background) {
    if (!s || !has_pen(*s)) return 1;
    int heads = s->arrowheads & (GFX_ARROW_START | GFX_ARROW_END);
    if (heads) {
        int v = arrow_length(s->pen_width);
        double dx = x2 - x1, dy = y2 - y1;
        long len = std::lround(std::sqrt(dx * dx + dy * dy));
        int wanted = (heads & GFX_ARROW_START ? 1 : 0) + (heads & GFX_ARROW_END ? 1 : 0);
        if (len > static_cast<long>(v) * wanted) {
            POINT a{x1, y1}, b{x2, y2};
            POINT la = a, lb = b;
            int steps = 7 * v / 10;
            if (heads & GFX_ARROW_START) la = bresenham_walk(a, b, steps);
            if (heads & GFX_ARROW_END) lb = bresenham_walk(b, a, steps);
            if (!draw_plain_line(dc, *s, la.x, la.y, lb.x, lb.y, background)) return 0;
            if ((heads & GFX_ARROW_START) && !draw_arrowhead(dc, *s, a, b, v, background)) return 0;
            if ((heads & GFX_ARROW_END) && !draw_arrowhead(dc, *s, b, a, v, background)) return 0;
            return 1;
        }
    }
    return draw_plain_line(dc, *s, x1, y1, x2, y2, background);
}

void gfx_frame_rect(HDC dc, const RECT* rect) {
    if (!rect) return;
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    if (old) SelectObject(dc, old);
}

void gfx_line_rect(RECT* out, int x1, int y1, int x2, int y2, int w, int arrowheads) {
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    int half = w / 2;
    r.left -= half;
    r.top -= half;
    r.right += half + (w % 2 ? 1 : 0);
    r.bottom += half + (w % 2 ? 1 : 0);
    if (arrowheads & (GFX_ARROW_START | GFX_ARROW_END)) {
        int aw = w == 1 ? 0 : w;
        int g = (aw * 5 + 20) / 4;
        r.left -= g;
        r.top -= g;
        r.right += g;
        r.bottom += g;
    }
    *out = r;
}

void gfx_reset_mapping(HDC dc) {
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
}

void gfx_map_rect(HDC dc, const RECT* device, const RECT* logical) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, device->left, device->top, nullptr);
    SetViewportExtEx(dc, device->right - device->left, device->bottom - device->top, nullptr);
    SetWindowOrgEx(dc, logical->left, logical->top, nullptr);
    SetWindowExtEx(dc, logical->right - logical->left, logical->bottom - logical->top, nullptr);
}

void gfx_set_window_origin(HDC dc, int x, int y) { SetWindowOrgEx(dc, x, y, nullptr); }

POINT gfx_get_window_origin(HDC dc) {
    POINT p{0, 0};
    GetWindowOrgEx(dc, &p);
    return p;
}

void gfx_offset_window_origin(HDC dc, int dx, int dy) { OffsetWindowOrgEx(dc, dx, dy, nullptr); }

int hit_rects_touch(const RECT* hit, const RECT* rect) {
    return hit->bottom >= rect->top && hit->top <= rect->bottom && hit->right >= rect->left &&
           rect->right >= hit->left;
}

int hit_rect(const RECT* hit, const RECT* rect, SIZE pen, int filled) {
    if (!hit_rects_touch(hit, rect)) return 0;
    if (filled) return 1;
    int sw = hit->right - hit->left, sh = hit->bottom - hit->top;
    RECT inner{rect->left + sw + pen.cx, rect->top + sh + pen.cy, rect->right - sw - pen.cx,
               rect->bottom - sh - pen.cy};
    // A rect too small to have an inside away from its outline is all outline.
    if (inner.left > inner.right || inner.top > inner.bottom) return 1;
    return !hit_rects_touch(hit, &inner);
}

int hit_oval(const RECT* hit, const RECT* rect, SIZE pen, int filled) {
    int sw = hit->right - hit->left, sh = hit->bottom - hit->top;
    POINT c = centre_of(*hit);
    RECT outer{rect->left - sw, rect->top - sh, rect->right + sw, rect->bottom + sh};
    if (!inside_ellipse(c, outer)) return 0;
    if (filled) return 1;
    RECT inner{rect->left + sw + pen.cx, rect->top + sh + pen.cy, rect->right - sw - pen.cx,
               rect->bottom - sh - pen.cy};
    return !inside_ellipse(c, inner);
}

int hit_line(const RECT* hit, POINT p1, POINT p2, SIZE pen) {
    int64_t k = (hit->right - hit->left) + pen.cx / 2;
    RECT box{static_cast<LONG>(std::min(p1.x, p2.x) - k), static_cast<LONG>(std::min(p1.y, p2.y) - k),
             static_cast<LONG>(std::max(p1.x, p2.x) + k), static_cast<LONG>(std::max(p1.y, p2.y) + k)};
    if (!hit_rects_touch(hit, &box)) return 0;
    int64_t dx = static_cast<int64_t>(p2.x) - p1.x, dy = static_cast<int64_t>(p2.y) - p1.y;
    // A line whose ends are equal is a point: the box test decides.
    if (dx == 0 && dy == 0) return 1;
    POINT c = centre_of(*hit);
    // The distance from the centre to the line along the minor axis, times the major
    // extent, must stay within k.
    int64_t cross = dx * (static_cast<int64_t>(c.y) - p1.y) - dy * (static_cast<int64_t>(c.x) - p1.x);
    int64_t major = std::max(std::llabs(dx), std::llabs(dy));
    return std::llabs(cross) <= k * major;
}

int hit_polygon(const RECT* hit, int count, const POINT* points, const RECT* bounds, SIZE pen, int filled,
                int* edge) {
    if (edge) *edge = -1;
    if (!points || count <= 0 || !hit_rects_touch(hit, bounds)) return 0;
    for (int i = 0; i < count; ++i) {
        int j = i + 1;
        if (j == count) {
            if (!filled) break;
            j = 0;
        }
        if (points[i].x == points[j].x && points[i].y == points[j].y) continue;
        if (hit_line(hit, points[i], points[j], pen)) {
            if (edge) *edge = i;
            return 1;
        }
    }
    if (!filled) return 0;
    // A ray from the centre to the right: an edge crosses it when its ends lie on
    // different sides of the ray's row (the lower end counted as above it), left of the
    // crossing. Counting each vertex with one of its two edges only keeps vertices that
    // touch the ray from one side from changing the count.
    POINT c = centre_of(*hit);
    int crossings = 0;
    for (int i = 0; i < count; ++i) {
        POINT a = points[i], b = points[(i + 1) % count];
        if ((a.y > c.y) == (b.y > c.y)) continue;
        // x of the crossing compared with c.x, in exact arithmetic.
        int64_t num = (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y);
        int64_t den = static_cast<int64_t>(b.y) - a.y;
        int64_t lhs = (static_cast<int64_t>(a.x) - c.x) * den + num;  // (x - c.x) * den
        if ((den > 0 && lhs >= 0) || (den < 0 && lhs <= 0)) ++crossings;
    }
    return crossings & 1;
}

int32_t gfx_load_zoom_picture(NodeId icon, ZoomPicture* out) {
    *out = ZoomPicture{};
    RecordId id = lib_graphics_record_id(icon);
    if (!id) return PIG_NO_STREAM;
    rm_clear_last_error();
    MemHandle block = rm_load_record(id);
    if (!block) return rm_last_error() == RM_NO_MEMORY ? PIG_NO_MEMORY : PIG_NO_RECORD;
    RECT b;
    if (pig_get_bounds(block, rm_slot_of(id), &b)) {
        rm_release_record(id, 0);
        return PIG_CANNOT_OPEN;
    }
    out->record = id;
    out->stream = block;
    out->slot = rm_slot_of(id);
    out->icon = icon;
    out->bounds = RECT{0, 0, b.right - b.left, b.bottom - b.top};
    return 0;
}

int32_t gfx_draw_zoom_picture(HDC dc, const RECT* target, const ZoomPicture* p) {
    if (!p || !p->stream) return PIG_CANNOT_OPEN;
    if (target->right <= target->left || target->bottom <= target->top || p->bounds.right <= 0 ||
        p->bounds.bottom <= 0)
        return 0;
    // The mapping places device pixels: the target goes through the dc's own mapping first,
    // so that a presentation dc's origin offset still applies.
    POINT corners[2] = {{target->left, target->top}, {target->right, target->bottom}};
    LPtoDP(dc, corners, 2);
    RECT device{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    int saved = SaveDC(dc);
    if (!saved) return PIG_NO_MEMORY;
    gfx_map_rect(dc, &device, &p->bounds);
    POINT at{0, 0};
    int32_t rc = pig_draw_with_objects(p->stream, p->slot, dc, 0, p->icon, 0, &at);
    RestoreDC(dc, saved);
    return rc;
}

void gfx_free_zoom_picture(ZoomPicture* p) {
    if (p->stream) rm_release_record(p->record, 0);
    *p = ZoomPicture{};
}
