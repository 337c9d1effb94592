// The builder's button group against bytes laid out by hand from the record's table, and
// descriptions of buttons that are refused with their place.
#include "builder/piece.h"
#include "builder/world.h"

#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Checks how the builder turns a JSON button description into records, and which descriptions it
// refuses. The first test follows a word in record 1 to the button group and a word in the group
// to the sounds record, comparing both with bytes laid out by hand. The second feeds bad
// descriptions to the parser and looks for a telling fragment in each error.
TEST(BuilderButtons, AButtonGroupByteByByte) {
    auto records = records_by_number(R"({"default_button": 40, "buttons": {"version": 4, "buttons": [
      {"number": 40, "flags": "0x44", "authoring": 7, "width": 13, "height": 12, "graphic": 227,
       "sounds": [{"state": "down", "hex": "AA BB"}],
       "states": [{"state": "up", "flags": "0x22", "graphic": 0, "align": 1, "label": [1, 2, 3, 4],
                   "position": [-5, 6], "style": 3},
                  {"state": "disabled_checked", "flags": "0x01"}]}]}})");
    const std::vector<uint8_t>& header = records.at(1);
    const uint16_t group_number = record_word(header, 31);
    ASSERT_NE(group_number, 0);
    const std::vector<uint8_t>& group = records.at(group_number);
    // Each block is a number word, a length word and its data, low byte first. The 154 bytes are 8
    // of fixed fields, 2 for the sounds record's number and 8 states of 18.
    std::vector<uint8_t> expected = {1, 0, 4, 0, 4, 0, 0, 0,  // block 1: version 4
                                     40, 0, 154, 0,           // block 40: 154 bytes
                                     0x44, 7, 13, 0, 12, 0, 227, 0};
    // Guards the reads of bytes 20 and 21 below.
    ASSERT_GE(group.size(), expected.size() + 2);
    // The builder picks this record number, so it is taken from the output and then proved by the
    // lookup at the end.
    const uint16_t sounds = static_cast<uint16_t>(group[20] | (group[21] << 8));
    expected.push_back(static_cast<uint8_t>(sounds));
    expected.push_back(static_cast<uint8_t>(sounds >> 8));
    // Up: flags, graphic, alignment, spare; label rect; position; style.
    for (int b : {0x22, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0xFB, 0xFF, 6, 0, 3, 0}) expected.push_back(static_cast<uint8_t>(b));
    // States missing from the description still take 18 zero bytes each, which keeps
    // disabled_checked in the eighth place.
    for (int s = 1; s < 7; ++s) expected.insert(expected.end(), 18, 0);
    expected.push_back(0x01);
    expected.insert(expected.end(), 17, 0);
    expected.push_back(0);  // the group's end
    expected.push_back(0);
    EXPECT_EQ(group, expected);
    EXPECT_EQ(records.at(sounds), (std::vector<uint8_t>{3, 0, 2, 0, 0xAA, 0xBB, 0, 0})) << "state 2 in block 3";
}

TEST(BuilderButtons, RefusedButtonsSayWhere) {
    struct Case {
        const char* json;
        // A fragment the error must contain, not its whole text. In the "twice" case, number 1 and
        // the name "over" mean the same state.
        const char* message;
    } cases[] = {
        {R"({"buttons": {"buttons": [{"number": 38}]}})", "buttons.buttons[0].number"},
        {R"({"buttons": {"buttons": [{"number": 39}, {"number": 39}]}})", "a second button numbered 39"},
        {R"({"buttons": {"buttons": [{"number": 40, "graphic": 1, "graphics": {"elements": []}}]}})", "not both"},
        {R"({"buttons": {"buttons": [{"number": 40, "states": [{"state": "sideways"}]}]}})", "states[0].state"},
        {R"({"buttons": {"buttons": [{"number": 40, "states": [{"state": 1}, {"state": "over"}]}]}})", "twice"},
        {R"({"buttons": {"colour": 1}})", "unknown key"},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(c.json, &d, &error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
