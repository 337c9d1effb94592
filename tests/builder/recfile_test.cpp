// The builder's record-file writer against bytes laid out by hand, and round trips
// between it and the player's own reader and writer.
#include "builder/recfile.h"

#include "store/rm.h"
#include "store/rm_fixture.h"
#include "store/ver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

// A packaged piece of two records {AA BB} and {CC}, directly indexed, byte by byte.
const std::vector<uint8_t> fixture = {
    // signature: "WPCR", its complement, version code 22, format code -5
    'W', 'P', 'C', 'R', 0xA8, 0xAF, 0xBC, 0xAD, 22, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF,
    // 16 reserved bytes
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // header: version 4, end 157, data 3, directory 48 bytes, 2 entries, at 106, free 0, live 3
    4, 0, 0, 0, 157, 0, 0, 0, 3, 0, 0, 0, 48, 0, 0, 0, 2, 0, 0, 0, 106, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
    // u16 0, 20 reserved, flags 1 (directly indexed), 18 reserved
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // directory: record 1 at 154 (2 bytes), record 2 at 156 (1 byte), the sentinel at 157
    0, 0, 0, 0, 0, 0, 0, 0, 154, 0, 0, 0, 2, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 156, 0, 0, 0, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 157, 0, 0, 0, 0, 0, 0, 0,
    // data
    0xAA, 0xBB, 0xCC,
};

// Apart from direct indexing the options keep their defaults, so this also pins those: version 4,
// the "WPCR" signature, reserved bytes of FF and the directory in front of the data. The offsets
// in the fixture follow from the sizes: 106 bytes of signature and header, three directory entries
// of 16 bytes up to 154, and 3 data bytes up to 157.
TEST(BuilderRecordFile, MatchesTheHandLaidFixture) {
    builder::RecordFileOptions o;
    o.direct = true;
    EXPECT_EQ(builder::write_record_file({{1, {0xAA, 0xBB}}, {2, {0xCC}}}, o), fixture);
}

// A refusal is an empty result. A directly indexed file finds a record by its place in the
// directory, so its numbers have to run from 1 without gaps and a lone record 2 is refused. In
// other files, a repeated number and number 0 are refused.
TEST(BuilderRecordFile, RefusesWhatCannotBeWritten) {
    builder::RecordFileOptions o;
    o.direct = true;
    EXPECT_TRUE(builder::write_record_file({{2, {1}}}, o).empty());
    o.direct = false;
    EXPECT_TRUE(builder::write_record_file({{2, {1}}, {2, {3}}}, o).empty());
    EXPECT_TRUE(builder::write_record_file({{0, {1}}}, o).empty());
    // Version 5 is refused even with a valid record. The next case then sets version 2 with direct
    // indexing, a pair that is refused although record 1 would suit a direct file; version 2
    // without direct indexing is accepted in the round trip below.
    o.header_version = 5;
    EXPECT_TRUE(builder::write_record_file({{1, {1}}}, o).empty());
    o.header_version = 2;
    o.direct = true;
    EXPECT_TRUE(builder::write_record_file({{1, {1}}}, o).empty());
}

using RoundTrip = RecordManagerTest;

// Copies a record out so that it can be compared after the block is unlocked and released. A
// record that cannot be loaded gives the single byte EE, which differs from an empty record and
// from the data these tests store.
std::vector<uint8_t> load(RecordId id) {
    MemHandle b = rm_load_record(id);
    if (!b) return {0xEE};
    int32_t n = rm_record_size(id);
    auto* p = static_cast<uint8_t*>(win::GlobalLock(b));
    std::vector<uint8_t> out(p, p + n);
    win::GlobalUnlock(b);
    rm_release_record(id, 0);
    return out;
}

