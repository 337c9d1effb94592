// Drawing display lists, directly and through the bitmap cache.
#include "present/pig_draw.h"

#include "base/bytes.h"
#include "base/syserr.h"
#include "base/trace.h"
#include "present/cache.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/ted.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace win;

namespace {

PigHandlerTable* draw_table = nullptr;
// Walked by pig_draw_record_cached; its handlers expect a CacheWalk in the reader's context.
PigHandlerTable* cache_table = nullptr;
PigHandlerTable* request_table = nullptr;  // pig_draw's own, slots 152 and 153 per request
// Walked by pig_draw_mask, with handlers that turn every drawing element into a mask.
PigHandlerTable* mask_table = nullptr;

constexpr COLORREF kWhite = RGB(255, 255, 255);

// Where a walk's bitmaps come from.
struct ElementPictures {
    // Its bits point into the stream's element or into the locked record, so it must not be used
    // after release_pictures.
    PigImage image{};
    RecordId record = 0;     // the loaded bitmap record of element 96, or 0
    // Belongs to the record manager: it is given back by releasing the record, not freed here.
    MemHandle block = nullptr;
    const uint8_t* bytes = nullptr;
};

// The state of a walk through the cache.
struct CacheWalk {
    // The caller's request, read by the handlers for its flags and for the record id that is the
    // cache key.
    const PigRecordRequest* request;
    CacheDcPair* pair;
    int16_t bitmaps;  // bitmap elements met
    int drawables;    // elements that draw
    int32_t* budget;  // with PIG_COUNT_BUDGET
};

// Without a clip routine everything is drawn whole. Shapes use just the yes or no; bitmaps also
// use the part that is returned.
RECT clip_or_all(const PigReader* r, const RECT& rect, bool* draw) {
    RECT out = rect;
    *draw = r->clip ? r->clip(&rect, r->clip_data, &out) != 0 : true;
    return out;
}

// Draws any of the shape opcodes with the state that the attribute handlers have set so far. A
// shape that the clip refuses is skipped with 0, so the walk goes on.
int32_t shape(PigReader* r) {
    const DrawState& s = r->draw.state;
    COLORREF bg = pig_get_background_color();
    uint16_t op = get_le16(r->element);
    bool go = false;
    switch (op) {
    case PIG_RECT:
    case PIG_OVAL: {
        RECT rect = pig_elem_read(r, PIG_SHAPE_LAYOUT).rect;
        clip_or_all(r, rect, &go);
        if (!go) return 0;
        if (op == PIG_RECT) gfx_draw_rect(r->dc, &s, &rect, bg);
        else gfx_draw_oval(r->dc, &s, &rect, bg);
        return 0;
    }
    case PIG_ROUND_RECT: {
        const PigRoundRectElem e = pig_elem_read(r, PIG_ROUND_RECT_LAYOUT);
        clip_or_all(r, e.rect, &go);
        if (go) gfx_draw_round_rect(r->dc, &s, &e.rect, e.corner_width, e.corner_height, bg);
        return 0;
    }
    case PIG_PIE:
    case PIG_ARC: {
        // The clip test takes the ellipse's full rect, not the part that the two points cut out of
        // it.
        const PigArcElem e = pig_elem_read(r, PIG_ARC_LAYOUT);
        clip_or_all(r, e.rect, &go);
        if (!go) return 0;
        if (op == PIG_PIE) gfx_draw_pie(r->dc, &s, &e.rect, e.start, e.end, bg);
        else gfx_draw_arc(r->dc, &s, &e.rect, e.start, e.end, bg);
        return 0;
    }
    case PIG_LINE: {
        const PigLineElem e = pig_elem_read(r, PIG_LINE_LAYOUT);
        int x1 = e.from.x, y1 = e.from.y, x2 = e.to.x, y2 = e.to.y;
        RECT rect;
        // The two ends alone would give too small a rect: the pen's width and the arrowheads reach
        // beyond them and must count in the clip test.
        gfx_line_rect(&rect, x1, y1, x2, y2, s.pen_width, s.arrowheads);
        clip_or_all(r, rect, &go);
        if (go) gfx_draw_line(r->dc, &s, x1, y1, x2, y2, bg);
        return 0;
    }
    case PIG_POLYGON: {
        const PigPolygonElem e = pig_elem_read(r, PIG_POLYGON_LAYOUT);
        clip_or_all(r, e.bounds, &go);
        if (!go) return 0;
        int n = e.count;
        // Keeps the count to the points that the element really holds: 28 bytes leave 12 after the
        // head, so a count of 5 becomes 3 and a negative one 0. The max keeps the unsigned
        // subtraction from wrapping for an element shorter than its head.
        n = std::clamp(n, 0, static_cast<int>((std::max(r->element_length, PIG_POLYGON_POINTS_AT) - PIG_POLYGON_POINTS_AT) / 4));
        if (n == 0) return 0;
        std::vector<POINT> pts;
        try {
            // One place more than the points, for the closing one. The pushes below then need no
            // new memory, which matters because they stand outside the try.
            pts.reserve(static_cast<size_t>(n) + 1);
        } catch (const std::bad_alloc&) {
            return PIG_NO_MEMORY;
        }
        for (int i = 0; i < n; ++i)
            pts.push_back(POINT{pig_elem_i16(r, PIG_POLYGON_POINTS_AT + 4 * i), pig_elem_i16(r, PIG_POLYGON_POINTS_AT + 2 + 4 * i)});
        // Open polygons get their first point again at the end: (0,0), (10,0), (10,10) becomes
        // four points. One that already ends where it began is left alone.
        if ((s.options & GFX_CLOSE_POLYGONS) && (pts.front().x != pts.back().x || pts.front().y != pts.back().y))
            pts.push_back(pts.front());
        gfx_draw_polygon(r->dc, &s, pts.data(), static_cast<int>(pts.size()), bg);
        return 0;
    }
    default: return 0;
    }
}

// The pictures of a bitmap element; 0, or PIG_NO_RECORD when the record or the element
// does not hold them.
int32_t element_pictures(PigReader* r, ElementPictures* out) {
    // The caller must call release_pictures whatever the answer is, because a record may be loaded
    // and locked when a later check fails.
    uint16_t op = get_le16(r->element);
    const uint32_t len = r->element_length;
    PigImage& img = out->image;
    if (op == PIG_BITMAP) {
        const PigBitmapElem e = pig_elem_read(r, PIG_BITMAP_LAYOUT);
        img.source = e.source;
        img.destination = e.destination;
        // Widened to 64 bits so that adding the base to a huge stored offset cannot overflow and
        // slip through the range check.
        int64_t mask_at = e.mask_at, bits_at = e.bits_at;
        int64_t image_at = 38 + bits_at;
        // Offsets count from byte 38 of the element: a bits_at of 20 puts the image's header at
        // byte 58, right after the fixed head.
        if (bits_at < 0 || image_at >= len) return PIG_NO_RECORD;
        if (!pig_bitmap_at(r->element + image_at, len - static_cast<size_t>(image_at), 40, &img.image)) return PIG_NO_RECORD;
        img.image.bits_size = std::min<size_t>(img.image.bits_size, len - static_cast<size_t>(image_at) - 40);
        // Here a mask_at of 0 means no mask, while in a record 0 is a valid place. A mask that
        // cannot be read leaves has_mask at 0 and the image is still used. The mask's bits begin
        // 48 bytes after its header's start, the image's 40.
        if (mask_at > 0 && 34 + mask_at < len)
            img.has_mask = pig_bitmap_at(r->element + 34 + mask_at, len - static_cast<size_t>(34 + mask_at), 48, &img.mask);
        return 0;
    }
    // Any opcode other than 101 is read as element 96, so this function must be installed for
    // those two alone.
    const PigBitmapRecordElem e = pig_elem_read(r, PIG_BITMAP_RECORD_LAYOUT);
    img.source = e.source;
    img.destination = e.destination;
    out->record = rm_id(r->slot, e.record);
    out->block = rm_load_record(out->record);
    if (!out->block) {
        // Cleared so that release_pictures does not release a record that was not loaded.
        out->record = 0;
        return PIG_NO_RECORD;
    }
    size_t size = mem_size(out->block);
    out->bytes = static_cast<const uint8_t*>(GlobalLock(out->block));
    // An offset beyond the record is cut to its size in the call below. No bytes then remain for a
    // header and the bitmap is refused, without a pointer past the end.
    int64_t mask_at = e.mask_at, bits_at = e.bits_at;
    if (!out->bytes || bits_at < 0 || !pig_bitmap_at(out->bytes + std::min<int64_t>(bits_at, size),
                                                     size - static_cast<size_t>(std::min<int64_t>(bits_at, size)), 40,
                                                     &img.image))
        return PIG_NO_RECORD;
    if (mask_at >= 0 && mask_at < static_cast<int64_t>(size))
        img.has_mask = pig_bitmap_at(out->bytes + mask_at, size - static_cast<size_t>(mask_at), 48, &img.mask);
    return 0;
}

// Unlocks before it releases, then empties the struct, so a second call does nothing. Callers that
// need the record id afterwards must copy it first.
void release_pictures(ElementPictures* p) {
    if (p->bytes) GlobalUnlock(p->block);
    if (p->record) rm_release_record(p->record, 0);
    *p = ElementPictures{};
}

// The walk's colour table, made when the stream gave none: 0 or PIG_NO_MEMORY.
int32_t ink_of(PigReader* r, PigInk* ink) {
    // The new table is kept in the reader, so later bitmaps of the walk share it and
    // pig_free_draw_state frees it with the drawing state.
    if (!r->draw.color_table) {
        r->draw.color_table = mem_new_block(PIG_COLOR_TABLE_SIZE, GHND);
        if (!r->draw.color_table) return PIG_NO_MEMORY;
    }
    // The block was zeroed when it was made, so a first field of 0, the header's size, shows that
    // nothing has filled it yet. A table that cannot be locked counts as fresh too.
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(r->draw.color_table));
    // A table no colour-table element has filled has no header yet.
    int fresh = !p || get_le32(p) == 0;
    if (p) GlobalUnlock(r->draw.color_table);
    const DrawState& s = r->draw.state;
    *ink = PigInk{s.ink, s.fill_color, s.fill_bk_color, r->draw.color_table, fresh, r->draw.palette_indices};
    return 0;
}

