// Display-list graphics: the header, the element lengths, the attribute handlers, colour
// tables and palette maps, damaged streams, and the builder's writer read back.
#include "base/bytes.h"
#include "builder/pig.h"
#include "present/pal.h"
#include "present/pig.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A header written from the format's table, byte by byte.
Bytes header(int32_t count, int32_t total, int16_t l, int16_t t, int16_t r, int16_t b) {
    // The fields fill the 42 bytes exactly: opcode 0 at 0, signature at 2, count at 14, total at
    // 18, and the bounds twice, at 26 and 34. The signature has zero bytes inside, so it is copied
    // by size and not as a string.
    Bytes h(42, 0);
    const char sig[12] = {'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0};
    std::memcpy(h.data() + 2, sig, 12);
    put_le32(h.data() + 14, static_cast<uint32_t>(count));
    put_le32(h.data() + 18, static_cast<uint32_t>(total));
    for (int copy = 0; copy < 2; ++copy) {
        uint8_t* p = h.data() + 26 + 8 * copy;
        put_le16(p, static_cast<uint16_t>(l));
        put_le16(p + 2, static_cast<uint16_t>(t));
        put_le16(p + 4, static_cast<uint16_t>(r));
        put_le16(p + 6, static_cast<uint16_t>(b));
    }
    return h;
}

// A stream of the elements with a correct header.
Bytes stream(const std::vector<Bytes>& elements) {
    // The total covers the 42 header bytes, and the count takes the header as an element too: one
    // 10-byte rectangle gives count 2 and total 52. Tests that need a damaged stream patch these
    // fields afterwards.
    size_t total = 42;
    for (const Bytes& e : elements) total += e.size();
    Bytes s = header(static_cast<int32_t>(elements.size() + 1), static_cast<int32_t>(total), 0, 0, 100, 50);
    for (const Bytes& e : elements) s.insert(s.end(), e.begin(), e.end());
    return s;
}

// Builds an element with no length field: the reader takes its size from the length table, so data
// must fill that size exactly. Opcode 113 has length 10 and therefore needs 8 bytes of data.
Bytes op(uint16_t opcode, Bytes data = {}) {
    Bytes e(2 + data.size());
    put_le16(e.data(), opcode);
    std::copy(data.begin(), data.end(), e.begin() + 2);
    return e;
}

// Builds an element that carries its own length. The length counts the opcode and the length field
// as well, so 6 bytes of data give 12 and an empty element gives 6.
Bytes var(uint16_t opcode, Bytes data) {
    Bytes e(6 + data.size());
    put_le16(e.data(), opcode);
    put_le32(e.data() + 2, static_cast<uint32_t>(6 + data.size()));
    std::copy(data.begin(), data.end(), e.begin() + 6);
    return e;
}

MemHandle pig_block(const Bytes& b) { return mem_alloc_copy(b.data(), static_cast<uint32_t>(b.size())); }

// Records every element a handler saw: opcode, offset and length.
struct PigSeen {
    // The state is a copy taken when the handler ran, so later elements of the same stream do not
    // change it.
    int opcode;
    uint32_t offset, length;
    DrawState state;
};
// Shared by all tests and emptied whenever a Walk is made, so it holds only what was recorded
// since the latest one.
std::vector<PigSeen> pig_seen;

int32_t record_element(PigReader* r) {
    pig_seen.push_back({get_le16(r->element), r->offset, r->element_length, r->draw.state});
    return 0;
}

int32_t stop_with_7(PigReader*) { return 7; }

// Opens a stream over a block of its own and releases everything at the end of the scope. The
// constructor fills the handler table, so a test puts its own handlers in between construction and
// run(), and it should look at open_rc before running. A Walk must not be copied, since both
// copies would free the same block.
struct Walk {
    PigReader reader{};
    PigHandlerTable table{};
    MemHandle block = nullptr;
    int32_t open_rc = 0;
    explicit Walk(const Bytes& bytes) {
        pig_seen.clear();
        block = pig_block(bytes);
        pig_init_attribute_table(&table);
        open_rc = pig_open_stream(block, 3, &reader);
        pig_init_draw_state(&reader.draw);
    }
    int32_t run(int limit = PIG_OPCODE_LIMIT) { return pig_execute(&reader, &table, limit); }
    ~Walk() {
        // A stream that did not open is not closed. The block goes last, after the stream that
        // reads from it and the draw state.
        if (open_rc == 0) pig_close_stream(&reader, nullptr);
        pig_free_draw_state(&reader.draw);
        mem_free(block);
    }
};

} // namespace

