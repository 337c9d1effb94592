// Named options of piece descriptions read back through the node database: bit fields
// through their selectors, settings compiled into their expression slots, the erase list
// and the display offset in their items.
#include "builder/piece.h"
#include "builder/world.h"

#include "base/bytes.h"
#include "compiled_fixture.h"
#include "store/nd.h"

#include <gtest/gtest.h>

namespace {

// The tests on this fixture describe icons in JSON, open them as a world and look at the stored
// result by title. World 1 is made the running one once the base fixture is set up, and the pieces
// are opened under that same number.
class BuilderOptions : public CompiledPieceTest {
  protected:
    void SetUp() override {
        CompiledPieceTest::SetUp();
        nd_set_running_world(1);
    }
};

// One icon of the given type is opened per row and one bit field is read from it. Rows that repeat
// the same options read another field of the same icon, which shows that options packed close
// together do not overwrite each other.
TEST_F(BuilderOptions, SelectorOptionsReadBackThroughTheirSelectors) {
    struct Case {
        const char* type;
        const char* options;   // the options object
        uint32_t selector;
        uint16_t expected;
    };
    // A named value and a plain number can both fill a field: "repeat": 3 is stored as it is and
    // reads the same as "times". An option may also be given as false, as "mouse" is in the last
    // wait row.
    const Case cases[] = {
        {"decision", R"({"repeat": "until_all_taken"})", 0x020005E0, 2},
        {"decision", R"({"repeat": "until_true"})", 0x020005E0, 5},
        {"decision", R"({"repeat": 3})", 0x020005E0, 3},
        {"decision", R"({"selection": "calculated"})", 0x02000318, 3},
        {"decision", R"({"selection": "random_untaken"})", 0x02000318, 1},
        {"decision", R"({"reset": true})", 0x02000102, 1},
        {"decision", R"({"countdown": true, "repeat": "times", "selection": "random"})", 0x02000204, 1},
        {"decision", R"({"countdown": true, "repeat": "times", "selection": "random"})", 0x020005E0, 3},
        {"decision", R"({"countdown": true, "repeat": "times", "selection": "random"})", 0x02000318, 2},
        {"wait", R"({"key": true})", 0x02000640, 1},
        {"wait", R"({"mouse": true})", 0x02000780, 1},
        {"wait", R"({"button": true})", 0x02000520, 1},
        {"wait", R"({"countdown": true, "mouse": false})", 0x02000410, 1},
        {"erase", R"({"mode": "all"})", 0x020105E0, 2},
        {"erase", R"({"mode": "all_but_listed", "update": true})", 0x020105E0, 1},
        {"erase", R"({"mode": "all_but_listed", "update": true})", 0x02010308, 1},
        {"display", R"({"erase_previous": true})", 0x02030001, 1},
        {"framework", R"({"page_transition": 17})", 0x04040001, 17},
    };
    int world = 1;
    for (const Case& c : cases) {
        // The options text is pasted in as a complete JSON object, braces included, so each row
        // must be valid JSON by itself.
        const std::string json = std::string(R"({"root": {"type": "map", "children": [{"type": ")") + c.type +
                                 R"(", "title": "It", "options": )" + c.options + "}]}}";
        // The trace shows the full description when a row fails, as several rows share a type and
        // title.
        SCOPED_TRACE(json);
        ASSERT_EQ(open_piece(json, world), 0);
        EXPECT_EQ(nd_property(nd_find_by_title(world, "It", 0, nullptr), c.selector), c.expected);
        // The same world number serves each row, so the world has to be closed before the next row
        // is opened.
        nd_world_close(world);
    }
}

// Expression options accept a number or a string. Both end up as expression text in a numbered
// slot, so "layer": 4 and "layer": "n + 1" are read back from the same slot, 1044. The variable n
// is declared because the expressions use it.
TEST_F(BuilderOptions, ExpressionOptionsAndItemsReadBack) {
    ASSERT_EQ(open_piece(R"({
      "variables": [{"name": "n", "value": 2}],
      "root": {"type": "map", "children": [
        {"type": "display", "title": "Pic", "options": {"layer": "n + 1", "offset": [-12, 40]}},
        {"type": "display", "title": "Flat", "options": {"layer": 4}},
        {"type": "decision", "title": "Pick",
         "options": {"repeat_count": 3, "until": "n > 5", "path": "n", "time_limit": 1.5},
         "children": [{"type": "map", "title": "A"}]},
        {"type": "wait", "title": "Pause", "options": {"time": 2}},
        {"type": "erase", "title": "Wipe",
         "options": {"icons": ["pic", 7, {"icon": "Pick", "kind": 5}, {"icon": "Flat", "kind": 7}]}}
      ]}})"),
              0);
    const NodeId pic = nd_find_by_title(1, "Pic", 0, nullptr);
    EXPECT_EQ(source_of(pic, 1044), "n + 1");
    EXPECT_EQ(source_of(nd_find_by_title(1, "Flat", 0, nullptr), 1044), "4");
    // Two signed 16-bit values, low byte first: -12 is 0xFFF4 and gives F4 FF, and 40 gives 28 00
    // in hex.
    EXPECT_EQ(item(pic, 5), (std::vector<uint8_t>{0xF4, 0xFF, 40, 0}));
    const NodeId pick = nd_find_by_title(1, "Pick", 0, nullptr);
    EXPECT_EQ(source_of(pick, 1002), "3");
    EXPECT_EQ(source_of(pick, 1003), "n > 5");
    EXPECT_EQ(source_of(pick, 1004), "n");
    EXPECT_EQ(source_of(pick, 1005), "1.5");
    EXPECT_EQ(source_of(nd_find_by_title(1, "Pause", 0, nullptr), 1007), "2");
    // Entries {u16 icon number, u16 kind}: by title (ignoring case) or by number.
    const uint16_t p = static_cast<uint16_t>(pic), d = static_cast<uint16_t>(pick),
                   f = static_cast<uint16_t>(nd_find_by_title(1, "Flat", 0, nullptr));
    // Four entries of four bytes, in the order of the JSON list. An icon named by a bare title or
    // number gets kind 0, and the object form supplies its own, here 5 and 7.
    EXPECT_EQ(item(nd_find_by_title(1, "Wipe", 0, nullptr), 11),
              (std::vector<uint8_t>{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), 0, 0, 7, 0, 0, 0,
                                    static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), 5, 0,
                                    static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), 7, 0}));
}

