// The drawing rules of pens, outlines and fills: wide pens centred with round ends and
// joins, ellipse outlines, styled outlines, hatch cells, line ties, reversed rectangles
// and negative extents, pen widths under a mapping mode.
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace win;
using gdi_test::Canvas;
using gdi_test::kBlack;
using gdi_test::kBlue;
using gdi_test::kRed;
using gdi_test::kWhite;
using gdi_test::picture;

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels pixels_of(HDC dc, int w, int h, COLORREF colour) {
    Pixels out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetPixel(dc, x, y) == colour) out.insert({x, y});
    return out;
}

// The pixels of a set with a neighbour outside it, left, right, above or below.
Pixels edge_of(const Pixels& set) {
    Pixels out;
    for (auto [x, y] : set)
        if (!set.count({x - 1, y}) || !set.count({x + 1, y}) || !set.count({x, y - 1}) || !set.count({x, y + 1}))
            out.insert({x, y});
    return out;
}

// The widths of the rows of a set, top to bottom, from its first row.
std::vector<int> row_widths(const Pixels& set) {
    std::map<int, int> rows;
    for (auto [x, y] : set) ++rows[y];
    std::vector<int> out;
    for (auto [y, n] : rows) out.push_back(n);
    return out;
}

struct PenScope {
    HDC dc;
    HPEN pen;
    HGDIOBJ old;
    PenScope(HDC d, int style, int width, COLORREF c) : dc(d), pen(CreatePen(style, width, c)) {
        old = SelectObject(dc, pen);
    }
    ~PenScope() {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

// The round tip of a w-pixel pen, as the rows of the ellipse of a w x w box.
const std::map<int, std::vector<int>> kTipRows{
    {1, {1}}, {2, {2, 2}}, {3, {1, 3, 1}}, {4, {2, 4, 4, 2}}, {5, {3, 5, 5, 5, 3}}};

} // namespace

// A wide pen is centred on the one-pixel outline: w / 2 pixels outside it and the rest
// inside, and its round tip rounds the corners.
TEST(GdiPenRules, RectangleFramesAreCentredWithRoundCorners) {
    for (int w : {1, 2, 3, 4, 5}) {
        Canvas c(40, 30);
        PenScope pen(c.dc, PS_SOLID, w, kBlack);
        SelectObject(c.dc, GetStockObject(NULL_BRUSH));
        Rectangle(c.dc, 10, 8, 30, 22);
        int lo = w / 2, hi = w - 1 - lo;
        Pixels ink = pixels_of(c.dc, 40, 30, kBlack);
        // Every column of the top edge, away from the corners, is w pixels deep.
        for (int y = 0; y < 30; ++y)
            EXPECT_EQ(ink.count({20, y}) == 1, (y >= 8 - lo && y <= 8 + hi) || (y >= 21 - lo && y <= 21 + hi))
                << "width " << w << " row " << y;
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(ink.count({x, 15}) == 1, (x >= 10 - lo && x <= 10 + hi) || (x >= 29 - lo && x <= 29 + hi))
                << "width " << w << " column " << x;
        // The outer corner is the tip's: its first row is as wide as the tip's first row.
        const std::vector<int>& tip = kTipRows.at(w);
        int first = 0;
        for (int x = 0; x < 40; ++x) first += ink.count({x, 8 - lo}) ? 1 : 0;
        EXPECT_EQ(first, 20 - 1 + tip.front()) << "width " << w;
    }
}

// The brush fills what the pen leaves inside the outline.
TEST(GdiPenRules, FillMeetsTheInnerEdgeOfTheFrame) {
    for (int w : {1, 2, 3, 5}) {
        Canvas c(40, 30);
        PenScope pen(c.dc, PS_SOLID, w, kBlack);
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ old = SelectObject(c.dc, red);
        Rectangle(c.dc, 10, 8, 30, 22);
        int lo = w / 2, hi = w - 1 - lo;
        Pixels fill = pixels_of(c.dc, 40, 30, kRed);
        Pixels want;
        for (int y = 8 + hi + 1; y < 21 - lo; ++y)
            for (int x = 10 + hi + 1; x < 29 - lo; ++x) want.insert({x, y});
        EXPECT_EQ(fill, want) << "width " << w;
        SelectObject(c.dc, old);
        DeleteObject(red);
    }
}

// An inside-frame pen keeps its whole width inside the box, with round corners.
TEST(GdiPenRules, InsideFrameStaysInTheBox) {
    Canvas c(30, 20);
    PenScope pen(c.dc, PS_INSIDEFRAME, 3, kBlack);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    Rectangle(c.dc, 5, 4, 20, 15);
    Pixels ink = pixels_of(c.dc, 30, 20, kBlack);
    int l = 30, t = 20, r = 0, b = 0;
    for (auto [x, y] : ink) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
    }
    EXPECT_EQ(l, 5);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(r, 19);
    EXPECT_EQ(b, 14);
    EXPECT_FALSE(ink.count({5, 4}));
    EXPECT_TRUE(ink.count({6, 4}));
    EXPECT_TRUE(ink.count({7, 6}));
    EXPECT_FALSE(ink.count({8, 7}));
}

