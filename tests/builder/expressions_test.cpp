// Calculations, settings and variables in piece descriptions: variables stored as the
// player reads them (names, initial values, long texts), expressions compiled into their
// slots and read back as their source, and compile errors reported with their place.
#include "builder/piece.h"
#include "builder/world.h"

#include "base/bytes.h"
#include "compiled_fixture.h"
#include "expr/ev_value.h"
#include "expr/var.h"
#include "store/nd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Compiles piece descriptions into worlds and checks what the database, the variable store and the
// expression code read back from them. The text here feeds the first test: its variables take the
// ids 1 to 5 in the order listed, and its expressions refer to them and to the icon "Count". The
// fixture's open_piece opens the result as world 1, and source_of turns a compiled slot back into
// text. For the second test, list_of reads the dependency list kept beside a setting. The last
// test opens no world: it calls the parser and the record builder directly and examines the error
// text.
const char* piece = R"({
  "variables": [
    {"name": "score", "value": 7},
    {"name": "ratio", "value": 2.5},
    {"name": "short", "value": "hi"},
    {"name": "Long Title", "value": "the title of the piece"},
    {"name": "unset"}
  ],
  "root": {"type": "map", "children": [
    {"type": "calc", "title": "Count", "calc": ["score := score + 1", "short := \"done\""]},
    {"type": "display", "title": "Logo", "calc": "ratio := IconID@\"Count\" / 2"},
    {"type": "decision", "title": "Pick", "expressions": {"1003": "score > 2", "1004": "Long Title"},
     "children": [{"type": "map", "title": "Left"}]}
  ]}
})";

using BuilderExpressions = CompiledPieceTest;

TEST_F(BuilderExpressions, VariablesAndCompiledExpressionsReadBack) {
    // The running world is named before the piece is opened; the end of the test expects the name
    // index to belong to this world.
    nd_set_running_world(1);
    ASSERT_EQ(open_piece(piece), 0);

    // Names, found ignoring case, through the groups the world's opening set.
    EXPECT_EQ(var_find_user_by_name(1, "SCORE"), 1);
    EXPECT_EQ(var_find_user_by_name(1, "long title"), 4);
    // An unknown name gives 0, which cannot be mistaken for a variable because ids start at 1.
    EXPECT_EQ(var_find_user_by_name(1, "missing"), 0);
    // One byte beyond the longest name, for the terminator. The length returned below leaves the
    // terminator out: 5 for "ratio".
    char name[VAR_NAME_LIMIT + 1];
    EXPECT_EQ(var_get_name(1, 2, name, sizeof name), 5);
    EXPECT_STREQ(name, "ratio");

    // Initial values from the value group; the long text lies in a record of the piece.
    Value v;
    var_get_record(1, 1, &v);
    EXPECT_EQ(v.type, VT_INTEGER);
    EXPECT_EQ(v.u.integer, 7);
    var_get_record(1, 2, &v);
    EXPECT_EQ(v.type, VT_REAL);
    EXPECT_EQ(v.u.real, 2.5);
    var_get_record(1, 3, &v);
    EXPECT_EQ(v.kind, SK_INLINE);
    EXPECT_STREQ(v.u.text, "hi");
    var_get_record(1, 4, &v);
    // The test stops here on another kind, because the lines below read the union's record member.
    ASSERT_EQ(v.kind, SK_WORLD);
    EXPECT_EQ(v.u.record.slot, 1);
    // Unlike the length of a name, this one counts the terminator: 22 characters and a zero byte.
    EXPECT_EQ(v.length, 23);
    // The value holds a record number within its file, so rm_id joins it with the slot. The lock
    // is undone before the record is released.
    MemHandle text = rm_load_record(rm_id(1, v.u.record.number));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(text)), "the title of the piece");
    win::GlobalUnlock(text);
    rm_release_record(rm_id(1, v.u.record.number), 0);
    var_get_record(1, 5, &v);
    // A variable listed without a value still has its place in the group and reads as the empty
    // value.
    EXPECT_TRUE(ev_is_empty_value(&v));

    // The initial values back to back, byte for byte as the player stores values.
    const uint16_t initial = nd_header_word(1, NDH_VARIABLES);
    // The size leaves no room for a head or gaps, so the value of id n starts at VALUE_STORED_SIZE
    // * (n - 1).
    ASSERT_EQ(rm_record_size(rm_id(1, initial)), 5 * VALUE_STORED_SIZE);
    MemHandle block = rm_load_record(rm_id(1, initial));
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    for (uint16_t id = 1; id <= 5; ++id) {
        var_get_record(1, id, &v);
        if (v.kind == SK_WORLD) v.u.record.slot = 0;  // stored without its file slot
        uint8_t expected[VALUE_STORED_SIZE];
        // Stores the value just read once more and compares it with the record; id 3, for example,
        // lies 2 * VALUE_STORED_SIZE bytes in.
        ev_store_value(&v, expected);
        EXPECT_EQ(std::memcmp(bytes + VALUE_STORED_SIZE * (id - 1), expected, VALUE_STORED_SIZE), 0) << "id " << id;
    }
    win::GlobalUnlock(block);
    rm_release_record(rm_id(1, initial), 0);

    // Calculations in statement mode with their flag; settings in expression mode; each
    // reads back as its source.
    const NodeId count = nd_find_by_title(1, "Count", 0, nullptr);
    const NodeId logo = nd_find_by_title(1, "Logo", 0, nullptr);
    const NodeId pick = nd_find_by_title(1, "Pick", 0, nullptr);
    // Property 1 is set for the two icons whose descriptions have a "calc", and stays 0 for Pick,
    // which has only "expressions".
    EXPECT_EQ(nd_property(count, 1), 1);
    EXPECT_EQ(nd_property(logo, 1), 1);
    EXPECT_EQ(nd_property(pick, 1), 0);
    // The statements of a "calc" array become one source text, joined by carriage return and line
    // feed.
    EXPECT_EQ(source_of(count, 1001), "score := score + 1\r\nshort := \"done\"");
    EXPECT_EQ(source_of(logo, 1001), "ratio := IconID@\"Count\" / 2");
    EXPECT_EQ(source_of(pick, 1003), "score > 2");
    EXPECT_EQ(source_of(pick, 1004), "Long Title");
    EXPECT_EQ(source_of(pick, 1001), "(none)");

    // The running piece's names are indexed while its world is open; closing the world
    // forgets its groups and its index.
    EXPECT_EQ(var_indexed_world(), 1);
    nd_world_close(1);
    EXPECT_EQ(var_indexed_world(), 0);
    // After the close the same lookup that gave 5 above gives 0.
    EXPECT_EQ(var_get_name(1, 2, name, sizeof name), 0);
}

