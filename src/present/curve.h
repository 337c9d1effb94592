// Paths: polylines whose runs of curve points are smoothed into circular arcs. A path
// keeps its points with their segments (a line or an arc to the next point, with its
// length) and answers the geometry that motion and dragging need: the point at a
// fraction of the length, the fraction at a point, the nearest point of the path and the
// constrained position of a point dragged along it. Angles and fractions are 16.16 fixed
// point; the point at angle a and radius r from a centre (cx, cy) is
// (cx + r sin a, cy + r cos a).
//
// The stored form of a path is its point block: one CURVE_POINT_LAYOUT record a point.
#pragma once

#include "base/fix.h"
#include "base/layout.h"
#include "platform/win.h"

#include <cstdint>
#include <vector>

constexpr uint32_t CURVE_POINT_SIZE = 32;

struct PathPoint {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t curve = 0;     // a curve point
    int16_t straight = 0;   // the segment to the next point is a line
    Fixed tangent = 0;      // angles
    Fixed chord = 0;
    int16_t center_x = 0;   // the arc to the next point
    int16_t center_y = 0;
    int16_t radius = 0;
    Fixed start = 0;
    Fixed sweep = 0;
    int16_t length = 0;     // the segment's length in pixels
};
// A point of the stored point block.
inline constexpr auto CURVE_POINT_LAYOUT = layout::table<PathPoint, CURVE_POINT_SIZE>(
    layout::s16("x", 0, &PathPoint::x), layout::s16("y", 2, &PathPoint::y),
    layout::u16("curve", 4, &PathPoint::curve), layout::s16("straight", 6, &PathPoint::straight),
    layout::s32("tangent", 8, &PathPoint::tangent), layout::s32("chord", 12, &PathPoint::chord),
    layout::s16("center_x", 16, &PathPoint::center_x), layout::s16("center_y", 18, &PathPoint::center_y),
    layout::s16("radius", 20, &PathPoint::radius), layout::s32("start", 22, &PathPoint::start),
    layout::s32("sweep", 26, &PathPoint::sweep), layout::s16("length", 30, &PathPoint::length));

void curve_point_read(const uint8_t* in, PathPoint* out);
void curve_point_write(const PathPoint& point, uint8_t* out);

struct Path {
    uint16_t count = 0;
    int32_t total = 0;       // the length in pixels
    uint16_t segment = 0;    // the segment a dragged point was last on (1-based)
    uint16_t needs_update = 0;
    std::vector<PathPoint> points;
};

// An empty path; answers 1.
int curve_init(Path* path);
void curve_free(Path* path);
// The path brought up to date, as its stored point block; empty for an empty path.
std::vector<uint8_t> curve_copy_points(Path* path);
// Replaces the points with those of a stored block; the total length is the sum of the
// stored segment lengths. Answers 0 (leaving the path) when the size is not a whole
// number of records or holds more than 65535 points.
int curve_set_points(Path* path, const uint8_t* block, uint32_t size);
// Inserts a point at a 1-based position (at most count + 1); 0 for another position.
int curve_insert_point(Path* path, int position, int16_t x, int16_t y, int curve);
// Point n (1-based); (0, 0) past the end.
win::POINT curve_get_point(const Path* path, int n);
// Rebuilds the segments and the total length when the points changed.
void curve_update(Path* path);
win::POINT curve_get_point_at(Path* path, Fixed fraction);
// The fraction of the length at a point of segment k (1-based, 0 taken as 1).
Fixed curve_get_fraction_at(Path* path, int32_t x, int32_t y, int segment);
// The nearest point of segment k (1-based) to (x, y): answers 1 inside the segment, 0 at
// its start, 2 at its end.
int curve_nearest_on_segment(Path* path, int segment, int32_t x, int32_t y, win::POINT* out);
// The nearest point of the path; answers its 1-based segment (no points: the point
// itself and 0; one point: that point and 1).
int curve_find_nearest(Path* path, int32_t x, int32_t y, win::POINT* out);
// The point a dragged point is held to, walking from the segment it was on: answers 1
// on the path, 0 pinned at the start, 2 pinned at the end.
int curve_track_point(Path* path, int32_t x, int32_t y, int* segment, win::POINT* out);
int32_t curve_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The squared distance, saturated at the largest i32.
int32_t curve_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The foot of the perpendicular from (x, y) on the line through the two points.
win::POINT curve_nearest_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y);