// A wide line is the pen's tip swept along it: round ends centred on both end points
// and a band of w pixels across the line.
TEST(GdiPenRules, WideLinesHaveRoundEndsAndJoins) {
    for (int w : {2, 3, 4, 5}) {
        Canvas c(40, 30);
        PenScope pen(c.dc, PS_SOLID, w, kBlack);
        POINT path[3] = {{8, 20}, {8, 8}, {30, 8}};
        Polyline(c.dc, path, 3);
        int lo = w / 2;
        Pixels ink = pixels_of(c.dc, 40, 30, kBlack);
        Pixels want;
        const std::vector<int>& tip = kTipRows.at(w);
        auto stamp = [&](int x, int y) {
            for (int j = 0; j < w; ++j) {
                int half = w - tip[j];
                for (int i = half / 2; i < w - (half - half / 2); ++i) want.insert({x - lo + i, y - lo + j});
            }
        };
        for (int y = 8; y <= 20; ++y) stamp(8, y);
        for (int x = 8; x <= 30; ++x) stamp(x, 8);
        EXPECT_EQ(ink, want) << "width " << w;
    }
}

// The pixels of a convex polygon with whole-pixel corners, filled as polygons are: a
// pixel is in when the point at its coordinates is inside or on a left or top edge.
Pixels convex_fill(const std::vector<POINT>& q) {
    Pixels out;
    int top = q[0].y, bottom = q[0].y;
    for (const POINT& p : q) {
        top = std::min<int>(top, p.y);
        bottom = std::max<int>(bottom, p.y);
    }
    for (int y = top; y < bottom; ++y) {
        std::vector<double> xs;
        for (size_t i = 0; i < q.size(); ++i) {
            POINT a = q[i], b = q[(i + 1) % q.size()];
            if (a.y == b.y || y < std::min(a.y, b.y) || y >= std::max(a.y, b.y)) continue;
            xs.push_back(a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        if (xs.size() < 2) continue;
        auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
        for (int x = static_cast<int>(std::ceil(*lo)); x < static_cast<int>(std::ceil(*hi)); ++x) out.insert({x, y});
    }
    return out;
}

// A wide slanted line: the pen's round tip at both ends and, between them, the band of a
// four-cornered polygon. Its corners stand off each end by the normal of the line of half
// the pen's width, rounded to whole pixels past it: on the side where the normal points
// right to the next whole pixel beyond it, on the other side to the nearest pixel, halves
// away from the line. The ends include lines whose normal ends on whole and half pixels
// ((8, 6) and (-16, 12) at width 5: (1.5, -2); (-12, 9) at width 5: (1.5, 2)).
TEST(GdiPenRules, WideSlantedLinesAreABandWithRoundEnds) {
    const POINT ends[] = {{25, -5}, {5, -16}, {6, 14}, {-16, -11}, {-7, 3}, {9, 9}, {-12, 1}, {8, 6}, {-16, 12}, {-12, 9}};
    for (int w : {2, 3, 5}) {
        for (POINT e : ends) {
            Canvas c(48, 48);
            PenScope pen(c.dc, PS_SOLID, w, kBlack);
            MoveToEx(c.dc, 20, 20, nullptr);
            LineTo(c.dc, 20 + e.x, 20 + e.y);
            int lo = w / 2;
            double nx = -e.y, ny = e.x;
            if (nx < 0 || (nx == 0 && ny < 0)) {
                nx = -nx;
                ny = -ny;
            }
            double scale = w / (2 * std::hypot(e.x, e.y));
            auto away = [](double v) { return static_cast<LONG>(v > 0 ? std::floor(v) + 1 : std::ceil(v) - 1); };
            auto nearest = [](double v) { return static_cast<LONG>(std::round(v)); };
            POINT a{away(nx * scale), away(ny * scale)}, b{nearest(-nx * scale), nearest(-ny * scale)};
            Pixels want = convex_fill({{20 + a.x, 20 + a.y},
                                       {20 + e.x + a.x, 20 + e.y + a.y},
                                       {20 + e.x + b.x, 20 + e.y + b.y},
                                       {20 + b.x, 20 + b.y}});
            const std::vector<int>& tip = kTipRows.at(w);
            for (POINT at : {POINT{20, 20}, POINT{20 + e.x, 20 + e.y}})
                for (int j = 0; j < w; ++j) {
                    int half = w - tip[j];
                    for (int i = half / 2; i < w - (half - half / 2); ++i) want.insert({at.x - lo + i, at.y - lo + j});
                }
            EXPECT_EQ(pixels_of(c.dc, 48, 48, kBlack), want) << "width " << w << " to " << e.x << "," << e.y;
        }
    }
}

// A huge pen is cut to the clip area: it fills the canvas and ends.
TEST(GdiPenRules, HugePenIsBoundedByTheClip) {
    Canvas c(64, 48);
    PenScope pen(c.dc, PS_SOLID, 4000, kBlack);
    HRGN clip = CreateRectRgn(4, 4, 60, 44);
    SelectClipRgn(c.dc, clip);
    POINT path[4] = {{-3000, 20}, {3000, 25}, {-2000, -2000}, {30, 4000}};
    Polyline(c.dc, path, 4);
    Ellipse(c.dc, -1000, -1000, 1000, 1000);
    SelectClipRgn(c.dc, nullptr);
    DeleteObject(clip);
    Pixels ink = pixels_of(c.dc, 64, 48, kBlack);
    EXPECT_EQ(ink.size(), 56u * 40u);
    EXPECT_EQ(GetPixel(c.dc, 3, 3), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 4, 4), kBlack);
}

// A width-1 ellipse outline is the edge of the ellipse's pixels: those with a neighbour
// outside, left, right, above or below. The rows of small ellipses, and the brush inside.
TEST(GdiPenRules, EllipseOutlineIsTheEdgeOfItsPixels) {
    struct Case {
        int w, h;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {3, 3, {1, 3, 1}},
        {4, 4, {2, 4, 4, 2}},
        {5, 5, {3, 5, 5, 5, 3}},
        {6, 6, {2, 4, 6, 6, 4, 2}},
        {10, 7, {4, 8, 10, 10, 10, 8, 4}},
        {16, 13, {6, 10, 12, 14, 16, 16, 16, 16, 16, 14, 12, 10, 6}},
        {16, 10, {6, 12, 14, 16, 16, 16, 16, 14, 12, 6}},
        // The outline of a tall, narrow ellipse meets the middle columns before it reaches
        // the top and bottom rows of the box, which stay empty.
        {4, 10, {2, 4, 4, 4, 4, 4, 4, 2}},
        {25, 18, {7, 13, 17, 19, 21, 23, 23, 25, 25, 25, 25, 23, 23, 21, 19, 17, 13, 7}},
    };
    for (const Case& k : cases) {
        Canvas c(40, 30);
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ old = SelectObject(c.dc, red);
        Ellipse(c.dc, 2, 3, 2 + k.w, 3 + k.h);
        Pixels pen = pixels_of(c.dc, 40, 30, kBlack), fill = pixels_of(c.dc, 40, 30, kRed);
        Pixels all = pen;
        all.insert(fill.begin(), fill.end());
        EXPECT_EQ(row_widths(all), k.rows) << k.w << "x" << k.h;
        EXPECT_EQ(pen, edge_of(all)) << k.w << "x" << k.h;
        // Symmetric about the box's centre.
        for (auto [x, y] : all) EXPECT_TRUE(all.count({2 + 2 + k.w - 1 - x, y})) << k.w << "x" << k.h;
        SelectObject(c.dc, old);
        DeleteObject(red);
    }
}

// An arc is the part of the ellipse's outline whose pixels lie between the rays from the
// box's centre pixel, counterclockwise from the start ray, less the pixel it ends on; each
// quadrant's pixels are measured from the middle pixel on its side of the centre (of two,
// for an even size). A chord
// joins the arc's end pixels with a line, a pie joins each of them to the box's centre
// pixel; the brush fills what the outline closes.
TEST(GdiPenRules, ArcsChordsAndPiesFollowTheEllipseOutline) {
    struct Case {
        RECT box;
        POINT start, end;
        bool clockwise;
    };
    const Case cases[] = {
        {{3, 3, 28, 21}, {28, 5}, {4, 20}, false},
        {{2, 4, 30, 18}, {2, 4}, {30, 4}, false},
        {{5, 2, 21, 26}, {20, 25}, {13, 0}, false},
        {{3, 3, 28, 21}, {28, 5}, {4, 20}, true},
    };
    constexpr double kPiValue = 3.14159265358979323846;
    auto angle = [&](double x, double y) {
        double a = std::atan2(-y, x);
        return a < 0 ? a + 2 * kPiValue : a;
    };
    for (const Case& k : cases) {
        const RECT& b = k.box;
        Canvas whole(40, 30);
        SelectObject(whole.dc, GetStockObject(NULL_BRUSH));
        Ellipse(whole.dc, b.left, b.top, b.right, b.bottom);
        Pixels outline = pixels_of(whole.dc, 40, 30, kBlack);
        // Pixel coordinates: the box's pixels run from its left (top) to its right (bottom)
        // less one.
        double cx = (b.left + b.right - 1) / 2.0, cy = (b.top + b.bottom - 1) / 2.0;
        std::pair<int, int> centre{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        auto quadrant = [&](int x, int y) {
            return angle(x - (x > cx ? std::ceil(cx) : std::floor(cx)), y - (y > cy ? std::ceil(cy) : std::floor(cy)));
        };
        POINT from = k.clockwise ? k.end : k.start, to = k.clockwise ? k.start : k.end;
        double a0 = angle(from.x - centre.first, from.y - centre.second);
        double span = angle(to.x - centre.first, to.y - centre.second) - a0;
        if (span <= 0) span += 2 * kPiValue;
        auto past = [&](double a) { return a < a0 ? a - a0 + 2 * kPiValue : a - a0; };
        // A pixel right on a ray lies past it in the upper half and on the left end of the
        // middle rows, short of it in the lower half; pixels at one angle go by their angle
        // about the box's centre.
        auto key = [&](int x, int y) {
            constexpr double kTie = 1e-9;
            double a = quadrant(x, y);
            if (y > cy) {
                if (a == 0) a = 2 * kPiValue;
                a += a > kPiValue ? -kTie : kTie;
            } else if (y < cy || a > 0) {
                a += kTie;
            }
            double off = angle(x - cx, y - cy) - a;
            if (off > kPiValue) off -= 2 * kPiValue;
            if (off <= -kPiValue) off += 2 * kPiValue;
            return std::pair{past(a), off};
        };
        Pixels arc;
        std::pair<int, int> first, last;
        std::pair<double, double> first_at{10, 0}, last_at{-1, 0};
        for (auto [x, y] : outline) {
            std::pair<double, double> a = key(x, y);
            if (a.first > span) continue;
            arc.insert({x, y});
            if (a < first_at) first_at = a, first = {x, y};
            if (a > last_at) last_at = a, last = {x, y};
        }
        auto line_pixels = [](std::pair<int, int> p, std::pair<int, int> q) {
            Canvas c(40, 30);
            MoveToEx(c.dc, p.first, p.second, nullptr);
            LineTo(c.dc, q.first, q.second);
            Pixels out = pixels_of(c.dc, 40, 30, kBlack);
            out.insert(p);
            out.insert(q);
            return out;
        };
        std::string name = std::to_string(b.left) + "," + std::to_string(b.top) + (k.clockwise ? " clockwise" : "");
        auto draw = [&](BOOL (*shape)(HDC, int, int, int, int, int, int, int, int), Canvas& c) {
            if (k.clockwise) SetArcDirection(c.dc, AD_CLOCKWISE);
            shape(c.dc, b.left, b.top, b.right, b.bottom, k.start.x, k.start.y, k.end.x, k.end.y);
        };
        Canvas arc_canvas(40, 30);
        draw(Arc, arc_canvas);
        Pixels want = arc;
        want.erase(k.clockwise ? first : last);
        EXPECT_EQ(pixels_of(arc_canvas.dc, 40, 30, kBlack), want) << "arc " << name;

        Pixels chord = line_pixels(last, first), pie = line_pixels(centre, first);
        chord.insert(arc.begin(), arc.end());
        Pixels ray = line_pixels(last, centre);
        pie.insert(ray.begin(), ray.end());
        pie.insert(arc.begin(), arc.end());
        for (auto [shape, outline_want, label] :
             {std::tuple{&Chord, chord, "chord "}, std::tuple{&Pie, pie, "pie "}}) {
            Canvas c(40, 30);
            HBRUSH red = CreateSolidBrush(kRed);
            HGDIOBJ old = SelectObject(c.dc, red);
            draw(shape, c);
            Pixels ink = pixels_of(c.dc, 40, 30, kBlack), fill = pixels_of(c.dc, 40, 30, kRed);
            EXPECT_EQ(ink, outline_want) << label << name;
            // The fill is closed in by the outline.
            for (auto [x, y] : fill)
                for (auto n : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}})
                    EXPECT_TRUE(fill.count(n) || ink.count(n)) << label << name << " at " << x << "," << y;
            EXPECT_FALSE(fill.empty()) << label << name;
            SelectObject(c.dc, old);
            DeleteObject(red);
        }
    }
}

