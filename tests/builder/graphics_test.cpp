// Display graphics in piece descriptions: the stream a Display icon names, read back
// through the player's own stream reader from the piece the builder wrote, and graphics
// descriptions that are refused with their place.
#include "builder/bitmap.h"
#include "builder/piece.h"

#include "base/bytes.h"
#include "media/ole.h"
#include "platform/gdi/metafile.h"
#include "platform/ole/storage_file.h"
#include "platform/screen.h"
#include "present/pig.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/nd_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads display graphics back from built pieces by walking their streams with handlers, and
// compares the elements with expected bytes and drawing states. The fixture's read_graphics
// empties the shared list, lets the attribute handlers track the pen, fill and ink, and has keep
// record the other elements; the tests then index that list in stream order. OLE elements go
// through ole_elements instead, and their object block and compound file are taken apart. The
// fault tests need no open piece and check that an error names the place in the description.
struct Seen {
    int opcode;
    // The whole element, with its opcode in the first two bytes, so offsets used in the tests
    // count from the opcode.
    Bytes bytes;
    // A copy taken when the element was met; later attributes do not change it.
    DrawState state;
};
// A handler receives nothing but the reader, so what it records has to live outside it.
// read_graphics clears the list, which makes results valid until its next call.
std::vector<Seen> seen;

// Answers 0, with which the walk goes on to the next element.
int32_t keep(PigReader* r) {
    seen.push_back({get_le16(r->element), Bytes(r->element, r->element + r->element_length), r->draw.state});
    return 0;
}

class BuilderGraphics : public NodeDatabaseTest {
  protected:
    // Walks the stream of the icon's graphics record with the attribute handlers and a
    // recorder on the other opcodes; answers the walk's result.
    int32_t read_graphics(NodeId icon, win::RECT* bounds) {
        seen.clear();
        const RecordId id = lib_graphics_record_id(icon);
        // Record id 0 stands for an icon without graphics.
        EXPECT_NE(id, 0u);
        MemHandle block = rm_load_record(id);
        EXPECT_NE(block, nullptr);
        // The expectation above does not end the function, and a fatal assertion cannot be used
        // where a value is returned, so the missing block is handled here.
        if (!block) return -1;
        PigReader reader{};
        PigHandlerTable table{};
        // The attribute handlers keep reader.draw current during the walk; without them the
        // recorded states would not show the colours and sizes set before a shape.
        pig_init_attribute_table(&table);
        for (int op : {8, 64, 65, 84, 86, 96, 101, 113, 117, 125, 129, 133, 137, 141}) table.slots[op] = keep;
        int32_t rc = pig_open_stream(block, rm_slot_of(id), &reader);
        if (rc == 0) {
            // The drawing state is set up only once the stream is open, and both are given back in
            // the same branch.
            pig_init_draw_state(&reader.draw);
            rc = pig_execute(&reader, &table, PIG_OPCODE_LIMIT);
            *bounds = reader.bounds;
            pig_close_stream(&reader, nullptr);
            pig_free_draw_state(&reader.draw);
        }
        // Pairs with the load above and is reached whether or not the stream could be opened.
        rm_release_record(id, 0);
        return rc;
    }
};

std::vector<int> opcodes() {
    std::vector<int> out;
    for (const Seen& s : seen) out.push_back(s.opcode);
    return out;
}

