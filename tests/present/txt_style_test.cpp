// Style tables: loading the stored table as a world opens, the styles' attributes, making,
// merging and comparing styles, the shared font tables, and damaged tables.
#include "present/txt_style.h"

#include "base/bytes.h"
#include "builder/styles.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test opens its own pieces on top of the database fixture, with the style module started
// after the database. The helpers differ in how the table gets in: open_styles lets the builder
// write it from JSON, and open_raw_table takes the finished bytes, so that they can be damaged
// first.
class StyleTableTest : public NodeDatabaseTest {
public:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(txt_styles_init(), 1);
    }
    // The database goes down first, while the style module is still running, because closing a
    // world also releases its style table. The world step is cleared last, so that later tests do
    // not inherit a callback.
    void TearDown() override {
        NodeDatabaseTest::TearDown();
        txt_styles_term();
        nd_set_world_step(ND_STEP_TEXT_STYLES, nullptr, nullptr);
    }
    // A piece whose style table is the given `styles` value.
    int32_t open_styles(const std::string& styles, const std::string& children = "", int world = 1) {
        return open_piece(R"({"root": {"type": "map", "children": [)" + children + R"(]}, "styles": )" + styles + "}", world);
    }
    // The style record of a piece with the default table, as the builder writes it.
    static std::vector<uint8_t> default_record() {
        return builder::style_table_record(builder::default_style_table());
    }
    // A piece whose header names a raw record 3000 as its style table.
    int32_t open_raw_table(const std::vector<uint8_t>& record) {
        std::string hex;
        char byte[4];
        for (uint8_t b : record) std::snprintf(byte, sizeof byte, "%02X", b), hex += byte;
        return open_piece(R"({"styles": false, "records": [{"number": 3000, "hex": ")" + hex +
                          R"("}], "header_words": {"25": 3000}})");
    }
};

TEST_F(StyleTableTest, TheDefaultTableHasTwoArialStylesOfTwelvePoints) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map"}})"), 0);
    ASSERT_EQ(txt_style_count(1), 2);
    EXPECT_EQ(txt_default_style(1), 2);
    char name[40];
    for (int16_t n : {1, 2}) {
        txt_style_font_name(n, 1, name, sizeof name);
        EXPECT_STREQ(name, "Arial");
        EXPECT_EQ(txt_style_size(n, 1), 12);
        EXPECT_EQ(txt_style_mask(n, 1), TXT_FONT_NAME | TXT_SIZE);
    }
    // Both styles share one font name and one font record.
    EXPECT_EQ(txt_fontname_count(), 1);
    EXPECT_EQ(txt_font_count(), 1);
    // Comparing the indexes shows real sharing; two equal records under different numbers would
    // pass the checks of name and size above.
    EXPECT_EQ(txt_style_font_index(1, 1), txt_style_font_index(2, 1));
    // 12 points are 16 pixels of character height.
    FontDescriptor d;
    // At 96 pixels to the inch, 12 * 96 / 72 = 16. The height is negative, which asks GDI for that
    // character height without the internal leading; the ascent and descent add up to the full
    // cell.
    ASSERT_EQ(txt_font_get(txt_style_font_index(1, 1), &d), 1);
    EXPECT_EQ(d.height, -16);
    EXPECT_EQ(d.resolved, 1);
    EXPECT_EQ(txt_style_ascent(1, 1) + txt_style_descent(1, 1), d.cell_height);
}