// Each corner of a round rectangle is a quarter of the ellipse of the corner's size, odd
// sizes as they are: the rows of its top left corner start where the top rows of that
// ellipse do.
TEST(GdiPenRules, RoundRectCornersAreQuartersOfTheirEllipse) {
    auto row_start = [](const Pixels& set, int y) {
        for (auto [x, py] : set)
            if (py == y) return x;
        return -1;
    };
    for (auto [w, h] : {std::pair{11, 8}, std::pair{11, 7}, std::pair{9, 9}, std::pair{5, 12}, std::pair{12, 8}}) {
        Canvas round(40, 30), ellipse(40, 30);
        RoundRect(round.dc, 2, 3, 30, 25, w, h);
        Ellipse(ellipse.dc, 2, 3, 2 + w, 3 + h);
        Pixels got = pixels_of(round.dc, 40, 30, kBlack), want = pixels_of(ellipse.dc, 40, 30, kBlack);
        for (int y = 3; y < 3 + h / 2; ++y) EXPECT_EQ(row_start(got, y), row_start(want, y)) << w << "x" << h << " row " << y;
    }
    Canvas odd(40, 30), even(40, 30);
    RoundRect(odd.dc, 2, 3, 30, 25, 11, 7);
    RoundRect(even.dc, 2, 3, 30, 25, 12, 8);
    EXPECT_NE(pixels_of(odd.dc, 40, 30, kBlack), pixels_of(even.dc, 40, 30, kBlack));
}

