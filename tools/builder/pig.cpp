/*
 * Builds a display-graphics stream in memory, one element after another in call order. Each
 * drawing or attribute call encodes an opcode and its fields into a temporary vector and hands it
 * to add, which appends it to the writer's body and counts it. Calls that place something on the
 * display also widen the writer's shared bounds through grow. pig_finish comes last, because the
 * header it puts in front needs the final count, size and bounds. pig_make_dib prepares the
 * bitmaps apart from any writer, and pig_palette_checksum computes the number that pig_palette_map
 * stores.
 */
#include "builder/pig.h"

#include "base/bytes.h"
#include "builder/append.h"

#include <algorithm>
#include <cstring>

namespace builder {

namespace {

// Writes 8 bytes in the order left, top, right, bottom. The casts keep the two's complement bits,
// so a coordinate of -1 is stored as FF FF.
void rect(std::vector<uint8_t>& v, PigRect r) {
    append_le16(v, static_cast<uint16_t>(r.left));
    append_le16(v, static_cast<uint16_t>(r.top));
    append_le16(v, static_cast<uint16_t>(r.right));
    append_le16(v, static_cast<uint16_t>(r.bottom));
}
void point(std::vector<uint8_t>& v, PigPoint p) {
    append_le16(v, static_cast<uint16_t>(p.x));
    append_le16(v, static_cast<uint16_t>(p.y));
}

// The one place where body and elements change, so the two stay in step. pig_finish writes the
// count into the header, so bytes put into body by another way would make it wrong.
void add(PigWriter* w, const std::vector<uint8_t>& element) {
    w->body.insert(w->body.end(), element.begin(), element.end());
    ++w->elements;
}

// Widens the bounds to take in r. Pen width plays no part in it: only the coordinates given count.
void grow(PigWriter* w, PigRect r) {
    // Puts the corners in order first, since a line may run right to left or upwards: from (50,
    // 10) to (20, 40) becomes 20, 10, 50, 40.
    PigRect n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
    // The first rect replaces the initial zeros. Merging with them would pull the bounds to the
    // origin, so that a lone shape at 100, 100, 200, 200 would give 0, 0, 200, 200.
    if (!w->has_bounds) {
        w->bounds = n;
        w->has_bounds = true;
        return;
    }
    w->bounds.left = std::min(w->bounds.left, n.left);
    w->bounds.top = std::min(w->bounds.top, n.top);
    w->bounds.right = std::max(w->bounds.right, n.right);
    w->bounds.bottom = std::max(w->bounds.bottom, n.bottom);
}

void simple(PigWriter* w, uint16_t opcode) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    add(w, e);
}

void byte_element(PigWriter* w, uint16_t opcode, uint8_t value) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    e.push_back(value);
    // A zero after the value makes the element 4 bytes long, an even length like the other fixed
    // elements here.
    e.push_back(0);
    add(w, e);
}

// Opcodes 6, 14, 38, 46: red, green, blue at +2..+4 and three unread bytes.
void color(PigWriter* w, uint16_t opcode, PigRgb c) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    e.push_back(c.red);
    e.push_back(c.green);
    e.push_back(c.blue);
    e.insert(e.end(), 3, 0);
    add(w, e);
}

// Copies exactly 8 bytes, so p must point to at least that many; the parameter's array size is not
// checked by the language.
void pattern(PigWriter* w, uint16_t opcode, const uint8_t p[8]) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    e.insert(e.end(), p, p + 8);
    add(w, e);
}

void rect_element(PigWriter* w, uint16_t opcode, PigRect r) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    rect(e, r);
    add(w, e);
    grow(w, r);
}

// Shared by pies and arcs, which differ only in opcode. The bounds grow by the whole ellipse rect,
// not by the part between start and end.
void wedge(PigWriter* w, uint16_t opcode, PigRect r, PigPoint start, PigPoint end) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    rect(e, r);
    point(e, start);
    point(e, end);
    add(w, e);
    grow(w, r);
}

