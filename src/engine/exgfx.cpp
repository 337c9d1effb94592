/*
 * Carries out the graphics calls of calculations. Shapes at given places become members of the
 * calling icon's picture group; dragged shapes follow the mouse as a rubber band under a media
 * wait and, on release, go through the same make_shape. The zoom is painted straight onto the
 * screen and joins no group. The setters load the draw state, change it and store it back, so a
 * setting holds for shapes made after it. One drag at a time can be in progress, held in a single
 * global that release or exgfx_clear_work empties.
 */
#include "engine/exgfx.h"

#include "base/util.h"
#include "engine/exclick.h"
#include "engine/exdisp.h"
#include "engine/exk.h"
#include "engine/exmisc.h"
#include "engine/exobj.h"
#include "engine/exrows.h"
#include "engine/exseq.h"
#include "engine/exwind.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv_ids.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/dob.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/rect.h"
#include "present/scr.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace win;

enum ShapeKind : int { SHAPE_LINE = 0, SHAPE_BOX = 1, SHAPE_OVAL = 2 };

constexpr uint16_t SV_LAST_X = sysvar::LastX;
constexpr uint16_t SV_LAST_Y = sysvar::LastY;
constexpr DWORD ZOOM_FRAME_MS = 16;
// The weight of the last growing frame: for i = 16, 16 * 17 / 2 = 136, so that frame lands exactly
// on the target.
constexpr int ZOOM_STEPS = 136;

DrawState current_state() {
    DrawState s;
    gfx_load_draw_state(exmisc_draw_state(), &s);
    return s;
}
void keep_state(const DrawState& s) { gfx_store_draw_state(&s, exmisc_draw_state()); }

// Reads the integer member without converting, so an argument has to arrive here as an integer.
// One that was not passed gives the fallback, which is why a call with too few coordinates uses 0
// for the rest.
int32_t arg(int count, Value* args, int index, int32_t fallback = 0) {
    return index < count ? args[index].u.integer : fallback;
}

// The state a shape is made with. A width of 0 or more becomes the state's line width;
// a negative one makes the shape erase with the background: a line by its pen, a
// rectangle or oval by its fill, and the state itself is left as it was.
DrawState shape_state(int kind, int32_t width) {
    DrawState s = current_state();
    if (width >= 0) {
        // The cap keeps the width from wrapping in the 16-bit field: 40000 becomes 32767. The
        // stored width also applies to later shapes, until another call changes it.
        s.pen_width = s.pen_height = static_cast<int16_t>(std::min<int32_t>(width, INT16_MAX));
        keep_state(s);
        return s;
    }
    s.ink = 3;
    if (kind == SHAPE_LINE) {
        s.fill_on = 0;
        s.pen_on = 1;
        s.pen_width = s.pen_height = 1;
    } else {
        s.fill_on = 1;
        s.fill_color = 0;
        s.pen_on = 0;
        s.pen_width = s.pen_height = 0;
    }
    return s;
}

// Appends the shape to the icon's picture group (made at the icon's layer when it has
// none), grows the group's bounds by it and has it drawn. A shape that cannot be added is
// not shown.
void add_shape(NodeId icon, int kind, const DrawState& s, POINT a, POINT b) {
    if (!exfpic_get_group(icon, exdisp_get_layer(icon, EXDISP_LAYER_SLOT))) return;
    uint8_t* group = exobj_find(icon, EXOBJ_KIND_PICTURES);
    if (!group) return;
    // The group takes an entry serial, as a display does, so that it is erased with the
    // icon.
    if (exobj_serial(group) == 0 && !var_is_library_icon(icon)) exobj_set_serial(group, exseq_next_number());
    // The list is worked on as a local copy that the calls below take by address. It has to be put
    // back with dob_group_set_list while the group is still locked, before exobj_unlock.
    RecordList nested = dob_group_list(group);
    int32_t id = 0;
    if (kind == SHAPE_LINE) {
        id = dob_new_line(&nested, DOB_DRAWN | DOB_LAYER_MIDDLE, &s, a, b);
    } else {
        const RECT r = rect_from_points(a.x, a.y, b.x, b.y);
        id = dob_new_shape(&nested, kind == SHAPE_BOX ? dob_rect_handler : dob_oval_handler, DOB_DRAWN | DOB_LAYER_MIDDLE, &s, &r);
    }
    // The new member is asked for its own rectangle rather than having it worked out from the two
    // points. If it cannot be read this stays empty, and UnionRect then leaves the group's bounds
    // as they were.
    RECT shape{0, 0, 0, 0};
    if (id && dml_lock(&nested)) {
        // The shape is the last member: the list is not searched for it.
        uint8_t* member = dml_last(&nested);
        if (member && dob_id(member) == id) {
            DisplayMessage ask{};
            dob_send(member, DOB_MSG_GET_RECT, &ask);
            shape = ask.rect;
        }
        dml_unlock(&nested);
    }
    dob_group_set_list(group, &nested);
    if (id) {
        RECT bounds = dob_bounds(group);
        UnionRect(&bounds, &bounds, &shape);
        dob_set_bounds(group, &bounds);
        dob_add_redraw_rect(group, &shape);
    }
    exobj_unlock();
    exwind_update_screen();
}

