// The node database over pieces made by the builder and over records laid out by hand:
// selectors, flag queries, walks, titles, groups, chunk lists, damaged worlds and the
// steps of opening a world that modules register.
#include "store/nd_fixture.h"
#include "store/nd_outline.h"

#include "base/bytes.h"
#include "base/mg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Nd = NodeDatabaseTest;

// Node numbers by title inside world 1.
NodeId by_title(const char* title) { return nd_find_by_title(1, title, 0, nullptr); }

// Icons with known bytes for the selector and flag-query tables.
const char* selector_piece = R"({
  "root": {"type": "map", "children": [
    {"type": "display", "title": "D", "layout": 3, "word_flags": 1, "library_flag": true,
     "fixed": "A5 34 12", "variable": "07 00 3C 10 15 00 F3 81 40"},
    {"type": "interaction", "title": "I", "variable": "00 00 00 00 00 00 00 A0 70"},
    {"type": "decision", "title": "Dec", "children": [
      {"type": "calc", "title": "C", "layout": 1, "fixed": "E0", "word_flags": 2}]},
    {"type": "motion", "title": "M", "variable": "B0"},
    {"type": "movie", "title": "V", "variable": "00 00 00 10 C0"},
    {"type": "erase", "title": "R", "layout": 4, "fixed": "00 78 EC 0A 00 B8 0B 05 00"},
    {"type": "wait", "title": "W"}
  ]}
})";

// One nd_property read on the node with this title. A selector packs four bytes: class, byte
// offset, and for the bit classes 1 and 2 a shift and a mask. 0x010004F0 takes byte 0 of the fixed
// part, A5, masks it with F0 and shifts right by 4, which gives A. In classes 3 and 4 the low
// bytes are a length instead: 0x03010002 reads 34 12 from offset 1 as the little-endian 0x1234.
struct SelectorCase {
    const char* title;
    NodeSelector selector;
    uint16_t value;
};

TEST_F(Nd, SelectorsDecodeEachClass) {
    ASSERT_EQ(open_piece(selector_piece), 0);
    const SelectorCase cases[] = {
        // class 1: a bit field of the fixed part
        {"D", 0x0100000F, 0x5},
        {"D", 0x010004F0, 0xA},
        {"D", 0x01010201, 0x0},  // 0x34 & 0x01
        {"D", 0x01010204, 0x1},  // (0x34 & 0x04) >> 2
        // class 2: a bit field of the variable part
        {"D", 0x020604F0, 0xF},
        {"D", 0x02030410, 0x1},
        // class 3: bytes of the fixed part, 1 or 2 bytes, anything else 0
        {"D", 0x03010001, 0x34},
        {"D", 0x03010002, 0x1234},
        {"D", 0x03010003, 0},
        // class 4: bytes of the variable part
        {"D", 0x04020002, 0x103C},
        {"D", 0x04070001, 0x81},
        // past the record's end, classes above 4
        {"D", 0x04C80002, 0},
        {"D", 0x02C800FF, 0},
        {"D", 0x05000001, 0},
        // a node of layout kind 0 has no fixed part
        {"W", 0x010000FF, 0},
        {"W", 0x03000001, 0},
    };
    for (const SelectorCase& c : cases)
        EXPECT_EQ(nd_property(by_title(c.title), c.selector), c.value)
            << c.title << std::hex << " selector 0x" << c.selector;
    // Selectors of node number 0 and of an empty node answer 0.
    EXPECT_EQ(nd_property(nd_id(1, 0), 0x00000002), 0);
    // Query 2 answers 1 for a real icon such as D or W, so the 0 here comes from the node being
    // empty.
    EXPECT_EQ(nd_property(nd_id(1, 3), 0x00000002), 0);
}

TEST_F(Nd, FlagQueriesByIconType) {
    ASSERT_EQ(open_piece(selector_piece), 0);
    struct Case {
        const char* title;
        int query;
        uint16_t value;
    };
    // The icon type decides where a query looks. For query 5 the expected value is the high half
    // of a byte at a different offset of each variable part: D's F3 at 6, I's A0 at 7, M's B0 at 0
    // and V's C0 at 4. The calc and the wait answer 0.
    const Case cases[] = {
        {"D", 0, 3}, {"D", 1, 1}, {"D", 2, 1}, {"D", 3, 0}, {"D", 4, 0}, {"D", 5, 0xF}, {"D", 6, 1},
        {"D", 7, 2}, {"D", 8, 0}, {"D", 9, 1},
        {"I", 0, 0}, {"I", 4, 1}, {"I", 5, 0xA}, {"I", 6, 0}, {"I", 7, 3}, {"I", 9, 0},
        {"C", 0, 1}, {"C", 1, 0}, {"C", 4, 1}, {"C", 5, 0}, {"C", 7, 3}, {"C", 9, 1},
        {"M", 4, 0}, {"M", 5, 0xB}, {"M", 7, 0}, {"M", 9, 0},
        {"V", 5, 0xC}, {"V", 9, 1},
        {"W", 2, 1}, {"W", 5, 0}, {"W", 7, 0}, {"W", 9, 0},
    };
    // A bare query number leaves the class byte 0, which makes it a flag query and not a field
    // read.
    for (const Case& c : cases)
        EXPECT_EQ(nd_property(by_title(c.title), static_cast<NodeSelector>(c.query)), c.value)
            << c.title << " query " << c.query;
}

