// The stored layouts of the presentation (path points, bitmap and palette heads, drawing
// states, shape class data, the saved form of groups, display graphics and button
// records, the rects and cursors of piece items), each through its table: every field
// set, encoded and compared with the bytes written out here one by one, decoded back.
// These bytes are what pieces and earlier builds hold; a change here breaks them.
#include "support/layout_check.h"

#include "present/btn.h"
#include "present/curs.h"
#include "present/curve.h"
#include "present/dib.h"
#include "present/dob.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/pig.h"
#include "present/rect.h"
#include "present/wnd.h"

#include <cstring>
#include <vector>

using layout_check::expect_round_trip;

namespace {

TEST(DrawLayouts, PathPoint) {
    PathPoint p{};
    p.x = -0x1101;
    p.y = -0x1102;
    p.curve = 0x2203;
    p.straight = -0x1104;
    p.tangent = -0x11223305;
    p.chord = -0x11223306;
    p.center_x = -0x1107;
    p.center_y = -0x1108;
    p.radius = -0x1109;
    p.start = -0x1122330A;
    p.sweep = -0x1122330B;
    p.length = -0x110C;
    expect_round_trip(CURVE_POINT_LAYOUT, p, {
        0xFF, 0xEE,              // 0 x
        0xFE, 0xEE,              // 2 y
        0x03, 0x22,              // 4 curve
        0xFC, 0xEE,              // 6 straight
        0xFB, 0xCC, 0xDD, 0xEE,  // 8 tangent
        0xFA, 0xCC, 0xDD, 0xEE,  // 12 chord
        0xF9, 0xEE,              // 16 center_x
        0xF8, 0xEE,              // 18 center_y
        0xF7, 0xEE,              // 20 radius
        0xF6, 0xCC, 0xDD, 0xEE,  // 22 start
        0xF5, 0xCC, 0xDD, 0xEE,  // 26 sweep
        0xF4, 0xEE,              // 30 length
    });
}

TEST(DrawLayouts, BitmapHeader) {
    win::BITMAPINFOHEADER h{};
    h.biSize = 0x11223301;
    h.biWidth = -0x11223302;
    h.biHeight = -0x11223303;
    h.biPlanes = 0x2204;
    h.biBitCount = 0x2205;
    h.biCompression = 0x11223306;
    h.biSizeImage = 0x11223307;
    h.biXPelsPerMeter = -0x11223308;
    h.biYPelsPerMeter = -0x11223309;
    h.biClrUsed = 0x1122330A;
    h.biClrImportant = 0x1122330B;
    expect_round_trip(DIB_HEADER_LAYOUT, h, {
        0x01, 0x33, 0x22, 0x11,  // 0 biSize
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 biWidth
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 biHeight
        0x04, 0x22,              // 12 biPlanes
        0x05, 0x22,              // 14 biBitCount
        0x06, 0x33, 0x22, 0x11,  // 16 biCompression
        0x07, 0x33, 0x22, 0x11,  // 20 biSizeImage
        0xF8, 0xCC, 0xDD, 0xEE,  // 24 biXPelsPerMeter
        0xF7, 0xCC, 0xDD, 0xEE,  // 28 biYPelsPerMeter
        0x0A, 0x33, 0x22, 0x11,  // 32 biClrUsed
        0x0B, 0x33, 0x22, 0x11,  // 36 biClrImportant
    });
}

TEST(DrawLayouts, PaletteHead) {
    expect_round_trip(PAL_HEAD_LAYOUT, PalHead{0x2201, 0x2202}, {
        0x01, 0x22,  // 0 version
        0x02, 0x22,  // 2 count
    });
}

TEST(DrawLayouts, PaletteSnapshotHead) {
    const PalSnapshotHead h{0x2201, 0x11223302, PalHead{0x2203, 0x2204}};
    expect_round_trip(PAL_SNAPSHOT_HEAD_LAYOUT, h, {
        0x01, 0x22,              // 0 format
        0x02, 0x33, 0x22, 0x11,  // 2 keep_static
        0x03, 0x22,              // 6 palette.version
        0x04, 0x22,              // 8 palette.count
    });
}

DrawState every_draw_field() {
    DrawState s{};
    s.ink = -0x01;
    s.options = 0x02;
    s.flag2 = 0x03;
    s.arrowheads = 0x04;
    s.fill_on = 0x2205;
    s.fill_color = 0x11223306;
    s.fill_bk_color = 0x11223307;
    s.reserved = -0x11223308;
    s.pen_on = 0x2209;
    s.pen_width = -0x110A;
    s.pen_height = -0x110B;
    s.pen_color = 0x1122330C;
    s.pen_bk_color = 0x1122330D;
    return s;
}

const std::vector<uint8_t> draw_state_bytes = {
    0xFF,                                            // 0 ink
    0x02,                                            // 1 options
    0x03,                                            // 2 flag2
    0x04,                                            // 3 arrowheads
    0x05, 0x22,                                      // 4 fill_on
    0x06, 0x33, 0x22, 0x11,                          // 6 fill_color
    0x07, 0x33, 0x22, 0x11,                          // 10 fill_bk_color
    0xF8, 0xCC, 0xDD, 0xEE,                          // 14 reserved
    0, 0, 0, 0, 0, 0, 0, 0,                          // 18 fill pattern
    0x09, 0x22,                                      // 26 pen_on
    0xF6, 0xEE,                                      // 28 pen_width
    0xF5, 0xEE,                                      // 30 pen_height
    0x0C, 0x33, 0x22, 0x11,                          // 32 pen_color
    0x0D, 0x33, 0x22, 0x11,                          // 36 pen_bk_color
    0, 0, 0, 0, 0, 0, 0, 0,                          // 40 pen pattern
};

TEST(DrawLayouts, DrawState) { expect_round_trip(GFX_DRAW_STATE_LAYOUT, every_draw_field(), draw_state_bytes); }

// The patterns lie between the table's rows: storing and loading a state carries them too.
TEST(DrawLayouts, DrawStatePatterns) {
    DrawState s = every_draw_field();
    const uint8_t fill[8] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
    const uint8_t pen[8] = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98};
    std::memcpy(s.fill_pattern, fill, 8);
    std::memcpy(s.pen_pattern, pen, 8);
    std::vector<uint8_t> want = draw_state_bytes;
    std::memcpy(want.data() + 18, fill, 8);
    std::memcpy(want.data() + 40, pen, 8);

