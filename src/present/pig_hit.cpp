// Hit testing of display lists.
#include "present/pig_hit.h"

#include "present/gfx.h"

#include <algorithm>

using namespace win;

namespace {

constexpr int kUndecided = -1;

// Maps a rect from one frame onto another, without flips; empty for an empty frame.
RECT map_rect(const RECT& r, const RECT& from, const RECT& to) {
    int64_t fw = static_cast<int64_t>(from.right) - from.left, fh = static_cast<int64_t>(from.bottom) - from.top;
    if (fw <= 0 || fh <= 0) return RECT{0, 0, 0, 0};
    int64_t tw = static_cast<int64_t>(to.right) - to.left, th = static_cast<int64_t>(to.bottom) - to.top;
    auto mx = [&](int64_t v) { return static_cast<LONG>(to.left + (v - from.left) * tw / fw); };
    auto my = [&](int64_t v) { return static_cast<LONG>(to.top + (v - from.top) * th / fh); };
    RECT out{mx(r.left), my(r.top), mx(r.right), my(r.bottom)};
    // A mapped area keeps at least one pixel.
    if (out.right <= out.left) out.right = out.left + 1;
    if (out.bottom <= out.top) out.bottom = out.top + 1;
    return out;
}

RECT clip_to(const RECT& r, const RECT& c) {
    return RECT{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                std::min(r.bottom, c.bottom)};
}

// The area around the point in the image's source coordinates.
RECT source_area(const PigHitBitmap& e, int x, int y, int grow_left) {
    RECT area{x - grow_left, y - grow_left, x + 2, y + 2};
    return clip_to(map_rect(area, e.destination, e.source), e.source);
}

int test_image(const PigHitBitmap& e, int x, int y, const uint8_t* table, int count) {
    if (!e.loaded) return PIG_UNREADABLE;
    RECT a = source_area(e, x, y, 1);
    return pig_hit_pixels(&e.image, 0, table, count, &a);
}

int test_mask(const PigHitBitmap& e, int x, int y) {
    if (!e.loaded || !e.has_mask) return kUndecided;
    RECT a = source_area(e, x, y, 1);
    return pig_hit_pixels(&e.mask, 1, nullptr, 0, &a);
}

int test_hit_mask(const PigHitBitmap& e, int x, int y) {
    if (!e.has_hit_mask) return kUndecided;
    RECT a = map_rect(source_area(e, x, y, 0), e.source, e.hit_frame);
    return pig_hit_pixels(&e.hit_mask, 1, nullptr, 0, &a);
}

// A test decides with 13 or 0; anything else leaves the next test to decide.
bool decided(int r) { return r == PIG_HIT || r == PIG_MISS; }

} // namespace

int pig_hit_bitmap(const PigHitBitmap* e, int ink, int x, int y, const RECT* hit, const uint8_t* table,
                   int table_count) {
    if (!hit_rect(hit, &e->destination, SIZE{0, 0}, 1)) return PIG_MISS;
    if (ink >= 4 && ink <= 6) return PIG_HIT;
    if (ink < 0 || ink >= 7) return PIG_MISS;
    bool deep = e->loaded && e->image.header.biBitCount > 1;
    int r = kUndecided;
    if (e->in_record) {
        r = test_hit_mask(*e, x, y);
        if (!decided(r) && ink == 0) r = test_mask(*e, x, y);
        if (!decided(r) && ink == 1 && deep) r = test_mask(*e, x, y);
        if (!decided(r) && ink != 0) r = test_image(*e, x, y, table, table_count);
    } else if (ink == 0) {
        r = test_mask(*e, x, y);
    } else {
        if (ink == 1 && deep) r = test_mask(*e, x, y);
        if (!decided(r)) r = test_image(*e, x, y, table, table_count);
    }
    return r == PIG_MISS ? PIG_MISS : PIG_HIT;
}
