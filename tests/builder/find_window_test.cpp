// The root's settings of the Find and Recent Pages windows in piece descriptions, read back
// through the node database: the texts, the rectangles, the Recent Pages count, the
// highlighting options and colour; and the refusal of what cannot be stored.
#include "builder/piece.h"
#include "builder/world.h"

#include "compiled_fixture.h"
#include "store/nd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Opens a piece whose root carries the settings of the Find and Recent Pages windows, and checks
// how they are stored. Texts, rectangles and the colour come back as group items of the root,
// which item_of copies out as bytes; the count and the switches come back as properties. The
// second test stays with the parser and expects bad settings to be refused with their path.
class BuilderFindWindow : public CompiledPieceTest {};

std::string item_of(NodeId node, uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(node, tag, &length);
    if (!item) return "(none)";
    // Built with an explicit length, so zero bytes inside or at the end of the item survive. The
    // copy is made before the item is released.
    std::string bytes(reinterpret_cast<const char*>(item), length);
    nd_group_item_release(node, tag, 0, item);
    return bytes;
}

TEST_F(BuilderFindWindow, TheRootsSettingsReadBackAsItemsAndBits) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "options": {
        "find_texts": {"recent_pages_title": "History", "go_button": "Open", "resume_button": "Go on"},
        "find_window_rect": [10, 20, 300, 200], "recent_pages_rect": [-5, 0, 100, 90],
        "recent_pages_count": 5, "find_highlight": true, "close_after_move": true, "highlight_color": "#FF8000"}}})",
                         1),
              0);
    // The root has no title in this description, so it is reached by its id instead of a search by
    // title.
    const NodeId root = nd_id(1, 1);
    // The stored text includes its terminator, hence 8 bytes for the 7 letters of "History".
    EXPECT_EQ(item_of(root, 42), std::string("History", 8));
    EXPECT_EQ(item_of(root, 47), std::string("Open", 5));
    EXPECT_EQ(item_of(root, 58), std::string("Go on", 6));
    // A text the description leaves out gets no item.
    EXPECT_EQ(item_of(root, 43), "(none)");
    const std::string rect = item_of(root, 50);
    ASSERT_EQ(rect.size(), 8u);
    int16_t r[4];
    // Copies the four 16-bit numbers out, as the bytes of a string need not be aligned for
    // int16_t.
    std::memcpy(r, rect.data(), sizeof r);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(r[1], 20);
    EXPECT_EQ(r[2], 300);
    EXPECT_EQ(r[3], 200);
    EXPECT_EQ(item_of(root, 52).size(), 8u);
    EXPECT_EQ(item_of(root, 51), "(none)");
    EXPECT_EQ(nd_property(root, 0x04050002), 5);
    // The two switches set to true each read back as 1.
    EXPECT_EQ(nd_property(root, 0x02080410), 1);
    EXPECT_EQ(nd_property(root, 0x02020204), 1);
    // A COLORREF: red in the low byte.
    EXPECT_EQ(item_of(root, 60), std::string("\xFF\x80\x00\x00", 4));
    nd_world_close(1);
}

TEST_F(BuilderFindWindow, SettingsThatCannotBeStoredAreRefused) {
    struct Case {
        const char* options;
        const char* error;
    };
    // The fourth case has its right edge at 10, left of its left edge at 50. An empty text is
    // refused rather than stored as a lone terminator.
    const Case cases[] = {
        {R"({"find_texts": {"title": "x"}})", "root.options.find_texts: unknown text \"title\""},
        {R"({"find_texts": {"find_title": ""}})", "root.options.find_texts.find_title: a text of 1 to 255 characters"},
        {R"({"find_window_rect": [0, 0, 10]})", "root.options.find_window_rect: a rectangle is [left, top, right, bottom]"},
        {R"({"recent_pages_rect": [50, 0, 10, 10]})", "root.options.recent_pages_rect: the right and bottom lie beyond"},
        {R"({"recent_pages_count": -1})", "root.options.recent_pages_count"},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        // The options of a case are a complete object, so the closing braces added here end only
        // the root and the description.
        EXPECT_FALSE(builder::parse_description(std::string(R"({"root": {"type": "map", "options": )") + c.options + "}}",
                                                &d, &error))
            << c.options;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