// A positive entry is the whole length of a fixed element. A negative one belongs to an element
// that carries its length and gives the size of its head, the least that length may be. For
// example, opcode 141 has -16: opcode 2, length 4, bounds 8, count 2.
TEST(PigLength, TableMatchesTheFormat) {
    struct Case {
        int opcode, length;
    } cases[] = {{0, 42},   {1, 2},     {3, 6},    {5, -6},   {7, -8},  {8, 0},   {35, 6},   {44, -7},
                 {84, -14}, {86, -10},  {96, -74}, {101, -58}, {113, 10}, {129, 14}, {133, 18}, {141, -16},
                 {145, 0},  {152, -14}, {153, 0},  {200, 0},  {255, 0}};
    for (const Case& c : cases) EXPECT_EQ(pig_length_entry(c.opcode), c.length) << "opcode " << c.opcode;
}

TEST(PigStream, OpenReadsTheHeader) {
    // The left edge is negative to show that the 16-bit fields are read with their sign.
    Walk w(header(1, 42, -5, 2, 30, 40));
    ASSERT_EQ(w.open_rc, 0);
    EXPECT_EQ(w.reader.count, 1);
    EXPECT_EQ(w.reader.total_length, 42u);
    EXPECT_EQ(w.reader.slot, 3);
    EXPECT_EQ(w.reader.place_bounds.left, -5);
    EXPECT_EQ(w.reader.place_bounds.bottom, 40);
    win::RECT b{};
    EXPECT_EQ(pig_get_bounds(w.block, 3, &b), 0);
    EXPECT_EQ(b.right, 30);
}

TEST(PigStream, HeaderOnlyStreamDrawsNothing) {
    Walk w(header(1, 42, 0, 0, 0, 0));
    for (int i = 0; i < 256; ++i) w.table.slots[i] = record_element;
    EXPECT_EQ(w.run(), 0);
    // The header itself is an element with a handler slot of its own.
    ASSERT_EQ(pig_seen.size(), 1u);
    EXPECT_EQ(pig_seen[0].opcode, 0);
}

TEST(PigStream, NoBlockOrNoHeaderIsNoStream) {
    PigReader reader{};
    EXPECT_EQ(pig_open_stream(nullptr, 1, &reader), PIG_NO_STREAM);
    Bytes bad = header(1, 42, 0, 0, 0, 0);
    // Byte 2 is the first of the signature. The other refusals are a block of 30 bytes, shorter
    // than the header, and a header whose total of 20 is less than its own 42.
    bad[2] = 'X';
    Walk w1(bad);
    EXPECT_EQ(w1.open_rc, PIG_NO_STREAM);
    Bytes whole = header(1, 42, 0, 0, 0, 0);
    Walk w2(Bytes(whole.begin(), whole.begin() + 30));
    EXPECT_EQ(w2.open_rc, PIG_NO_STREAM);
    Walk w3(header(1, 20, 0, 0, 0, 0));
    EXPECT_EQ(w3.open_rc, PIG_NO_STREAM);
}

