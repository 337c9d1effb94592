/*
 * Turns a list of points into lines and circular arcs and answers questions of length, position
 * and nearest point about them. An insertion only marks the path stale; curve_update later finds
 * the runs of curve points, settles chord angles and tangents over a whole run, and derives each
 * arc from its tangent and chord. Queries that need segment data call it first. Segment k joins
 * points k and k + 1 counted from 1, which sit at indices k - 1 and k. Lengths, radii and centres
 * are saturated to their 16-bit fields.
 */
#include "present/curve.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns of at most this much (about 3 degrees) leave a curve segment straight.
constexpr Fixed STRAIGHT_TURN = 3428;
// A squared distance: 2^30 is 32768 pixels, so a segment that far away or farther never replaces
// the first point as the answer of curve_find_nearest.
constexpr int32_t NEAREST_BOUND = 0x40000000;

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int16_t clamp16(int64_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(v);
}

// A 16.16 product rounded to the nearest integer, halves away from 0.
int64_t round16(int64_t product) {
    // The sign is taken off first because a right shift rounds a negative number down: -98304
    // (-1.5) becomes -2, as 1.5 becomes 2.
    return product < 0 ? -((-product + 0x8000) >> 16) : (product + 0x8000) >> 16;
}

Fixed fix_cos(Fixed a) { return fix_sin(a + FIX_QUARTER_TURN); }

win::POINT on_circle(const PathPoint& p, Fixed angle) {
    // Angle 0 points along +y and a quarter turn along +x, so x takes the sine and y the cosine.
    return {static_cast<int32_t>(p.center_x + round16(static_cast<int64_t>(p.radius) * fix_sin(angle))),
            static_cast<int32_t>(p.center_y + round16(static_cast<int64_t>(p.radius) * fix_cos(angle)))};
}

win::POINT point_of(const PathPoint& p) { return {p.x, p.y}; }

// Tangents of the points first..first+n from the starting tangent: each next point's is
// the reflection of the one before about the chord between them.
void assign_tangents(std::vector<PathPoint>& pts, int first, int n, Fixed start) {
    pts[first].tangent = start;
    // An arc meets its chord at equal angles on both ends, so a tangent of 0.2 and a chord of 0.5
    // give 0.8 at the next point. This writes n + 1 tangents, one more than there are chords.
    for (int k = 0; k < n; ++k)
        pts[first + k + 1].tangent = clamp32(2 * static_cast<int64_t>(pts[first + k].chord) - pts[first + k].tangent);
}

// The tangent at the start of a run of n chords, weighed from the last chord back.
Fixed starting_tangent(const std::vector<PathPoint>& pts, int first, int n) {
    if (n < 2) return pts[first].chord;
    // The weights 2, 6, 10 and so on alternate in sign, the first chord's being positive, and add
    // up to 2n. Chords of 0 and 1 radian give (6 * 0 - 2 * 1) / 4 = -0.5; the tangents are then
    // -0.5, 0.5, 1.5 and both arcs bend equally.
    int64_t s = 0, sign = (n % 2) ? 1 : -1, w = 2;
    for (int k = n - 1; k >= 0; --k) {
        s += sign * (pts[first + k].chord >> 6) * w;
        sign = -sign;
        w += 4;
    }
    // The shift by 6 above and the factor 32 here halve the sum; with the division by n that
    // divides by the total weight 2n.
    return clamp32((s / n) * 32);
}

void make_straight(std::vector<PathPoint>& pts, int k) {
    PathPoint& p = pts[k];
    // The arc fields keep their old values; the geometry queries read them only when straight is
    // 0.
    p.straight = 1;
    p.length = clamp16(curve_distance(p.x, p.y, pts[k + 1].x, pts[k + 1].y));
}