    std::vector<uint8_t> stored(GFX_DRAW_STATE_SIZE, 0);
    gfx_store_draw_state(&s, stored.data());
    EXPECT_EQ(stored, want);

    DrawState back{};
    gfx_load_draw_state(want.data(), &back);
    EXPECT_EQ(0, std::memcmp(back.fill_pattern, fill, 8));
    EXPECT_EQ(0, std::memcmp(back.pen_pattern, pen, 8));
    EXPECT_EQ(back.pen_width, s.pen_width);
    EXPECT_EQ(back.ink, s.ink);
}

TEST(DrawLayouts, LineClassData) {
    const DobLine l{{-0x11223301, -0x11223302}, {-0x11223303, -0x11223304}, 0x2205};
    expect_round_trip(DOB_LINE_LAYOUT, l, {
        0xFF, 0xCC, 0xDD, 0xEE,  // 0 start.x
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 start.y
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 end.x
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 end.y
        0x05, 0x22,              // 16 handle
    });
}

TEST(DrawLayouts, SavedGroupHead) {
    expect_round_trip(DOB_SAVED_HEAD_LAYOUT, DobSavedHead{0x2201, 0x2202}, {
        0x01, 0x22,  // 0 format
        0x02, 0x22,  // 2 count
    });
}

TEST(DrawLayouts, SavedGroupMember) {
    DobSavedMember m{};
    m.length = 0x2201;
    m.id = -0x11223302;
    m.class_index = 0x2203;
    m.flags = 0x2204;
    m.bounds = {-0x11223305, -0x11223306, -0x11223307, -0x11223308};
    m.stored = {-0x11223309, -0x1122330A, -0x1122330B, -0x1122330C};
    expect_round_trip(DOB_SAVED_MEMBER_LAYOUT, m, {
        0x01, 0x22,              // 0 length
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 id
        0x03, 0x22,              // 6 class_index
        0x04, 0x22,              // 8 flags
        0xFB, 0xCC, 0xDD, 0xEE,  // 10 bounds.left
        0xFA, 0xCC, 0xDD, 0xEE,  // 14 bounds.top
        0xF9, 0xCC, 0xDD, 0xEE,  // 18 bounds.right
        0xF8, 0xCC, 0xDD, 0xEE,  // 22 bounds.bottom
        0xF7, 0xCC, 0xDD, 0xEE,  // 26 stored.left
        0xF6, 0xCC, 0xDD, 0xEE,  // 30 stored.top
        0xF5, 0xCC, 0xDD, 0xEE,  // 34 stored.right
        0xF4, 0xCC, 0xDD, 0xEE,  // 38 stored.bottom
    });
}