TEST(PigStream, UnknownOpcodeIsSkippedByItsLength) {
    Bytes unknown = var(200, Bytes(6, 0xEE));  // 12 bytes
    Walk w(stream({unknown, op(113, Bytes(8, 0))}));
    w.table.slots[113] = record_element;
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(pig_seen.size(), 1u);
    // The unknown element's own length of 12 carries the walk to the rectangle at 54.
    EXPECT_EQ(pig_seen[0].offset, 42u + 12u);
    EXPECT_EQ(pig_seen[0].length, 10u);
}

TEST(PigStream, OpcodeWithoutHandlerIsPassedOverAndEmptyCommentIsSix) {
    Walk w(stream({var(8, {}), var(145, Bytes(4, 1)), op(125, Bytes(8, 0))}));
    w.table.slots[125] = record_element;
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(pig_seen.size(), 1u);
    EXPECT_EQ(pig_seen[0].offset, 42u + 6u + 10u);
}

TEST(PigStream, HandlerAnswerEndsTheWalk) {
    Walk w(stream({op(113, Bytes(8, 0)), op(125, Bytes(8, 0))}));
    w.table.slots[113] = stop_with_7;
    w.table.slots[125] = record_element;
    // Any answer other than 0 ends the walk and comes back unchanged as its result.
    EXPECT_EQ(w.run(), 7);
    EXPECT_TRUE(pig_seen.empty());
}

TEST(PigStream, OpcodesAboveTheLimitAreNotDispatched) {
    // Opcode 153 has a handler but lies above the limit of 150. It is still stepped over by its
    // length, or the rectangle behind it would not be found.
    Walk w(stream({var(153, Bytes(4, 0)), op(113, Bytes(8, 0))}));
    w.table.slots[153] = record_element;
    w.table.slots[113] = record_element;
    EXPECT_EQ(w.run(150), 0);
    ASSERT_EQ(pig_seen.size(), 1u);
    EXPECT_EQ(pig_seen[0].opcode, 113);
}

TEST(PigStream, DamagedStreamsStopCleanly) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes good_rect = op(113, Bytes(8, 0));
    Bytes too_long = var(141, Bytes(10, 0));
    // The length sits right after the opcode. Only the field is changed, so the element claims
    // 5000 bytes while 16 are there.
    put_le32(too_long.data() + 2, 5000);
    Bytes below_head = var(96, Bytes(10, 0));  // 16 bytes, head is 74
    Bytes negative = var(8, {});
    // As a signed number this is -16; taken as a step it would move the walk backwards.
    put_le32(negative.data() + 2, 0xFFFFFFF0u);
    Bytes truncated_rect = stream({good_rect});
    truncated_rect.resize(truncated_rect.size() - 3);
    Bytes count_too_big = stream({good_rect});
    put_le32(count_too_big.data() + 14, 1000000);
    Bytes total_short = stream({good_rect, good_rect});
    // The block holds 62 bytes but the header claims 56, so the second rectangle, from 52 to 62,
    // crosses the stated end although its bytes exist.
    put_le32(total_short.data() + 18, 42 + 10 + 4);
    std::vector<Case> cases = {
        {"length past the end", stream({good_rect, too_long})},
        {"length below the head", stream({good_rect, below_head})},
        {"negative length", stream({good_rect, negative})},
        {"block shorter than its header says", truncated_rect},
        {"more elements than bytes", count_too_big},
        {"element past the header's total", total_short},
    };
    for (const Case& c : cases) {
        Walk w(c.bytes);
        // All of these streams open without complaint: the damage is reported by the walk and not
        // by the opening.
        ASSERT_EQ(w.open_rc, 0) << c.what;
        w.table.slots[113] = record_element;
        EXPECT_EQ(w.run(), PIG_DAMAGED) << c.what;
        // Everything before the damage was handed on, nothing after it.
        EXPECT_EQ(pig_seen.size(), c.bytes == truncated_rect ? 0u : 1u) << c.what;
    }
}

