// The builder's world writer: a small world against bytes laid out by hand, descriptions
// that are refused with their place, and a piece with a library built by the
// quillora-build command and read back, property by property, by the node database.
#include "builder/piece.h"
#include "builder/world.h"

#include "store/htx.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/nd_fixture.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Tests the world writer at three depths. A two-icon world is compared byte by byte with hand-made
// chunks, which are found through record numbers in the words of header record 1. Faulty
// descriptions must fail either in the parser or in the record writer, with a message that names
// the fault. Last, the quillora-build command builds a library and a piece that links to it; the
// test opens the piece and its library, parses the same description again, and walks the icon tree
// to compare each icon with its node.
TEST(BuilderWorld, SmallWorldByteByByte) {
    auto records = records_by_number(R"({"root": {"type": "map", "children": [
        {"type": "display", "title": "Hi", "variable": "01 02"}]}})");
    const std::vector<uint8_t>& header = records.at(1);
    ASSERT_EQ(header.size(), 1212u);
    EXPECT_EQ(record_word(header, 0), 256);

    // Title pool: 8-byte header with the used length at byte 4, then "Hi".
    EXPECT_EQ(records.at(record_word(header, 2)), (std::vector<uint8_t>{0, 0, 0, 0, 11, 0, 0, 0, 'H', 'i', 0}));

    // Node chunk 0: 257 u16 offsets, node 1 (a Map, 10 bytes), node 7 (a Display whose
    // title lies at offset 8, with two variable bytes).
    std::vector<uint8_t> chunk(514, 0);
    // Node n lies between offset n and offset n + 1. The table itself takes 514 bytes, so node 1
    // spans 514 to 524 and node 7 spans 524 to 536. Numbers 2 to 6 and those above 7 have equal
    // offsets and so are empty.
    for (int s = 0; s <= 256; ++s) {
        const int at = s <= 1 ? 514 : s <= 7 ? 524 : 536;
        chunk[2 * s] = static_cast<uint8_t>(at);
        chunk[2 * s + 1] = static_cast<uint8_t>(at >> 8);
    }
    // 10 bytes for the Map, then 12 for the Display, which end in the variable bytes 01 02.
    const std::vector<uint8_t> nodes = {0x00, 0x00, 0x00, 0x60, 0, 0, 0, 0, 7, 0,
                                        0x08, 0x00, 0x00, 0x10, 1, 0, 0, 0, 0, 0, 0x01, 0x02};
    chunk.insert(chunk.end(), nodes.begin(), nodes.end());
    EXPECT_EQ(records.at(record_word(header, 94)), chunk);

    // Group chunk 0: 257 i32 offsets all at the table's end, no groups.
    std::vector<uint8_t> groups(1028, 0);
    // The table's end is 1028, or 0x0404, so the two low bytes of each offset are both 4 and the
    // two high ones stay zero.
    for (int s = 0; s <= 256; ++s) groups[4 * s] = 0x04, groups[4 * s + 1] = 0x04;
    EXPECT_EQ(records.at(record_word(header, 95)), groups);

    // Title hashes: one u16 per node number; "hi" hashes to 104 * 4 + 105 = 0x0209.
    std::vector<uint8_t> hashes(512, 0);
    // The slot of node 7 starts at byte 2 * 7. The hash is taken over the title in lower case, and
    // the untitled Map keeps zero.
    hashes[14] = 0x09;
    hashes[15] = 0x02;
    EXPECT_EQ(records.at(record_word(header, 28)), hashes);
}