TEST_F(BuilderGraphics, ShapesPensFillsAndBitmapsReadBack) {
    const std::string dir = test_support::temp_dir("builder_graphics");
    // A 2 x 2 PNG of two colours, named relative to the description's folder.
    const uint8_t rgb[] = {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0};
    ASSERT_TRUE(win::png_write_rgb(dir + "/two.png", 2, 2, rgb));
    const std::string json = R"({"root": {"type": "map", "children": [
      {"type": "display", "title": "Shapes", "graphics": {"elements": [
        {"ink": 3},
        {"fill_color": "#FF8000"}, {"fill_bk_color": [1, 2, 3]}, {"pen_size": [2, 3]}, {"pen_color": "#0000FF"},
        {"rect": [10, 20, 110, 70]},
        {"fill": false}, {"pen": true}, {"options": 8},
        {"oval": [0, 0, 40, 30]},
        {"round_rect": [5, 5, 50, 50], "corner": [8, 6]},
        {"arrows": 3}, {"line": [-5, 0, 200, 5]},
        {"group": [{"polygon": [[0, 0], [30, 0], [15, 25]]}, {"comment": "tri"}]},
        {"arc": [0, 0, 100, 100], "start": [100, 50], "end": [50, 0]},
        {"pie": [0, 0, 100, 100], "start": [0, 50], "end": [50, 100]},
        {"palette_map": [3, 4], "checksum": "0x30001"},
        {"bitmap": {"pixels": [["#FF0000", "#00FF00", "#FF00FF"], ["#00FF00", "#FF0000", "#FF00FF"]],
                    "bits": 8, "at": [300, 200], "mask": "#FF00FF"}},
        {"bitmap": {"png": "two.png", "bits": 4, "compression": "rle4", "destination": [0, 0, 20, 20],
                    "record": true}}
      ]}},
      {"type": "interaction", "title": "Ask", "graphics": {"record": 4000, "elements": [{"rect": [1, 2, 3, 4]}]}}
    ]}})";
    builder::PieceDescription d;
    std::string error;
    // The folder is passed along because "two.png" is named relative to it.
    ASSERT_TRUE(builder::parse_description(json, &d, &error, dir)) << error;
    std::vector<uint8_t> file;
    // The piece is built in memory, and open_image opens those bytes as world 1.
    ASSERT_TRUE(builder::build_world_file(d, &file, &error)) << error;
    ASSERT_EQ(open_image(file, 1), 0);

    win::RECT bounds{};
    ASSERT_EQ(read_graphics(nd_find_by_title(1, "Shapes", 0, nullptr), &bounds), 0);
    // Attributes such as fill_color are absent, as the recorder is not installed for them. The
    // group appears as 64 and 65 around its polygon (141) and comment (8). Each bitmap is preceded
    // by its colour table (86): 101 is the embedded bitmap and 96 the one in a record.
    EXPECT_EQ(opcodes(), (std::vector<int>{113, 125, 129, 117, 64, 141, 8, 65, 137, 133, 84, 86, 101, 86, 96}));
    // Bounds of everything drawn: the line reaches x -5 and 200, the embedded bitmap
    // ends at (303, 202).
    EXPECT_EQ(bounds.left, -5);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 303);
    EXPECT_EQ(bounds.bottom, 202);

    const Seen& rect = seen[0];
    // The five attributes placed before the rectangle are in force when it is met.
    EXPECT_EQ(rect.state.ink, 3);
    EXPECT_EQ(rect.state.fill_color, win::RGB(255, 128, 0));
    EXPECT_EQ(rect.state.fill_bk_color, win::RGB(1, 2, 3));
    EXPECT_EQ(rect.state.pen_width, 2);
    EXPECT_EQ(rect.state.pen_height, 3);
    EXPECT_EQ(rect.state.pen_color, win::RGB(0, 0, 255));
    // The opcode and then left, top, right and bottom, as 16-bit words with the low byte first.
    EXPECT_EQ(rect.bytes, (Bytes{113, 0, 10, 0, 20, 0, 110, 0, 70, 0}));
    // The switches between the rectangle and the oval take effect from the oval on.
    EXPECT_EQ(seen[1].state.fill_on, 0);
    EXPECT_EQ(seen[1].state.options, 8);
    // The corner's width and height, 8 and 6, follow the box.
    EXPECT_EQ(seen[2].bytes, (Bytes{129, 0, 5, 0, 5, 0, 50, 0, 50, 0, 8, 0, 6, 0}));
    EXPECT_EQ(seen[3].state.arrowheads, 3);
    // A head of 16 bytes ends with the number of points, and four bytes per point follow: 28 for
    // the triangle.
    EXPECT_EQ(seen[5].bytes.size(), 16u + 3 * 4);
    EXPECT_EQ(get_le16(seen[5].bytes.data() + 14), 3);
    // After the box come the start point (100, 50) and the end point (50, 0).
    EXPECT_EQ(seen[8].bytes, (Bytes{137, 0, 0, 0, 0, 0, 100, 0, 100, 0, 100, 0, 50, 0, 50, 0, 0, 0}));
    // After the opcode come the element's full size of 16, the number of entries, 2, and the
    // checksum 0x30001, 32 bits each with the low byte first; the entries 3 and 4 take one byte
    // each.
    EXPECT_EQ(seen[10].bytes, (Bytes{84, 0, 16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 3, 0, 3, 4}));

    // The embedded bitmap: its colours in the table before it, in the order met; 8 bits;
    // a mask whose opaque pixels are those that are not the key colour.
    const Bytes& table = seen[11].bytes;
    // The number of colours stands at offset 6, and the entries of four bytes begin at 10. The
    // three are red, green and the white that replaces the key colour.
    ASSERT_EQ(get_le32(table.data() + 6), 3u);
    ASSERT_EQ(table.size(), 10u + 3 * 4);
    // The colour of a palette index as red, green, blue.
    auto colour = [&](uint8_t index) {
        // Entries hold blue first, so the bytes are turned round to compare them as red, green,
        // blue.
        const uint8_t* e = table.data() + 10 + 4 * index;
        return Bytes{e[2], e[1], e[0]};
    };
    const Bytes& bitmap = seen[12].bytes;
    EXPECT_EQ(get_le16(bitmap.data() + 18), 300);
    // The bottom edge is the top, 200, plus the two rows of the bitmap.
    EXPECT_EQ(get_le16(bitmap.data() + 24), 202);
    // Each offset counts from the end of its own four-byte field: the mask's field lies at 30 and
    // so counts from 34, the image's lies at 34 and counts from 38.
    const uint32_t image_at = 38 + get_le32(bitmap.data() + 34), mask_at = 34 + get_le32(bitmap.data() + 30);
    ASSERT_NE(get_le32(bitmap.data() + 30), 0u);
    // The image starts with a 40-byte bitmap header, whose bits per pixel are at offset 14.
    EXPECT_EQ(get_le16(bitmap.data() + image_at + 14), 8);
    // Bottom-up rows of 4 bytes: green red key, then red green key; the key's pixels are
    // stored white, so that masked drawing leaves what lies below them.
    const uint8_t* bits = bitmap.data() + image_at + 40;
    const Bytes red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255};
    EXPECT_EQ(colour(bits[0]), green);
    EXPECT_EQ(colour(bits[1]), red);
    EXPECT_EQ(colour(bits[2]), white);
    // Three pixels of one byte are padded to four, so the upper row of the picture starts at byte
    // 4.
    EXPECT_EQ(colour(bits[4]), red);
    EXPECT_EQ(colour(bits[5]), green);
    EXPECT_EQ(get_le16(bitmap.data() + mask_at + 14), 1);
    // Unlike the image, the mask has its own two colours of four bytes after the header, so its
    // bits start at 48. In 0xC0 the two leftmost bits are set and the third is clear.
    EXPECT_EQ(bitmap[mask_at + 40 + 8], 0xC0);  // two opaque pixels, the key one clear

    // The bitmap in a record of its own: the element names a record of the same file
    // that holds its 4-bit run-length image.
    const Bytes& in_record = seen[14].bytes;
    ASSERT_EQ(in_record.size(), 74u);
    // The element carries the record's number without its file, so the slot is added when the
    // record is loaded.
    const uint16_t number = get_le16(in_record.data() + 10);
    EXPECT_EQ(static_cast<int32_t>(get_le32(in_record.data() + 42)), -1);
    MemHandle image = rm_load_record(rm_id(1, number));
    ASSERT_NE(image, nullptr);
    const auto* head = static_cast<const uint8_t*>(win::GlobalLock(image));
    // In the bitmap header the bits per pixel are at offset 14 and the compression at 16.
    EXPECT_EQ(get_le16(head + 14), 4);
    EXPECT_EQ(get_le32(head + 16), builder::BITMAP_RLE4);
    win::GlobalUnlock(image);
    rm_release_record(rm_id(1, number), 0);

    // The Interaction names the record the description gave.
    const NodeId ask = nd_find_by_title(1, "Ask", 0, nullptr);
    EXPECT_EQ(nd_graphics_record_of(ask), 4000);
    ASSERT_EQ(read_graphics(ask, &bounds), 0);
    // A single opcode, since read_graphics dropped what the first icon had left in the list.
    EXPECT_EQ(opcodes(), (std::vector<int>{113}));
}