// A variable element: opcode, i32 total length, then the data.
std::vector<uint8_t> variable(uint16_t opcode, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> e;
    append_le16(e, opcode);
    // The length counts the opcode and the length field itself, 2 + 4 bytes, so data of 12 bytes
    // gives 18.
    append_le32(e, static_cast<uint32_t>(6 + data.size()));
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

// Black comes first, so a mask bit of 0 selects black and a bit of 1 selects white.
const PigRgb mask_colors[2] = {{0, 0, 0}, {255, 255, 255}};

// A 1-bit mask with its two-entry colour table after the header, as the stream keeps it.
std::vector<uint8_t> mask_bytes(const PigDib& mask) {
    std::vector<uint8_t> out(mask.bytes.begin(), mask.bytes.begin() + std::min<size_t>(40, mask.bytes.size()));
    for (const PigRgb& c : mask_colors) {
        // Table entries are stored blue first with a zero fourth byte, as in an RGBQUAD.
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }
    if (mask.bytes.size() > 40) out.insert(out.end(), mask.bytes.begin() + 40, mask.bytes.end());
    return out;
}

} // namespace

// The first row sets the width for the whole bitmap. Shorter rows are filled up with zeros and
// longer ones cut off. With no rows the result is the 40-byte header alone, with width and height
// 0.
PigDib pig_make_dib(int bpp, const std::vector<std::vector<uint32_t>>& rows) {
    int32_t height = static_cast<int32_t>(rows.size());
    int32_t width = height ? static_cast<int32_t>(rows[0].size()) : 0;
    // Rows are rounded up to whole 32-bit units, as the DIB format requires. Ten pixels at 24 bits
    // are 240 bits; (240 + 31) / 32 is 8 units, so the stride is 32 bytes, of which the last 2 are
    // padding.
    uint32_t stride = ((static_cast<uint32_t>(width) * bpp + 31) / 32) * 4;
    PigDib dib;
    std::vector<uint8_t>& b = dib.bytes;
    append_le32(b, 40);
    append_le32(b, static_cast<uint32_t>(width));
    append_le32(b, static_cast<uint32_t>(height));
    append_le16(b, 1);
    append_le16(b, static_cast<uint16_t>(bpp));
    append_le32(b, 0);
    append_le32(b, stride * static_cast<uint32_t>(height));
    append_le32(b, 0);
    append_le32(b, 0);
    append_le32(b, 0);
    append_le32(b, 0);
    // A positive height in the header means the bottom row is stored first, so the rows are taken
    // from last to first.
    for (int32_t y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < width && x < static_cast<int32_t>(rows[y].size()); ++x) {
            uint32_t v = rows[y][x];
            if (bpp == 24) {
                // The value is 0xRRGGBB and the file order is blue, green, red, so the lowest byte
                // goes first.
                row[3 * x] = static_cast<uint8_t>(v);
                row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            } else if (bpp == 8) {
                row[x] = static_cast<uint8_t>(v);
            } else if (bpp == 4) {
                // Two pixels share a byte, the left one in the high half: values 3 and 10 give
                // 0x3A. The OR relies on the row having started as zeros.
                row[x / 2] |= static_cast<uint8_t>((v & 0xF) << (x % 2 ? 0 : 4));
            } else {
                // Any depth other than 24, 8 and 4 ends up here and is packed as 1 bit, leftmost
                // pixel in the top bit. Pixels 1, 0, 1 give 0xA0.
                if (v & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return dib;
}

void pig_fill(PigWriter* w, bool on) { simple(w, on ? 1 : 2); }
void pig_fill_color(PigWriter* w, PigRgb c) { color(w, 6, c); }
void pig_fill_bk_color(PigWriter* w, PigRgb c) { color(w, 14, c); }
void pig_fill_pattern(PigWriter* w, const uint8_t p[8]) { pattern(w, 10, p); }
void pig_pen(PigWriter* w, bool on) { simple(w, on ? 33 : 34); }

void pig_pen_size(PigWriter* w, int16_t width, int16_t height) {
    std::vector<uint8_t> e;
    append_le16(e, 35);
    append_le16(e, static_cast<uint16_t>(width));
    append_le16(e, static_cast<uint16_t>(height));
    add(w, e);
}

void pig_pen_color(PigWriter* w, PigRgb c) { color(w, 38, c); }
void pig_pen_bk_color(PigWriter* w, PigRgb c) { color(w, 46, c); }
void pig_pen_pattern(PigWriter* w, const uint8_t p[8]) { pattern(w, 42, p); }

void pig_arrows(PigWriter* w, uint8_t arrows) {
    // No arrows has an opcode of its own without data, so 72 is never written with a zero value.
    if (arrows) byte_element(w, 72, arrows);
    else simple(w, 73);
}

void pig_ink(PigWriter* w, uint8_t ink) { byte_element(w, 80, ink); }
void pig_options(PigWriter* w, uint8_t options) { byte_element(w, 81, options); }
// The writer keeps no record of open groups, so pairing each begin with an end is left to the
// caller.
void pig_group_begin(PigWriter* w) { simple(w, 64); }
void pig_group_end(PigWriter* w) { simple(w, 65); }

void pig_comment(PigWriter* w, const std::string& text) {
    // The text goes in without a terminating zero; its end follows from the element length, which
    // is 8 for a text of two bytes.
    add(w, variable(8, std::vector<uint8_t>(text.begin(), text.end())));
}

void pig_color_table(PigWriter* w, const std::vector<PigRgb>& colors) {
    std::vector<uint8_t> d;
    // Entries beyond 256 are dropped, and the stored count is the reduced one, so count and data
    // agree.
    size_t n = std::min<size_t>(colors.size(), 256);
    append_le32(d, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        d.push_back(colors[i].blue);
        d.push_back(colors[i].green);
        d.push_back(colors[i].red);
        d.push_back(0);
    }
    add(w, variable(86, d));
}

void pig_palette_map(PigWriter* w, uint32_t checksum, const std::vector<uint8_t>& indexes) {
    std::vector<uint8_t> d;
    size_t n = std::min<size_t>(indexes.size(), 256);
    append_le32(d, static_cast<uint32_t>(n));
    // The checksum sits between the count and the indexes. It should come from
    // pig_palette_checksum over the same palette the indexes refer to.
    append_le32(d, checksum);
    d.insert(d.end(), indexes.begin(), indexes.begin() + static_cast<long>(n));
    add(w, variable(84, d));
}

void pig_text(PigWriter* w, PigRect r, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> e;
    append_le16(e, 152);
    // 14 is the opcode, the length and the rect, 2 + 4 + 8 bytes; the packed text follows as
    // given.
    append_le32(e, static_cast<uint32_t>(14 + packed.size()));
    rect(e, r);
    e.insert(e.end(), packed.begin(), packed.end());
    add(w, e);
    grow(w, r);
}

void pig_ole(PigWriter* w, PigRect r, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> e;
    append_le16(e, 153);
    append_le32(e, static_cast<uint32_t>(14 + block.size()));
    rect(e, r);
    e.insert(e.end(), block.begin(), block.end());
    add(w, e);
    grow(w, r);
}

void pig_rect(PigWriter* w, PigRect r) { rect_element(w, 113, r); }
void pig_oval(PigWriter* w, PigRect r) { rect_element(w, 125, r); }

void pig_round_rect(PigWriter* w, PigRect r, int16_t cw, int16_t ch) {
    std::vector<uint8_t> e;
    append_le16(e, 129);
    rect(e, r);
    append_le16(e, static_cast<uint16_t>(cw));
    append_le16(e, static_cast<uint16_t>(ch));
    add(w, e);
    grow(w, r);
}

void pig_line(PigWriter* w, PigPoint from, PigPoint to) {
    std::vector<uint8_t> e;
    append_le16(e, 117);
    point(e, from);
    point(e, to);
    add(w, e);
    // The two end points serve as opposite corners in whatever order; grow sorts them.
    grow(w, PigRect{from.x, from.y, to.x, to.y});
}

void pig_pie(PigWriter* w, PigRect r, PigPoint start, PigPoint end) { wedge(w, 133, r, start, end); }
void pig_arc(PigWriter* w, PigRect r, PigPoint start, PigPoint end) { wedge(w, 137, r, start, end); }

// Stores the bounding rect ahead of the points, so it has to be worked out before anything is
// written. A triangle takes 6 + 8 + 2 + 3 * 4 = 28 bytes.
void pig_polygon(PigWriter* w, const std::vector<PigPoint>& points) {
    PigRect b{0, 0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i) {
        const PigPoint& p = points[i];
        // Starts from the first point rather than from zeros, which would otherwise draw the
        // origin into the rect.
        if (i == 0) b = {p.x, p.y, p.x, p.y};
        b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
    }
    std::vector<uint8_t> d;
    rect(d, b);
    append_le16(d, static_cast<uint16_t>(points.size()));
    for (const PigPoint& p : points) point(d, p);
    add(w, variable(141, d));
    grow(w, b);
}

// Element 101: +2 i32 length; +6 4 bytes 0; +10 source rect; +18 destination rect; +26
// 4 bytes 0; +30 i32 mask offset from +34 (0: none); +34 i32 bitmap offset from +38; +38..
// +58 zero; then the mask, then the bitmap.
void pig_bitmap(PigWriter* w, PigRect source, PigRect destination, const PigDib& image, const PigDib* mask) {
    std::vector<uint8_t> e;
    append_le16(e, 101);
    append_le32(e, 0);
    append_le32(e, 0);
    rect(e, source);
    rect(e, destination);
    append_le32(e, 0);
    append_le32(e, 0);  // mask offset
    append_le32(e, 0);  // bitmap offset
    // The fields so far end at +38; this adds the 20 zero bytes up to +58, where the mask or the
    // bitmap begins.
    e.resize(58, 0);
    if (mask) {
        // Must run before the mask is appended, while the size still marks its start: 58 - 34
        // stores 24. Without a mask the field keeps its 0.
        put_le32(e.data() + 30, static_cast<uint32_t>(e.size() - 34));
        std::vector<uint8_t> m = mask_bytes(*mask);
        e.insert(e.end(), m.begin(), m.end());
    }
    // Taken after the mask is in, so the offset skips it. Without a mask it is 58 - 38 = 20; a
    // mask of 176 bytes makes it 196.
    put_le32(e.data() + 34, static_cast<uint32_t>(e.size() - 38));
    e.insert(e.end(), image.bytes.begin(), image.bytes.end());
    // The total length is known only now, so the zero written at the start is replaced.
    put_le32(e.data() + 2, static_cast<uint32_t>(e.size()));
    add(w, e);
    grow(w, destination);
}

// Element 96 (74 bytes): +2 i32 74; +6 i32 0; +10 u16 record; +12 u16 0; +14 source rect;
// +22 destination rect; +30 8 bytes 0; +38 u16 1; +40 u16 1; +42 i32 mask offset in the
// record (-1: none); +46 i32 bitmap offset in the record; +50 24 bytes 0.
std::vector<uint8_t> pig_bitmap_record(PigWriter* w, uint16_t record_number, PigRect source, PigRect destination,
                                       const PigDib& image, const PigDib* mask) {
    std::vector<uint8_t> record(image.bytes);
    int32_t mask_at = -1;
    if (mask) {
        // The mask follows the image in the record, so its offset is the image's size. With no
        // mask the -1 is stored as FF FF FF FF.
        mask_at = static_cast<int32_t>(record.size());
        std::vector<uint8_t> m = mask_bytes(*mask);
        record.insert(record.end(), m.begin(), m.end());
    }
    std::vector<uint8_t> e;
    append_le16(e, 96);
    append_le32(e, 74);
    append_le32(e, 0);
    append_le16(e, record_number);
    append_le16(e, 0);
    rect(e, source);
    rect(e, destination);
    e.insert(e.end(), 8, 0);
    append_le16(e, 1);
    append_le16(e, 1);
    append_le32(e, static_cast<uint32_t>(mask_at));
    // The bitmap offset is 0 because the record begins with the image.
    append_le32(e, 0);
    e.insert(e.end(), 24, 0);
    add(w, e);
    grow(w, destination);
    return record;
}

// The bytes count as one element whatever they hold, so pass a single element per call. The bounds
// are not touched.
void pig_raw(PigWriter* w, const std::vector<uint8_t>& element) { add(w, element); }

// Leaves the writer unchanged, so more elements can be added and the stream finished again.
// Without any placed element the bounds are written as zeros.
std::vector<uint8_t> pig_finish(const PigWriter& w) {
    std::vector<uint8_t> out;
    out.reserve(42 + w.body.size());
    append_le16(out, 0);
    const char sig[12] = {'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0};
    out.insert(out.end(), sig, sig + 12);
    // The header counts as an element too. The size below takes in the header's 42 bytes, so a
    // stream with one 10-byte rectangle stores 2 and 52.
    append_le32(out, static_cast<uint32_t>(w.elements + 1));
    append_le32(out, static_cast<uint32_t>(42 + w.body.size()));
    append_le32(out, 0);
    rect(out, w.bounds);
    rect(out, w.bounds);
    out.insert(out.end(), w.body.begin(), w.body.end());
    return out;
}

uint32_t pig_palette_checksum(const std::vector<uint8_t>& lp) {
    uint32_t h = 0;
    // Rotates the sum right by 8 bits and then XORs in the next byte, so the order of the bytes
    // matters. Bytes 01 02 give 1, then 0x01000000 ^ 2 = 0x01000002. Empty input gives 0.
    for (uint8_t b : lp) h = ((h >> 8) | (h << 24)) ^ b;
    return h;
}

} // namespace builder