// Two groups of cases, split by the step that must refuse them. The messages are matched in part,
// so the wording around them may change.
TEST(BuilderWorld, RefusedDescriptionsSayWhere) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {"{", "not valid JSON"},
        {R"({"root": {"type": "spaceship"}})", "root.type: unknown icon type"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "colour": 1}]}})", "root.children[0]: unknown key"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "list3": []}]}})", "only Framework icons"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "fixed": "0"}]}})", "odd number"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "group": [{"tag": 3}]}]}})", "exactly one of"},
        {R"({"root": {"type": "map", "options": {"no_such_option": 1}}})", "unknown option"},
        {R"({"icons": []})", "only a library"},
        {R"({"libraries": [{"name": "x"}]})", "needs a file"},
        {R"({"root": {"type": "map", "keywords": ["a", ""]}})", "root.keywords[1]: a keyword is not empty"},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(c.json, &d, &error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // These faults pass the parser and come out when the records are built. Two icons that both
    // ask for number 9, for example, are each well formed on their own.
    const Case build_cases[] = {
        {R"({"root": {"type": "map", "children": [{"type": "calc", "fixed": "01 02"}]}})", "fixed bytes"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "number": 9}, {"type": "wait", "number": 9}]}})",
         "numbered twice"},
        {R"({"root": {"type": "map", "children": [{"type": "wait", "link": {"library": "x", "node": 7}}]}})",
         "only Display"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "link": {"library": "x", "node": 7}}]}})",
         "no library named"},
        {R"({"root": {"type": "map", "children": [{"type": "calc", "group": [{"tag": 3, "hex": ""}, {"tag": 3, "hex": ""}]}]}})",
         "given twice"},
        {R"({"root": {"type": "map", "selectors": [{"selector": "0x01000010", "value": 1}]}})", "beyond the fixed part"},
        {R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 16}]}})", "wider than its field"},
        {R"({"root": {"type": "map"}, "records": [{"number": 5, "hex": ""}, {"number": 5, "hex": ""}]})", "given twice"},
    };
    for (const Case& c : build_cases) {
        builder::PieceDescription d;
        std::string error;
        // A case that the parser refuses stops the test, since it would no longer reach the
        // writer.
        ASSERT_TRUE(builder::parse_description(c.json, &d, &error)) << c.json << ": " << error;
        std::vector<builder::Record> records;
        EXPECT_FALSE(builder::build_world_records(d, &records, &error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// --- a piece and a library through the command, read back ------------------------------------

const char* library_description = R"({"kind": "library", "icons": [
  {"type": "display", "number": 7, "title": "Logo", "library_name": "logo", "variable": "00 00 00 00 11 00"},
  {"type": "sound", "number": 8, "title": "Chime", "library_name": "chime", "library_flag": true}
]})";

// About ten icons: every list of a Framework, a Decision with keywords, raw parts,
// options, groups, a linked icon, raw records and raw header words.
const char* piece_description = R"({
  "kind": "piece",
  "root": {"type": "map", "options": {"links_by_name": true}, "children": [
    {"type": "display", "title": "Welcome", "layout": 3, "word_flags": 1,
     "fixed": "81 0A 00 14 00 C8 00 64 00", "variable": "00 00 00 10 07 00 30",
     "group": [{"tag": 20, "text": "Caf\u00e9"}, {"tag": 1001, "hex": "DE AD BE EF 01"}]},
    {"type": "interaction", "title": "Ask", "variable": "00 00 00 00 00 00 00 50 40",
     "children": [
       {"type": "map", "title": "Yes", "response": 4, "fixed": "02 00 00 00 00 00 00 00 00 10"},
       {"type": "map", "title": "No", "response": 7,
        "selectors": [{"selector": "0x010B0520", "value": 1}, {"selector": "0x03010002", "value": 500}]}]},
    {"type": "decision", "title": "Pick", "keywords": ["choice", "caf\u00e9"],
     "children": [{"type": "calc", "title": "Left", "layout": 1, "fixed": "20"}]},
    {"type": "framework", "title": "Book", "children": [{"type": "map", "title": "Page 1"}],
     "list3": [{"type": "display", "title": "Entry"}], "list4": [{"type": "navigate", "title": "Exit"}]},
    {"type": "display", "title": "Logo link", "link": {"library": "art", "node": 7, "name": "logo"}},
    {"type": "sound", "title": "Chime link", "word_flags": 2,
     "link": {"library": "art", "node": 8, "name": "chime"},
     "group": [{"tag": 35, "u32": [2, 0, 3000]}]}
  ]},
  "libraries": [{"name": "art", "file": "LIBRARY_PATH", "values": [1, -2, 3]}],
  "records": [{"number": 3000, "bytes": [1, 2, 3, 4]}],
  "header_words": {"1": 1}
})";

// Adds nothing to the fixture; its name becomes the suite name of the round-trip test.
class BuilderRoundTrip : public NodeDatabaseTest {};