TEST(BuilderGraphicsFaults, RefusedGraphicsSayWhere) {
    struct Case {
        const char* graphics;
        const char* message;
    };
    // A message starts with the part of the path below "graphics". Among the limits, 40000 does
    // not fit a signed 16-bit coordinate, and a bitmap one pixel wide at 32767 would end at 32768.
    // The line records of "ab" must end with one at 2, but the last here says 1.
    const Case cases[] = {
        {R"({"shapes": []})", ": unknown key \"shapes\""},
        {R"({"elements": [{"square": [1, 2, 3, 4]}]})", ".elements[0]: an element without a kind"},
        {R"({"elements": [{"rect": [1, 2, 3]}]})", ".elements[0].rect: 4 numbers are expected"},
        {R"({"elements": [{"rect": [1, 2, 3, 40000]}]})", ".elements[0].rect[3]: 40000 is outside"},
        {R"({"elements": [{"rect": [0, 0, 1, 1], "oval": [0, 0, 1, 1]}]})", ".elements[0]: an element is one of"},
        {R"({"elements": [{"fill_color": "#12345"}]})", ".elements[0].fill_color: a colour is"},
        {R"({"elements": [{"round_rect": [0, 0, 9, 9]}]})", ".elements[0]: a round_rect needs its corner"},
        {R"({"elements": [{"arc": [0, 0, 9, 9], "start": [0, 0]}]})", ".elements[0]: an arc needs its start and end"},
        {R"({"elements": [{"polygon": [[0, 0]]}]})", ".elements[0].polygon: 2 to 8000 points"},
        {R"({"elements": [{"palette_map": [1]}]})", ".elements[0]: a palette map names the checksum"},
        {R"({"elements": [{"fill_pattern": "FF"}]})", ".elements[0].fill_pattern: a pattern is 8 bytes"},
        {R"({"elements": [{"arrows": 4}]})", ".elements[0].arrows: 4 is outside"},
        {R"({"elements": [{"group": [{"group": [{"rect": [0, 0, 1, "x"]}]}]}]})",
         ".elements[0].group[0].group[0].rect[3]: \"x\" is not a number"},
        {R"({"elements": [{"bitmap": {"at": [0, 0]}}]})", ".elements[0].bitmap: a bitmap has either png or pixels"},
        {R"({"elements": [{"bitmap": {"png": "missing.png"}}]})", ".elements[0].bitmap.png:"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"], ["#000000", "#FFFFFF"]]}}]})",
         ".elements[0].bitmap.pixels[1]: the rows differ in length"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"]], "bits": 5}}]})", ".elements[0].bitmap.bits: 1, 4, 8 or 24"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"]], "bits": 24, "compression": "rle8"}}]})",
         ".elements[0].bitmap:"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"]], "compression": "zip"}}]})", ".elements[0].bitmap.compression"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"]], "bits": 1, "colors": ["#FFFFFF"]}}]})",
         ".elements[0].bitmap:"},
        {R"({"elements": [{"bitmap": {"pixels": [["#000000"]], "at": [32767, 0]}}]})", ".elements[0].bitmap.at: the bitmap ends"},
        {R"({"elements": [{"text": {"text": "a"}}]})", ".elements[0].text: a text needs its rect"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "font": 3}}]})", ".elements[0].text: unknown key \"font\""},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "ab", "runs": [{"at": 1}]}}]})",
         ".elements[0].text.runs[0].at: the first run begins at 0"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "abc", "runs": [{"at": 0}, {"at": 2}, {"at": 1}]}}]})",
         ".elements[0].text.runs[2].at: runs begin in ascending order"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "ab", "runs": [{"at": 0}, {"at": 3}]}}]})",
         ".elements[0].text.runs[1].at: 3 is outside"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "ab", "items": [{"start": 0, "end": 2, "kind": 7}]}}]})",
         ".elements[0].text.items[0].kind: 7 is outside"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "ab", "draw_mode": 5}}]})",
         ".elements[0].text.draw_mode: 5 is outside"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": "ab", "lines": [[0, 0, 0, 12], [1, 16, 0, 0]]}}]})",
         ".elements[0].text.lines: the last line record holds the text length"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": ["a", {"expr": "x"}]}}]})",
         ".elements[0].text.text[1]: an embedded value has its expr and number"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": [{"expr": "x", "number": 99}]}}]})",
         ".elements[0].text.text[0].number: 99 is outside"},
        {R"({"elements": [{"text": {"rect": [0, 0, 9, 9], "text": [{"expr": "x", "number": 2000}, {"expr": "y", "number": 2000}]}}]})",
         ".elements[0].text.text[1].number: each embedded value has a number of its own"},
    };
    for (const Case& c : cases) {
        const std::string json =
            std::string(R"({"root": {"type": "map", "children": [{"type": "display", "title": "g", "graphics": )") +
            c.graphics + "}]}}";
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(json, &d, &error, test_support::temp_dir("builder_graphics_faults")))
            << c.graphics;
        // Path and message are joined into one text, so the message has to follow its place
        // directly.
        const std::string expected = std::string("root.children[0].graphics") + c.message;
        EXPECT_NE(error.find(expected), std::string::npos) << c.graphics << " -> " << error;
    }
    builder::PieceDescription d;
    std::string error;
    EXPECT_FALSE(builder::parse_description(R"({"root": {"type": "calc", "graphics": {}}})", &d, &error));
    EXPECT_NE(error.find("root.graphics: only Display and Interaction"), std::string::npos) << error;

    // A graphics record number that a raw record takes as well.
    ASSERT_TRUE(builder::parse_description(R"({"root": {"type": "display", "graphics": {"record": 9}},
                                             "records": [{"number": 9, "hex": "00"}]})",
                                           &d, &error))
        << error;
    std::vector<builder::Record> records;
    // Each part of the description is valid by itself, so parsing accepts it; the shared number 9
    // is refused when the records are put together.
    EXPECT_FALSE(builder::build_world_records(d, &records, &error));
    EXPECT_NE(error.find("record 9 is given twice"), std::string::npos) << error;
}

