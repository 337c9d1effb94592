// The shape classes: line, rectangle and oval display objects. Their class data is the
// stored 48-byte DrawState (gfx_store_draw_state); a line adds its start and end points
// and its start handle (DOB_LINE_LAYOUT).
#include "present/dob.h"

#include "present/gfx.h"
#include "present/pal.h"
#include "present/rect.h"

namespace {

// Class data too short for a draw state gives the initial state, so the handlers need no check of
// their own.
DrawState state_of(uint8_t* object) {
    DrawState s;
    if (dob_class_data_size(object) >= GFX_DRAW_STATE_SIZE) gfx_load_draw_state(dob_class_data(object), &s);
    else gfx_init_draw_state(&s);
    return s;
}

// A pen that is off counts as 0 x 0, so the hit tests get no outline width.
win::SIZE pen_of(const DrawState& s) {
    return s.pen_on ? win::SIZE{s.pen_width, s.pen_height} : win::SIZE{0, 0};
}

// The 7 x 7 square around the point.
win::RECT hit_square(win::POINT p) { return {p.x - 3, p.y - 3, p.x + 3, p.y + 3}; }

// False means there is nothing to draw. After true the caller draws and then has to take the clip
// region off the dc again.
bool select_clip(uint8_t* object, const win::RECT* rect, win::HDC dc) {
    return rlist_select_clip(dob_list(object, DOB_REDRAW_AT), rect, dc) != 0;
}

// A hit leaves the object in block->data and answers -1, which ends a group's offer to its
// members; a miss leaves the block untouched.
int32_t hit_answer(uint8_t* object, DisplayMessage* block, int hit) {
    if (!hit) return 0;
    block->data = object;
    return -1;
}

// The draw state is read only by the messages that use it: the screen update sends every
// shape several messages, most of which need only the bounds.
int32_t box_handler(uint8_t* object, int16_t message, DisplayMessage* block, bool oval) {
    switch (message) {
    case DOB_MSG_DRAW: {
        const win::RECT bounds = dob_bounds(object);
        if (select_clip(object, &bounds, block->dc)) {
            const DrawState s = state_of(object);
            if (oval) gfx_draw_oval(block->dc, &s, &bounds, pal_get_background_color());
            else gfx_draw_rect(block->dc, &s, &bounds, pal_get_background_color());
            // A null region removes the clip, which would otherwise cut off whatever is drawn on
            // this dc next.
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    }
    case DOB_MSG_HIT: {
        const DrawState s = state_of(object);
        const win::RECT bounds = dob_bounds(object);
        win::RECT square = hit_square(block->point);
        int hit = oval ? hit_oval(&square, &bounds, pen_of(s), s.fill_on) : hit_rect(&square, &bounds, pen_of(s), s.fill_on);
        return hit_answer(object, block, hit);
    }
    case DOB_MSG_OPAQUE: {
        const DrawState s = state_of(object);
        // Only a filled rectangle with ink 0 or 4 hides what lies behind it; an oval leaves the
        // corners of its bounds uncovered.
        return !oval && s.fill_on && (s.ink == 0 || s.ink == 4) ? 1 : 0;
    }
    case DOB_MSG_LINE_WIDTH: return state_of(object).pen_width;
    // Rectangles and ovals answer 42 and 43 here, while the line handler leaves both to
    // dob_default_handler.
    case 42: return 1;
    case 43: return 0;
    default: return dob_default_handler(object, message, block);
    }
}

// The end points and start handle follow the draw state, so state_of reads a line's data just as
// it reads a box's.
constexpr uint32_t LINE_POINTS_AT = GFX_DRAW_STATE_SIZE;
constexpr uint32_t LINE_DATA_SIZE = LINE_POINTS_AT + DOB_LINE_SIZE;

DobLine line_of(uint8_t* object) {
    // Stays as it is when the class data is too short: both points at (0,0) and handle 1.
    DobLine l{{0, 0}, {0, 0}, 1};
    if (dob_class_data_size(object) < LINE_DATA_SIZE) return l;
    DOB_LINE_LAYOUT.decode(dob_class_data(object) + LINE_POINTS_AT, l);
    return l;
}

void store_line(uint8_t* object, const DobLine& l) {
    if (dob_class_data_size(object) < LINE_DATA_SIZE) return;
    DOB_LINE_LAYOUT.encode(l, dob_class_data(object) + LINE_POINTS_AT);
}

// The area the line is drawn in, from its pen width and arrowheads as well as its points. The
// object's bounds only span the two points.
win::RECT line_rect(uint8_t* object) {
    DobLine l = line_of(object);
    DrawState s = state_of(object);
    win::RECT r;
    dob_line_get_rect(&r, l.start.x, l.start.y, l.end.x, l.end.y, s.pen_width, s.arrowheads);
    return r;
}

// Any value other than DOB_REDRAW_AT adds to the erase list.
void add_line_rect(uint8_t* object, uint32_t at) {
    win::RECT r = line_rect(object);
    if (at == DOB_REDRAW_AT) dob_add_redraw_rect(object, &r);
    else dob_add_erase_rect(object, &r);
}

} // namespace

void dob_line_get_rect(win::RECT* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int pen_width, int arrowheads) {
    gfx_line_rect(out, x1, y1, x2, y2, pen_width, arrowheads);
}

int32_t dob_rect_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    return box_handler(object, message, block, false);
}

