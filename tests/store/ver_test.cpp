// The container format: signature block, header checks, old versions, holes and the
// directory search.
#include "store/ver.h"

#include "base/bytes.h"
#include "builder/recfile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <iterator>
#include <set>
#include <utility>

namespace {

// Builds the 16-byte signature block with the magic in bytes 0-3, its complement at 4, the version
// 22 at 8 and the format code at 12. The complement is passed in and not computed, so a case can
// hand over a wrong one.
std::vector<uint8_t> signature(const char* magic, uint32_t complement, int32_t format) {
    std::vector<uint8_t> b(16, 0);
    std::memcpy(b.data(), magic, 4);
    put_le32(b.data() + 4, complement);
    put_le32(b.data() + 8, 22);
    put_le32(b.data() + 12, static_cast<uint32_t>(format));
    return b;
}

// Reads the letters the same way the reader sees the first four bytes of a block, so its
// complement fits a block made by signature() from the same letters. The string needs at least
// four characters.
uint32_t magic_of(const char* m) { return get_le32(reinterpret_cast<const uint8_t*>(m)); }

// expected_magic and expected_format are what the caller of ver_header_io asks for, not what the
// bytes hold; result is the code it must return, 0 for an accepted block.
struct SignatureCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t expected_magic;
    int32_t expected_format;
    int32_t result;
};

// The failures are told apart by code: 5000 for a short block or a wrong complement, 5004 for a
// sound block with another magic, 5001 and 5009 for a format code above or below the expected one.
// With VER_MAGIC_ANY the format code is not compared either: 7 passes where -5 is expected.
TEST(VerSignature, TableOfCases) {
    const uint32_t wpcr = VER_MAGIC_PIECE;
    std::vector<uint8_t> short_block = signature("WPCR", ~wpcr, -5);
    short_block.pop_back();
    std::vector<uint8_t> copyright(16, 0);
    // The text is exactly 16 characters, so it fills the block without its terminating zero. Its
    // second four bytes are not the complement of the first four, yet the answer must be 5013 and
    // not 5000: this text has to be recognised before a bad complement is reported.
    std::memcpy(copyright.data(), "Copyright (c) 19", 16);
    const SignatureCase cases[] = {
        {"piece", signature("WPCR", ~wpcr, -5), wpcr, -5, 0},
        {"short", short_block, wpcr, -5, 5000},
        {"empty", {}, wpcr, -5, 5000},
        {"bad complement", signature("WPCR", ~wpcr ^ 1, -5), wpcr, -5, 5000},
        {"other platform", copyright, wpcr, -5, 5013},
        {"records where piece expected", signature("WSTU", ~VER_MAGIC_RECORDS, -4), wpcr, -5, 5004},
        {"piece with records format", signature("WPCR", ~wpcr, -4), wpcr, -5, 5001},
        {"older format code", signature("WPCR", ~wpcr, -3), wpcr, -5, 5001},
        {"positive format code", signature("WPCR", ~wpcr, 0), wpcr, -5, 5001},
        {"newer format code", signature("WPCR", ~wpcr, -6), wpcr, -5, 5009},
        {"records file", signature("WSTU", ~VER_MAGIC_RECORDS, -4), VER_MAGIC_RECORDS, -4, 0},
        {"blank accepts any magic", signature("ABCD", ~magic_of("ABCD"), 7), VER_MAGIC_ANY, -5, 0},
        {"blank still needs the complement", signature("ABCD", 0, -5), VER_MAGIC_ANY, -5, 5000},
    };
    for (const SignatureCase& c : cases) {
        // The memory file takes a pointer to a vector it may change, so each case works on its own
        // copy and c.bytes stays intact for the comparisons below.
        std::vector<uint8_t> bytes = c.bytes;
        VerFile file = ver_memory_file(&bytes);
        // Goes in as the wanted magic and comes out as the stored one. In the blank case
        // VER_MAGIC_ANY must have been replaced by the value of "ABCD" after the call.
        uint32_t magic = c.expected_magic;
        int32_t version = 0, format = 0;
        EXPECT_EQ(ver_header_io(0, &file, 0, &magic, &version, c.expected_format, &format), c.result) << c.name;
        // The outputs are looked at only after a 0; nothing is promised here about what a refused
        // block leaves in them.
        if (c.result == 0) {
            EXPECT_EQ(magic, get_le32(c.bytes.data())) << c.name;
            EXPECT_EQ(version, 22) << c.name;
            EXPECT_EQ(format, static_cast<int32_t>(get_le32(c.bytes.data() + 12))) << c.name;
        }
    }
}