// A style's number is its place in the table. Stored numbers 1, 2 and 5 therefore make a table of
// five, with 3 and 4 filled in as unused slots that new styles may take.
TEST_F(StyleTableTest, GapsBetweenStoredNumbersGiveEmptyStylesNotInUse) {
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1, "font": "Arial", "size": 10}, {"number": 2, "bold": true},
                                       {"number": 5, "color": "#FF0000"}]})"),
              0);
    ASSERT_EQ(txt_style_count(1), 5);
    TextStyle s;
    for (int16_t n : {3, 4}) {
        txt_style_get(n, 1, &s);
        EXPECT_EQ(s.flags & TXT_IN_USE, 0) << n;
        EXPECT_EQ(s.mask, 0u) << n;
    }
    txt_style_get(5, 1, &s);
    EXPECT_EQ(s.flags & TXT_IN_USE, TXT_IN_USE);
    // Colours are kept as a COLORREF, 0x00BBGGRR, so "#FF0000" reads back as 0x0000FF.
    EXPECT_EQ(txt_style_color(5, 1), 0x0000FF);  // red in the low byte
    // A fresh style takes the first slot not in use.
    EXPECT_EQ(txt_style_new(0, 1), 3);
    EXPECT_EQ(txt_style_new(0, 1), 4);
    // With 3 and 4 taken and 5 stored, no free slot is left, so the table grows by one. Freeing 3
    // makes it the first choice again, for temporary styles as well.
    EXPECT_EQ(txt_style_new(0, 1), 6);
    txt_style_free(3, 1);
    EXPECT_EQ(txt_style_new_temporary(TXT_KIND_SELECTION, 1), 3);
    txt_style_get(3, 1, &s);
    EXPECT_EQ(s.flags, TXT_IN_USE | TXT_TEMPORARY);
    EXPECT_EQ(s.kind, TXT_KIND_SELECTION);
}

// When an attribute is dropped, its mask bit goes too, so the style no longer claims to set it.
// Style 1 loses its whole mask, style 2 keeps its hot action without the link, and style 3 had
// nothing but the link.
TEST_F(StyleTableTest, StyleOneLosesItsHotTextAndLinksNeedANavigateIconUnderNodeThree) {
    // Node 3 is the reserved parent of Navigate icons that styles link to; a piece built
    // here has none, so a link to a Navigate icon elsewhere is dropped, as is one to a
    // Display icon.
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1, "hot_action": 2, "hot_cursor": 3, "invert_pressed": true, "link": "Go"},
                                       {"number": 2, "hot_action": 2, "link": "Go"},
                                       {"number": 3, "link": "Show"}]})",
                          R"({"type": "navigate", "title": "Go"}, {"type": "display", "title": "Show"})"),
              0);
    EXPECT_EQ(txt_style_mask(1, 1), 0u);
    EXPECT_EQ(txt_style_hot_cursor(1, 1), 0);
    EXPECT_EQ(txt_style_mask(2, 1), TXT_HOT_ACTION);
    EXPECT_EQ(txt_style_hot_action(2, 1), 2);
    EXPECT_EQ(txt_style_link(2, 1), 0);
    EXPECT_EQ(txt_style_mask(3, 1), 0u);
}

// The same kind of link to a Display icon that is dropped in world 1 survives in world 24. The
// title in the JSON resolves to the number 7 in this piece, and that is what the style holds.
TEST_F(StyleTableTest, LinksOfWorldsTwentyFourAndTwentyFiveAreKept) {
    const std::vector<uint8_t> file =
        build(R"({"root": {"type": "map", "children": [{"type": "display", "title": "Show"}]},
                  "styles": {"list": [{"number": 1}, {"number": 2, "link": "Show"}]}})");
    ASSERT_EQ(open_image(file, 24), 0);
    EXPECT_EQ(txt_style_mask(2, 24), TXT_LINK);
    EXPECT_EQ(txt_style_link(2, 24), 7);
}

// The two margins differ so that the answer tells which style was read: 9 is the default, style 2,
// and 5 would be style 1. The numbers tried include 0, a negative one, and 3, the first past the
// end.
TEST_F(StyleTableTest, NumbersOutsideTheTableAnswerTheDefaultStyle) {
    ASSERT_EQ(open_styles(R"({"default": 2, "list": [{"number": 1, "left_margin": 5}, {"number": 2, "left_margin": 9}]})"), 0);
    for (int16_t n : {0, -4, 3, 32767}) EXPECT_EQ(txt_style_left_margin(n, 1), 9) << n;
    EXPECT_EQ(txt_style_left_margin(1, 1), 5);
    // A world without a table answers a style that sets nothing.
    EXPECT_EQ(txt_style_mask(1, 2), 0u);
    EXPECT_EQ(txt_style_count(2), 0);
}

