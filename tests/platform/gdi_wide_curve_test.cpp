// Wide pens on curves: ellipses, round rectangles and arcs drawn with a pen wider than a
// pixel cover the pixels within half the pen's width of the path through the centres of
// the shape's outer pixels (an even pen sampled half a pixel down and right of each pixel's
// coordinates, so that it stands half a pixel up and left, as its round tip does).
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace win;
using gdi_test::Canvas;
using gdi_test::picture;

namespace {

const COLORREF kBlack = RGB(0, 0, 0);
constexpr double kPi = 3.14159265358979323846;

using Pixels = std::set<std::pair<int, int>>;

// The black pixels of a canvas, read from its bitmap's rows (32 bits a pixel, top row first).
Pixels black_of(const Canvas& c) {
    std::vector<uint32_t> bits(static_cast<size_t>(c.width) * c.height);
    GetBitmapBits(c.bitmap, static_cast<LONG>(bits.size() * 4), bits.data());
    Pixels out;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if ((bits[static_cast<size_t>(y) * c.width + x] & 0xFFFFFF) == 0) out.insert({x, y});
    return out;
}

double sample_shift(int width) { return width % 2 == 0 ? 0.5 : 0.0; }

// The distance from (x, y) to a box [l, r) x [t, b)'s outline with circular corners of
// radius `rad` (0 for none; half the box for a circle), through the outer pixels' centres.
double distance_to_round_box(double l, double t, double r, double b, double rad, double x, double y) {
    double cx = (l + r - 1) / 2, cy = (t + b - 1) / 2;
    double hx = (r - 1 - l) / 2 - rad, hy = (b - 1 - t) / 2 - rad;
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
    return std::fabs(outside - rad);
}

// The distance from a point to the ellipse with centre (cx, cy) and radii a, b, searched
// along the ellipse: the nearest of a fine table of its points, then golden sections
// between that point's neighbours.
struct EllipseDistance {
    static constexpr int kSteps = 1024;
    static constexpr double kFar = 8;
    double cx, cy, a, b;
    std::vector<std::pair<double, double>> table;
    EllipseDistance(double cx_, double cy_, double a_, double b_) : cx(cx_), cy(cy_), a(a_), b(b_) {
        for (int i = 0; i < kSteps; ++i) table.push_back(at_angle(2 * kPi * i / kSteps));
    }
    std::pair<double, double> at_angle(double t) const { return {cx + a * std::cos(t), cy - b * std::sin(t)}; }
    double operator()(double x, double y) const {
        auto dist = [&](std::pair<double, double> q) { return std::hypot(q.first - x, q.second - y); };
        // Every 16th point first: a point that far from all of them is far from any pen's band.
        double coarse = dist(table[0]);
        for (int i = 16; i < kSteps; i += 16) coarse = std::min(coarse, dist(table[i]));
        if (coarse > kFar) return coarse;
        int best = 0;
        for (int i = 1; i < kSteps; ++i)
            if (dist(table[i]) < dist(table[best])) best = i;
        double lo = 2 * kPi * (best - 1) / kSteps, hi = 2 * kPi * (best + 1) / kSteps;
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int i = 0; i < 100; ++i) {
            double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
            if (dist(at_angle(m1)) < dist(at_angle(m2))) hi = m2;
            else lo = m1;
        }
        return dist(at_angle((lo + hi) / 2));
    }
};

// The pixels of a w x h canvas whose sample point is within `r` of a path, by its
// distance; pixels within 1e-6 of that distance are left out of the comparison (`ties`).
Pixels band_of(int w, int h, int width, const std::function<double(double, double)>& dist, Pixels* ties) {
    Pixels out;
    double s = sample_shift(width), r = width / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = dist(x + s, y + s);
            if (std::fabs(d - r) < 1e-6) ties->insert({x, y});
            else if (d < r) out.insert({x, y});
        }
    return out;
}

Pixels without(Pixels set, const Pixels& drop) {
    for (const auto& p : drop) set.erase(p);
    return set;
}

