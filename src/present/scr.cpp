/*
 * Collects changed areas of the presentation in one rectangle list per layer and redraws them from
 * the bottom layer up. Invalidation adds a clipped rect to a layer and those above it; scr_refresh
 * lends a window DC to the screen layer and runs scr_update, which makes the offscreen bitmaps,
 * draws each layer and hands the resulting region upward. All of it shares one State object. The
 * lists live in a common pool, so an update ends by freeing the pool and zeroing the three lists
 * together.
 */
#include "present/scr.h"

#include "base/trace.h"
#include "platform/platform.h"
#include "present/dob.h"
#include "present/pal.h"

#include <string>

namespace {

// Indexes into State::layers, bottom to top; invalidation counts upward from one of them, so the
// order matters. They are not the SCR_LAYER_ flags 2, 4 and 8.
enum { BACKGROUND, MIDDLE, SCREEN };

struct State {
    win::HWND window = nullptr;
    win::RECT presentation{0, 0, 0, 0};
    win::POINT origin{0, 0};
    bool pending = false;
    bool busy = false;
    bool background_off = false;
    bool middle_off = false;
    bool flash = false;
    ScrTransitionProc transition = nullptr;
    ScrShortageProc shortage = nullptr;
    ScreenLayer layers[3] = {};
};
State st;

int32_t width() { return st.presentation.right - st.presentation.left; }
int32_t height() { return st.presentation.bottom - st.presentation.top; }

void trace_region(const char* what, int mask, RectList region) {
    if (!trace_enabled(TraceChannel::screen)) return;
    std::string text;
    uint32_t n = 0;
    for (uint16_t at = region; at && n < 64; ++n) {
        win::RECT r;
        at = rlist_get_node(at, &r);
        text += " (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + ")";
    }
    trace(TraceChannel::screen, "%s mask %d: %u rects%s", what, mask, rlist_count(region), text.c_str());
}

// The bitmap must leave the DC before the DC goes: GDI neither deletes a selected bitmap nor
// selects one into two DCs. The bitmap stays with the layer and can be given a new DC.
void release_layer_dc(ScreenLayer* layer) {
    if (!layer->dc) return;
    if (layer->old_object) win::SelectObject(layer->dc, layer->old_object);
    win::DeleteDC(layer->dc);
    layer->dc = nullptr;
    layer->old_object = nullptr;
}

void delete_layer(ScreenLayer* layer) {
    release_layer_dc(layer);
    if (layer->bitmap) win::DeleteObject(layer->bitmap);
    layer->bitmap = nullptr;
}

bool bitmap_fits(win::HBITMAP bitmap) {
    win::BITMAP info{};
    return win::GetObjectA(bitmap, sizeof info, &info) && info.bmWidth == width() && info.bmHeight == height();
}

void add_whole(ScreenLayer* layer) { layer->dirty = rlist_add_rect(layer->dirty, &st.presentation); }

// Selects the layer's bitmap into its new DC and saves the DC's state: each update
// starts from that state and puts it back when done (`rest_layer_dc`).
void select_layer_bitmap(ScreenLayer* layer) {
    // old_object doubles as the success mark: it is null when the DC, the bitmap or the selection
    // failed, and make_layer tests just this field.
    layer->old_object = layer->dc && layer->bitmap ? win::SelectObject(layer->dc, layer->bitmap) : nullptr;
    if (layer->old_object) win::SaveDC(layer->dc);
}

// Undoes what an update's drawing left in a layer's DC (clip, objects, colours, modes).
void rest_layer_dc(ScreenLayer* layer) {
    if (!layer->dc) return;
    // RestoreDC pops the saved state, so it is saved again at once for the next update to come
    // back to.
    win::RestoreDC(layer->dc, -1);
    win::SaveDC(layer->dc);
}

