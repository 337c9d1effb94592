// The builder's display-graphics writer: makes the PigStream of a display from shapes,
// pens, fills, inks, colour tables, palette maps and bitmaps. It is written apart from the
// player's reader (src/present/pig.cpp) so that the two check each other; lengths and
// layouts come from the element tables of the format, field by field, little endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct PigRect {
    int16_t left, top, right, bottom;
};
struct PigPoint {
    int16_t x, y;
};
struct PigRgb {
    uint8_t red, green, blue;
};

// A device-independent bitmap as the stream holds it: a 40-byte BITMAPINFOHEADER followed
// directly by its bits (the colours come from the stream's colour table).
struct PigDib {
    std::vector<uint8_t> bytes;
};
// An uncompressed bottom-up DIB of 1, 4, 8 or 24 bits per pixel from rows of pixel values
// (palette indices, or 0xRRGGBB at 24 bits), top row first.
PigDib pig_make_dib(int bits_per_pixel, const std::vector<std::vector<uint32_t>>& rows);

// A stream under construction: the header is written by pig_finish.
struct PigWriter {
    std::vector<uint8_t> body;  // the elements after the header
    int32_t elements = 0;       // without the header
    bool has_bounds = false;
    PigRect bounds{0, 0, 0, 0};
};

// Attributes.
void pig_fill(PigWriter* w, bool on);
void pig_fill_color(PigWriter* w, PigRgb color);
void pig_fill_bk_color(PigWriter* w, PigRgb color);
void pig_fill_pattern(PigWriter* w, const uint8_t pattern[8]);
void pig_pen(PigWriter* w, bool on);
void pig_pen_size(PigWriter* w, int16_t width, int16_t height);
void pig_pen_color(PigWriter* w, PigRgb color);
void pig_pen_bk_color(PigWriter* w, PigRgb color);
void pig_pen_pattern(PigWriter* w, const uint8_t pattern[8]);
// 0 none, 1 at the start, 2 at the end, 3 both.
void pig_arrows(PigWriter* w, uint8_t arrows);
void pig_ink(PigWriter* w, uint8_t ink);
void pig_options(PigWriter* w, uint8_t options);
void pig_group_begin(PigWriter* w);
void pig_group_end(PigWriter* w);
void pig_comment(PigWriter* w, const std::string& text);
// Colour table for the bitmaps that follow: entries as red, green, blue (at most 256).
void pig_color_table(PigWriter* w, const std::vector<PigRgb>& colors);
// Palette map: palette index i for colour-table entry i, for the palette of that checksum.
void pig_palette_map(PigWriter* w, uint32_t palette_checksum, const std::vector<uint8_t>& indexes);

// Shapes; each grows the stream's bounds.
void pig_rect(PigWriter* w, PigRect r);
void pig_oval(PigWriter* w, PigRect r);
void pig_round_rect(PigWriter* w, PigRect r, int16_t corner_width, int16_t corner_height);
void pig_line(PigWriter* w, PigPoint from, PigPoint to);
void pig_pie(PigWriter* w, PigRect ellipse, PigPoint start, PigPoint end);
void pig_arc(PigWriter* w, PigRect ellipse, PigPoint start, PigPoint end);
void pig_polygon(PigWriter* w, const std::vector<PigPoint>& points);

// Element 101: the bitmap (and an optional 1-bit mask with its two-entry colour table)
// inside the stream.
void pig_bitmap(PigWriter* w, PigRect source, PigRect destination, const PigDib& image, const PigDib* mask);
// Element 96: the bitmap in record `record_number` of the same file. The record's bytes
// (image, then the mask when given) are answered for the caller to store.
std::vector<uint8_t> pig_bitmap_record(PigWriter* w, uint16_t record_number, PigRect source, PigRect destination,
                                       const PigDib& image, const PigDib* mask);

// Element 152: an embedded text at the rect with its packed text.
void pig_text(PigWriter* w, PigRect r, const std::vector<uint8_t>& packed);

// Element 153: an embedded OLE object at the rect with its object block.
void pig_ole(PigWriter* w, PigRect r, const std::vector<uint8_t>& block);

// Any element as given (opcode and data), for streams the writer has no call for.
void pig_raw(PigWriter* w, const std::vector<uint8_t>& element);

// The whole stream: header, then the elements.
std::vector<uint8_t> pig_finish(const PigWriter& w);

// The checksum of a stored LOGPALETTE (u16 version, u16 count, entries r, g, b, flags).
uint32_t pig_palette_checksum(const std::vector<uint8_t>& logpalette);

} // namespace builder