// Without a pen an ellipse or a round rectangle covers what it covers with one, its fill
// taking the outline's place, for the stock null pen and a created PS_NULL pen alike. One
// whose corners are two pixels or less wide or high is a rectangle, one pixel smaller
// without a pen, as a rectangle is.
TEST(GdiPenRules, NullPenRoundShapesCoverTheirBox) {
    struct Case {
        const char* what;
        void (*draw)(HDC);
        bool square;
    };
    const Case cases[] = {
        {"ellipse 16x13", [](HDC dc) { Ellipse(dc, 3, 2, 19, 15); }, false},
        {"ellipse 25x18", [](HDC dc) { Ellipse(dc, 3, 2, 28, 20); }, false},
        {"ellipse 7x9", [](HDC dc) { Ellipse(dc, 3, 2, 10, 11); }, false},
        {"ellipse 3x9", [](HDC dc) { Ellipse(dc, 3, 2, 6, 11); }, false},
        {"round rectangle 6x5", [](HDC dc) { RoundRect(dc, 3, 2, 30, 20, 6, 5); }, false},
        {"round rectangle 3x3", [](HDC dc) { RoundRect(dc, 3, 2, 30, 20, 3, 3); }, false},
        {"ellipse 2x9", [](HDC dc) { Ellipse(dc, 3, 2, 5, 11); }, true},
        {"ellipse 20x1", [](HDC dc) { Ellipse(dc, 3, 2, 23, 3); }, true},
        {"round rectangle 2x8", [](HDC dc) { RoundRect(dc, 3, 2, 30, 20, 2, 8); }, true},
        {"round rectangle 8x1", [](HDC dc) { RoundRect(dc, 3, 2, 30, 20, 8, 1); }, true},
    };
    HPEN created = CreatePen(PS_NULL, 1, kBlack);
    for (const Case& k : cases) {
        Canvas with(40, 30);
        SelectObject(with.dc, GetStockObject(BLACK_BRUSH));
        k.draw(with.dc);
        Pixels want = pixels_of(with.dc, 40, 30, kBlack);
        if (k.square) {
            Pixels less;
            int right = 0, bottom = 0;
            for (auto [x, y] : want) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
            for (auto [x, y] : want)
                if (x < right && y < bottom) less.insert({x, y});
            want = less;
        }
        for (HGDIOBJ pen : {GetStockObject(NULL_PEN), static_cast<HGDIOBJ>(created)}) {
            Canvas without(40, 30);
            SelectObject(without.dc, GetStockObject(BLACK_BRUSH));
            SelectObject(without.dc, pen);
            k.draw(without.dc);
            EXPECT_EQ(pixels_of(without.dc, 40, 30, kBlack), want) << k.what;
            SelectObject(without.dc, GetStockObject(BLACK_PEN));
        }
    }
    DeleteObject(created);
}

