// The builder's style table: a table against bytes laid out by hand from the stored
// format, fonts measured as the platform measures them, and descriptions refused with
// their place.
#include "builder/piece.h"
#include "builder/styles.h"
#include "builder/world.h"

#include "base/bytes.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// Checks the style table that the builder stores with a piece or library. The helper builds the
// records of a description, takes the table's record number from word 25 (byte 50) of record 1 and
// returns that record, or an empty vector when the word is zero. The tests compare the record with
// bytes laid out by hand and with the default table. They also compare a measured font description
// with the platform's own figures, and match error texts from the parser and the record writer in
// full.
std::vector<uint8_t> style_record(const std::string& json, uint16_t* word25 = nullptr) {
    std::map<uint16_t, std::vector<uint8_t>> records;
    for (builder::Record& r : NodeDatabaseTest::records_of(json)) records[r.number] = r.data;
    const uint16_t number = get_le16(records.at(1).data() + 50);
    if (word25) *word25 = number;
    return number ? records.at(number) : std::vector<uint8_t>{};
}

TEST(BuilderStyles, TableByteByByte) {
    const std::vector<uint8_t> fixed(60, 0x11);
    // 120 hex digits decode to the 60 bytes of 0x11 in the fixed vector, the size a stored font
    // description must have.
    const std::string hex(120, '1');
    const std::vector<uint8_t> r = style_record(R"({"styles": {"default": 1, "flags": 4, "fonts": [
        {"name": "Arial", "authored": "Helvetica", "size": 12, "stored": ")" + hex + R"("}], "list": [
        {"number": 1, "font": "Arial", "size": 12},
        {"number": 3, "bold": false, "italic": true, "color": "#102030", "justification": "full", "tabs": [50, -90],
         "left_margin": 7, "hot_action": 2, "kind": 5}]}})");
    std::vector<uint8_t> want(24, 0);
    put_le16(want.data(), 19);
    put_le16(want.data() + 2, 2);
    put_le16(want.data() + 4, 4);
    // The font block follows the 24-byte header and the two style entries of 84 and 88 bytes, so
    // it starts at 196.
    const uint32_t fonts_at = 24 + 84 + 88;
    put_le32(want.data() + 6, fonts_at);
    // The name block's size, 68 bytes, comes before the font block's size, 66, although the font
    // block lies first in the record.
    put_le32(want.data() + 10, 4 + 64);
    put_le32(want.data() + 14, 4 + 62);
    put_le16(want.data() + 18, 1);
    // Style 1: mask 0x300, in use, font name 1 and font 1.
    std::vector<uint8_t> e1(84, 0);
    // An entry opens with the style's number, so the offsets of its other fields are written as 2
    // plus their place after it.
    put_le16(e1.data(), 1);
    put_le32(e1.data() + 2, 0x300);
    put_le16(e1.data() + 2 + 12, 1);
    put_le16(e1.data() + 2 + 36, 1);
    put_le16(e1.data() + 2 + 38, 1);
    // Style 3: bold off and italic on, colour, justification, margin, tabs, hot text.
    std::vector<uint8_t> e3(88, 0);
    put_le16(e3.data(), 3);
    // The mask marks what the description sets, not what is switched on: bold is given as false
    // and still counts in 0x03, while the word at 2 + 18 holds just 0x02 for italic. No font is
    // given, so 0x300 stays clear.
    put_le32(e3.data() + 2, 0x03 | 0x4000 | 0x800 | 0x800000 | 0x100000 | 0x2000000);
    // Red goes in the low byte, so #102030 becomes 0x302010 and lies in the record as 10 20 30 00.
    put_le32(e3.data() + 2 + 4, 0x302010);
    put_le16(e3.data() + 2 + 12, 1);
    put_le16(e3.data() + 2 + 14, 5);
    e3[2 + 16] = 2;
    put_le16(e3.data() + 2 + 18, 0x02);
    put_le16(e3.data() + 2 + 20, 3);
    put_le16(e3.data() + 2 + 24, 7);
    put_le16(e3.data() + 2 + 28, 2);
    put_le16(e3.data() + 84, 50);
    // Tab stops are signed words; -90 is stored as 0xFFA6.
    put_le16(e3.data() + 86, static_cast<uint16_t>(-90));
    want.insert(want.end(), e1.begin(), e1.end());
    want.insert(want.end(), e3.begin(), e3.end());
    // The font block with the given description, then the font-name block.
    const std::vector<uint8_t> font_head = {1, 0, 62, 0, 0, 0};
    want.insert(want.end(), font_head.begin(), font_head.end());
    want.insert(want.end(), fixed.begin(), fixed.end());
    std::vector<uint8_t> names = {1, 0, 64, 0};
    // Two 32-byte fields padded with zeros: first the authored name, then the name of the font in
    // use.
    names.resize(4 + 64, 0);
    std::memcpy(names.data() + 4, "Helvetica", 9);
    std::memcpy(names.data() + 4 + 32, "Arial", 5);
    want.insert(want.end(), names.begin(), names.end());
    EXPECT_EQ(r, want);
}

