// The record manager over memory images and real files.
#include "store/rm.h"
#include "store/rm_fixture.h"

#include "base/bytes.h"
#include "builder/recfile.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

using RmTest = RecordManagerTest;

// Builds the bytes of a container with records 1 to count, each filled with the low byte of its
// own number, so a test can tell from the contents which record it got. Record 2 of piece(3, 10)
// is ten bytes of 2. The fill wraps past 255, so record 257 is filled with 1 again. With direct
// set, the file is one whose records cannot be changed or added to.
std::vector<uint8_t> piece(int count, int size, bool direct = false, const char* magic = "WPCR") {
    std::vector<builder::Record> records;
    for (int n = 1; n <= count; ++n)
        records.push_back({static_cast<uint16_t>(n), std::vector<uint8_t>(static_cast<size_t>(size), static_cast<uint8_t>(n))});
    builder::RecordFileOptions o;
    o.direct = direct;
    o.magic = magic;
    return builder::write_record_file(records, o);
}

// Copies the bytes into a new memory block. A write that succeeds takes the block over, so the
// tests free it themselves only where no record came to own it.
MemHandle block_of(const std::vector<uint8_t>& bytes) { return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// Copies the first size bytes out while the block is locked, so the result stays valid after the
// record is purged or the block freed. The size must not exceed the block's.
std::vector<uint8_t> contents(MemHandle block, int32_t size) {
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    std::vector<uint8_t> out(p, p + size);
    win::GlobalUnlock(block);
    return out;
}

// The records of a file as the container reader sees them.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> read_all(std::vector<uint8_t> bytes, VerHeader* header) {
    // The vector came in by value, so the reader works on a private copy and the caller's image,
    // which may be under an open slot, is not involved.
    VerFile file = ver_memory_file(&bytes);
    VerDirectory dir;
    EXPECT_EQ(ver_read_directory(file, 32, static_cast<int64_t>(bytes.size()), &dir), 0);
    if (header) *header = dir.header;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
    // The pairs keep the directory's order, which is by signed number: the tests find record -4
    // ahead of record 5.
    for (const VerEntry& e : dir.entries)
        out.push_back({e.number, std::vector<uint8_t>(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size)});
    return out;
}