// A first argument of 1 writes where 0 reads. VER_MAGIC_ANY stands for "no signature", so writing
// it succeeds and leaves the file empty, not even extended to the offset asked for.
TEST(VerSignature, WritesTheBlockAndNothingForBlanks) {
    std::vector<uint8_t> bytes;
    VerFile file = ver_memory_file(&bytes);
    uint32_t magic = VER_MAGIC_ANY;
    int32_t version = 22, format = -5;
    EXPECT_EQ(ver_header_io(1, &file, 8, &magic, &version, -5, &format), 0);
    EXPECT_TRUE(bytes.empty());
    magic = VER_MAGIC_LIBRARY;
    EXPECT_EQ(ver_header_io(1, &file, 8, &magic, &version, -5, &format), 0);
    // The block goes to offset 8 of an empty file, so the file must grow to 8 + 16 = 24 bytes.
    ASSERT_EQ(bytes.size(), 24u);
    std::vector<uint8_t> expected = signature("WPLI", ~VER_MAGIC_LIBRARY, -5);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 8));
}

// Format codes count downwards: -6 is newer than -5 and gives 5009, while -4, 0 and 3 lie above -5
// and give 5001. The comparison must be signed and relative to the expected code, so -5 is itself
// too new where -4 is expected.
TEST(VerSignature, FormatCodeTable) {
    struct { int32_t stored, expected, result; } cases[] = {
        {-5, -5, 0}, {-4, -4, 0}, {-4, -5, 5001}, {-6, -5, 5009}, {0, -5, 5001}, {3, -5, 5001}, {-5, -4, 5009},
    };
    for (auto c : cases) EXPECT_EQ(ver_check_format_code(c.stored, c.expected), c.result) << c.stored << " " << c.expected;
}

// The same 22 is written as a literal in signature(), so a change of the version has to be made in
// both places.
TEST(VerSignature, VersionCodeComesFromTheResource) { EXPECT_EQ(ver_format_version(), 22); }

// A small valid version-4 piece, then one header field changed per case.
std::vector<uint8_t> sample(int version = 4, bool direct = false) {
    // Records 1, 2 and 3 hold three, two and no bytes. In a version-4 file the header starts at 32
    // and takes 74 bytes, so the directory starts at 106 with 16 bytes per entry; the tests below
    // patch bytes at these fixed places.
    builder::RecordFileOptions o;
    o.header_version = version;
    o.direct = direct;
    return builder::write_record_file({{1, {1, 2, 3}}, {2, {4, 5}}, {3, {}}}, o);
}

// The header is read at 32, and the current size of the vector is the limit for every range check,
// so a test that cuts the vector short also lowers the limit.
int32_t open_dir(std::vector<uint8_t>& bytes, VerDirectory* dir) {
    VerFile file = ver_memory_file(&bytes);
    return ver_read_directory(file, 32, static_cast<int64_t>(bytes.size()), dir);
}

