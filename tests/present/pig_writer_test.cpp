// The builder's stream writer read back by the player's reader, and one stream of each
// element compared with bytes written from the format's tables.
#include "base/bytes.h"
#include "builder/pig.h"
#include "present/pig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the recorder keeps of one element: the opcode from its first two bytes, its raw bytes with
// that opcode included, and the draw state as it stood when the walk reached it.
struct WrittenElement {
    int opcode;
    Bytes bytes;
    DrawState state;
};
// Filled by keep and emptied at the start of each read_back, so a test has to look at one stream's
// elements before it reads the next.
std::vector<WrittenElement> elements_seen;

// Handler for the recorded opcodes. It copies the bytes and the draw state instead of keeping
// pointers, because read_back closes the stream and frees its block before a test looks at them.
int32_t keep(PigReader* r) {
    elements_seen.push_back({get_le16(r->element), Bytes(r->element, r->element + r->element_length), r->draw.state});
    return 0;
}

// Walks the stream with the attribute table and a recorder on the other opcodes.
int32_t read_back(const Bytes& s, PigReader* out_reader = nullptr) {
    // Builds a memory block from the bytes, opens it as a stream and walks it once. The result is
    // 0 when both the opening and the walk succeed; a stream that fails to open leaves
    // elements_seen empty and out_reader untouched.
    elements_seen.clear();
    MemHandle block = mem_alloc_copy(s.data(), static_cast<uint32_t>(s.size()));
    PigReader reader{};
    PigHandlerTable table{};
    pig_init_attribute_table(&table);
    // These slots are set after pig_init_attribute_table, so the recorder replaces whatever the
    // table held there. Attribute opcodes such as 6, the fill colour, are not in the list and keep
    // their own handlers, which is how the state seen by keep gets its colours and pen.
    for (int op : {7, 8, 64, 65, 96, 101, 113, 117, 125, 129, 133, 137, 141})
        table.slots[op] = keep;
    int32_t rc = pig_open_stream(block, 1, &reader);
    if (rc == 0) {
        pig_init_draw_state(&reader.draw);
        rc = pig_execute(&reader, &table, PIG_OPCODE_LIMIT);
        pig_close_stream(&reader, nullptr);
        // Copied before the draw state is freed. Callers read the count, length and bounds from
        // the copy; its draw member shares whatever pig_free_draw_state releases on the next line.
        if (out_reader) *out_reader = reader;
        pig_free_draw_state(&reader.draw);
    }
    mem_free(block);
    return rc;
}

} // namespace

TEST(PigWriter, ShapesAndAttributesReadBack) {
    builder::PigWriter w;
    builder::pig_ink(&w, 0);
    builder::pig_fill_color(&w, {255, 0, 0});
    builder::pig_pen_size(&w, 2, 3);
    builder::pig_pen_color(&w, {0, 0, 255});
    builder::pig_rect(&w, {10, 20, 110, 70});
    builder::pig_fill(&w, false);
    builder::pig_arrows(&w, 2);
    builder::pig_line(&w, {0, 0}, {200, 5});
    builder::pig_oval(&w, {1, 2, 3, 4});
    builder::pig_round_rect(&w, {5, 5, 50, 50}, 8, 9);
    builder::pig_pie(&w, {0, 0, 40, 40}, {40, 20}, {20, 0});
    builder::pig_arc(&w, {0, 0, 40, 40}, {20, 0}, {40, 20});
    builder::pig_polygon(&w, {{0, 0}, {30, -10}, {15, 25}});
    Bytes s = builder::pig_finish(w);
    PigReader reader{};
    ASSERT_EQ(read_back(s, &reader), 0);
    // The header counts as an element of its own, hence one more than the writer's count.
    EXPECT_EQ(reader.count, w.elements + 1);
    EXPECT_EQ(reader.total_length, s.size());
    // The header's bounds are the union of the shapes: left 0 and right 200 come from the line,
    // top -10 from the polygon's second point and bottom 70 from the rectangle.
    EXPECT_EQ(reader.place_bounds.left, 0);
    EXPECT_EQ(reader.place_bounds.top, -10);
    EXPECT_EQ(reader.place_bounds.right, 200);
    EXPECT_EQ(reader.place_bounds.bottom, 70);
    // Thirteen builder calls give seven recorded elements: the six attribute calls change the
    // state and are not recorded themselves.
    ASSERT_EQ(elements_seen.size(), 7u);
    EXPECT_EQ(elements_seen[0].opcode, 113);
    EXPECT_EQ(elements_seen[0].state.fill_color, win::RGB(255, 0, 0));
    EXPECT_EQ(elements_seen[0].state.pen_width, 2);
    EXPECT_EQ(elements_seen[0].state.pen_height, 3);
    EXPECT_EQ(elements_seen[0].state.pen_color, win::RGB(0, 0, 255));
    // After the two-byte opcode come left, top, right and bottom in two bytes each, so right is at
    // 2 + 2 * 2 = 6.
    EXPECT_EQ(static_cast<int16_t>(get_le16(elements_seen[0].bytes.data() + 6)), 110);
    EXPECT_EQ(elements_seen[1].opcode, 117);
    // Fill was switched off and the arrows set after the rectangle was written, so they first show
    // in the state of the line.
    EXPECT_EQ(elements_seen[1].state.fill_on, 0);
    EXPECT_EQ(elements_seen[1].state.arrowheads, 2);
    EXPECT_EQ(get_le16(elements_seen[1].bytes.data() + 6), 200);
    EXPECT_EQ(elements_seen[3].opcode, 129);
    // The corner size follows the rectangle: width 8 at 2 + 8 = 10 and height 9 at 12.
    EXPECT_EQ(get_le16(elements_seen[3].bytes.data() + 12), 9);
    EXPECT_EQ(elements_seen[4].opcode, 133);
    EXPECT_EQ(elements_seen[5].opcode, 137);
    EXPECT_EQ(elements_seen[6].opcode, 141);
    EXPECT_EQ(get_le16(elements_seen[6].bytes.data() + 14), 3);
    // The points start at 16 with four bytes each, so the second point's y is at 16 + 4 + 2. The
    // cast brings back the sign of -10.
    EXPECT_EQ(static_cast<int16_t>(get_le16(elements_seen[6].bytes.data() + 16 + 4 + 2)), -10);
}