// The OLE elements of the graphics of the display titled so.
std::vector<Bytes> ole_elements(const char* title) {
    std::vector<Bytes> elements;
    PigHandlerTable table{};
    pig_init_attribute_table(&table);
    // A handler is a plain function pointer, so the lambda cannot capture the local vector. It
    // reaches the vector through this static pointer, which is set anew on each call.
    static std::vector<Bytes>* out;
    out = &elements;
    // The slot of the OLE element; the handler copies the bytes and answers 0 so that the walk
    // continues.
    table.slots[153] = [](PigReader* r) {
        out->push_back(Bytes(r->element, r->element + r->element_length));
        return int32_t{0};
    };
    const RecordId id = lib_graphics_record_id(nd_find_by_title(1, title, 0, nullptr));
    MemHandle block = rm_load_record(id);
    EXPECT_NE(block, nullptr);
    // Gives an empty list, on which the callers' check for one element then fails.
    if (!block) return elements;
    PigReader reader{};
    EXPECT_EQ(pig_open_stream(block, rm_slot_of(id), &reader), 0);
    pig_init_draw_state(&reader.draw);
    EXPECT_EQ(pig_execute(&reader, &table, PIG_OPCODE_LIMIT), 0);
    pig_close_stream(&reader, nullptr);
    pig_free_draw_state(&reader.draw);
    rm_release_record(id, 0);
    return elements;
}

} // namespace

