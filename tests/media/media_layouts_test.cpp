// The stored layouts of the media: the head of an embedded object's block, a movie's
// description and the picture header of a frame movie, each through its table: every
// field set, encoded and compared with the bytes written out here one by one, decoded
// back. These bytes are what earlier builds saved and what pieces hold.
#include "support/layout_check.h"

#include "media/fm.h"
#include "media/ole.h"
#include "media/xmo.h"

using layout_check::expect_round_trip;

namespace {

TEST(MediaLayouts, ObjectBlockHead) {
    OleBlockHead h{};
    h.total = 0xA1B2C301;
    h.rect = {-0x1102, -0x1103, -0x1104, -0x1105};
    h.trigger_kind = -0x1106;
    h.trigger_verb = -0x1107;
    h.update_option = -0x1108;
    h.iconic = -0x1109;
    h.picture_at = 0xA1B2C30A;
    h.picture_size = 0xA1B2C30B;
    h.storage_at = 0xA1B2C30C;
    h.storage_size = 0xA1B2C30D;
    expect_round_trip(OLE_BLOCK_HEAD_LAYOUT, h, {
        0x01, 0xC3, 0xB2, 0xA1,              // 0 total
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4 zero
        0xFE, 0xEE,                          // 10 rect.left
        0xFD, 0xEE,                          // 12 rect.top
        0xFC, 0xEE,                          // 14 rect.right
        0xFB, 0xEE,                          // 16 rect.bottom
        0xFA, 0xEE,                          // 18 trigger_kind
        0xF9, 0xEE,                          // 20 trigger_verb
        0xF8, 0xEE,                          // 22 update_option
        0xF7, 0xEE,                          // 24 iconic
        0x0A, 0xC3, 0xB2, 0xA1,              // 26 picture_at
        0x0B, 0xC3, 0xB2, 0xA1,              // 30 picture_size
        0x0C, 0xC3, 0xB2, 0xA1,              // 34 storage_at
        0x0D, 0xC3, 0xB2, 0xA1,              // 38 storage_size
    });
}

TEST(MediaLayouts, MovieDescription) {
    expect_round_trip(XMO_DESCRIPTION_LAYOUT, XmoDescription{-0x11223301, -0x1102, -0x1103, -0x1104}, {
        0x00, 0x00,              // 0 not read here
        0xFF, 0xCC, 0xDD, 0xEE,  // 2 frames
        0xFE, 0xEE,              // 6 rate
        0xFD, 0xEE,              // 8 width
        0xFC, 0xEE,              // 10 height
    });
}

TEST(MediaLayouts, FramePictureHeader) {
    FmInfo info{};
    info.biSize = 0xA1B2C301;
    info.biWidth = -0x11223302;
    info.biHeight = -0x11223303;
    info.biPlanes = 0xA104;
    info.biBitCount = 0xA105;
    info.biCompression = 0xA1B2C306;
    info.biSizeImage = 0xA1B2C307;
    info.biXPelsPerMeter = -0x11223308;
    info.biYPelsPerMeter = -0x11223309;
    info.biClrUsed = 0xA1B2C30A;
    info.biClrImportant = 0xA1B2C30B;
    expect_round_trip(FM_INFO_LAYOUT, info, {
        0x01, 0xC3, 0xB2, 0xA1,  // 0 size
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 width
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 height
        0x04, 0xA1,              // 12 planes
        0x05, 0xA1,              // 14 bit_count
        0x06, 0xC3, 0xB2, 0xA1,  // 16 compression
        0x07, 0xC3, 0xB2, 0xA1,  // 20 image_size
        0xF8, 0xCC, 0xDD, 0xEE,  // 24 x_per_metre
        0xF7, 0xCC, 0xDD, 0xEE,  // 28 y_per_metre
        0x0A, 0xC3, 0xB2, 0xA1,  // 32 colours_used
        0x0B, 0xC3, 0xB2, 0xA1,  // 36 colours_important
    });
}

} // namespace
