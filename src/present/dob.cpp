/*
 * Keeps display objects as variable-length byte records in lists and works on them by sending
 * numbered messages to the handler stored in each record, with a base handler for records that
 * have none. A screen refresh runs from last record to first to gather erase areas, restores those
 * areas from a source or the background, then runs first to last to draw again what meets them.
 * Erasing only marks a record, and its bytes go in a later collection pass. Records move when a
 * list changes or its block is reallocated, so the walks keep offsets and fetch addresses again
 * after a handler has run. The default list, class table, service routine and background brush are
 * shared by the whole process.
 */
#include "present/dob.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "present/dob_internal.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/scr.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

RecordList presentation{};
// Empty slots hold null. Looking one up gives the base handler, so a class that was never
// installed still yields a usable object.
DobHandler class_table[DOB_CLASS_COUNT] = {};
void (*service_routine)() = nullptr;

win::COLORREF background_color = 0xFFFFFF;
// Owned here and deleted before it is replaced. It may hold a nearby colour, while
// background_color keeps the colour asked for.
win::HBRUSH background_brush = nullptr;

[[gnu::always_inline]] inline win::RECT read_rect(const uint8_t* p) {
    return {static_cast<int32_t>(get_le32(p)), static_cast<int32_t>(get_le32(p + 4)),
            static_cast<int32_t>(get_le32(p + 8)), static_cast<int32_t>(get_le32(p + 12))};
}

void write_rect(uint8_t* p, const win::RECT& r) {
    put_le32(p, static_cast<uint32_t>(r.left));
    put_le32(p + 4, static_cast<uint32_t>(r.top));
    put_le32(p + 8, static_cast<uint32_t>(r.right));
    put_le32(p + 12, static_cast<uint32_t>(r.bottom));
}

// Calls f(object) first to last (forward) or last to first; f answers false to stop.
template <class F> void each_object(RecordList* list, bool forward, F f) {
    if (!dml_lock(list)) return;
    uint32_t at = forward ? 2 : dob_last_offset(list);
    // Offset 2 is where the first record stands, and 0 ends the walk in either direction.
    while (at && dob_record_at(list, at)) {
        uint32_t here = at;
        if (!f(list->ptr + here)) break;
        // The handler may have left the list without a block, and then there is no next record to
        // read.
        if (!list->ptr) break;
        at = forward ? dob_next_offset(list, here) : dob_prev_offset(list, here);
    }
    dml_unlock(list);
}

bool touches_layers(const uint8_t* object, int mask) { return (dob_flags(object) & mask) != 0; }

// Adds the part of the rect inside the presentation rect to one of the object's lists. With a
// presentation rect of 0,0,640,480, the rect 600,400,700,500 is added as 600,400,640,480. A rect
// wholly outside adds nothing and sets no redraw pending.
void add_clipped(uint8_t* object, uint32_t at, const win::RECT* rect) {
    win::RECT presentation_rect = scr_get_presentation_rect(), clipped;
    if (!win::IntersectRect(&clipped, rect, &presentation_rect)) return;
    // An object without a list holds 0 here, so the list that comes back has to be stored in the
    // record.
    dob_set_list(object, at, rlist_add_rect(dob_list(object, at), &clipped));
    scr_set_redraw_pending();
}

// Starts from a zeroed block, so nothing an earlier message left behind reaches the handler. The
// block is lost on return, so this suits only messages whose answer is the return value.
int32_t send_fresh(uint8_t* object, int16_t message) {
    DisplayMessage block{};
    return dob_send(object, message, &block);
}

win::RECT rect_of(uint8_t* object) {
    DisplayMessage block{};
    dob_send(object, DOB_MSG_GET_RECT, &block);
    return block.rect;
}

bool erased(const uint8_t* object) { return (dob_flags(object) & DOB_ERASED) != 0; }

// The record with the id in a locked list or in the nested lists of its groups, and the
// offset in the list of the record itself or of the group that holds it.
uint8_t* find_with_position(RecordList* list, int32_t id, uint32_t* out_at) {
    uint8_t* found = nullptr;
    for (uint32_t at = 2; !found && dob_record_at(list, at); at = dob_next_offset(list, at)) {
        uint8_t* r = list->ptr + at;
        if (dob_id(r) == id) {
            found = r;
        } else if (dob_handler(r) == dob_group_handler) {
            // This is a copy of the header kept in the group's record, so it is written back below
            // whether or not the id was found.
            RecordList nested = dob_group_list(r);
            found = nested.block ? dml_find_deep(&nested, id) : nullptr;
            dob_group_set_list(r, &nested);
        }
        // For a member of a group this is the group's offset, while the pointer returned is the
        // member's own. Without a match out_at stays as the caller set it.
        if (found) *out_at = at;
    }
    return found;
}

} // namespace