// The ink has to be ready first, since a missing colour table is made there. Only the part that
// the clip lets through is passed on for drawing.
int32_t draw_pictures(PigReader* r, ElementPictures& pics) {
    PigInk ink;
    if (int32_t rc = ink_of(r, &ink)) return rc;
    bool go = false;
    RECT visible = clip_or_all(r, pics.image.destination, &go);
    if (!go) return 0;
    return pig_draw_image(r->dc, &ink, &pics.image, &visible);
}

// The pictures are released on every path, including a failed load, which may have left a record
// locked.
int32_t bitmap(PigReader* r) {
    ElementPictures pics;
    int32_t rc = element_pictures(r, &pics);
    if (rc == 0) rc = draw_pictures(r, pics);
    release_pictures(&pics);
    return rc;
}

int32_t nothing(PigReader*) { return 0; }

// Goes through the reader rather than the table, so one table serves requests with different text
// routines. No routine means that the text is passed over.
int32_t delegate_text(PigReader* r) { return r->text_proc ? r->text_proc(r) : 0; }
int32_t delegate_ole(PigReader* r) { return r->ole_proc ? r->ole_proc(r) : 0; }
// The routine's answer is dropped, so it cannot end the walk. It gets the clip pair of the reader,
// which judges rects in the stream's own coordinates.
int32_t delegate_element(PigReader* r) {
    if (!r->element_proc) return 0;
    r->element_proc(r->element, pig_elem_read(r, PIG_CALLBACK_LAYOUT).id, r->clip_data, r->clip);
    return 0;
}

