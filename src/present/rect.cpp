/*
 * Does the presentation's rectangle arithmetic on plain coordinates, keeping no state between
 * calls. Functions that shift or scale edges widen them to 64 bits, and clamp_i32 brings the
 * results back into range, so extreme coordinates saturate instead of wrapping. Moving inside
 * bounds and mapping between frames treat the two axes independently, through push_axis and
 * map_axis. The handle functions work from the clockwise numbering 1 to 8, in which odd numbers
 * are corners and even numbers are edges.
 */
#include "present/rect.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The offset that moves [lo, hi) into [min, max): aligned with min when it does not fit.
int64_t push_axis(int64_t lo, int64_t hi, int64_t min, int64_t max) {
    // Tested before the far edge, so an oversized span settles on min. For [90, 120) in [0, 100)
    // this test fails and the next one gives -20, hence [70, 100).
    if (hi - lo > max - min || lo < min) return min - lo;
    if (hi > max) return max - hi;
    return 0;
}

// One axis of rect_map: the new low and high edges.
void map_axis(int64_t lo, int64_t hi, int64_t from_lo, int64_t from_hi, int64_t to_lo, int64_t to_hi,
              bool flip, int32_t* out_lo, int32_t* out_hi) {
    // Swapping the target edges makes g negative, which mirrors the axis. Mapping 10..30 from
    // 0..100 to a flipped 0..200 gives a = 180 and b = 140, which the last swap puts in order.
    if (flip) std::swap(to_lo, to_hi);
    int64_t g = to_hi - to_lo;
    int64_t h = from_hi - from_lo;
    // An empty source frame would divide by zero. If the target is empty too, a scale of 1 carries
    // the offsets over unchanged.
    if (h == 0) {
        h = 1;
        if (g == 0) g = 1;
    }
    int64_t a = to_lo + (lo - from_lo) * g / h;
    // The high edge is measured from the frame's high edge, so a rect filling the source frame
    // lands exactly on the target's edges despite truncating division.
    int64_t b = to_hi + (hi - from_hi) * g / h;
    if (a > b) std::swap(a, b);
    *out_lo = clamp_i32(a);
    *out_hi = clamp_i32(b);
}

} // namespace

void rect_center_on(win::POINT point, win::RECT* rect) {
    win::POINT c = rect_get_center(rect);
    int64_t dx = static_cast<int64_t>(point.x) - c.x, dy = static_cast<int64_t>(point.y) - c.y;
    rect->left = clamp_i32(rect->left + dx);
    rect->right = clamp_i32(rect->right + dx);
    rect->top = clamp_i32(rect->top + dy);
    rect->bottom = clamp_i32(rect->bottom + dy);
}

win::POINT rect_get_center(const win::RECT* rect) {
    // Division truncates towards zero: edges 0 and 5 give 2, and -3 and 0 give -1.
    return {clamp_i32((static_cast<int64_t>(rect->left) + rect->right) / 2),
            clamp_i32((static_cast<int64_t>(rect->top) + rect->bottom) / 2)};
}

win::RECT rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void rect_move_to(int32_t x, int32_t y, win::RECT* rect) {
    // The size must be taken before left and top are overwritten.
    int64_t w = static_cast<int64_t>(rect->right) - rect->left, h = static_cast<int64_t>(rect->bottom) - rect->top;
    rect->left = x;
    rect->top = y;
    rect->right = clamp_i32(x + w);
    rect->bottom = clamp_i32(y + h);
}

void rect_push_inside(win::RECT* rect, const win::RECT* bounds) {
    int64_t dx = push_axis(rect->left, rect->right, bounds->left, bounds->right);
    int64_t dy = push_axis(rect->top, rect->bottom, bounds->top, bounds->bottom);
    rect->left = clamp_i32(rect->left + dx);
    rect->right = clamp_i32(rect->right + dx);
    rect->top = clamp_i32(rect->top + dy);
    rect->bottom = clamp_i32(rect->bottom + dy);
}

bool rect_is_empty(const win::RECT* rect) { return !(rect->left < rect->right && rect->top < rect->bottom); }

void rect_clamp_into(const win::RECT* bounds, win::RECT* rect) {
    // std::clamp needs its low limit no greater than its high one; the max ensures that for
    // inverted bounds, which collapse the side onto bounds->left.
    rect->left = std::clamp(rect->left, bounds->left, std::max(bounds->left, bounds->right));
    rect->right = std::clamp(rect->right, bounds->left, std::max(bounds->left, bounds->right));
    rect->top = std::clamp(rect->top, bounds->top, std::max(bounds->top, bounds->bottom));
    rect->bottom = std::clamp(rect->bottom, bounds->top, std::max(bounds->top, bounds->bottom));
}

bool rect_intersects(const win::RECT* a, const win::RECT* b) {
    return a->left <= b->right && b->left <= a->right && a->top <= b->bottom && b->top <= a->bottom;
}

win::RECT rect_map(const win::RECT* rect, const win::RECT* from, const win::RECT* to, int flips) {
    win::RECT out;
    map_axis(rect->left, rect->right, from->left, from->right, to->left, to->right, flips & RECT_FLIP_H, &out.left,
             &out.right);
    map_axis(rect->top, rect->bottom, from->top, from->bottom, to->top, to->bottom, flips & RECT_FLIP_V, &out.top,
             &out.bottom);
    return out;
}

int rect_opposite_handle(int handle) {
    if (handle < 1 || handle > 8) return 0;
    // Opposite handles are four steps apart on the ring of eight, so 3 gives 7 and 6 gives 2.
    return handle > 4 ? handle - 4 : handle + 4;
}

win::POINT rect_handle_point(const win::RECT* rect, int handle) {
    switch (handle) {
    case 1: return {rect->left, rect->top};
    case 2: return {0, rect->top};
    case 3: return {rect->right, rect->top};
    case 4: return {rect->right, 0};
    case 5: return {rect->right, rect->bottom};
    case 6: return {0, rect->bottom};
    case 7: return {rect->left, rect->bottom};
    case 8: return {rect->left, 0};
    default: return {0, 0};
    }
}

int rect_handle_flips(int32_t anchor_x, int32_t anchor_y, int anchor_handle, int32_t x, int32_t y) {
    int flips = 0;
    bool left = anchor_handle == 1 || anchor_handle == 7 || anchor_handle == 8;
    bool right = anchor_handle == 3 || anchor_handle == 4 || anchor_handle == 5;
    bool top = anchor_handle == 1 || anchor_handle == 2 || anchor_handle == 3;
    bool bottom = anchor_handle == 5 || anchor_handle == 6 || anchor_handle == 7;
    // Equality counts as a flip only for right and top anchors. With handle 1 anchored at (10,
    // 10), the point (10, 10) flips vertically but not horizontally.
    if ((left && x < anchor_x) || (right && x >= anchor_x)) flips |= RECT_FLIP_H;
    if ((bottom && y > anchor_y) || (top && y <= anchor_y)) flips |= RECT_FLIP_V;
    return flips;
}

int rect_get_start_handle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Ties count as left and top, so two identical points give handle 1.
    bool at_left = x1 <= x2, at_top = y1 <= y2;
    if (at_top) return at_left ? 1 : 3;
    return at_left ? 7 : 5;
}