// Segment k of a smoothed run becomes an arc from its tangent to the next point, or a
// line when it turns too little (or by exactly half a turn, where no circle fits).
void make_segment(std::vector<PathPoint>& pts, int k) {
    PathPoint& p = pts[k];
    const Fixed turn = fix_angle_normalize(p.tangent - p.chord, 0);
    const Fixed sine = fix_sin(p.tangent - p.chord);
    if (std::abs(turn) <= STRAIGHT_TURN || sine == 0) {
        make_straight(pts, k);
        return;
    }
    // The signed radius from the exact chord length, rounded to the nearest pixel: whole
    // pixels truncated would shorten every arc by up to its sweep.
    const double chord_length = std::hypot(static_cast<double>(pts[k + 1].x) - p.x, static_cast<double>(pts[k + 1].y) - p.y);
    // The radius is chord / (2 sin turn); the sine is scaled by 65536, hence 0x8000. A chord of
    // 100 and a turn of 30 degrees (sine 32768) give 100. The sign tells on which side of the
    // tangent the centre lies.
    const int64_t a = std::llround(chord_length * 0x8000 / sine);
    p.straight = 0;
    p.radius = clamp16(std::llabs(a));
    p.center_x = clamp16(p.x - round16(a * fix_cos(p.tangent)));
    p.center_y = clamp16(p.y + round16(a * fix_sin(p.tangent)));
    // Seen from the centre, the point lies a quarter turn from its tangent, on the side given by
    // the radius sign.
    p.start = a > 0 ? p.tangent + FIX_QUARTER_TURN : p.tangent - FIX_QUARTER_TURN;
    // The direction changes by twice the angle between tangent and chord. That angle is known only
    // up to whole turns, so its double is folded by two turns.
    int64_t sweep = -2 * (static_cast<int64_t>(p.tangent) - p.chord);
    if (sweep > FIX_TURN) sweep -= 2 * static_cast<int64_t>(FIX_TURN);
    else if (sweep < -FIX_TURN) sweep += 2 * static_cast<int64_t>(FIX_TURN);
    p.sweep = clamp32(sweep);
    p.length = clamp16(round16(static_cast<int64_t>(p.radius) * std::llabs(sweep)));
}

// Smooths the run of points first..last: chord angles that follow on from the tangent
// reached so far, the run's tangents, then its arcs.
void smooth(std::vector<PathPoint>& pts, int first, int last) {
    const int n = last - first;
    for (int k = 0; k < n; ++k) {
        const PathPoint& a = pts[first + k];
        const PathPoint& b = pts[first + k + 1];
        Fixed reference = 0;
        // The starting tangent depends on all chords of the run, so the tangents are laid anew for
        // the chords known so far, and the next chord is unwrapped near the tangent they reach. A
        // chord off by a whole turn would distort the weighted start. The work grows with the
        // square of the run.
        if (k > 0) {
            assign_tangents(pts, first, k, starting_tangent(pts, first, k));
            reference = clamp32(2 * static_cast<int64_t>(pts[first + k - 1].chord) - pts[first + k - 1].tangent);
        }
        pts[first + k].chord = fix_angle_normalize(fix_angle_of_vector(a.x, a.y, b.x, b.y), reference);
    }
    assign_tangents(pts, first, n, starting_tangent(pts, first, n));
    for (int k = 0; k < n; ++k) make_segment(pts, first + k);
}

// The path's segments up to date, with at least one segment.
bool has_segments(Path* path) {
    curve_update(path);
    return path->count >= 2;
}

} // namespace

void curve_point_read(const uint8_t* in, PathPoint* out) { CURVE_POINT_LAYOUT.decode(in, *out); }

void curve_point_write(const PathPoint& p, uint8_t* out) { CURVE_POINT_LAYOUT.encode(p, out); }

int curve_init(Path* path) {
    *path = Path{};
    return 1;
}

void curve_free(Path* path) { *path = Path{}; }

std::vector<uint8_t> curve_copy_points(Path* path) {
    curve_update(path);
    std::vector<uint8_t> block(static_cast<size_t>(path->count) * CURVE_POINT_SIZE);
    for (uint16_t i = 0; i < path->count; ++i) curve_point_write(path->points[i], block.data() + i * CURVE_POINT_SIZE);
    return block;
}

int curve_set_points(Path* path, const uint8_t* block, uint32_t size) {
    // The checks come before the path is touched. A size of 0 is valid, even without a block, and
    // empties the path.
    if (size % CURVE_POINT_SIZE || size / CURVE_POINT_SIZE > 0xFFFF || (size && !block)) return 0;
    const uint16_t count = static_cast<uint16_t>(size / CURVE_POINT_SIZE);
    path->points.assign(count, PathPoint{});
    int64_t total = 0;
    for (uint16_t i = 0; i < count; ++i) {
        curve_point_read(block + i * CURVE_POINT_SIZE, &path->points[i]);
        // The last point starts no segment.
        if (i + 1 < count) total += path->points[i].length;
    }
    path->count = count;
    path->total = clamp32(total);
    path->segment = 0;
    // The stored arcs and lengths are used as they are until the path is next marked stale.
    path->needs_update = 0;
    return 1;
}

