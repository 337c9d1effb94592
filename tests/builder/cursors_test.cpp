// The builder's custom cursors against bytes laid out by hand, and descriptions of
// cursors that are refused with their place.
#include "builder/piece.h"
#include "builder/world.h"

#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(BuilderCursors, ACursorGroupByteByByte) {
    std::map<uint16_t, std::vector<uint8_t>> records;
    for (builder::Record& r : NodeDatabaseTest::records_of(R"({"cursors": [
        {"index": 5, "hotspot": [7, 1], "pixels": ["XO.I", "", "X"]}]})"))
        records[r.number] = r.data;
    const std::vector<uint8_t>& header = records.at(1);
    const uint16_t number = static_cast<uint16_t>(header[24] | header[25] << 8);
    ASSERT_NE(number, 0);
    const std::vector<uint8_t> expected = {
        5, 0, 18, 0,         // block 5: 18 bytes
        0, 0,                // the block's head
        7, 0, 1, 0,          // hot spot
        8, 0, 3, 0, 0, 0,    // 8 x 3 (the width rounded up), a zero word
        0x3F, 0xFF, 0x7F,    // AND: X and O opaque, . and I and the padding transparent
        0x50, 0x00, 0x00,    // XOR: O and I set
        0, 0};               // the group's end
    EXPECT_EQ(records.at(number), expected);
}

TEST(BuilderCursors, RefusedCursorsSayWhere) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"cursors": [{"hotspot": [0, 0], "pixels": ["X"]}]})", "cursors[0]"},
        {R"({"cursors": [{"index": 1, "pixels": ["X"]}, {"index": 1, "pixels": ["O"]}]})", "cursors[1].index"},
        {R"({"cursors": [{"index": 1, "hotspot": [8, 0], "pixels": ["X"]}]})", "cursors[0].hotspot[0]"},
        {R"({"cursors": [{"index": 1, "pixels": ["XZ"]}]})", "cursors[0].pixels[0]"},
        {R"({"cursors": [{"index": 1, "pixels": []}]})", "1-32 rows"},
        {R"({"cursors": [{"index": 1, "pixels": ["XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"]}]})", "1-32 rows"},
        {R"({"cursors": [{"index": 1}]})", "\"pixels\" or \"png\""},
        {R"({"cursors": {"index": 1}})", "an array of cursors"},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(c.json, &d, &error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
