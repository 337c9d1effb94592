// Reading the bits of display-list bitmaps: the pixels of uncompressed and run-length
// images (RLE8, RLE4 and the player's two 1-bit layouts) within bounds, the pixel hit
// test of an area, and the expansion of the 1-bit layouts to plain bits for drawing.
//
// The 1-bit layouts follow the grammar of RLE4 (compression 3) and RLE8 (compression 4)
// with a count unit of 4 and 8 pixels: a nibble, or a byte, holds that many pixels, high
// bit first. A delta's column step counts units too.
#pragma once

#include "base/mem.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t PIG_MONO_RLE4 = 3, PIG_MONO_RLE8 = 4;

// Answers of the pixel test: a pixel that is not white was found; none was; the bits
// could not be read (an encoding it does not know, damaged runs, no colours), which the
// callers count as a hit.
constexpr int PIG_HIT = 13, PIG_MISS = 0, PIG_UNREADABLE = 11;

struct PigBitmap {
    win::BITMAPINFOHEADER header;
    const uint8_t* bits;  // after the header (and any table) in the caller's bytes
    size_t bits_size;     // bytes of bits available
};

// The bitmap at `data` (its 40-byte header first) whose bits begin `bits_offset` bytes
// after the header's start; 0 when the header or the offset do not fit in `size`.
int pig_bitmap_at(const uint8_t* data, size_t size, size_t bits_offset, PigBitmap* out);

// Tests the pixels of `area` (image coordinates, rows from the top, already clipped or
// not) for a colour that is not white. A mask reads bit 1 as black (a hit). An image of
// 1, 4 or 8 bits reads its colours from `table` (`table_count` entries of blue, green,
// red, 0); without a table it is unreadable.
int pig_hit_pixels(const PigBitmap* bitmap, int is_mask, const uint8_t* table, int table_count, const win::RECT* area);

// A display-list bitmap (header and bits, no table) of plain 1-bit rows made from one in
// a 1-bit run-length layout; none for another compression, damaged data or no memory.
MemHandle pig_expand_mono(const PigBitmap* bitmap);
