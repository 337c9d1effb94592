// Navigate options of piece descriptions read back through the node database: the kind,
// call and Find settings in their bit fields, the target page's node number, the page and
// search expressions, and the link icons under node 3.
#include "builder/piece.h"
#include "builder/world.h"

#include "compiled_fixture.h"
#include "store/nd.h"

#include <gtest/gtest.h>

namespace {

// The tests here open a described piece and read the Navigate icon back by title. World 1 is made
// the running one after the base fixture is ready, and it is the number under which the tests open
// their pieces.
class BuilderNavigate : public CompiledPieceTest {
  protected:
    void SetUp() override {
        CompiledPieceTest::SetUp();
        nd_set_running_world(1);
    }
};

TEST_F(BuilderNavigate, OptionsReadBackThroughTheirSelectors) {
    struct Case {
        const char* options;
        uint32_t selector;
        uint16_t expected;
    };
    // A row checks one selector, so options that set two fields appear twice. The page is the
    // first child of the root and gets node number 7, which is why the title "Page" and the plain
    // number 7 read back the same.
    const Case cases[] = {
        {R"({"kind": "next"})", 0x020204F0, 1},
        {R"({"kind": "back"})", 0x020204F0, 6},
        {R"({"kind": "calculated", "page": "IconID"})", 0x020204F0, 9},
        {R"({"kind": "find", "find_what": "keywords", "find_in_framework": true})", 0x02020003, 1},
        {R"({"kind": "find", "find_what": "keywords", "find_in_framework": true})", 0x02020204, 1},
        {R"({"kind": "find", "find_at_once": true, "find_context": true})", 0x02030780, 1},
        {R"({"kind": "find", "find_at_once": true, "find_context": true})", 0x02030640, 1},
        {R"({"target": "Page", "call": true})", 0x02020308, 1},
        {R"({"target": "Page", "call": true})", 0x04000002, 7},
        {R"({"target": 7})", 0x04000002, 7},
    };
    int world = 1;
    for (const Case& c : cases) {
        const std::string json =
            std::string(R"({"root": {"type": "map", "children": [{"type": "map", "title": "Page"},
                {"type": "navigate", "title": "It", "options": )") + c.options + "}]}}";
        SCOPED_TRACE(json);
        ASSERT_EQ(open_piece(json, world), 0);
        const NodeId it = nd_find_by_title(world, "It", 0, nullptr);
        EXPECT_EQ(nd_property(it, c.selector), c.expected);
        // Closing the world frees its number for the next case, because the variable world does
        // not change.
        nd_world_close(world);
    }
}

// The style refers to "Go" by title although the link icon is described after the styles in the
// JSON.
TEST_F(BuilderNavigate, LinkIconsStandUnderNode3AndStylesNameThem) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map"},
        "styles": {"default": 2, "list": [{"number": 2}, {"number": 3, "hot_action": 0, "link": "Go"}]},
        "link_icons": [{"type": "navigate", "title": "Go", "options": {"kind": "first"}}]})", 1), 0);
    const NodeId go = nd_find_by_title(1, "Go", 0, nullptr);
    // An id of 0 means the title was not found, and the checks below would then be about no icon.
    ASSERT_NE(go, 0u);
    EXPECT_EQ(nd_parent(go), nd_id(1, 3));
    EXPECT_EQ(nd_type(go), ND_NAVIGATE);
    nd_world_close(1);

    // The second half needs no world: the parser itself refuses a link icon of another type, and
    // the path in its message is link_icons[0], outside the root.
    builder::PieceDescription d;
    std::string error;
    EXPECT_FALSE(builder::parse_description(R"({"link_icons": [{"type": "map"}]})", &d, &error));
    EXPECT_NE(error.find("link_icons[0]: only Navigate icons stand under node 3"), std::string::npos) << error;
}

} // namespace