// Record numbers are 16-bit and negative ones wrap, so -2 becomes 65534; the list runs in
// ascending signed order. The size is the low byte modulo 37 and the fill is the low byte: 9000 is
// 0x2328, so its record has 40 % 37 = 3 bytes of 0x28.
std::vector<builder::Record> sample_records() {
    std::vector<builder::Record> r;
    for (int n : {-300, -2, 1, 2, 3, 50, 51, 9000, 32767}) {
        std::vector<uint8_t> data(static_cast<size_t>((n & 0xFF) % 37), static_cast<uint8_t>(n));
        r.push_back({static_cast<uint16_t>(n), data});
    }
    return r;
}

// Covers header versions 2, 3 and 4, both kinds of directory and a directory with spare room, each
// read back by the player's own code.
TEST_F(RoundTrip, PlayerReadsEveryBuilderForm) {
    struct Case { int version; bool direct; const char* magic; int spare; };
    const Case cases[] = {{2, false, "WSTU", 0}, {3, false, "WPLI", 0}, {4, false, "WPCR", 40}, {4, true, "WPCR", 0}, {3, true, "WPLI", 0}};
    for (const Case& c : cases) {
        builder::RecordFileOptions o;
        o.header_version = c.version;
        o.direct = c.direct;
        o.magic = c.magic;
        o.spare_directory = c.spare;
        std::vector<builder::Record> records = sample_records();
        // The sample numbers have gaps and wrapped negatives, which a directly indexed file cannot
        // hold, so the records are renumbered 1, 2, 3 and so on. The checks below use the new
        // numbers as well.
        if (c.direct)
            for (size_t i = 0; i < records.size(); ++i) records[i].number = static_cast<uint16_t>(i + 1);
        std::vector<uint8_t>& image = hold(builder::write_record_file(records, o));
        uint32_t magic = ver_magic({c.magic[0], c.magic[1], c.magic[2], c.magic[3], 0});
        ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, magic, 0), 0) << c.version << c.direct;
        for (const builder::Record& r : records) EXPECT_EQ(load(rm_id(1, r.number)), r.data) << r.number;
        // Slot 1 is used again by the next case, so it must be closed first.
        EXPECT_EQ(rm_close_file(1), 0);
    }
}