TEST_F(Nd, PropertyBytesStayInsideTheRecord) {
    ASSERT_EQ(open_piece(selector_piece), 0);
    uint8_t out[16] = {};
    // Three bytes from offset 6 end exactly at the end of D's nine-byte variable part. Starting at
    // 7 would need a tenth byte, and the call then answers 0.
    EXPECT_EQ(nd_property_bytes(by_title("D"), 0x04060003, out), 1);
    EXPECT_EQ(out[0], 0xF3);
    EXPECT_EQ(out[2], 0x40);
    EXPECT_EQ(nd_property_bytes(by_title("D"), 0x04070003, out), 0);  // one byte past the end
    // Twelve bytes can be read although the description gives three: the fixed part's length
    // follows from the layout kind.
    EXPECT_EQ(nd_property_bytes(by_title("D"), 0x0300000C, out), 1);
    EXPECT_EQ(nd_property_bytes(by_title("W"), 0x03000001, out), 0);  // no fixed part
    EXPECT_EQ(nd_property_bytes(by_title("D"), 0x02000001, out), 0);  // not a byte class
}

TEST_F(Nd, RectangleIsClampedAndOrdered) {
    ASSERT_EQ(open_piece(selector_piece), 0);
    NdRect r;
    // R's fixed part holds four signed words from offset 1: -5000, 10, 3000 and 5. The left edge
    // is raised to -1000 and the right edge lowered to 2000. Bottom 5 lies above top 10, so it
    // becomes 10; the two are not swapped.
    EXPECT_EQ(nd_rect_property(by_title("R"), &r), 1);
    EXPECT_EQ(r.left, -1000);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 2000);
    EXPECT_EQ(r.bottom, 10);
    // Layout kind 1 holds no rectangle; layout kind 3 with zeros answers 0.
    EXPECT_EQ(nd_rect_property(by_title("C"), &r), 0);
    EXPECT_EQ(nd_rect_property(by_title("D"), &r), 1);
    EXPECT_EQ(r.left, 2000);  // 0x1234 clamped
}

// A tree with a Framework whose three lists all hold icons.
const char* tree_piece = R"({
  "root": {"type": "map", "children": [
    {"type": "display", "title": "A"},
    {"type": "framework", "title": "F",
     "children": [{"type": "map", "title": "P1", "children": [{"type": "calc", "title": "Q"}]},
                  {"type": "map", "title": "P2"}],
     "list3": [{"type": "display", "title": "E1"}],
     "list4": [{"type": "navigate", "title": "X1"}]},
    {"type": "calc", "title": "B"}
  ]}
})";

std::string names;
// Appends the node's title to names, or # and its number when it has none, so the root shows as
// #1. Answering 1 lets the walk go on. As names only grows, it must be cleared before each walk.
int collect(NodeId n, void*) {
    char t[64];
    nd_title(n, t, sizeof t);
    names += (names.empty() ? "" : " ") + (t[0] ? std::string(t) : "#" + std::to_string(nd_number_of(n)));
    return 1;
}
// Logs the node before it decides, so P2, where the walk stops, is still in the list.
int stop_at_p2(NodeId n, void* context) {
    collect(n, context);
    char t[64];
    nd_title(n, t, sizeof t);
    return std::strcmp(t, "P2") != 0;
}

TEST_F(Nd, EveryWalkOrder) {
    ASSERT_EQ(open_piece(tree_piece), 0);
    const NodeId root = nd_id(1, 1), f = by_title("F");
    struct Case {
        NodeId start;
        int mode;
        const char* visited;
    };
    // What the modes do, as these rows show: 0 visits the children in the main list, 1 the
    // descendants with parents first, 2 the later siblings, 3 the ancestors from the nearest up.
    // Mode 5 covers the whole world from its root, wherever it starts. Mode 7 is mode 1 with the
    // start node in front; 8 visits descendants with children first, and 9 adds the start node at
    // the end. Within a Framework, list 2 comes before lists 3 and 4.
    const Case cases[] = {
        {root, 0, "A F B"},
        {root, 1, "A F P1 Q P2 E1 X1 B"},
        {f, 0, "P1 P2"},
        {f, 1, "P1 Q P2 E1 X1"},
        {by_title("A"), 2, "F B"},
        {by_title("Q"), 3, "P1 F #1"},
        {root, 4, ""},
        {by_title("Q"), 5, "#1 A F P1 Q P2 E1 X1 B"},
        {root, 6, ""},
        {f, 7, "F P1 Q P2 E1 X1"},
        {f, 8, "Q P1 P2 E1 X1"},
        {root, 8, "A Q P1 P2 E1 X1 F B"},
        {f, 9, "Q P1 P2 E1 X1 F"},
    };
    for (const Case& c : cases) {
        names.clear();
        // A walk that runs to its end answers 0; one that is stopped answers the node whose
        // callback gave 0, as checked below.
        EXPECT_EQ(nd_walk(c.start, c.mode, collect, nullptr), 0u) << "mode " << c.mode;
        EXPECT_EQ(names, c.visited) << "mode " << c.mode;
    }
    names.clear();
    EXPECT_EQ(nd_walk(root, 1, stop_at_p2, nullptr), by_title("P2"));
    EXPECT_EQ(names, "A F P1 Q P2");
    // Mode 7 begins with the start node, so stopping at once answers that node.
    EXPECT_EQ(nd_walk(f, 7, [](NodeId, void*) { return 0; }, nullptr), f);
}

