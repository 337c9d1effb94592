// Custom cursors: reading their pictures and writing the cursor group record.
#include "builder/cursors.h"

#include "builder/append.h"
#include "builder/bitmap.h"
#include "builder/describe.h"
#include "builder/piece.h"

#include <set>

namespace builder {

namespace {

using json = nlohmann::json;

// One cursor ready to be written. The width is a multiple of 8, so rows of both planes are whole
// bytes and the two planes have the same size.
struct CursorDescription {
    uint16_t index = 0;
    int16_t hot_x = 0;
    int16_t hot_y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> and_plane;  // rows of width / 8 bytes, top row first
    std::vector<uint8_t> xor_plane;
};

// The pixels of a cursor as rows of characters.
std::vector<std::string> rows_of(const json& c, const std::string& at, const std::string& folder) {
    // Both sources end up as the same rows of characters, so cursor_of checks and converts them in
    // one way. When both keys are given, "pixels" is used and "png" is not read.
    std::vector<std::string> rows;
    if (c.contains("pixels")) {
        if (!c["pixels"].is_array()) describe_fail(at + ".pixels", "an array of rows is expected");
        for (size_t y = 0; y < c["pixels"].size(); ++y) {
            const json& row = c["pixels"][y];
            if (!row.is_string()) describe_fail(at + ".pixels[" + std::to_string(y) + "]", "a row of characters");
            rows.push_back(row.get<std::string>());
        }
        return rows;
    }
    if (!c.contains("png") || !c["png"].is_string()) describe_fail(at, "\"pixels\" or \"png\" is expected");
    const std::string file = c["png"].get<std::string>();
    Pixels p;
    std::string error;
    if (!read_png_picture(describe_path(folder, file), &p, &error))
        describe_fail(at + ".png", error);
    for (int y = 0; y < p.height; ++y) {
        std::string row;
        // Only pure black and pure white count; a near-black such as 0x010101 turns transparent.
        // The picture carries no alpha, so a transparent pixel is judged by its stored colour. No
        // PNG pixel gives "I", so inverted pixels need the "pixels" form.
        for (int x = 0; x < p.width; ++x) row += p.at(x, y) == 0 ? 'X' : p.at(x, y) == 0xFFFFFF ? 'O' : '.';
        rows.push_back(row);
    }
    return rows;
}

CursorDescription cursor_of(const json& c, const std::string& at, const std::string& folder) {
    describe_keys(c, at, {"index", "hotspot", "pixels", "png"});
    CursorDescription d;
    if (!c.contains("index")) describe_fail(at, "\"index\" is expected");
    d.index = static_cast<uint16_t>(describe_number(c["index"], at + ".index", 1, 0x7FFF));
    const std::vector<std::string> rows = rows_of(c, at, folder);
    size_t longest = 0;
    // Rows may differ in length; the longest sets the width.
    for (const std::string& r : rows) longest = std::max(longest, r.size());
    if (rows.empty() || rows.size() > 32 || longest == 0 || longest > 32)
        describe_fail(at, "a cursor has 1-32 rows of 1-32 pixels");
    d.height = static_cast<int>(rows.size());
    // Rounds up to whole bytes: 10 pixels become 17 / 8 * 8 = 16. The limit of 32 is itself a
    // multiple of 8, so rounding never exceeds it.
    d.width = static_cast<int>((longest + 7) / 8 * 8);
    if (c.contains("hotspot")) {
        const json& h = c["hotspot"];
        if (!h.is_array() || h.size() != 2) describe_fail(at + ".hotspot", "[x, y] is expected");
        // Checked against the rounded width, so with rows of 10 pixels x may go up to 15. Without
        // "hotspot" it stays at 0, 0.
        d.hot_x = static_cast<int16_t>(describe_number(h[0], at + ".hotspot[0]", 0, d.width - 1));
        d.hot_y = static_cast<int16_t>(describe_number(h[1], at + ".hotspot[1]", 0, d.height - 1));
    }
    const size_t row_bytes = static_cast<size_t>(d.width / 8);
    d.and_plane.assign(row_bytes * d.height, 0);
    d.xor_plane.assign(row_bytes * d.height, 0);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            // Pixels past the end of a short row, the rounding included, are transparent.
            const char ch = x < static_cast<int>(rows[y].size()) ? rows[y][x] : '.';
            bool and_bit = false, xor_bit = false;
            // The screen is ANDed with the first plane and then XORed with the second. AND 0 with
            // XOR 0 gives black, 0 with 1 white, 1 with 1 inverts the screen, and 1 with 0 leaves
            // it as it is.
            switch (ch) {
            case 'X': break;
            case 'O': xor_bit = true; break;
            case 'I': and_bit = xor_bit = true; break;
            case '.': case ' ': and_bit = true; break;
            default:
                describe_fail(at + ".pixels[" + std::to_string(y) + "]", "pixels are X, O, I, . or blank");
            }
            // The leftmost pixel is the highest bit. With 2 bytes a row, pixel x 10 of row 1 is
            // byte 1 * 2 + 1 = 3, bit 0x20.
            const size_t at_byte = y * row_bytes + x / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
            if (and_bit) d.and_plane[at_byte] |= bit;
            if (xor_bit) d.xor_plane[at_byte] |= bit;
        }
    return d;
}

// Six 16-bit words and then the two planes. A 16 x 16 cursor takes 12 + 32 + 32 = 76 bytes and the
// largest, 32 x 32, takes 268, so the length always fits the 16-bit field that the caller writes.
std::vector<uint8_t> cursor_block(const CursorDescription& c) {
    std::vector<uint8_t> block;
    append_le16(block, 0);
    for (int v : {int(c.hot_x), int(c.hot_y), c.width, c.height, 0}) append_le16(block, static_cast<uint16_t>(v));
    block.insert(block.end(), c.and_plane.begin(), c.and_plane.end());
    block.insert(block.end(), c.xor_plane.begin(), c.xor_plane.end());
    return block;
}

} // namespace

// Builds the whole group first and touches `out` only at the end, once every cursor has been read.
void describe_cursors(const json& v, const std::string& where, const std::string& folder, PieceDescription* out) {
    if (!v.is_array()) describe_fail(where, "an array of cursors is expected");
    std::set<uint16_t> seen;
    std::vector<uint8_t> group;
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const CursorDescription d = cursor_of(v[i], at, folder);
        if (!seen.insert(d.index).second) describe_fail(at + ".index", "two cursors have this index");
        const std::vector<uint8_t> block = cursor_block(d);
        append_le16(group, d.index);
        append_le16(group, static_cast<uint16_t>(block.size()));
        // No padding is needed after a block: 12 bytes and two planes of equal size always add up
        // to an even length.
        group.insert(group.end(), block.begin(), block.end());
    }
    // A zero tag ends the group. Cursor indices start at 1, so none can be mistaken for it. An
    // empty array still yields a record, made of this word alone.
    append_le16(group, 0);
    // Number 1 is never handed out. The search takes the lowest free number from 2: with records
    // 2, 3 and 5 present it picks 4. It sees only the records already in `out`, so those of the
    // description must be added before this call.
    std::set<uint16_t> taken = {1};
    for (const RawRecord& r : out->records) taken.insert(r.number);
    uint16_t number = 2;
    while (taken.count(number)) ++number;
    out->records.push_back({number, group});
    out->header_words[12] = number;
}

} // namespace builder