TEST(PigStream, LongHeadIsReadInPlaceWhole) {
    // A 74-byte element 96 head: handed over in place with every byte of it.
    builder::PigWriter w2;
    // The comment takes 6 + 34 = 40 bytes, which puts the bitmap record at offset 82.
    builder::pig_comment(&w2, std::string(34, 'x'));
    builder::PigDib dib = builder::pig_make_dib(24, {{0xFF0000}});
    builder::pig_bitmap_record(&w2, 9, {0, 0, 1, 1}, {5, 6, 7, 8}, dib, nullptr);
    Bytes s = builder::pig_finish(w2);
    Walk w(s);
    w.table.slots[96] = record_element;
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(pig_seen.size(), 1u);
    EXPECT_EQ(pig_seen[0].length, 74u);
    EXPECT_EQ(pig_seen[0].offset, 42u + 40u);
}

TEST(PigAttributes, EachSetsItsField) {
    Bytes color = {10, 20, 30, 9, 9, 9};
    Bytes pat = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes size = {3, 0, 4, 0};
    // The first group moves the fields away from their defaults, and the rectangle after it
    // records the state; opcodes 1, 33, 67 and 73 then switch back before the second rectangle.
    // The colour elements carry six data bytes of which the first three are the colour, so the
    // trailing 9s must not show up.
    Walk w(stream({op(2), op(6, color), op(14, {200, 100, 50, 0, 0, 0}), op(10, pat), op(34), op(35, size),
                   op(38, {1, 2, 3, 0, 0, 0}), op(46, {4, 5, 6, 0, 0, 0}), op(42, {9, 9, 9, 9, 9, 9, 9, 9}),
                   op(66), op(72, {3, 0}), op(80, {2, 0}), op(81, {8, 0}), op(113, Bytes(8, 0)), op(1), op(33),
                   op(67), op(73), op(113, Bytes(8, 0))}));
    w.table.slots[113] = record_element;
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(pig_seen.size(), 2u);
    const DrawState& a = pig_seen[0].state;
    EXPECT_EQ(a.fill_on, 0);
    EXPECT_EQ(a.fill_color, win::RGB(10, 20, 30));
    EXPECT_EQ(a.fill_bk_color, win::RGB(200, 100, 50));
    EXPECT_EQ(std::memcmp(a.fill_pattern, pat.data(), 8), 0);
    EXPECT_EQ(a.pen_on, 0);
    EXPECT_EQ(a.pen_width, 3);
    EXPECT_EQ(a.pen_height, 4);
    EXPECT_EQ(a.pen_color, win::RGB(1, 2, 3));
    EXPECT_EQ(a.pen_bk_color, win::RGB(4, 5, 6));
    EXPECT_EQ(a.pen_pattern[7], 9);
    EXPECT_EQ(a.flag2, 1);
    EXPECT_EQ(a.arrowheads, 3);
    EXPECT_EQ(a.ink, 2);
    EXPECT_EQ(a.options, 8);
    const DrawState& b = pig_seen[1].state;
    EXPECT_EQ(b.fill_on, 1);
    EXPECT_EQ(b.pen_on, 1);
    EXPECT_EQ(b.flag2, 0);
    EXPECT_EQ(b.arrowheads, 0);
}

TEST(PigAttributes, APenIsNoLargerThanTheWidestStage) {
    Bytes wide = {0xA0, 0x0F, 0xA0, 0x0F};   // 4000 x 4000
    Bytes high = {2, 0, 0xFF, 0x7F};         // 2 x 32767
    // Width and height are limited separately: the second pen keeps its width of 2 while its
    // height of 32767 is cut.
    Walk w(stream({op(35, wide), op(113, Bytes(8, 0)), op(35, high), op(113, Bytes(8, 0))}));
    w.table.slots[113] = record_element;
    EXPECT_EQ(w.run(), 0);
    ASSERT_EQ(pig_seen.size(), 2u);
    EXPECT_EQ(pig_seen[0].state.pen_width, PIG_PEN_SIZE_LIMIT);
    EXPECT_EQ(pig_seen[0].state.pen_height, PIG_PEN_SIZE_LIMIT);
    EXPECT_EQ(pig_seen[1].state.pen_width, 2);
    EXPECT_EQ(pig_seen[1].state.pen_height, PIG_PEN_SIZE_LIMIT);
}

