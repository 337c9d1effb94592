// What the drawing layer offers the window manager above it beyond the calls of gdi.h.
// The window manager makes the DCs that draw on windows and answers, through hooks it
// sets before the first window exists, where a window lies on the screen and which parts
// of it show. The system colour brushes and the pictures of icons are made here too. Not
// for the system's own code.
#pragma once

#include "platform/types.h"

#include <vector>

namespace win::gdi {

struct WindowHooks {
    // Whether the window exists.
    bool (*exists)(HWND hwnd);
    // The screen position of an existing window's client area (or of the whole window).
    POINT (*origin)(HWND hwnd, bool client_only);
    // The parts of the client area (or of the whole window) that show, in screen coordinates.
    std::vector<RECT> (*visible_rects)(HWND hwnd, bool client_only);
    // Realising the palette of a DC of `from` (null: not a window DC) changed the system
    // palette.
    void (*palette_changed)(HWND from);
};
void set_window_hooks(const WindowHooks& hooks);

// A DC drawing on the window's client area (or on the whole window); on the screen for
// a null window.
HDC window_dc(HWND hwnd, bool client_only);
// Limits a window DC to the update rectangle of BeginPaint (client coordinates).
void set_paint_clip(HDC hdc, const RECT& rect);

// A solid brush that DeleteObject leaves alone (a system colour brush), and a new colour
// for one: false when `brush` is no brush.
HBRUSH make_fixed_brush(COLORREF color);
bool set_brush_color(HBRUSH brush, COLORREF color);

// One picture of an icon resource: a BITMAPINFO of an uncompressed bottom-up bitmap
// `side` pixels wide and twice as high, its colour rows, then the rows of its 1-bit mask.
struct IconPicture {
    std::vector<COLORREF> colors;   // side x side RGB values, top row first
    const uint8_t* mask = nullptr;  // into the picture's bytes, bottom row first
    size_t mask_stride = 0;
};
// False when the `size` bytes hold no such picture.
bool icon_picture(const uint8_t* data, size_t size, int side, IconPicture* out);

} // namespace win::gdi