// An attribute given as false is still set: "underline": false puts 0x04 in the mask but leaves
// the face at italic alone. An attribute that is left out, such as bold here, appears in neither.
TEST_F(StyleTableTest, AttributesAreReadBackAsStored) {
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1},
        {"number": 2, "font": "Times New Roman", "size": 18, "italic": true, "underline": false, "justification": "right",
         "indent": -3, "left_margin": 4, "right_margin": 6, "number_format": "0x2000", "tabs": [100, -250]}]})"),
              0);
    const uint32_t mask = txt_style_mask(2, 1);
    EXPECT_EQ(mask, TXT_FONT_NAME | TXT_SIZE | 0x02u | 0x04u | TXT_JUSTIFICATION | TXT_INDENT | TXT_LEFT_MARGIN |
                        TXT_RIGHT_MARGIN | TXT_NUMBER_FORMAT | TXT_TABS);
    EXPECT_EQ(txt_style_face(2, 1), FONT_ITALIC);
    EXPECT_EQ(txt_style_size(2, 1), 18);
    EXPECT_EQ(txt_style_justification(2, 1), 2);
    EXPECT_EQ(txt_style_indent(2, 1), -3);
    EXPECT_EQ(txt_style_right_margin(2, 1), 6);
    EXPECT_EQ(txt_style_number_format(2, 1), 0x2000);
    int16_t count = 0;
    MemHandle tabs = txt_style_tabs(2, 1, &count);
    ASSERT_EQ(count, 2);
    // The tab list is a global memory block of 32-bit numbers. It is locked just for the reading,
    // and the negative stop must come back with its sign.
    const auto* stops = static_cast<const int32_t*>(win::GlobalLock(tabs));
    EXPECT_EQ(stops[0], 100);
    EXPECT_EQ(stops[1], -250);
    win::GlobalUnlock(tabs);
    // 18 points give 18 * 96 / 72 = 24 pixels, hence the height of -24. The font was created for
    // this call, as owned says, so it has to be released at the end.
    StockFont f;
    txt_style_make_font(2, 1, &f);
    EXPECT_EQ(f.owned, 1);
    win::LOGFONTA lf{};
    ASSERT_GT(win::GetObjectA(f.font, sizeof lf, &lf), 0);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfHeight, -24);
    font_release(&f);
}

// A later style replaces what it sets and leaves the rest. Style 3 puts its two tabs in place of
// the one from style 2, so the count is 2 and not 3, and its green wins over blue; the bold of
// style 2 stays, since style 3 says nothing about it.
TEST_F(StyleTableTest, CaretStylesMergeEverySetStyleInOrder) {
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1}, {"number": 2, "bold": true, "tabs": [10], "color": "#0000FF"},
                                       {"number": 3, "tabs": [20, 30], "color": "#00FF00"}]})"),
              0);
    const int16_t caret = txt_style_new(TXT_KIND_CARET, 1);
    KeySet set = set_create();
    EXPECT_TRUE(set_add(set, 2));
    EXPECT_TRUE(set_add(set, 3));
    txt_style_merge_set(set, caret, 1);
    set_free(set);
    int16_t count = 0;
    txt_style_tabs(caret, 1, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(txt_style_color(caret, 1), 0x00FF00);
    EXPECT_EQ(txt_style_face(caret, 1), FONT_BOLD);
    EXPECT_EQ(txt_style_mask(caret, 1), 0x01u | TXT_TABS | TXT_COLOR);
    // Merging a style into itself keeps its tab list.
    txt_style_merge(3, 3, 1);
    txt_style_tabs(3, 1, &count);
    EXPECT_EQ(count, 2);
}

// The first argument is the source, the second the target. The face has to be merged bit by bit
// under the source's mask: (0x01 & ~0x03) | (0x02 & 0x03) = 0x02. Joining the two faces with OR
// would give 0x03 and keep the bold that style 2 turns off.
TEST_F(StyleTableTest, MergingBoldOffAndItalicOnIntoABoldStyle) {
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1}, {"number": 2, "bold": false, "italic": true}, {"number": 3, "bold": true}]})"), 0);
    ASSERT_EQ(txt_style_mask(2, 1), 0x03u);
    ASSERT_EQ(txt_style_face(2, 1), 0x02);
    txt_style_merge(2, 3, 1);
    EXPECT_EQ(txt_style_face(3, 1), FONT_ITALIC);
    EXPECT_EQ(txt_style_mask(3, 1), 0x03u);
}

