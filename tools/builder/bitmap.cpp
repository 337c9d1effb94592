// The builder's bitmap encoder.
#include "builder/bitmap.h"

#include "base/bytes.h"

#include <png.h>

#include <algorithm>
#include <unordered_map>

namespace builder {

namespace {

// Lays out the 40-byte BITMAPINFOHEADER, little-endian. The vector starts as zeros, so the fields
// not set here (bytes 24 to 31, the resolution) stay 0. The height goes in positive, which in this
// format means that the bottom row comes first; the encoders below order their rows to match.
std::vector<uint8_t> make_header(int width, int height, int bits, uint32_t compression, uint32_t size_image,
                                 uint32_t colours) {
    std::vector<uint8_t> h(40, 0);
    put_le32(h.data(), 40);
    put_le32(h.data() + 4, static_cast<uint32_t>(width));
    put_le32(h.data() + 8, static_cast<uint32_t>(height));
    put_le16(h.data() + 12, 1);
    put_le16(h.data() + 14, static_cast<uint16_t>(bits));
    put_le32(h.data() + 16, compression);
    put_le32(h.data() + 20, size_image);
    // The number of table entries stored, written both as colours used and as colours important.
    // At 24 bits the caller passes 0, since no table follows.
    put_le32(h.data() + 32, colours);
    put_le32(h.data() + 36, colours);
    return h;
}

// Run-length encoding of one row of units (colour indices, or groups of 1-bit pixels).
// With `four` two units share a byte: a run's byte holds the unit in both nibbles, and
// absolute data is packed high nibble first.
void encode_row(std::vector<uint8_t>& out, const std::vector<uint8_t>& units, bool four) {
    // Each pass of the loop below writes at least one unit and moves i past what it wrote, so the
    // row is covered exactly once.
    size_t n = units.size(), i = 0;
    // Length of the run of equal units that starts at `at`, at least 1. It stops at 255 because
    // the count is stored in one byte: 300 equal units come out as a run of 255 and then one of
    // 45.
    auto run_at = [&](size_t at) {
        size_t r = 1;
        while (at + r < n && r < 255 && units[at + r] == units[at]) ++r;
        return r;
    };
    auto pair = [&](uint8_t v) { return four ? static_cast<uint8_t>((v << 4) | v) : v; };
    while (i < n) {
        size_t r = run_at(i);
        // A run is written as count and value. The last one or two units of a row also go this
        // way, because an absolute block cannot be that short.
        if (r >= 3 || n - i < 3) {
            out.push_back(static_cast<uint8_t>(r));
            out.push_back(pair(units[i]));
            i += r;
            continue;
        }
        // Units up to the next run of three, written as they are.
        size_t len = 0;
        while (i + len < n && len < 255 && run_at(i + len) < 3) ++len;
        // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a move, so
        // an absolute block needs at least 3 units. Shorter stretches become runs of one: 1 2 4 4
        // 4 gives the pairs (1,1) (1,2) (3,4).
        if (len < 3) {
            for (size_t k = 0; k < len; ++k) {
                out.push_back(1);
                out.push_back(pair(units[i + k]));
            }
            i += len;
            continue;
        }
        // Absolute block: a zero, the count of units (not of bytes), then the units themselves. In
        // bytes, 1 2 3 4 4 4 becomes 0 3 1 2 3 0 and then the run 3 4.
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(len));
        size_t start = out.size();
        if (four) {
            // Two units fill a byte; when the count is odd, the low nibble of the last byte is 0.
            for (size_t k = 0; k < len; k += 2)
                out.push_back(static_cast<uint8_t>((units[i + k] << 4) | (k + 1 < len ? units[i + k + 1] : 0)));
        } else {
            out.insert(out.end(), units.begin() + static_cast<ptrdiff_t>(i),
                       units.begin() + static_cast<ptrdiff_t>(i + len));
        }
        // Absolute data is padded to an even number of bytes, and the count does not include the
        // pad. Five 4-bit units take 3 bytes and one pad byte; without it a decoder would read the
        // next pair one byte off.
        if ((out.size() - start) % 2) out.push_back(0);
        i += len;
    }
}

// Rows of units, bottom row first, encoded with end-of-line and end-of-bitmap marks.
std::vector<uint8_t> encode_rows(const std::vector<std::vector<uint8_t>>& rows_bottom_up, bool four) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < rows_bottom_up.size(); ++r) {
        encode_row(out, rows_bottom_up[r], four);
        out.push_back(0);
        // Every row ends with 0 0 except the last, which ends with 0 1 alone. No rows at all would
        // give no end mark, but both encoders refuse a height of 0 before they get here.
        out.push_back(r + 1 < rows_bottom_up.size() ? 0 : 1);
    }
    return out;
}

