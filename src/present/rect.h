// Rectangle utilities shared by the presentation: centring, normalising, pushing inside
// bounds, proportional mapping between frames, and the eight resize handles of a rect
// (1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left,
// 8 left, clockwise). RECT is left, top, right, bottom with right and bottom exclusive.
#pragma once

#include "base/layout.h"
#include "platform/win.h"

#include <cstdint>

// A rectangle as the items of piece nodes and display graphics keep it: left, top, right,
// bottom, each an i16.
inline constexpr auto RECT16_LAYOUT = layout::table<win::RECT, 8>(
    layout::s16("left", 0, &win::RECT::left), layout::s16("top", 2, &win::RECT::top),
    layout::s16("right", 4, &win::RECT::right), layout::s16("bottom", 6, &win::RECT::bottom));

// A point as the items of piece nodes keep it: x, y, each an i16.
inline constexpr auto POINT16_LAYOUT =
    layout::table<win::POINT, 4>(layout::s16("x", 0, &win::POINT::x), layout::s16("y", 2, &win::POINT::y));

// Flip bits of rect_map and rect_handle_flips.
constexpr int RECT_FLIP_H = 1;  // mirror horizontally
constexpr int RECT_FLIP_V = 2;  // mirror vertically

// Moves the rect so that its centre ((left+right)/2, (top+bottom)/2) lies on the point.
void rect_center_on(win::POINT point, win::RECT* rect);
win::POINT rect_get_center(const win::RECT* rect);
// The normalised rect of two corners (smaller values left and top).
win::RECT rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void rect_move_to(int32_t x, int32_t y, win::RECT* rect);
// Moves the rect by the least distance that brings it inside the bounds; a rect larger
// than the bounds is aligned with their left or top edge.
void rect_push_inside(win::RECT* rect, const win::RECT* bounds);
// Not (left < right and top < bottom).
bool rect_is_empty(const win::RECT* rect);
// Clamps each side of the rect into the bounds.
void rect_clamp_into(const win::RECT* bounds, win::RECT* rect);
// The rects overlap or touch (edges included).
bool rect_intersects(const win::RECT* a, const win::RECT* b);
// Maps the rect proportionally from frame `from` to frame `to`, mirrored by the flip
// bits; the result is normalised. Products are worked out in 64 bits and the result is
// kept inside the i32 range.
win::RECT rect_map(const win::RECT* rect, const win::RECT* from, const win::RECT* to, int flips);
// 1<->5, 2<->6, 3<->7, 4<->8; 0 for any other value.
int rect_opposite_handle(int handle);
// The handle's point on the rect; for the edge handles 2, 4, 6 and 8 the coordinate along
// the edge is 0 (it has no meaning). (0, 0) for other values.
win::POINT rect_handle_point(const win::RECT* rect, int handle);
// Whether a resize anchored at the handle's point flips when the dragged point is (x, y):
// horizontally when the anchor is on the left side (1, 7, 8) and the point lies left of
// it, or on the right side (3, 4, 5) and the point lies at or right of it; vertically
// when the anchor is on the bottom side (5, 6, 7) and the point lies below it, or on the
// top side (1, 2, 3) and the point lies at or above it. Edge anchors (2 and 6 for the
// horizontal axis, 4 and 8 for the vertical one) never flip along their edge, wherever
// the anchor lies, a window edge at 0 included. Answers RECT_FLIP_ bits.
int rect_handle_flips(int32_t anchor_x, int32_t anchor_y, int anchor_handle, int32_t x, int32_t y);
// The corner of the normalised rect of the two points where (x1, y1) lies: 1 top-left,
// 3 top-right, 5 bottom-right, 7 bottom-left.
int rect_get_start_handle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
