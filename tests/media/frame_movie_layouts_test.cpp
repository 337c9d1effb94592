// The stored layouts of movies (a frame movie's block, frame records and data head, and
// the movie fields of a movie object's class data), each through its table: every field
// set, encoded and compared with the bytes written out here one by one, decoded back.
#include "support/layout_check.h"

#include "media/fm.h"
#include "media/mvo.h"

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

TEST(FrameMovieLayouts, MovieFields) {
    MovieFields f{};
    f.kind = 0xA101;
    f.done = -0x11223302;
    f.held = -0x11223303;
    f.loop_limit = -0x1104;
    f.loops_done = -0x1105;
    f.current = -0x11223306;
    f.last_frame = -0x11223307;
    f.first = -0x11223308;
    f.last = -0x11223309;
    f.timing = 0xC1D2E30A;
    f.timed = -0x1122330B;
    f.timer.time = -0x1122330C;
    f.timer.reasons = 0xBD;
    f.timer.paused = 0xBE;
    f.flags = 0xBF;
    f.last_step = 0xC1D2E310;
    f.state = -0x11223311;
    expect_round_trip(MVO_FIELDS_LAYOUT, f, {
        0x01, 0xA1,              // 0 kind
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 done
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 held
        0xFC, 0xEE,              // 10 loop_limit
        0xFB, 0xEE,              // 12 loops_done
        0xFA, 0xCC, 0xDD, 0xEE,  // 14 current
        0xF9, 0xCC, 0xDD, 0xEE,  // 18 last_frame
        0xF8, 0xCC, 0xDD, 0xEE,  // 22 first
        0xF7, 0xCC, 0xDD, 0xEE,  // 26 last
        0x0A, 0xE3, 0xD2, 0xC1,  // 30 timing
        0xF5, 0xCC, 0xDD, 0xEE,  // 34 timed
        0xF4, 0xCC, 0xDD, 0xEE,  // 38 timer.time
        0xBD,                    // 42 timer.reasons
        0xBE,                    // 43 timer.paused
        0xBF,                    // 44 flags
        0,                       // 45
        0x10, 0xE3, 0xD2, 0xC1,  // 46 last_step
        0xEF, 0xCC, 0xDD, 0xEE,  // 50 state
    });
}

} // namespace