TEST(BuilderStyles, EveryPieceAndLibraryGetsTheDefaultTable) {
    for (const char* json : {R"({})", R"({"kind": "library"})"}) {
        uint16_t word25 = 0;
        const std::vector<uint8_t> r = style_record(json, &word25);
        // A zero word would give an empty record, and the reads below would run past its end.
        ASSERT_NE(word25, 0) << json;
        EXPECT_EQ(r, builder::style_table_record(builder::default_style_table())) << json;
        EXPECT_EQ(get_le16(r.data() + 2), 2);
        EXPECT_EQ(get_le16(r.data() + 18), 2);
    }
    // Starts at 1, so that the zero expected below must come from the record.
    uint16_t word25 = 1;
    style_record(R"({"styles": false})", &word25);
    EXPECT_EQ(word25, 0);
}

TEST(BuilderStyles, FontsAreMeasuredAsThePlatformMeasuresThem) {
    const std::vector<uint8_t> d = builder::measured_font_description("Arial", 12);
    ASSERT_EQ(d.size(), 60u);
    win::HDC ic = win::CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels; the minus sign asks for
    // character height rather than cell height.
    win::HFONT f = win::CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    win::HGDIOBJ old = win::SelectObject(ic, f);
    win::TEXTMETRICA tm{};
    win::GetTextMetricsA(ic, &tm);
    win::SIZE probe{};
    win::GetTextExtentPoint32A(ic, "MMMMMMMMMMi Zenthwick", 21, &probe);
    // A font can't be deleted while it is selected into a device context, so the old one goes back
    // first.
    win::SelectObject(ic, old);
    win::DeleteObject(f);
    win::DeleteDC(ic);
    EXPECT_EQ(get_le16(d.data()), 2);
    EXPECT_EQ(get_le16(d.data() + 6), 12);  // the stored point size
    const uint8_t* m = d.data() + 26;
    // The height is negative, so the word must be read as signed before comparing.
    EXPECT_EQ(static_cast<int16_t>(get_le16(m)), -16);
    EXPECT_EQ(m[2], 1);
    EXPECT_EQ(get_le16(m + 6), probe.cx);
    EXPECT_EQ(get_le16(m + 10), tm.tmHeight);
    EXPECT_EQ(get_le16(m + 12), tm.tmAscent);
    EXPECT_EQ(get_le16(m + 14), tm.tmDescent);
    EXPECT_EQ(get_le16(m + 16), tm.tmInternalLeading);
}

TEST(BuilderStyles, FaultsNameTheirPlace) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"styles": {"list": [{"number": 1, "size": 12}]}})", "styles.list[0].size: a size needs a font"},
        {R"({"styles": {"list": [{"number": 2}, {"number": 2}]}})", "styles.list[1].number: styles are listed in ascending number"},
        {R"({"styles": {"list": [{"number": 1, "shade": 2}]}})", "styles.list[0]: unknown key \"shade\""},
        {R"({"styles": {"list": [{"number": 1, "justification": "middle"}]}})",
         "styles.list[0].justification: \"left\", \"center\", \"right\" or \"full\""},
        {R"({"styles": {"fonts": [{"name": "Arial", "size": 12, "stored": "00"}]}})",
         "styles.fonts[0].stored: a stored font description is 60 bytes"},
    };
    for (const auto& c : cases) {
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(c.json, &d, &error)) << c.json;
        EXPECT_EQ(error, c.error);
    }
    builder::PieceDescription d;
    std::string error;
    std::vector<builder::Record> records;
    // The parser accepts a link to a title that no icon bears; the title is looked up when the
    // records are built.
    ASSERT_TRUE(builder::parse_description(R"({"styles": {"list": [{"number": 1, "link": "Nowhere"}]}})", &d, &error));
    EXPECT_FALSE(builder::build_world_records(d, &records, &error));
    EXPECT_EQ(error, "styles.list[0].link: no icon is titled \"Nowhere\"");
}

} // namespace