// Styles run along every outline. A rectangle's starts at its top right corner and goes
// counterclockwise, each side from its first corner up to the next; the gaps take the
// background colour when it is opaque.
TEST(GdiPenRules, StyledRectangleOutline) {
    Canvas c(16, 10);
    PenScope pen(c.dc, PS_DOT, 1, kBlack);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    SetBkColor(c.dc, kRed);
    Rectangle(c.dc, 1, 1, 14, 9);
    // Dots of 3 on and 3 off: (13,1) to (2,1), (1,1) to (1,7), (1,8) to (12,8), (13,8) to (13,2).
    std::vector<std::string> want{
        "................",
        ".#rrr###rrr###..",
        ".#...........#..",
        ".#...........#..",
        ".r...........r..",
        ".r...........r..",
        ".r...........r..",
        ".#...........#..",
        ".##rrr###rrr##..",
        "................",
    };
    std::map<COLORREF, char> legend{{kWhite, '.'}, {kBlack, '#'}, {kRed, 'r'}};
    EXPECT_EQ(picture(c.dc, {0, 0, 16, 10}, legend), want);
}

// An ellipse's style runs counterclockwise from its rightmost pixel on the middle row;
// pen and gaps together are the solid outline.
TEST(GdiPenRules, StyledEllipseOutline) {
    Canvas solid(30, 20), styled(30, 20);
    SelectObject(solid.dc, GetStockObject(NULL_BRUSH));
    SelectObject(styled.dc, GetStockObject(NULL_BRUSH));
    Ellipse(solid.dc, 2, 2, 18, 15);
    PenScope pen(styled.dc, PS_DASH, 1, kBlack);
    SetBkColor(styled.dc, kRed);
    Ellipse(styled.dc, 2, 2, 18, 15);
    Pixels on = pixels_of(styled.dc, 30, 20, kBlack), off = pixels_of(styled.dc, 30, 20, kRed);
    Pixels all = on;
    all.insert(off.begin(), off.end());
    EXPECT_EQ(all, pixels_of(solid.dc, 30, 20, kBlack));
    // Dashes of 18 and gaps of 6 over 38 outline pixels: 32 drawn, 6 left.
    EXPECT_EQ(on.size(), 32u);
    EXPECT_EQ(off.size(), 6u);
    EXPECT_TRUE(on.count({17, 8}));
    EXPECT_TRUE(off.count({2, 8}));
}

