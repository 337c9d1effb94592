// Packed text: a block written byte by byte and read back, the builder's writer against
// the reader, caret styles, ranges, pasting into hot text, and blocks that are refused.
#include "ted_fixture.h"

#include "base/bytes.h"
#include "builder/text.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ted_test;

namespace {

// Checks the packed form of a text in both directions. The helpers copy a byte vector into a
// memory block, unpack it into a text, and pack a text back into bytes that a test compares whole
// or reads at fixed offsets. A text that read() makes is put in kept_ and disposed of at tear
// down, so a test that stops at a failed ASSERT leaves none of them behind. Several tests take the
// hand-written block from example() and patch single fields in a copy, so that layout and the
// offsets used in the tests have to change together.
class PackTest : public TextTest {
public:
    // Makes a fresh block holding a copy of the bytes. The caller owns it and frees it with
    // mem_free.
    static MemHandle block_of(const std::vector<uint8_t>& bytes) {
        return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The size is passed in because a global block can be larger than what was asked for. The
    // bytes are copied out before the unlock, since the pointer holds only while the block is
    // locked.
    static std::vector<uint8_t> bytes_of(MemHandle block, int32_t size) {
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
        std::vector<uint8_t> out(p, p + size);
        win::GlobalUnlock(block);
        return out;
    }
    // The block is freed as soon as the text is made, so the checks that follow also show that the
    // text does not depend on it. A refused block gives null, which is returned without being
    // kept.
    TedHandle read(const std::vector<uint8_t>& bytes) {
        MemHandle b = block_of(bytes);
        TedHandle t = ted_unpack_new(b, kWorld, nullptr);
        mem_free(b);
        if (t) keep(t);
        return t;
    }
    void keep(TedHandle t) { kept_.push_back(t); }
    // The kept texts go first, while what the base fixture set up still stands.
    void TearDown() override {
        for (TedHandle t : kept_) ted_dispose(t);
        TextTest::TearDown();
    }
    // By default packs from 0 to TED_PACK_END, the whole text. The size comes back through the out
    // parameter and counts the pad byte, as the comparison with the 152 bytes of example()
    // requires. A failed pack is reported and yields an empty vector, because EXPECT does not
    // leave the function.
    std::vector<uint8_t> pack(TedHandle t, int16_t start = 0, int16_t end = TED_PACK_END) {
        int32_t size = 0;
        MemHandle b = ted_pack(t, start, end, 0, &size);
        EXPECT_NE(b, nullptr);
        std::vector<uint8_t> out = b ? bytes_of(b, size) : std::vector<uint8_t>{};
        mem_free(b);
        return out;
    }

private:
    std::vector<TedHandle> kept_;
};

// Appends the low 16 bits, low byte first: 32000 is 0x7D00 and is stored as 00 7D.
void le16(std::vector<uint8_t>& v, int32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// Appends the low half and then the high half, so 0xFFFFFF becomes FF FF FF 00.
void le32(std::vector<uint8_t>& v, int64_t x) {
    le16(v, static_cast<int32_t>(x & 0xFFFF));
    le16(v, static_cast<int32_t>((x >> 16) & 0xFFFF));
}

// A 31-character text with one run, two lines and one item: 76 + 10 + 24 + 10 + 31 = 151
// bytes and one pad byte.
std::vector<uint8_t> example() {
    const std::string text = "Click here to go to the glossary";  // 32 characters...
    // An odd count is wanted here: 31 characters bring the block to 151 bytes, which makes the pad
    // byte necessary.
    const std::string chars = text.substr(0, 31);
    std::vector<uint8_t> b;
    le32(b, 9);                                  // form
    for (int v : {20, 30, 220, 90}) le16(b, v);  // bounds
    for (int v : {20, 30, 220, 32000}) le16(b, v);  // view
    le16(b, 0);                                  // reserved
    le16(b, 0x7000);                             // line spacing
    le16(b, 1);                                  // draw mode
    le32(b, 10);                                 // section 0
    for (int i = 0; i < 8; ++i) b.push_back(0);  // reserved
    le32(b, 31);                                 // characters
    le32(b, 0xFFFFFF);                           // fill
    le16(b, 0);                                  // reserved
    le16(b, 1);                                  // border
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);
    le16(b, 0);                                  // no scroll state, not scrolling
    le16(b, 0);                                  // reserved
    le32(b, 24);                                 // section 1
    le32(b, 10);                                 // section 2
    le32(b, 0);                                  // section 3
    le32(b, 0);                                  // reserved
    // The sections start right after these 76 bytes. The tests patch and read at offsets counted
    // from here, so a field added or dropped above must fail at once.
    EXPECT_EQ(b.size(), 76u);
    le16(b, 8);                                  // run record size
    // One run of 8 bytes: it starts at character 0 and its third word, at offset 82, is style 2.
    // With the size word before it, section 0 takes 2 + 8 = 10 bytes.
    le16(b, 0), le16(b, 0), le16(b, 2), le16(b, 0);
    le16(b, 0), le16(b, 30), le16(b, 20), le16(b, 44);    // line 0
    le16(b, 15), le16(b, 48), le16(b, 20), le16(b, 62);   // line 1
    // Starts at the character count, 31, and its top of 66 is the bottom of the last line: the
    // tops 30, 48 and 66 lie 18 apart.
    le16(b, 31), le16(b, 66), le16(b, 0), le16(b, 0);     // ending record
    // The end is exclusive, so 0 to 10 covers the ten characters of the link. Start, end, a 4-byte
    // data value, the kind and a zero byte make up the 10 bytes of an item.
    le16(b, 0), le16(b, 10), le32(b, 12), b.push_back(2), b.push_back(0);  // a page link over "Click here"
    b.insert(b.end(), chars.begin(), chars.end());
    EXPECT_EQ(b.size(), 151u);
    b.push_back(0);
    return b;
}

TEST_F(PackTest, AStoredBlockIsReadAndPackedBackIdentical) {
    const std::vector<uint8_t> block = example();
    TedHandle t = read(block);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(chars(t), std::string("Click here to go to the glossary").substr(0, 31));
    EditRecord* r = ted_lock(t);
    EXPECT_EQ(r->line_count, 2);
    EXPECT_EQ(r->line[1].first, 15);
    EXPECT_EQ(r->line[1].baseline, 62);
    EXPECT_EQ(r->line[2].top, 66);
    EXPECT_EQ(r->draw_mode, TED_TRANSPARENT);
    // The block brings its own line records, so the text counts as laid out and the stored lines
    // stand.
    EXPECT_EQ(r->reflow_start, TED_REFLOW_DONE);
    EXPECT_EQ(r->bounds.right, 220);
    EXPECT_EQ(r->view.bottom, TED_UNBOUNDED);
    ted_unlock(t);
    TextItem item{};
    ASSERT_EQ(ted_get_item(t, 1, &item), 1);
    EXPECT_EQ(item.kind, TED_ITEM_PAGE_LINK);
    EXPECT_EQ(item.data, 12);
    // Packing straight after reading must give every byte again, including the reserved fields,
    // the line records and the pad byte.
    EXPECT_EQ(pack(t), block);
}

TEST_F(PackTest, TheBuildersBlockReadsAsItWasDescribed) {
    builder::PackedTextDescription d;
    d.bounds = {5, 6, 305, 106};
    d.view = {5, 6, 305, 32000};
    d.text = "Title\rBody text with a {";
    // The text is 24 characters long and the brace is number 23. The hidden run starts there and
    // the item 23 to 24 covers just that character, which stands in for the embedded object.
    d.runs = {{0, kBold, false}, {6, kPlain, false}, {23, kPlain, true}};
    d.items = {{23, 24, 2000, 4}};
    d.spacing = 0x7001;
    d.draw_mode = 0;
    d.fill = 0x00FF00;
    d.border = 2;
    TedHandle t = read(builder::packed_text_bytes(d));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(chars(t), d.text);
    const std::vector<StyleRun> r = runs(t);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].style, kBold);
    EXPECT_EQ(r[1].first, 6);
    EXPECT_EQ(r[2].flags, TED_RUN_HIDDEN);
    TextItem item{};
    ASSERT_EQ(ted_get_item(t, 1, &item), 1);
    EXPECT_EQ(item.kind, TED_ITEM_EMBEDDED);
    EXPECT_EQ(item.data, 2000);
    EditRecord* rec = ted_lock(t);
    EXPECT_EQ(rec->spacing, 0x7001);
    EXPECT_EQ(rec->draw_mode, TED_OPAQUE);
    EXPECT_EQ(rec->fill, 0x00FF00);
    EXPECT_EQ(rec->border, 2);
    // Without line records the text is laid out before it is drawn.
    EXPECT_EQ(rec->reflow_start, TED_REFLOW_ALL);
    ted_unlock(t);
    EXPECT_EQ(ted_get_frame_rect(t).left, 4);
}