// Valid just for walks of cache_table. The text and OLE routines called on such a walk find this
// same CacheWalk in the context, so they must not take it for a state of their own.
CacheWalk& walk_of(PigReader* r) { return *static_cast<CacheWalk*>(r->context); }

// Counts before it looks at the dc, so a walk that only fills the cache also learns how many
// drawing elements the stream has. Shapes that the clip refuses are counted as well.
int32_t cached_shape(PigReader* r) {
    ++walk_of(r).drawables;
    return r->dc ? shape(r) : 0;
}

int32_t cached_text(PigReader* r) {
    ++walk_of(r).drawables;
    return r->dc ? delegate_text(r) : 0;
}
int32_t cached_ole(PigReader* r) {
    ++walk_of(r).drawables;
    return r->dc ? delegate_ole(r) : 0;
}

// The entry must still be selected in the pair: call this between cache_lookup and cache_deselect.
void blit_entry(PigReader* r, const BitmapCacheEntry& e, CacheDcPair* pair) {
    bool go = false;
    RECT visible = clip_or_all(r, e.destination, &go);
    if (go) pig_masked_blit(r->dc, &visible, &e, pair);
}

// Takes bytes from the budget if they fit and leaves it untouched if not: with 100 left, 60 is
// granted and leaves 40, and another 60 is refused with 40 still there. Without a budget
// everything is granted.
bool charge(CacheWalk& w, int32_t bytes) {
    if (!(w.request->flags & PIG_COUNT_BUDGET) || !w.budget) return true;
    if (*w.budget < bytes) return false;
    *w.budget -= bytes;
    return true;
}
// Gives back what charge took, under the same conditions, so the two stay balanced when there is
// no budget.
void refund(CacheWalk& w, int32_t bytes) {
    if ((w.request->flags & PIG_COUNT_BUDGET) && w.budget) *w.budget += bytes;
}

