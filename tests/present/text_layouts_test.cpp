// The stored layouts of styled text, each through its table: the packed text's header and
// the records of its sections, the style table's header, entries and block heads, the
// stored font description and the stock font resource. Every field is set, encoded and
// compared with the bytes written out here one by one, and decoded back. Pieces and
// clipboards that earlier builds wrote hold these bytes.
#include "support/layout_check.h"

#include "present/font.h"
#include "present/ted_internal.h"
#include "present/txt_style.h"

#include <vector>

using layout_check::expect_round_trip;

namespace {

// The low byte of a value is the field's number in the order of setting, here 1 to 0x16, so two
// fields that trade places show up as wrong bytes. Signed fields hold the pattern negated: -0x1102
// is 0xEEFE and is stored low byte first as FE EE, and -0x11223301 is 0xEEDDCCFF and gives FF CC
// DD EE. The other tests of this group number their fields the same way, so a new field needs a
// number of its own.
TEST(TextLayouts, PackedTextHeader) {
    TedPackHead h{};
    h.form = -0x11223301;
    // The two rectangles are stored as four 16-bit numbers each, in the order left, top, right,
    // bottom. With the four bytes of form before them they fill bytes 0 to 19.
    h.bounds.left = -0x1102;
    h.bounds.top = -0x1103;
    h.bounds.right = -0x1104;
    h.bounds.bottom = -0x1105;
    h.view.left = -0x1106;
    h.view.top = -0x1107;
    h.view.right = -0x1108;
    h.view.bottom = -0x1109;
    h.spacing = -0x110A;
    h.draw_mode = -0x110B;
    // This four-byte field starts at byte 26, as count does at 38 and fill at 42. None of these is
    // a multiple of four, so a struct with natural alignment could not be copied out as it stands;
    // the table has to place the fields.
    h.runs_size = -0x1122330C;
    h.count = -0x1122330D;
    // An unsigned field takes its pattern without negation. The four bytes differ, so a wrong byte
    // order shows, and the top bit is set, so a sign that creeps in on the way shows too.
    h.fill = 0xC1D2E30E;
    h.border = -0x110F;
    h.adjustment = -0x1110;
    h.has_bar = -0x1111;
    h.position = -0x1112;
    h.scrolling = -0x1113;
    h.lines_size = -0x11223314;
    h.items_size = -0x11223315;
    h.empty_size = -0x11223316;
    // The fields take 58 bytes and the five gaps 18, which makes a header of 76. The gaps must
    // come out as zeros: they belong to the stored form although no field set above fills them.
    expect_round_trip(TED_PACK_HEAD_LAYOUT, h, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 form
        0xFE, 0xEE,              // 4 bounds.left
        0xFD, 0xEE,              // 6 bounds.top
        0xFC, 0xEE,              // 8 bounds.right
        0xFB, 0xEE,              // 10 bounds.bottom
        0xFA, 0xEE,              // 12 view.left
        0xF9, 0xEE,              // 14 view.top
        0xF8, 0xEE,              // 16 view.right
        0xF7, 0xEE,              // 18 view.bottom
        0, 0,                    // 20-21
        0xF6, 0xEE,              // 22 spacing
        0xF5, 0xEE,              // 24 draw_mode
        0xF4, 0xCC, 0xDD, 0xEE,  // 26 runs_size
        0, 0, 0, 0, 0, 0, 0, 0,  // 30-37
        0xF3, 0xCC, 0xDD, 0xEE,  // 38 count
        0x0E, 0xE3, 0xD2, 0xC1,  // 42 fill
        0, 0,                    // 46-47
        0xF1, 0xEE,              // 48 border
        0xF0, 0xEE,              // 50 adjustment
        0xEF, 0xEE,              // 52 has_bar
        0xEE, 0xEE,              // 54 position
        0xED, 0xEE,              // 56 scrolling
        0, 0,                    // 58-59
        0xEC, 0xCC, 0xDD, 0xEE,  // 60 lines_size
        0xEB, 0xCC, 0xDD, 0xEE,  // 64 items_size
        0xEA, 0xCC, 0xDD, 0xEE,  // 68 empty_size
        0, 0, 0, 0,              // 72-75
    });
}