// The dependency list of a setting as the player reads it: i32 reserved, i32 period,
// i32 event mask, then {i16 kind; i32 id} per dependency.
std::string list_of(NodeId icon, uint16_t slot) {
    uint16_t length = 0;
    // The list of a setting is the item numbered 2000 above its slot: slot 1003 has item 3003.
    const uint8_t* p = nd_group_item_find(icon, static_cast<uint16_t>(slot + 2000), &length);
    if (!p) return "(none)";
    std::string out = std::to_string(get_le32(p + 4)) + " " + std::to_string(get_le32(p + 8)) + ":";
    // Entries of six bytes follow the 12-byte head; the bound keeps a cut-off last entry from
    // being read past the item's end.
    for (uint16_t at = 12; at + 6 <= length; at += 6)
        out += " " + std::to_string(static_cast<int16_t>(get_le16(p + at))) + "/" + std::to_string(static_cast<int32_t>(get_le32(p + at + 2)));
    // Reports what the loop passes over, such as the 3 spare bytes of an item of 27 (12 + 2 * 6 +
    // 3), and a reserved word that is not zero.
    if (get_le32(p) != 0 || (length - 12) % 6 != 0) out += " (malformed)";
    // The item is released only after its contents have been copied into the text.
    nd_group_item_release(icon, static_cast<uint16_t>(slot + 2000), 0, nullptr);
    return out;
}

TEST_F(BuilderExpressions, SettingsCarryTheListOfWhatTheyDependOn) {
    nd_set_running_world(1);
    // The raw string needs its own delimiter because the expression "ArrayGet(2)" contains the
    // characters that would end a plain one. The "until" option lands in slot 1003. There score is
    // read twice but listed once as 1/1, ratio is 1/2, and "0x10009" reads back as 65545. Kinds 1,
    // 2 and 12 give the mask 2 + 4 + 4096 = 4102.
    ASSERT_EQ(open_piece(R"json({
      "variables": [{"name": "score"}, {"name": "ratio"}],
      "root": {"type": "map", "children": [
        {"type": "decision", "title": "D", "calc": "score := 1",
         "options": {"until": {"expression": "score > ratio + score", "depends": [[12, 0], [2, "0x10009"]], "period": 250}},
         "expressions": {"1004": "ArrayGet(score) + ArrayGet(2)", "1005": "3"},
         "children": [{"type": "map"}]}]}})json"),
              0);
    const NodeId d = nd_find_by_title(1, "D", 0, nullptr);
    // Each variable and function once, then the events given; the mask has their kinds.
    EXPECT_EQ(list_of(d, 1003), "250 " + std::to_string((1u << 1) | (1u << 12) | (1u << 2)) + ": 1/1 1/2 12/0 2/65545");
    // Kinds 1 and 17 give 2 + 131072 = 131074. ArrayGet is called twice and listed once, and the
    // literal 2 adds no entry.
    EXPECT_EQ(list_of(d, 1004), "0 131074: 1/1 17/31058");
    // A constant depends on nothing, yet its list is present, with the head alone.
    EXPECT_EQ(list_of(d, 1005), "0 0:");
    EXPECT_EQ(list_of(d, 1001), "(none)") << "an attached calculation has no list";
}