// An OLE element carries the object block; its compound file is libgsf's, read by ours.
TEST_F(BuilderGraphics, AnOleObjectIsStoredWithItsCompoundFileAndAsksForOle) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
      {"type": "display", "title": "Object", "graphics": {"elements": [{"ole": {"rect": [10, 20, 14, 22],
        "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "streams": {"Swatch": [1, 2, 3, 0], "Empty": []},
        "trigger": "double_click", "trigger_verb": 1, "picture": "#102030"}}]}}]}})"),
              0);
    EXPECT_EQ(nd_header_word(1, 1), 1);
    const std::vector<Bytes> elements = ole_elements("Object");
    ASSERT_EQ(elements.size(), 1u);
    const Bytes& e = elements[0];
    // The element has a 14-byte head before the object block; the check keeps the reads below
    // inside the data.
    ASSERT_GT(e.size(), 14u + 42u);
    // The head repeats the rectangle at offsets 6 to 13, so the left edge is at 6 and the bottom
    // edge at 12.
    EXPECT_EQ(get_le16(e.data() + 6), 10);
    EXPECT_EQ(get_le16(e.data() + 12), 22);
    OleBlockParts parts{};
    ASSERT_TRUE(ole_read_object_block(e.data() + 14, static_cast<uint32_t>(e.size() - 14), &parts));
    EXPECT_EQ(parts.rect.right, 14);
    // The trigger "double_click" is stored as 2.
    EXPECT_EQ(parts.trigger_kind, 2);
    EXPECT_EQ(parts.trigger_verb, 1);
    // The description gives no update option, so this is the builder's default.
    EXPECT_EQ(parts.update_option, 1);
    // The plain colour becomes a bitmap the size of the rectangle, 14 - 10 = 4 by 22 - 20 = 2
    // pixels: a 40-byte header and two rows of 4 * 3 bytes.
    EXPECT_EQ(parts.picture_size, 40u + 2 * 12);
    // The pixels hold blue first, so #102030 begins with 0x30 and has its red, 0x10, two bytes
    // later.
    EXPECT_EQ(parts.picture[40], 0x30);
    EXPECT_EQ(parts.picture[42], 0x10);
    win::StorageNode root;
    ASSERT_EQ(win::storage_file_read(parts.storage, parts.storage_size, &root), win::S_OK);
    // The first three groups of the class text are numbers, while the last two are eight bytes in
    // the order written.
    const win::CLSID swatch = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
    EXPECT_TRUE(win::IsEqualGUID(root.clsid, swatch));
    ASSERT_NE(root.find(u"Swatch"), nullptr);
    EXPECT_EQ(root.find(u"Swatch")->data, (std::vector<win::BYTE>{1, 2, 3, 0}));
    // A stream without data must still exist in the compound file, which is why its presence is
    // checked apart from its contents.
    ASSERT_NE(root.find(u"Empty"), nullptr);
    EXPECT_TRUE(root.find(u"Empty")->data.empty());
}

