// Packed device-independent bitmaps: one movable block holding a 40-byte bitmap header,
// its colour table and its bits. Colour counts and sizes, drawing, capture from device
// bitmaps, and palettes from colour tables.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t DIB_HEADER_SIZE = 40;
// The bitmap header as packed bitmaps store it.
inline constexpr auto DIB_HEADER_LAYOUT = layout::table<win::BITMAPINFOHEADER, DIB_HEADER_SIZE>(
    layout::u32("biSize", 0, &win::BITMAPINFOHEADER::biSize),
    layout::s32("biWidth", 4, &win::BITMAPINFOHEADER::biWidth),
    layout::s32("biHeight", 8, &win::BITMAPINFOHEADER::biHeight),
    layout::u16("biPlanes", 12, &win::BITMAPINFOHEADER::biPlanes),
    layout::u16("biBitCount", 14, &win::BITMAPINFOHEADER::biBitCount),
    layout::u32("biCompression", 16, &win::BITMAPINFOHEADER::biCompression),
    layout::u32("biSizeImage", 20, &win::BITMAPINFOHEADER::biSizeImage),
    layout::s32("biXPelsPerMeter", 24, &win::BITMAPINFOHEADER::biXPelsPerMeter),
    layout::s32("biYPelsPerMeter", 28, &win::BITMAPINFOHEADER::biYPelsPerMeter),
    layout::u32("biClrUsed", 32, &win::BITMAPINFOHEADER::biClrUsed),
    layout::u32("biClrImportant", 36, &win::BITMAPINFOHEADER::biClrImportant));
// dib_from_bitmap: leave out the bottom row; any other bit asks for run-length encoding.
constexpr int DIB_DROP_BOTTOM_ROW = 0x8000;

// The header fields of stored bytes (at least 40); 0 when there are fewer.
int dib_read_header(const uint8_t* data, size_t size, win::BITMAPINFOHEADER* out);
void dib_write_header(const win::BITMAPINFOHEADER* header, uint8_t* out);

int dib_get_color_count(const win::BITMAPINFOHEADER* header);
int dib_get_color_table_size(const win::BITMAPINFOHEADER* header);
void dib_color_to_quad(win::COLORREF color, win::RGBQUAD* out);
uint32_t dib_get_image_size(const win::BITMAPINFOHEADER* header);
// The bytes the bits of a header occupy as a decoder reads them: the rows of an
// uncompressed image, the image size of a run-length one; 0 when the header is unusable
// (no width or height, or a compression that does not fit the bit count).
uint64_t dib_bits_needed(const win::BITMAPINFOHEADER* header);

// Stretches the source rect (cut to the image) of a packed bitmap onto the destination
// rect. 1 when it drew or the destination is not visible; 0 on failure, for no bitmap
// or for a block too short for what its header says.
int dib_draw(win::HDC dc, MemHandle packed, const win::RECT* source, const win::RECT* destination, win::DWORD rop);
// A packed bitmap of a device bitmap at 1, 4, 8 or 24 bits (0: the bitmap's own depth),
// run-length encoded at 4 and 8 bits when the flags ask for it, the colours matched
// through the palette (none: the default palette). None on failure.
MemHandle dib_from_bitmap(win::HBITMAP bitmap, int flags, int bits_per_pixel, win::HPALETTE palette);
// A LOGPALETTE block (version 0x300, n entries, flags 0) of n stored colour entries
// (blue, green, red, 0).
MemHandle dib_palette_block(const uint8_t* table, int n);
win::HPALETTE dib_palette_from_block(MemHandle block);
// The palette of a packed bitmap's colour table; none without one.
win::HPALETTE dib_create_palette(const uint8_t* packed, size_t size);