// Two loads take two locks on one block. The first release leaves one lock and an empty list, the
// second puts the ten bytes on the list, and the third, one too many, must not list them again.
TEST_F(RmTest, LoadingTwiceRaisesTheLockAndTheLruHoldsItOnce) {
    std::vector<uint8_t>& image = hold(piece(3, 10));
    ASSERT_EQ(rm_open_memory(&image, 2, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    MemHandle a = rm_load_record(rm_id(2, 2));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rm_load_record(rm_id(2, 2)), a);
    EXPECT_EQ(contents(a, 10), std::vector<uint8_t>(10, 2));
    EXPECT_EQ(rm_loaded_bytes(), 10);
    rm_release_record(rm_id(2, 2), 0);
    EXPECT_EQ(rm_lru_total_bytes(), 0);
    rm_release_record(rm_id(2, 2), 0);
    rm_release_record(rm_id(2, 2), 0);
    EXPECT_EQ(rm_lru_total_bytes(), 10);
    // The record is still in memory here, but it is unlocked, and this lookup answers only for a
    // locked one.
    EXPECT_EQ(rm_cached_block(rm_id(2, 2)), nullptr);
    // A number that the open file lacks gives null with error 0, so null alone does not mean that
    // a read failed.
    EXPECT_EQ(rm_load_record(rm_id(2, 9)), nullptr);
    EXPECT_EQ(rm_last_error(), 0);
    // Slot 5 was not opened in this test; a load from it gives null as well.
    EXPECT_EQ(rm_load_record(rm_id(5, 1)), nullptr);
}

TEST_F(RmTest, ReadingBytesTakesTheFilesOrTheLoadedBlocksAndLoadsNothing) {
    std::vector<uint8_t>& image = hold(piece(3, 10));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // Record 3 is written in memory (the slot is read-only): its bytes are the block's.
    std::vector<uint8_t> written(6);
    // The bytes run from 0x40 to 0x45, so four bytes from offset 2 must be 0x42 to 0x45. In the
    // file the same record is ten bytes of 3, which shows which source was read.
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(0x40 + i);
    ASSERT_EQ(rm_write_record(rm_id(1, 3), block_of(written), 6), 0);
    rm_release_record(rm_id(1, 3), 0);
    const int32_t loaded = rm_loaded_bytes();
    struct Case {
        uint16_t number;
        int32_t offset, count;
        std::vector<uint8_t> bytes;  // empty: refused
    } cases[] = {
        {1, 0, 10, std::vector<uint8_t>(10, 1)},
        {2, 3, 7, std::vector<uint8_t>(7, 2)},
        {2, 4, 0, {}},
        {3, 2, 4, {0x42, 0x43, 0x44, 0x45}},
        {2, 5, 6, {}},
        {2, -1, 2, {}},
        {3, 0, 7, {}},
        {9, 0, 1, {}},
    };
    for (const Case& c : cases) {
        // One spare byte of 0xEE follows the requested count, to catch a read that writes too far.
        std::vector<uint8_t> got(static_cast<size_t>(c.count) + 1, 0xEE);
        const int32_t rc = rm_read_bytes(rm_id(1, c.number), c.offset, got.data(), c.count);
        // An empty expectation means refusal only when bytes were asked for: a count of 0 at
        // offset 4 succeeds. Refused are five bytes left when six are asked, a negative offset,
        // seven bytes of the six-byte block in memory, and a missing record.
        const bool refused = c.bytes.empty() && c.count != 0;
        EXPECT_EQ(rc != 0, refused) << c.number << " at " << c.offset;
        if (refused) continue;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), got.begin())) << c.number << " at " << c.offset;
        EXPECT_EQ(got[static_cast<size_t>(c.count)], 0xEE) << "no byte beyond the count";
    }
    // Direct reads leave the total as it was and do not bring record 1 into memory, although its
    // bytes were just read.
    EXPECT_EQ(rm_loaded_bytes(), loaded);
    EXPECT_EQ(rm_loaded_block(rm_id(1, 1)), nullptr);
    // A directory entry beyond the file's end is a read that fails.
    std::vector<uint8_t>& cut = hold(piece(2, 4000));
    // Slot 1 is still open over the first image. The fixture holds images in a deque, whose
    // push_back leaves references to earlier elements valid; a vector could move them.
    ASSERT_EQ(rm_open_memory(&cut, 2, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    VerFile file = ver_memory_file(&cut);
    VerDirectory dir;
    ASSERT_EQ(ver_read_directory(file, 32, static_cast<int64_t>(cut.size()), &dir), 0);
    const VerEntry* second = ver_entry_of(&dir, 2);
    ASSERT_NE(second, nullptr);
    // The cut has to come after the open, since opening a shortened file is refused. It leaves 100
    // of record 2's 4000 bytes, while record 1 before it stays whole and readable.
    cut.resize(static_cast<size_t>(second->offset) + 100);
    std::vector<uint8_t> got(4000);
    EXPECT_EQ(rm_read_bytes(rm_id(2, 1), 0, got.data(), 4000), 0);
    EXPECT_EQ(got, std::vector<uint8_t>(4000, 1));
    EXPECT_NE(rm_read_bytes(rm_id(2, 2), 0, got.data(), 4000), 0);
}

// Each record is one byte long, so the byte totals below are also counts of records.
TEST_F(RmTest, LruLimit) {
    std::vector<uint8_t>& image = hold(piece(1100, 1));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    rm_lru_set_limit(0);
    for (uint16_t n = 1; n <= 5; ++n) {
        ASSERT_NE(rm_load_record(rm_id(1, n)), nullptr);
        rm_release_record(rm_id(1, n), 0);
    }
    // With limit 0 the list holds at most one record past the limit.
    EXPECT_EQ(rm_lru_total_bytes(), 1);
    EXPECT_EQ(rm_loaded_bytes(), 1);
    rm_lru_set_limit(2000);
    for (uint16_t n = 1; n <= 1100; ++n) {
        ASSERT_NE(rm_load_record(rm_id(1, n)), nullptr);
        rm_release_record(rm_id(1, n), 0);
    }
    // The requested limit of 2000 does not take full effect: the list stops at 1001 records, which
    // is 1000 and the one past the limit.
    EXPECT_EQ(rm_lru_total_bytes(), 1001);
    EXPECT_EQ(rm_loaded_bytes(), 1001);
    // A negative limit empties the list at once, without even the one record that limit 0 leaves.
    rm_lru_set_limit(-5);
    EXPECT_EQ(rm_lru_total_bytes(), 0);
    EXPECT_EQ(rm_loaded_bytes(), 0);
}

// Ten records of 1000 bytes fit the budget, so the later loads must push out earlier ones. Each
// record is released before the next load, which leaves the manager something it may purge.
TEST_F(RmTest, BudgetPurgesTheOldestRecords) {
    std::vector<uint8_t>& image = hold(piece(50, 1000));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    rm_set_budget(10000);
    for (uint16_t n = 1; n <= 50; ++n) {
        MemHandle b = rm_load_record(rm_id(1, n));
        ASSERT_NE(b, nullptr);
        // The last byte is checked, so a block that was only partly filled after a purge would
        // show.
        EXPECT_EQ(contents(b, 1000)[999], n);
        rm_release_record(rm_id(1, n), 0);
        EXPECT_LE(rm_loaded_bytes(), 10000);
    }
}

TEST_F(RmTest, FullTableAnswersEight) {
    std::vector<uint8_t>& image = hold(piece(5100, 1));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // Every primary entry and all 4000 overflow entries locked.
    for (uint16_t n = 1; n <= 5024; ++n) ASSERT_NE(rm_load_record(rm_id(1, n)), nullptr) << n;
    // The table has 1024 primary entries and 4000 overflow entries, 5024 in all. With each of them
    // locked nothing can be purged, so the next load fails with error 8 and does not displace a
    // record in use.
    EXPECT_EQ(rm_load_record(rm_id(1, 5025)), nullptr);
    EXPECT_EQ(rm_last_error(), 8);
    // One released record makes room again.
    rm_release_record(rm_id(1, 77), 0);
    EXPECT_NE(rm_load_record(rm_id(1, 5025)), nullptr);
    EXPECT_EQ(rm_cached_block(rm_id(1, 77)), nullptr);
    // Record 77 gets a second release here although it has already left the table; releasing a
    // record that is not loaded has to be harmless.
    for (uint16_t n = 1; n <= 5025; ++n) rm_release_record(rm_id(1, n), 1);
}

TEST_F(RmTest, PackagedFilesRefuseChangesAndReadOnlyWritesStayInMemory) {
    std::vector<uint8_t>& image = hold(piece(3, 4, true));
    const std::vector<uint8_t> original = image;
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // In a directly indexed file a replacement and a deletion, which is a write of a null block
    // with size 0, are both refused with 5014, and record 2 keeps its four bytes.
    EXPECT_EQ(rm_write_record(rm_id(1, 2), block_of({9, 9}), 2), 5014);
    EXPECT_EQ(rm_write_record(rm_id(1, 2), nullptr, 0), 5014);
    EXPECT_EQ(rm_record_size(rm_id(1, 2)), 4);
    EXPECT_EQ(rm_record_size(rm_id(1, 4)), 0);
    EXPECT_EQ(rm_new_record(rm_id(1, 1)), 0);
    EXPECT_EQ(rm_close_file(1), 0);

    // The image may be replaced only because the slot over it has just been closed. The vector
    // object stays the same, so the reference can be opened again.
    image = piece(3, 4);
    const std::vector<uint8_t> sorted = image;
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    EXPECT_TRUE(rm_slot_read_only(1));
    // The handle is kept to show that the written block itself becomes the record: the load after
    // the release returns this handle and not a copy.
    MemHandle b = block_of({7, 7, 7, 7, 7, 7});
    ASSERT_EQ(rm_write_record(rm_id(1, 2), b, 6), 0);
    rm_release_record(rm_id(1, 2), 0);
    MemHandle again = rm_load_record(rm_id(1, 2));
    EXPECT_EQ(again, b);
    EXPECT_EQ(contents(again, 6), std::vector<uint8_t>(6, 7));
    rm_release_record(rm_id(1, 2), 0);
    // Committing a read-only slot reports success yet writes nothing; the comparison after the
    // close shows the image unchanged.
    EXPECT_EQ(rm_commit_file(1), 0);
    EXPECT_EQ(rm_close_file(1), 0);
    EXPECT_EQ(image, sorted);
}

TEST_F(RmTest, WritingCommittingAndReopening) {
    std::vector<uint8_t>& image = hold({});
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    ASSERT_EQ(rm_write_record(rm_id(23, 5), block_of({1, 2, 3}), 3), 0);
    rm_release_record(rm_id(23, 5), 0);
    // Record numbers are signed but travel as 16 unsigned bits, so -4 is passed as 65532 and cast
    // back wherever it is compared.
    ASSERT_EQ(rm_write_record(rm_id(23, static_cast<uint16_t>(-4)), block_of({4, 5}), 2), 0);
    rm_release_record(rm_id(23, static_cast<uint16_t>(-4)), 0);
    ASSERT_EQ(rm_commit_file(23), 0);
    // The file grows in allocation units; the container ends at its committed length.
    EXPECT_GE(image.size(), static_cast<size_t>(rm_slot_length(23)));
    VerHeader h;
    auto records = read_all(image, &h);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(static_cast<int16_t>(records[0].first), -4);
    EXPECT_EQ(records[0].second, (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(records[1].second, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.end_offset, rm_slot_length(23));
    // The first 32 bytes and the 74-byte header make 106 bytes; what remains up to the end offset
    // is the directory and the data. The free bytes are counted inside the data size.
    EXPECT_EQ(h.data_size, h.end_offset - 32 - 74 - h.dir_size);
    EXPECT_EQ(h.live_bytes, h.data_size - h.free_bytes);
    EXPECT_EQ(std::memcmp(image.data(), "WSTU", 4), 0);
    EXPECT_EQ(static_cast<int32_t>(get_le32(image.data() + 12)), -4);

    // Changing a committed record takes new space; the old stays until the commit.
    MemHandle r5 = rm_load_record(rm_id(23, 5));
    ASSERT_NE(r5, nullptr);
    ASSERT_EQ(rm_write_record(rm_id(23, 5), block_of({8, 8, 8}), 3), 0);
    rm_release_record(rm_id(23, 5), 0);
    const std::vector<uint8_t> committed = image;
    // Written twice with the same size before the commit, it reuses its new space.
    size_t grown = image.size();
    // The write before this one already moved the record away from its committed bytes, so that
    // newer space may be overwritten in place and the image need not grow.
    ASSERT_EQ(rm_write_record(rm_id(23, 5), block_of({9, 9, 9}), 3), 0);
    rm_release_record(rm_id(23, 5), 0);
    EXPECT_EQ(image.size(), grown);
    // Nothing reached the committed bytes before the commit.
    EXPECT_EQ(read_all(image, nullptr), read_all(committed, nullptr));
    ASSERT_EQ(rm_write_record(rm_id(23, static_cast<uint16_t>(-4)), nullptr, 0), 0);
    ASSERT_EQ(rm_commit_file(23), 0);
    VerHeader h2;
    records = read_all(image, &h2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].second, (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(h2.live_bytes, h2.data_size - h2.free_bytes);
    // The free bytes are the real gaps of the committed file: the old copies of record 5
    // and the deleted record among them.
    {
        std::vector<uint8_t> bytes = image;
        VerFile file = ver_memory_file(&bytes);
        VerDirectory dir;
        ASSERT_EQ(ver_read_directory(file, 32, static_cast<int64_t>(bytes.size()), &dir), 0);
        // This recomputes the holes from the directory entries alone, which gives a figure
        // independent of the one the commit stored in the header.
        ver_rebuild_holes(&dir, VerHole{0, 0});
        EXPECT_EQ(dir.header.free_bytes, h2.free_bytes);
        EXPECT_GE(h2.free_bytes, 3 + 2);
        EXPECT_EQ(h2.live_bytes, h2.data_size - h2.free_bytes);
    }
    EXPECT_EQ(rm_close_file(23), 0);

    // The slot was closed before this, so the bytes loaded below come from the file and not from a
    // block left in memory.
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    MemHandle b = rm_load_record(rm_id(23, 5));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(contents(b, 3), (std::vector<uint8_t>{9, 9, 9}));
    rm_release_record(rm_id(23, 5), 0);
    EXPECT_EQ(rm_record_size(rm_id(23, static_cast<uint16_t>(-4))), 0);
}

// An uncommitted write may already lengthen the file, as the size check after it shows. Closing
// then has to cut the file back and leave the committed bytes exactly as they were.
TEST_F(RmTest, CloseWithoutCommitKeepsTheCommittedFile) {
    std::vector<uint8_t>& image = hold(piece(2, 5, false, "WSTU"));
    const std::vector<uint8_t> original = image;
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    ASSERT_EQ(rm_write_record(rm_id(23, 9), block_of(std::vector<uint8_t>(5000, 1)), 5000), 0);
    rm_release_record(rm_id(23, 9), 0);
    EXPECT_GT(image.size(), original.size());
    EXPECT_EQ(rm_close_file(23), 0);
    EXPECT_EQ(image, original);
}

TEST_F(RmTest, AFileFoundBlankOpensEmptyAndKeepsItsBytesUntilACommit) {
    // A first commit that never ended: the signature and the data, but no header.
    std::vector<uint8_t> written = piece(2, 5, false, "WSTU");
    // Bytes 32 to 105 are the header. Clearing them leaves the signature before it and the data
    // after it in place.
    std::fill(written.begin() + 32, written.begin() + 106, 0);
    // The last case, 20 bytes, is shorter than even the 32 bytes before the header, so the check
    // for a blank file must cope with a file too short to hold one.
    const std::vector<uint8_t> cases[] = {written, std::vector<uint8_t>(4096, 0), std::vector<uint8_t>(20, 0)};
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        std::vector<uint8_t>& image = hold(bytes);
        ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
        EXPECT_EQ(rm_slot_found_blank(23), 1);
        EXPECT_EQ(rm_record_size(rm_id(23, 1)), 0);
        EXPECT_EQ(rm_close_file(23), 0);
        EXPECT_EQ(image, bytes) << "closed without a commit, the bytes stay as they were";
        // The close without a commit changed nothing, so this open finds the same blank file. The
        // commit then clears the mark and replaces the old bytes with an empty container of 32 +
        // 74 bytes.
        ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
        ASSERT_EQ(rm_commit_file(23), 0);
        EXPECT_EQ(rm_slot_found_blank(23), 0);
        EXPECT_EQ(rm_close_file(23), 0);
        EXPECT_EQ(image.size(), 106u) << "committed, the file is a new container";
    }
    // An empty file is no blank one: it had nothing to keep.
    std::vector<uint8_t>& empty = hold({});
    ASSERT_EQ(rm_open_memory(&empty, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    EXPECT_EQ(rm_slot_found_blank(23), 0);
    EXPECT_EQ(rm_close_file(23), 0);
}

// Both ends of the signed range are occupied: 32760 to 32767 and -32768 to -32765.
TEST_F(RmTest, NewRecordNumbersAreBounded) {
    std::vector<builder::Record> records;
    for (int n = 32760; n <= 32767; ++n) records.push_back({static_cast<uint16_t>(n), {1}});
    for (int n = -32768; n <= -32765; ++n) records.push_back({static_cast<uint16_t>(n), {1}});
    builder::RecordFileOptions o;
    o.magic = "WSTU";
    std::vector<uint8_t>& image = hold(builder::write_record_file(records, o));
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    // The search goes upwards from the number asked for. From 32762 up to 32767 all are taken, and
    // it must stop there instead of wrapping round to the negative numbers.
    EXPECT_EQ(rm_new_record(rm_id(23, 32762)), 0);
    EXPECT_EQ(rm_last_error(), 8);
    // This start is refused with 0 as well, although -32764 a little above it is free and is
    // granted when asked for directly.
    EXPECT_EQ(rm_new_record(rm_id(23, static_cast<uint16_t>(-32766))), 0);
    EXPECT_EQ(rm_new_record(rm_id(23, static_cast<uint16_t>(-32764))), static_cast<uint16_t>(-32764));
    EXPECT_EQ(rm_new_record(rm_id(23, 32700)), 32700);
    // The first call already reserves its number, without any write, so the same request now gets
    // the next one.
    EXPECT_EQ(rm_new_record(rm_id(23, 32700)), 32701);
}

// A session of texts that come and go as a variable store keeps them: each new one takes
// a new record next to record 2 and the one it replaces is deleted. After a commit in the
// middle more of them live at once, and the directory outgrows its committed place.
struct SessionResult {
    std::vector<uint8_t> image;
    std::vector<uint16_t> numbers;
    int32_t loaded_bytes;
};
// Runs the session with new_written as the only part that varies. It must store the block as a
// record of slot 23, leave the record released and return its number. The rest is fixed, so two
// ways of storing can be compared by their results.
template <typename NewWritten>
SessionResult text_session(std::vector<uint8_t>& image, NewWritten new_written) {
    EXPECT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    SessionResult out;
    // 0 marks a place that holds no text yet; it also serves as the manager's answer for no
    // record.
    std::vector<uint16_t> live(150, 0);
    for (int k = 0; k < 500; ++k) {
        if (k == 150) {
            EXPECT_EQ(rm_commit_file(23), 0);
        }
        // 7 shares no factor with 30 or 150, so the steps visit every place before repeating one.
        // Step 31 gives 217 % 30 = 7, the place of step 1, and so replaces that text. From step
        // 150 on, up to 150 texts live at once instead of 30.
        const size_t slot = static_cast<size_t>(k * 7 % (k < 150 ? 30 : 150));
        // Longer and longer texts: the space a deleted one leaves is mostly too short.
        const std::vector<uint8_t> text(static_cast<size_t>(9 + k / 3), static_cast<uint8_t>(k));
        // The new text is stored before the old one is deleted, so it cannot take the number or
        // the space of the text it replaces.
        const uint16_t n = new_written(block_of(text), static_cast<int32_t>(text.size()));
        out.numbers.push_back(n);
        if (live[slot] != 0) {
            EXPECT_EQ(rm_write_record(rm_id(23, live[slot]), nullptr, 0), 0);
        }
        live[slot] = n;
    }
    for (uint16_t n : live) {
        if (n == 0) continue;
        MemHandle b = rm_load_record(rm_id(23, n));
        EXPECT_NE(b, nullptr);
        rm_release_record(rm_id(23, n), 0);
    }
    // The total has to be taken before the close, while the session's records are still in memory.
    out.loaded_bytes = rm_loaded_bytes();
    EXPECT_EQ(rm_commit_file(23), 0);
    EXPECT_EQ(rm_close_file(23), 0);
    // The image is copied only after the close, when the file has its final length.
    out.image = image;
    return out;
}

TEST_F(RmTest, ANewWrittenRecordIsANewRecordWrittenAndReleased) {
    const SessionResult two_steps = text_session(hold({}), [](MemHandle block, int32_t size) {
        const uint16_t n = rm_new_record(rm_id(23, 2));
        EXPECT_EQ(rm_write_record(rm_id(23, n), block, size), 0);
        rm_release_record(rm_id(23, n), 0);
        return n;
    });
    const SessionResult one_call = text_session(hold({}), [](MemHandle block, int32_t size) {
        // Starting from -1 shows that the call itself sets the error to 0.
        int32_t error = -1;
        const uint16_t n = rm_new_written_record(rm_id(23, 2), block, size, &error);
        EXPECT_EQ(error, 0);
        return n;
    });
    // The numbers, the memory use and every byte of the file must agree, so the single call may
    // not differ even in where it places data.
    EXPECT_EQ(one_call.numbers, two_steps.numbers);
    EXPECT_EQ(one_call.loaded_bytes, two_steps.loaded_bytes);
    EXPECT_EQ(one_call.image, two_steps.image);
}

TEST_F(RmTest, ANewWrittenRecordThatCannotBeHadLeavesTheBlockToTheCaller) {
    std::vector<uint8_t>& image = hold(piece(2, 5, true, "WSTU"));
    ASSERT_EQ(rm_open_memory(&image, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    MemHandle block = block_of({1, 2, 3});
    int32_t error = -1;
    // The failure shows only in the returned 0, since the error is 0 too. A caller has to test the
    // number, and the block is then still its own to free.
    EXPECT_EQ(rm_new_written_record(rm_id(23, 2), block, 3, &error), 0) << "a directly indexed file takes no new record";
    EXPECT_EQ(error, 0);
    EXPECT_EQ(contents(block, 3), (std::vector<uint8_t>{1, 2, 3}));
    mem_free(block);
}

TEST_F(RmTest, OpenRefusesDamageAndFreesTheSlot) {
    struct Case { const char* name; std::vector<uint8_t> bytes; int mode; int allow_empty; int32_t result; };
    std::vector<uint8_t> truncated = piece(3, 10);
    truncated.resize(truncated.size() - 1);
    // The first three cases are not readable as containers in the mode asked for. The last is a
    // sound container with the wrong signature and gets its own code, 5004.
    const Case cases[] = {
        {"empty read-only", {}, 2, 1, 5000},
        {"garbage", std::vector<uint8_t>(200, 0x41), 1, 1, 5000},
        {"truncated", truncated, 2, 0, 5000},
        {"records file as a piece", piece(1, 1, false, "WSTU"), 2, 0, 5004},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t>& image = hold(c.bytes);
        EXPECT_EQ(rm_open_memory(&image, 3, c.mode, ver_header_callback, VER_MAGIC_PIECE, c.allow_empty), c.result) << c.name;
        // A length of -1 marks a slot that is not open. Each case uses slot 3 again, so a refused
        // open that kept it would disturb the next one.
        EXPECT_EQ(rm_slot_length(3), -1) << c.name;
    }
    std::vector<uint8_t>& image = hold({});
    // An empty image in this mode is accepted for slot 23, so it is the slot number 26 that is
    // refused here.
    EXPECT_EQ(rm_open_memory(&image, 26, 1, ver_header_callback, VER_MAGIC_PIECE, 1), 8);
}

TEST_F(RmTest, TakeRecordHandsTheBlockOver) {
    std::vector<uint8_t>& image = hold(piece(2, 3));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // The record is not in memory and nobody holds a lock on it, so its block leaves the manager
    // altogether: the total falls to 0 and the caller must free it.
    MemHandle taken = rm_take_record(rm_id(1, 1));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(rm_loaded_bytes(), 0);
    mem_free(taken);
    MemHandle held = rm_load_record(rm_id(1, 2));
    // Record 2 is locked by the load above, so its block cannot be given away. The caller gets a
    // copy to free, and the locked block stays where its holder expects it. The local name held
    // hides the fixture's deque here.
    MemHandle copy = rm_take_record(rm_id(1, 2));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, held);
    EXPECT_EQ(contents(copy, 3), std::vector<uint8_t>(3, 2));
    EXPECT_EQ(rm_cached_block(rm_id(1, 2)), held);
    mem_free(copy);
}

TEST_F(RmTest, RealFileKeepsItsTimeAndIsNeverCreatedOverAnExistingOne) {
    std::string dir = test_support::temp_dir("rm_real");
    Fsp path = spec_of("Z:" + dir + "/user.rec");
    std::vector<uint8_t> bytes = piece(2, 3, false, "WSTU");
    test_support::write_file(dir + "/user.rec", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(rm_open_file(path, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    // A second writable open of the same file is refused and leaves the file alone.
    EXPECT_NE(rm_open_file(path, 4, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    EXPECT_EQ(rm_slot_length(4), -1);
    ASSERT_EQ(rm_write_record(rm_id(23, 3), block_of({5, 6}), 2), 0);
    rm_release_record(rm_id(23, 3), 0);
    ASSERT_EQ(rm_commit_file(23), 0);
    EXPECT_EQ(rm_close_file(23), 0);
    // The file is read back from disk without the record manager, so the check does not depend on
    // anything it keeps in memory.
    std::string after = test_support::read_file(dir + "/user.rec");
    auto records = read_all(std::vector<uint8_t>(after.begin(), after.end()), nullptr);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].second, (std::vector<uint8_t>{5, 6}));
    // A missing file opened for writing is created as a new container.
    Fsp fresh = spec_of("Z:" + dir + "/new.rec");
    ASSERT_EQ(rm_open_file(fresh, 23, 1, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    ASSERT_EQ(rm_commit_file(23), 0);
    EXPECT_EQ(rm_close_file(23), 0);
    EXPECT_EQ(test_support::read_file(dir + "/new.rec").size(), 106u);
}

} // namespace
namespace {
// Records whose numbers share a place in the record table are each found, loaded and
// released as themselves while the others come and go, also after one of them has moved
// into the place of the one it followed.
TEST_F(RmTest, RecordsSharingATablePlaceAreEachFoundWhileTheOthersComeAndGo) {
    // The numbers lie 1024 apart, which puts all three in one place of the table. Their sizes of
    // 4, 6 and 3 bytes differ, so each total below tells which records it counts.
    std::vector<uint8_t>& image = hold(builder::write_record_file(
        {{5, std::vector<uint8_t>(4, 1)}, {1029, std::vector<uint8_t>(6, 2)}, {2053, std::vector<uint8_t>(3, 3)}}, {}));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    const RecordId a = rm_id(1, 5), b = rm_id(1, 1029), c = rm_id(1, 2053);
    MemHandle block_a = rm_load_record(a), block_b = rm_load_record(b), block_c = rm_load_record(c);
    ASSERT_TRUE(block_a && block_b && block_c);
    EXPECT_EQ(contents(block_b, 6), std::vector<uint8_t>(6, 2));
    EXPECT_EQ(contents(block_c, 3), std::vector<uint8_t>(3, 3));
    rm_release_record(a, 0);
    // The first record of the chain goes while the two behind it are locked. Their blocks must
    // keep their handles, because callers still use them.
    EXPECT_EQ(rm_discard_if_unlocked(a), 1);
    EXPECT_EQ(rm_loaded_block(a), nullptr);
    EXPECT_EQ(rm_loaded_block(b), block_b);
    EXPECT_EQ(rm_cached_block(c), block_c);
    // This is the second lock on b, so it takes two releases before its 6 bytes reach the list.
    // The 3 bytes of c then make 9.
    EXPECT_EQ(rm_load_record(b), block_b);
    rm_release_record(b, 0);
    EXPECT_EQ(rm_lru_total_bytes(), 0);
    rm_release_record(b, 0);
    EXPECT_EQ(rm_lru_total_bytes(), 6);
    rm_release_record(c, 1);
    EXPECT_EQ(rm_lru_total_bytes(), 9);
    EXPECT_EQ(rm_loaded_bytes(), 9);
    // The one that went is read again; the listed ones leave the list when loaded.
    MemHandle again = rm_load_record(a);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(contents(again, 4), std::vector<uint8_t>(4, 1));
    EXPECT_EQ(rm_loaded_bytes(), 13);
    // Loading c takes its 3 bytes off the list and leaves the 6 of b. Discarding b then brings the
    // loaded total from 13 to 7, the 4 bytes of a and the 3 of c.
    EXPECT_EQ(rm_load_record(c), block_c);
    EXPECT_EQ(rm_lru_total_bytes(), 6);
    EXPECT_EQ(rm_discard_if_unlocked(b), 1);
    EXPECT_EQ(rm_loaded_block(b), nullptr);
    EXPECT_EQ(rm_loaded_bytes(), 7);
    rm_release_record(a, 0);
    rm_release_record(c, 0);
    EXPECT_EQ(rm_lru_total_bytes(), 7);
    EXPECT_EQ(rm_cached_block(a), nullptr);
}

// 6000 numbers over 1024 places fill and empty each place five or six times a round, and every
// load must still find its record.
TEST_F(RmTest, ChainsSurviveManyPurges) {
    std::vector<uint8_t>& image = hold(piece(6000, 2));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    for (int round = 0; round < 3; ++round) {
        // The shift binds tighter than the conditional, so the first two rounds get 64 MB and only
        // the last gets 700 bytes. The list limit therefore decides at first, with 501 records of
        // 2 bytes, and the budget decides in the last round.
        rm_set_budget(round == 2 ? 700 : 64 << 20);
        for (uint16_t n = 1; n <= 6000; ++n) {
            ASSERT_NE(rm_load_record(rm_id(1, n)), nullptr) << n << " round " << round;
            rm_release_record(rm_id(1, n), 0);
            ASSERT_LE(rm_loaded_bytes(), round == 2 ? 700 : 2 * 501);
        }
    }
}
} // namespace
namespace {
TEST_F(RmTest, SaveAsWritesEveryRecordAndCanSwitch) {
    std::vector<uint8_t>& image = hold(piece(4, 6));
    ASSERT_EQ(rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // A change held in memory only goes to the new file.
    ASSERT_EQ(rm_write_record(rm_id(1, 3), block_of({3, 3, 3, 3, 3, 3, 3, 3, 3}), 9), 0);
    rm_release_record(rm_id(1, 3), 0);
    std::vector<uint8_t>& copy = hold({});
    // With 0 as the last argument the slot stays on its own file, and the new one is only a copy
    // of its current state.
    ASSERT_EQ(rm_save_as(1, ver_memory_file(&copy), 0), 0);
    VerHeader h;
    auto records = read_all(copy, &h);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].second, std::vector<uint8_t>(9, 3));
    EXPECT_EQ(records[3].second, std::vector<uint8_t>(6, 4));
    EXPECT_EQ(h.free_bytes, 0);
    EXPECT_EQ(h.end_offset, static_cast<int32_t>(copy.size()));
    // Three records keep their 6 bytes and record 3 now has 9, which makes 27. The new file is
    // written without gaps, so no bytes are free.
    EXPECT_EQ(h.live_bytes, 6 * 3 + 9);

    std::vector<uint8_t>& target = hold({});
    // With 1 the slot moves over to the new file. It is writable from then on, and the write and
    // commit below land in target while the original image stays as it was built.
    ASSERT_EQ(rm_save_as(1, ver_memory_file(&target), 1), 0);
    EXPECT_FALSE(rm_slot_read_only(1));
    ASSERT_EQ(rm_write_record(rm_id(1, 8), block_of({8}), 1), 0);
    rm_release_record(rm_id(1, 8), 0);
    ASSERT_EQ(rm_commit_file(1), 0);
    EXPECT_EQ(rm_close_file(1), 0);
    records = read_all(target, nullptr);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2].second, std::vector<uint8_t>(9, 3));
    EXPECT_EQ(records[4].second, std::vector<uint8_t>{8});
    EXPECT_EQ(image, piece(4, 6));
}
} // namespace
namespace {
// Reads that jump between two far places of a real file, and cross the end of what one
// read brought in, give the file's bytes; a write is seen by the reads after it.
TEST_F(RmTest, DiskReadsJumpingBetweenPlacesGiveTheFileBytes) {
    std::string dir = test_support::temp_dir("rm_windows");
    std::string bytes(1300000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: offset 0 holds 0 and
    // offset 256 holds 1. A read from the wrong place would therefore show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    test_support::write_file(dir + "/data.bin", bytes);
    FileRef ref = fs_open(spec_of("Z:" + dir + "/data.bin"), FS_MODE_READ_WRITE);
    ASSERT_TRUE(fs_is_open(ref));
    VerFile file = ver_fs_file(ref);
    // The lambda refers to bytes and does not copy it, so the expected contents follow the
    // replacement made further down.
    auto expect_at = [&](int64_t offset, int32_t count) {
        std::vector<uint8_t> got(static_cast<size_t>(count));
        ASSERT_EQ(ver_read_exact(file, offset, got.data(), count), 0) << offset;
        EXPECT_EQ(std::memcmp(got.data(), bytes.data() + offset, static_cast<size_t>(count)), 0) << offset;
    };
    const int64_t far = 800000;
    // Each round reads near the start, then beyond 800000, then near 600000, so hardly any read
    // continues the one before it. The small steps of 11 in the third place go over nearly the
    // same bytes again and again.
    for (int k = 0; k < 40; ++k) {
        expect_at(k * 9000, 400);
        expect_at(far + k * 7000, 300);
        expect_at(600000 + k * 11, 5);
    }
    // The end of the file comes short.
    std::vector<uint8_t> tail(100);
    int32_t done = 0;
    // The read starts 50 bytes before the end of 1300000. Coming short is no error at this level:
    // the call returns 0 and only the count tells how much arrived.
    ASSERT_EQ(file.ops->read_at(file.file, 1299950, tail.data(), 100, &done), 0);
    EXPECT_EQ(done, 50);
    // A write at a place already read is seen.
    const uint8_t changed[3] = {1, 2, 3};
    ASSERT_EQ(ver_write_all(file, far + 10, changed, 3), 0);
    bytes.replace(static_cast<size_t>(far + 10), 3, reinterpret_cast<const char*>(changed), 3);
    // The range spans the three changed bytes at offset 10 and the unchanged ones around them, so
    // both stale data and a write that spilled over would be noticed.
    expect_at(far, 100);
    expect_at(0, 100);
    file.ops->close(file.file);
}
} // namespace
