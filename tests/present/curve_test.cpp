/*
 * Builds short paths from a few points and checks the geometry the curve functions derive from
 * them: segment shapes, points at a fraction of the length, nearest points, tracking and the
 * stored form. Most paths come from path_of, which inserts the points and then runs curve_update,
 * since totals and segment data are read straight afterwards. Points and segments are numbered
 * from 1, while p.points is indexed from 0. The expected values are worked out by hand from
 * circles, right angles and straight lines, with a tolerance of a pixel or so where rounding can
 * enter.
 */
#include "present/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

struct Pt {
    int16_t x, y;
    int curve;
};

// Positions count from 1, so n++ appends each point after the last. curve_update has to come after
// the final insertion, because an insertion only marks the path as needing an update.
Path path_of(std::initializer_list<Pt> points) {
    Path p;
    curve_init(&p);
    int n = 1;
    for (const Pt& q : points) EXPECT_EQ(curve_insert_point(&p, n++, q.x, q.y, q.curve), 1);
    curve_update(&p);
    return p;
}

// The tolerance holds for each axis separately, not for the distance; 0 demands the exact pixel.
void expect_near_point(win::POINT got, int32_t x, int32_t y, int32_t tolerance) {
    EXPECT_LE(std::abs(got.x - x), tolerance) << got.x << "," << got.y << " vs " << x << "," << y;
    EXPECT_LE(std::abs(got.y - y), tolerance) << got.x << "," << got.y << " vs " << x << "," << y;
}

// Three points on the circle of radius 25 around (100, 100), each chord 30 pixels long.
Path circle_path() { return path_of({{107, 124, 0}, {125, 100, 1}, {107, 76, 0}}); }

} // namespace

TEST(Curve, ThreePointsOnACircleGiveTwoArcsOfIt) {
    Path p = circle_path();
    // Half a chord over the radius is 15 / 25 = 0.6, so one arc spans 2 * asin(0.6) radians. Two
    // arcs of radius 25 make about 64.35 pixels.
    const double arc = 25 * 2 * 2 * std::asin(0.6);
    EXPECT_LE(std::abs(p.total - arc), 1.0) << p.total;
    for (int k = 0; k < 2; ++k) {
        const PathPoint& s = p.points[k];
        EXPECT_EQ(s.straight, 0);
        EXPECT_LE(std::abs(s.center_x - 100), 1);
        EXPECT_LE(std::abs(s.center_y - 100), 1);
        EXPECT_LE(std::abs(s.radius - 25), 1);
    }
    // Every point along the path lies on the circle; the middle of the length is the
    // middle point.
    for (Fixed f = 0; f <= FIX_ONE; f += FIX_ONE / 16) {
        const win::POINT q = curve_get_point_at(&p, f);
        // Whole-pixel coordinates that are off by one on both axes move a point by at most about
        // 1.42, which 1.5 still admits.
        EXPECT_LE(std::abs(std::hypot(q.x - 100.0, q.y - 100.0) - 25), 1.5) << f;
    }
    expect_near_point(curve_get_point_at(&p, FIX_ONE / 2), 125, 100, 1);
    // The fraction at the middle point is about a half.
    EXPECT_LE(std::abs(curve_get_fraction_at(&p, 125, 100, 1) - FIX_ONE / 2), FIX_ONE / 50);
}

TEST(Curve, CollinearCurvePointsStayStraight) {
    // The third point asks for a curve but lies one pixel off the line, which is too flat for an
    // arc, so all three segments must be marked straight.
    Path p = path_of({{0, 0, 0}, {50, 0, 1}, {100, 1, 1}, {150, 0, 0}});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.points[k].straight, 1) << k;
    EXPECT_LE(std::abs(p.total - 150), 1);
    expect_near_point(curve_get_point_at(&p, FIX_ONE / 3), 50, 0, 1);
}

TEST(Curve, FractionsZeroAndOneGiveTheEnds) {
    const Path paths[] = {circle_path(), path_of({{10, 20, 0}, {90, 20, 0}, {90, 80, 0}}),
                          path_of({{-5, 7, 1}, {40, 60, 1}, {80, 10, 1}, {120, 70, 0}})};
    for (Path p : paths) {
        const PathPoint& first = p.points.front();
        const PathPoint& last = p.points.back();
        // No tolerance at the ends: fractions 0 and FIX_ONE must give the stored end points
        // themselves, whatever the rounding along the way.
        expect_near_point(curve_get_point_at(&p, 0), first.x, first.y, 0);
        expect_near_point(curve_get_point_at(&p, FIX_ONE), last.x, last.y, 0);
        EXPECT_EQ(curve_get_fraction_at(&p, first.x, first.y, 1), 0);
    }
}