TEST(PigAttributes, DefaultDrawState) {
    PigDrawState d;
    pig_init_draw_state(&d);
    EXPECT_EQ(d.state.ink, 0);
    EXPECT_EQ(d.state.options, 1);
    EXPECT_EQ(d.state.fill_on, 1);
    EXPECT_EQ(d.state.fill_color, 0u);
    EXPECT_EQ(d.state.fill_bk_color, 0xFFFFFFu);
    EXPECT_EQ(d.state.pen_on, 1);
    EXPECT_EQ(d.state.pen_width, 1);
    EXPECT_EQ(d.state.pen_height, 1);
    EXPECT_EQ(d.state.arrowheads, 0);
    // There is no colour table until a colour table element has been walked.
    EXPECT_EQ(d.color_table, nullptr);
    EXPECT_EQ(d.palette_indices, 0);
}

namespace {

// The count written into the element and the number of entries really present are separate
// arguments, so a test can make them disagree. Only blue differs between entries: it starts at
// first and wraps past 255, while green is 0x22 and red 0x33.
Bytes color_table_element(int32_t n, size_t entries, uint8_t first) {
    Bytes d(4);
    put_le32(d.data(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < entries; ++i) {
        d.push_back(static_cast<uint8_t>(first + i));  // blue
        d.push_back(0x22);
        d.push_back(0x33);
        d.push_back(0);
    }
    return var(86, d);
}

// Copies the block while it is locked, so the bytes can be examined after the lock is released.
Bytes table_bytes(MemHandle block) {
    Bytes out(mem_size(block));
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    std::memcpy(out.data(), p, out.size());
    win::GlobalUnlock(block);
    return out;
}

} // namespace

TEST(PigColorTable, EntriesFollowTheBitmapHeader) {
    Walk w(stream({color_table_element(3, 3, 0x10)}));
    EXPECT_EQ(w.run(), 0);
    ASSERT_NE(w.reader.draw.color_table, nullptr);
    Bytes t = table_bytes(w.reader.draw.color_table);
    ASSERT_EQ(t.size(), PIG_COLOR_TABLE_SIZE);
    // The block begins with a standard bitmap info header: its size at 0, one plane at 12, 8 bits
    // at 14 and the number of colours used at 32. Entries follow at 40, so byte 48 is the blue of
    // entry 2 and byte 50 its red.
    EXPECT_EQ(get_le32(t.data()), 40u);
    EXPECT_EQ(get_le16(t.data() + 12), 1);
    EXPECT_EQ(get_le16(t.data() + 14), 8);
    EXPECT_EQ(get_le32(t.data() + 32), 3u);
    EXPECT_EQ(t[40], 0x10);
    EXPECT_EQ(t[48], 0x12);
    EXPECT_EQ(t[50], 0x33);
}

TEST(PigColorTable, CountsAreClampedToTheBlockAndTheElement) {
    // A later table asking for more entries than the first cannot overflow the block, and
    // a count above what the element holds copies only what is there.
    Walk w(stream({color_table_element(2, 2, 0), color_table_element(5000, 300, 1),
                   color_table_element(100, 4, 7)}));
    EXPECT_EQ(w.run(), 0);
    Bytes t = table_bytes(w.reader.draw.color_table);
    // The last element asks for 100 entries but holds 4, and the header records the 4 that were
    // copied.
    EXPECT_EQ(get_le32(t.data() + 32), 4u);
    EXPECT_EQ(t[40], 7);
}

// Palette maps are compared with the checksum of the current palette, so these tests switch to an
// 8-bit screen and install the default palette. TearDown returns to a 32-bit screen so that later
// tests do not inherit the palette.
class PigPaletteMap : public ::testing::Test {
  protected:
    void SetUp() override {
        win::wm::reset_all();
        ASSERT_TRUE(win::screen_configure(640, 480, 8));
        pal_init_system();
        ASSERT_EQ(pal_install_default(), 1);
    }
    void TearDown() override {
        pal_delete_current();
        win::wm::reset_all();
        win::screen_configure(1024, 768, 32);
        pal_init_system();
    }
};

namespace {

// The count comes before the checksum, and each index is one byte. With opcode and length the head
// is 14 bytes, so three indexes make an element of 17.
Bytes palette_map_element(uint32_t checksum, int32_t n, Bytes indexes) {
    Bytes d(8);
    put_le32(d.data(), static_cast<uint32_t>(n));
    put_le32(d.data() + 4, checksum);
    d.insert(d.end(), indexes.begin(), indexes.end());
    return var(84, d);
}

} // namespace

TEST_F(PigPaletteMap, MatchingChecksumWritesPaletteIndexes) {
    Walk w(stream({color_table_element(3, 3, 0), palette_map_element(pal_get_checksum(), 3, {7, 200, 255})}));
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.reader.draw.palette_indices, 1);
    Bytes t = table_bytes(w.reader.draw.color_table);
    // Each byte index becomes a 16-bit word, written over the colours from byte 40 on.
    EXPECT_EQ(get_le16(t.data() + 40), 7);
    EXPECT_EQ(get_le16(t.data() + 42), 200);
    EXPECT_EQ(get_le16(t.data() + 44), 255);
}