TEST(PigWriter, RectangleStreamMatchesTheTable) {
    builder::PigWriter w;
    builder::pig_fill_color(&w, {1, 2, 3});
    builder::pig_rect(&w, {10, 20, 30, 40});
    // The header takes 42 bytes: 14 of signature and version, three four-byte fields and two
    // rectangles of eight bytes, here both equal to the one shape's bounds.
    Bytes expected = {
        0, 0, 'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0,
        3, 0, 0, 0,           // three elements
        60, 0, 0, 0,          // 42 + 8 + 10 bytes
        0, 0, 0, 0,
        10, 0, 20, 0, 30, 0, 40, 0,
        10, 0, 20, 0, 30, 0, 40, 0,
        6, 0, 1, 2, 3, 0, 0, 0,          // fill colour
        113, 0, 10, 0, 20, 0, 30, 0, 40, 0,  // rectangle
    };
    EXPECT_EQ(builder::pig_finish(w), expected);
}

TEST(PigWriter, ColourTableAndPaletteMapReadBack) {
    builder::PigWriter w;
    builder::pig_color_table(&w, {{255, 0, 0}, {0, 255, 0}});
    builder::pig_palette_map(&w, 0x30001, {4, 9});
    Bytes s = builder::pig_finish(w);
    // The colour table starts right after the 42-byte header. Its 18 bytes are a two-byte opcode,
    // a four-byte length, a four-byte count and two four-byte colours stored blue, green, red,
    // zero, so pure red becomes 0, 0, 255, 0.
    Bytes ct(s.begin() + 42, s.begin() + 42 + 18);
    Bytes expected_ct = {86, 0, 18, 0, 0, 0, 2, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    EXPECT_EQ(ct, expected_ct);
    // The map follows at 42 + 18 = 60: opcode, length 16, count 2, then 0x30001 in little-endian
    // order as 1, 0, 3, 0, and one byte for each index.
    Bytes pm(s.begin() + 60, s.end());
    Bytes expected_pm = {84, 0, 16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 3, 0, 4, 9};
    EXPECT_EQ(pm, expected_pm);
    EXPECT_EQ(read_back(s), 0);
}

TEST(PigWriter, EmbeddedBitmapOffsetsPointAtItsParts) {
    builder::PigDib image = builder::pig_make_dib(8, {{1, 2, 3}, {4, 5, 6}});
    builder::PigDib mask = builder::pig_make_dib(1, {{1, 0, 1}, {0, 1, 0}});
    builder::PigWriter w;
    builder::pig_bitmap(&w, {0, 0, 3, 2}, {10, 10, 13, 12}, image, &mask);
    Bytes s = builder::pig_finish(w);
    ASSERT_EQ(read_back(s), 0);
    ASSERT_EQ(elements_seen.size(), 1u);
    const Bytes& e = elements_seen[0].bytes;
    EXPECT_EQ(elements_seen[0].opcode, 101);
    EXPECT_EQ(get_le32(e.data() + 2), e.size());
    EXPECT_EQ(static_cast<int16_t>(get_le16(e.data() + 18)), 10);
    // Each offset counts from the end of its own four-byte field: the mask's field is at 30 and so
    // counts from 34, the image's is at 34 and counts from 38.
    uint32_t mask_at = 34 + get_le32(e.data() + 30);
    uint32_t image_at = 38 + get_le32(e.data() + 34);
    EXPECT_EQ(mask_at, 58u);
    EXPECT_EQ(get_le16(e.data() + mask_at + 14), 1);  // a 1-bit header
    EXPECT_EQ(e[mask_at + 40 + 4], 255);            // colour 1 is white
    // The 8-bit image carries no colour table, so its pixels follow the 40-byte header at once.
    // The mask has two four-byte colours in between.
    EXPECT_EQ(get_le16(e.data() + image_at + 14), 8);
    EXPECT_EQ(std::memcmp(e.data() + image_at, image.bytes.data(), image.bytes.size()), 0);
    EXPECT_EQ(image_at + image.bytes.size(), e.size());
    // Rows are bottom-up: the first stored row is the last given.
    EXPECT_EQ(e[image_at + 40], 4);
}

TEST(PigWriter, BitmapRecordElementAndItsRecord) {
    builder::PigDib image = builder::pig_make_dib(24, {{0x112233}});
    builder::PigDib mask = builder::pig_make_dib(1, {{1}});
    builder::PigWriter w;
    Bytes record = builder::pig_bitmap_record(&w, 77, {0, 0, 1, 1}, {3, 4, 5, 6}, image, &mask);
    Bytes s = builder::pig_finish(w);
    ASSERT_EQ(read_back(s), 0);
    ASSERT_EQ(elements_seen.size(), 1u);
    const Bytes& e = elements_seen[0].bytes;
    ASSERT_EQ(e.size(), 74u);
    EXPECT_EQ(get_le16(e.data() + 10), 77);
    EXPECT_EQ(get_le16(e.data() + 22), 3);
    EXPECT_EQ(get_le16(e.data() + 38), 1);
    EXPECT_EQ(get_le16(e.data() + 40), 1);
    // In the separate record the image comes first, at offset 0, and the mask directly behind it,
    // so the mask's offset equals the image's size.
    int32_t mask_at = static_cast<int32_t>(get_le32(e.data() + 42));
    EXPECT_EQ(mask_at, static_cast<int32_t>(image.bytes.size()));
    EXPECT_EQ(get_le32(e.data() + 46), 0u);
    // The 24-bit pixel is stored blue, green, red.
    EXPECT_EQ(record[40], 0x33);
    EXPECT_EQ(record[42], 0x11);
    // Behind the image stands the 1-bit mask: a 40-byte header, two colours of four bytes and one
    // row padded to four bytes.
    EXPECT_EQ(record.size(), image.bytes.size() + 40 + 8 + 4);
    builder::PigWriter none;
    builder::pig_bitmap_record(&none, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, image, nullptr);
    Bytes s2 = builder::pig_finish(none);
    // The first 42 skips the stream header and the second reaches the mask offset inside the
    // element. Without a mask it holds -1, since 0 would be a valid offset.
    EXPECT_EQ(get_le32(s2.data() + 42 + 42), 0xFFFFFFFFu);
}

TEST(PigWriter, GroupsAndCommentsAreWalkedOver) {
    builder::PigWriter w;
    builder::pig_group_begin(&w);
    builder::pig_comment(&w, "a note");
    builder::pig_rect(&w, {0, 0, 1, 1});
    builder::pig_group_end(&w);
    ASSERT_EQ(read_back(builder::pig_finish(w)), 0);
    // The group's marks and its contents are visited as one flat sequence: begin, comment,
    // rectangle, end.
    ASSERT_EQ(elements_seen.size(), 4u);
    EXPECT_EQ(elements_seen[0].opcode, 64);
    EXPECT_EQ(elements_seen[1].opcode, 8);
    EXPECT_EQ(elements_seen[1].bytes.size(), 12u);
    EXPECT_EQ(elements_seen[3].opcode, 65);
}
