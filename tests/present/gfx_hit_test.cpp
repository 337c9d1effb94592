// Geometric hit tests of rects, ovals, lines and polygons.
#include "present/gfx.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// A square of `size` pixels around the point, as callers grow a click.
RECT square(int x, int y, int size) {
    int a = size / 2;
    return RECT{x - a, y - a, x - a + size, y - a + size};
}

} // namespace

TEST(GfxHit, RectsTouchIncludingEdges) {
    RECT r{10, 10, 20, 20};
    RECT a{20, 20, 25, 25}, b{21, 10, 25, 20}, c{0, 0, 10, 10};
    EXPECT_TRUE(hit_rects_touch(&a, &r));
    EXPECT_FALSE(hit_rects_touch(&b, &r));
    EXPECT_TRUE(hit_rects_touch(&c, &r));
}

TEST(GfxHit, UnfilledRectangleIsHitOnlyNearItsOutline) {
    const RECT r{100, 100, 200, 160};
    struct Case {
        int x, y, filled, hit;
    };
    const Case cases[] = {
        {105, 130, 0, 0},  // 5 pixels inside the left edge
        {102, 130, 0, 1},  // 2 pixels inside
        {150, 130, 0, 0},  // the middle of an outline
        {150, 130, 1, 1},  // the middle of a filled rect
        {197, 130, 0, 1},  // near the right edge
        {150, 157, 0, 1},  // near the bottom edge
        {150, 100, 0, 1},  // on the top edge
        {93, 130, 0, 0},   // outside
        {93, 130, 1, 0},
    };
    for (const Case& k : cases) {
        RECT hit = square(k.x, k.y, 7);
        EXPECT_EQ(hit_rect(&hit, &r, SIZE{1, 1}, k.filled) != 0, k.hit != 0) << k.x << "," << k.y;
    }
}

TEST(GfxHit, ThickerPenWidensTheOutline) {
    const RECT r{100, 100, 200, 160};
    RECT hit = square(108, 130, 3);
    EXPECT_FALSE(hit_rect(&hit, &r, SIZE{1, 1}, 0));
    EXPECT_TRUE(hit_rect(&hit, &r, SIZE{9, 9}, 0));
}

TEST(GfxHit, RectTooSmallForAnInsideIsAllOutline) {
    const RECT r{10, 10, 16, 16};
    RECT hit = square(13, 13, 7);
    EXPECT_TRUE(hit_rect(&hit, &r, SIZE{1, 1}, 0));
}

TEST(GfxHit, OvalInsideAndOutline) {
    const RECT r{0, 0, 200, 100};
    struct Case {
        int x, y, filled, hit;
    };
    const Case cases[] = {
        {100, 50, 1, 1}, {100, 50, 0, 0}, {2, 50, 0, 1},  {100, 1, 0, 1},
        {5, 5, 1, 0},    {5, 5, 0, 0},    {230, 50, 1, 0}, {198, 50, 0, 1},
    };
    for (const Case& k : cases) {
        RECT hit = square(k.x, k.y, 3);
        EXPECT_EQ(hit_oval(&hit, &r, SIZE{1, 1}, k.filled) != 0, k.hit != 0) << k.x << "," << k.y;
    }
}

TEST(GfxHit, HugeOvalDoesNotOverflow) {
    const RECT r{-30000, -30000, 30000, 30000};
    RECT centre = square(0, 0, 3), edge = square(29999, 0, 3), corner = square(29000, 29000, 3);
    EXPECT_TRUE(hit_oval(&centre, &r, SIZE{1, 1}, 1));
    EXPECT_FALSE(hit_oval(&centre, &r, SIZE{1, 1}, 0));
    EXPECT_TRUE(hit_oval(&edge, &r, SIZE{1, 1}, 0));
    EXPECT_FALSE(hit_oval(&corner, &r, SIZE{1, 1}, 1));
}