// A round rectangle's style starts where its outline leaves the right side for the top
// right corner, at the first pixel past the ray from the centre to the right end of the
// corner ellipse's middle row, and runs counterclockwise: with 8 x 8 corners in a 29 x 19
// box, the dots of 3 on and 3 off start on the fourth row, the three pixels below it are
// the last gap, and the 84 outline pixels close the pattern exactly.
TEST(GdiPenRules, StyledRoundRectStartsAtTheTopRightCorner) {
    Canvas solid(40, 30), styled(40, 30);
    SelectObject(solid.dc, GetStockObject(NULL_BRUSH));
    SelectObject(styled.dc, GetStockObject(NULL_BRUSH));
    RoundRect(solid.dc, 1, 1, 30, 20, 8, 8);
    PenScope pen(styled.dc, PS_DOT, 1, kBlack);
    SetBkColor(styled.dc, kRed);
    RoundRect(styled.dc, 1, 1, 30, 20, 8, 8);
    Pixels on = pixels_of(styled.dc, 40, 30, kBlack), off = pixels_of(styled.dc, 40, 30, kRed);
    Pixels all = on;
    all.insert(off.begin(), off.end());
    EXPECT_EQ(all, pixels_of(solid.dc, 40, 30, kBlack));
    EXPECT_EQ(all.size(), 84u);
    EXPECT_EQ(on.size(), 42u);
    for (int y : {4, 3}) EXPECT_TRUE(on.count({29, y})) << y;
    for (int y : {5, 6, 7}) EXPECT_TRUE(off.count({29, y})) << y;
    EXPECT_TRUE(on.count({29, 8}));
}

