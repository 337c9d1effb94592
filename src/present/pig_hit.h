// Hit testing of display lists: whether a click touches what a bitmap element paints,
// by its ink mode, through its hit mask, its mask or its image.
#pragma once

#include "platform/win.h"
#include "present/pig.h"
#include "present/pig_bits.h"

// A bitmap element as hit testing sees it. An element held in the stream (101) has no
// hit mask; one held in a record (96) may have one, with its frame.
struct PigHitBitmap {
    int in_record;  // element 96
    int loaded;     // the image could be had (a record that cannot be loaded is hit)
    PigBitmap image;
    int has_mask;
    PigBitmap mask;
    int has_hit_mask;
    PigBitmap hit_mask;
    win::RECT hit_frame;
    win::RECT source;
    win::RECT destination;
};

// 13 when the point (x, y) with its hit rect touches what the element paints with this
// ink, else 0. `table` holds the walk's colours (`table_count` entries of blue, green,
// red, 0), or none.
int pig_hit_bitmap(const PigHitBitmap* element, int ink, int x, int y, const win::RECT* hit, const uint8_t* table,
                   int table_count);

// Walks the stream with the hit table: 13 when something it paints is hit at (x, y)
// (stream coordinates) with the hit rect, 0 when nothing is, else the stream's failure
// (2 without a stream) or a handler's (4 no memory). Text is never hit while
// `ignore_text` is set; pies, arcs and attributes never are.
int32_t pig_hit_test(MemHandle stream, int slot, int x, int y, const win::RECT* hit, int ignore_text);