// A run is 8 bytes without a gap: three signed numbers and a word of flags. Runs follow one
// another in their section, so a change of this size would move the records after the first.
TEST(TextLayouts, PackedTextRun) {
    StyleRun run{};
    run.first = -0x1101;
    run.offset = -0x1102;
    run.style = -0x1103;
    // Flags are a bit pattern, so the value is positive with its top bit set: 0xA104 is stored as
    // 04 A1.
    run.flags = 0xA104;
    expect_round_trip(TED_RUN_LAYOUT, run, {
        0xFF, 0xEE,  // 0 first
        0xFE, 0xEE,  // 2 offset
        0xFD, 0xEE,  // 4 style
        0x04, 0xA1,  // 6 flags
    });
}

// A line record is four signed 16-bit numbers in 8 bytes. Top comes before left here, the other
// way round from the rectangles in the header; the distinct values FE EE and FD EE catch a swap of
// the two.
TEST(TextLayouts, PackedTextLine) {
    LineRecord line{};
    line.first = -0x1101;
    line.top = -0x1102;
    line.left = -0x1103;
    line.baseline = -0x1104;
    expect_round_trip(TED_LINE_LAYOUT, line, {
        0xFF, 0xEE,  // 0 first
        0xFE, 0xEE,  // 2 top
        0xFD, 0xEE,  // 4 left
        0xFC, 0xEE,  // 6 baseline
    });
}

// An item is 10 bytes: two 16-bit positions, four bytes of data, the kind in one byte, and a zero
// that brings the size to an even number.
TEST(TextLayouts, PackedTextItem) {
    TextItem item{};
    item.start = -0x1101;
    item.end = -0x1102;
    item.data = -0x11223303;
    // The value is above 0x7F on purpose of the check: read back as a signed byte it would be -92
    // instead of 164.
    item.kind = 0xA4;
    expect_round_trip(TED_ITEM_LAYOUT, item, {
        0xFF, 0xEE,              // 0 start
        0xFE, 0xEE,              // 2 end
        0xFD, 0xCC, 0xDD, 0xEE,  // 4 data
        0xA4,                    // 8 kind
        0,                       // 9
    });
}

// The header is 24 bytes, and the entries begin right behind it. The damaged-table cases in
// txt_style_test.cpp write to these offsets by number: entries at 2, blocks_at at 6 and names_size
// at 10. A change here has to be followed there.
TEST(TextLayouts, StyleTableHeader) {
    TxtStoredHead h{};
    h.type = -0x1101;
    h.entries = -0x1102;
    h.table_flags = -0x1103;
    // Like names_size and fonts_size after it, this is a four-byte field that does not start on a
    // multiple of four: 6, 10 and 14.
    h.blocks_at = -0x11223304;
    h.names_size = -0x11223305;
    h.fonts_size = -0x11223306;
    h.default_style = -0x1107;
    expect_round_trip(TXT_HEAD_LAYOUT, h, {
        0xFF, 0xEE,              // 0 type
        0xFE, 0xEE,              // 2 entries
        0xFD, 0xEE,              // 4 table_flags
        0xFC, 0xCC, 0xDD, 0xEE,  // 6 blocks_at
        0xFB, 0xCC, 0xDD, 0xEE,  // 10 names_size
        0xFA, 0xCC, 0xDD, 0xEE,  // 14 fonts_size
        0xF9, 0xEE,              // 18 default_style
        0, 0, 0, 0,              // 20-23
    });
}

