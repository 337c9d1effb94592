// Hit testing of display lists.
#include "present/pig_hit.h"

#include "base/bytes.h"
#include "present/dib.h"
#include "present/gfx.h"
#include "store/rm.h"

#include <vector>

#include <algorithm>

using namespace win;

namespace {

// Answers whether a point or small rect touches what a display list paints, by running the list
// through a handler table that tests elements where drawing would paint them. pig_hit_test puts
// the point, the rect and the text switch in a HitWalk that the handlers reach through the
// reader's context. Attribute handlers keep pen, fill, ink and color table in the shared draw
// state, which the shape and bitmap handlers read. Shapes are judged by the hit rect alone;
// bitmaps go on to look at mask or image pixels around the point, and tests that settle nothing
// count as a hit.
constexpr int kUndecided = -1;

// Maps a rect from one frame onto another, without flips; empty for an empty frame.
RECT map_rect(const RECT& r, const RECT& from, const RECT& to) {
    int64_t fw = static_cast<int64_t>(from.right) - from.left, fh = static_cast<int64_t>(from.bottom) - from.top;
    // An empty or reversed source frame stops here, which also keeps the divisions below from
    // dividing by zero.
    if (fw <= 0 || fh <= 0) return RECT{0, 0, 0, 0};
    int64_t tw = static_cast<int64_t>(to.right) - to.left, th = static_cast<int64_t>(to.bottom) - to.top;
    // The product is formed in 64 bits before dividing, so large coordinates do not overflow.
    // Mapping 35..38 from a frame 0..100 onto 0..10 gives 3..3, which the widening below turns
    // into 3..4.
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
    // With grow_left 1 the area is 3 by 3 pixels around the point, with 0 it is 2 by 2. For x 10,
    // a destination 0..100 wide and a source 0..50 wide, 9..12 becomes 4..6. Clipping then keeps
    // the area inside the source rect.
    RECT area{x - grow_left, y - grow_left, x + 2, y + 2};
    return clip_to(map_rect(area, e.destination, e.source), e.source);
}

int test_image(const PigHitBitmap& e, int x, int y, const uint8_t* table, int count) {
    // PIG_UNREADABLE is not a deciding answer, so an image that did not load ends as a hit in
    // pig_hit_bitmap.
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
    // The hit mask has its own frame, so the point goes from destination to source and then on to
    // hit_frame. It does not need the image to be loaded, as it comes with the element.
    RECT a = map_rect(source_area(e, x, y, 0), e.source, e.hit_frame);
    return pig_hit_pixels(&e.hit_mask, 1, nullptr, 0, &a);
}

// A test decides with 13 or 0; anything else leaves the next test to decide.
bool decided(int r) { return r == PIG_HIT || r == PIG_MISS; }

} // namespace