// World 24 is used because links are kept there, so styles 5 and 6 really hold 7 and 8.
TEST_F(StyleTableTest, ComparingAndFindingEqualStyles) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [{"type": "display", "title": "A"}]},
        "styles": {"default": 2, "list": [{"number": 1}, {"number": 2, "font": "Arial", "size": 12},
        {"number": 3, "font": "Arial", "size": 12}, {"number": 4, "font": "Arial", "size": 14},
        {"number": 5, "font": "Arial", "size": 12, "link": 7}, {"number": 6, "font": "Arial", "size": 12, "link": 8}]}})",
                         24),
              0);
    const int w = 24;
    EXPECT_EQ(txt_style_diff(2, 3, w), 0u);
    EXPECT_EQ(txt_style_diff(3, 4, w), TXT_SIZE);
    // An attribute that one of the two styles sets and the other does not counts as a difference.
    EXPECT_EQ(txt_style_diff(1, 3, w), TXT_FONT_NAME | TXT_SIZE);
    // Styles that differ only in their link values compare equal.
    EXPECT_EQ(txt_style_diff(5, 6, w), 0u);
    EXPECT_EQ(txt_style_diff(3, 5, w), TXT_LINK);
    // The default style (2) is passed over, so style 3 finds none before itself but 3.
    EXPECT_EQ(txt_style_find_equal(2, w), 3);
    // Style 2 has the same attributes but is the default, and styles 5 and 6 set a link as well,
    // so there is no match. The answer for none is 0, which is no style's number.
    EXPECT_EQ(txt_style_find_equal(3, w), 0);
    // A temporary style is passed over; one of another kind too.
    const int16_t temp = txt_style_new_temporary(0, w);
    txt_style_merge(4, temp, w);
    EXPECT_EQ(txt_style_find_equal(4, w), 0);
    const int16_t caret = txt_style_new(TXT_KIND_CARET, w);
    txt_style_merge(4, caret, w);
    EXPECT_EQ(txt_style_find_equal(4, w), 0);
    const int16_t plain = txt_style_new(0, w);
    txt_style_merge(4, plain, w);
    EXPECT_EQ(txt_style_find_equal(4, w), plain);
}

// Names are matched without regard to case, so "Arial" and "arial" are one name. Sizes 12 and 20
// make two font records, and the default table of world 2, Arial at 12, adds none.
TEST_F(StyleTableTest, FontsAreSharedByNameAndSizeAcrossWorlds) {
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1, "font": "Arial", "size": 12}, {"number": 2, "font": "arial", "size": 12},
                                       {"number": 3, "font": "Arial", "size": 20}]})"),
              0);
    ASSERT_EQ(open_styles("true", "", 2), 0);
    EXPECT_EQ(txt_fontname_count(), 1);
    EXPECT_EQ(txt_font_count(), 2);
    EXPECT_EQ(txt_style_font_index(1, 2), txt_style_font_index(1, 1));
    // The font tables go with the last table.
    nd_world_close(1);
    // Size 20 was used by world 1 alone, yet its record stays: records are not removed one at a
    // time as worlds close, so the count falls from 2 straight to 0.
    EXPECT_EQ(txt_font_count(), 2);
    nd_world_close(2);
    EXPECT_EQ(txt_font_count(), 0);
    EXPECT_EQ(txt_fontname_count(), 0);
}

