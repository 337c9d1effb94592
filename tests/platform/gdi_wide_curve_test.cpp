// Wide pens on curves: an ellipse, round rectangle, arc, chord or pie drawn with a pen
// wider than a pixel runs the pen along the shape's one-pixel outline as along a polyline
// through its pixels, in order around the box's centre: the pen's round tip on every pixel
// and its band between neighbours. An arc runs up to and with the pixel it ends on.
#include "gdi_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace win;
using gdi_test::Canvas;
using gdi_test::kBlack;
using gdi_test::picture;

namespace {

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

// Pixels in order counterclockwise around (cx, cy) from the angle `start` (0: to the
// right), the farther first where two lie at one angle.
std::vector<POINT> around(const Pixels& set, double cx, double cy, double start) {
    struct Item {
        double angle, dist;
        POINT at;
    };
    std::vector<Item> items;
    for (auto [x, y] : set) {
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

struct BlackPenScope {
    HDC dc;
    HPEN pen;
    HGDIOBJ old;
    BlackPenScope(HDC d, int width) : dc(d), pen(CreatePen(PS_SOLID, width, kBlack)) { old = SelectObject(dc, pen); }
    ~BlackPenScope() {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

struct CurveCase {
    const char* what;
    RECT box;
    int corner;  // 0: an ellipse; else RoundRect's corner size, as wide as it is high
};

void draw_curve(HDC dc, const CurveCase& k) {
    if (k.corner > 0) RoundRect(dc, k.box.left, k.box.top, k.box.right, k.box.bottom, k.corner, k.corner);
    else Ellipse(dc, k.box.left, k.box.top, k.box.right, k.box.bottom);
}

} // namespace

// Each pen width over circles (odd and even boxes), round rectangles and ellipses: the
// pen covers what a closed polyline through the one-pixel outline's pixels covers.
TEST(GdiWideCurves, PensRunAlongTheOnePixelOutline) {
    const CurveCase cases[] = {
        {"circle, odd box", {6, 5, 31, 30}, 0},
        {"circle, even box", {6, 5, 30, 29}, 0},
        {"round rectangle", {4, 6, 40, 30}, 12},
        {"round rectangle, odd corners", {5, 4, 37, 33}, 9},
        {"ellipse", {4, 6, 40, 27}, 0},
        {"ellipse turning between a column and a row", {10, 12, 26, 22}, 0},
        {"flat ellipse", {3, 12, 42, 19}, 0},
        {"tall ellipse", {15, 2, 26, 36}, 0},
    };
    for (const CurveCase& k : cases) {
        Canvas thin(46, 40);
        SelectObject(thin.dc, GetStockObject(NULL_BRUSH));
        draw_curve(thin.dc, k);
        std::vector<POINT> path = around(black_of(thin), (k.box.left + k.box.right - 1) / 2.0,
                                         (k.box.top + k.box.bottom - 1) / 2.0, 0);
        path.push_back(path.front());
        for (int width : {2, 3, 4, 5, 7}) {
            Canvas shape(46, 40), line(46, 40);
            SelectObject(shape.dc, GetStockObject(NULL_BRUSH));
            BlackPenScope a(shape.dc, width), b(line.dc, width);
            draw_curve(shape.dc, k);
            Polyline(line.dc, path.data(), static_cast<int>(path.size()));
            EXPECT_EQ(black_of(shape), black_of(line)) << k.what << ", width " << width;
        }
    }
}

// Ellipse(1, 1, 10, 10)'s one-pixel outline is 24 pixels: runs of three at the middle of
// each side, pairs beside the top and bottom runs, and diagonal steps between them. With a pen of 3 each pixel takes the plus of
// the tip; a level or upright step adds nothing more; a diagonal step, (6, 1) to (7, 2),
// adds the polygon whose corners stand (2, -2) and (-1, 1) off both pixels (the normal of
// length 1.06, pointing up right, rounded away from the line on that side, to the nearest
// pixel on the other): (8, -1), (9, 0), (6, 3), (5, 2), which covers (7, 0), (8, 0), (6, 1),
// (7, 1), (5, 2) and (6, 2). With a pen of 2 the tip is the 2 x 2 square up and left of each
// pixel and a diagonal step's corners stand (1, -1) and (-1, 1) off.
TEST(GdiWideCurves, SmallCircleByHand) {
    const std::pair<int, std::vector<std::string>> cases[] = {
        {3,
         {
             "....#####...",
             "..#######...",
             ".##########.",
             "######.###..",
             "###....####.",
             "####....###.",
             "###....####.",
             "######.###..",
             ".##########.",
             "..#######...",
             "....#####...",
             "............",
         }},
        {2,
         {
             "...####.....",
             ".########...",
             ".########...",
             "###....###..",
             "###....###..",
             "##......##..",
             "###....###..",
             "####..####..",
             ".########...",
             "..######....",
             "............",
             "............",
         }},
    };
    for (const auto& [width, want] : cases) {
        Canvas c(12, 12);
        SelectObject(c.dc, GetStockObject(NULL_BRUSH));
        BlackPenScope pen(c.dc, width);
        Ellipse(c.dc, 1, 1, 10, 10);
        EXPECT_EQ(picture(c.dc, {0, 0, 12, 12}, {{kBlack, '#'}, {RGB(255, 255, 255), '.'}}), want) << "width " << width;
    }
}

// A wide arc is an open polyline through the one-pixel arc's pixels and the pixel the arc
// ends on: here the upper left quarter of a circle, from the top (90 degrees) to the left
// (180 degrees), which ends on (5, 20), for each width.
TEST(GdiWideCurves, ArcsRunAlongTheirPixelsToTheirEnd) {
    Canvas thin(40, 40);
    Arc(thin.dc, 5, 5, 36, 36, 20, 0, 0, 20);
    Pixels one = black_of(thin);
    ASSERT_FALSE(one.count({5, 19}));
    ASSERT_FALSE(one.count({5, 20}));
    std::vector<POINT> path = around(one, 20, 20, kPi / 2);
    path.push_back(POINT{5, 19});
    for (int width : {2, 3, 5}) {
        Canvas arc(40, 40), line(40, 40);
        BlackPenScope a(arc.dc, width), b(line.dc, width);
        Arc(arc.dc, 5, 5, 36, 36, 20, 0, 0, 20);
        Polyline(line.dc, path.data(), static_cast<int>(path.size()));
        EXPECT_EQ(black_of(arc), black_of(line)) << "width " << width;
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
        {"pie", Pie, {{20, 5}, {20, 20}, {5, 19}}},
        {"chord", Chord, {{20, 5}, {5, 19}}},
    };
    for (const Closed& k : cases)
        for (int width : {2, 3, 5}) {
            Canvas shape(40, 40), parts(40, 40);
            for (Canvas* c : {&shape, &parts}) SelectObject(c->dc, GetStockObject(NULL_BRUSH));
            BlackPenScope a(shape.dc, width), b(parts.dc, width);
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
            BlackPenScope a(round.dc, width), b(plain.dc, width);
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
    BlackPenScope pen(c.dc, 5);
    Ellipse(c.dc, -20000, 10, 20001, 40000);
    Pixels want;
    for (int y = 8; y <= 12; ++y)
        for (int x = 0; x < 64; ++x) want.insert({x, y});
    EXPECT_EQ(black_of(c), want);
}

// Ellipses wider and higher than integer stepping takes are drawn too: the top of one
// 200001 pixels wide is a level run across the canvas, and the upper half of its pie,
// without a pen, fills the canvas below it.
TEST(GdiWideCurves, EllipsesBeyondTheSteppedSizeAreDrawn) {
    Canvas outline(64, 24), pie(64, 24);
    SelectObject(outline.dc, GetStockObject(NULL_BRUSH));
    Ellipse(outline.dc, -100000, 10, 100001, 300000);
    SelectObject(pie.dc, GetStockObject(NULL_PEN));
    SelectObject(pie.dc, GetStockObject(BLACK_BRUSH));
    Pie(pie.dc, -100000, 10, 100001, 300000, 100001, 155000, -100000, 155000);
    Pixels top, below;
    for (int x = 0; x < 64; ++x) {
        top.insert({x, 10});
        for (int y = 10; y < 24; ++y) below.insert({x, y});
    }
    EXPECT_EQ(black_of(outline), top);
    EXPECT_EQ(black_of(pie), below);
}

// An ellipse whose outline leaves the surface at the bottom and comes back draws there
// what the whole ellipse draws: the outline's ends at the edge are not joined.
TEST(GdiWideCurves, EllipseCutByTheSurfaceIsThePartOfTheWhole) {
    for (int width : {3, 6}) {
        Canvas cut(64, 24), whole(160, 100);
        for (Canvas* c : {&cut, &whole}) SelectObject(c->dc, GetStockObject(NULL_BRUSH));
        BlackPenScope a(cut.dc, width), b(whole.dc, width);
        Ellipse(cut.dc, -20, 2, 84, 60);
        Ellipse(whole.dc, 28, 22, 132, 80);
        Pixels want;
        for (auto [x, y] : black_of(whole))
            if (x >= 48 && x < 112 && y >= 20 && y < 44) want.insert({x - 48, y - 20});
        EXPECT_EQ(black_of(cut), want) << "width " << width;
    }
}
