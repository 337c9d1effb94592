// Drawing the bitmap elements of display lists: the image and its mask stretched with
// the raster operations of the ink mode, the cached device bitmaps made from them, and
// the masked blit of a cached entry. The display-list handlers clip each element and
// hand over its pictures, its rects and the drawing state's colours.
#pragma once

#include "base/mem.h"
#include "platform/win.h"
#include "present/cache.h"
#include "present/pig_bits.h"

#include <cstdint>

// The colour-table block of a walk: a 40-byte header and room for 256 entries.
constexpr uint32_t PIG_TABLE_BLOCK_SIZE = 40 + 256 * 4;

// What of the drawing state a bitmap element is drawn with.
struct PigInk {
    int ink;
    win::COLORREF fill_color;
    win::COLORREF fill_bk_color;
    MemHandle table;      // the colour-table block (colours of the stream's bitmaps)
    int table_fresh;      // the block was made for this element: no colours were given
    int palette_indices;  // the table holds u16 palette indices from byte 40 (DIB_PAL_COLORS)
};

// One bitmap element: its image (bits right after the header) and optional 1-bit mask.
struct PigImage {
    PigBitmap image;
    PigBitmap mask;
    int has_mask;
    win::RECT source;
    win::RECT destination;
};

// The colour of the background shapes are drawn against; answers the old one.
win::COLORREF pig_set_background_color(win::COLORREF color);
win::COLORREF pig_get_background_color();
// The routine that frees memory when a bitmap cannot be drawn; non-zero when it freed
// something.
void pig_set_memory_hook(int (*hook)());
int pig_call_memory_hook();

// StretchDIBits of a source rect (cut to the image) onto the destination rect, asking
// the memory hook to free memory while the call fails and the destination is visible.
// 0, 4 when the call keeps failing, 15 when the bits are shorter than their header says.
// `info` is a 40-byte header and its colour table (`info_size` bytes in all).
int pig_stretch_dib(win::HDC dc, const win::RECT* destination, const win::RECT* source, const PigBitmap* bitmap,
                    const uint8_t* info, size_t info_size, win::UINT usage, win::DWORD rop);

// Draws the element's visible part (`visible`: the clipped destination rect). 0, or 4
// (no memory; no colours for an image of other than 24 bits), or 15 (damaged bits).
int pig_draw_image(win::HDC dc, const PigInk* ink, const PigImage* image, const win::RECT* visible);

// Inverts what the element paints over its whole destination rect (SRCINVERT): the
// opaque part of its mask, or without a mask every pixel not of colour 0 (an image of
// more than 8 bits has no colour 0 and inverts its whole rect). 0, or 15 (damaged bits).
int pig_draw_image_mask(win::HDC dc, const PigImage* image);

// Bytes of the device bitmaps an element makes at the screen's depth.
int32_t pig_cache_bytes(const PigImage* image, int with_mask);
// Makes the element's cached device bitmaps into `entry` (record id and sub-id left to
// the caller): 0, or 4 when a bitmap cannot be made or filled.
int pig_make_cache_entry(const PigInk* ink, const PigImage* image, BitmapCacheEntry* entry);
// Blits the visible part (`visible`, inside the entry's destination rect) of a cached
// entry whose bitmaps are selected into the pair (cache_lookup).
int pig_masked_blit(win::HDC dc, const win::RECT* visible, const BitmapCacheEntry* entry, CacheDcPair* pair);
