// Cursors: numbers and descriptors, the standard and custom cursors of worlds, the
// piece's cursor and the show count.
#include "present/curs.h"

#include "expr/ev_sysfunc.h"
#include "platform/win.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts with the node database set up and then curs_init, so a test may open worlds and
// set cursors straight away.
class CursorTest : public NodeDatabaseTest {
public:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(curs_init(), 1);
    }
    // The teardown of the database comes before curs_term because closing a world reaches into the
    // cursor module to free that world's cursors. The module has to outlive any world the base
    // class closes.
    void TearDown() override {
        NodeDatabaseTest::TearDown();
        curs_term();
        nd_set_world_step(ND_STEP_CUSTOM_CURSORS, nullptr, nullptr);
    }
    // A piece (or library) with custom cursors 1 and 5 and a hot spot whose cursor is 55.
    int32_t open_with_cursors(int world, bool library) {
        // Only the first response has a cursor of its own. The second gives the test a response
        // whose cursor reads back as {0, 0}.
        const std::string interaction = R"({"type": "interaction", "title": "Q", "children": [
            {"type": "map", "title": "spot", "response": 3, "options": {"cursor": 55}},
            {"type": "map", "title": "keys", "response": 6}]})";
        // The indexes leave a gap, so number 52 names a custom cursor that does not exist.
        const std::string cursors = R"("cursors": [
            {"index": 1, "hotspot": [0, 0], "pixels": ["XXXXXXXX", "XOOOOOOX", "XXXXXXXX"]},
            {"index": 5, "hotspot": [3, 1], "pixels": ["OOOO", "OXXO", "OOOO"]}])";
        if (library)
            return open_image(build(R"({"kind": "library", )" + cursors + R"(, "icons": [)" + interaction + "]}"), world,
                              VER_MAGIC_LIBRARY);
        return open_piece("{" + cursors + R"(, "root": {"type": "map", "children": [)" + interaction + "]}}", world);
    }
    // Windows hands out a shared handle for a system cursor, so the tests can compare it with
    // GetCursor by value and must not destroy it.
    static win::HCURSOR arrow() { return win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW)); }
};