// Uncompressed rows, bottom row first, each padded to 4 bytes.
std::vector<uint8_t> pack_rows(const std::vector<std::vector<uint8_t>>& index_rows, int width, int bits) {
    // Rounds the row up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2
    // words, so 8 bytes.
    size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& row : index_rows) {
        std::vector<uint8_t> packed(stride, 0);
        for (int x = 0; x < width; ++x) {
            uint8_t v = row[static_cast<size_t>(x)];
            // The leftmost pixel takes the highest bits of its byte. At 1 bit, pixel 10 lands in
            // byte 1 shifted by 5; at 4 bits, even pixels take the high nibble. The values are
            // ORed in, which relies on the zeroed row and on indices that fit the depth.
            if (bits == 1) packed[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
            else if (bits == 4) packed[static_cast<size_t>(x) / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
            else packed[static_cast<size_t>(x)] = v;
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Groups a row of 1-bit values into units of `per` pixels, high bit first.
std::vector<uint8_t> group_bits(const std::vector<uint8_t>& row, int per) {
    // The unit count is rounded up, and missing pixels of the last unit stay 0 in its low bits.
    // With `per` 4, the row 1 0 1 1 0 1 gives the units 11 (1011) and 4 (0100).
    std::vector<uint8_t> units((row.size() + static_cast<size_t>(per) - 1) / static_cast<size_t>(per), 0);
    for (size_t x = 0; x < row.size(); ++x)
        if (row[x] & 1) units[x / static_cast<size_t>(per)] |= static_cast<uint8_t>(1 << (per - 1 - static_cast<int>(x) % per));
    return units;
}

// The bits of rows of indices (bottom row first) at a depth and compression.
bool encode_indices(const std::vector<std::vector<uint8_t>>& rows, int width, int bits, uint32_t compression,
                    std::vector<uint8_t>* out, std::string* error) {
    // A compression that does not fit the depth breaks out of the switch to the shared error
    // below, and *out is then left as it was.
    switch (compression) {
    case BITMAP_RGB: *out = pack_rows(rows, width, bits); return true;
    case BITMAP_RLE8:
        if (bits != 8) break;
        *out = encode_rows(rows, false);
        return true;
    case BITMAP_RLE4:
        if (bits != 4) break;
        *out = encode_rows(rows, true);
        return true;
    case BITMAP_MONO_RLE4:
    case BITMAP_MONO_RLE8: {
        if (bits != 1) break;
        bool four = compression == BITMAP_MONO_RLE4;
        std::vector<std::vector<uint8_t>> units;
        // Four pixels make a unit that fits a nibble, eight make a full byte. Counts in the
        // encoded rows are therefore counts of units, not of pixels.
        for (const auto& row : rows) units.push_back(group_bits(row, four ? 4 : 8));
        *out = encode_rows(units, four);
        return true;
    }
    default: break;
    }
    if (error) *error = "compression " + std::to_string(compression) + " does not take " + std::to_string(bits) + " bits";
    return false;
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

} // namespace

// Stores each colour as blue, green, red and a zero: 0x112233 becomes 33 22 11 00. Anything in the
// top byte of an entry is dropped.
std::vector<uint8_t> EncodedBitmap::table_bytes() const {
    std::vector<uint8_t> out;
    for (uint32_t c : table) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> EncodedBitmap::packed() const {
    std::vector<uint8_t> out = header;
    std::vector<uint8_t> t = table_bytes();
    out.insert(out.end(), t.begin(), t.end());
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// Leaves the table out even though the header still counts its entries. At 24 bits the table is
// empty, so this gives the same bytes as packed().
std::vector<uint8_t> EncodedBitmap::bare() const {
    std::vector<uint8_t> out = header;
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// Uses libpng's simplified read in its two steps: the first fills in the size, the second decodes
// into a buffer sized from it. *out is written only after both succeed, so a failed read leaves it
// alone.
bool read_png_picture(const std::string& path, Pixels* out, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return fail(error, "cannot read the PNG file " + path + ": " + image.message);
    // Read with its alpha and drop it, so that a transparent pixel keeps its colour
    // rather than being composed onto black.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        // The message lives inside `image`, so it is copied before the image is released.
        std::string reason = image.message;
        png_image_free(&image);
        return fail(error, "cannot read the PNG file " + path + ": " + reason);
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.clear();
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        out->rgb.push_back((uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2]);
    return true;
}

// Takes the 24-bit path directly, or builds a colour table and index rows for the lower depths and
// hands them to encode_indices. Failures of the first two checks leave *out untouched; later ones
// leave it cleared.
bool encode_bitmap(const Pixels& picture, const BitmapFormat& format, EncodedBitmap* out, std::string* error) {
    int w = picture.width, h = picture.height, bits = format.bits;
    if (w <= 0 || h <= 0 || picture.rgb.size() != static_cast<size_t>(w) * h)
        return fail(error, "the picture has no pixels or the wrong number of them");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return fail(error, "depth " + std::to_string(bits) + " is not written");
    *out = EncodedBitmap{};
    if (bits == 24) {
        if (format.compression != BITMAP_RGB) return fail(error, "24-bit bitmaps are stored uncompressed");
        // Three bytes a pixel, rounded up to a multiple of 4: a width of 5 needs 15 bytes and gets
        // 16. The spare bytes keep the zeros of assign.
        size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        out->bits.assign(stride * static_cast<size_t>(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Output row y takes picture row h - 1 - y, which puts the bottom row first.
                uint32_t c = picture.at(x, h - 1 - y);
                uint8_t* p = &out->bits[stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x)];
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
            }
        out->header = make_header(w, h, 24, BITMAP_RGB, static_cast<uint32_t>(out->bits.size()), 0);
        return true;
    }
    size_t room = static_cast<size_t>(1) << bits;
    std::vector<uint32_t> table = format.table;
    std::unordered_map<uint32_t, uint8_t> index;
    // Filled from the back so that the lowest entry wins when a colour is repeated: red, blue, red
    // maps red to 0. The top byte is masked off here and in the lookup below, so it never affects
    // a match.
    for (size_t i = table.size(); i-- > 0;) index[table[i] & 0xFFFFFF] = static_cast<uint8_t>(i);
    if (table.size() > room) return fail(error, "the colour table is larger than the depth allows");
    std::vector<std::vector<uint8_t>> rows;
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            uint32_t c = picture.at(x, y) & 0xFFFFFF;
            auto it = index.find(c);
            if (it == index.end()) {
                // A table given by the caller is fixed, so a missing colour fails. Otherwise the
                // table grows up to 2, 16 or 256 entries. The scan starts at the bottom left, so
                // the colour of that pixel becomes entry 0.
                if (!format.table.empty() || table.size() == room)
                    return fail(error, "a colour of the picture is not in the colour table");
                // The size before the push is the index of the new colour, so this must come
                // before push_back.
                it = index.emplace(c, static_cast<uint8_t>(table.size())).first;
                table.push_back(c);
            }
            row[static_cast<size_t>(x)] = it->second;
        }
        rows.push_back(std::move(row));
    }
    if (!encode_indices(rows, w, bits, format.compression, &out->bits, error)) return false;
    out->table = table;
    out->header = make_header(w, h, bits, format.compression, static_cast<uint32_t>(out->bits.size()),
                              static_cast<uint32_t>(table.size()));
    return true;
}

bool encode_mask(int width, int height, const std::vector<uint8_t>& opaque, uint32_t compression, EncodedBitmap* out,
                 std::string* error) {
    if (width <= 0 || height <= 0 || opaque.size() != static_cast<size_t>(width) * height)
        return fail(error, "the mask has no pixels or the wrong number of them");
    if (compression != BITMAP_RGB && compression != BITMAP_MONO_RLE4 && compression != BITMAP_MONO_RLE8)
        return fail(error, "a mask is stored uncompressed or in a 1-bit run-length layout");
    std::vector<std::vector<uint8_t>> rows;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        // Turns any non-zero value into 1. The packing looks only at the lowest bit, so a 2 passed
        // through unchanged would count as 0.
        for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = opaque[static_cast<size_t>(y) * width + x] ? 1 : 0;
        rows.push_back(std::move(row));
    }
    *out = EncodedBitmap{};
    if (!encode_indices(rows, width, 1, compression, &out->bits, error)) return false;
    out->table = {0x000000, 0xFFFFFF};
    out->header = make_header(width, height, 1, compression, static_cast<uint32_t>(out->bits.size()), 2);
    return true;
}

// Keeps the order of the picture's pixels, so the result can go to encode_mask with the same width
// and height. Only the low 24 bits are compared.
std::vector<uint8_t> opaque_where_not(const Pixels& picture, uint32_t key) {
    std::vector<uint8_t> out;
    for (uint32_t c : picture.rgb) out.push_back((c & 0xFFFFFF) != (key & 0xFFFFFF));
    return out;
}

} // namespace builder