// Each case damages one field of a sound file, so the code returned can come only from that field.
// The large values test sums that leave the 32-bit range: a directory at 0x7FFFFFF0 with 48 bytes
// would end at a negative offset in 32-bit arithmetic and seem to lie inside the file.
TEST(VerHeader, ChecksTable) {
    struct Case {
        const char* name;
        int version;
        // Counted from the start of the header, as in VER_HEADER_LAYOUT: 4 is the end offset, 12
        // the directory size, 16 the count, 20 the directory offset. -1 leaves the file unchanged.
        int field;  // header byte offset to change
        int32_t value;
        int32_t result;
    };
    const int32_t size = static_cast<int32_t>(sample().size());
    // Some limits come from the sample's shape: an end of 105 is one byte short of the header's
    // end at 32 + 74 = 106, and a count of 4 needs 64 bytes where the directory has 48.
    const Case cases[] = {
        {"valid", 4, -1, 0, 0},
        {"version 1", 4, 0, 1, 5001},
        {"version 5", 4, 0, 5, 5009},
        {"end past the file", 4, 4, size + 1, 5000},
        {"end before the header's end", 4, 4, 105, 5000},
        {"directory past the end", 4, 20, size - 10, 5000},
        {"negative directory offset", 4, 20, -16, 5000},
        {"directory offset wraps", 4, 20, 0x7FFFFFF0, 5000},
        {"directory size wraps", 4, 12, 0x7FFFFFFF, 5000},
        {"negative directory size", 4, 12, -1, 5000},
        {"count too large for the size", 4, 16, 4, 5000},
        {"negative count", 4, 16, -1, 5000},
        {"must-be-zero word", 4, 32, 1, 5000},
        {"v3 sums do not match", 3, 8, 4, 5000},
        {"v3 data size wraps", 3, 8, 0x7FFFFFFF, 5000},
        {"v2 sums do not match", 2, 4, size - 1, 5000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = sample(c.version);
        if (c.field >= 0) {
            // The must-be-zero field is only 16 bits wide; a 32-bit write would also change the
            // two bytes behind it. The first 32 is the header's place in the file, the second the
            // field's place in the header.
            if (c.field == 32) put_le16(bytes.data() + 32 + 32, static_cast<uint16_t>(c.value));
            else put_le32(bytes.data() + 32 + c.field, static_cast<uint32_t>(c.value));
        }
        VerDirectory dir;
        EXPECT_EQ(open_dir(bytes, &dir), c.result) << c.name;
    }
}

// After the cut only 28 of the header's 74 bytes remain. That has to be reported as a failed read,
// 5006, and not as a damaged header, 5000.
TEST(VerHeader, ShortHeaderIsAReadFailure) {
    std::vector<uint8_t> bytes = sample();
    bytes.resize(60);
    VerDirectory dir;
    EXPECT_EQ(open_dir(bytes, &dir), 5006);
}

// The field numbers are offsets within the 16-byte entry: 0 the number, 8 the offset, 12 the size.
// An offset of 40 is within the file but overlaps the header, which ends at 106. The size 2 of the
// entry added to 0x7FFFFFFF leaves the 32-bit range and must not pass as a small end.
TEST(VerHeader, EntryChecksTable) {
    // Entry 2 (index 1) of the sorted sample, at 106 + 16.
    struct { const char* name; int field; int32_t value; bool direct; } cases[] = {
        {"negative offset", 8, -1, false},
        {"negative size", 12, -5, false},
        {"past the end", 12, 1000, false},
        {"offset + size wraps", 8, 0x7FFFFFFF, false},
        {"inside the header", 8, 40, false},
        {"out of order", 0, 1, false},
        {"direct entry past the end", 12, 1000, true},
        {"direct negative offset", 8, -100, true},
    };
    for (auto c : cases) {
        std::vector<uint8_t> bytes = sample(4, c.direct);
        // The number has 16 bits and the other fields 32, so they need different writes; a wide
        // write at 0 would reach the flags as well.
        if (c.field == 0) put_le16(bytes.data() + 106 + 16, static_cast<uint16_t>(c.value));
        else put_le32(bytes.data() + 106 + 16 + c.field, static_cast<uint32_t>(c.value));
        VerDirectory dir;
        EXPECT_EQ(open_dir(bytes, &dir), 5000) << c.name;
    }
}

// Numbers compare as signed 16-bit values and must rise strictly. Renumbering the first entry to
// 0x8000 gives -32768, 2, 3, which is in order, while 1, 2, 2 is refused as a duplicate. 0, 2, 3
// rises too and is still refused, because 0 is not a valid record number.
TEST(VerHeader, EntryNumbersMustRiseFromTheFirst) {
    // The entries of the sample are numbered 1, 2, 3, at 106, 122 and 138; each case
    // renumbers one of them (its index, its new number).
    const std::pair<int, uint16_t> refused[] = {{0, 0}, {1, 0}, {2, 2}, {1, 1}};
    const std::pair<int, uint16_t> opened[] = {{0, 0x8000}, {0, 0xFFFF}, {2, 0x7FFF}};
    for (const auto& [index, number] : refused) {
        std::vector<uint8_t> bytes = sample();
        put_le16(bytes.data() + 106 + 16 * index, number);
        VerDirectory dir;
        EXPECT_EQ(open_dir(bytes, &dir), 5000) << index << " numbered " << number;
    }
    for (const auto& [index, number] : opened) {
        std::vector<uint8_t> bytes = sample();
        put_le16(bytes.data() + 106 + 16 * index, number);
        VerDirectory dir;
        ASSERT_EQ(open_dir(bytes, &dir), 0) << index << " numbered " << number;
        EXPECT_EQ(dir.entries[static_cast<size_t>(index)].number, number);
    }
}

// Whatever version was stored, the directory in memory has the version-4 form, so later code needs
// to know only one. A version-2 entry takes 10 bytes in the file, yet dir_size must come out as 3
// * 16 = 48.
TEST(VerHeader, OldVersionsAreReadAndConverted) {
    for (int version : {2, 3, 4}) {
        std::vector<uint8_t> bytes = sample(version);
        VerDirectory dir;
        ASSERT_EQ(open_dir(bytes, &dir), 0) << version;
        EXPECT_EQ(dir.header.version, 4);
        EXPECT_EQ(dir.header.dir_size, 48);
        EXPECT_EQ(dir.length, static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(dir.entries.size(), 3u);
        const VerEntry* e = ver_entry_of(&dir, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, 2);
        // An entry's offset counts from the start of the file, so it indexes the bytes directly; 4
        // is the first byte of record 2.
        EXPECT_EQ(bytes[static_cast<size_t>(e->offset)], 4);
        // An empty record still has an entry: size 0 is not the same as a missing record, for
        // which ver_entry_of gives a null pointer.
        EXPECT_EQ(ver_entry_of(&dir, 3)->size, 0);
    }
}

// With a container behind a program, offsets still count from the start of the whole file and not
// from the container, as the end offset and the byte read for record 2 show.
TEST(VerHeader, AppendedContainerUsesAbsoluteOffsets) {
    builder::RecordFileOptions o;
    o.direct = true;
    std::vector<uint8_t> exe = builder::package_mz(std::vector<uint8_t>(300, 0x90), {{1, {7, 8}}, {2, {9}}}, o);
    VerFile file = ver_memory_file(&exe);
    int32_t header_offset = 0, format = 0;
    uint32_t magic = VER_MAGIC_PIECE;
    // The callback gets no position: it finds the container behind the program by itself and
    // answers where the header starts, 32 bytes after the container's start at 364.
    ASSERT_EQ(ver_header_callback(0, &file, &header_offset, &magic, &format), 0);
    EXPECT_EQ(header_offset, 364 + 32);
    VerDirectory dir;
    ASSERT_EQ(ver_read_directory(file, header_offset, static_cast<int64_t>(exe.size()), &dir), 0);
    EXPECT_EQ(dir.header.end_offset, static_cast<int32_t>(exe.size()));
    EXPECT_EQ(exe[static_cast<size_t>(ver_entry_of(&dir, 2)->offset)], 9);
    // Records exist only for 1..count: neither the sentinel nor 0 nor negatives.
    EXPECT_EQ(ver_entry_of(&dir, 3), nullptr);
    EXPECT_EQ(ver_entry_of(&dir, 0), nullptr);
    EXPECT_EQ(ver_entry_of(&dir, 0xFFFF), nullptr);
    int grew = 0;
    // A direct directory cannot be changed: storing over an existing record and removing one are
    // both refused with 5014.
    EXPECT_EQ(ver_store_entry(&dir, VerEntry{1, 0, 0, 0}, &grew), 5014);
    EXPECT_EQ(ver_remove_entry(&dir, 1), 5014);
}

// Sets the holes directly and keeps the rule that free_bytes is the sum of their sizes. The list
// must be given sorted by size, smallest first, as ver_take_hole and ver_give_back leave it.
VerDirectory with_holes(std::vector<VerHole> holes) {
    VerDirectory dir;
    ver_new_directory(32, &dir);
    dir.holes = holes;
    int32_t total = 0;
    for (auto h : holes) total += h.size;
    dir.header.free_bytes = total;
    return dir;
}

// A request is cut from the low end of the smallest hole that holds it, and the rest returns to
// the list at the place its size gives it. Taking 15 from {300, 20} answers 300 and leaves {315,
// 5}, which moves to the front. Without a fit the answer is -1 and nothing changes.
TEST(VerHoles, BestFitAndTies) {
    struct Case {
        const char* name;
        std::vector<VerHole> holes;
        int32_t request;
        int32_t offset;
        std::vector<VerHole> after;
    };
    const Case cases[] = {
        {"exact fit", {{200, 10}, {300, 20}}, 20, 300, {{200, 10}}},
        {"smallest that fits, remainder back", {{200, 10}, {300, 20}, {400, 50}}, 15, 300, {{315, 5}, {200, 10}, {400, 50}}},
        {"tie takes the first in the list", {{500, 16}, {300, 16}}, 16, 500, {{300, 16}}},
        {"no fit", {{200, 10}}, 11, -1, {{200, 10}}},
    };
    for (const Case& c : cases) {
        VerDirectory dir = with_holes(c.holes);
        int32_t free_before = dir.header.free_bytes;
        EXPECT_EQ(ver_take_hole(&dir, c.request), c.offset) << c.name;
        ASSERT_EQ(dir.holes.size(), c.after.size()) << c.name;
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(dir.holes[i].offset, c.after[i].offset) << c.name << " " << i;
            EXPECT_EQ(dir.holes[i].size, c.after[i].size) << c.name << " " << i;
        }
        // The free total drops by the bytes requested, not by the size of the hole used, since the
        // remainder stays free.
        EXPECT_EQ(dir.header.free_bytes, free_before - (c.offset >= 0 ? c.request : 0)) << c.name;
    }
}

// A returned range joins a hole that ends where it starts and one that starts where it ends. {310,
// 10} between {300, 10} and {320, 10} becomes the single hole {300, 30}, in whichever order the
// two stand in the list. Otherwise it is inserted by size, ahead of holes of equal size.
TEST(VerHoles, GivingBackMergesOnBothSidesAndNewerFirst) {
    struct Case {
        const char* name;
        std::vector<VerHole> holes;
        VerHole back;
        std::vector<VerHole> after;
    };
    const Case cases[] = {
        {"before", {{300, 10}}, {290, 10}, {{290, 20}}},
        {"after", {{300, 10}}, {310, 5}, {{300, 15}}},
        {"both sides", {{300, 10}, {320, 10}}, {310, 10}, {{300, 30}}},
        {"both sides, other order", {{320, 10}, {300, 10}}, {310, 10}, {{300, 30}}},
        {"separate, newer first on a tie", {{300, 10}}, {400, 10}, {{400, 10}, {300, 10}}},
        {"separate, by size", {{300, 10}, {500, 30}}, {400, 20}, {{300, 10}, {400, 20}, {500, 30}}},
    };
    for (const Case& c : cases) {
        VerDirectory dir = with_holes(c.holes);
        int32_t before = dir.header.free_bytes;
        ver_give_back(&dir, c.back);
        ASSERT_EQ(dir.holes.size(), c.after.size()) << c.name;
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(dir.holes[i].offset, c.after[i].offset) << c.name;
            EXPECT_EQ(dir.holes[i].size, c.after[i].size) << c.name;
        }
        // Merging does not alter the sum: the neighbours were counted already, so only the
        // returned bytes are added.
        EXPECT_EQ(dir.header.free_bytes, before + c.back.size) << c.name;
    }
}

