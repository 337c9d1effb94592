// The stored layouts of the node database, the library links, string areas and a piece
// appended to a program, each through its table: every field set, encoded and compared
// with the bytes written out here one by one, decoded back. Pieces that earlier builds
// wrote hold these bytes.
#include "support/layout_check.h"

#include "store/lib.h"
#include "store/nd.h"
#include "store/sa.h"
#include "store/ver.h"

#include <cstdint>
#include <vector>

using layout_check::expect_round_trip;

namespace {

// The first bytes of a block, then zeros up to its size.
std::vector<uint8_t> padded_to(std::vector<uint8_t> head, size_t size) {
    head.resize(size, 0);
    return head;
}

TEST(StoreLayouts, NodeHeader) {
    NdNodeHeader h{};
    h.word = 0xC1D2E3F4;
    h.parent = 0xA105;
    h.next = 0xA106;
    h.first_child = 0xA107;
    expect_round_trip(ND_NODE_HEADER_LAYOUT, h, {
        0xF4, 0xE3, 0xD2, 0xC1,  // 0 word
        0x05, 0xA1,              // 4 parent
        0x06, 0xA1,              // 6 next
        0x07, 0xA1,              // 8 first_child
    });
}

TEST(StoreLayouts, Link) {
    LibStoredLink l{};
    l.flags = -0x1101;
    l.library = -0x1102;
    l.node = 0xA103;
    l.type = -0x1104;
    l.name = -0x11223305;
    expect_round_trip(LIB_LINK_LAYOUT, l, {
        0xFF, 0xEE,              // 0 flags
        0, 0,                    // 2-3
        0xFE, 0xEE,              // 4 library
        0x03, 0xA1,              // 6 node
        0xFC, 0xEE,              // 8 type
        0xFB, 0xCC, 0xDD, 0xEE,  // 10 name
        0, 0,                    // 14-15
    });
}

TEST(StoreLayouts, LinkTableHead) {
    LibLinkTableHead h{};
    h.flags = -0x1101;
    h.zero = 0xC1D2E302;
    h.count = -0x11223303;
    expect_round_trip(LIB_LINK_TABLE_HEAD_LAYOUT, h, {
        0xFF, 0xEE,              // 0 flags
        0x02, 0xE3, 0xD2, 0xC1,  // 2 zero
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 count
        0, 0, 0, 0, 0, 0,        // 10-15
    });
}

TEST(StoreLayouts, LibraryRecord) {
    LibStoredRecord r{};
    r.flags = -0x1101;
    r.value0 = -0x11223302;
    r.value1 = -0x11223303;
    r.value2 = -0x11223304;
    expect_round_trip(LIB_RECORD_LAYOUT, r, padded_to({
        0xFF, 0xEE,              // 0 flags
        0, 0, 0, 0,              // 2-5
        0xFE, 0xCC, 0xDD, 0xEE,  // 6 value0
        0xFD, 0xCC, 0xDD, 0xEE,  // 10 value1
        0xFC, 0xCC, 0xDD, 0xEE,  // 14 value2
    }, LIB_RECORD_SIZE));
}

TEST(StoreLayouts, StringAreaHeader) {
    SaHeader h{};
    h.used = -0x11223301;
    expect_round_trip(SA_HEADER_LAYOUT, h, {
        0, 0, 0, 0,              // 0-3
        0xFF, 0xCC, 0xDD, 0xEE,  // 4 used
    });
}

TEST(StoreLayouts, ProgramTrailer) {
    VerTrailer t{};
    t.base = 0xC1D2E301;
    expect_round_trip(VER_TRAILER_LAYOUT, t, {
        0, 0, 0, 0, 0, 0, 0, 0,  // 0-7, the letters
        0x01, 0xE3, 0xD2, 0xC1,  // 8 base
    });
}

TEST(StoreLayouts, ProgramHead) {
    VerProgramHead h{};
    h.overlay = -0x11223301;
    std::vector<uint8_t> fixture(32, 0);                      // 0-31
    fixture.insert(fixture.end(), {0xFF, 0xCC, 0xDD, 0xEE});  // 32 overlay
    expect_round_trip(VER_PROGRAM_HEAD_LAYOUT, h, padded_to(fixture, VER_PROGRAM_HEAD_SIZE));
}

} // namespace