// --- the record ------------------------------------------------------------------------

int32_t dob_id(const uint8_t* object) { return static_cast<int32_t>(get_le32(object + 2)); }

// The handler is stored at an offset that is not aligned for a pointer, so it is copied out by
// bytes instead of being read in place.
DobHandler dob_handler(const uint8_t* object) {
    DmlProc proc;
    std::memcpy(&proc, object + DML_HANDLER_OFFSET, sizeof proc);
    return reinterpret_cast<DobHandler>(proc);
}

// The handler address alone decides, so a record whose handler is replaced stops being a shape at
// once.
bool dob_is_shape(const uint8_t* object) {
    const DobHandler h = dob_handler(object);
    return h == dob_rect_handler || h == dob_oval_handler || h == dob_line_handler;
}

void dob_set_handler(uint8_t* object, DobHandler handler) {
    DmlProc proc = reinterpret_cast<DmlProc>(handler);
    std::memcpy(object + DML_HANDLER_OFFSET, &proc, sizeof proc);
}

uint16_t dob_flags(const uint8_t* object) { return get_le16(object + DOB_FLAGS_AT); }
void dob_set_flags(uint8_t* object, uint16_t flags) { put_le16(object + DOB_FLAGS_AT, flags); }
win::RECT dob_bounds(const uint8_t* object) { return read_rect(object + DOB_BOUNDS_AT); }
void dob_set_bounds(uint8_t* object, const win::RECT* rect) { write_rect(object + DOB_BOUNDS_AT, *rect); }
win::RECT dob_stored_bounds(const uint8_t* object) { return read_rect(object + DOB_STORED_AT); }
void dob_set_stored_bounds(uint8_t* object, const win::RECT* rect) { write_rect(object + DOB_STORED_AT, *rect); }
RectList dob_list(const uint8_t* object, uint32_t at) { return get_le16(object + at); }
void dob_set_list(uint8_t* object, uint32_t at, RectList list) { put_le16(object + at, list); }
uint8_t* dob_class_data(uint8_t* object) { return object + DOB_CLASS_DATA_AT; }

// A record of size 60 has 6 bytes of class data. A size of 54 or less answers 0 instead of
// wrapping round.
uint32_t dob_class_data_size(const uint8_t* object) {
    uint32_t size = get_le16(object);
    return size > DOB_CLASS_DATA_AT ? size - DOB_CLASS_DATA_AT : 0;
}

int32_t dob_append(RecordList* list, DobHandler handler, uint16_t flags, const win::RECT* bounds,
                   const void* class_data, uint32_t class_size) {
    uint32_t size = DOB_CLASS_DATA_AT + class_size;
    // The size has to fit the record's 16-bit field, which leaves at most 65480 bytes of class
    // data after the 54 bytes of fixed fields.
    if (size > 0xFFFE) return 0;
    // The zero fill gives the new record empty lists and stored bounds of 0. Passing a class_size
    // without class_data reserves zeroed class data.
    std::vector<uint8_t> record(size + 1, 0);
    put_le16(record.data(), static_cast<uint16_t>(size));
    dob_set_handler(record.data(), handler);
    dob_set_flags(record.data(), flags);
    if (bounds) dob_set_bounds(record.data(), bounds);
    if (class_data && class_size) std::memcpy(record.data() + DOB_CLASS_DATA_AT, class_data, class_size);
    return dml_append(list, record.data());
}

int32_t dob_send(uint8_t* object, int16_t message, DisplayMessage* block) {
    DobHandler handler = dob_handler(object);
    return handler ? handler(object, message, block) : dob_default_handler(object, message, block);
}

// --- the base handler ------------------------------------------------------------------