struct PenScope {
    HDC dc;
    HPEN pen;
    HGDIOBJ old;
    PenScope(HDC d, int width) : dc(d), pen(CreatePen(PS_SOLID, width, kBlack)) { old = SelectObject(dc, pen); }
    ~PenScope() {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

struct CurveCase {
    const char* what;
    RECT box;
    int corner;  // 0: an ellipse; else RoundRect's corner size, as wide as it is high
};

} // namespace

// Each pen width over circles (odd and even boxes), round rectangles with circular corners
// and ellipses: the pen covers exactly the band of its width around the path.
TEST(GdiWideCurves, PensCoverTheBandAroundThePath) {
    const CurveCase cases[] = {
        {"circle, odd box", {6, 5, 31, 30}, 0},
        {"circle, even box", {6, 5, 30, 29}, 0},
        {"round rectangle", {4, 6, 40, 30}, 12},
        {"round rectangle, odd corners", {5, 4, 37, 33}, 9},
        {"ellipse", {4, 6, 40, 27}, 0},
        {"flat ellipse", {3, 12, 42, 19}, 0},
        {"tall ellipse", {15, 2, 26, 36}, 0},
    };
    for (const CurveCase& k : cases)
        for (int width : {2, 3, 4, 5, 7}) {
            Canvas c(46, 40);
            SelectObject(c.dc, GetStockObject(NULL_BRUSH));
            PenScope pen(c.dc, width);
            double l = k.box.left, t = k.box.top, r = k.box.right, b = k.box.bottom;
            bool circle = k.corner == 0 && r - l == b - t;
            std::function<double(double, double)> dist;
            if (k.corner > 0) {
                RoundRect(c.dc, k.box.left, k.box.top, k.box.right, k.box.bottom, k.corner, k.corner);
                // Odd corner sizes are rounded up to even ones.
                double rad = (k.corner + (k.corner & 1) - 1) / 2.0;
                dist = [=](double x, double y) { return distance_to_round_box(l, t, r, b, rad, x, y); };
            } else {
                Ellipse(c.dc, k.box.left, k.box.top, k.box.right, k.box.bottom);
                if (circle) {
                    dist = [=](double x, double y) { return distance_to_round_box(l, t, r, b, (r - l - 1) / 2, x, y); };
                } else {
                    dist = EllipseDistance((l + r - 1) / 2, (t + b - 1) / 2, (r - l - 1) / 2, (b - t - 1) / 2);
                }
            }
            Pixels ties;
            Pixels want = band_of(46, 40, width, dist, &ties);
            Pixels got = without(black_of(c), ties);
            EXPECT_EQ(got, want) << k.what << ", width " << width;
        }
}

// Ellipse(1, 1, 10, 10) runs through the pixel centres at distance 4 from (5, 5). With a
// pen of 3 it covers the pixels at a distance from 2.5 to 5.5, 7 <= dx^2 + dy^2 <= 30; with
// a pen of 2 the samples stand at (x + 1/2, y + 1/2) and the distance runs from 3 to 5.
TEST(GdiWideCurves, SmallCircleByHand) {
    const std::pair<int, std::vector<std::string>> cases[] = {
        {3,
         {
             "...#####....",
             "..#######...",
             ".#########..",
             "####...####.",
             "###.....###.",
             "###.....###.",
             "###.....###.",
             "####...####.",
             ".#########..",
             "..#######...",
             "...#####....",
             "............",
         }},
        {2,
         {
             "...####.....",
             ".########...",
             ".##....##...",
             "##......##..",
             "##......##..",
             "##......##..",
             "##......##..",
             ".##....##...",
             ".########...",
             "...####.....",
             "............",
             "............",
         }},
    };
    for (const auto& [width, want] : cases) {
        Canvas c(12, 12);
        SelectObject(c.dc, GetStockObject(NULL_BRUSH));
        PenScope pen(c.dc, width);
        Ellipse(c.dc, 1, 1, 10, 10);
        EXPECT_EQ(picture(c.dc, {0, 0, 12, 12}, {{kBlack, '#'}, {RGB(255, 255, 255), '.'}}), want) << "width " << width;
    }
}

// An arc is the band along the part of the ellipse between its rays, with the pen's round
// tip on the arc's end pixels: here the upper left quarter of a circle, from the top
// (90 degrees) to the left (180 degrees), for each width.
TEST(GdiWideCurves, ArcsAreTheBandBetweenTheirRaysWithRoundEnds) {
    for (int width : {2, 3, 5}) {
        Canvas c(40, 40);
        PenScope pen(c.dc, width);
        // The circle through the pixel centres around (20, 20), radius 15.
        Arc(c.dc, 5, 5, 36, 36, 20, 0, 0, 20);
        double s = sample_shift(width), r = width / 2.0;
        Pixels want;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                double dx = x + s - 20, dy = y + s - 20;
                double a = std::atan2(-dy, dx);
                bool between = a >= kPi / 2 - 1e-12 && a <= kPi + 1e-12;
                if (between && std::fabs(std::hypot(dx, dy) - 15) < r) want.insert({x, y});
            }
        // The round tip: the rows of a w x w ellipse, around the end pixels (20, 5) and (5, 20).
        Canvas tipc(8, 8);
        SelectObject(tipc.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(tipc.dc, GetStockObject(NULL_PEN));
        Ellipse(tipc.dc, 0, 0, width + 1, width + 1);  // a null pen leaves out the right and bottom
        for (auto [x, y] : black_of(tipc))
            for (auto [ex, ey] : {std::pair{20, 5}, std::pair{5, 20}}) want.insert({ex + x - width / 2, ey + y - width / 2});
        EXPECT_EQ(black_of(c), want) << "width " << width;
    }
}

// A wide pie's outline is its arc and the two lines from the arc's end pixels to the centre
// pixel; a wide chord's is its arc and the line between the end pixels: each drawn as Arc
// and Polyline draw them with the same pen.
TEST(GdiWideCurves, PiesAndChordsAreTheirArcAndTheirLines) {
    struct Closed {
        const char* what;
        BOOL (*draw)(HDC, int, int, int, int, int, int, int, int);
        std::vector<POINT> lines;
    };
    const Closed cases[] = {
        {"pie", Pie, {{20, 5}, {20, 20}, {5, 20}}},
        {"chord", Chord, {{20, 5}, {5, 20}}},
    };
    for (const Closed& k : cases)
        for (int width : {2, 3, 5}) {
            Canvas shape(40, 40), parts(40, 40);
            for (Canvas* c : {&shape, &parts}) SelectObject(c->dc, GetStockObject(NULL_BRUSH));
            PenScope a(shape.dc, width), b(parts.dc, width);
            k.draw(shape.dc, 5, 5, 36, 36, 20, 0, 0, 20);
            Arc(parts.dc, 5, 5, 36, 36, 20, 0, 0, 20);
            Polyline(parts.dc, k.lines.data(), static_cast<int>(k.lines.size()));
            EXPECT_EQ(black_of(shape), black_of(parts)) << k.what << ", width " << width;
        }
}

// A round rectangle without corners is a rectangle, with the rectangle's round joins.
TEST(GdiWideCurves, RoundRectWithoutCornersIsARectangle) {
    for (int width : {1, 2, 3, 5})
        for (auto [cw, ch] : {std::pair{0, 0}, std::pair{0, 8}, std::pair{8, 0}}) {
            Canvas round(40, 30), plain(40, 30);
            PenScope a(round.dc, width), b(plain.dc, width);
            RoundRect(round.dc, 5, 4, 33, 25, cw, ch);
            Rectangle(plain.dc, 5, 4, 33, 25);
            EXPECT_EQ(black_of(round), black_of(plain)) << "width " << width << ", corners " << cw << "x" << ch;
        }
}

// A pen on an ellipse far larger than the surface draws the part of its band that crosses
// the surface: the top of an ellipse 40,000 pixels wide is a level band of the pen's width.
TEST(GdiWideCurves, HugeEllipseIsDrawnWithinTheClip) {
    Canvas c(64, 24);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    PenScope pen(c.dc, 5);
    Ellipse(c.dc, -20000, 10, 20001, 40000);
    Pixels want;
    for (int y = 8; y <= 12; ++y)
        for (int x = 0; x < 64; ++x) want.insert({x, y});
    EXPECT_EQ(black_of(c), want);
}