TEST(Curve, OnePointAndEmptyPaths) {
    Path one = path_of({{33, 44, 1}});
    // With no segment to walk, the fraction does not matter, even one beyond FIX_ONE.
    for (Fixed f : {0, 1, FIX_ONE / 2, FIX_ONE, 3 * FIX_ONE}) expect_near_point(curve_get_point_at(&one, f), 33, 44, 0);
    win::POINT q;
    EXPECT_EQ(curve_find_nearest(&one, 0, 0, &q), 1);
    expect_near_point(q, 33, 44, 0);
    // A path without length answers FIX_ONE, not 0; the three coinciding points further down do
    // the same.
    EXPECT_EQ(curve_get_fraction_at(&one, 33, 44, 1), FIX_ONE);

    Path none;
    curve_init(&none);
    expect_near_point(curve_get_point_at(&none, FIX_ONE / 2), 0, 0, 0);
    // The answer 0 means nothing was found, and q then receives the point that was asked about.
    EXPECT_EQ(curve_find_nearest(&none, 5, 6, &q), 0);
    expect_near_point(q, 5, 6, 0);
    EXPECT_TRUE(curve_copy_points(&none).empty());
    expect_near_point(curve_get_point(&none, 1), 0, 0, 0);
}

TEST(Curve, ZeroLengthsNeverDivide) {
    // The middle point asks for a curve, so the arc calculation meets zero-length chords too, not
    // just the division by the total.
    Path p = path_of({{40, 40, 0}, {40, 40, 1}, {40, 40, 0}});
    EXPECT_EQ(p.total, 0);
    expect_near_point(curve_get_point_at(&p, FIX_ONE / 2), 40, 40, 0);
    EXPECT_EQ(curve_get_fraction_at(&p, 40, 40, 1), FIX_ONE);
    win::POINT q;
    int segment = 1;
    curve_track_point(&p, 90, 90, &segment, &q);
    expect_near_point(q, 40, 40, 0);
}

TEST(Curve, TrackingPinsAtTheEndsAndFollowsTheSegments) {
    // The path goes 100 right, then 100 along y. The answer is 0 before the start, 1 on the path
    // and 2 past the end. The segment number goes in as the place to start from and comes back as
    // the place reached.
    Path p = path_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    struct Case {
        int32_t x, y;
        int from;
        int answer;
        int32_t px, py;
        int segment;
    };
    const Case cases[] = {
        {50, 10, 1, 1, 50, 0, 1},       // on the first segment
        {110, 60, 1, 1, 100, 60, 2},    // walks on to the second
        {150, 130, 1, 2, 100, 100, 2},  // past the end: pinned to it
        {-30, 5, 1, 0, 0, 0, 1},        // before the start: pinned to it
        {40, -20, 2, 1, 40, 0, 1},      // walks back to the first
    };
    for (const Case& c : cases) {
        int segment = c.from;
        win::POINT q;
        EXPECT_EQ(curve_track_point(&p, c.x, c.y, &segment, &q), c.answer) << c.x << "," << c.y;
        expect_near_point(q, c.px, c.py, 0);
        EXPECT_EQ(segment, c.segment);
    }
}

TEST(Curve, NearestPointTiesGoToTheFirstSegment) {
    Path p = path_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    win::POINT q;
    // (50, 50) is 50 pixels from both segments, so the lower number wins. From (60, 50) the second
    // is nearer, 40 against 50.
    EXPECT_EQ(curve_find_nearest(&p, 50, 50, &q), 1);
    expect_near_point(q, 50, 0, 0);
    EXPECT_EQ(curve_find_nearest(&p, 60, 50, &q), 2);
    expect_near_point(q, 100, 50, 0);
    // A point beyond a line segment's end takes the nearer end.
    Path line = path_of({{0, 0, 0}, {10, 10, 0}});
    // (30, 20) projects to (25, 25), past the end at (10, 10), hence 2 and the end point. (-20,
    // -30) projects to (-25, -25), before the start, hence 0.
    EXPECT_EQ(curve_nearest_on_segment(&line, 1, 30, 20, &q), 2);
    expect_near_point(q, 10, 10, 0);
    EXPECT_EQ(curve_nearest_on_segment(&line, 1, -20, -30, &q), 0);
    expect_near_point(q, 0, 0, 0);
}