// Hatch lines stand where the Windows cells have them, aligned to the brush origin.
TEST(GdiPenRules, HatchCells) {
    struct Case {
        int style;
        bool (*on)(int x, int y);
    };
    const Case cases[] = {
        {HS_HORIZONTAL, [](int, int y) { return y == 3; }},
        {HS_VERTICAL, [](int x, int) { return x == 4; }},
        {HS_FDIAGONAL, [](int x, int y) { return x == y; }},
        {HS_BDIAGONAL, [](int x, int y) { return x + y == 7; }},
        {HS_CROSS, [](int x, int y) { return x == 4 || y == 3; }},
        {HS_DIAGCROSS, [](int x, int y) { return x == y || x + y == 7; }},
    };
    for (const Case& k : cases)
        for (POINT org : {POINT{0, 0}, POINT{3, 5}}) {
            Canvas c(16, 16);
            HBRUSH hatch = CreateHatchBrush(k.style, kRed);
            SetBkColor(c.dc, kBlue);
            SetBrushOrgEx(c.dc, org.x, org.y, nullptr);
            RECT r{0, 0, 16, 16};
            FillRect(c.dc, &r, hatch);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    bool want = k.on(((x - org.x) % 8 + 8) % 8, ((y - org.y) % 8 + 8) % 8);
                    ASSERT_EQ(GetPixel(c.dc, x, y), want ? kRed : kBlue)
                        << "style " << k.style << " origin " << org.x << "," << org.y << " at " << x << "," << y;
                }
            DeleteObject(hatch);
        }
}

// On an exact 2:1 slope the line passes half-way between two pixels at every other
// step; it takes the upper (left) one, whichever end it starts from.
TEST(GdiPenRules, LineTiesTakeTheLowerCoordinate) {
    const POINT ends[] = {{14, 7}, {7, 14}, {-7, 14}, {-14, 7}, {-14, -7}, {-7, -14}, {7, -14}, {14, -7}};
    for (POINT e : ends) {
        Canvas c(40, 40);
        MoveToEx(c.dc, 20, 20, nullptr);
        LineTo(c.dc, 20 + e.x, 20 + e.y);
        Pixels ink = pixels_of(c.dc, 40, 40, kBlack);
        Pixels want;
        bool x_major = std::abs(e.x) > std::abs(e.y);
        int n = x_major ? std::abs(e.x) : std::abs(e.y);
        for (int i = 0; i < n; ++i) {
            // The major coordinate steps by one; the minor one is i / 2 along, rounded
            // down at the halves.
            int major = (x_major ? e.x : e.y) > 0 ? i : -i;
            int minor2 = (x_major ? e.y : e.x) > 0 ? i : -i;  // twice the minor offset
            int minor = minor2 >= 0 ? minor2 / 2 : -((-minor2 + 1) / 2);
            want.insert(x_major ? std::pair{20 + major, 20 + minor} : std::pair{20 + minor, 20 + major});
        }
        EXPECT_EQ(ink, want) << e.x << "," << e.y;
        // Drawn the other way the same pixels are drawn, less the new last one.
        Canvas back(40, 40);
        MoveToEx(back.dc, 20 + e.x, 20 + e.y, nullptr);
        LineTo(back.dc, 20, 20);
        Pixels ink_back = pixels_of(back.dc, 40, 40, kBlack);
        ink_back.insert({20, 20});
        ink.insert({20 + e.x, 20 + e.y});
        EXPECT_EQ(ink_back, ink) << e.x << "," << e.y;
    }
}