// 200-208 and 208-232 must end as one hole of 32 bytes whether the lower or the upper one comes
// back first; otherwise a request for 32 would find no fit.
TEST(VerHoles, TwoAdjacentHolesReturnedInEitherOrderMerge) {
    for (int order = 0; order < 2; ++order) {
        VerDirectory dir = with_holes({});
        VerHole a{200, 8}, b{208, 24};
        ver_give_back(&dir, order ? b : a);
        ver_give_back(&dir, order ? a : b);
        ASSERT_EQ(dir.holes.size(), 1u);
        EXPECT_EQ(dir.holes[0].offset, 200);
        EXPECT_EQ(dir.holes[0].size, 32);
    }
}

// Holes are worked out from what is occupied between the header's end at 106 and the length of
// 1000. The place of 64 bytes at 400 counts as occupied, and so does the range passed in, 500-600,
// which is why one gap stops at 500 and the next starts at 600. The empty record 4 at offset 0
// takes no room.
TEST(VerHoles, RebuildFindsTheGaps) {
    VerDirectory dir;
    ver_new_directory(32, &dir);
    dir.length = 1000;
    dir.entries = {{1, 0, 106, 10}, {2, 0, 200, 50}, {3, 0, 260, 40}, {4, 0, 0, 0}};
    dir.place = 400;
    dir.place_size = 64;
    ver_rebuild_holes(&dir, VerHole{500, 100});
    // Gaps: 116-200 (84), 250-260 (10), 300-400 (100), 464-500 (36), 600-1000 (400).
    std::vector<VerHole> expected = {{250, 10}, {464, 36}, {116, 84}, {300, 100}, {600, 400}};
    ASSERT_EQ(dir.holes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dir.holes[i].offset, expected[i].offset);
        EXPECT_EQ(dir.holes[i].size, expected[i].size);
    }
    EXPECT_EQ(dir.header.free_bytes, 630);
}