// Reads back everything the description says about an icon and its lists.
void expect_icon(const builder::Icon& icon, NodeId node, NodeId parent) {
    // Puts the titles of this icon and its ancestors into each failure message, as the function
    // calls itself for children.
    SCOPED_TRACE(icon.title);
    // A failed ASSERT returns from this call alone, so the caller goes on with the icon's
    // siblings.
    ASSERT_NE(node, 0u);
    EXPECT_EQ(nd_type(node), icon.type);
    EXPECT_EQ(nd_layout_kind(node), icon.layout);
    EXPECT_EQ(nd_parent(node), parent);
    EXPECT_EQ(nd_property(node, 1), icon.word_flags & 1);
    // Bit 0 of the word flags is read through selector 1 and bit 1 through selector 9, so flags of
    // 2 must give 0 and 1. The second check leaves out the three types named here.
    if (icon.type != ND_DISPLAY && icon.type != ND_INTERACTION && icon.type != ND_MOVIE) {
        EXPECT_EQ(nd_property(node, 9), (icon.word_flags >> 1) & 1);
    }
    char title[ND_TITLE_MAX + 1];
    nd_title(node, title, sizeof title);
    EXPECT_EQ(title, icon.title);
    const int fixed = nd_fixed_size(icon.layout);
    std::vector<uint8_t> bytes(static_cast<size_t>(fixed), 0);
    if (fixed > 0) {
        ASSERT_EQ(nd_property_bytes(node, nd_selector(3, 0, 0, static_cast<uint32_t>(fixed)), bytes.data()), 1);
        // Fixed bytes that options change are checked through their selectors below.
        bool changed = false;
        // The top byte of a selector is its kind. One option of kind 1 or 3, such as 0x03010002,
        // is enough to drop the byte comparison for the whole fixed part.
        for (const builder::SelectorValue& o : icon.options) changed = changed || (o.selector >> 24) == 1 || (o.selector >> 24) == 3;
        std::vector<uint8_t> expected = icon.fixed;
        // A description may give fewer fixed bytes than the layout holds; the rest must read back
        // as zero.
        expected.resize(static_cast<size_t>(fixed), 0);
        if (!changed) {
            EXPECT_EQ(bytes, expected);
        }
    }
    // The comparison starts at byte 4 for a Framework and at byte 2 for another icon with a link.
    // Bytes before that are not checked here.
    const size_t skip = (icon.type == ND_FRAMEWORK) ? 4 : icon.has_link ? 2 : 0;
    for (size_t i = skip; i < icon.variable.size(); ++i)
        EXPECT_EQ(nd_property(node, nd_selector(4, static_cast<uint32_t>(i), 0, 1)), icon.variable[i]) << "byte " << i;
    for (const builder::SelectorValue& o : icon.options) EXPECT_EQ(nd_property(node, o.selector), o.value);
    for (const builder::GroupItem& item : icon.group) {
        uint16_t length = 0;
        // The item's length comes back through the last argument, and the comparison below covers
        // length and content together.
        const uint8_t* data = nd_group_item_find(node, item.tag, &length);
        ASSERT_NE(data, nullptr) << "tag " << item.tag;
        EXPECT_EQ(std::vector<uint8_t>(data, data + length), item.data) << "tag " << item.tag;
    }
    int32_t size = 0;
    MemHandle keywords = nullptr;
    // An icon without keywords may have no text-item chunk at all.
    const int32_t found = htx_copy_node_item(node, HTX_KEYWORDS, &keywords, &size);
    // A missing record passes just when the description has no keywords; if it has some, the
    // result must be 0.
    EXPECT_TRUE(found == 0 || (found == VER_MISSING_RECORD && icon.keywords.empty())) << found;
    std::string stored;
    if (keywords) stored.assign(static_cast<const char*>(win::GlobalLock(keywords)), static_cast<size_t>(size));
    if (keywords) win::GlobalUnlock(keywords);
    mem_free(keywords);
    std::string expected_keywords;
    // Keywords are stored one after another, each closed by a zero byte, so "choice" takes 7
    // bytes. Without keywords both strings are empty.
    for (const std::string& k : icon.keywords) expected_keywords += k + '\0';
    EXPECT_EQ(stored, expected_keywords);
    char name[ND_TITLE_MAX + 1];
    nd_library_name(node, name, sizeof name);
    EXPECT_EQ(name, icon.library_name);
    EXPECT_EQ(nd_property(node, 6), icon.library_flag ? 1 : 0);
    const std::vector<std::unique_ptr<builder::Icon>>* lists[] = {&icon.children, &icon.list3, &icon.list4};
    // The node database numbers an icon's lists 2 to 4: list 2 holds the children, and lists 3 and
    // 4 have the names used in the description.
    for (int list = 2; list <= 4; ++list) {
        const auto& children = *lists[list - 2];
        EXPECT_EQ(nd_child_count(node, list), static_cast<int32_t>(children.size())) << "list " << list;
        // Children count from 1 in the database and from 0 in the vector. Each one must name this
        // node as its parent.
        for (size_t i = 0; i < children.size(); ++i)
            expect_icon(*children[i], nd_nth_child(static_cast<int32_t>(i + 1), node, list), node);
    }
}