TEST_F(Nd, TreeQuestions) {
    ASSERT_EQ(open_piece(tree_piece), 0);
    const NodeId root = nd_id(1, 1), f = by_title("F"), e1 = by_title("E1"), x1 = by_title("X1");
    const NodeId p1 = by_title("P1"), p2 = by_title("P2"), q = by_title("Q");
    EXPECT_EQ(nd_first_child_in_list(f, 3), e1);
    EXPECT_EQ(nd_first_child_in_list(f, 4), x1);
    EXPECT_EQ(nd_first_child_in_list(root, 3), 0u);
    EXPECT_EQ(nd_list_in_parent(f, e1), 3);
    EXPECT_EQ(nd_list_in_parent(f, x1), 4);
    EXPECT_EQ(nd_list_in_parent(f, p2), 2);
    // Q lies deeper than the root's own children, so it is in none of the root's lists.
    EXPECT_EQ(nd_list_in_parent(root, q), 0);
    EXPECT_EQ(nd_last_child(root), by_title("B"));
    EXPECT_EQ(nd_prev(p2), p1);
    // P1 and E1 each head a list. The search for a previous sibling stays inside the list, so E1
    // does not lead back to P2.
    EXPECT_EQ(nd_prev(p1), 0u);
    EXPECT_EQ(nd_prev(e1), 0u);
    EXPECT_EQ(nd_nth_child(2, root, 2), f);
    EXPECT_EQ(nd_nth_child(4, root, 2), 0u);
    EXPECT_EQ(nd_child_index(by_title("B")), 3);
    // Counting starts at 1 within the node's own list, so X1 is first although three other
    // children come before it in a walk.
    EXPECT_EQ(nd_child_index(x1), 1);
    EXPECT_EQ(nd_child_count(f, 2), 2);
    EXPECT_EQ(nd_child_count(f, 3), 1);
    EXPECT_EQ(nd_child_count_main(root), 3);
    EXPECT_EQ(nd_is_ancestor(q, f), 1);
    // A node counts as its own ancestor.
    EXPECT_EQ(nd_is_ancestor(q, q), 1);
    EXPECT_EQ(nd_is_ancestor(f, q), 0);
    EXPECT_EQ(nd_is_compound(f), 1);
    EXPECT_EQ(nd_is_compound(p1), 0);
    EXPECT_EQ(nd_is_framework_page(p1), 1);
    EXPECT_EQ(nd_is_framework_page(e1), 0);
    EXPECT_EQ(nd_is_branch_child(p2), 1);
    EXPECT_EQ(nd_is_branch_child(e1), 0);
    EXPECT_EQ(nd_enclosing_compound(q), f);
    // The search begins above the node, so a Framework does not find itself, and the Map over it
    // is no compound.
    EXPECT_EQ(nd_enclosing_compound(f), 0u);
    EXPECT_EQ(nd_id_valid(q), 1);
    EXPECT_EQ(nd_id_valid(nd_id(1, 2)), 0);           // an empty slot
    EXPECT_EQ(nd_id_valid(nd_id(1, 256)), 0);         // past the node bound
    EXPECT_EQ(nd_id_valid(nd_id(2, 7)), 0);           // a world that is not open
    EXPECT_EQ(nd_id_valid(nd_id(26, 7)), 0);
}

TEST_F(Nd, AnOutlineAnswersAsTheSingleReads) {
    // Each node of both pieces (a Framework with lists 3 and 4; a linked Display whose
    // link is 7), an empty slot, node 0, one past the bound and a world that is not open.
    for (const char* piece : {tree_piece, selector_piece}) {
        ASSERT_EQ(open_piece(piece), 0);
        const int bound = nd_header_word(1, NDH_NODE_BOUND);
        // Node 0 and the unopened world are added by hand; the loop below runs up to the bound
        // itself, which is one past the last valid number.
        std::vector<NodeId> nodes{nd_id(1, 0), nd_id(2, 1)};
        for (int n = 1; n <= bound; ++n) nodes.push_back(nd_id(1, static_cast<uint16_t>(n)));
        for (const NodeId n : nodes) {
            const NdOutline o = nd_outline(n);
            EXPECT_EQ(o.type, nd_type(n)) << n;
            EXPECT_EQ(o.parent, nd_parent(n)) << n;
            EXPECT_EQ(o.next, nd_next(n)) << n;
            // The outline keeps the heads of lists 2, 3 and 4 in first[0] to first[2].
            for (int list = 2; list <= 4; ++list) EXPECT_EQ(o.first[list - 2], nd_first_child_in_list(n, list)) << n;
            EXPECT_EQ(o.library_link, nd_library_link(n)) << n;
        }
    }
    EXPECT_EQ(nd_outline(by_title("D")).library_link, 7);
    EXPECT_EQ(nd_outline(by_title("I")).library_link, 0);
}