// Tries the cached bitmap first, then loads the pictures, then makes a cache entry if asked to. If
// no entry can be made it draws straight from the loaded bits, so a full cache costs speed and not
// the picture.
int32_t cache_bitmap(PigReader* r) {
    CacheWalk& w = walk_of(r);
    ++w.drawables;
    // The running number is the element's key in the cache, from 1 up, 0 being the whole record.
    // It must advance for each bitmap element, ahead of any early return, or later walks would
    // find the wrong bitmaps.
    int16_t sub = ++w.bitmaps;
    const PigRecordRequest& q = *w.request;
    uint16_t op = get_le16(r->element);
    bool make = (q.flags & PIG_MAKE_CACHE) && cache_get_capacity() > 0;
    // The bits of element 101 are in the stream already, so with nothing to draw and nothing to
    // cache there is no work. Element 96 goes on, which loads its record and charges it to the
    // budget.
    if (op == PIG_BITMAP && !r->dc && !(q.flags & PIG_MAKE_CACHE)) return 0;
    BitmapCacheEntry e;
    // A hit leaves the entry selected in the pair, so each successful lookup here is matched by a
    // cache_deselect.
    if (cache_lookup(static_cast<int32_t>(q.record), sub, w.pair, &e)) {
        if (r->dc) blit_entry(r, e, w.pair);
        cache_deselect(&e, w.pair);
        return 0;
    }
    ElementPictures pics;
    int32_t rc = element_pictures(r, &pics);
    int32_t charged = 0;
    // Only a loaded record is charged. The pictures of element 101 lie inside the stream, which
    // has been charged as a whole.
    if (rc == 0 && pics.record) {
        charged = rm_record_size(pics.record);
        if (!charge(w, charged)) {
            release_pictures(&pics);
            return PIG_OVER_BUDGET;
        }
    }
    bool made = false;
    if (rc == 0 && make) {
        PigInk ink;
        rc = ink_of(r, &ink);
        int32_t bytes = rc == 0 ? pig_cache_bytes(&pics.image, pics.image.has_mask) : 0;
        // Going over the budget ends the walk, unlike a failure to make the entry, which leaves rc
        // at 0 and falls back to drawing.
        if (rc == 0 && !charge(w, bytes)) rc = PIG_OVER_BUDGET;
        if (rc == 0) {
            BitmapCacheEntry entry;
            if (pig_make_cache_entry(&ink, &pics.image, &entry) == 0) {
                // Set before the entry is added, because the lookups find it by this number.
                entry.sub_id = sub;
                if (cache_add(static_cast<int32_t>(q.record), &entry)) {
                    made = true;
                } else {
                    // An entry that the cache refuses still belongs to this function, so its
                    // bitmaps are deleted here.
                    DeleteObject(entry.image);
                    if (entry.mask) DeleteObject(entry.mask);
                }
            }
            if (!made) refund(w, bytes);
        }
    }
    if (made) {
        // The device bitmaps stand in for the record from now on.
        RecordId loaded = pics.record;
        // Released first, since the discard below applies to a record that nobody holds locked.
        // The id was copied because the release empties pics.
        release_pictures(&pics);
        if (loaded) rm_discard_if_unlocked(loaded);
        // The entry's bytes stay charged and the record's come back: from 1000, a record of 300
        // and an entry of 400 leave 300, and after this 600.
        refund(w, charged);
        // Looked up again because drawing needs the new entry selected in the pair.
        if (r->dc && cache_lookup(static_cast<int32_t>(q.record), sub, w.pair, &e)) {
            blit_entry(r, e, w.pair);
            cache_deselect(&e, w.pair);
        }
        return 0;
    }
    if (rc == 0 && r->dc) rc = draw_pictures(r, pics);
    release_pictures(&pics);
    return rc;
}

void install_drawing(PigHandlerTable* t) {
    // Must come first: it clears the table and would wipe out any handler installed before it.
    pig_init_attribute_table(t);
    for (int op : {PIG_RECT, PIG_LINE, PIG_OVAL, PIG_ROUND_RECT, PIG_PIE, PIG_ARC, PIG_POLYGON}) t->slots[op] = shape;
    t->slots[PIG_BITMAP_RECORD] = bitmap;
    t->slots[PIG_BITMAP] = bitmap;
    for (int op : {0, 4, 5, 8, 64, 65}) t->slots[op] = nothing;
    t->slots[PIG_TEXT] = delegate_text;
    t->slots[PIG_OLE] = delegate_ole;
    t->slots[PIG_CALLBACK] = delegate_element;
}

// What pig_draw_with_objects hands its text and OLE routines.
struct ObjectsContext {
    NodeId icon;
    int text_mode;
};

// The drawing table with the walk's own handlers of shapes, bitmaps, text and OLE objects.
void install_walk(PigHandlerTable* t, PigHandler shapes, PigHandler bitmaps, PigHandler text, PigHandler ole) {
    // Starts from the drawing table and then replaces slots, so attributes and callback elements
    // keep their usual handlers. On a mask walk the callbacks do nothing, because that reader has
    // no element routine.
    install_drawing(t);
    for (int op : {PIG_RECT, PIG_LINE, PIG_OVAL, PIG_ROUND_RECT, PIG_PIE, PIG_ARC, PIG_POLYGON}) t->slots[op] = shapes;
    t->slots[PIG_BITMAP_RECORD] = bitmaps;
    t->slots[PIG_BITMAP] = bitmaps;
    t->slots[PIG_TEXT] = text;
    t->slots[PIG_OLE] = ole;
}