TEST_F(BuilderRoundTrip, TheCommandsFilesReadBackAsDescribed) {
    const std::string dir = test_support::temp_dir("builder_round_trip");
    const std::string build_command = std::string(QUILLORA_BINARY_DIR) + "/quillora-build";
    std::string piece = piece_description;
    // The description needs the full path of the library, known just at run time; 12 is the length
    // of the placeholder.
    piece.replace(piece.find("LIBRARY_PATH"), 12, dir + "/art.qpl");
    test_support::write_file(dir + "/art.json", library_description);
    test_support::write_file(dir + "/piece.json", piece);
    ASSERT_EQ(test_support::run_program({build_command, dir + "/art.json", "-o", dir + "/art.qpl"}, {}).exit_code, 0);
    ASSERT_EQ(test_support::run_program({build_command, dir + "/piece.json", "-o", dir + "/piece.qpp"}, {}).exit_code, 0);

    // Order matters: the file is opened as number 1, its world is read from it, and then the
    // libraries that this world names are opened.
    ASSERT_EQ(rm_open_file(spec_of("Z:" + dir + "/piece.qpp"), 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    ASSERT_EQ(nd_world_open(1), 0);
    nd_set_running_world(1);
    lib_open_all(1);

    builder::PieceDescription d;
    std::string error;
    // Parses the text with the real path filled in, the same text that the command was given.
    ASSERT_TRUE(builder::parse_description(piece, &d, &error)) << error;
    // The root is node 1 and has no parent, hence the 0.
    expect_icon(*d.root, nd_id(1, 1), 0);
    EXPECT_EQ(nd_header_word(1, NDH_USES_OLE), 1);
    EXPECT_EQ(rm_record_size(rm_id(1, 3000)), 4);

    // The library: one entry, open, with the values of its record; the links resolved.
    const LibEntry* e = lib_entry(2);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->world, 0);
    EXPECT_EQ(e->values[0], 1);
    EXPECT_EQ(e->values[1], -2);
    EXPECT_EQ(e->values[2], 3);
    // Two icons of the piece link to this library, the display and the sound.
    EXPECT_EQ(e->references, 2);
    EXPECT_EQ(nd_world_is_library(e->world), 1);
    const NodeId logo = lib_resolve_icon(nd_find_by_title(1, "Logo link", 0, nullptr));
    EXPECT_EQ(logo, nd_id(e->world, 7));
    // The record number comes from the library icon's variable bytes 00 00 00 00 11 00, where the
    // word at byte 4 is 0x11, and it counts within the library's world, not the piece's.
    EXPECT_EQ(lib_graphics_record_id(nd_find_by_title(1, "Logo link", 0, nullptr)), rm_id(e->world, 0x11));
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "Chime link", 0, nullptr)), nd_id(e->world, 8));
    LibLink link;
    // Link 3 of the piece belongs to the sound; its type and name must match the library's icon.
    ASSERT_EQ(lib_link_get(1, 3, &link), 1);
    EXPECT_EQ(link.type, ND_SOUND);
    EXPECT_STREQ(link.name, "chime");

    builder::PieceDescription ld;
    ASSERT_TRUE(builder::parse_description(library_description, &ld, &error)) << error;
    // A library has no root in its description; its icons are read back as the children in list 2
    // of node 2.
    for (size_t i = 0; i < ld.library_icons.size(); ++i)
        expect_icon(*ld.library_icons[i], nd_nth_child(static_cast<int32_t>(i + 1), nd_id(e->world, 2), 2),
                    nd_id(e->world, 2));

    // The chunk list of the linked sound names its data record.
    ChunkList list = nd_chunk_list_get(nd_find_by_title(1, "Chime link", 0, nullptr));
    // The group item with tag 35 ends in record number 3000, and that raw record holds four bytes.
    EXPECT_EQ(nd_chunk_list_item_size(list, 1), 4);
    nd_chunk_list_free(list);
}

// Exit code 2 stands for a wrong command line and 1 for input that can't be built. The same bad
// description gives 2 without an output name and 1 with one.
TEST(BuilderCommand, RefusesBadArgumentsAndDescriptions) {
    const std::string dir = test_support::temp_dir("builder_command");
    const std::string build_command = std::string(QUILLORA_BINARY_DIR) + "/quillora-build";
    test_support::write_file(dir + "/bad.json", R"({"root": {"type": "nothing"}})");
    EXPECT_EQ(test_support::run_program({build_command}, {}).exit_code, 2);
    EXPECT_EQ(test_support::run_program({build_command, dir + "/bad.json"}, {}).exit_code, 2);
    const auto bad = test_support::run_program({build_command, dir + "/bad.json", "-o", dir + "/bad.qpp"}, {});
    EXPECT_EQ(bad.exit_code, 1);
    // The place of the fault must reach the error stream of the command.
    EXPECT_NE(bad.err.find("root.type"), std::string::npos) << bad.err;
    EXPECT_EQ(test_support::run_program({build_command, dir + "/missing.json", "-o", dir + "/x.qpp"}, {}).exit_code, 1);
}

} // namespace