int curve_insert_point(Path* path, int position, int16_t x, int16_t y, int curve) {
    // Position count + 1 appends. A path of 65535 points is refused because its 16-bit count would
    // wrap to 0.
    if (position < 1 || position > path->count + 1 || path->count == 0xFFFF) return 0;
    PathPoint p;
    p.x = x;
    p.y = y;
    p.curve = static_cast<uint16_t>(curve ? 1 : 0);
    path->points.insert(path->points.begin() + (position - 1), p);
    ++path->count;
    path->needs_update = 1;
    return 1;
}

win::POINT curve_get_point(const Path* path, int n) {
    if (n < 1 || n > path->count) return {0, 0};
    return point_of(path->points[n - 1]);
}

void curve_update(Path* path) {
    if (!path->needs_update) return;
    path->needs_update = 0;
    std::vector<PathPoint>& pts = path->points;
    const int count = path->count;
    int64_t total = 0;
    if (count >= 2) {
        int run = -1;
        for (int i = 0; i < count - 1; ++i) {
            // A plain point closes the open run, as its last point. Smoothing must come first: it
            // writes this point's tangent, which is cleared below.
            if (!pts[i].curve) {
                if (run >= 0) smooth(pts, run, i);
                run = -1;
                make_straight(pts, i);
                pts[i].tangent = 0;
            } else if (run < 0) {
                // The run begins one point before its first curve point, so the line just made
                // there becomes an arc. With the points plain, curve, plain, plain the run covers
                // indices 0 to 2 and only the last segment stays a line.
                run = i > 0 ? i - 1 : i;
            }
        }
        if (run >= 0) smooth(pts, run, count - 1);
        for (int i = 0; i < count - 1; ++i) total += pts[i].length;
    }
    path->total = clamp32(total);
}

win::POINT curve_get_point_at(Path* path, Fixed fraction) {
    if (path->count == 0) return {0, 0};
    if (path->count == 1 || fraction == 0) return point_of(path->points[0]);
    curve_update(path);
    int64_t d = round16(static_cast<int64_t>(fraction) * path->total);
    // Lengths of 100 and 50 and a fraction of 0x8000 give d = 75, which falls in the first segment
    // with g = 49152, three quarters along it. A fraction of FIX_ONE uses up all segments and ends
    // at the last point.
    for (int k = 0; k < path->count - 1; ++k) {
        const PathPoint& p = path->points[k];
        if (d >= p.length) {
            d -= p.length;
            continue;
        }
        if (p.length <= 0) return point_of(p);
        const int64_t g = d * 65536 / p.length;
        if (!p.straight) return on_circle(p, clamp32(p.start + round16(g * p.sweep)));
        const PathPoint& e = path->points[k + 1];
        return {static_cast<int32_t>(p.x + round16(g * (e.x - p.x))), static_cast<int32_t>(p.y + round16(g * (e.y - p.y)))};
    }
    return point_of(path->points[path->count - 1]);
}

Fixed curve_get_fraction_at(Path* path, int32_t x, int32_t y, int segment) {
    if (segment == 0) segment = 1;
    curve_update(path);
    // Without a usable segment the answer is the end of the path; the test also keeps a zero total
    // out of the division.
    if (path->count < 2 || segment >= path->count || segment < 1 || path->total <= 0) return FIX_ONE;
    int64_t d = 0;
    for (int k = 0; k < segment - 1; ++k) d += path->points[k].length;
    const PathPoint& p = path->points[segment - 1];
    if (p.straight) {
        d += curve_distance(p.x, p.y, x, y);
    } else {
        const Fixed angle = fix_angle_normalize(fix_angle_of_vector(p.center_x, p.center_y, x, y), p.start);
        d += round16(std::llabs(static_cast<int64_t>(angle) - p.start) * p.radius);
    }
    // With lengths of 100 and 50, a point 25 pixels into segment 2 gives 125 * 65536 / 150 =
    // 54613.
    return clamp32(d * 65536 / path->total);
}