int32_t dob_default_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    // MOVE and REMEMBER accept a null block, and messages that only change the object do not look
    // at it. The others that read or fill a block need a real one.
    switch (message) {
    case DOB_MSG_ADD_REDRAW: {
        win::RECT b = dob_bounds(object);
        add_clipped(object, DOB_REDRAW_AT, &b);
        return 0;
    }
    case DOB_MSG_ADD_ERASE: {
        win::RECT b = dob_bounds(object);
        add_clipped(object, DOB_ERASE_AT, &b);
        return 0;
    }
    case DOB_MSG_TAKE_ERASE:
        block->region = rlist_append(block->region, dob_list(object, DOB_ERASE_AT));
        // The area has gone into the region, so the object lets go of it and a later pass does not
        // gather it twice.
        dob_set_list(object, DOB_ERASE_AT, 0);
        return block->region;
    case DOB_MSG_SET_RECT:
        dob_set_bounds(object, &block->rect);
        return 0;
    case DOB_MSG_REMEMBER: {
        DisplayMessage inner{};
        // Asked by message instead of read from the bounds, so a class handler can have another
        // rect remembered.
        dob_send(object, DOB_MSG_RECT_TO_REMEMBER, &inner);
        dob_set_stored_bounds(object, &inner.rect);
        if (block && block->data) {
            DobBoundsNote note{dob_id(object), inner.rect};
            // The 20 bytes are the 4-byte id followed by the 16-byte rect.
            reinterpret_cast<DobNotifyProc>(block->data)(2, &note, 20);
        }
        return 0;
    }
    case DOB_MSG_MOVE: {
        if (!block || !block->data) return 0;
        win::RECT to = static_cast<const DobMovement*>(block->data)->rect;
        // The erase area is added before and after the rect changes, so both places are repaired.
        // Moving 10,10,50,50 to 30,10,70,50 adds both rects. MOVED goes last, when the new rect is
        // already in force.
        send_fresh(object, DOB_MSG_ADD_ERASE);
        DisplayMessage set{};
        set.rect = to;
        dob_send(object, DOB_MSG_SET_RECT, &set);
        send_fresh(object, DOB_MSG_ADD_ERASE);
        send_fresh(object, DOB_MSG_MOVED);
        return 0;
    }
    case DOB_MSG_DELIVER:
        if (block->object_id != dob_id(object)) return 0;
        // The delivered message's answer goes into the block, because the return value only says
        // that the addressee was found. A delivered answer of 0 therefore still ends the search.
        block->callback.answer = dob_send(object, block->code, static_cast<DisplayMessage*>(block->data));
        return 1;
    case DOB_MSG_SKIPPED:
        dob_set_list(object, DOB_REDRAW_AT, 0);
        return 0;
    case DOB_MSG_GET_RECT:
    case DOB_MSG_RECT_TO_REMEMBER:
        block->rect = dob_bounds(object);
        return 0;
    case DOB_MSG_ERASE:
        // The area is added first, then the flags change: 0x18 (screen layer, drawn) becomes 0x28.
        // The record stays in the list until it is collected.
        send_fresh(object, DOB_MSG_ADD_ERASE);
        dob_set_flags(object, static_cast<uint16_t>((dob_flags(object) | DOB_ERASED) & ~DOB_DRAWN));
        return 0;
    case DOB_MSG_SEARCH:
        if (!block->callback.search) return 0;
        // The id is left in the block before the routine runs, and dob_find reads it from there
        // when the answer is not 0.
        block->object_id = dob_id(object);
        return block->callback.search(object, block->data);
    case DOB_MSG_DRAW_RECT:
        if (block->data) gfx_draw_rect(block->dc, static_cast<const DrawState*>(block->data), &block->rect, 0xFFFFFF);
        return 0;
    case DOB_MSG_HIGHLIGHT_FRAME: {
        DrawState frame;
        gfx_init_draw_state(&frame);
        frame.ink = 2;
        win::RECT b = dob_bounds(object);
        gfx_draw_rect(block->dc, &frame, &b, 0xFFFFFF);
        return 0;
    }
    case DOB_MSG_LINE_WIDTH:
    case 43:
    case 45:
    case 46:
        return 1;
    case DOB_MSG_INTERACTION_HIT: {
        win::RECT b = dob_bounds(object);
        // PtInRect leaves out the right and bottom edges: with bounds 10,10,50,50 the point 49,49
        // hits and 50,50 does not.
        if (erased(object) || block->code != 0 || !win::PtInRect(&b, block->point)) return 0;
        block->object_id = -1;
        return 1;
    }
    case DOB_MSG_GET_STORED:
        block->rect = dob_stored_bounds(object);
        return 0;
    default:
        return 0;
    }
}