// LastX and LastY are global numbers without a setter of their own: the variable store
// keeps them, and is given them straight.
void set_last_point(POINT p) {
    Value v;
    ev_make_int_value(p.x, &v);
    exvar_store_value(SV_LAST_X, &v);
    ev_make_int_value(p.y, &v);
    exvar_store_value(SV_LAST_Y, &v);
}

// The last point becomes the second point given, even when the shape could not be added. Without a
// calling icon neither the draw state nor LastX and LastY change.
void make_shape(NodeId icon, int kind, int32_t width, POINT a, POINT b) {
    if (icon == 0) return;
    add_shape(icon, kind, shape_state(kind, width), a, b);
    set_last_point(b);
}

// The arguments are the width, then x and y of the first point, then x and y of the second. For a
// box or an oval the points are opposite corners, in either order.
int32_t shape_call(int kind, int count, Value* args) {
    make_shape(ev_get_caller_icon(), kind, arg(count, args, 0), POINT{arg(count, args, 1), arg(count, args, 2)},
               POINT{arg(count, args, 3), arg(count, args, 4)});
    return 0;
}
int32_t line_call(int count, Value* args) { return shape_call(SHAPE_LINE, count, args); }
int32_t box_call(int count, Value* args) { return shape_call(SHAPE_BOX, count, args); }
int32_t circle_call(int count, Value* args) { return shape_call(SHAPE_OVAL, count, args); }

// --- the drawing state ---------------------------------------------------------------------

int32_t set_mode_call(int count, Value* args) {
    const int32_t mode = arg(count, args, 0);
    // A mode outside 0 to 4 is ignored and the current one stays.
    if (mode < 0 || mode > 4) return 0;
    DrawState s = current_state();
    s.ink = static_cast<int8_t>(mode);
    keep_state(s);
    return 0;
}
int32_t set_fill_call(int count, Value* args) {
    DrawState s = current_state();
    s.fill_on = arg(count, args, 0) != 0 ? 1 : 0;
    // With one argument only the switch changes and the earlier colour is kept, so a fill can be
    // turned off and on again without naming its colour. SetFrame works the same way.
    if (count > 1) s.fill_color = static_cast<COLORREF>(arg(count, args, 1));
    keep_state(s);
    return 0;
}
int32_t set_frame_call(int count, Value* args) {
    DrawState s = current_state();
    s.pen_on = arg(count, args, 0) != 0 ? 1 : 0;
    if (count > 1) s.pen_color = static_cast<COLORREF>(arg(count, args, 1));
    keep_state(s);
    return 0;
}
int32_t set_line_call(int count, Value* args) {
    DrawState s = current_state();
    // Only the low byte counts, so 300 gives a width of 44. The width argument of a shape call is
    // capped instead.
    s.pen_width = s.pen_height = static_cast<int16_t>(arg(count, args, 0) & 0xFF);
    keep_state(s);
    return 0;
}
int32_t rgb_call(int count, Value* args) {
    const uint32_t red = static_cast<uint32_t>(arg(count, args, 0)) & 0xFF;
    const uint32_t green = static_cast<uint32_t>(arg(count, args, 1));
    const uint32_t blue = static_cast<uint32_t>(arg(count, args, 2));
    // Red lies in the low byte, the order of a COLORREF: 255, 128, 0 gives 255 + 32768 = 33023.
    return static_cast<int32_t>(red + (green << 8) + (blue << 16));
}

// --- shapes the user drags out -------------------------------------------------------------