// An embedded text drawn where it stands in the stream: laid out from its packed text in
// the styles of the stream's world, its embedded values shown by the text mode, and
// painted. A text that cannot be read is passed over.
int32_t text_drawn(PigReader* r) {
    constexpr uint32_t head = 14;
    // Too short for its fixed head. Leaving here also keeps the unsigned length below from
    // wrapping.
    if (r->element_length < head) return 0;
    // Unpacking takes a memory block rather than a pointer into the stream, so the packed text is
    // copied. The copy is freed as soon as the text has been made.
    MemHandle block = mem_alloc_copy(r->element + head, r->element_length - head);
    TedHandle text = block ? ted_unpack_new(block, static_cast<int16_t>(r->slot), nullptr) : nullptr;
    mem_free(block);
    if (!text) {
        const ObjectsContext* c = static_cast<const ObjectsContext*>(r->context);
        trace(TraceChannel::present, "embedded text element at offset %u of icon 0x%08X could not be read", r->offset,
              c ? c->icon : 0u);
        return 0;
    }
    // Done before the reflow, because the values put in here change the text that has to be laid
    // out.
    if (const ObjectsContext* c = static_cast<const ObjectsContext*>(r->context))
        ted_refresh_embedded(text, c->icon, static_cast<int16_t>(c->text_mode));
    ted_reflow(text, r->dc, nullptr, 0);
    ted_paint(text, r->dc, nullptr);
    ted_dispose(text);
    return 0;
}
int32_t ole_not_drawn(PigReader* r) {
    trace(TraceChannel::present, "embedded OLE element at offset %u not drawn: no OLE drawing yet", r->offset);
    return 0;
}

// The drawing state of the mask walk: inverting, filled and framed, black on white,
// solid; the pen keeps its size.
void force_mask_state(DrawState* s) {
    s->ink = 2;
    s->fill_on = 1;
    s->pen_on = 1;
    s->fill_color = 0;
    s->fill_bk_color = kWhite;
    s->pen_color = 0;
    s->pen_bk_color = kWhite;
    std::memcpy(s->fill_pattern, GFX_PATTERN_SOLID, 8);
    std::memcpy(s->pen_pattern, GFX_PATTERN_SOLID, 8);
}

// The state is forced again for each shape, since attribute elements between the shapes may have
// changed it. Options, arrowheads and pen size are not forced and still come from the stream.
int32_t mask_shape(PigReader* r) {
    force_mask_state(&r->draw.state);
    return shape(r);
}

// Text and OLE elements: their rect (+6) inverted like a shape.
int32_t mask_object(PigReader* r) {
    // An element without a complete rect is passed over instead of being drawn with fields read as
    // 0.
    if (r->element_length < 14) return 0;
    force_mask_state(&r->draw.state);
    RECT rect = pig_elem_read(r, PIG_OBJECT_LAYOUT).rect;
    gfx_draw_rect(r->dc, &r->draw.state, &rect, pig_get_background_color());
    return 0;
}

// Needs neither ink nor a colour table, and asks no clip routine.
int32_t mask_bitmap(PigReader* r) {
    ElementPictures pics;
    int32_t rc = element_pictures(r, &pics);
    if (rc == 0) rc = pig_draw_image_mask(r->dc, &pics.image);
    release_pictures(&pics);
    return rc;
}

// Places the stream so that its top-left lands on the origin, relative to where the dc's
// window origin stands now (a presentation dc's origin carries the menu bar's offset).
void place(HDC dc, const RECT& bounds, const POINT* origin) {
    // With no origin the offset is zero and the stream is drawn at its own coordinates. With a
    // left bound of 100 and an origin of 20 the window origin moves by 80, so x 100 appears at 20.
    POINT p = origin ? *origin : POINT{bounds.left, bounds.top};
    gfx_offset_window_origin(dc, bounds.left - p.x, bounds.top - p.y);
}

// The clip routine judges rects in the coordinates of the dc as the caller handed it over;
// the walk meets them in the stream's own, which differ by where the stream is placed.
struct ShiftedClip {
    PigClipProc clip;
    void* data;
    POINT shift;  // from the stream's coordinates to the dc's
};

// Moves the rect into the dc's coordinates, asks the real routine and moves its answer back. With
// a shift of -80 a left edge of 110 is tested as 30, and a returned 30 becomes 110 again. The
// wrapped routine is expected to fill *out.
int shifted_clip(const RECT* rect, void* data, RECT* out) {
    const auto* s = static_cast<const ShiftedClip*>(data);
    RECT moved = *rect;
    OffsetRect(&moved, s->shift.x, s->shift.y);
    int go = s->clip(&moved, s->data, out);
    OffsetRect(out, -s->shift.x, -s->shift.y);
    return go;
}

// The clip routine and data of a walk whose stream's top-left `at` is placed at `origin`.
void shift_clip(ShiftedClip* shifted, PigClipProc* clip, void** data, POINT at, const POINT* origin) {
    // Nothing is wrapped when there is no routine or the stream stays in its place. Otherwise the
    // data pointer is aimed at *shifted, so the caller must keep that struct alive until the walk
    // is over.
    if (!*clip || !origin || (origin->x == at.x && origin->y == at.y)) return;
    *shifted = ShiftedClip{*clip, *data, POINT{origin->x - at.x, origin->y - at.y}};
    *clip = shifted_clip;
    *data = shifted;
}