TEST_F(RoundTrip, BuilderFileRewrittenByThePlayerKeepsItsRecordsAndBytes) {
    builder::RecordFileOptions o;
    o.magic = "WSTU";
    std::vector<builder::Record> records = sample_records();
    std::vector<uint8_t>& image = hold(builder::write_record_file(records, o));
    // The file is opened with 1 where the reading tests pass 2, as its records are about to be
    // rewritten. The player works on the vector itself, so image holds the new bytes after the
    // commit.
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    // Each record is rewritten by the player, in a changed order of sizes.
    for (builder::Record& r : records) {
        // The expected data changes together with the stored record, so records can serve for the
        // comparison after the file is reopened. Each record becomes one byte longer than before.
        r.data.push_back(0x5A);
        MemHandle b = mem_alloc_copy(r.data.data(), static_cast<uint32_t>(r.data.size()));
        ASSERT_EQ(rm_write_record(rm_id(23, r.number), b, static_cast<int32_t>(r.data.size())), 0);
        rm_release_record(rm_id(23, r.number), 0);
    }
    ASSERT_EQ(rm_commit_file(23), 0);
    EXPECT_EQ(rm_close_file(23), 0);
    // The header starts at byte 32 and its end field at 36, the place where the fixture above has
    // 157. The vector must be exactly that long, with nothing left behind the end. Three bytes of
    // the field are enough for a file this small.
    ASSERT_EQ(image.size(), static_cast<size_t>(static_cast<int32_t>(image[36] | image[37] << 8 | image[38] << 16)));
    // The signature block is the one the builder writes for the same kind.
    std::vector<uint8_t> fresh = builder::write_record_file(records, o);
    // Just the first 16 bytes are compared: the signature, its complement and the two codes. The
    // rest may differ, because the player lays the file out in its own way.
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 16, image.begin()));
    ASSERT_EQ(rm_open_memory(&image, 23, 2, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    for (const builder::Record& r : records) EXPECT_EQ(load(rm_id(23, r.number)), r.data) << r.number;
}

TEST_F(RoundTrip, SaveAsWritesTheBuildersBytes) {
    // Both lay out data in directory order and then the directory, so every byte agrees
    // once the reserved bytes are the same.
    for (bool direct : {false, true}) {
        builder::RecordFileOptions o;
        o.direct = direct;
        std::vector<builder::Record> records = sample_records();
        if (direct)
            for (size_t i = 0; i < records.size(); ++i) records[i].number = static_cast<uint16_t>(i + 1);
        std::vector<uint8_t>& source = hold(builder::write_record_file(records, o));
        ASSERT_EQ(rm_open_memory(&source, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
        std::vector<uint8_t>& saved = hold({});
        ASSERT_EQ(rm_save_as(1, ver_memory_file(&saved), 0), 0);
        EXPECT_EQ(rm_close_file(1), 0);
        // The source was written with the builder's default layout, and the options are changed
        // only now to describe what the player writes: zeroed reserved bytes and the directory
        // behind the data. The records are then written again for the comparison.
        o.reserved_ff = false;
        o.directory_last = true;
        EXPECT_EQ(saved, builder::write_record_file(records, o)) << direct;
    }
}

// The container starts behind 1000 bytes of program, yet the records are loaded by the same
// numbers as in a plain file. The slot length covers the whole executable, program part included.
TEST_F(RoundTrip, PackagedExecutableIsFoundThroughItsDosHeader) {
    builder::RecordFileOptions o;
    o.direct = true;
    std::vector<uint8_t>& exe = hold(builder::package_mz(std::vector<uint8_t>(1000, 0xCC), {{1, {1, 2}}, {2, {3}}}, o));
    ASSERT_EQ(rm_open_memory(&exe, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    EXPECT_EQ(load(rm_id(1, 1)), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(load(rm_id(1, 2)), (std::vector<uint8_t>{3}));
    EXPECT_EQ(rm_slot_length(1), static_cast<int32_t>(exe.size()));
}

TEST_F(RoundTrip, PlayerExecutableCarriesItsPieceBeforeATrailer) {
    std::vector<uint8_t> elf(5000, 0x11);
    // The literal is split because E is a hex digit: written in one piece, the escape would go on
    // into the letters of "ELF".
    std::memcpy(elf.data(), "\x7f" "ELF", 4);
    builder::RecordFileOptions o;
    o.direct = true;
    std::vector<uint8_t>& exe = hold(builder::package_trailer(elf, {{1, {4, 5, 6}}, {2, {}}, {3, {7}}}, o));
    VerFile file = ver_memory_file(&exe);
    // The piece begins where the program ends, so the offset equals the 5000 bytes of elf.
    EXPECT_EQ(ver_exe_overlay_offset(file), 5000);
    ASSERT_EQ(rm_open_memory(&exe, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    EXPECT_EQ(load(rm_id(1, 1)), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(load(rm_id(1, 3)), (std::vector<uint8_t>{7}));
    // Record 2 is empty but still present: its size reads 0, and the records on both sides of it
    // keep their numbers.
    EXPECT_EQ(rm_record_size(rm_id(1, 2)), 0);
    EXPECT_EQ(rm_close_file(1), 0);
    // A trailer naming a base that holds no container, and an ELF file without one.
    std::vector<uint8_t>& bad = hold(exe);
    // Flips one bit in the trailer, four bytes from the end of the file, on a copy so that the
    // good image stays as it was. A successful open returns 0, so the 5000 expected next is a
    // refusal, although the same number was the offset of the good file.
    bad[bad.size() - 4] ^= 0x40;
    EXPECT_EQ(rm_open_memory(&bad, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 5000);
    std::vector<uint8_t>& plain = hold(elf);
    VerFile plain_file = ver_memory_file(&plain);
    // Offset 0 means that no piece is attached: an ELF file that ends without a trailer is taken
    // as a program alone.
    EXPECT_EQ(ver_exe_overlay_offset(plain_file), 0);
}

} // namespace