TEST_F(PigPaletteMap, OtherChecksumOrNoTableLeavesColours) {
    // Flipping one bit makes sure the checksum differs whatever the palette is. Byte 40 then still
    // holds the blue of the first colour.
    Walk w1(stream({color_table_element(3, 3, 5), palette_map_element(pal_get_checksum() ^ 1, 3, {7, 8, 9})}));
    EXPECT_EQ(w1.run(), 0);
    EXPECT_EQ(w1.reader.draw.palette_indices, 0);
    EXPECT_EQ(table_bytes(w1.reader.draw.color_table)[40], 5);
    // A matching checksum alone is not enough: with no colour table before it the map has nothing
    // to write into.
    Walk w2(stream({palette_map_element(pal_get_checksum(), 3, {7, 8, 9})}));
    EXPECT_EQ(w2.run(), 0);
    EXPECT_EQ(w2.reader.draw.palette_indices, 0);
    // A checksum of 0 does not count as a match here either, although a table is present.
    Walk w3(stream({color_table_element(1, 1, 5), palette_map_element(0, 1, {7})}));
    EXPECT_EQ(w3.run(), 0);
    EXPECT_EQ(w3.reader.draw.palette_indices, 0);
}

TEST_F(PigPaletteMap, CountIsBoundedByTheElement) {
    // The element claims 100000 indexes but holds two, so just the words at 40 and 42 are
    // replaced.
    Walk w(stream({color_table_element(4, 4, 0), palette_map_element(pal_get_checksum(), 100000, {1, 2})}));
    EXPECT_EQ(w.run(), 0);
    Bytes t = table_bytes(w.reader.draw.color_table);
    EXPECT_EQ(get_le16(t.data() + 40), 1);
    EXPECT_EQ(get_le16(t.data() + 42), 2);
    // Index 2 is not written: its bytes are still those of colour entry 1 (blue 1, green 0x22).
    EXPECT_EQ(get_le16(t.data() + 44), 0x2201);
}

TEST(PigStream, ColorTableAfterPaletteMapIsColoursAgain) {
    Walk w(stream({color_table_element(1, 1, 0)}));
    // Set by hand in place of a palette map, which would need a palette and a matching checksum.
    // The colour table has to clear it, or its colours would be read as index words.
    w.reader.draw.palette_indices = 1;
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.reader.draw.palette_indices, 0);
}