// Fills the entries directly, without ver_store_entry, so the numbers must be given in rising
// signed order, which the search relies on. They are int16_t to let cases write negative numbers,
// though an entry stores them unsigned.
VerDirectory numbered(std::vector<int16_t> numbers) {
    VerDirectory dir;
    ver_new_directory(32, &dir);
    for (int16_t n : numbers) dir.entries.push_back({static_cast<uint16_t>(n), 0, 0, 0});
    return dir;
}

// A hit gives the index; a miss gives the complement of the index where the number would be
// inserted. 10 belongs before 40 at index 2, so the answer is ~2 = -3. The complement keeps a miss
// at index 0, which is -1, distinct from a hit there.
TEST(VerSearch, DenseSparseAbsentAndNegative) {
    std::vector<int16_t> dense;
    for (int16_t i = 1; i <= 300; ++i) dense.push_back(i);
    struct Case {
        const char* name;
        std::vector<int16_t> numbers;
        int16_t wanted;
        int32_t result;
    };
    const Case cases[] = {
        {"dense first", dense, 1, 0},
        {"dense middle", dense, 150, 149},
        {"dense last", dense, 300, 299},
        {"dense past the end", dense, 301, ~300},
        {"sparse hit", {2, 9, 40, 41, 900, 30000}, 900, 4},
        {"sparse absent", {2, 9, 40, 41, 900, 30000}, 10, ~2},
        {"below all", {2, 9, 40}, 1, ~0},
        {"negative numbers sort first", {-300, -2, 1, 5}, -2, 1},
        {"absent negative", {-300, -2, 1, 5}, -3, ~1},
        {"most negative", {-32768, -1, 32767}, -32768, 0},
        {"most positive", {-32768, -1, 32767}, 32767, 2},
        {"empty", {}, 7, ~0},
    };
    for (const Case& c : cases) {
        VerDirectory dir = numbered(c.numbers);
        EXPECT_EQ(ver_find(&dir, static_cast<uint16_t>(c.wanted)), c.result) << c.name;
        // Asked again, the memory of the last search gives the same answer.
        EXPECT_EQ(ver_find(&dir, static_cast<uint16_t>(c.wanted)), c.result) << c.name;
    }
}