int32_t dob_oval_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    return box_handler(object, message, block, true);
}

// Redraw, erase and rect messages are answered here with line_rect, because the default handling
// knows nothing of the pen and arrowheads.
int32_t dob_line_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: {
        win::RECT r = line_rect(object);
        if (select_clip(object, &r, block->dc)) {
            DobLine l = line_of(object);
            DrawState s = state_of(object);
            gfx_draw_line(block->dc, &s, l.start.x, l.start.y, l.end.x, l.end.y, pal_get_background_color());
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    }
    case DOB_MSG_HIT: {
        DobLine l = line_of(object);
        DrawState s = state_of(object);
        win::RECT square = hit_square(block->point);
        win::SIZE pen{s.pen_width, s.pen_height};
        return hit_answer(object, block, hit_line(&square, l.start, l.end, pen));
    }
    case DOB_MSG_ADD_REDRAW: add_line_rect(object, DOB_REDRAW_AT); return 0;
    case DOB_MSG_ADD_ERASE: add_line_rect(object, DOB_ERASE_AT); return 0;
    case DOB_MSG_SET_RECT: {
        DobLine l = line_of(object);
        // Codes 9 and 10 move one end and leave the other: a line from (10,10) to (50,40) with
        // code 9 and point (20,0) then runs from (20,0) to (50,40). Other codes fit the whole line
        // into block->rect.
        if (block->code == 9) {
            l.start = block->point;
        } else if (block->code == 10) {
            l.end = block->point;
        } else {
            // A rect has no direction, so the stored handle tells at which of its handles the line
            // starts; the end goes to the opposite one.
            win::POINT a = rect_handle_point(&block->rect, l.handle);
            win::POINT b = rect_handle_point(&block->rect, rect_opposite_handle(l.handle));
            l.start = a;
            l.end = b;
        }
        // Worked out anew, since an end that was moved past the other changes the side on which
        // the line starts. An old handle would turn the line round at the next fit into a rect.
        l.handle = rect_get_start_handle(l.start.x, l.start.y, l.end.x, l.end.y);
        store_line(object, l);
        win::RECT spanned = rect_from_points(l.start.x, l.start.y, l.end.x, l.end.y);
        dob_set_bounds(object, &spanned);
        return 0;
    }
    case DOB_MSG_REMEMBER: {
        // The bounds and not line_rect are remembered: a later DOB_MSG_SET_RECT puts the end
        // points on the handles of the rect it gets, so that rect must derive from one without the
        // pen's width.
        win::RECT b = dob_bounds(object);
        dob_set_stored_bounds(object, &b);
        return 0;
    }
    case DOB_MSG_GET_RECT: block->rect = line_rect(object); return 0;
    case DOB_MSG_LINE_WIDTH: return state_of(object).pen_width;
    default: return dob_default_handler(object, message, block);
    }
}

// Has to agree with the rect each handler clips its drawing to. The index files plain shapes under
// this rect, and a shape that drew outside it could be left out of an update.
win::RECT dob_shape_draw_rect(uint8_t* object) {
    return dob_handler(object) == dob_line_handler ? line_rect(object) : dob_bounds(object);
}

int32_t dob_new_line(RecordList* list, uint16_t flags, const DrawState* state, win::POINT start, win::POINT end) {
    uint8_t data[LINE_DATA_SIZE] = {};
    gfx_store_draw_state(state, data);
    // The handle and bounds are derived from the points just as DOB_MSG_SET_RECT does it, so a new
    // line and a moved one keep the same form.
    DOB_LINE_LAYOUT.encode(DobLine{start, end, rect_get_start_handle(start.x, start.y, end.x, end.y)},
                           data + LINE_POINTS_AT);
    win::RECT bounds = rect_from_points(start.x, start.y, end.x, end.y);
    return dob_append(list, dob_line_handler, flags, &bounds, data, sizeof data);
}

// For rectangles and ovals. With dob_line_handler the data would be shorter than LINE_DATA_SIZE,
// and line_of would give both points as (0,0).
int32_t dob_new_shape(RecordList* list, DobHandler handler, uint16_t flags, const DrawState* state, const win::RECT* bounds) {
    uint8_t data[GFX_DRAW_STATE_SIZE] = {};
    gfx_store_draw_state(state, data);
    return dob_append(list, handler, flags, bounds, data, sizeof data);
}