// Refusals come from two steps. Most of the messages give the JSON path of the value, but a number
// too wide for its bit field is reported against the node, as in "node 1".
TEST(BuilderOptionFaults, RefusedOptionsSayWhere) {
    struct Case {
        const char* json;
        const char* message;
    };
    // The limits behind some rows: 3 is accepted for "selection" above while 4 is refused because
    // it no longer fits the field, and 40000 does not fit the signed 16-bit words that hold an
    // offset. Titles "A" and "a" clash because titles are matched without regard to case, so a
    // lookup by title must find exactly one icon.
    const Case cases[] = {
        {R"({"root": {"type": "decision", "options": {"key": true}}})", "root.options: unknown option \"key\""},
        {R"({"root": {"type": "decision", "options": {"repeat": "forever"}}})",
         "root.options.repeat: one of \"once\", \"until_all_taken\""},
        {R"({"root": {"type": "decision", "options": {"selection": 4}}})", "node 1: a value wider than its field"},
        {R"({"root": {"type": "display", "options": {"offset": [1]}}})", "root.options.offset: an offset is [x, y]"},
        {R"({"root": {"type": "display", "options": {"offset": [1, 40000]}}})", "root.options.offset[1]: 40000 is outside"},
        {R"({"root": {"type": "display", "options": {"layer": "1 +"}}})", "root.options.layer: "},
        {R"({"root": {"type": "erase", "options": {"icons": "A"}}})", "root.options.icons: an array of icons"},
        {R"({"root": {"type": "erase", "options": {"icons": [{"kind": 1}]}}})", "root.options.icons[0]: an entry names its icon"},
        {R"({"root": {"type": "map", "children": [{"type": "erase", "options": {"icons": ["Gone"]}}]}})",
         "root.children[0].options.icons[0]: no icon is titled \"Gone\""},
        {R"({"root": {"type": "map", "children": [{"type": "map", "title": "A"}, {"type": "map", "title": "a"},
            {"type": "erase", "options": {"icons": ["A"]}}]}})",
         "root.children[2].options.icons[0]: more than one icon is titled \"A\""},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        std::vector<builder::Record> records;
        // Building runs only on a description that parsed, so error holds the message of the step
        // that failed. The records are not looked at.
        const bool built = builder::parse_description(c.json, &d, &error) && builder::build_world_records(d, &records, &error);
        EXPECT_FALSE(built) << c.json;
        // Matching a part of the message is enough for rows such as "1 +", where the expected text
        // is just the path in front of the expression error.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
    }
}

} // namespace

// The defaults depend on where the icon stands, not on its own options: list3 is the entry pane,
// list4 the exit pane and children are the pages. The default must also reach through a Map, as
// "Nested" shows. An explicit option takes precedence, so "Told" keeps false and "exit", and
// "Raw", which gives its bytes with "fixed", gets no defaults.
TEST_F(BuilderOptions, ResponsesOfAFrameworksEntryPaneAreAlwaysActiveAndReturnUnlessTold) {
    // Buttons of an Interaction in the entry pane, directly and inside a Map of it, with and
    // without options of their own; the same button on a page and in the exit pane.
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [{"type": "framework", "title": "Book",
        "list3": [{"type": "interaction", "title": "Bar", "children": [
                     {"type": "navigate", "title": "Plain", "response": 7, "options": {"kind": "next"}},
                     {"type": "navigate", "title": "Told", "response": 7,
                      "options": {"kind": "find", "always_active": false, "branching": "exit"}},
                     {"type": "navigate", "title": "Raw", "response": 7, "fixed": "00"}]},
                  {"type": "map", "title": "Group", "children": [{"type": "interaction", "title": "Inner", "children": [
                     {"type": "navigate", "title": "Nested", "response": 7, "options": {"kind": "back"}}]}]}],
        "list4": [{"type": "interaction", "title": "Out", "children": [
                     {"type": "navigate", "title": "Leaving", "response": 7, "options": {"kind": "back"}}]}],
        "children": [{"type": "interaction", "title": "Page", "children": [
                     {"type": "navigate", "title": "OnPage", "response": 7, "options": {"kind": "next"}}]}]}]}})"),
              0);
    // The two fields expected per icon: the flag reads 1 and the branching 3 where the entry
    // pane's defaults apply, while "exit" is stored as 1 and an untouched field reads 0.
    struct Expected {
        const char* title;
        uint16_t always_active, branching;
    };
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces that follow give nothing to deduce from.
    for (const Expected& e : {Expected{"Plain", 1, 3}, {"Told", 0, 1}, {"Raw", 0, 0}, {"Nested", 1, 3}, {"Leaving", 0, 0},
                              {"OnPage", 0, 0}}) {
        SCOPED_TRACE(e.title);
        const NodeId icon = nd_find_by_title(1, e.title, 0, nullptr);
        EXPECT_EQ(nd_property(icon, 0x01000102), e.always_active);
        EXPECT_EQ(nd_property(icon, 0x01000430), e.branching);
    }
}
