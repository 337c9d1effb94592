/*
 * Draws the check boxes of hot spots through one display object per Interaction. The object keeps
 * no list of boxes: each pass walks the Interaction's responses again and works out the rectangles
 * from their current areas. exmark_show makes the object and marks its boxes for redraw,
 * exmark_refresh marks a single box, and the class procedure paints what the redraw list covers.
 */
#include "engine/exmark.h"

#include "base/bytes.h"
#include "engine/exans.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/exwind.h"
#include "present/glyph.h"
#include "present/rlist.h"

#include <algorithm>
#include <vector>

namespace {

// Ends the sibling walk even if the chain loops back on itself.
constexpr int CHILD_LIMIT = 0x10000;
constexpr NodeSelector CHECK_MARK = nd_selector(1, 11, 3, 0x08);
// Variable byte 3 bit 4 of an Interaction: its marks stay when its display is erased.
constexpr NodeSelector MARKS_KEEP_SERIAL = nd_selector(2, 3, 4, 0x10);
// The object's own bounds are an empty rectangle at this point; the boxes reach the screen through
// redraw and erase rectangles instead.
constexpr int32_t NEVER_HIT = -1000;

template <class F> void each_mark(NodeId g, F f) {
    int guard = 0;
    for (NodeId r = nd_first_child(g); r && guard < CHILD_LIMIT; r = nd_next(r), ++guard)
        if (exmark_has_mark(r)) f(r);
}

// An area with left 100, top 40 and bottom 60 gives the centre (114, 50), so the box spans 102 to
// 126 across and 38 to 62 down.
win::POINT mark_point(NodeId r) {
    const win::RECT a = exans_get_area(r);
    return win::POINT{a.left + EXMARK_OFFSET, (a.top + a.bottom) / 2};
}

win::RECT around(win::POINT p) {
    return win::RECT{p.x - EXMARK_HALF_SIZE, p.y - EXMARK_HALF_SIZE, p.x + EXMARK_HALF_SIZE, p.y + EXMARK_HALF_SIZE};
}

void redraw(NodeId g, const win::RECT& rect) {
    if (uint8_t* o = exobj_find(g, EXOBJ_KIND_MARKS)) {
        dob_add_redraw_rect(o, &rect);
        exobj_unlock();
    }
}

void redraw_all(uint8_t* object) {
    each_mark(exobj_icon(object), [&](NodeId r) {
        const win::RECT m = exmark_rect(r);
        dob_add_redraw_rect(object, &m);
    });
}

} // namespace

bool exmark_has_mark(NodeId r) {
    if (exans_kind(r) != EXANS_HOT_SPOT || !nd_property(r, CHECK_MARK)) return false;
    // An empty or inverted area leaves no place for a box, so the response counts as unmarked.
    const win::RECT a = exans_get_area(r);
    return a.right > a.left && a.bottom > a.top;
}

win::RECT exmark_rect(NodeId r) { return around(mark_point(r)); }

void exmark_show(NodeId g) {
    bool any = false;
    each_mark(g, [&](NodeId) { any = true; });
    // A repeated call leaves an existing object as it is.
    if (!any || exobj_exists(g, EXOBJ_KIND_MARKS)) return;
    std::vector<uint8_t> record(DOB_CLASS_DATA_AT, 0);
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    const win::RECT nowhere{NEVER_HIT, NEVER_HIT, NEVER_HIT, NEVER_HIT};
    dob_set_bounds(record.data(), &nowhere);
    dob_set_stored_bounds(record.data(), &nowhere);
    exwind_set_no_transition();
    if (!exobj_create(record.data(), exmark_class_proc, g, EXOBJ_KIND_MARKS, 0, EXOBJ_LAYER_TOP)) return;
    uint8_t* o = exobj_find(g, EXOBJ_KIND_MARKS);
    if (!o) return;
    if (!nd_property(g, MARKS_KEEP_SERIAL)) exobj_set_serial(o, exseq_live_serial(g));
    redraw_all(o);
    exobj_unlock();
}

void exmark_erase(NodeId g) { exobj_erase(g, EXOBJ_KIND_MARKS); }

// The box is worked out from the response's present area, so a caller that moves a response
// changes the area first and passes the former one.
void exmark_refresh(NodeId r, const win::RECT* old_area) {
    if (!exmark_has_mark(r)) return;
    const NodeId g = nd_parent(r);
    redraw(g, exmark_rect(r));
    if (old_area) {
        win::RECT old = *old_area;
        old.right = std::max(old.right, old.left + 2 * EXMARK_HALF_SIZE);
        old.bottom = std::max(old.bottom, old.top + 2 * EXMARK_HALF_SIZE);
        redraw(g, old);
    }
}

int32_t exmark_class_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: {
        const win::COLORREF ink = win::GetTextColor(block->dc);
        each_mark(exobj_icon(object), [&](NodeId r) {
            const win::RECT m = exmark_rect(r);
            // Clips to the part of the box that is due for redraw; a box with no such part is
            // skipped.
            if (!rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &m, block->dc)) return;
            const win::POINT p = mark_point(r);
            glyph_draw_colored(block->dc, exdata_times(r) ? EXMARK_CHECKED_GLYPH : EXMARK_EMPTY_GLYPH, ink, p.x, p.y);
            // Lifts the clip, or the next box would be drawn under this one's region.
            win::SelectClipRgn(block->dc, nullptr);
        });
        return 0;
    }
    case DOB_MSG_HIT:
    case DOB_MSG_SET_RECT: return 0;
    case DOB_MSG_ADD_REDRAW:
    case DOB_MSG_ADD_ERASE:
        each_mark(exobj_icon(object), [&](NodeId r) {
            const win::RECT m = exmark_rect(r);
            if (message == DOB_MSG_ADD_REDRAW) dob_add_redraw_rect(object, &m);
            else dob_add_erase_rect(object, &m);
        });
        return dob_default_handler(object, message, block);
    default: return dob_default_handler(object, message, block);
    }
}