TEST_F(PackTest, AnEmptyTextKeepsItsCaretStyles) {
    TedHandle t = make("");
    EditRecord* r = ted_lock(t);
    // The set is reached through the locked record and counts only with caret_styles_in_force set.
    // An empty text has no characters to carry these styles, so the block must store them in
    // another way.
    EXPECT_TRUE(set_add(r->caret_styles, kBold));
    EXPECT_TRUE(set_add(r->caret_styles, kRed));
    r->caret_styles_in_force = 1;
    ted_unlock(t);
    const std::vector<uint8_t> block = pack(t);
    // One run of the merged style, no line records, one item per caret style, no characters.
    EXPECT_EQ(get_le32(block.data() + 26), 10u);
    EXPECT_EQ(get_le32(block.data() + 60), 0u);
    EXPECT_EQ(get_le32(block.data() + 64), 20u);
    EXPECT_EQ(get_le32(block.data() + 38), 0u);
    // Skips the 76-byte header, the 2-byte record size and 4 bytes of the run to reach its style
    // number. The merged style is checked by its bold face and red colour, since its number is not
    // known beforehand.
    const int16_t merged = static_cast<int16_t>(get_le16(block.data() + 76 + 2 + 4));
    EXPECT_EQ(txt_style_face(merged, kWorld) & FONT_BOLD, FONT_BOLD);
    EXPECT_EQ(txt_style_color(merged, kWorld), static_cast<int32_t>(win::RGB(255, 0, 0)));
    TedHandle back = read(block);
    ASSERT_NE(back, nullptr);
    r = ted_lock(back);
    EXPECT_EQ(r->caret_styles_in_force, 1);
    // The items bring back the two separate styles, not just the merged one in the run.
    EXPECT_EQ(set_count(r->caret_styles), 2);
    EXPECT_EQ(set_contains(r->caret_styles, kBold), 1);
    EXPECT_EQ(set_contains(r->caret_styles, kRed), 1);
    ted_unlock(back);
}