// Reversed rectangles and negative extents cover the run from the other side: the
// given origin is drawn, the far edge left out.
TEST(GdiPenRules, ReversedRectanglesAndNegativeExtents) {
    struct Case {
        const char* name;
        void (*draw)(HDC);
        RECT covered;
    };
    const Case cases[] = {
        {"FillRect reversed", [](HDC dc) {
             RECT r{12, 9, 4, 2};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         }, {5, 3, 13, 10}},
        {"FillRect reversed in x", [](HDC dc) {
             RECT r{12, 2, 4, 9};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         }, {5, 2, 13, 9}},
        {"InvertRect reversed", [](HDC dc) {
             RECT r{12, 9, 4, 2};
             InvertRect(dc, &r);
         }, {5, 3, 13, 10}},
        {"PatBlt negative", [](HDC dc) { PatBlt(dc, 12, 9, -8, -7, BLACKNESS); }, {5, 3, 13, 10}},
        {"PatBlt negative width", [](HDC dc) { PatBlt(dc, 12, 2, -8, 7, BLACKNESS); }, {5, 2, 13, 9}},
    };
    for (const Case& k : cases) {
        Canvas c(20, 14);
        k.draw(c.dc);
        Pixels want;
        for (int y = k.covered.top; y < k.covered.bottom; ++y)
            for (int x = k.covered.left; x < k.covered.right; ++x) want.insert({x, y});
        EXPECT_EQ(pixels_of(c.dc, 20, 14, kBlack), want) << k.name;
    }
}

// A mirrored stretch lands on the destination as it runs back from its origin.
TEST(GdiPenRules, MirroredStretchLandsOnItsDestination) {
    Canvas src(4, 1);
    const COLORREF ramp[4] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0)};
    for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, 0, ramp[x]);
    for (int factor : {1, 2, 3}) {
        Canvas dst(20, 1);
        // Mirrored: from column 15 back over 4 * factor columns.
        StretchBlt(dst.dc, 15, 0, -4 * factor, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
        for (int x = 0; x < 20; ++x) {
            int k = 15 - x;  // columns back from the origin
            COLORREF want = k >= 0 && k < 4 * factor ? ramp[k / factor] : kWhite;
            EXPECT_EQ(GetPixel(dst.dc, x, 0), want) << "factor " << factor << " column " << x;
        }
    }
}

// Pen widths are logical lengths: a mapping that triples x triples them; width 0 stays
// one pixel.
TEST(GdiPenRules, PenWidthsFollowTheMapping) {
    for (auto [width, pixels] : {std::pair{0, 1}, std::pair{1, 3}, std::pair{2, 6}}) {
        Canvas c(40, 30);
        SetMapMode(c.dc, MM_ANISOTROPIC);
        SetWindowExtEx(c.dc, 1, 1, nullptr);
        SetViewportExtEx(c.dc, 3, 3, nullptr);
        PenScope pen(c.dc, PS_SOLID, width, kBlack);
        MoveToEx(c.dc, 2, 5, nullptr);
        LineTo(c.dc, 10, 5);
        SetMapMode(c.dc, MM_TEXT);
        int n = 0;
        for (int y = 0; y < 30; ++y) n += GetPixel(c.dc, 15, y) == kBlack;
        EXPECT_EQ(n, pixels) << "width " << width;
    }
}
