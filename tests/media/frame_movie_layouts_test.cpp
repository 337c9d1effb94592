// The stored layouts of frame movies (the movie block, a frame record and the head of the
// movie data), each through its table: every field set, encoded and compared with the
// bytes written out here one by one, decoded back.
#include "support/layout_check.h"

#include "media/fm.h"

using layout_check::expect_round_trip;

namespace {

TEST(FrameMovieLayouts, MovieBlock) {
    FmMovieBlock b{};
    b.frames = -0x11223301;
    b.width = -0x1102;
    b.height = -0x1103;
    b.wrap = true;
    expect_round_trip(FM_MOVIE_BLOCK_LAYOUT, b, {
        0, 0,                          // 0-1
        0xFF, 0xCC, 0xDD, 0xEE,        // 2 frames
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 6-15
        0xFE, 0xEE,                    // 16 width
        0xFD, 0xEE,                    // 18 height
        0x01, 0x00,                    // 20 wrap
    });
}

TEST(FrameMovieLayouts, FrameRecord) {
    FrameRecord r{};
    r.flags = 0xA101;
    r.left = -0x1102;
    r.top = -0x1103;
    r.right = -0x1104;
    r.bottom = -0x1105;
    r.table = 0xA106;
    r.image_entry = 0xA107;
    r.image_offset = -0x11223308;
    r.image_size = -0x11223309;
    r.mask_entry = 0xA10A;
    r.mask_offset = -0x1122330B;
    r.mask_size = -0x1122330C;
    expect_round_trip(FM_FRAME_RECORD_LAYOUT, r, {
        0x01, 0xA1,              // 0 flags
        0xFE, 0xEE,              // 2 left
        0xFD, 0xEE,              // 4 top
        0xFC, 0xEE,              // 6 right
        0xFB, 0xEE,              // 8 bottom
        0x06, 0xA1,              // 10 table
        0x07, 0xA1,              // 12 image_entry
        0xF8, 0xCC, 0xDD, 0xEE,  // 14 image_offset
        0xF7, 0xCC, 0xDD, 0xEE,  // 18 image_size
        0x0A, 0xA1,              // 22 mask_entry
        0xF5, 0xCC, 0xDD, 0xEE,  // 24 mask_offset
        0xF4, 0xCC, 0xDD, 0xEE,  // 28 mask_size
    });
}

TEST(FrameMovieLayouts, DataHead) {
    FrameMovie m{};
    m.tables = 0xA101;
    m.table_size = 0xA102;
    m.frames_at = 0xC1D2E303;
    m.info_at = 0xC1D2E304;
    m.tables_at = 0xC1D2E305;
    m.checksum = 0xC1D2E306;
    m.index_at = 0xC1D2E307;
    expect_round_trip(FM_DATA_HEAD_LAYOUT, m, {
        0, 0, 0, 0,              // 0-3
        0x01, 0xA1,              // 4 tables
        0x02, 0xA1,              // 6 table_size
        0x03, 0xE3, 0xD2, 0xC1,  // 8 frames_at
        0, 0, 0, 0,              // 12-15
        0x04, 0xE3, 0xD2, 0xC1,  // 16 info_at
        0x05, 0xE3, 0xD2, 0xC1,  // 20 tables_at
        0, 0,                    // 24-25
        0x06, 0xE3, 0xD2, 0xC1,  // 26 checksum
        0x07, 0xE3, 0xD2, 0xC1,  // 30 index_at
    });
}

} // namespace