// Rects that merely touch do not count as overlapping: a right edge of 10 against a clip's left
// edge of 10 gives an empty part and the answer 0.
int clip_intersect(const RECT* rect, void* data, RECT* out) {
    const RECT* c = static_cast<const RECT*>(data);
    *out = RECT{std::max(rect->left, c->left), std::max(rect->top, c->top), std::min(rect->right, c->right),
                std::min(rect->bottom, c->bottom)};
    return out->left < out->right && out->top < out->bottom;
}

// Each step is tried only if the one before it reported nothing, so the whole cache is cleared as
// the last resort.
int memory_hook() {
    if (cache_drop_dead() > 0) return 1;
    if (rm_lru_purge_all()) return 1;
    return cache_clear();
}

} // namespace

// Pair each call with pig_term: it allocates new tables without looking at old ones. The drawing
// functions call it themselves when the table they need is missing.
int pig_init() {
    pig_init_length_table();
    draw_table = static_cast<PigHandlerTable*>(mem_alloc_locked(sizeof(PigHandlerTable), GPTR));
    cache_table = static_cast<PigHandlerTable*>(mem_alloc_locked(sizeof(PigHandlerTable), GPTR));
    request_table = static_cast<PigHandlerTable*>(mem_alloc_locked(sizeof(PigHandlerTable), GPTR));
    mask_table = static_cast<PigHandlerTable*>(mem_alloc_locked(sizeof(PigHandlerTable), GPTR));
    if (!draw_table || !cache_table || !request_table || !mask_table) syserr_fatal("%s, %d", "pigutl", 1);
    install_drawing(draw_table);
    // A copy of its own, because pig_draw changes slots in it while it runs.
    install_drawing(request_table);
    install_walk(cache_table, cached_shape, cache_bitmap, cached_text, cached_ole);
    install_walk(mask_table, mask_shape, mask_bitmap, mask_object, mask_object);
    pig_set_memory_hook(memory_hook);
    return 1;
}

void pig_term() {
    mem_free_locked(draw_table);
    mem_free_locked(cache_table);
    mem_free_locked(request_table);
    mem_free_locked(mask_table);
    // The null pointers make the next drawing call set everything up again.
    draw_table = cache_table = request_table = mask_table = nullptr;
    pig_set_memory_hook(nullptr);
}

int32_t pig_draw(const PigDrawRequest* q) {
    if (!request_table) pig_init();
    PigReader r{};
    // A stream that does not open leaves the dc untouched, since the origin is saved and moved
    // after this.
    if (pig_open_stream(q->stream, q->slot, &r)) return PIG_CANNOT_OPEN;
    POINT saved = gfx_get_window_origin(q->dc);
    place(q->dc, r.place_bounds, q->origin);
    pig_init_draw_state(&r.draw);
    r.dc = q->dc;
    r.clip = q->clip;
    r.clip_data = q->clip_data;
    // Declared at this level because the reader's clip data may point to it during the whole walk.
    ShiftedClip shifted;
    shift_clip(&shifted, &r.clip, &r.clip_data, POINT{r.place_bounds.left, r.place_bounds.top}, q->origin);
    r.element_proc = q->element_proc;
    r.text_proc = q->text_proc;
    r.ole_proc = q->ole_proc;
    r.context = q->context;
    PigHandlerTable& t = *request_table;
    // The table is shared by every call, so the two slots are remembered here and put back after
    // the walk, whatever it answers. While a plain walk runs, a pig_draw started from one of its
    // handlers sees the emptied slots too.
    PigHandler text = t.slots[PIG_TEXT], map = t.slots[PIG_PALETTE_MAP];
    // A plain draw passes over embedded text and ignores palette maps, so its bitmaps are not
    // switched to palette indices.
    if (q->plain) {
        t.slots[PIG_TEXT] = nullptr;
        t.slots[PIG_PALETTE_MAP] = nullptr;
    }
    int32_t rc = pig_execute(&r, &t, PIG_OPCODE_LIMIT);
    t.slots[PIG_TEXT] = text;
    t.slots[PIG_PALETTE_MAP] = map;
    pig_close_stream(&r, nullptr);
    pig_free_draw_state(&r.draw);
    // After a plain draw the window origin stays where place has moved it.
    if (!q->plain) gfx_set_window_origin(q->dc, saved.x, saved.y);
    return rc;
}

int32_t pig_draw_with_objects(MemHandle stream, int slot, HDC dc, int plain, NodeId icon, int text_mode,
                              const POINT* origin) {
    // May live on the stack, as the walk is over before this function returns. With plain set, the
    // text routine is not reached.
    ObjectsContext context{icon, text_mode};
    PigDrawRequest q{};
    q.dc = dc;
    q.plain = plain;
    q.stream = stream;
    q.slot = slot;
    q.origin = origin;
    q.text_proc = text_drawn;
    q.ole_proc = ole_not_drawn;
    q.context = &context;
    return pig_draw(&q);
}

