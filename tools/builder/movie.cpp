// The builder's frame-movie writer: the `movie` key of a Movie icon. Its frames become the
// movie block (item 28), the movie data (the first record of the icon's chunk list: the
// head, the bitmap template, the colour table, the index tables and the frame records)
// and one record of bits per frame, and one of mask bits per frame when the movie has a
// key colour. Key frames hold every pixel; the frames between them are RLE8 differences
// that skip the pixels unchanged since the frame before, with the rect of those that
// changed. Written apart from the player's reader so that each checks the other.
#include "builder/append.h"
#include "builder/bitmap.h"
#include "builder/describe.h"
#include "builder/piece.h"

#include <algorithm>
#include <map>

namespace builder {

namespace {

using nlohmann::json;

constexpr uint16_t kFrameMovie = 4098;
// Flag bits of a frame record; one record can carry all three.
constexpr uint16_t kImageRle8 = 0x01, kMaskRle8 = 0x02, kKey = 0x40;
constexpr uint32_t kHead = 34, kInfo = 40;
// The selector of the option that makes black the transparent colour.
constexpr uint32_t kBlackTransparent = 0x02060780;

// A frame: a PNG file, or {"size": [W, H], "fill": C, "rects": [[L, T, R, B, C], ...]}.
Pixels frame_of(const json& v, const std::string& where, const std::string& folder) {
    Pixels p;
    if (v.is_string()) {
        std::string error;
        if (!read_png_picture(describe_path(folder, v.get<std::string>()), &p, &error)) describe_fail(where, error);
        return p;
    }
    describe_keys(v, where, {"size", "fill", "rects"});
    // Both numbers of the size are read by index below, so the shape of the array is settled
    // first.
    if (!v.contains("size") || !v["size"].is_array() || v["size"].size() != 2) describe_fail(where, "a frame needs its size [w, h]");
    p.width = static_cast<int>(describe_number(v["size"][0], where + ".size[0]", 1, 4096));
    p.height = static_cast<int>(describe_number(v["size"][1], where + ".size[1]", 1, 4096));
    const uint32_t fill = v.contains("fill") ? describe_color(v["fill"], where + ".fill") : 0xFFFFFF;
    p.rgb.assign(static_cast<size_t>(p.width) * p.height, fill);
    if (v.contains("rects")) {
        const json& rects = v["rects"];
        if (!rects.is_array()) describe_fail(where + ".rects", "an array of [l, t, r, b, colour] is expected");
        for (size_t i = 0; i < rects.size(); ++i) {
            const std::string at = where + ".rects[" + std::to_string(i) + "]";
            if (!rects[i].is_array() || rects[i].size() != 5) describe_fail(at, "a rect is [l, t, r, b, colour]");
            int r[4];
            for (int k = 0; k < 4; ++k) r[k] = static_cast<int>(describe_number(rects[i][k], at, -32768, 32767));
            const uint32_t c = describe_color(rects[i][4], at + "[4]");
            // Right and bottom are exclusive and the rect is clipped to the frame: [-5, 0, 3, 2]
            // paints columns 0 to 2 of rows 0 and 1. A reversed rect paints nothing, and later
            // rects cover earlier ones.
            for (int y = std::max(r[1], 0); y < std::min(r[3], p.height); ++y)
                for (int x = std::max(r[0], 0); x < std::min(r[2], p.width); ++x) p.rgb[static_cast<size_t>(y) * p.width + x] = c;
        }
    }
    return p;
}

// Right and bottom lie one past the last pixel, so all zeros is an empty rect.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// RLE8 of an 8-bit picture, bottom row first; pixels where `keep` is set are passed over
// with delta and end-of-line escapes, so that the bitmap keeps what it had there.
std::vector<uint8_t> rle8(int width, int height, const std::vector<uint8_t>& index, const std::vector<bool>& keep) {
    std::vector<uint8_t> out;
    for (int row = 0; row < height; ++row) {
        // The picture is held top row first, while the encoded rows run from the bottom up.
        const int y = height - 1 - row;
        int skip = 0;
        int x = 0;
        while (x < width) {
            const size_t at = static_cast<size_t>(y) * width + x;
            // Kept pixels are only counted here. If no painted pixel follows in the row, the count
            // is dropped, since the end-of-line escape passes over the rest anyway.
            if (!keep.empty() && keep[at]) {
                ++skip;
                ++x;
                continue;
            }
            // A delta escape moves at most 255 pixels, so a gap of 300 becomes 0 2 255 0 and 0 2
            // 45 0. The last byte is the vertical move, which stays 0 because the gap is within
            // one row.
            while (skip > 0) {
                const int dx = std::min(skip, 255);
                out.insert(out.end(), {0, 2, static_cast<uint8_t>(dx), 0});
                skip -= dx;
            }
            // A run ends at another index, a kept pixel, the edge of the row or 255 pixels, the
            // most its count byte holds. Five pixels of index 7 become the bytes 5 7, and a single
            // pixel is a run of 1.
            int run = 1;
            while (x + run < width && run < 255 && index[at + run] == index[at] && (keep.empty() || !keep[at + run])) ++run;
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(index[at]);
            x += run;
        }
        out.push_back(0);
        // 0 0 ends a row and 0 1 ends the bitmap, so the last row gets the second in place of the
        // first.
        out.push_back(row == height - 1 ? 1 : 0);
    }
    return out;
}

// Uncompressed 8-bit rows, bottom row first, each padded to 4 bytes.
std::vector<uint8_t> rows8(int width, int height, const std::vector<uint8_t>& index) {
    // Rounds up to a multiple of 4: a width of 5 gives a stride of 8, and the three spare bytes
    // stay 0.
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    std::vector<uint8_t> out(stride * height, 0);
    for (int row = 0; row < height; ++row)
        std::copy_n(index.begin() + static_cast<std::ptrdiff_t>(height - 1 - row) * width, width, out.begin() + row * stride);
    return out;
}

uint32_t distance(uint32_t a, uint32_t b) {
    auto d = [](int x, int y) { return static_cast<uint32_t>((x - y) * (x - y)); };
    // The sum of the squared differences of the three components. The largest result is 3 * 255 *
    // 255 = 195075, and it is used only for comparing, so no root is taken.
    return d(a >> 16 & 0xFF, b >> 16 & 0xFF) + d(a >> 8 & 0xFF, b >> 8 & 0xFF) + d(a & 0xFF, b & 0xFF);
}

uint16_t nearest(const std::vector<uint32_t>& palette, uint32_t colour) {
    // Starts from entry 0, so the palette must not be empty; the caller has checked that. On a tie
    // the lower index wins.
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i)
        if (distance(palette[i], colour) < distance(palette[best], colour)) best = i;
    return static_cast<uint16_t>(best);
}

} // namespace