TEST(Curve, FractionAtAPointCountsTheSegmentsBefore) {
    Path p = path_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    // The first segment's 100 plus 50 of the second is 150 of 200, three quarters.
    EXPECT_EQ(curve_get_fraction_at(&p, 100, 50, 2), 3 * FIX_ONE / 4);
    // Segment 0 names no segment, yet the point still gets its fraction, 50 of 200. Segment 3 lies
    // past the last one and gives the full length.
    EXPECT_EQ(curve_get_fraction_at(&p, 50, 0, 0), FIX_ONE / 4);
    EXPECT_EQ(curve_get_fraction_at(&p, 100, 50, 3), FIX_ONE);
}

TEST(Curve, NearestOnLine) {
    struct Case {
        int32_t x1, y1, x2, y2, x, y, fx, fy;
    };
    // In the last case the projection factor is (7 * 10 + 3 * 20) / 500 = 0.26, which gives (2.6,
    // 5.2) and is cut to (2, 5), not rounded.
    const Case cases[] = {
        {0, 5, 10, 5, 3, 9, 3, 5},     // horizontal
        {7, 0, 7, 10, 3, 9, 7, 9},     // vertical
        {0, 0, 10, 10, 10, 0, 5, 5},   // diagonal
        {0, 0, 10, 20, 7, 3, 2, 5},    // truncated
    };
    for (const Case& c : cases) {
        const win::POINT q = curve_nearest_on_line(c.x1, c.y1, c.x2, c.y2, c.x, c.y);
        EXPECT_EQ(q.x, c.fx);
        EXPECT_EQ(q.y, c.fy);
    }
    EXPECT_EQ(curve_distance(0, 0, 3, 4), 5);
    EXPECT_EQ(curve_distance_squared(-3, 0, 0, 4), 25);
    // The true sum is 2 * 80000 * 80000, far beyond 32 bits, so the result stops at INT32_MAX.
    EXPECT_EQ(curve_distance_squared(-40000, -40000, 40000, 40000), INT32_MAX);
}

TEST(Curve, StoredBlocksRoundTripAndMustBeWholeRecords) {
    Path p = circle_path();
    const std::vector<uint8_t> block = curve_copy_points(&p);
    ASSERT_EQ(block.size(), 3 * CURVE_POINT_SIZE);
    Path q;
    curve_init(&q);
    ASSERT_EQ(curve_set_points(&q, block.data(), static_cast<uint32_t>(block.size())), 1);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(q.total, p.total);
    EXPECT_EQ(curve_copy_points(&q), block);
    for (Fixed f : {FIX_ONE / 3, FIX_ONE / 2, 4 * FIX_ONE / 5}) {
        const win::POINT a = curve_get_point_at(&p, f), b = curve_get_point_at(&q, f);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
    // 33 bytes is no whole number of records. The refusal must leave the points already in q
    // alone.
    EXPECT_EQ(curve_set_points(&q, block.data(), 33), 0);
    EXPECT_EQ(q.count, 3);
    // Field by field: the sweep sits at 26, the length at 30.
    PathPoint read;
    curve_point_read(block.data(), &read);
    EXPECT_EQ(read.sweep, p.points[0].sweep);
    // The length is stored low byte first; the cast restores its 16-bit sign.
    EXPECT_EQ(static_cast<int16_t>(block[30] | block[31] << 8), p.points[0].length);
    // With three points, positions 1 to 4 are valid. 5 would leave a gap and 0 lies before the
    // first, while 4 appends and marks the path for an update.
    EXPECT_EQ(curve_insert_point(&q, 5, 1, 1, 0), 0);
    EXPECT_EQ(curve_insert_point(&q, 0, 1, 1, 0), 0);
    EXPECT_EQ(curve_insert_point(&q, 4, 1, 1, 0), 1);
    EXPECT_EQ(q.needs_update, 1);
}