TEST(BuilderExpressionFaults, RefusedExpressionsAndVariablesSayWhere) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Several cases sit just past a limit: the long name has 41 characters, kind 32 has no bit in
    // a 32-bit mask, and slot 63536 plus 2000 is 65536, beyond a 16-bit item number. Tag 3003
    // clashes with the list of slot 1003, and "X" repeats "x" because names ignore case.
    const Case cases[] = {
        {R"({"root": {"type": "calc", "calc": "nosuch := 1"}})", "root.calc: "},
        {R"({"root": {"type": "calc", "calc": "x := (1"}, "variables": [{"name": "x"}]})", "root.calc: "},
        {R"({"root": {"type": "map", "children": [{"type": "wait", "expressions": {"1007": "2 +"}}]}})",
         "root.children[0].expressions.1007: "},
        {R"({"root": {"type": "calc", "calc": "IconID@\"Nowhere\""}})", "root.calc: "},
        {R"({"root": {"type": "calc", "calc": "x := 1"}, "variables": [{"name": "x"}, {"name": "X"}]})",
         "variables[1].name: a second variable named \"X\""},
        {R"({"variables": [{"name": "a123456789b123456789c123456789d123456789e"}]})", "variables[0].name: a name of 1 to 40"},
        {R"({"variables": [{"name": "flag", "value": true}]})", "variables[0].value: a number or a text"},
        {R"({"variables": [{"value": 1}]})", "variables[0]: a variable needs a name"},
        {R"({"root": {"type": "decision", "expressions": {"1001": "1"}}})", "root.expressions.1001: 1001 is outside"},
        {R"({"root": {"type": "decision", "expressions": {"1003": 5}}})", "root.expressions.1003: a text is expected"},
        {R"({"root": {"type": "calc", "calc": "x := 1", "group": [{"tag": 1001, "hex": "00"}]}, "variables": [{"name": "x"}]})",
         "tag 1001 is given twice"},
        {R"({"root": {"type": "decision", "expressions": {"1003": {"expression": "1", "depends": [[32, 0]]}}}})",
         "root.expressions.1003.depends[0][0]: 32 is outside"},
        {R"({"root": {"type": "decision", "expressions": {"1003": {"expression": "1", "period": -1}}}})",
         "root.expressions.1003.period: -1 is outside"},
        {R"({"root": {"type": "decision", "expressions": {"1003": {"depends": []}}}})",
         "root.expressions.1003: a setting needs its expression"},
        {R"({"root": {"type": "decision", "expressions": {"1003": "1"}, "group": [{"tag": 3003, "hex": "00"}]}})",
         "tag 3003 is given twice"},
        {R"({"root": {"type": "decision", "expressions": {"63536": "1"}}})", "root.expressions.63536: slot 63536 leaves no item"},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        std::vector<builder::Record> records;
        // Some faults show while parsing and others only while building, so a case counts as
        // refused when either step fails; building is skipped after a failed parse.
        const bool built = builder::parse_description(c.json, &d, &error) && builder::build_world_records(d, &records, &error);
        EXPECT_FALSE(built) << c.json;
        EXPECT_EQ(error.rfind(c.message, 0) == 0 || error.find(c.message) != std::string::npos, true)
            << c.json << " -> " << error;
    }
    // A compile error names the error and where the compiler stopped.
    builder::PieceDescription d;
    std::string error;
    std::vector<builder::Record> records;
    // Parsing succeeds although the name is unknown, since names are looked up when the
    // expressions are compiled during the build.
    ASSERT_TRUE(builder::parse_description(R"({"root": {"type": "calc", "calc": "nosuch := 1"}})", &d, &error));
    EXPECT_FALSE(builder::build_world_records(d, &records, &error));
    EXPECT_NE(error.find("(error 22 at line 1, character 1)"), std::string::npos) << error;
    EXPECT_NE(error.find("nosuch"), std::string::npos) << error;
    ASSERT_TRUE(builder::parse_description(
        R"({"variables": [{"name": "x"}], "root": {"type": "calc", "calc": ["x := 1", "x := y + 2"]}})", &d, &error));
    EXPECT_FALSE(builder::build_world_records(d, &records, &error));
    EXPECT_NE(error.find("'y'"), std::string::npos) << error;
    // Lines and characters count from 1, and each string of the array is a line: in "x := y + 2"
    // the y is character 6.
    EXPECT_NE(error.find("(error 22 at line 2, character 6)"), std::string::npos) << error;
}

} // namespace