int curve_nearest_on_segment(Path* path, int segment, int32_t x, int32_t y, win::POINT* out) {
    if (!has_segments(path) || segment < 1 || segment >= path->count) {
        *out = {x, y};
        return 0;
    }
    const PathPoint& p = path->points[segment - 1];
    const PathPoint& e = path->points[segment];
    if (p.straight) {
        const win::POINT foot = curve_nearest_on_line(p.x, p.y, e.x, e.y, x, y);
        // The box is one pixel wider on each side, to allow for the foot's truncation to whole
        // pixels. On the line (0, 0)-(10, 0) a foot at x = 11 still counts as inside; at x = 12
        // the end point is answered instead.
        const int32_t left = std::min<int32_t>(p.x, e.x) - 1, right = std::max<int32_t>(p.x, e.x) + 1;
        const int32_t top = std::min<int32_t>(p.y, e.y) - 1, bottom = std::max<int32_t>(p.y, e.y) + 1;
        if (foot.x >= left && foot.x <= right && foot.y >= top && foot.y <= bottom) {
            *out = foot;
            return 1;
        }
        if (curve_distance_squared(p.x, p.y, x, y) < curve_distance_squared(e.x, e.y, x, y)) {
            *out = point_of(p);
            return 0;
        }
        *out = point_of(e);
        return 2;
    }
    const int64_t end = static_cast<int64_t>(p.start) + p.sweep;
    // Unwrapping around the middle of the sweep puts the angles of the arc in one unbroken range
    // and splits the rest evenly between its two ends.
    const Fixed angle = fix_angle_normalize(fix_angle_of_vector(p.center_x, p.center_y, x, y), p.start + p.sweep / 2);
    const int64_t low = std::min<int64_t>(p.start, end), high = std::max<int64_t>(p.start, end);
    int answer = 1;
    Fixed at = angle;
    if (angle < low || angle > high) {
        // With a negative sweep the start is the high end of the range.
        const bool before_start = p.sweep >= 0 ? angle < low : angle > high;
        answer = before_start ? 0 : 2;
        at = before_start ? p.start : clamp32(end);
    }
    *out = on_circle(p, at);
    return answer;
}

int curve_find_nearest(Path* path, int32_t x, int32_t y, win::POINT* out) {
    if (path->count == 0) {
        *out = {x, y};
        return 0;
    }
    if (path->count == 1) {
        *out = point_of(path->points[0]);
        return 1;
    }
    curve_update(path);
    int32_t best = NEAREST_BOUND;
    int found = 1;
    *out = point_of(path->points[0]);
    for (int k = 1; k < path->count; ++k) {
        win::POINT q;
        curve_nearest_on_segment(path, k, x, y, &q);
        const int32_t d = curve_distance_squared(q.x, q.y, x, y);
        // The strict comparison keeps the earlier segment on a tie, as at a shared point.
        if (d < best) {
            best = d;
            found = k;
            *out = q;
        }
    }
    return found;
}

int curve_track_point(Path* path, int32_t x, int32_t y, int* segment, win::POINT* out) {
    if (!has_segments(path)) {
        *out = {x, y};
        *segment = 1;
        return 2;
    }
    int k = std::clamp(*segment, 1, path->count - 1);
    int direction = 0;
    for (;;) {
        win::POINT q;
        const int where = curve_nearest_on_segment(path, k, x, y, &q);
        *out = q;
        *segment = k;
        if (where == 1) return 1;
        if (where == 2) {
            // The walk came back from the next segment, so the point belongs to the joint between
            // the two. Stopping here prevents stepping to and fro forever.
            if (direction < 0) return 1;
            direction = 1;
            if (k == path->count - 1) {
                *out = point_of(path->points[path->count - 1]);
                return 2;
            }
            ++k;
        } else {
            if (direction > 0) return 1;
            direction = -1;
            if (k == 1) {
                *out = point_of(path->points[0]);
                return 0;
            }
            --k;
        }
    }
}

int32_t curve_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return fix_sqrt(curve_distance_squared(x1, y1, x2, y2));
}

int32_t curve_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The differences are taken in 64 bits, as two int32 values can lie farther apart than an
    // int32 holds.
    const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    const int64_t d = dx * dx + dy * dy;
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

win::POINT curve_nearest_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
    // Level and upright lines are answered exactly; two equal points also end here, so the divisor
    // below is never 0.
    if (y1 == y2) return {x, y1};
    if (x1 == x2) return {x1, y};
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    // t is not held to 0-1, so the foot may lie beyond either point. For (0, 0)-(10, 10) and the
    // point (10, 0), t is 0.5 and the foot (5, 5).
    const double t = ((static_cast<double>(x) - x1) * dx + (static_cast<double>(y) - y1) * dy) / (dx * dx + dy * dy);
    return {static_cast<int32_t>(x1 + t * dx), static_cast<int32_t>(y1 + t * dy)};
}