// Gives a layer its DC and bitmap: the DC and bitmap of the last update while the bitmap
// still fits, else a new DC with the old bitmap when it fits, else a new bitmap unless
// the layer is off. A layer that cannot be made stays off until the buffer mode is set
// anew; the shortage is reported as display memory, never as a records problem.
void make_layer(int which, win::HDC screen_dc) {
    ScreenLayer* layer = &st.layers[which];
    bool* off = which == BACKGROUND ? &st.background_off : &st.middle_off;
    // The DC goes first, which releases the misfit bitmap from its selection so that it can be
    // deleted below.
    if (layer->dc && !bitmap_fits(layer->bitmap)) release_layer_dc(layer);
    if (!layer->dc) {
        if (layer->bitmap && !bitmap_fits(layer->bitmap)) {
            win::DeleteObject(layer->bitmap);
            layer->bitmap = nullptr;
        }
        if (layer->bitmap) {
            layer->dc = win::CreateCompatibleDC(screen_dc);
            select_layer_bitmap(layer);
            if (!layer->old_object) delete_layer(layer);
        }
    }
    if (!layer->dc && !*off && width() > 0 && height() > 0) {
        layer->dc = win::CreateCompatibleDC(screen_dc);
        layer->bitmap = win::CreateCompatibleBitmap(screen_dc, width(), height());
        select_layer_bitmap(layer);
        if (layer->old_object) {
            // A new bitmap has no valid pixels yet, so the whole presentation is drawn into it.
            add_whole(layer);
        } else {
            delete_layer(layer);
            trace(TraceChannel::screen, "no display memory for the %s layer", which == BACKGROUND ? "background" : "middle");
            if (st.shortage) st.shortage(8);
        }
    }
    if (which == MIDDLE && st.layers[BACKGROUND].dc && !layer->dc) {
        // A single offscreen surface always serves as the middle layer.
        ScreenLayer* bg = &st.layers[BACKGROUND];
        // The surface changes owner: the background's fields are cleared after the copy, or both
        // layers would delete the same DC and bitmap. The whole area is marked because the bitmap
        // was not drawn as a middle layer.
        layer->dc = bg->dc;
        layer->bitmap = bg->bitmap;
        layer->old_object = bg->old_object;
        add_whole(layer);
        bg->dc = nullptr;
        bg->bitmap = nullptr;
        bg->old_object = nullptr;
    }
    *off = layer->bitmap == nullptr;
}

// The answer is the region the caller adds to the next layer up. With a null source there is no
// layer below, and the mask then carries the flags of the missing layers too.
RectList draw_layer(win::HDC source, int which, int mask) {
    ScreenLayer* layer = &st.layers[which];
    pal_select_into_dc(layer->dc);
    trace_region("layer", mask, layer->dirty);
    return dob_refresh_layer(dob_presentation_list(), mask, layer->dirty, source, layer->dc);
}

} // namespace

void scr_attach_window(win::HWND window) {
    st.window = window;
    scr_update_client_rect(window);
}

void scr_detach_window() {
    st.window = nullptr;
    // No window, no stage: nothing can be made dirty or drawn until one is attached.
    st.presentation = {0, 0, 0, 0};
    delete_layer(&st.layers[BACKGROUND]);
    delete_layer(&st.layers[MIDDLE]);
    for (ScreenLayer& layer : st.layers) layer.dirty = 0;
}

