// Glyphs: the small pictures of the player (check marks, the clock's dial, the parts of
// bitmap buttons), bitmap resources of the program chosen by the depth of the device and
// drawn with a raster operation, optionally through a mask bitmap (the bitmap's id +
// 3000: black where the picture shows, white where it lets through). Numbered glyph i is
// bitmap 500 + i, drawn so that its hot spot lands on the given point.
#pragma once

#include "platform/win.h"

#include <cstdint>

constexpr int GLYPH_COUNT = 74;
constexpr int GLYPH_BITMAP_BASE = 500;
constexpr int GLYPH_MASK_OFFSET = 3000;

// The resource id of the variant of bitmap `id` for a device of `depth` bits per pixel
// (planes x bits): id + 2000 from 8 bits, id + 1000 above 3 bits, id otherwise, each
// falling back to the next; 0 when the program holds none of them.
int glyph_variant(int depth, int id);
// The variant for the device as a bitmap, or none; the caller deletes it.
win::HBITMAP glyph_load_bitmap(win::HDC dc, int id);
// The raster operation of a drawing mode: 0 SRCAND, 1 MERGEPAINT, 2 destination XNOR
// source, any other SRCCOPY.
uint32_t glyph_rop(int mode);
void glyph_draw_bitmap(win::HDC dc, int id, int x, int y, int mode);
void glyph_stretch_part(win::HDC dc, int id, const win::RECT* destination, const win::RECT* source, int mode);
// With a mask bitmap the picture shows only where the mask is black; without one it is
// drawn with the mode's operation.
void glyph_blit_masked(win::HDC dc, int id, int x, int y, int mode);
// With a mask, the mask is stretched in first (MERGEPAINT: white where the picture
// shows), then the picture with the mode's operation.
void glyph_stretch_masked(win::HDC dc, int id, const win::RECT* destination, const win::RECT* source, int mode);
// The size of the device's variant; (0, 0) without one.
win::SIZE glyph_size(win::HDC dc, int id);
// The hot spot of glyph i: its reference point inside the bitmap; (0, 0) outside 0-73.
win::POINT glyph_hot_spot(int glyph);
// Glyph i drawn masked so that its hot spot lands on (x, y); nothing for a glyph the
// program does not hold.
void glyph_draw(win::HDC dc, int glyph, int x, int y);
// The same with the text colour set to the colour and the background to white, both
// restored afterwards: a monochrome glyph takes the colour.
void glyph_draw_colored(win::HDC dc, int glyph, win::COLORREF color, int x, int y);
// Frees the bitmaps kept for drawing (at shut-down).
void glyph_term();