TEST(GfxHit, LinesShallowSteepAndPoints) {
    struct Case {
        POINT a, b;
        int x, y, hit;
    };
    const Case cases[] = {
        {{0, 0}, {100, 50}, 50, 25, 1},   {{0, 0}, {100, 50}, 50, 35, 0},  {{0, 0}, {100, 50}, 110, 55, 0},
        {{0, 0}, {20, 100}, 10, 50, 1},   {{0, 0}, {20, 100}, 18, 50, 0},  {{50, 50}, {50, 50}, 51, 51, 1},
        {{50, 50}, {50, 50}, 60, 50, 0},  {{100, 50}, {0, 0}, 50, 25, 1},  {{0, 100}, {100, 0}, 50, 50, 1},
        {{0, 100}, {100, 0}, 50, 30, 0},
    };
    for (const Case& k : cases) {
        RECT hit = square(k.x, k.y, 3);
        EXPECT_EQ(hit_line(&hit, k.a, k.b, SIZE{1, 1}) != 0, k.hit != 0) << k.x << "," << k.y;
    }
}

TEST(GfxHit, PolygonEdgesAndTheConcaveNotch) {
    // A U shape: the notch between the arms is outside.
    const POINT u[] = {{0, 0}, {30, 0}, {30, 60}, {70, 60}, {70, 0}, {100, 0}, {100, 100}, {0, 100}};
    const RECT bounds{0, 0, 100, 100};
    struct Case {
        int x, y, filled, hit, edge;
    };
    const Case cases[] = {
        {15, 30, 1, 1, -1},  // inside the left arm
        {85, 30, 1, 1, -1},  // inside the right arm
        {50, 30, 1, 0, -1},  // in the notch
        {50, 80, 1, 1, -1},  // the base
        {50, 60, 1, 1, 2},   // on the notch's floor
        {15, 30, 0, 0, -1},  // outline only: inside misses
        {1, 50, 0, 0, -1},   // the closing edge is no edge of an open outline
        {50, 99, 0, 1, 6},
        {120, 50, 1, 0, -1},
    };
    for (const Case& k : cases) {
        RECT hit = square(k.x, k.y, 3);
        int edge = -2;
        int got = hit_polygon(&hit, 8, u, &bounds, SIZE{1, 1}, k.filled, &edge);
        EXPECT_EQ(got != 0, k.hit != 0) << k.x << "," << k.y;
        if (k.hit && k.edge >= 0 && k.filled) {
            EXPECT_EQ(edge, k.edge) << k.x << "," << k.y;
        }
    }
}

TEST(GfxHit, OpenOutlineLeavesOutTheClosingEdge) {
    const POINT tri[] = {{0, 0}, {100, 0}, {100, 100}};
    const RECT bounds{0, 0, 100, 100};
    RECT on_diagonal = square(50, 50, 3);
    EXPECT_FALSE(hit_polygon(&on_diagonal, 3, tri, &bounds, SIZE{1, 1}, 0, nullptr));
    int edge = -2;
    EXPECT_TRUE(hit_polygon(&on_diagonal, 3, tri, &bounds, SIZE{1, 1}, 1, &edge));
    EXPECT_EQ(edge, 2);
}

// The ray from a click outside a triangle passes exactly through its lower vertex: the
// vertex touches the ray from one side and does not count as a crossing.
TEST(GfxHit, RayThroughAVertexTouchingFromOneSide) {
    const POINT tri[] = {{0, 0}, {40, 0}, {20, 20}};
    const RECT bounds{0, 0, 40, 20};
    RECT left_of_apex = square(5, 20, 3);
    EXPECT_FALSE(hit_polygon(&left_of_apex, 3, tri, &bounds, SIZE{0, 0}, 1, nullptr));
    RECT inside = square(20, 8, 3);
    EXPECT_TRUE(hit_polygon(&inside, 3, tri, &bounds, SIZE{0, 0}, 1, nullptr));
}

TEST(GfxHit, PolygonOfSinglePointsAndEmptyInput) {
    const POINT same[] = {{10, 10}, {10, 10}, {10, 10}};
    const RECT bounds{10, 10, 10, 10};
    RECT hit = square(10, 10, 3);
    EXPECT_FALSE(hit_polygon(&hit, 3, same, &bounds, SIZE{1, 1}, 1, nullptr));
    EXPECT_FALSE(hit_polygon(&hit, 0, same, &bounds, SIZE{1, 1}, 1, nullptr));
}