TEST_F(Nd, TitleHashes) {
    struct Case {
        const char* text;
        uint16_t hash;
    };
    // Each letter weighs four times the one after it: 16 * 97 + 4 * 98 + 99 is 2043, or 0x07FB.
    // Capitals are folded first, and an empty title hashes to 1, not 0.
    const Case cases[] = {
        {"abc", 0x07FB},
        {"ABC", 0x07FB},
        {"", 1},
        {"\xE9", 0xFFE9},      // é enters as -23
        {"\xC9", 0xFFE9},      // É folds to é first
        {"\xE9" "a", 0x0004},  // 97 + 4 * 0xFFE9 - 1, modulo 65536
    };
    for (const Case& c : cases) EXPECT_EQ(nd_title_hash(c.text), c.hash) << c.text;
    // Only the first 409 characters count.
    const std::string long_title(409, 'x');
    // The long title is exactly 409 characters, so the tail falls wholly outside the hashed part.
    EXPECT_EQ(nd_title_hash((long_title + "tail").c_str()), nd_title_hash(long_title.c_str()));
    // The builder stores these hashes and the store looks titles up by them. If the two disagreed,
    // a title would be missed although it is there.
    EXPECT_EQ(builder::stored_title_hash("\xC9" "a"), nd_title_hash("\xE9" "a"));
}

// Two icons titled alike: node 20 comes first in the tree, node 9 second.
std::string duplicate_titles(bool hashes) {
    return std::string(R"({"title_hashes": )") + (hashes ? "true" : "false") + R"(,
      "root": {"type": "map", "title": "Root", "children": [
        {"type": "display", "number": 20, "title": "Intro"},
        {"type": "display", "number": 9, "title": "INTRO"},
        {"type": "calc", "title": "Outro"}]}})";
}

TEST_F(Nd, FindByTitleWithTheHashRecord) {
    ASSERT_EQ(open_piece(duplicate_titles(true)), 0);
    int unique = -1;
    // With the hash record the search goes by node number, so 9 is found before 20 although 20
    // stands first in the tree. The flag 0 reports that another icon matches too.
    EXPECT_EQ(nd_find_by_title(1, "intro", 0, &unique), nd_id(1, 9));
    EXPECT_EQ(unique, 0);
    // Passing 9 continues after the first find. No further match follows node 20, so it counts as
    // unique.
    EXPECT_EQ(nd_find_by_title(1, "Intro", 9, &unique), nd_id(1, 20));
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(nd_find_by_title(1, "outro", 0, &unique), by_title("Outro"));
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(nd_find_by_title(1, "Intro", 0, nullptr), nd_id(1, 9));
    EXPECT_EQ(nd_find_by_title(1, "nothing", 0, &unique), 0u);
    // A failed search sets the flag to 0 as well, so it tells nothing unless the answer is a node.
    EXPECT_EQ(unique, 0);
    // Node 1 never has a title, even with a title offset.
    EXPECT_EQ(nd_find_by_title(1, "Root", 0, &unique), 0u);
    EXPECT_NE(nd_title_offset(nd_id(1, 1)), 0u);
    EXPECT_EQ(title_of(nd_id(1, 1)), "");
}

TEST_F(Nd, FindByTitleWalksTheTreeWithoutTheHashRecord) {
    ASSERT_EQ(open_piece(duplicate_titles(false)), 0);
    int unique = -1;
    // Without the record the search follows the tree, so the same title gives node 20 first. Code
    // that depends on which duplicate it gets sees a difference between the two kinds of piece.
    EXPECT_EQ(nd_find_by_title(1, "intro", 0, &unique), nd_id(1, 20));
    EXPECT_EQ(unique, 0);
    EXPECT_EQ(nd_find_by_title(1, "intro", 20, &unique), nd_id(1, 9));
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(nd_find_by_title(1, "Root", 0, &unique), 0u);
}

// Counts nothing, despite its name: it adds the title and a semicolon to the string behind
// context, and answers 1 to go on.
int count_titles(NodeId, const char* title, void* context) {
    *static_cast<std::string*>(context) += std::string(title) + ";";
    return 1;
}

TEST_F(Nd, WalkTitlesSkipsUntitledNodes) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "display", "title": "One"}, {"type": "wait"}, {"type": "calc", "title": "Two"}]}})"), 0);
    std::string seen;
    EXPECT_EQ(nd_walk_titles(nd_id(1, 1), 5, count_titles, &seen), 0u);
    EXPECT_EQ(seen, "One;Two;");
}