TEST_F(PackTest, AMiddleRangeIsPackedWithoutLinesAndLaidOutOnReading) {
    TedHandle t = make("alpha beta gamma", {10, 10, 300, 400}, {{0, kPlain}, {6, kBold}, {11, kPlain}});
    TextItem hot{6, 10, kHot, TED_ITEM_STYLE, 0};
    ted_add_item(t, &hot);
    // Positions are counted anew from the start of the range: the bold run at 6 becomes 2, the
    // plain run at 11 becomes 7, and the item 6 to 10 becomes 2 to 6.
    const std::vector<uint8_t> block = pack(t, 4, 12);
    EXPECT_EQ(get_le32(block.data() + 60), 0u);
    TedHandle back = read(block);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(chars(back), "a beta g");
    const std::vector<StyleRun> r = runs(back);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].first, 2);
    EXPECT_EQ(r[1].style, kBold);
    EXPECT_EQ(r[2].first, 7);
    TextItem item{};
    ASSERT_EQ(ted_get_item(back, 1, &item), 1);
    EXPECT_EQ(item.start, 2);
    EXPECT_EQ(item.end, 6);
    EditRecord* rec = ted_lock(back);
    EXPECT_EQ(rec->reflow_start, TED_REFLOW_ALL);
    ted_unlock(back);
    // One line of text and the ending record.
    EXPECT_EQ(lines(back).size(), 2u);
}