TEST(DrawLayouts, ShortRectAndPoint) {
    expect_round_trip(RECT16_LAYOUT, win::RECT{-0x1101, -0x1102, -0x1103, -0x1104}, {
        0xFF, 0xEE,  // 0 left
        0xFE, 0xEE,  // 2 top
        0xFD, 0xEE,  // 4 right
        0xFC, 0xEE,  // 6 bottom
    });
    expect_round_trip(POINT16_LAYOUT, win::POINT{-0x1101, -0x1102}, {
        0xFF, 0xEE,  // 0 x
        0xFE, 0xEE,  // 2 y
    });
}

TEST(DrawLayouts, WindowStoredRect) {
    expect_round_trip(WND_STORED_RECT_LAYOUT, WndStoredRect{-0x1101, -0x1102, -0x1103, -0x1104}, {
        0xFF, 0xEE,  // 0 left
        0xFE, 0xEE,  // 2 top
        0xFD, 0xEE,  // 4 width
        0xFC, 0xEE,  // 6 height
    });
}

TEST(DrawLayouts, CursorHead) {
    expect_round_trip(CURS_HEAD_LAYOUT, CursHead{-0x1101, -0x1102, -0x1103, -0x1104}, {
        0xFF, 0xEE,  // 0 x
        0xFE, 0xEE,  // 2 y
        0xFD, 0xEE,  // 4 width
        0xFC, 0xEE,  // 6 height
        0, 0,        // 8 a word no reader needs
    });
}

TEST(DrawLayouts, GraphicsStreamHead) {
    PigHead h{};
    h.opcode = 0x2201;
    h.count = -0x11223302;
    h.total = -0x11223303;
    h.bounds = {-0x1104, -0x1105, -0x1106, -0x1107};
    h.place_bounds = {-0x1108, -0x1109, -0x110A, -0x110B};
    expect_round_trip(PIG_HEAD_LAYOUT, h, {
        0x01, 0x22,                          // 0 opcode
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 2 signature
        0xFE, 0xCC, 0xDD, 0xEE,              // 14 count
        0xFD, 0xCC, 0xDD, 0xEE,              // 18 total
        0, 0, 0, 0,                          // 22
        0xFC, 0xEE, 0xFB, 0xEE,              // 26 bounds left, top
        0xFA, 0xEE, 0xF9, 0xEE,              // 30 bounds right, bottom
        0xF8, 0xEE, 0xF7, 0xEE,              // 34 place_bounds left, top
        0xF6, 0xEE, 0xF5, 0xEE,              // 38 place_bounds right, bottom
    });
}

TEST(DrawLayouts, ButtonRecordHead) {
    ButtonRecord r{};
    r.flags = 0x01;
    r.authoring = 0x02;
    r.width = -0x1103;
    r.height = -0x1104;
    r.graphic = 0x2205;
    r.sound_group = 0x2206;
    expect_round_trip(BTN_HEAD_LAYOUT, r, {
        0x01,        // 0 flags
        0x02,        // 1 authoring
        0xFD, 0xEE,  // 2 width
        0xFC, 0xEE,  // 4 height
        0x05, 0x22,  // 6 graphic
        0x06, 0x22,  // 8 sound_group
    });
}

TEST(DrawLayouts, ButtonState) {
    ButtonState s{};
    s.flags = 0x01;
    s.graphic = 0x02;
    s.align = 0x03;
    s.spare = 0x04;
    s.label = {-0x1105, -0x1106, -0x1107, -0x1108};
    s.position = {-0x1109, -0x110A};
    s.style = -0x110B;
    expect_round_trip(BTN_STATE_LAYOUT, s, {
        0x01,                    // 0 flags
        0x02,                    // 1 graphic
        0x03,                    // 2 align
        0x04,                    // 3 spare
        0xFB, 0xEE, 0xFA, 0xEE,  // 4 label left, top
        0xF9, 0xEE, 0xF8, 0xEE,  // 8 label right, bottom
        0xF7, 0xEE, 0xF6, 0xEE,  // 12 position
        0xF5, 0xEE,              // 16 style
    });
}

TEST(DrawLayouts, DefaultButtonItem) {
    expect_round_trip(BTN_DEFAULT_LAYOUT, BtnDefault{-0x1101, -0x1102}, {
        0xFF, 0xEE,  // 0 number
        0xFE, 0xEE,  // 2 world
    });
}

} // namespace