// The generation moves whenever bytes that were answered may have changed or gone: a
// world opened, a chunk loaded, an item released as changed, a world closed and another
// opened in its slot; it stands while the same bytes are read again.
TEST_F(Nd, TheGenerationMovesWhenAnsweredBytesMayChange) {
    uint32_t seen = nd_generation();
    // Compares with the generation at the last call and then remembers the new one, so each check
    // covers just the steps since the one before.
    auto moved = [&seen] {
        const uint32_t now = nd_generation();
        EXPECT_NE(now, 0u);
        const bool moves = now != seen;
        seen = now;
        return moves;
    };
    const char* const piece = R"({"root": {"type": "map", "children": [
        {"type": "calc", "title": "S", "word_flags": 1, "group": [{"tag": 7, "hex": "01 02 03"}]}]}})";
    ASSERT_EQ(open_piece(piece), 0);
    EXPECT_TRUE(moved()) << "opened";
    const NodeId s = by_title("S");
    ASSERT_EQ(nd_type(s), ND_CALC);
    // The answer is dropped on purpose: the lookups above may have loaded chunks, and this takes
    // their effect out of the next check.
    moved();
    uint16_t length = 0;
    uint8_t* item = nd_group_item_find(s, 7, &length);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(moved()) << "the group chunk loaded";
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(nd_group_item_find(s, 7, &length), item);
        // Built from class 0 and the value 1, the selector is flag query 1, which finds S's word
        // flag.
        EXPECT_EQ(nd_property(s, nd_selector(0, 0, 0, 1)), 1);
        nd_group_item_release(s, 7, 0, item);
        EXPECT_FALSE(moved()) << "read again and released unchanged";
    }
    // The byte is written while the item is still held. The release with 1 is what announces the
    // change, where the releases above passed 0 and left the generation alone.
    item[0] = 9;
    nd_group_item_release(s, 7, 1, item);
    EXPECT_TRUE(moved()) << "released as changed";
    nd_world_close(1);
    EXPECT_TRUE(moved()) << "closed";
    ASSERT_EQ(open_piece(piece), 0);
    EXPECT_TRUE(moved()) << "opened again";
    // The image is built anew from the description, so the 9 written above is gone and the first
    // byte is 1 again.
    EXPECT_EQ(nd_group_item_find(s, 7, &length)[0], 1);
    EXPECT_TRUE(moved()) << "the new group chunk loaded";
}

TEST_F(Nd, PropertyGroupsAndChunkLists) {
    ASSERT_EQ(open_piece(R"({
      "root": {"type": "map", "children": [
        {"type": "sound", "title": "S", "group": [
          {"tag": 7, "hex": "01 02 03"},
          {"tag": 20, "text": "Caption"},
          {"tag": 35, "hex": "03 00 00 00 00 00 00 00 00 05 00 00 01 05 00 00"}]}]},
      "records": [{"number": 1280, "hex": "AA BB CC"}, {"number": 1281, "hex": "DD"}]})"),
              0);
    const NodeId s = by_title("S");
    uint16_t length = 0;
    uint8_t* item = nd_group_item_find(s, 7, &length);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(item[2], 3);
    nd_group_item_release(s, 7, 0, item);
    EXPECT_EQ(nd_group_item_find(s, 8, &length), nullptr);
    // The copy belongs to the caller, who has to unlock and free it, unlike the found item above,
    // which is given back with a release.
    MemHandle caption = nd_group_item_copy(s, 20);
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(caption)), "Caption");
    win::GlobalUnlock(caption);
    mem_free(caption);
    EXPECT_EQ(nd_group_item_copy(s, 21), nullptr);
    EXPECT_EQ(nd_group_item_copy(nd_id(1, 1), 20), nullptr);

    // The list is S's item 35. Its bytes 8 to 11 make 0x0500 and bytes 12 to 15 make 0x0501,
    // records 1280 and 1281, whose lengths are the sizes 3 and 1 below. Items are numbered from 1,
    // so 0 and 3 are outside and have size 0.
    ChunkList list = nd_chunk_list_get(s);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(nd_chunk_list_count(list), 2);
    EXPECT_EQ(nd_chunk_list_item_size(list, 1), 3);
    EXPECT_EQ(nd_chunk_list_item_size(list, 2), 1);
    EXPECT_EQ(nd_chunk_list_item_size(list, 3), 0);
    EXPECT_EQ(nd_chunk_list_item_size(list, 0), 0);
    MemHandle data = nd_chunk_list_load(list, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(win::GlobalLock(data))[2], 0xCC);
    win::GlobalUnlock(data);
    nd_chunk_list_release(list, 1);
    int32_t size = 0;
    // Taking an item hands its memory over, so it is freed here and not released to the list as
    // item 1 was.
    MemHandle taken = chunk_item_take(list, 2, &size);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(size, 1);
    mem_free(taken);
    nd_chunk_list_free(list);
    EXPECT_EQ(nd_chunk_list_get(by_title("nothing")), nullptr);
}

TEST_F(Nd, MissingChunkReadsAsAZeroedNode) {
    // Node 300 lies in chunk 1, whose record the header names but the file lacks.
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "display", "title": "Near"}, {"type": "calc", "number": 300, "title": "Far"}]},
      "header_words": {"98": 4000}})"),
              0);
    // 300 is 256 + 44, so this is slot 44 of chunk 1. Header word 98 names that chunk's record and
    // has been pointed at 4000, which the file does not hold.
    const NodeId far = nd_id(1, 300);
    EXPECT_EQ(nd_type(far), 0);
    EXPECT_EQ(nd_parent(far), 0u);
    EXPECT_EQ(nd_next(far), 0u);
    EXPECT_EQ(nd_first_child(far), 0u);
    EXPECT_EQ(nd_property(far, 0x00000002), 0);
    EXPECT_EQ(title_of(far), "");
    EXPECT_EQ(nd_type(by_title("Near")), ND_DISPLAY);
    // Near lies in chunk 0, so its link to node 300 is still readable even though the node behind
    // it is not.
    EXPECT_EQ(nd_next(by_title("Near")), far);
    EXPECT_EQ(nd_header_word(1, NDH_NODE_BOUND), 512);
}