TEST_F(PackTest, PastingIntoAHotRangeSplitsIt) {
    TedHandle t = make("hot text here", {10, 10, 300, 400}, {{0, kHot}, {8, kPlain}});
    TextItem hot{0, 8, kHot, TED_ITEM_STYLE, 0};
    ted_add_item(t, &hot);
    TedHandle source = make("XY", {10, 10, 300, 400}, {{0, kBold}});
    const std::vector<uint8_t> block = pack(source);
    // An empty selection at 4 makes the paste a pure insertion, with nothing replaced.
    ted_select_range(t, canvas.dc, 4, 4);
    MemHandle b = block_of(block);
    TedHandle target = t;
    ASSERT_EQ(ted_unpack(b, &target, kWorld), 1);
    mem_free(b);
    EXPECT_EQ(chars(t), "hot XYtext here");
    int16_t s = 0, e = 0;
    // Two characters go in at 4, so the hot range 0 to 8 becomes 0 to 4 and 6 to 10. The ends are
    // exclusive: position 4 holds the pasted X and is not hot.
    EXPECT_EQ(ted_hot_range_at(t, 2, &s, &e), 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 4);
    EXPECT_EQ(ted_hot_range_at(t, 4, &s, &e), 0);
    EXPECT_EQ(ted_hot_range_at(t, 7, &s, &e), 1);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 10);
    // The pasted characters keep their style; the rest of the split run keeps its own.
    EXPECT_EQ(style_at(t, 4), kBold);
    EXPECT_EQ(style_at(t, 6), kHot);
    // The caret ends up behind the pasted text, at 4 + 2 = 6.
    ted_get_selection(t, &s, &e);
    EXPECT_EQ(s, 6);
}

TEST_F(PackTest, DamagedBlocksAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good = example();
    // Each case overwrites one field of the good block: at is the offset from the block's start
    // and width the field's size in bytes. For example 76 + 10 + 24 + 8 = 118 skips the header,
    // the runs and the lines and lands on the item's kind byte.
    struct Case {
        const char* what;
        uint32_t at;
        int64_t value;
        int width;
    } cases[] = {
        {"form 8", 0, 8, 4},
        {"run record size", 76, 6, 2},
        {"section 0 not 2 + 8n", 26, 11, 4},
        {"section 0 past the block", 26, 4000, 4},
        {"line section not whole records", 60, 20, 4},
        {"item section not whole records", 64, 9, 4},
        {"characters past the block", 38, 40, 4},
        {"characters past the limit", 38, 40000, 4},
        {"a first run after 0", 78, 3, 2},
        {"an ending line without the length", 76 + 10 + 16, 30, 2},
        {"an item beyond the text", 76 + 10 + 24 + 2, 40, 2},
        {"an item of kind 7", 76 + 10 + 24 + 8, 7, 1},
        {"an item ending before it starts", 76 + 10 + 24, 20, 2},
    };
    TedHandle host = make("unchanged");
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.width == 4) put_le32(bad.data() + c.at, static_cast<uint32_t>(c.value));
        else if (c.width == 2) put_le16(bad.data() + c.at, static_cast<uint16_t>(c.value));
        else bad[c.at] = static_cast<uint8_t>(c.value);
        EXPECT_EQ(read(bad), nullptr) << c.what;
        MemHandle b = block_of(bad);
        // The call takes the address of a handle, so it gets a copy, and host still names the text
        // whose characters and runs are checked below.
        TedHandle target = host;
        EXPECT_EQ(ted_unpack(b, &target, kWorld), 0) << c.what;
        mem_free(b);
        EXPECT_EQ(chars(host), "unchanged") << c.what;
        EXPECT_EQ(runs(host).size(), 1u) << c.what;
    }
    // A paste that would pass the length limit is refused whole.
    TedHandle full = make(std::string(32750, 'a'));
    MemHandle b = block_of(good);
    TedHandle target = full;
    // 32750 + 31 is 32781, more than the 32767 a 16-bit position can hold. The length afterwards
    // shows that no part of the paste was inserted.
    EXPECT_EQ(ted_unpack(b, &target, kWorld), 0);
    mem_free(b);
    EXPECT_EQ(ted_get_length(full), 32750);
}

TEST_F(PackTest, StyleNumbersOutsideTheTableTakeItsDefaultStyle) {
    std::vector<uint8_t> block = example();
    // Offset 82 is the style number of the only run. Unlike the damaged fields above, an unknown
    // style does not get the block refused.
    put_le16(block.data() + 76 + 2 + 4, 400);
    TedHandle t = read(block);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(style_at(t, 0), txt_default_style(kWorld));
}

TEST_F(PackTest, LinesThatDoNotFitSixteenBitsAreLeftOut) {
    // A top of 40000 is beyond the signed 16-bit limit of 32767, so the line section must be
    // empty, which the size at offset 60 shows.
    TedHandle t = make("far down", {10, 40000, 300, 40400});
    const std::vector<uint8_t> block = pack(t);
    EXPECT_EQ(get_le32(block.data() + 60), 0u);
}

} // namespace