// One directory serves all searches, so each starts from the position the one before it left
// behind. Going up, down and across gaps tests neighbours of that position on both sides.
TEST(VerSearch, WalksInEitherOrderAndAcrossGapsFindTheSameEntries) {
    const std::vector<int16_t> numbers = {-5, 1, 2, 3, 7, 8, 40, 41, 42};
    VerDirectory dir = numbered(numbers);
    const int count = static_cast<int>(numbers.size());
    for (int i = 0; i < count; ++i) EXPECT_EQ(ver_find(&dir, static_cast<uint16_t>(numbers[i])), i) << numbers[i];
    for (int i = count - 1; i >= 0; --i) EXPECT_EQ(ver_find(&dir, static_cast<uint16_t>(numbers[i])), i) << numbers[i];
    // A miss between two entries after a hit, and the entry after it.
    EXPECT_EQ(ver_find(&dir, 3), 3);
    EXPECT_EQ(ver_find(&dir, 4), ~4);
    EXPECT_EQ(ver_find(&dir, 7), 4);
    EXPECT_EQ(ver_find(&dir, 9), ~6);
    EXPECT_EQ(ver_find(&dir, 40), 6);
}

// Tries each remembered position, from -1 before the first entry to one past the last, against
// each number from -45 to 310. The remembered position may only make a search faster, never change
// its answer.
TEST(VerSearch, FromWhereverTheLastSearchEndedTheAnswerIsTheSame) {
    const std::vector<int16_t> numbers = {-32768, -40, -39, -2, 1, 2, 3, 5, 9, 10, 11, 300, 32767};
    const int count = static_cast<int>(numbers.size());
    for (int last = -1; last <= count; ++last) {
        for (int wanted = -45; wanted <= 310; ++wanted) {
            // Built anew for each query, because a search may move last_index and the next query
            // would then not start from the position under test.
            VerDirectory dir = numbered(numbers);
            dir.last_index = last;
            const auto at = std::lower_bound(numbers.begin(), numbers.end(), static_cast<int16_t>(wanted));
            const int32_t index = static_cast<int32_t>(at - numbers.begin());
            // An independent binary search supplies the expected answer: 4 is absent and would
            // stand before 5 at index 7, which gives ~7.
            const int32_t expected = at != numbers.end() && *at == wanted ? index : ~index;
            EXPECT_EQ(ver_find(&dir, static_cast<uint16_t>(wanted)), expected) << wanted << " after " << last;
            // The entry of the number: none between entries or past either end, also
            // right after the entry found last.
            VerDirectory fresh = numbered(numbers);
            fresh.last_index = last;
            EXPECT_EQ(ver_entry_of(&fresh, static_cast<uint16_t>(wanted)),
                      expected >= 0 ? &fresh.entries[static_cast<size_t>(expected)] : nullptr)
                << wanted << " after " << last;
        }
    }
}