TEST_F(Nd, NodesOnBothSidesOfAChunkBoundary) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "calc", "number": 255, "title": "Last of 0"}, {"type": "calc", "number": 256, "title": "First of 1"},
        {"type": "wait", "number": 257, "title": "Second of 1"}]}})"),
              0);
    // Node 255 fills the last slot of chunk 0 and node 256 the first of chunk 1. The sibling and
    // parent links checked below hold node numbers, so they lead within a chunk and across to
    // another alike.
    EXPECT_EQ(title_of(nd_id(1, 255)), "Last of 0");
    EXPECT_EQ(title_of(nd_id(1, 256)), "First of 1");
    EXPECT_EQ(nd_type(nd_id(1, 257)), ND_WAIT);
    EXPECT_EQ(nd_next(nd_id(1, 256)), nd_id(1, 257));
    EXPECT_EQ(nd_parent(nd_id(1, 257)), nd_id(1, 1));
    EXPECT_EQ(nd_find_by_title(1, "second of 1", 0, nullptr), nd_id(1, 257));
}

TEST_F(Nd, ShortHeaderIsZeroExtended) {
    std::vector<builder::Record> records = records_of(tree_piece);
    for (builder::Record& r : records)
        if (r.number == 1) r.data.resize(200);
    ASSERT_EQ(open_image(builder::write_record_file(records, {}), 1), 0);
    // 200 bytes hold words 0 to 99, so word 100 is the first one missing. The next check asks one
    // past the highest word index, which also answers 0.
    EXPECT_EQ(nd_header_word(1, 100), 0);
    EXPECT_EQ(nd_header_word(1, ND_HEADER_WORDS), 0);
    EXPECT_EQ(title_of(by_title("Q")), "Q");
}

// Piece records with node chunk 0 replaced by the given bytes.
std::vector<uint8_t> with_chunk(std::vector<uint8_t> chunk) {
    std::vector<builder::Record> records = NodeDatabaseTest::records_of(R"({"root": {"type": "map"}})");
    records.push_back({3000, std::move(chunk)});
    for (builder::Record& r : records)
        if (r.number == 1) put_le16(r.data.data() + 2 * ndh_node_chunk(0), 3000);
    return builder::write_record_file(records, {});
}

// A node chunk laid out by hand: nodes given as {slot, bytes}, slots in order.
std::vector<uint8_t> hand_chunk(const std::vector<std::pair<int, std::vector<uint8_t>>>& nodes) {
    std::vector<uint8_t> c((ND_CHUNK_NODES + 1) * 2, 0);
    size_t k = 0;
    for (int s = 0; s <= ND_CHUNK_NODES; ++s) {
        put_le16(c.data() + 2 * s, static_cast<uint16_t>(c.size()));
        if (k < nodes.size() && nodes[k].first == s) {
            c.insert(c.end(), nodes[k].second.begin(), nodes[k].second.end());
            ++k;
        }
    }
    return c;
}

// The smallest node: the icon type in the top four bits of a 32-bit word, then parent, next
// sibling and first child as 16-bit node numbers at offsets 4, 6 and 8. A link of 0 means none.
std::vector<uint8_t> node_bytes(int type, uint16_t parent, uint16_t next, uint16_t first) {
    std::vector<uint8_t> n(10, 0);
    put_le32(n.data(), static_cast<uint32_t>(type) << 28);
    put_le16(n.data() + 4, parent);
    put_le16(n.data() + 6, next);
    put_le16(n.data() + 8, first);
    return n;
}

TEST_F(Nd, WorldsThatCannotOpen) {
    // No header record.
    EXPECT_EQ(open_image(builder::write_record_file({{2, {1, 2}}}, {}), 1), VER_MISSING_RECORD);
    EXPECT_EQ(nd_world_is_open(1), 0);
    // A root without an icon type is a damaged file; the slot is free again.
    EXPECT_EQ(open_image(with_chunk(hand_chunk({})), 1), ND_DAMAGED);
    EXPECT_EQ(nd_world_is_open(1), 0);
    EXPECT_EQ(rm_slot_length(1), -1);
}