// The mouse drawing in progress: its kind and icon, the width asked for, the start and
// the last point, the rectangle that holds every point, the rubber band's state and dc.
struct MouseDrawing {
    bool active;
    int kind;
    NodeId icon;
    int32_t width;
    POINT start, last;
    // Set when the call gave all four edges after the width; otherwise limit is not consulted.
    bool clamped;
    RECT limit;
    bool band_shown;
    // Held for the whole drag, from mouse_call until the release or exgfx_clear_work gives it
    // back.
    HDC dc;
    DrawState band;
};
MouseDrawing drawing{};

namespace {
void reset_process_state() {
    drawing = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The edges may come in either order, since std::clamp needs its low bound first: with left 300
// and right 100, an x of 350 becomes 300. Points on an edge are kept.
POINT constrain(POINT p) {
    if (!drawing.clamped) return p;
    const RECT& r = drawing.limit;
    return POINT{std::clamp(p.x, std::min(r.left, r.right), std::max(r.left, r.right)),
                 std::clamp(p.y, std::min(r.top, r.bottom), std::max(r.top, r.bottom))};
}

// Draws the rubber band from the start to the point; drawn again it is gone.
void draw_band(POINT to) {
    if (!drawing.dc) return;
    const COLORREF background = pal_get_background_color();
    if (drawing.kind == SHAPE_LINE) {
        gfx_draw_line(drawing.dc, &drawing.band, drawing.start.x, drawing.start.y, to.x, to.y, background);
        return;
    }
    const RECT r = rect_from_points(drawing.start.x, drawing.start.y, to.x, to.y);
    if (drawing.kind == SHAPE_BOX) gfx_draw_rect(drawing.dc, &drawing.band, &r, background);
    else gfx_draw_oval(drawing.dc, &drawing.band, &r, background);
}

// The old band is drawn again at the last point to remove it before the new one appears. The first
// move has no band to remove, which band_shown tells.
void on_drawing_move(int32_t x, int32_t y) {
    if (!drawing.active) return;
    const POINT p = constrain(POINT{x, y});
    if (drawing.band_shown) draw_band(drawing.last);
    draw_band(p);
    drawing.band_shown = true;
    drawing.last = p;
}

void on_drawing_release(int32_t x, int32_t y) {
    if (!drawing.active) return;
    const POINT p = constrain(POINT{x, y});
    if (drawing.band_shown) draw_band(drawing.last);
    if (drawing.dc) scr_release_dc(scr_get_window(), drawing.dc);
    // The drag is copied and the global emptied before the shape is made, so the drag is already
    // over when make_shape updates the screen. The shape ends at the release point, not at the
    // last move, and the media wait ends after it.
    const MouseDrawing done = drawing;
    drawing = MouseDrawing{};
    make_shape(done.icon, done.kind, done.width, done.start, p);
    exk_end_media_wait();
}

// Starts a drag only while the mouse button is still down and no other drag runs; otherwise it
// answers 0 and does nothing. Interaction, decision and Framework icons are refused with 1. The
// shape starts from the last click, not from where the mouse is now.
int32_t mouse_call(int kind, int count, Value* args) {
    const NodeId icon = ev_get_caller_icon();
    HWND window = scr_get_window();
    if (!window || !util_mouse_still_down() || drawing.active) return 0;
    const int type = icon ? nd_type(icon) : 0;
    if (type == ND_INTERACTION || type == ND_DECISION || type == ND_FRAMEWORK) return 1;
    const LastClick& click = exclick_get_last_click();
    drawing = MouseDrawing{};
    drawing.kind = kind;
    drawing.icon = icon;
    drawing.width = arg(count, args, 0);
    drawing.clamped = count >= 5;
    drawing.limit = RECT{arg(count, args, 1), arg(count, args, 2), arg(count, args, 3), arg(count, args, 4)};
    drawing.start = drawing.last = constrain(POINT{click.x, click.y});
    drawing.band = current_state();
    // The band is an outline whatever SetFill and SetFrame chose, in the ink that lets a second
    // drawing remove the first. These changes stay in the copy and are not stored as the draw
    // state.
    drawing.band.ink = 2;
    drawing.band.fill_on = 0;
    drawing.band.pen_on = 1;
    drawing.dc = scr_get_dc(window);
    if (!drawing.dc) {
        drawing = MouseDrawing{};
        return 0;
    }
    // Both mouse handlers return at once while active is false, so it is set, and the wait begun,
    // before the capture can deliver a move or a release.
    drawing.active = true;
    exk_begin_media_wait();
    exclick_capture_mouse(on_drawing_move, on_drawing_release);
    return 0;
}
int32_t draw_line_call(int count, Value* args) { return mouse_call(SHAPE_LINE, count, args); }
int32_t draw_box_call(int count, Value* args) { return mouse_call(SHAPE_BOX, count, args); }
int32_t draw_circle_call(int count, Value* args) { return mouse_call(SHAPE_OVAL, count, args); }

// --- the zoom --------------------------------------------------------------------------------

// Draws the frame's rectangle with the inverting raster operation: drawn twice it is gone.
void invert_frame(HDC dc, const RECT& r) { Rectangle(dc, r.left, r.top, r.right, r.bottom); }

int32_t zoom_rect_call(int count, Value* args) {
    HWND window = scr_get_window();
    if (!window) return 0;
    POINT from{arg(count, args, 0), arg(count, args, 1)};
    // The device context covers the whole screen, so the start point and the client rectangle are
    // both turned into screen coordinates.
    scr_unoffset_point(&from);
    ClientToScreen(window, &from);
    RECT to{};
    GetClientRect(window, &to);
    POINT corner{to.left, to.top};
    ClientToScreen(window, &corner);
    OffsetRect(&to, corner.x, corner.y);
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    const int saved = SaveDC(dc);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // Rectangle also fills its inside; the null brush leaves only the outline to be inverted.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    SetROP2(dc, R2_NOT);
    // Frames 0 to 16 each draw a rectangle, and frames 6 to 22 invert the one drawn 6 frames
    // earlier, which removes it. Up to 6 outlines show at once, and after frame 22 all 17 have
    // been drawn twice, so the screen is as before. The three frame constants must keep this
    // balance: 17 + 6 = 23.
    for (int i = 0; i < EXGFX_ZOOM_FRAMES; ++i) {
        if (i < EXGFX_ZOOM_GROWING) invert_frame(dc, exgfx_zoom_rect(i, from, &to));
        if (i >= EXGFX_ZOOM_TRAIL) invert_frame(dc, exgfx_zoom_rect(i - EXGFX_ZOOM_TRAIL, from, &to));
        Sleep(ZOOM_FRAME_MS);
    }
    RestoreDC(dc, saved);
    ReleaseDC(nullptr, dc);
    return 0;
}


const SysFuncProc GRAPHICS_ROWS[] = {
    {sysfn::ZoomRect, integer_row(zoom_rect_call)},
    {sysfn::Line, integer_row(line_call)},
    {sysfn::Box, integer_row(box_call)},
    {sysfn::Circle, integer_row(circle_call)},
    {sysfn::DrawLine, integer_row(draw_line_call)},
    {sysfn::DrawBox, integer_row(draw_box_call)},
    {sysfn::DrawCircle, integer_row(draw_circle_call)},
    {sysfn::SetMode, integer_row(set_mode_call)},
    {sysfn::SetFill, integer_row(set_fill_call)},
    {sysfn::SetFrame, integer_row(set_frame_call)},
    {sysfn::SetLine, integer_row(set_line_call)},
    {sysfn::RGB, integer_row(rgb_call)},
};

} // namespace

void exgfx_register() { ev_register_sysfuncs(GRAPHICS_ROWS, static_cast<int>(std::size(GRAPHICS_ROWS))); }

// Once the global is emptied, a move or release that still arrives does nothing and no shape is
// made.
void exgfx_clear_work() {
    if (drawing.active && drawing.dc) scr_release_dc(scr_get_window(), drawing.dc);
    drawing = MouseDrawing{};
}

// The steps grow with i, so the zoom speeds up. An edge going from 0 to 1360 is at 10 for i = 1,
// at 360 for i = 8 (36 / 136) and at 1360 for i = 16. The product is taken in 64 bits and before
// the division, so the fraction is not lost.
win::RECT exgfx_zoom_rect(int i, win::POINT from, const win::RECT* to) {
    const int64_t part = static_cast<int64_t>(i) * (i + 1) / 2;
    auto mix = [part](int32_t a, int32_t b) { return static_cast<int32_t>(a + (b - a) * part / ZOOM_STEPS); };
    return win::RECT{mix(from.x, to->left), mix(from.y, to->top), mix(from.x, to->right), mix(from.y, to->bottom)};
}