// Fits dob_find as its routine, with the message block as data. The same block goes to one object
// after another, so what a handler writes into it is seen by the next.
int32_t dob_forward_message(uint8_t* object, void* data) {
    auto* block = static_cast<DisplayMessage*>(data);
    return block ? dob_send(object, block->message, block) : 0;
}

// --- lists -----------------------------------------------------------------------------

RecordList* dob_presentation_list() { return &presentation; }

namespace {
// The objects left on the presentation list are destroyed (with what they hold), the list
// and the background brush freed.
void reset_process_state() {
    DisplayMessage block{};
    // Mask 0 matches every object. This has to come before the list is freed, since the handlers
    // work on the records in it.
    dob_broadcast(&presentation, 0, DOB_MSG_DESTROY, &block);
    dml_free(&presentation);
    dob_delete_background_brush();
    background_color = 0xFFFFFF;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Draws nothing itself: it passes the region through each object in the layers, last to first, and
// every handler answers the region with its erase area added. If the list cannot be locked, the
// region comes back unchanged.
RectList dob_draw_pass(RecordList* list, int mask, RectList region, win::HDC dc) {
    if (!dml_lock(list)) return region;
    {
        // The inner block ends the walk object before the list is unlocked.
        DobVisits visits(list, false);
        for (uint32_t at = visits.first(); at && dob_record_at(list, at); at = visits.next(at)) {
            uint8_t* object = list->ptr + at;
            // A shape with no erase area would give nothing to the region.
            if (touches_layers(object, mask) && !(dob_is_shape(object) && dob_list(object, DOB_ERASE_AT) == 0)) {
                DisplayMessage block{};
                block.region = region;
                block.code = static_cast<int16_t>(mask);
                block.dc = dc;
                region = static_cast<RectList>(dob_send(object, DOB_MSG_TAKE_ERASE, &block));
            }
            if (!list->ptr) break;
            visits.visited(at);
        }
    }
    dml_unlock(list);
    return region;
}

RectList dob_update_pass(RecordList* list, int mask, RectList region, win::HDC dc) {
    if (!dc) return 0;
    // The bounds of the region, found again only when the region has changed: a drawn
    // shape outside them would draw nothing, and is not sent the message.
    win::RECT region_bounds{0, 0, 0, 0};
    // The region whose bounds are known, 0 when they must be found again. Comparing lists is not
    // enough, because a region can grow and still be named by the same value, so it is reset
    // wherever the contents may have changed.
    RectList bounded = 0;
    bool any = false;
    auto find_bounds = [&] {
        if (region != bounded || !bounded) {
            any = rlist_get_bounds(region, &region_bounds);
            bounded = region;
        }
    };
    auto outside_region = [&](uint8_t* object) {
        if (!dob_is_shape(object)) return false;
        find_bounds();
        return !any || !dob_rects_meet(dob_shape_draw_rect(object), region_bounds);
    };
    if (!dml_lock(list)) return region;
    {
        DobVisits visits(list, true);
        // A walk over an indexed list is told the bounds whenever they change, so that it
        // visits the shapes they meet.
        win::RECT told{0, 0, 0, 0};
        bool told_any = false, asked = false;
        auto tell_bounds = [&](uint32_t here) {
            if (!visits.indexed()) return;
            find_bounds();
            // The walk is told only when the bounds differ from the last ones given. The first
            // call always goes through, as nothing has been asked yet.
            if (asked && any == told_any &&
                (!any || (told.left == region_bounds.left && told.top == region_bounds.top &&
                          told.right == region_bounds.right && told.bottom == region_bounds.bottom)))
                return;
            visits.meet(any ? &region_bounds : nullptr, here);
            asked = true;
            told_any = any;
            told = region_bounds;
        };
        // Told before the first record is chosen, so that the choice already follows the region.
        tell_bounds(0);
        for (uint32_t at = visits.first(); at && dob_record_at(list, at); at = visits.next(at)) {
            uint8_t* object = list->ptr + at;
            if (!touches_layers(object, mask)) continue;
            const RectList own = dob_list(object, DOB_REDRAW_AT);
            if (own) {
                // An object's own redraw area joins the region, so whatever lies over it is drawn
                // again too. If 10,10,50,50 is added here, a later drawn shape at 40,40,80,80 is
                // redrawn even though its own list is empty.
                region = rlist_append(region, own);
                bounded = 0;
            }
            uint16_t flags = dob_flags(object);
            const bool drawn = (flags & DOB_DRAWN) != 0;
            if (drawn && !outside_region(object)) {
                // The region holds the areas restored from below and those that the objects
                // under this one have drawn over: this one is drawn again wherever it meets
                // them, or it would be wiped there. Handlers clip their redraw list to their
                // own rect.
                dob_set_list(object, DOB_REDRAW_AT, region);
                DisplayMessage block{};
                block.code = static_cast<int16_t>(mask);
                block.dc = dc;
                // An answer of 0 leaves the region as it was, and any other answer replaces it.
                if (int32_t answer = dob_send(object, DOB_MSG_DRAW, &block)) region = static_cast<RectList>(answer);
                // The handler may have added to the region's nodes.
                bounded = 0;
            } else if (!drawn && !(flags & DOB_ERASED)) {
                // An object with neither flag is not drawn by this pass, but its redraw area has
                // already joined the region for the objects above it.
                send_fresh(object, DOB_MSG_SKIPPED);
                bounded = 0;
            }
            if (!list->ptr) break;
            // The handler may have moved the block; the walk's address is fetched again.
            object = list->ptr + at;
            // The redraw list may be the pass's whole region, set above for drawing, so the object
            // must not keep it. Objects outside the mask were passed over earlier and keep their
            // lists for their own layer's pass.
            dob_set_list(object, DOB_REDRAW_AT, 0);
            dob_set_list(object, DOB_ERASE_AT, 0);
            dob_set_list(object, DOB_THIRD_AT, 0);
            visits.visited(at);
            // The region may have grown during this step, so shapes further on that were outside
            // it may now meet it.
            tell_bounds(at);
        }
    }
    dml_unlock(list);
    return region;
}

int dob_collect_garbage(RecordList* list, int direction) {
    // Removal shifts the records behind, which would spoil addresses held by whoever has the list
    // locked.
    if (list->locks != 0 || !dml_lock(list)) return 0;
    int removed = 0;
    {
        DobVisits visits(list, direction != 0);
        // Forward, erased shapes that stand one after another are taken out together, before
        // the walk goes past them: taken out one by one, each would move the rest of the list
        // again. Shapes do nothing on being collected or destroyed, so no handler sees the
        // run. [run, run_end) are the erased shapes still in the list.
        uint32_t run = 0, run_end = 0;
        // Answers the bytes taken out, 0 when they could not be.
        auto take_out_run = [&] {
            const uint32_t start = run, n = run_end - run;
            run = run_end = 0;
            if (!dml_remove_bytes(list, start, n)) return 0u;
            removed = 1;
            visits.visit_every();
            return n;
        };
        uint32_t at = visits.first();
        while (at && dob_record_at(list, at)) {
            uint8_t* object = list->ptr + at;
            const bool shape = dob_is_shape(object);
            if (run_end != 0 && (at != run_end || !shape)) {
                // Each record takes its size plus 2 bytes. Two erased shapes of size 58 at 2 and
                // 62 make the run [2, 122). If the shape at 122 stays, the run is taken out when
                // the walk reaches 182, and 182 less 120 puts it at 62, where that record now
                // stands.
                const uint32_t n = take_out_run();
                if (n == 0) break;
                // The walk is past the run: the records behind it have moved down by it.
                at -= n;
                object = list->ptr + at;
            }
            if (!shape) {
                // Sent whether or not the object is erased, and before the flag is read, so a
                // handler can still change that flag. The address is fetched again afterwards.
                send_fresh(object, DOB_MSG_COLLECTING);
                object = list->ptr + at;
            }
            if (erased(object)) {
                send_fresh(object, DOB_MSG_DESTROY);
                uint32_t size = get_le16(list->ptr + at);
                if (direction && shape) {
                    if (run_end == 0) run = at;
                    run_end = at + size + 2;
                    at = visits.next(at);
                    continue;
                }
                // Found before the removal: the earlier record keeps its offset, so a backward
                // walk can go on from there.
                uint32_t before = dob_prev_offset(list, at);
                if (!dml_remove_bytes(list, at, size + 2)) break;
                removed = 1;
                // The records behind have moved: the walk goes on over every record, and
                // forward the following one now stands where the removed one was.
                visits.visit_every();
                at = direction ? at : before;
                continue;
            }
            at = visits.next(at);
        }
        // A run that reaches the end of the list has no later record to trigger its removal. After
        // a failed removal run_end is 0, so it is not tried again.
        if (run_end != 0) take_out_run();
    }
    dml_unlock(list);
    return removed;
}

RectList dob_refresh_layer(RecordList* list, int mask, RectList region, win::HDC source, win::HDC target) {
    // The erase areas are gathered first, because the restoring below needs the full region and
    // the update pass clears the objects' lists.
    region = rlist_coalesce(dob_draw_pass(list, mask, region, target));
    scr_debug_flash(mask, region);
    // The transition is used only when the mask is the screen layer alone. Any other mask with a
    // source is copied plainly, and without a source only the background layer is filled.
    ScrTransitionProc transition = scr_get_transition_callback();
    if (source && transition && mask == SCR_LAYER_SCREEN) {
        win::RECT presentation_rect = scr_get_presentation_rect();
        transition(region, source, target, &presentation_rect);
    } else if (source) {
        rlist_blit(region, source, target);
    } else if (mask & SCR_LAYER_BACKGROUND) {
        dob_fill_background(region, target);
    }
    dob_service_output();
    // Drawing comes after restoring, or the copy or fill would cover the objects just drawn.
    return dob_update_pass(list, mask, region, target);
}

void dob_broadcast(RecordList* list, uint16_t mask, int16_t message, DisplayMessage* block) {
    // Reported once before any object gets the message, as the shapes are about to change under
    // the index.
    if (dob_index_changing_message(message)) dob_index_changed(list);
    each_object(list, true, [&](uint8_t* object) {
        // An object must have every bit of the mask: 0x18 reaches flags 0x1A but not 0x08. All of
        // them share one block, which is not zeroed in between.
        if ((dob_flags(object) & mask) == mask) dob_send(object, message, block);
        return true;
    });
}

// Wraps the message in DELIVER and offers it to each object until one accepts it. The base handler
// passes data on as the message's own block, so it must be a DisplayMessage for messages that use
// one. An answer of 0 can mean that no object accepted or that the addressee answered 0.
int32_t dob_send_by_id(int32_t id, int16_t message, void* data) {
    int32_t answer = 0;
    each_object(&presentation, true, [&](uint8_t* object) {
        DisplayMessage block{};
        block.object_id = id;
        block.code = message;
        block.data = data;
        if (!dob_send(object, DOB_MSG_DELIVER, &block)) return true;
        answer = block.callback.answer;
        return false;
    });
    return answer;
}

int32_t dob_find(RecordList* list, DobSearchProc routine, void* data) {
    int32_t found = 0;
    // A null list means the presentation list.
    each_object(list ? list : &presentation, true, [&](uint8_t* object) {
        DisplayMessage block{};
        block.callback.search = routine;
        block.data = data;
        if (!dob_send(object, DOB_MSG_SEARCH, &block)) return true;
        // Taken from the block, not from the record, so the result is whatever id the answering
        // handler left there.
        found = block.object_id;
        return false;
    });
    return found;
}

void dob_erase(uint8_t* object) { send_fresh(object, DOB_MSG_ERASE); }

int32_t dob_restack(RecordList* list, int32_t id, int32_t before) {
    uint8_t* old_record = dml_find_deep(list, id);
    if (!old_record) return 0;
    // Copied out first, since inserting into the list may move the block that old_record points
    // into.
    std::vector<uint8_t> copy(old_record, old_record + get_le16(old_record));
    int32_t new_id = dml_insert_before(list, before, copy.data());
    // One more try, and only if collecting erased objects removed something and so made room.
    if (!new_id && dob_collect_garbage(list, 1)) new_id = dml_insert_before(list, before, copy.data());
    if (!new_id) return 0;
    if (!dml_lock(list)) return new_id;
    uint32_t old_at = 0;
    uint8_t* old_object = find_with_position(list, id, &old_at);
    uint8_t* new_object = dml_find(list, new_id);
    if (old_object && new_object) {
        uint32_t new_at = static_cast<uint32_t>(new_object - list->ptr);
        // The copy keeps the pending areas; the old record gives them up.
        dob_set_list(old_object, DOB_REDRAW_AT, 0);
        dob_set_list(old_object, DOB_ERASE_AT, 0);
        win::RECT rect = rect_of(new_object);
        uint32_t first = std::min(old_at, new_at), second = std::max(old_at, new_at);
        bool covered = false;
        // Only the records strictly between the two places change their order against this object.
        // If none of their rects meets its rect, the picture is the same and nothing needs
        // redrawing.
        for (uint32_t at = dob_next_offset(list, first); at < second && dob_record_at(list, at);
             at = dob_next_offset(list, at)) {
            win::RECT other = rect_of(list->ptr + at), both;
            if (win::IntersectRect(&both, &other, &rect)) covered = true;
        }
        if (covered) {
            send_fresh(new_object, DOB_MSG_ADD_REDRAW);
            // The old handler is asked while it is still in place. When it answers 0, as the base
            // handler does, the area under the object has to be restored as well.
            if (!send_fresh(old_object, DOB_MSG_OPAQUE)) send_fresh(old_object, DOB_MSG_ADD_ERASE);
        }
        // The copy has taken over the class data, so the old record gets the base handler. Its
        // later DESTROY then does no class clean-up on things the copy still uses.
        dob_set_handler(old_object, dob_default_handler);
        // Set directly instead of through DOB_MSG_ERASE, which would add an erase area even when
        // nothing was covered.
        dob_set_flags(old_object, static_cast<uint16_t>((dob_flags(old_object) | DOB_ERASED) & ~DOB_DRAWN));
    }
    dml_unlock(list);
    return new_id;
}

void dob_add_redraw_rect(uint8_t* object, const win::RECT* rect) { add_clipped(object, DOB_REDRAW_AT, rect); }
void dob_add_erase_rect(uint8_t* object, const win::RECT* rect) { add_clipped(object, DOB_ERASE_AT, rect); }
void dob_set_service_routine(void (*routine)()) { service_routine = routine; }
void dob_service_output() {
    if (service_routine) service_routine();
}

// --- background --------------------------------------------------------------------------

void dob_set_background_color(win::COLORREF color) {
    // The same colour still goes on to build a brush when there is none yet.
    if (color == background_color && background_brush) return;
    background_color = color;
    dob_update_background_brush();
}

void dob_update_background_brush() {
    if (scr_get_window()) {
        win::RECT all = scr_get_presentation_rect();
        scr_invalidate_rect(&all, SCR_LAYER_BACKGROUND);
    }
    if (background_brush) win::DeleteObject(background_brush);
    background_brush = nullptr;
    win::HDC dc = win::GetDC(nullptr);
    win::COLORREF color = background_color;
    if (dc) {
        // The current palette is selected only while the nearest colour is looked up, and the old
        // one is put back before the screen DC is released.
        win::HPALETTE old = pal_get_current() ? win::SelectPalette(dc, pal_get_current(), 0) : nullptr;
        if (old) win::RealizePalette(dc);
        // Matched from the colour asked for, not from the last match, so calling this again after
        // a palette change loses nothing. Without a DC the requested colour is used as it is.
        color = win::GetNearestColor(dc, background_color);
        if (old) win::SelectPalette(dc, old, 0);
        win::ReleaseDC(nullptr, dc);
    }
    background_brush = win::CreateSolidBrush(color);
}

void dob_fill_background(RectList region, win::HDC dc) {
    // The stock brush is only borrowed for the fill and is not kept in background_brush, so it
    // never reaches DeleteObject.
    win::HBRUSH brush = background_brush ? background_brush : static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH));
    rlist_fill(region, dc, brush);
}

void dob_delete_background_brush() {
    if (background_brush) win::DeleteObject(background_brush);
    // Cleared so that a second call does not delete the brush again and later fills fall back to
    // white.
    background_brush = nullptr;
}

void dob_set_debug_flash(int on) { scr_set_debug_flash(on); }

// --- classes -----------------------------------------------------------------------------

void dob_set_class(int index, DobHandler handler) {
    // An index outside the table is ignored, and a null handler empties the slot.
    if (index >= 0 && index < DOB_CLASS_COUNT) class_table[index] = handler;
}

// The lowest matching slot wins. A null handler is ruled out first, or it would match an empty
// slot.
uint16_t dob_class_to_index(DobHandler handler) {
    for (int i = 0; i < DOB_CLASS_COUNT; ++i)
        if (handler && class_table[i] == handler) return static_cast<uint16_t>(i);
    return DOB_NO_CLASS;
}

DobHandler dob_class_from_index(uint16_t index) {
    // The range check also covers DOB_NO_CLASS: a handler missing from the table is stored as
    // 0xFFFF and comes back as the base handler.
    if (index < DOB_CLASS_COUNT && class_table[index]) return class_table[index];
    return dob_default_handler;
}
