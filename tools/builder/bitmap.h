// The builder's bitmap encoder: turns pictures (PNG files or tables of pixels) into the
// bitmap forms the player reads: packed bitmaps with their colour table, display-list
// bitmaps whose bits follow the header directly, at 1, 4, 8 and 24 bits, uncompressed or
// run-length encoded (RLE4, RLE8, and the player's two 1-bit layouts), and 1-bit masks.
// It is written apart from the player's decoders so that the two check each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

// A picture: 0x00RRGGBB values, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// Compression codes of the bitmap header.
constexpr uint32_t BITMAP_RGB = 0, BITMAP_RLE8 = 1, BITMAP_RLE4 = 2;
// The player's 1-bit run-length layouts: RLE4 grammar with a nibble of 4 pixels per
// count unit (3), RLE8 grammar with a byte of 8 pixels per count unit (4).
constexpr uint32_t BITMAP_MONO_RLE4 = 3, BITMAP_MONO_RLE8 = 4;

struct BitmapFormat {
    int bits = 24;                  // 1, 4, 8 or 24
    uint32_t compression = BITMAP_RGB;
    // The colour table of 1, 4 and 8 bits: every colour of the picture must be in it.
    // Empty: the picture's colours in the order met.
    std::vector<uint32_t> table;
};

struct EncodedBitmap {
    std::vector<uint8_t> header;  // 40 bytes
    std::vector<uint32_t> table;  // 0x00RRGGBB, the entries stored (none at 24 bits)
    std::vector<uint8_t> bits;
    // Header, colour table (blue, green, red, 0) and bits: a packed bitmap.
    std::vector<uint8_t> packed() const;
    // Header and bits: a bitmap of a display list, its colours given by the list.
    std::vector<uint8_t> bare() const;
    // The colour table as stored (blue, green, red, 0).
    std::vector<uint8_t> table_bytes() const;
};

// Reads a PNG file as a picture; false with a message when it cannot.
bool read_png_picture(const std::string& path, Pixels* out, std::string* error);

// Encodes a picture; false with a message for a format that does not fit (a depth or
// compression it cannot take, a colour missing from the table, too many colours).
bool encode_bitmap(const Pixels& picture, const BitmapFormat& format, EncodedBitmap* out, std::string* error);

// A 1-bit mask: 1 where `opaque` is non-zero (drawn, hit), 0 elsewhere; stored with the
// two-entry table black, white. `opaque` holds width x height values, top row first.
// Compression BITMAP_RGB, BITMAP_MONO_RLE4 or BITMAP_MONO_RLE8.
bool encode_mask(int width, int height, const std::vector<uint8_t>& opaque, uint32_t compression, EncodedBitmap* out,
                 std::string* error);
// The opaque pixels of a picture: those that are not the key colour.
std::vector<uint8_t> opaque_where_not(const Pixels& picture, uint32_t key);

} // namespace builder