TEST_F(BuilderGraphics, OleElementsThatDoNotHoldTogetherAreRefused) {
    // In order: no rectangle, a rectangle of zero width, no class, a class without braces, one
    // with letters that are not hexadecimal, an unknown trigger, and streams given as an array
    // instead of an object.
    for (const char* element : {R"({"ole": {"class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}"}})",
                                R"({"ole": {"rect": [0, 0, 0, 5], "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}"}})",
                                R"({"ole": {"rect": [0, 0, 5, 5]}})",
                                R"({"ole": {"rect": [0, 0, 5, 5], "class": "9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02"}})",
                                R"({"ole": {"rect": [0, 0, 5, 5], "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3FZZ}"}})",
                                R"({"ole": {"rect": [0, 0, 5, 5], "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "trigger": "twice"}})",
                                R"({"ole": {"rect": [0, 0, 5, 5], "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "streams": []}})"}) {
        builder::PieceDescription d;
        std::string error;
        const std::string json = std::string(R"({"root": {"type": "display", "title": "X", "graphics": {"elements": [)") +
                                 element + "]}}}";
        EXPECT_FALSE(builder::parse_description(json, &d, &error, "")) << element;
        EXPECT_NE(error.find("elements[0].ole"), std::string::npos) << error;
    }
}

// A presentation is the storage's cached metafile of the content, in the published layout.
TEST_F(BuilderGraphics, AnOleObjectsPresentationIsACachedMetafileOfTheContent) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
      {"type": "display", "title": "Object", "graphics": {"elements": [{"ole": {"rect": [0, 0, 96, 48],
        "class": "{5C3B9A10-1E2F-4A6B-9C0D-7E8122334455}", "presentation": "#208040"}}]}}]}})"),
              0);
    const std::vector<Bytes> elements = ole_elements("Object");
    ASSERT_EQ(elements.size(), 1u);
    OleBlockParts parts{};
    ASSERT_TRUE(ole_read_object_block(elements[0].data() + 14, static_cast<uint32_t>(elements[0].size() - 14), &parts));
    win::StorageNode root;
    ASSERT_EQ(win::storage_file_read(parts.storage, parts.storage_size, &root), win::S_OK);
    // The name begins with the character of code 2; the octal escape ends there because "O" is not
    // an octal digit.
    const win::StorageNode* cache = root.find(u"\2OlePres000");
    ASSERT_NE(cache, nullptr);
    // Room for the 40 bytes before the metafile and for the metafile's own 18-byte header.
    ASSERT_GT(cache->data.size(), 40u + 18u);
    const uint8_t* d = cache->data.data();
    // Format CF_METAFILEPICT, no target device, the content, 96 x 48 pixels in HIMETRIC.
    const std::vector<uint32_t> head = {get_le32(d), get_le32(d + 4), get_le32(d + 8), get_le32(d + 12),
                                        get_le32(d + 28), get_le32(d + 32), get_le32(d + 36)};
    // At 96 pixels to the inch the width of 96 is one inch, or 2540 hundredths of a millimetre,
    // and 48 gives 1270. The last number is the metafile's size, which fills the stream to its
    // end.
    EXPECT_EQ(head, (std::vector<uint32_t>{0xFFFFFFFF, 3, 4, 1, 2540, 1270, static_cast<uint32_t>(cache->data.size() - 40)}));
    // Making a metafile from the bytes after the head shows that they are accepted as one; the
    // handle belongs to the test, which deletes it.
    win::HMETAFILE metafile = win::SetMetaFileBitsEx(static_cast<win::UINT>(cache->data.size() - 40), d + 40);
    ASSERT_NE(metafile, nullptr);
    win::DeleteMetaFile(metafile);
}
