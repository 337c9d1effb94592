// Reading the bits of display-list bitmaps.
#include "present/pig_bits.h"

#include "base/bytes.h"
#include "present/dib.h"

#include <algorithm>
#include <cstring>

using namespace win;

namespace {

// The hit test counts this colour as background and any other as a hit. A mask bit of 0 is mapped
// to it, so masks and images go through the same comparison.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// How a walk ended: at its regular end, because put asked to stop, or on malformed runs. After a
// stop the rest of the data has not been looked at, so damage behind it goes unnoticed.
enum class Walked { done, stopped, damaged };

// Pixels per count unit and whether two units share a byte, by compression.
bool rle_layout(uint32_t compression, int* per_unit, bool* nibbles) {
    // The numbers 3 and 4 have other meanings in ordinary DIBs (BI_BITFIELDS and BI_JPEG), so this
    // reading holds for display-list bitmaps alone.
    switch (compression) {
    case BI_RLE8: *per_unit = 1, *nibbles = false; return true;
    case BI_RLE4: *per_unit = 1, *nibbles = true; return true;
    case PIG_MONO_RLE4: *per_unit = 4, *nibbles = true; return true;
    case PIG_MONO_RLE8: *per_unit = 8, *nibbles = false; return true;
    default: return false;
    }
}

// Walks run-length bits from the bottom row up, handing every pixel to put(x, row from
// the bottom, value): a colour index, or a bit of the 1-bit layouts. put answers true to
// stop. The walk ends at the end-of-bitmap mark, past the last row, or above
// `last_row`; a run past the end of its row or of the data is damage.
template <class Put>
Walked rle_walk(const PigBitmap& b, int last_row, Put&& put) {
    int per = 1;
    bool nibbles = false;
    if (!rle_layout(b.header.biCompression, &per, &nibbles)) return Walked::damaged;
    const int width = b.header.biWidth, height = b.header.biHeight;
    // Rounded up so that a partly used last unit counts: 10 pixels at 4 per unit give 3 units, and
    // emit drops pixels 10 and 11.
    const int units_per_row = (width + per - 1) / per;
    const uint8_t* p = b.bits;
    const size_t n = b.bits_size;
    size_t i = 0;
    int x = 0, y = 0;  // x in units
    // Spreads one unit over its pixels, high bit first: with 4 pixels per unit, 0xA becomes 1, 0,
    // 1, 0. It takes y by reference and so follows the row the loop is on. True means that put
    // wants to stop.
    auto emit = [&](int unit, uint32_t u) {
        if (per == 1) return put(unit, y, u);
        for (int j = 0; j < per; ++j) {
            int px = unit * per + j;
            if (px >= width) break;
            if (put(px, y, (u >> (per - 1 - j)) & 1)) return true;
        }
        return false;
    };
    while (y < height && y <= last_row) {
        // Every operation starts with two bytes. Data that runs out before the end mark or the
        // last wanted row is damage.
        if (i + 2 > n) return Walked::damaged;
        uint8_t a = p[i], c = p[i + 1];
        i += 2;
        if (a > 0) {
            // Checked before any pixel is handed out, so put can rely on x lying inside the row. A
            // run does not wrap into the next row.
            if (x + a > units_per_row) return Walked::damaged;
            for (int k = 0; k < a; ++k) {
                // A nibble run alternates the two halves of its byte, the high one first: a count
                // of 3 with 0x5A gives 5, A, 5.
                uint32_t u = nibbles ? ((k & 1) ? (c & 0x0F) : (c >> 4)) : c;
                if (emit(x + k, u)) return Walked::stopped;
            }
            x += a;
        } else if (c == 0) {
            // Pixels left over in the row are not reported to put; the callers see them as
            // untouched.
            x = 0;
            ++y;
        } else if (c == 1) {
            return Walked::done;
        } else if (c == 2) {
            // A jump right and up, in units and rows. The skipped pixels are not reported either.
            // Landing exactly on the row's end is allowed, and a y past the last row ends the
            // loop.
            if (i + 2 > n) return Walked::damaged;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (x > units_per_row) return Walked::damaged;
        } else {
            // A literal of c units, padded to an even number of bytes: 5 nibbles take 3 bytes and
            // are stored in 4.
            size_t bytes = nibbles ? (static_cast<size_t>(c) + 1) / 2 : c;
            size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (i + bytes > n || x + c > units_per_row) return Walked::damaged;
            for (int k = 0; k < c; ++k) {
                uint32_t u = nibbles ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k];
                if (emit(x + k, u)) return Walked::stopped;
            }
            x += c;
            // The bounds check above covers the bytes without their padding, so a final pad byte
            // may be absent. The limit keeps i at or below n, which the unsigned n - i depends on.
            i += std::min(padded, n - i);
        }
    }
    return Walked::done;
}

// Bytes per row, rounded up to four as DIB rows are: 33 pixels of 1 bit take 8 bytes.
size_t stride_of(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

} // namespace

// The result points into the caller's bytes, which must stay locked while it is used. On 0 the
// bits fields are not set.
int pig_bitmap_at(const uint8_t* data, size_t size, size_t bits_offset, PigBitmap* out) {
    if (!data || !dib_read_header(data, size, &out->header) || bits_offset > size) return 0;
    const BITMAPINFOHEADER& h = out->header;
    // Negative heights, which mark top-down DIBs, are refused, so the readers may take row 0 as
    // the bottom one. The area limit is 16,777,216 pixels: 4096 x 4096 passes, 4097 x 4096 does
    // not.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > 32767 || h.biHeight > 32767 ||
        static_cast<int64_t>(h.biWidth) * h.biHeight > (16 << 20))
        return 0;
    out->bits = data + bits_offset;
    out->bits_size = size - bits_offset;
    return 1;
}