int32_t pig_draw_clipped(HDC dc, MemHandle stream, int slot, const POINT* origin, const RECT* clip,
                         const PigDrawRequest* request) {
    // Works on a copy, so the caller's request is not changed. The dc, stream, slot, origin and
    // clip data given in it are overridden.
    PigDrawRequest q = request ? *request : PigDrawRequest{};
    q.dc = dc;
    q.stream = stream;
    q.slot = slot;
    q.origin = origin;
    RECT c = *clip;
    q.clip_data = &c;
    // A clip routine given in the request is kept, but the data it receives is the clip rect, so
    // it must expect a RECT.
    if (!q.clip) q.clip = clip_intersect;
    return pig_draw(&q);
}

// The dc stands for the clip rect: its (0, 0) is the clip's top-left, so the point and the
// clip move together into the dc's coordinates.
int32_t pig_draw_clipped_at(HDC dc, MemHandle stream, int slot, const RECT* clip, POINT point,
                            const PigDrawRequest* request) {
    // With a clip starting at (100, 50) and a point of (120, 60) the stream is placed at (20, 10),
    // and the clip itself starts at (0, 0).
    POINT at{point.x - clip->left, point.y - clip->top};
    RECT in_dc = *clip;
    OffsetRect(&in_dc, -clip->left, -clip->top);
    return pig_draw_clipped(dc, stream, slot, &at, &in_dc, request);
}

int32_t pig_draw_record_clipped(HDC dc, RecordId record, const POINT* origin, const RECT* clip,
                                const PigRecordRequest* request) {
    PigRecordRequest q = request ? *request : PigRecordRequest{};
    q.record = record;
    q.dc = dc;
    q.origin = origin;
    RECT c = *clip;
    q.clip_data = &c;
    // With this flag the clip data would be read as a pointer to the budget counter, but here it
    // points to a rect.
    q.flags &= static_cast<uint16_t>(~PIG_COUNT_BUDGET);
    if (!q.clip) q.clip = clip_intersect;
    return pig_draw_record(&q);
}

int32_t pig_draw_record_clipped_at(HDC dc, RecordId record, const RECT* clip, POINT point,
                                   const PigRecordRequest* request) {
    POINT at{point.x - clip->left, point.y - clip->top};
    RECT in_dc = *clip;
    OffsetRect(&in_dc, -clip->left, -clip->top);
    return pig_draw_record_clipped(dc, record, &at, &in_dc, request);
}