namespace {
// The window and its layers go, and an update left pending with them.
void reset_process_state() {
    // Detaching comes first: overwriting the state alone would lose the handles of the bitmaps and
    // DCs.
    scr_detach_window();
    st = State{};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

win::HWND scr_get_window() { return st.window; }

void scr_update_client_rect(win::HWND window) {
    win::RECT client{0, 0, 0, 0};
    if (window) win::GetClientRect(window, &client);
    client.bottom += st.origin.y;
    st.presentation = client;
}

win::RECT scr_get_presentation_rect() { return st.presentation; }
win::POINT scr_get_origin() { return st.origin; }

void scr_set_origin(int32_t x, int32_t y) {
    st.origin = {x, y};
    if (st.window) scr_update_client_rect(st.window);
}

win::HDC scr_get_dc(win::HWND window) {
    win::HDC dc = win::GetDC(window);
    if (!dc) return nullptr;
    // Moves the logical origin so that drawing can use presentation coordinates: with an origin of
    // (0, 20), logical y 20 falls on client row 0.
    win::OffsetWindowOrgEx(dc, st.origin.x, st.origin.y, nullptr);
    pal_select_into_dc(dc);
    return dc;
}

void scr_release_dc(win::HWND window, win::HDC dc) { win::ReleaseDC(window, dc); }

void scr_offset_rect(win::RECT* rect) { win::OffsetRect(rect, st.origin.x, st.origin.y); }

void scr_offset_point(win::POINT* point) {
    point->x += st.origin.x;
    point->y += st.origin.y;
}

void scr_unoffset_point(win::POINT* point) {
    point->x -= st.origin.x;
    point->y -= st.origin.y;
}

void scr_select_clip_region(win::HDC dc, win::HRGN region) {
    win::POINT org{0, 0};
    win::GetWindowOrgEx(dc, &org);
    // Clip regions are in device units, which ignore the window origin. SelectClipRgn works on a
    // copy, so the region is moved back afterwards and the caller gets it as it was.
    win::OffsetRgn(region, -org.x, -org.y);
    win::SelectClipRgn(dc, region);
    win::OffsetRgn(region, org.x, org.y);
}

void scr_invalidate_rect(const win::RECT* rect, int layer) {
    win::RECT clipped;
    if (!rect || !win::IntersectRect(&clipped, rect, &st.presentation)) return;
    int first = layer == SCR_LAYER_BACKGROUND ? BACKGROUND : layer == SCR_LAYER_MIDDLE ? MIDDLE
                : layer == SCR_LAYER_SCREEN ? SCREEN : -1;
    if (first < 0) return;
    // Upper layers are composed over the lower ones, so a change at the bottom has to reach each
    // of them.
    for (int i = first; i <= SCREEN; ++i) st.layers[i].dirty = rlist_add_rect(st.layers[i].dirty, &clipped);
    st.pending = true;
}

RectList scr_get_dirty(int layer) {
    switch (layer) {
    case SCR_LAYER_BACKGROUND: return st.layers[BACKGROUND].dirty;
    case SCR_LAYER_MIDDLE: return st.layers[MIDDLE].dirty;
    case SCR_LAYER_SCREEN: return st.layers[SCREEN].dirty;
    default: return 0;
    }
}

int scr_redraw_pending() { return st.pending; }
void scr_set_redraw_pending() { st.pending = true; }

void scr_refresh() {
    if (!st.window) {
        dob_collect_garbage(dob_presentation_list(), 1);
        return;
    }
    win::HDC dc = scr_get_dc(st.window);
    if (!dc) return;
    // The DC is lent to the screen layer for this one update; the former value comes back
    // afterwards, so the released DC does not stay in the layer.
    win::HDC before = st.layers[SCREEN].dc;
    st.layers[SCREEN].dc = dc;
    scr_update();
    scr_release_dc(st.window, dc);
    st.layers[SCREEN].dc = before;
}

void scr_update() {
    if (st.busy) return;
    st.busy = true;
    win::RECT update;
    // The update rect is in client coordinates and is moved into presentation ones. It joins just
    // the screen's list, since the offscreen bitmaps still hold those pixels.
    if (st.window && win::GetUpdateRect(st.window, &update, win::FALSE)) {
        scr_offset_rect(&update);
        st.layers[SCREEN].dirty = rlist_add_rect(st.layers[SCREEN].dirty, &update);
    }
    trace(TraceChannel::screen, "refresh of %d x %d", width(), height());
    win::HDC screen_dc = st.layers[SCREEN].dc;
    RectList region = 0;
    make_layer(BACKGROUND, screen_dc);
    ScreenLayer& bg = st.layers[BACKGROUND];
    if (bg.dc) region = draw_layer(nullptr, BACKGROUND, SCR_LAYER_BACKGROUND);
    // This may take over the background's DC, so bg.dc is tested again below. In that case the
    // middle is drawn with mask 2 | 4 = 6 and no source.
    make_layer(MIDDLE, screen_dc);
    ScreenLayer& mid = st.layers[MIDDLE];
    if (mid.dc) {
        mid.dirty = rlist_append(mid.dirty, region);
        region = bg.dc ? draw_layer(bg.dc, MIDDLE, SCR_LAYER_MIDDLE)
                       : draw_layer(nullptr, MIDDLE, SCR_LAYER_BACKGROUND | SCR_LAYER_MIDDLE);
    }
    ScreenLayer& screen = st.layers[SCREEN];
    screen.dirty = rlist_append(screen.dirty, region);
    if (screen.dc) {
        // A lone offscreen surface serves as the middle, so without a middle DC there is none at
        // all and the screen is drawn with the flags 2 | 4 | 8 = 14.
        if (mid.dc) draw_layer(mid.dc, SCREEN, SCR_LAYER_SCREEN);
        else draw_layer(nullptr, SCREEN, SCR_LAYER_BACKGROUND | SCR_LAYER_MIDDLE | SCR_LAYER_SCREEN);
    }
    // The layers keep their DCs for the next update.
    rest_layer_dc(&bg);
    rest_layer_dc(&mid);
    // Frees nodes the lists still point to, so nothing may read a list between this and the
    // zeroing; region is stale from here on.
    rlist_free_pool();
    for (ScreenLayer& layer : st.layers) layer.dirty = 0;
    dob_collect_garbage(dob_presentation_list(), 1);
    st.pending = false;
    st.busy = false;
}

int scr_is_busy() { return st.busy; }

int scr_set_buffer_mode(int mode) {
    if (mode >= 1 && mode <= 3) {
        // Mode 2 gives background_off true and middle_off false, so the middle is the offscreen
        // layer. Clearing a flag also gives a layer that failed earlier another try.
        st.background_off = mode < 3;
        st.middle_off = mode < 2;
        if (st.background_off) delete_layer(&st.layers[BACKGROUND]);
        if (st.middle_off) delete_layer(&st.layers[MIDDLE]);
    }
    // Layers are made only for a shown presentation: without one there is no size to give
    // them, and a failure then would switch them off for nothing.
    if (st.window && width() > 0 && height() > 0 && !st.busy) {
        win::HDC dc = win::GetDC(st.window);
        if (dc) {
            // Made now so that the answer counts bitmaps that exist. The DCs go again and the
            // bitmaps stay for the next update to select.
            make_layer(BACKGROUND, dc);
            make_layer(MIDDLE, dc);
            release_layer_dc(&st.layers[BACKGROUND]);
            release_layer_dc(&st.layers[MIDDLE]);
            win::ReleaseDC(st.window, dc);
        }
    }
    return scr_get_buffer_count();
}

int scr_get_buffer_count() {
    return 1 + (!st.background_off && st.layers[BACKGROUND].bitmap ? 1 : 0) +
           (!st.middle_off && st.layers[MIDDLE].bitmap ? 1 : 0);
}

void scr_set_transition_callback(ScrTransitionProc callback) { st.transition = callback; }
ScrTransitionProc scr_get_transition_callback() { return st.transition; }
void scr_set_shortage_report(ScrShortageProc report) { st.shortage = report; }
void scr_set_debug_flash(int on) { st.flash = on != 0; }

void scr_debug_flash(int mask, RectList region) {
    if (!st.flash || !st.layers[SCREEN].dc) return;
    // COLORREF keeps red in the low byte, so 0x0000FF is red. The lowest flag decides: a mask of 6
    // shows red, not green.
    win::COLORREF color = (mask & SCR_LAYER_BACKGROUND) ? 0x0000FF : (mask & SCR_LAYER_MIDDLE) ? 0x00FF00 : 0xFF0000;
    rlist_fill_color(region, st.layers[SCREEN].dc, color);
    win::Sleep(200);
}