TEST_F(Nd, OffsetsOutsideTheChunkGiveEmptyNodes) {
    std::vector<uint8_t> chunk = hand_chunk({{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_CALC, 1, 8, 0)},
                                             {8, node_bytes(ND_CALC, 1, 0, 0)}, {9, node_bytes(ND_CALC, 1, 0, 0)}});
    // Saved before the edits, as the table's last entry gives the end of the chunk.
    const uint16_t end = get_le16(chunk.data() + 2 * 256);
    put_le16(chunk.data() + 2 * 8, 60000);  // slot 7 ends past the chunk, slot 8 starts there
    put_le16(chunk.data() + 2 * 9, 12);     // slot 9 starts inside the offset table
    // Slot 9 thus keeps a proper end, and its start at 12 is the one thing wrong with it.
    put_le16(chunk.data() + 2 * 10, end);
    // The world still opens: the root is sound, and its first child, node 7, simply reads as
    // empty.
    ASSERT_EQ(open_image(with_chunk(chunk), 1), 0);
    EXPECT_EQ(nd_type(nd_id(1, 1)), ND_MAP);
    EXPECT_EQ(nd_type(nd_id(1, 7)), 0);
    EXPECT_EQ(nd_type(nd_id(1, 8)), 0);
    EXPECT_EQ(nd_type(nd_id(1, 9)), 0);
    // A chunk too short for its offset table reads as missing.
    nd_world_close(1);
    // The root lies in this chunk, so it reads as type 0 and the open fails, as it does for a
    // chunk without nodes.
    ASSERT_EQ(open_image(with_chunk(std::vector<uint8_t>(100, 0)), 1), ND_DAMAGED);
}

int count_steps(NodeId, void* context) {
    ++*static_cast<int*>(context);
    return 1;
}

// A Framework whose list 3 begins at the given node.
std::vector<uint8_t> framework_bytes(uint16_t parent, uint16_t next, uint16_t first, uint16_t list3) {
    std::vector<uint8_t> n = node_bytes(ND_FRAMEWORK, parent, next, first);
    n.resize(14, 0);
    put_le16(n.data() + 10, list3);
    return n;
}

TEST_F(Nd, LinksThatLoopMakeTheWorldDamaged) {
    using Nodes = std::vector<std::pair<int, std::vector<uint8_t>>>;
    // Not all of these are rings. A node in two lists would end a walk but be visited twice, and a
    // node that is its own parent would trap a climb towards the root. In the last case the root
    // has no children, so the check has to cover nodes that the tree does not reach.
    struct LoopCase {
        const char* what;
        Nodes nodes;
    } cases[] = {
        {"a node its own first child", {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_MAP, 1, 0, 7)}}},
        {"a first child that is its parent", {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_MAP, 1, 0, 1)}}},
        {"a node its own next sibling", {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_CALC, 1, 7, 0)}}},
        {"three siblings in a ring",
         {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_CALC, 1, 8, 0)}, {8, node_bytes(ND_CALC, 1, 9, 0)},
          {9, node_bytes(ND_CALC, 1, 7, 0)}}},
        {"two parents of each other",
         {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_MAP, 8, 0, 8)}, {8, node_bytes(ND_CALC, 7, 0, 0)}}},
        {"a node its own parent", {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_CALC, 7, 0, 0)}}},
        {"a node in two lists",
         {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, node_bytes(ND_MAP, 1, 8, 9)}, {8, node_bytes(ND_MAP, 1, 0, 9)},
          {9, node_bytes(ND_CALC, 7, 0, 0)}}},
        {"a Framework's list 3 that holds the Framework",
         {{1, node_bytes(ND_MAP, 0, 0, 7)}, {7, framework_bytes(1, 0, 0, 7)}}},
        {"a ring that no list reaches",
         {{1, node_bytes(ND_MAP, 0, 0, 0)}, {20, node_bytes(ND_CALC, 1, 21, 0)}, {21, node_bytes(ND_CALC, 1, 20, 0)}}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open_image(with_chunk(hand_chunk(c.nodes)), 1), ND_DAMAGED);
        EXPECT_EQ(nd_world_is_open(1), 0);
        // The file must be closed as well as the world refused, because the next case opens its
        // image in the same slot.
        EXPECT_EQ(rm_slot_length(1), -1);
    }
}

TEST_F(Nd, ADeepTreeOpensAndEveryWalkEnds) {
    // 250 Maps each the only child of the one before, and a Framework with three lists.
    std::vector<std::pair<int, std::vector<uint8_t>>> nodes = {{1, node_bytes(ND_MAP, 0, 0, 3)},
                                                               {3, framework_bytes(1, 4, 5, 6)},
                                                               {4, node_bytes(ND_MAP, 1, 0, 0)},
                                                               {5, node_bytes(ND_CALC, 3, 0, 0)},
                                                               {6, node_bytes(ND_CALC, 3, 7, 0)},
                                                               {7, node_bytes(ND_MAP, 3, 0, 8)}};
    // Node 7 starts the chain, and each Map from 8 on is the child of the number before it; 255
    // ends it with no child.
    for (int k = 8; k < 256; ++k)
        nodes.push_back({k, node_bytes(ND_MAP, static_cast<uint16_t>(k - 1), 0, static_cast<uint16_t>(k == 255 ? 0 : k + 1))});
    ASSERT_EQ(open_image(with_chunk(hand_chunk(nodes)), 1), 0);
    // The root has two children, nodes 3 and 4. Its descendants are nodes 3 to 255, which is 253,
    // and the modes that visit the root as well give 254. The root has no siblings or ancestors,
    // so modes 2 and 3 give 0.
    const int expected[10] = {2, 253, 0, 0, 0, 254, 0, 254, 253, 254};
    for (int mode = 0; mode <= 9; ++mode) {
        int steps = 0;
        nd_walk(nd_id(1, 1), mode, count_steps, &steps);
        EXPECT_EQ(steps, expected[mode]) << "mode " << mode;
    }
    EXPECT_EQ(nd_is_ancestor(nd_id(1, 255), nd_id(1, 1)), 1);
    // The climb passes 248 levels of Maps, none of them compound, before it meets Framework 3.
    EXPECT_EQ(nd_enclosing_compound(nd_id(1, 255)), nd_id(1, 3));
}