// A name entry is a pair: side 0 is the authored name and side 1 the local one. Adding looks for
// the local name, without regard to case, so the second call returns the first entry and its
// authored "Helvetica" stays.
TEST_F(StyleTableTest, FontNamesAreKeptByLocalName) {
    const int16_t a = txt_fontname_add("Helvetica", "Arial");
    EXPECT_EQ(txt_fontname_add("Swiss", "ARIAL"), a);
    EXPECT_EQ(txt_fontname_find(0, "helvetica"), a);
    EXPECT_EQ(txt_fontname_find(1, "Helvetica"), 0);
    ASSERT_EQ(txt_fontname_set(a, 1, "Times New Roman"), 1);
    char name[40];
    txt_fontname_get(a, 1, name, sizeof name);
    EXPECT_STREQ(name, "Times New Roman");
    // Number 0 stands for no name and answers an empty string.
    txt_fontname_get(0, 1, name, sizeof name);
    EXPECT_STREQ(name, "");
    // No world was opened here, so no closing table takes the font tables away; the test has to do
    // it.
    txt_font_tables_free();
}

TEST_F(StyleTableTest, AGivenStoredDescriptionKeepsItsStoredMetrics) {
    // A description measured elsewhere: flags 0x08 (stored metrics preferred), so the
    // stored point size and metrics hold; its probe width differs from this system's.
    std::vector<uint8_t> stored = builder::measured_font_description("Arial", 12);
    // The offsets follow the stored layout: flags at 4, point size at 6, and the metrics counted
    // from 6, which puts the ascent at 16, the descent at 18 and the leading at 20. The measured
    // block begins at 26, with its probe width 6 bytes in.
    put_le16(stored.data() + 4, 0x08);
    put_le16(stored.data() + 6, 12);
    put_le16(stored.data() + 6 + 10, 11);  // ascent
    put_le16(stored.data() + 6 + 12, 4);   // descent
    put_le16(stored.data() + 6 + 14, 1);   // leading
    put_le16(stored.data() + 26 + 6, 1);   // probe width
    std::string hex;
    char byte[4];
    for (uint8_t b : stored) std::snprintf(byte, sizeof byte, "%02X", b), hex += byte;
    ASSERT_EQ(open_styles(R"({"fonts": [{"name": "Arial", "authored": "Helvetica", "size": 12, "stored": ")" + hex +
                          R"("}], "list": [{"number": 1, "font": "Arial", "size": 12}]})"),
              0);
    EXPECT_EQ(txt_style_ascent(1, 1), 11);
    EXPECT_EQ(txt_style_descent(1, 1), 4);
    EXPECT_EQ(txt_style_leading(1, 1), 1);
    FontDescriptor d;
    ASSERT_EQ(txt_font_get(txt_style_font_index(1, 1), &d), 1);
    // Other flag bits are masked out, so the test holds whatever else the description records
    // about the font.
    EXPECT_EQ(d.flags & (FONT_STORED_METRICS | FONT_PROBE_CHANGED | FONT_PREFER_STORED),
              FONT_STORED_METRICS | FONT_PROBE_CHANGED | FONT_PREFER_STORED);
    char authored[40];
    // The entry is found by its local name and read by its authored one, which shows that the pair
    // from the JSON was stored together.
    txt_fontname_get(txt_fontname_find(1, "Arial"), 0, authored, sizeof authored);
    EXPECT_STREQ(authored, "Helvetica");
}

// A font record needs both a name and a size. Without one the index and the size are 0, and the
// font made is the stock object; owned is 0 because a stock font is not the caller's to delete.
TEST_F(StyleTableTest, AStyleWithoutAFontRecordHasTheMetricsOfTheFontItDrawsIn) {
    // A font name without a size: no font record, so the style draws in the system font.
    ASSERT_EQ(open_styles(R"({"list": [{"number": 1, "font": "Arial"}]})"), 0);
    EXPECT_EQ(txt_style_font_index(1, 1), 0);
    EXPECT_EQ(txt_style_size(1, 1), 0);
    StockFont f;
    txt_style_make_font(1, 1, &f);
    EXPECT_EQ(f.owned, 0);
    EXPECT_EQ(f.font, reinterpret_cast<win::HFONT>(win::GetStockObject(win::SYSTEM_FONT)));
    EXPECT_GT(txt_style_ascent(1, 1), 0);
    EXPECT_GT(txt_style_descent(1, 1), 0);
    EXPECT_EQ(txt_style_ascent(1, 1), f.metrics.ascent);
}