// An entry is 84 bytes: the style's number in the first two, then the style from byte 2 on. An
// offset inside the style is therefore 2 less than the one noted beside the bytes; tab_count is at
// 30 in the entry and at 28 in the style.
TEST(TextLayouts, StyleTableEntry) {
    TxtStoredEntry e{};
    e.number = -0x1101;
    e.style.mask = 0xC1D2E302;
    e.style.color = -0x11223303;
    e.style.number_format = -0x11223304;
    e.style.flags = -0x1105;
    e.style.kind = -0x1106;
    // hot_action and spare are single bytes that share the word at 18, so a table that took either
    // for 16 bits would overwrite its neighbour.
    e.style.hot_action = 0xA7;
    e.style.spare = 0xA8;
    e.style.face = -0x1109;
    e.style.justification = 0xA10A;
    e.style.indent = -0x110B;
    e.style.left_margin = -0x110C;
    e.style.right_margin = -0x110D;
    e.style.tab_count = -0x110E;
    e.style.hot_cursor = -0x110F;
    e.style.reserved1 = -0x1110;
    e.style.link = 0xA111;
    e.style.font_name = -0x1112;
    e.style.font = -0x1113;
    // The last field ends at byte 41. The remaining 42 bytes, 42 to 83, must be written as zeros,
    // or the next entry would start at the wrong place.
    expect_round_trip(TXT_ENTRY_LAYOUT, e, {
        0xFF, 0xEE,                                      // 0 number
        0x02, 0xE3, 0xD2, 0xC1,                          // 2 style.mask
        0xFD, 0xCC, 0xDD, 0xEE,                          // 6 style.color
        0xFC, 0xCC, 0xDD, 0xEE,                          // 10 style.number_format
        0xFB, 0xEE,                                      // 14 style.flags
        0xFA, 0xEE,                                      // 16 style.kind
        0xA7,                                            // 18 style.hot_action
        0xA8,                                            // 19 style.spare
        0xF7, 0xEE,                                      // 20 style.face
        0x0A, 0xA1,                                      // 22 style.justification
        0xF5, 0xEE,                                      // 24 style.indent
        0xF4, 0xEE,                                      // 26 style.left_margin
        0xF3, 0xEE,                                      // 28 style.right_margin
        0xF2, 0xEE,                                      // 30 style.tab_count
        0xF1, 0xEE,                                      // 32 style.hot_cursor
        0xF0, 0xEE,                                      // 34 style.reserved1
        0x11, 0xA1,                                      // 36 style.link
        0xEE, 0xEE,                                      // 38 style.font_name
        0xED, 0xEE,                                      // 40 style.font
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 42-57
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 58-73
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    // 74-83
    });
}

// These four bytes stand before the records of a block. With the size of a record stored beside
// the count, a reader can step over a block: one record of 62 bytes ends 4 + 62 = 66 bytes after
// the block's start.
TEST(TextLayouts, StyleTableBlockHead) {
    TxtBlockHead b{};
    b.count = -0x1101;
    b.record_size = -0x1102;
    expect_round_trip(TXT_BLOCK_HEAD_LAYOUT, b, {
        0xFF, 0xEE,  // 0 count
        0xFE, 0xEE,  // 2 record_size
    });
}

// The head is 26 bytes: three words, then ten words of metrics from byte 6. A measured block can
// follow at byte 26, which is where the stored description in txt_style_test.cpp has its own.
TEST(TextLayouts, StoredFontHead) {
    FontStoredHead h{};
    h.form = -0x1101;
    h.face = -0x1102;
    h.flags = -0x1103;
    h.metrics.point_size = -0x1104;
    h.metrics.word1 = -0x1105;
    h.metrics.word2 = -0x1106;
    h.metrics.probe_width = -0x1107;
    h.metrics.probe_width_bold = -0x1108;
    h.metrics.ascent = -0x1109;
    h.metrics.descent = -0x110A;
    h.metrics.leading = -0x110B;
    h.metrics.line_height = -0x110C;
    h.metrics.word9 = -0x110D;
    expect_round_trip(FONT_STORED_HEAD_LAYOUT, h, {
        0xFF, 0xEE,  // 0 form
        0xFE, 0xEE,  // 2 face
        0xFD, 0xEE,  // 4 flags
        0xFC, 0xEE,  // 6 metrics.point_size
        0xFB, 0xEE,  // 8 metrics.word1
        0xFA, 0xEE,  // 10 metrics.word2
        0xF9, 0xEE,  // 12 metrics.probe_width
        0xF8, 0xEE,  // 14 metrics.probe_width_bold
        0xF7, 0xEE,  // 16 metrics.ascent
        0xF6, 0xEE,  // 18 metrics.descent
        0xF5, 0xEE,  // 20 metrics.leading
        0xF4, 0xEE,  // 22 metrics.line_height
        0xF3, 0xEE,  // 24 metrics.word9
    });
}