// World steps registered from above the store, each of which logs what it does.
const char* const STEP_NAMES[] = {"styles", "cursors", "buttons", "groups", "index"};
std::vector<std::string> step_log;
// What each open step answers, by its place in STEP_NAMES; 0 is success.
int32_t step_answers[5] = {};

// A step is a plain function that is told just the world number. Its index is therefore a template
// argument, which makes a separate function for each step.
template <int S> int32_t open_step(int world) {
    step_log.push_back(std::string("open ") + STEP_NAMES[S] + " " + std::to_string(world));
    return step_answers[S];
}
template <int S> void close_step(int world) {
    step_log.push_back(std::string("close ") + STEP_NAMES[S] + " " + std::to_string(world));
}

// Puts logging steps in place of the real ones. This has to follow the base SetUp, which installs
// the variable steps and would overwrite two of them. The log and the answers are globals that
// outlive a test, so SetUp resets both. TearDown clears three steps and lets
// var_install_world_steps put back the variable groups and index for later tests.
class WorldSteps : public NodeDatabaseTest {
protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        nd_set_world_step(ND_STEP_TEXT_STYLES, open_step<0>, close_step<0>);
        nd_set_world_step(ND_STEP_CUSTOM_CURSORS, open_step<1>, close_step<1>);
        nd_set_world_step(ND_STEP_BUTTON_SET, open_step<2>, close_step<2>);
        nd_set_world_step(ND_STEP_VARIABLE_GROUPS, open_step<3>, close_step<3>);
        nd_set_world_step(ND_STEP_VARIABLE_INDEX, open_step<4>, close_step<4>);
        step_log.clear();
        std::fill(std::begin(step_answers), std::end(step_answers), 0);
    }
    void TearDown() override {
        for (NdWorldStep step : {ND_STEP_TEXT_STYLES, ND_STEP_CUSTOM_CURSORS, ND_STEP_BUTTON_SET})
            nd_set_world_step(step, nullptr, nullptr);
        var_install_world_steps();
        NodeDatabaseTest::TearDown();
    }
    static constexpr const char* piece = R"({"root": {"type": "map", "children": [{"type": "calc", "title": "C"}]}})";
};

TEST_F(WorldSteps, RegisteredStepsRunInOrderAndTheIndexOnlyForTheRunningWorld) {
    // Set before the worlds open, because the index step depends on it: world 2 gets neither an
    // open nor a close of the index.
    nd_set_running_world(1);
    ASSERT_EQ(open_piece(piece, 1), 0);
    ASSERT_EQ(open_piece(piece, 2), 0);
    nd_world_close(2);
    nd_world_close(1);
    // Closing runs the steps in the same order as opening, not in reverse.
    const std::vector<std::string> expected = {
        "open styles 1",  "open cursors 1",  "open buttons 1",  "open groups 1",  "open index 1",
        "open styles 2",  "open cursors 2",  "open buttons 2",  "open groups 2",
        "close styles 2", "close cursors 2", "close buttons 2", "close groups 2",
        "close styles 1", "close cursors 1", "close buttons 1", "close groups 1", "close index 1"};
    EXPECT_EQ(step_log, expected);
}

TEST_F(WorldSteps, OnlyAFailureOfTheTextStylesFailsTheOpen) {
    step_answers[1] = step_answers[2] = step_answers[3] = 5;
    ASSERT_EQ(open_piece(piece, 1), 0);
    // No running world is set here, so the index step stays out. The other four run even though
    // three of them answer 5.
    EXPECT_EQ(step_log.size(), 4u);
    nd_world_close(1);
    step_log.clear();
    step_answers[0] = 7;
    EXPECT_EQ(open_piece(piece, 1), 7);
    EXPECT_EQ(nd_world_is_open(1), 0);
    // The open stops at the styles, yet the close steps of the cursors, buttons and groups run
    // too. A close step must therefore cope with a world that its open step was not called for.
    const std::vector<std::string> expected = {"open styles 1", "close styles 1", "close cursors 1",
                                               "close buttons 1", "close groups 1"};
    EXPECT_EQ(step_log, expected) << "the steps are undone";
}

TEST_F(Nd, AWorldFindsItsVariablesFromTheRegisteredSteps) {
    ASSERT_EQ(open_piece(R"({"variables": [{"name": "score", "value": 1}], "root": {"type": "map"}})"), 0);
    // Opening the world is enough to make the variable known, because the plain fixture keeps the
    // variable steps that WorldSteps replaces.
    EXPECT_EQ(var_find_user_by_name(1, "score"), 1);
}

} // namespace