int pig_hit_pixels(const PigBitmap* b, int is_mask, const uint8_t* table, int table_count, const RECT* area) {
    const BITMAPINFOHEADER& h = b->header;
    const int width = h.biWidth, height = h.biHeight, bits = h.biBitCount;
    RECT r{std::max<LONG>(area->left, 0), std::max<LONG>(area->top, 0), std::min<LONG>(area->right, width),
           std::min<LONG>(area->bottom, height)};
    // An empty area is a miss before the encoding is looked at, even for bits that could not be
    // read.
    if (r.left >= r.right || r.top >= r.bottom) return PIG_MISS;
    if (is_mask && bits != 1) return PIG_UNREADABLE;
    if (!is_mask && bits != 1 && bits != 4 && bits != 8 && bits != 24) return PIG_UNREADABLE;
    if (!is_mask && bits <= 8 && (!table || table_count <= 0)) return PIG_UNREADABLE;
    bool bad_index = false;
    // An index beyond the table raises bad_index, and its colour means nothing; each caller has to
    // test the flag before it trusts the answer.
    auto colour = [&](uint32_t v) -> COLORREF {
        if (is_mask) return v & 1 ? RGB(0, 0, 0) : kWhite;
        if (static_cast<int>(v) >= table_count) {
            bad_index = true;
            return 0;
        }
        const uint8_t* e = table + 4 * v;
        return RGB(e[2], e[1], e[0]);
    };
    if (h.biCompression == BI_RGB) {
        size_t stride = stride_of(width, bits);
        // The whole image must be present, even when the area touches just a few rows.
        if (stride * static_cast<size_t>(height) > b->bits_size) return PIG_UNREADABLE;
        for (int ty = r.top; ty < r.bottom; ++ty) {
            // Rows are stored from the bottom up: in an image 10 high, row 0 from the top is
            // stored row 9.
            const uint8_t* row = b->bits + stride * static_cast<size_t>(height - 1 - ty);
            for (int x = r.left; x < r.right; ++x) {
                COLORREF c;
                if (bits == 24) c = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                else if (bits == 8) c = colour(row[x]);
                else if (bits == 4) c = colour(x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
                else c = colour((row[x >> 3] >> (7 - (x & 7))) & 1);
                if (bad_index) return PIG_UNREADABLE;
                if (c != kWhite) return PIG_HIT;
            }
        }
        return PIG_MISS;
    }
    bool mono_layout = h.biCompression == PIG_MONO_RLE4 || h.biCompression == PIG_MONO_RLE8;
    // The compression must agree with the depth, since the walk hands out values by compression
    // alone.
    bool fits = (h.biCompression == BI_RLE8 && bits == 8) || (h.biCompression == BI_RLE4 && bits == 4) ||
                (mono_layout && bits == 1);
    if (!fits) return PIG_UNREADABLE;
    bool hit = false;
    // Rows above the area need no decoding: with height 10 and top 2 the walk ends after row 7
    // from the bottom.
    int last_row = height - 1 - r.top;
    Walked w = rle_walk(*b, last_row, [&](int x, int y, uint32_t v) {
        int ty = height - 1 - y;
        // Pixels outside the area are passed over before the colour lookup, so a bad index there
        // does no harm.
        if (x < r.left || x >= r.right || ty < r.top || ty >= r.bottom) return false;
        COLORREF c = colour(v);
        if (bad_index || c != kWhite) {
            hit = true;
            return true;
        }
        return false;
    });
    // Tested before hit, because a bad index also sets hit in order to end the walk.
    if (w == Walked::damaged || bad_index) return PIG_UNREADABLE;
    return hit ? PIG_HIT : PIG_MISS;
}

// The caller owns the block. The size arithmetic relies on the limits that pig_bitmap_at has
// checked.
MemHandle pig_expand_mono(const PigBitmap* b) {
    const BITMAPINFOHEADER& h = b->header;
    if (h.biBitCount != 1 || (h.biCompression != PIG_MONO_RLE4 && h.biCompression != PIG_MONO_RLE8)) return nullptr;
    size_t stride = stride_of(h.biWidth, 1);
    size_t image = stride * static_cast<size_t>(h.biHeight);
    // GHND zeroes the block, so the walk sets just the 1 bits, and pixels that the runs skip stay
    // 0.
    MemHandle block = mem_new_block(static_cast<uint32_t>(DIB_HEADER_SIZE + image), GHND);
    uint8_t* out = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!out) {
        mem_free(block);
        return nullptr;
    }
    uint8_t* bits = out + DIB_HEADER_SIZE;
    Walked w = rle_walk(*b, h.biHeight - 1, [&](int x, int y, uint32_t v) {
        // The walk's y counts from the bottom, as plain DIB rows do, so no flip is needed. Pixel
        // 10 is bit 0x20 of byte 1.
        if (v) bits[stride * static_cast<size_t>(y) + static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return false;
    });
    BITMAPINFOHEADER plain = h;
    plain.biSize = DIB_HEADER_SIZE;
    plain.biCompression = BI_RGB;
    plain.biSizeImage = static_cast<DWORD>(image);
    dib_write_header(&plain, out);
    GlobalUnlock(block);
    if (w == Walked::damaged) {
        mem_free(block);
        return nullptr;
    }
    return block;
}