// Reads all frames, replaces keyed pixels, builds one colour table for the whole movie and then
// encodes frame by frame. The order matters: the table has to see the replaced colours, and the
// movie data is put together last because its offsets depend on the table. The results go to
// icon->group and icon->chunk_records.
void describe_movie(const json& v, const std::string& where, const std::string& folder, Icon* icon) {
    describe_keys(v, where, {"frames", "key_every", "rle8", "wrap", "mask", "index_tables"});
    if (!v.contains("frames") || !v["frames"].is_array() || v["frames"].empty())
        describe_fail(where + ".frames", "an array of one or more frames is expected");
    std::vector<Pixels> frames;
    for (size_t i = 0; i < v["frames"].size(); ++i)
        frames.push_back(frame_of(v["frames"][i], where + ".frames[" + std::to_string(i) + "]", folder));
    // One bitmap template serves the whole movie, and the differences compare pixels at equal
    // positions, so all frames need the same size.
    const int width = frames[0].width, height = frames[0].height;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].width != width || frames[i].height != height)
            describe_fail(where + ".frames[" + std::to_string(i) + "]", "every frame has the size of the first");
    // With 0 only the first frame is a key frame.
    const int key_every = v.contains("key_every") ? static_cast<int>(describe_number(v["key_every"], where + ".key_every", 0, 32767)) : 0;
    const bool rle = v.contains("rle8") ? describe_bool(v["rle8"], where + ".rle8") : true;
    const bool wrap = v.contains("wrap") && describe_bool(v["wrap"], where + ".wrap");
    const bool masked = v.contains("mask");
    bool black = false;
    // Looks at the options already in the icon, so the transparency option has to be stored there
    // before this function runs.
    for (const SelectorValue& o : icon->options) black = black || (o.selector == kBlackTransparent && o.value == 1);
    const uint32_t transparent = black ? 0x000000 : 0xFFFFFF;
    std::vector<std::vector<bool>> opaque(frames.size());
    if (masked) {
        const uint32_t key = describe_color(v["mask"], where + ".mask");
        // Keyed pixels are stored in the transparent colour, as masked drawing needs.
        for (size_t f = 0; f < frames.size(); ++f) {
            opaque[f].resize(frames[f].rgb.size());
            for (size_t i = 0; i < frames[f].rgb.size(); ++i) {
                // The opacity is noted before the pixel is overwritten. A pixel that already had
                // the transparent colour without being the key stays opaque in the mask.
                opaque[f][i] = frames[f].rgb[i] != key;
                if (!opaque[f][i]) frames[f].rgb[i] = transparent;
            }
        }
    }
    // Counted before the wrap frame is added: three frames with wrap give a count of 3 but four
    // frame records.
    const int32_t count = static_cast<int32_t>(frames.size());
    // The wrap frame leads from the last frame back to the first.
    if (wrap) {
        // Copied after the keyed pixels were replaced, so the wrap frame needs no masking of its
        // own.
        frames.push_back(frames[0]);
        opaque.push_back(opaque[0]);
    }

    std::vector<uint32_t> table;
    std::map<uint32_t, uint8_t> index_of;
    // With a mask the transparent colour always has index 0, and it takes one of the 256 places
    // even if no pixel uses it.
    if (masked) index_of.emplace(transparent, 0), table.push_back(transparent);
    for (const Pixels& p : frames)
        for (uint32_t c : p.rgb)
            if (!index_of.count(c)) {
                // Tested before the new index is made, so the cast to 8 bits sees 255 at most.
                if (table.size() == 256) describe_fail(where + ".frames", "the frames have more than 256 colours");
                index_of.emplace(c, static_cast<uint8_t>(table.size()));
                table.push_back(c);
            }

    // 0 stands for no index tables in the layout below, which is why a checksum from the
    // description starts at 1.
    uint32_t checksum = 0;
    std::vector<uint16_t> indexes;
    if (v.contains("index_tables")) {
        const json& t = v["index_tables"];
        const std::string at = where + ".index_tables";
        describe_keys(t, at, {"checksum", "palette"});
        if (!t.contains("checksum") || !t.contains("palette")) describe_fail(at, "index tables name the checksum and the palette");
        checksum = describe_number(t["checksum"], at + ".checksum", 1, UINT32_MAX);
        const json& p = t["palette"];
        if (!p.is_array() || p.empty() || p.size() > 256) describe_fail(at + ".palette", "an array of 1 to 256 colours is expected");
        std::vector<uint32_t> palette;
        for (size_t i = 0; i < p.size(); ++i) palette.push_back(describe_color(p[i], at + ".palette[" + std::to_string(i) + "]"));
        // One index for each colour of the movie's table, in the same order; the size computed for
        // frames_at depends on that.
        for (uint32_t c : table) indexes.push_back(nearest(palette, c));
    }

    // The records of the chunk list: entry 1 the movie data, then each frame's bits and
    // mask bits.
    std::vector<std::vector<uint8_t>> records(1);
    std::vector<uint8_t> frame_records;
    Rect whole{0, 0, width, height};
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> index(frames[f].rgb.size());
        for (size_t i = 0; i < index.size(); ++i) index[i] = index_of[frames[f].rgb[i]];
        // With key_every 4 the frames 0, 4, 8 and so on are key frames. The wrap frame has f ==
        // count and is left out, so it is always stored as a difference from the last frame.
        const bool key = f == 0 || (key_every > 0 && static_cast<int>(f) % key_every == 0 && static_cast<int32_t>(f) < count);
        // Stays empty for a key frame, which makes rle8 encode every pixel.
        std::vector<bool> same;
        Rect changed = whole;
        if (!key) {
            same.resize(index.size());
            // Starts inside out so that the first changed pixel sets all four edges: a single
            // change at x 3, y 2 gives {3, 2, 4, 3}.
            changed = Rect{width, height, 0, 0};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t i = static_cast<size_t>(y) * width + x;
                    same[i] = frames[f].rgb[i] == frames[f - 1].rgb[i];
                    if (same[i]) continue;
                    changed = Rect{std::min(changed.left, x), std::min(changed.top, y), std::max(changed.right, x + 1),
                                   std::max(changed.bottom, y + 1)};
                }
            // A changed pixel makes right at least 1, so 0 here means that the frame equals the
            // one before; the inside-out rect is then replaced by an empty one.
            if (changed.right == 0) changed = Rect{};
        }
        uint16_t flags = key ? kKey : 0;
        // Without RLE8 there is no way to skip pixels, so a difference frame holds the whole
        // picture and only its rect tells what changed.
        std::vector<uint8_t> bits = rle ? rle8(width, height, index, same) : rows8(width, height, index);
        if (rle) flags |= kImageRle8;
        uint16_t mask_entry = 0;
        uint32_t mask_size = 0;
        if (masked) {
            std::vector<uint8_t> mask(index.size());
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = opaque[f][i] ? 255 : 0;
            // The mask is encoded whole in every frame, difference frames too, since no pixels are
            // given to skip.
            std::vector<uint8_t> mask_bits = rle ? rle8(width, height, mask, {}) : rows8(width, height, mask);
            if (rle) flags |= kMaskRle8;
            mask_size = static_cast<uint32_t>(mask_bits.size());
            records.push_back(std::move(mask_bits));
            // Entries of the chunk list count from 1, so the size after the push is the number of
            // the record just added. In a masked movie frame 0 has its mask in entry 2 and its
            // bits in entry 3; without a mask its bits are in entry 2.
            mask_entry = static_cast<uint16_t>(records.size());
        }
        // The bits must be pushed after the mask: the entry and the size written below are taken
        // from the last record.
        records.push_back(std::move(bits));
        // Each frame record takes 32 bytes, and its fields are written in their stored order. An
        // unmasked frame has 0 for both the mask entry and the mask size.
        append_le16(frame_records, flags);
        for (int edge : {changed.left, changed.top, changed.right, changed.bottom}) append_le16(frame_records, static_cast<uint16_t>(edge));
        append_le16(frame_records, 0);
        append_le16(frame_records, static_cast<uint16_t>(records.size()));
        append_le32(frame_records, 0);
        append_le32(frame_records, static_cast<uint32_t>(records.back().size()));
        append_le16(frame_records, mask_entry);
        append_le32(frame_records, 0);
        append_le32(frame_records, mask_size);
    }
    // The first record holds the movie data and each frame adds one or two, so a masked movie can
    // have at most 15999 frames, the wrap frame included.
    if (records.size() > 32000) describe_fail(where + ".frames", "too many records for one chunk list");

    const uint32_t table_size = 4 * static_cast<uint32_t>(table.size());
    // The parts follow each other without gaps. With two colours the table starts at 34 + 40 = 74
    // and ends at 82. Without index tables the frame records start at 82; with them, the two
    // 16-bit indices push the start to 86.
    const uint32_t info_at = kHead, tables_at = info_at + kInfo, index_at = tables_at + table_size;
    const uint32_t frames_at = index_at + (checksum ? table_size / 2 : 0);
    // Taken only now, because the pushes in the loop could have moved the vector's elements and
    // left an earlier reference dangling.
    std::vector<uint8_t>& d = records[0];
    d.assign(kHead, 0);
    put_le16(d.data() + 4, 1);
    // At most 256 colours of 4 bytes make 1024, so the size fits in 16 bits.
    put_le16(d.data() + 6, static_cast<uint16_t>(table_size));
    put_le32(d.data() + 8, frames_at);
    put_le32(d.data() + 16, info_at);
    put_le32(d.data() + 20, tables_at);
    put_le32(d.data() + 26, checksum);
    put_le32(d.data() + 30, checksum ? index_at : 0);
    append_le32(d, kInfo);
    append_le32(d, static_cast<uint32_t>(width));
    append_le32(d, static_cast<uint32_t>(height));
    append_le16(d, 1);
    append_le16(d, 8);
    // Fills the rest of the 40-byte template with zeros, so the table begins exactly at the offset
    // stored in the head.
    d.resize(tables_at, 0);
    // The low byte goes first and a zero closes the entry: 0x112233 is stored as 33 22 11 00.
    for (uint32_t c : table) d.insert(d.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
    // Adds nothing when there are no index tables, in step with frames_at, which then equals
    // index_at.
    for (uint16_t i : indexes) append_le16(d, i);
    d.insert(d.end(), frame_records.begin(), frame_records.end());

    GroupItem block;
    block.tag = 28;
    append_le16(block.data, kFrameMovie);
    append_le32(block.data, static_cast<uint32_t>(count));
    // Pads the 6 bytes written so far to 16, which puts the width at offset 16, the height at 18
    // and the wrap flag at 20.
    block.data.resize(16, 0);
    append_le16(block.data, static_cast<uint16_t>(width));
    append_le16(block.data, static_cast<uint16_t>(height));
    append_le16(block.data, wrap ? 1 : 0);
    icon->group.push_back(std::move(block));
    // The block is added to the icon's other group items, while the chunk records replace any that
    // the icon had.
    icon->chunk_records = std::move(records);
}

} // namespace builder