int32_t pig_draw_scaled(HDC dc, MemHandle stream, int slot, const RECT* source, const RECT* destination) {
    // The bitmap is sized by the right and bottom bounds, not by width and height, because the
    // stream is drawn at its own coordinates: bounds of (10, 20, 110, 70) need 110 x 70.
    RECT b;
    if (pig_get_bounds(stream, slot, &b)) return PIG_CANNOT_OPEN;
    // A stream of nothing still gives a white bitmap to stretch.
    int w = std::max<int>(b.right, 1), h = std::max<int>(b.bottom, 1);
    HDC screen = GetDC(nullptr);
    HDC mem = screen ? CreateCompatibleDC(screen) : nullptr;
    // Made for the screen, since a new memory dc holds a 1 x 1 monochrome bitmap and one
    // compatible with it would have no colours.
    HBITMAP bitmap = mem ? CreateCompatibleBitmap(screen, w, h) : nullptr;
    if (screen) ReleaseDC(nullptr, screen);
    HGDIOBJ old = bitmap ? SelectObject(mem, bitmap) : nullptr;
    int32_t rc = PIG_NO_MEMORY;
    // A null here covers every earlier failure, and rc still says that memory ran out.
    if (old) {
        pal_select_into_dc(mem);
        PatBlt(mem, 0, 0, w, h, WHITENESS);
        rc = pig_draw_with_objects(stream, slot, mem, 0, 0, 0, nullptr);
        int mode = SetStretchBltMode(dc, COLORONCOLOR);
        // The source rect is in the stream's own coordinates. The stretch is done even when the
        // walk ended early, so the elements drawn up to then still appear.
        StretchBlt(dc, destination->left, destination->top, destination->right - destination->left,
                   destination->bottom - destination->top, mem, source->left, source->top,
                   source->right - source->left, source->bottom - source->top, SRCCOPY);
        SetStretchBltMode(dc, mode);
        // Selected out before the cleanup, because GDI does not delete a bitmap that is selected
        // into a dc.
        SelectObject(mem, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (mem) DeleteDC(mem);
    return rc;
}

int32_t pig_draw_mask(HDC dc, MemHandle stream, int slot, int x, int y) {
    if (!mask_table) pig_init();
    PigReader r{};
    if (pig_open_stream(stream, slot, &r)) return PIG_CANNOT_OPEN;
    POINT saved = gfx_get_window_origin(dc);
    // Moves the stream's own (0, 0) to (x, y), whatever its bounds are; the other drawing
    // functions place its top-left bound instead.
    gfx_offset_window_origin(dc, -x, -y);
    // The shapes take their background from this shared setting. The old one is put back below
    // whether or not the walk succeeded.
    COLORREF background = pig_set_background_color(kWhite);
    pig_init_draw_state(&r.draw);
    r.dc = dc;
    int32_t rc = pig_execute(&r, mask_table, PIG_OPCODE_LIMIT);
    pig_close_stream(&r, nullptr);
    pig_free_draw_state(&r.draw);
    pig_set_background_color(background);
    gfx_set_window_origin(dc, saved.x, saved.y);
    return rc;
}

int32_t pig_draw_record(const PigRecordRequest* q) {
    POINT saved{0, 0};
    // The dc may be null, for a request that only loads, caches or counts. The cached drawing
    // leaves the origin moved, and this wrapper puts it back.
    if (q->dc) saved = gfx_get_window_origin(q->dc);
    int32_t rc = pig_draw_record_cached(q);
    if (q->dc) gfx_set_window_origin(q->dc, saved.x, saved.y);
    return rc;
}

int32_t pig_draw_record_cached(const PigRecordRequest* q) {
    if (!cache_table) pig_init();
    CacheDcPair pair;
    if (!cache_make_dc_pair(&pair)) return PIG_NO_MEMORY;
    // The clip data has two uses: with PIG_COUNT_BUDGET it is the caller's byte counter, which the
    // walk updates in place, and no clip routine applies.
    int32_t* budget = (q->flags & PIG_COUNT_BUDGET) ? static_cast<int32_t*>(q->clip_data) : nullptr;
    PigClipProc clip = (q->flags & PIG_COUNT_BUDGET) ? nullptr : q->clip;
    void* clip_data = (q->flags & PIG_COUNT_BUDGET) ? nullptr : q->clip_data;
    BitmapCacheEntry whole;
    // Number 0 stands for a whole record kept as one bitmap. A hit needs neither the stream nor a
    // walk; without a dc its bytes are taken from the budget.
    if (cache_lookup(static_cast<int32_t>(q->record), 0, &pair, &whole)) {
        if (q->dc) {
            const RECT& d = whole.destination;
            POINT p = q->origin ? *q->origin : POINT{d.left, d.top};
            gfx_offset_window_origin(q->dc, d.left - p.x, d.top - p.y);
            ShiftedClip shifted;
            // Here p is the entry's own top-left when no origin was given, so the clip is then
            // left unwrapped.
            shift_clip(&shifted, &clip, &clip_data, POINT{d.left, d.top}, &p);
            RECT visible = d;
            bool go = clip ? clip(&d, clip_data, &visible) != 0 : true;
            if (go) pig_masked_blit(q->dc, &visible, &whole, &pair);
        } else if (budget) {
            *budget -= whole.bytes;
        }
        cache_deselect(&whole, &pair);
        cache_free_dc_pair(&pair);
        return 0;
    }
    int32_t size = 0;
    if (budget) {
        size = rm_record_size(q->record);
        // Nothing has been taken from the budget yet, so this early return has nothing to give
        // back.
        if (*budget < size) {
            cache_free_dc_pair(&pair);
            return PIG_OVER_BUDGET;
        }
        *budget -= size;
    }
    // Cleared so that the error read after a failed load belongs to this load and not to an
    // earlier one.
    rm_clear_last_error();
    MemHandle block = rm_load_record(q->record);
    int32_t rc = 0;
    if (!block) {
        // Every failed load answers a failure, whether or not the manager recorded why.
        rc = rm_last_error() == RM_NO_MEMORY ? PIG_NO_MEMORY : PIG_NO_RECORD;
    } else {
        CacheWalk w{q, &pair, 0, 0, budget};
        PigReader r{};
        if (pig_open_stream(block, rm_slot_of(q->record), &r)) {
            rc = PIG_CANNOT_OPEN;
        } else {
            if (q->dc) place(q->dc, r.place_bounds, q->origin);
            pig_init_draw_state(&r.draw);
            r.dc = q->dc;
            r.clip = clip;
            r.clip_data = clip_data;
            ShiftedClip shifted;
            shift_clip(&shifted, &r.clip, &r.clip_data, POINT{r.place_bounds.left, r.place_bounds.top}, q->origin);
            r.element_proc = q->element_proc;
            r.text_proc = q->text_proc;
            r.ole_proc = q->ole_proc;
            // Takes the place of any context of the caller, as the handlers of cache_table need
            // the walk's counters.
            r.context = &w;
            rc = pig_execute(&r, cache_table, PIG_OPCODE_LIMIT);
            pig_close_stream(&r, nullptr);
            pig_free_draw_state(&r.draw);
            // Promotion needs a complete walk with exactly one drawing element. With a second one,
            // a later hit on the whole record would leave that element out, which is why shapes
            // and text are counted too.
            if (rc == 0 && w.drawables == 1 && (q->flags & PIG_MAKE_CACHE))
                cache_promote_whole(static_cast<int32_t>(q->record));
        }
        rm_release_record(q->record, 0);
    }
    // The stream was charged just for the time of the walk. From 1000, a stream of 200 leaves 800
    // for the bitmaps; if they keep 300, the counter ends at 700.
    if (budget) *budget += size;
    cache_free_dc_pair(&pair);
    return rc;
}
