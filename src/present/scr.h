// The screen manager: keeps the presentation window up to date with the fewest pixels
// drawn. Dirty areas are rectangle lists of three layers (background, middle, screen);
// the presentation list is drawn layer by layer into up to two offscreen bitmaps and
// then onto the screen, over the dirty areas only. It also owns the presentation rect
// and its origin offset (the strip under a menu bar drawn over the presentation), the DC
// operations that apply that offset, the buffer modes, the debug flash of dirty areas,
// and the hook through which the last copy onto the screen becomes a transition.
#pragma once

#include "present/rlist.h"
#include "platform/win.h"

#include <cstdint>

// Layers, as the layer flags of display objects.
constexpr int SCR_LAYER_BACKGROUND = 0x02;
constexpr int SCR_LAYER_MIDDLE = 0x04;
constexpr int SCR_LAYER_SCREEN = 0x08;

struct ScreenLayer {
    win::HDC dc;            // memory DC while the layer is in use; the screen DC for the screen layer
    RectList dirty;         // areas to draw again
    win::HBITMAP bitmap;    // the layer's bitmap (offscreen layers)
    win::HGDIOBJ old_object; // what the DC held before (put back before the DC goes)
};

// Carries the dirty region from the middle layer to the screen instead of a plain copy.
using ScrTransitionProc = void (*)(RectList region, win::HDC source, win::HDC target, const win::RECT* presentation);
// Told when an offscreen layer cannot be made for want of display memory (code 8).
using ScrShortageProc = void (*)(int32_t system_error);

void scr_attach_window(win::HWND window);
// Forgets the window and its presentation rect (left empty) and deletes both layer
// bitmaps.
void scr_detach_window();
win::HWND scr_get_window();
// Presentation rect = the window's client rect, its bottom extended by the origin y.
void scr_update_client_rect(win::HWND window);
win::RECT scr_get_presentation_rect();
win::POINT scr_get_origin();
void scr_set_origin(int32_t x, int32_t y);
// GetDC with the window origin moved by the origin offset and the current palette
// selected and realized.
win::HDC scr_get_dc(win::HWND window);
void scr_release_dc(win::HWND window, win::HDC dc);
// A dc of the presentation window (none without a window) for one scope.
class ScrWindowDc {
public:
    ScrWindowDc() : window_(scr_get_window()), dc_(window_ ? scr_get_dc(window_) : nullptr) {}
    ~ScrWindowDc() {
        if (dc_) scr_release_dc(window_, dc_);
    }
    ScrWindowDc(const ScrWindowDc&) = delete;
    ScrWindowDc& operator=(const ScrWindowDc&) = delete;
    win::HDC get() const { return dc_; }

private:
    win::HWND window_;
    win::HDC dc_;
};
// Window (client) coordinates to presentation coordinates, and back.
void scr_offset_rect(win::RECT* rect);
void scr_offset_point(win::POINT* point);
void scr_unoffset_point(win::POINT* point);
// A region in presentation coordinates moved by minus the dc's window origin and
// selected as the dc's clip.
void scr_select_clip_region(win::HDC dc, win::HRGN region);
// Adds the rect, clipped to the presentation rect, to the lists of the layer and of the
// layers above it (2: all three; 4: middle and screen; 8: screen; others: none) and
// marks a redraw pending.
void scr_invalidate_rect(const win::RECT* rect, int layer);
// The dirty list of a layer (2, 4 or 8), 0 for others.
RectList scr_get_dirty(int layer);
int scr_redraw_pending();
void scr_set_redraw_pending();
// With a presentation window: draws the update through a DC of the window; without one:
// only collects the erased objects of the presentation list.
void scr_refresh();
// The update itself, with the screen layer's DC set; refuses to nest (busy flag).
void scr_update();
int scr_is_busy();
// 1 screen only, 2 screen and one offscreen layer, 3 screen and two; other values keep
// the current choice. Answers the number of surfaces.
int scr_set_buffer_mode(int mode);
int scr_get_buffer_count();
void scr_set_transition_callback(ScrTransitionProc callback);
ScrTransitionProc scr_get_transition_callback();
void scr_set_shortage_report(ScrShortageProc report);
void scr_set_debug_flash(int on);
// When the debug flash is on: fills the region on the screen layer's DC in red (mask bit
// 2), green (4) or blue (8), then waits 200 ms.
void scr_debug_flash(int mask, RectList region);