int pig_hit_bitmap(const PigHitBitmap* e, int ink, int x, int y, const RECT* hit, const uint8_t* table,
                   int table_count) {
    // The destination rect is the cheap first test: pixels are looked at only once the hit rect
    // touches it.
    if (!hit_rect(hit, &e->destination, SIZE{0, 0}, 1)) return PIG_MISS;
    // Inks 4 to 6 count the whole destination rect as painted; values outside 0 to 6 hit nothing,
    // and 0 to 3 go on to the pixel tests.
    if (ink >= 4 && ink <= 6) return PIG_HIT;
    if (ink < 0 || ink >= 7) return PIG_MISS;
    bool deep = e->loaded && e->image.header.biBitCount > 1;
    int r = kUndecided;
    if (e->in_record) {
        // For record elements the hit mask has the first say. Ink 0 then falls back to the mask,
        // ink 1 to the mask of a deeper than 1-bit image and then to the image, and inks 2 and 3
        // go straight to the image.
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

namespace {

struct HitWalk {
    int x, y;
    RECT hit;
    int ignore_text;
};

HitWalk& hit_of(PigReader* r) { return *static_cast<HitWalk*>(r->context); }

SIZE hit_pen(const PigReader* r) {
    const DrawState& s = r->draw.state;
    // With the pen off the size is zero, so no outline widens the shape.
    return s.pen_on ? SIZE{s.pen_width, s.pen_height} : SIZE{0, 0};
}

int32_t answer(bool hit) { return hit ? PIG_HIT : 0; }

int32_t hit_shape(PigReader* r) {
    HitWalk& w = hit_of(r);
    const DrawState& s = r->draw.state;
    SIZE pen = hit_pen(r);
    switch (get_le16(r->element)) {
    case PIG_RECT:
    case PIG_ROUND_RECT: {
        RECT rect = pig_elem_read(r, PIG_SHAPE_LAYOUT).rect;
        return answer(hit_rect(&w.hit, &rect, pen, s.fill_on));
    }
    case PIG_OVAL: {
        RECT rect = pig_elem_read(r, PIG_SHAPE_LAYOUT).rect;
        return answer(hit_oval(&w.hit, &rect, pen, s.fill_on));
    }
    case PIG_LINE: {
        // Both end points move by half the pen width rounded up: a width of 3 shifts (10, 10) to
        // (12, 12), and no pen shifts nothing.
        int d = (pen.cx + 1) / 2;
        const PigLineElem e = pig_elem_read(r, PIG_LINE_LAYOUT);
        POINT a{e.from.x + d, e.from.y + d}, b{e.to.x + d, e.to.y + d};
        return answer(hit_line(&w.hit, a, b, pen));
    }
    case PIG_POLYGON: {
        const PigPolygonElem e = pig_elem_read(r, PIG_POLYGON_LAYOUT);
        RECT bounds = e.bounds;
        // The stored count is limited to the 4-byte points the element really holds. Raising the
        // length to at least PIG_POLYGON_POINTS_AT first keeps the subtraction from going below
        // zero for a short element.
        int n = std::clamp<int>(e.count, 0, static_cast<int>((std::max(r->element_length, PIG_POLYGON_POINTS_AT) - PIG_POLYGON_POINTS_AT) / 4));
        std::vector<POINT> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back(POINT{pig_elem_i16(r, PIG_POLYGON_POINTS_AT + 4 * i), pig_elem_i16(r, PIG_POLYGON_POINTS_AT + 2 + 4 * i)});
        return answer(hit_polygon(&w.hit, n, pts.data(), &bounds, pen, s.fill_on, nullptr));
    }
    case PIG_TEXT: {
        if (w.ignore_text) return 0;
        RECT rect = pig_elem_read(r, PIG_OBJECT_LAYOUT).rect;
        return answer(hit_rect(&w.hit, &rect, pen, s.fill_on));
    }
    case PIG_OLE: {
        if (r->element_length < 14) return 0;
        RECT rect = pig_elem_read(r, PIG_OBJECT_LAYOUT).rect;
        return answer(hit_rect(&w.hit, &rect, pen, s.fill_on));
    }
    default: return 0;
    }
}

// The bitmap element's pictures; element 96 reads its record, whose failure leaves the
// element unloaded (hit). A hit mask follows element 96's fixed part when its length
// says so.
int32_t hit_bitmap(PigReader* r) {
    HitWalk& w = hit_of(r);
    PigHitBitmap e{};
    const uint32_t len = r->element_length;
    MemHandle block = nullptr;
    RecordId record = 0;
    const uint8_t* bytes = nullptr;
    if (get_le16(r->element) == PIG_BITMAP) {
        const PigBitmapElem b = pig_elem_read(r, PIG_BITMAP_LAYOUT);
        e.source = b.source;
        e.destination = b.destination;
        int64_t mask_at = b.mask_at, bits_at = b.bits_at;
        // Image offsets count from byte 38 of the element and mask offsets from byte 34, with a
        // mask offset of 0 or less meaning no mask. With bits_at 100 and a length of 1000 the
        // image starts at 138 and may use 862 bytes.
        int64_t image_at = 38 + bits_at;
        e.loaded = bits_at >= 0 && image_at < len &&
                   pig_bitmap_at(r->element + image_at, len - static_cast<size_t>(image_at), 40, &e.image);
        if (mask_at > 0 && 34 + mask_at < len)
            e.has_mask = pig_bitmap_at(r->element + 34 + mask_at, len - static_cast<size_t>(34 + mask_at), 48, &e.mask);
    } else {
        e.in_record = 1;
        const PigBitmapRecordElem b = pig_elem_read(r, PIG_BITMAP_RECORD_LAYOUT);
        e.source = b.source;
        e.destination = b.destination;
        e.hit_frame = b.hit_frame;
        int64_t hit_at = b.hit_at;
        if (hit_at > 0 && 54 + hit_at < len)
            e.has_hit_mask = pig_bitmap_at(r->element + 54 + hit_at, len - static_cast<size_t>(54 + hit_at), 48, &e.hit_mask);
        record = rm_id(r->slot, b.record);
        block = rm_load_record(record);
        size_t size = block ? mem_size(block) : 0;
        bytes = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
        // Here both offsets count from the start of the loaded record, so 0 is accepted for the
        // mask too.
        int64_t mask_at = b.mask_at, bits_at = b.bits_at;
        if (bytes && bits_at >= 0 && bits_at < static_cast<int64_t>(size))
            e.loaded = pig_bitmap_at(bytes + bits_at, size - static_cast<size_t>(bits_at), 40, &e.image);
        if (bytes && mask_at >= 0 && mask_at < static_cast<int64_t>(size))
            e.has_mask = pig_bitmap_at(bytes + mask_at, size - static_cast<size_t>(mask_at), 48, &e.mask);
    }
    const uint8_t* table = nullptr;
    int count = 0;
    if (r->draw.color_table) {
        size_t size = mem_size(r->draw.color_table);
        table = static_cast<const uint8_t*>(GlobalLock(r->draw.color_table));
        // A table that is too small leaves the count at 0, and the test then gets no table at all.
        if (table && size >= PIG_COLOR_TABLE_SIZE) {
            count = static_cast<int>(std::min<uint32_t>(DIB_HEADER_LAYOUT.read(table).biClrUsed, PIG_COLOR_TABLE_ENTRIES));
            table += PIG_BITMAP_HEADER_SIZE;
        }
    }
    int32_t rc = pig_hit_bitmap(&e, r->draw.state.ink, w.x, w.y, &w.hit, count ? table : nullptr, count);
    // The table pointer points into its locked block, so unlocking waits until the test has
    // returned.
    if (r->draw.color_table) GlobalUnlock(r->draw.color_table);
    if (bytes) GlobalUnlock(block);
    if (block) rm_release_record(record, 0);
    return rc;
}

PigHandlerTable* hit_table() {
    static PigHandlerTable table;
    static bool made = false;
    if (!made) {
        // The attribute handlers go in first, so that the entries set below replace theirs. The
        // table is built on the first call and shared afterwards; anything belonging to one test
        // must live in HitWalk.
        pig_init_attribute_table(&table);
        // Only what changes what is hit: no palette maps, which would turn the colours
        // into palette indices.
        table.slots[PIG_PALETTE_MAP] = nullptr;
        for (int op : {PIG_RECT, PIG_LINE, PIG_OVAL, PIG_ROUND_RECT, PIG_POLYGON, PIG_TEXT, PIG_OLE})
            table.slots[op] = hit_shape;
        table.slots[PIG_BITMAP_RECORD] = hit_bitmap;
        table.slots[PIG_BITMAP] = hit_bitmap;
        made = true;
    }
    return &table;
}

} // namespace

int32_t pig_hit_test(MemHandle stream, int slot, int x, int y, const RECT* hit, int ignore_text) {
    PigReader r{};
    if (int32_t rc = pig_open_stream(stream, slot, &r)) return rc;
    pig_init_draw_state(&r.draw);
    // The hit rect is copied, so it must not be null. It and the point are both in stream
    // coordinates.
    HitWalk w{x, y, *hit, ignore_text};
    r.context = &w;
    int32_t rc = pig_execute(&r, hit_table(), PIG_OPCODE_LIMIT);
    pig_close_stream(&r, nullptr);
    pig_free_draw_state(&r.draw);
    return rc;
}