// The walk starts at the given number and moves away from zero: up for positive numbers, down for
// negative ones, so from -3 with -4 and -5 taken the answer is -6. Gaps behind the start are
// ignored. From 0 it goes up and never offers 0 itself, since 0 means that no number is left, as
// after 32767 or -32768.
TEST(VerSearch, AFreeNumberIsTheFirstWithoutAnEntryOnTheWay) {
    struct Case {
        std::vector<int16_t> numbers;
        int16_t from;
        int16_t free;
    };
    std::vector<int16_t> long_run, broken_run;
    for (int16_t n = 1; n <= 300; ++n) {
        long_run.push_back(n);
        if (n != 177) broken_run.push_back(n);
    }
    const Case cases[] = {
        {long_run, 2, 301},
        {broken_run, 2, 177},
        {broken_run, 178, 301},
        {{}, 2, 2},
        {{1, 2, 3, 4, 7}, 2, 5},
        {{1, 2, 3, 4, 7}, 0, 5},
        {{1, 3}, 2, 2},
        {{1, 2, 3}, 3, 4},
        {{-5, -4, -3, 1}, -3, -6},
        {{-2, -1}, -1, -3},
        {{32766, 32767}, 32766, 0},
        {{-32768, -32767}, -32767, 0},
    };
    for (const Case& c : cases) {
        VerDirectory dir = numbered(c.numbers);
        EXPECT_EQ(static_cast<int16_t>(ver_free_number(&dir, static_cast<uint16_t>(c.from))), c.free) << c.from;
        // An answer of 0 means there is no free number, so there is nothing to look up in that
        // case.
        if (c.free != 0) {
            EXPECT_LT(ver_find(&dir, static_cast<uint16_t>(c.free)), 0) << "the number it answers has no entry";
        }
    }
}

