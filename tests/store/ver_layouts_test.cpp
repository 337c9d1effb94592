// The stored layouts of record files (the signature, the header and the directory's
// entries), each through its table: every field set, encoded and compared with the bytes
// written out here one by one, decoded back. Files that earlier builds wrote hold these
// bytes.
#include "support/layout_check.h"

#include "store/ver.h"

#include <vector>

using layout_check::expect_round_trip;

namespace {

TEST(RecordFileLayouts, Signature) {
    VerSignature s{};
    s.magic = 0xC1D2E301;
    s.check = 0xC1D2E302;
    s.version = -0x11223303;
    s.format = -0x11223304;
    expect_round_trip(VER_SIGNATURE_LAYOUT, s, {
        0x01, 0xE3, 0xD2, 0xC1,  // 0 magic
        0x02, 0xE3, 0xD2, 0xC1,  // 4 check
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 version
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 format
    });
}

TEST(RecordFileLayouts, Header) {
    VerHeader h{};
    h.version = -0x11223301;
    h.end_offset = -0x11223302;
    h.data_size = -0x11223303;
    h.dir_size = -0x11223304;
    h.dir_count = -0x11223305;
    h.dir_offset = -0x11223306;
    h.free_bytes = -0x11223307;
    h.live_bytes = -0x11223308;
    h.must_be_zero = 0xA109;
    h.flags = 0xA10A;
    expect_round_trip(VER_HEADER_LAYOUT, h, {
        0xFF, 0xCC, 0xDD, 0xEE,              // 0 version
        0xFE, 0xCC, 0xDD, 0xEE,              // 4 end_offset
        0xFD, 0xCC, 0xDD, 0xEE,              // 8 data_size
        0xFC, 0xCC, 0xDD, 0xEE,              // 12 dir_size
        0xFB, 0xCC, 0xDD, 0xEE,              // 16 dir_count
        0xFA, 0xCC, 0xDD, 0xEE,              // 20 dir_offset
        0xF9, 0xCC, 0xDD, 0xEE,              // 24 free_bytes
        0xF8, 0xCC, 0xDD, 0xEE,              // 28 live_bytes
        0x09, 0xA1,                          // 32 must_be_zero
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 34-45
        0, 0, 0, 0, 0, 0, 0, 0,              // 46-53
        0x0A, 0xA1,                          // 54 flags
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 56-67
        0, 0, 0, 0, 0, 0,                    // 68-73
    });
}

TEST(RecordFileLayouts, DirectoryEntry) {
    VerEntry e{};
    e.number = 0xA101;
    e.flags = 0xB2;
    e.offset = -0x11223303;
    e.size = -0x11223304;
    expect_round_trip(VER_ENTRY_LAYOUT, e, {
        0x01, 0xA1,              // 0 number
        0xB2,                    // 2 flags
        0, 0, 0, 0, 0,           // 3-7
        0xFD, 0xCC, 0xDD, 0xEE,  // 8 offset
        0xFC, 0xCC, 0xDD, 0xEE,  // 12 size
    });
}

TEST(RecordFileLayouts, VersionTwoDirectoryEntry) {
    VerEntry e{};
    e.number = 0xA101;
    e.offset = -0x11223302;
    e.size = -0x11223303;
    expect_round_trip(VER_V2_ENTRY_LAYOUT, e, {
        0x01, 0xA1,              // 0 number
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 offset
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 size
    });
}

TEST(RecordFileLayouts, AnEntryIsWrittenWithoutItsFlags) {
    VerEntry e{};
    e.number = 3;
    e.flags = VER_ENTRY_PLACED;
    e.offset = 100;
    e.size = 20;
    std::vector<uint8_t> bytes(VER_ENTRY_SIZE, 0xEE);
    ver_entry_encode(e, bytes.data());
    EXPECT_EQ(bytes, std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 20, 0, 0, 0}));
}

} // namespace