// The measured block is 34 bytes. Byte 2 has no field and is written as zero, so the single bytes
// outline, truetype and spare sit at 3, 4 and 5, and the words resume on an even offset at 6.
TEST(TextLayouts, StoredFontMeasuredBlock) {
    FontDescriptor d{};
    d.height = -0x1101;
    d.outline = 0xA2;
    d.truetype = 0xA3;
    d.spare = 0xA4;
    d.probe_width = -0x1105;
    d.probe_width_bold = -0x1106;
    d.cell_height = -0x1107;
    d.ascent = -0x1108;
    d.descent = -0x1109;
    d.internal_leading = -0x110A;
    d.external_leading = -0x110B;
    d.max_width = -0x110C;
    d.pitch_family = 0xAD;
    d.charset = 0xAE;
    d.overhang = -0x110F;
    d.outline_size = -0x1110;
    d.outline_box_bottom = -0x1111;
    d.outline_ascent = -0x1112;
    d.outline_descent = -0x1113;
    expect_round_trip(FONT_MEASURED_LAYOUT, d, {
        0xFF, 0xEE,  // 0 height
        0,           // 2
        0xA2,        // 3 outline
        0xA3,        // 4 truetype
        0xA4,        // 5 spare
        0xFB, 0xEE,  // 6 probe_width
        0xFA, 0xEE,  // 8 probe_width_bold
        0xF9, 0xEE,  // 10 cell_height
        0xF8, 0xEE,  // 12 ascent
        0xF7, 0xEE,  // 14 descent
        0xF6, 0xEE,  // 16 internal_leading
        0xF5, 0xEE,  // 18 external_leading
        0xF4, 0xEE,  // 20 max_width
        0xAD,        // 22 pitch_family
        0xAE,        // 23 charset
        0xF1, 0xEE,  // 24 overhang
        0xF0, 0xEE,  // 26 outline_size
        0xEF, 0xEE,  // 28 outline_box_bottom
        0xEE, 0xEE,  // 30 outline_ascent
        0xED, 0xEE,  // 32 outline_descent
    });
}

// The stored form is 18 bytes, much shorter than a LOGFONTA: the five LONG members shrink to 16
// bits each, and the face name is not among the stored fields.
TEST(TextLayouts, StockFontResource) {
    win::LOGFONTA lf{};
    // Decoding has to extend the sign as it widens the number to a LONG: 0xEEFF must return as
    // -0x1101, not as 61183. GDI reads a negative height as a character height and a positive one
    // as a cell height, so a lost sign would select another size.
    lf.lfHeight = -0x1101;
    lf.lfWidth = -0x1102;
    lf.lfEscapement = -0x1103;
    lf.lfOrientation = -0x1104;
    lf.lfWeight = -0x1105;
    lf.lfItalic = 0xA6;
    lf.lfUnderline = 0xA7;
    lf.lfStrikeOut = 0xA8;
    lf.lfCharSet = 0xA9;
    lf.lfOutPrecision = 0xAA;
    lf.lfClipPrecision = 0xAB;
    lf.lfQuality = 0xAC;
    lf.lfPitchAndFamily = 0xAD;
    expect_round_trip(FONT_STOCK_LAYOUT, lf, {
        0xFF, 0xEE,  // 0 height
        0xFE, 0xEE,  // 2 width
        0xFD, 0xEE,  // 4 escapement
        0xFC, 0xEE,  // 6 orientation
        0xFB, 0xEE,  // 8 weight
        0xA6,        // 10 italic
        0xA7,        // 11 underline
        0xA8,        // 12 strike_out
        0xA9,        // 13 charset
        0xAA,        // 14 out_precision
        0xAB,        // 15 clip_precision
        0xAC,        // 16 quality
        0xAD,        // 17 pitch_family
    });
}

} // namespace