// Small numbers are standard cursors and stay as they are. Numbers above 50 are custom: 55 becomes
// index 5, with the world in the high word, so world 2 gives 2 * 65536 + 5 = 131077. The other
// numbers tried, 7, 30 and -3, fall back to {0, 0}.
TEST_F(CursorTest, NumbersDecodeInTheirWorld) {
    struct Case {
        int32_t number;
        CursDescriptor piece;    // in world 1
        CursDescriptor library;  // in world 2
    } cases[] = {
        {0, {0, 0}, {0, 0}},
        {6, {0, 6}, {0, 6}},
        {7, {0, 0}, {0, 0}},
        {30, {0, 0}, {0, 0}},
        {51, {1, 1 << 16 | 1}, {1, 2 << 16 | 1}},
        {55, {1, 1 << 16 | 5}, {1, 2 << 16 | 5}},
        {-3, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(curs_equal(curs_decode_number(1, c.number), c.piece)) << c.number;
        EXPECT_TRUE(curs_equal(curs_decode_number(2, c.number), c.library)) << c.number;
    }
    // Encoding takes the descriptor's first field, not a world: 1 adds 50 to the index, 0 leaves
    // the number alone.
    EXPECT_EQ(curs_encode_number(1, 5), 55);
    EXPECT_EQ(curs_encode_number(0, 3), 3);
}

TEST_F(CursorTest, CustomCursorsOfAPieceAndALibraryAreShown) {
    ASSERT_EQ(open_with_cursors(1, false), 0);
    ASSERT_EQ(open_with_cursors(2, true), 0);
    for (int world : {1, 2}) {
        curs_set_custom(curs_decode_number(world, 55));
        const win::HCURSOR five = win::GetCursor();
        EXPECT_NE(five, nullptr);
        EXPECT_NE(five, arrow());
        curs_set_custom(curs_decode_number(world, 51));
        EXPECT_NE(win::GetCursor(), five);
        EXPECT_NE(win::GetCursor(), arrow());
        // No cursor at index 2: the arrow.
        const CursDescriptor before = curs_set_custom(curs_decode_number(world, 52));
        // curs_set_custom returns the descriptor it replaces, even when the new one has no cursor
        // behind it.
        EXPECT_TRUE(curs_equal(before, curs_decode_number(world, 51)));
        EXPECT_EQ(win::GetCursor(), arrow());
    }
    // The response's cursor is read in the icon's own world.
    const NodeId spot = nd_id(2, 8);
    // The node number depends on how the library was built, so the title is checked before the
    // cursor is.
    ASSERT_EQ(title_of(spot), "spot");
    EXPECT_TRUE(curs_equal(curs_get_icon_cursor(spot), CursDescriptor{1, 2 << 16 | 5}));
    EXPECT_TRUE(curs_equal(curs_get_icon_cursor(nd_id(2, 9)), CursDescriptor{0, 0}));  // a keypress

    // Closing the world frees its cursors: the arrow comes back.
    curs_set_custom(curs_decode_number(2, 55));
    nd_world_close(2);
    EXPECT_EQ(win::GetCursor(), arrow());
    curs_set_custom(curs_decode_number(2, 55));
    // The number still decodes after the close, but its cursor is gone, so setting it must end at
    // the arrow and not at a freed handle.
    EXPECT_EQ(win::GetCursor(), arrow());
}

TEST_F(CursorTest, BadCursorBlocksArePassedOver) {
    // Blocks after their 2-byte head: hot spot, width, height, a word, the planes.
    auto block = [](int tag, int width, int height, size_t plane_bytes) {
        std::string hex;
        auto word = [&hex](int v) {
            char b[8];
            // Words are written low byte first: 600 would be "58 02 ". The masks keep each byte to
            // two digits, so six characters and the terminator fit in b.
            std::snprintf(b, sizeof b, "%02X %02X ", v & 0xFF, (v >> 8) & 0xFF);
            hex += b;
        };
        word(tag);
        // The size counts the six words that follow (12 bytes) and both planes, but not the tag or
        // itself. The good block has 4 bytes a plane, hence 12 + 8 = 20.
        word(static_cast<int>(12 + 2 * plane_bytes));
        for (int v : {0, 0, 0, width, height, 0}) word(v);
        for (size_t i = 0; i < 2 * plane_bytes; ++i) hex += "00 ";
        return hex;
    };
    // Sizes match the bytes present even in the bad blocks, so a reader can step over each one and
    // still reach block 5. At one bit a pixel, 16 by 4 needs 8 bytes a plane and block 4 has 7,
    // while 16 by 2 needs the 4 that block 5 has.
    const std::string group = block(1, 12, 2, 4) +  // width not a multiple of 8
                              block(2, 8, 0, 0) +   // no rows
                              block(3, 40, 1, 5) +  // too wide
                              block(4, 16, 4, 7) +  // planes short of 8 bytes
                              block(5, 16, 2, 4) +  // good
                              "00 00";
    // Header word 12 holds the number of the record with the cursor group. The open must still
    // return 0 with four bad blocks in it.
    ASSERT_EQ(open_piece(R"({"records": [{"number": 600, "hex": ")" + group + R"("}], "header_words": {"12": 600}})"),
              0);
    for (int n = 51; n <= 54; ++n) {
        curs_set_custom(curs_decode_number(1, n));
        EXPECT_EQ(win::GetCursor(), arrow()) << n;
    }
    curs_set_custom(curs_decode_number(1, 55));
    EXPECT_NE(win::GetCursor(), arrow());
}

TEST_F(CursorTest, StandardCursorsAreShownByNumber) {
    win::HCURSOR seen[CURS_STANDARD_COUNT];
    for (int32_t n = 0; n < CURS_STANDARD_COUNT; ++n) {
        // The return value is the number shown before. The module starts at 0, so the first call
        // returns 0 and each later one n - 1.
        EXPECT_EQ(curs_set_standard(n), n == 0 ? 0 : n - 1);
        seen[n] = win::GetCursor();
        EXPECT_NE(seen[n], nullptr) << n;
        for (int32_t m = 0; m < n; ++m) EXPECT_NE(seen[m], seen[n]) << m << " " << n;
    }
    // Another number: the program's cursor resource (a wait-cursor frame).
    curs_set_standard(101);
    EXPECT_TRUE(curs_equal(curs_get_current(), CursDescriptor{0, 101}));
    EXPECT_NE(win::GetCursor(), seen[CURS_WAIT]);
}

TEST_F(CursorTest, ShowCursorSetsTheCountRatherThanStackingIt) {
    curs_set_piece_cursor({0, CURS_HAND});
    curs_show_piece_cursor();
    const win::HCURSOR hand = win::GetCursor();
    Value arg;
    Value result;
    // Hiding twice must leave the count at -1, where the plain Windows call would reach -2 and
    // need two shows to undo. That is why the single show below brings the hand back.
    for (int show : {0, 0}) {
        ev_make_int_value(show, &arg);
        ev_call_sysfunc(0, 31070, 1, &arg, &result);
        EXPECT_EQ(curs_show_count(), -1);
        EXPECT_EQ(win::GetCursor(), nullptr);
    }
    ev_make_int_value(1, &arg);
    ev_call_sysfunc(0, 31070, 1, &arg, &result);
    EXPECT_EQ(curs_show_count(), 0);
    EXPECT_EQ(win::GetCursor(), hand);
    EXPECT_TRUE(ev_sysfunc_entry(31070)->status & SFS_BUILT);
}

TEST_F(CursorTest, SetCursorDuringATemporaryCursorChangesOnlyThePieceCursor) {
    ASSERT_EQ(open_with_cursors(1, false), 0);
    // A number passed to SetCursor is decoded in the running world, so 55 becomes index 5 of world
    // 1.
    nd_set_running_world(1);
    Value arg;
    Value result;
    ev_make_int_value(55, &arg);
    ev_call_sysfunc(0, 31016, 1, &arg, &result);  // SetCursor: shown at once
    EXPECT_TRUE(curs_equal(curs_get_current(), CursDescriptor{1, 1 << 16 | 5}));
    const win::HCURSOR five = win::GetCursor();

    curs_set_standard(100);  // a wait-cursor frame
    const win::HCURSOR wait = win::GetCursor();
    ev_make_int_value(6, &arg);
    ev_call_sysfunc(0, 31016, 1, &arg, &result);
    // While another cursor is up in place of the piece's, SetCursor only records the new piece
    // cursor. It appears when curs_show_piece_cursor is called.
    EXPECT_EQ(win::GetCursor(), wait);
    EXPECT_TRUE(curs_equal(curs_get_piece_cursor(), CursDescriptor{0, CURS_HAND}));
    curs_show_piece_cursor();  // the wait ends
    EXPECT_NE(win::GetCursor(), five);
    EXPECT_TRUE(curs_equal(curs_get_current(), CursDescriptor{0, CURS_HAND}));
    EXPECT_TRUE(ev_sysfunc_entry(31016)->status & SFS_BUILT);
}

} // namespace