// A header that names no table is a valid piece, unlike one that names a missing record, which
// fails with TXT_NO_TABLE below. The empty table is loaded and usable: the first new style gets
// number 1.
TEST_F(StyleTableTest, AHeaderNamingNoTableOpensWithAnEmptyOne) {
    ASSERT_EQ(open_styles("false"), 0);
    EXPECT_EQ(txt_styles_loaded(1), 1);
    EXPECT_EQ(txt_style_count(1), 0);
    EXPECT_EQ(txt_style_new(0, 1), 1);
}

// A damaged table fails the open with its code.
TEST_F(StyleTableTest, DamagedTablesFailTheOpenWithTheirCodes) {
    const std::vector<uint8_t> good = default_record();
    // Offset 6 of the header holds the place of the font block. It is read from the good record,
    // since some cases overwrite that very field.
    const uint32_t fonts_at = get_le32(good.data() + 6);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, uint32_t fonts_at);
        int32_t code;
    };
    // The sums follow the layout: 24 for the header, 84 for an entry, and 2 for the number before
    // the style. 24 + 2 + 28 is the first entry's tab count, and 24 + 84 the second entry's
    // number, which set to 1 repeats the first. From the font block, 4 + 62 steps over its head
    // and its single record to the name count. Forty entries would need 24 + 40 * 84 = 3384 bytes.
    const Case cases[] = {
        {"another record type", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data(), 18); }, TXT_NOT_A_TABLE},
        {"an empty record", [](std::vector<uint8_t>& r, uint32_t) { r.clear(); }, TXT_NO_TABLE},
        {"a short header", [](std::vector<uint8_t>& r, uint32_t) { r.resize(20); }, ND_DAMAGED},
        {"entries past the end", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 2, 40); }, ND_DAMAGED},
        {"a negative entry count", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 2, 0xFFFF); }, ND_DAMAGED},
        {"tabs past the end", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 24 + 2 + 28, 30000); }, ND_DAMAGED},
        {"numbers out of order", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 24 + 84, 1); }, ND_DAMAGED},
        {"a font block outside the record", [](std::vector<uint8_t>& r, uint32_t) { put_le32(r.data() + 6, 60000); }, ND_DAMAGED},
        {"a font block inside the header", [](std::vector<uint8_t>& r, uint32_t) { put_le32(r.data() + 6, 4); }, ND_DAMAGED},
        {"a font count over the block's size", [](std::vector<uint8_t>& r, uint32_t at) { put_le16(r.data() + at, 9); }, ND_DAMAGED},
        {"a name count over the block's size", [](std::vector<uint8_t>& r, uint32_t at) { put_le16(r.data() + at + 4 + 62, 9); }, ND_DAMAGED},
        {"a font record size below 62", [](std::vector<uint8_t>& r, uint32_t at) { put_le16(r.data() + at + 2, 10); }, ND_DAMAGED},
        {"a font number past its block", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 24 + 2 + 38, 5); }, ND_DAMAGED},
        {"a name number past its block", [](std::vector<uint8_t>& r, uint32_t) { put_le16(r.data() + 24 + 2 + 36, 5); }, ND_DAMAGED},
        {"block sizes over the record", [](std::vector<uint8_t>& r, uint32_t) { put_le32(r.data() + 10, 0x7FFFFFFF); }, ND_DAMAGED},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one damage from hiding another. World 1 can be used
        // again each time because a failed open must leave neither a table nor an open world
        // behind, which the last two checks confirm.
        std::vector<uint8_t> record = good;
        c.damage(record, fonts_at);
        EXPECT_EQ(open_raw_table(record), c.code) << c.what;
        EXPECT_EQ(txt_styles_loaded(1), 0) << c.what;
        EXPECT_EQ(nd_world_is_open(1), 0) << c.what;
    }
    // The record named by the header is missing.
    EXPECT_EQ(open_piece(R"({"styles": false, "header_words": {"25": 4000}})"), TXT_NO_TABLE);
    // The undamaged record opens by the same route, so the failures above come from the damage and
    // not from the way the record was put in. It also shows that the world still opens after so
    // many failed attempts.
    EXPECT_EQ(open_raw_table(good), 0);
}

} // namespace