TEST(VerSearch, AFreeNumberStaysRightWhileEntriesComeAndGo) {
    // Records made at the first free number and others deleted, in a fixed pseudo-random
    // order: every answer is the one a walk over the numbers gives.
    VerDirectory dir = numbered({1, 2, 3, 5, 6, 9});
    // Mirrors the numbers in the directory; each store and removal below must change both, or the
    // expected answers drift from the real ones.
    std::set<int16_t> taken = {1, 2, 3, 5, 6, 9};
    uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so a failing turn can be repeated. It
    // answers 0 to bound - 1 from the upper bits, as the low bits of such a generator repeat after
    // short periods. The bound must not be 0.
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    for (int turn = 0; turn < 2000; ++turn) {
        const int16_t from = static_cast<int16_t>(1 + next(3));
        int16_t expected = from;
        while (taken.count(expected)) ++expected;
        const uint16_t free = ver_free_number(&dir, static_cast<uint16_t>(from));
        ASSERT_EQ(static_cast<int16_t>(free), expected) << "turn " << turn << " from " << from;
        const uint32_t action = next(4);
        int grew = 0;
        // Half of the turns fill the number just answered, a quarter add some number from 1 to 20
        // and a quarter delete one. The search so meets gaps that open and close both before and
        // after its start.
        if (action < 2) {
            ASSERT_EQ(ver_store_entry(&dir, VerEntry{free, 0, 0, 0}, &grew), 0);
            taken.insert(static_cast<int16_t>(free));
        } else if (action == 2) {
            const int16_t other = static_cast<int16_t>(1 + next(20));
            if (!taken.count(other)) {
                ASSERT_EQ(ver_store_entry(&dir, VerEntry{static_cast<uint16_t>(other), 0, 0, 0}, &grew), 0);
                taken.insert(other);
            }
        } else if (!taken.empty()) {
            auto victim = taken.begin();
            // The set is not empty here, so the bound passed to next() is at least 1. A set has no
            // random access, hence the step-by-step advance.
            std::advance(victim, next(static_cast<uint32_t>(taken.size())));
            ASSERT_EQ(ver_remove_entry(&dir, static_cast<uint16_t>(*victim)), 0);
            taken.erase(victim);
        }
    }
}

TEST(VerSearch, InsertKeepsOrderAndGrowsTheDirectory) {
    VerDirectory dir = numbered({});
    const int16_t order[] = {5, -7, 100, 1, 3, -1};
    int grew_count = 0;
    for (int16_t n : order) {
        int grew = 0;
        ASSERT_EQ(ver_store_entry(&dir, VerEntry{static_cast<uint16_t>(n), 0, 0, 0}, &grew), 0);
        grew_count += grew;
    }
    // All six stores together enlarge the directory only once: growth leaves spare room, so most
    // stores report no growth to their caller.
    EXPECT_EQ(grew_count, 1);
    EXPECT_EQ(dir.capacity, 16 + 512);
    std::vector<int16_t> got;
    for (auto& e : dir.entries) got.push_back(static_cast<int16_t>(e.number));
    EXPECT_EQ(got, (std::vector<int16_t>{-7, -1, 1, 3, 5, 100}));
    // This hit makes the search remember index 3 just before that entry is removed. Afterwards the
    // same index holds 5, so a position kept without checking would give a wrong answer for both
    // searches below.
    EXPECT_EQ(ver_find(&dir, 3), 3);
    ASSERT_EQ(ver_remove_entry(&dir, 3), 0);
    EXPECT_EQ(ver_find(&dir, 3), ~3);
    EXPECT_EQ(ver_find(&dir, 5), 3);
}

// The block starts with a table of offsets, and item n runs from offset n up to offset n + 1. Item
// 0 is bytes 12 to 16. INT32_MAX is tried because n + 1 and the multiplication by four both leave
// the 32-bit range.
TEST(VerTableBlock, BoundsEveryOffset) {
    uint8_t bytes[20] = {};
    put_le32(bytes + 0, 12);
    put_le32(bytes + 4, 16);
    put_le32(bytes + 8, 200);  // past the block
    put_le32(bytes + 12, 0x41424344);
    // Only 16 of the 20 bytes are copied, so the fifth table slot, needed as the end of item 3,
    // lies outside the block.
    MemHandle block = mem_alloc_copy(bytes, 16);
    MemHandle first = ver_copy_table_block(block, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mem_size(first), 4u);
    // The item is a copy with a handle of its own, so the caller frees it separately from the
    // block, which stays usable for the calls below.
    mem_free(first);
    EXPECT_EQ(ver_copy_table_block(block, 1), nullptr);   // 16 .. 200
    EXPECT_EQ(ver_copy_table_block(block, 3), nullptr);   // the n + 1 offset lies past the block
    EXPECT_EQ(ver_copy_table_block(block, -1), nullptr);
    EXPECT_EQ(ver_copy_table_block(block, INT32_MAX), nullptr);
    mem_free(block);
}

} // namespace
