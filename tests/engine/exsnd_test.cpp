// Sound icons in-process: what the sound module does with the run's pauses and saves, and
// the sample bytes its reader hands the sound output.
#include "exec_fixture.h"

#include "base/set.h"
#include "engine/ex.h"
#include "engine/exsnd.h"
#include "platform/mm/mm.h"
#include "store/lib.h"
#include "store/rm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace engine_test;

namespace {

class Exsnd : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        ASSERT_EQ(exsnd_init(), 1);
    }
    void TearDown() override {
        exsnd_shutdown();
        win::audio_reset_all();
        ExecTest::TearDown();
    }
};

TEST_F(Exsnd, ARecordsSaveLeavesTheSoundPlayingAndAPauseStopsIt) {
    open(R"({"root": {"type": "map", "children": [{"type": "sound", "title": "Tone",
        "sound": {"tone": {"hz": 441, "ms": 5000, "rate": 22050}}, "options": {"concurrency": "concurrent"}}]}})");
    exsnd_play_icon(by_title("Tone"), 1);
    ASSERT_EQ(exsnd_is_playing(), 1);
    // The save pauses the run, saves every module's state and resumes it.
    EXPECT_EQ(ex_save_state(1), 0);
    EXPECT_EQ(exsnd_is_playing(), 1);
    EXPECT_FALSE(ex_run_paused());
    ex_set_running(0);
    EXPECT_EQ(exsnd_is_playing(), 0);
}

// A Sound icon of a 5-second tone of 22,050 8-bit frames a second, in data records of
// 16,384 bytes (110,250 sample bytes in seven records, the last one short).
constexpr const char* TONE_PIECE = R"({"root": {"type": "map", "children": [{"type": "sound", "title": "Tone",
    "sound": {"tone": {"hz": 441, "ms": 5000, "rate": 22050, "bits": 8}}, "options": {"concurrency": "concurrent"}}]}})";
constexpr int32_t SEGMENT = 16384;
constexpr int32_t TOTAL = 110250;

// The record of a sound's data record `n` (from 0) and its bytes as they stand now.
RecordId data_record(NodeId icon, int n) {
    ChunkList list = nd_chunk_list_get(lib_resolve_icon_or_self(icon));
    const RecordId id = list ? rm_id(1, static_cast<uint16_t>(set32_get_at(list, n + 3) & 0xFFFF)) : 0;
    nd_chunk_list_free(list);
    return id;
}
std::vector<uint8_t> record_bytes(RecordId id) {
    std::vector<uint8_t> bytes(static_cast<size_t>(rm_record_size(id)));
    MemHandle block = rm_load_record(id);
    if (!block) return {};
    std::memcpy(bytes.data(), win::GlobalLock(block), bytes.size());
    win::GlobalUnlock(block);
    rm_release_record(id, 0);
    return bytes;
}
// The sample bytes of the sound as its data records hold them now.
std::vector<uint8_t> stored(NodeId icon) {
    std::vector<uint8_t> all;
    for (int n = 0; n * SEGMENT < TOTAL; ++n) {
        const std::vector<uint8_t> bytes = record_bytes(data_record(icon, n));
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

// Ranges the reader is asked for: inside a record, across one and several records'
// ends, backwards after that, to the last byte.
struct Range {
    int32_t offset, count;
};
const Range RANGES[] = {{0, 100}, {SEGMENT - 10, 20}, {SEGMENT * 2 + 5, SEGMENT * 3}, {7, SEGMENT},
                        {TOTAL - 300, 300}, {SEGMENT * 6, TOTAL - SEGMENT * 6}};

// What the reader answers for each range, and its bytes when it answers 1.
std::vector<std::vector<uint8_t>> read_ranges() {
    std::vector<std::vector<uint8_t>> got;
    for (const Range& r : RANGES) {
        std::vector<uint8_t> bytes(static_cast<size_t>(r.count));
        if (!exsnd_read_samples(r.offset, r.count, bytes.data())) bytes.clear();
        got.push_back(bytes);
    }
    return got;
}
std::vector<std::vector<uint8_t>> expected_ranges(const std::vector<uint8_t>& all) {
    std::vector<std::vector<uint8_t>> want;
    for (const Range& r : RANGES) want.emplace_back(all.begin() + r.offset, all.begin() + r.offset + r.count);
    return want;
}

TEST_F(Exsnd, TheSameSoundPlayedTwiceReadsTheBytesItsRecordsHold) {
    open(TONE_PIECE);
    const NodeId tone = by_title("Tone");
    const std::vector<uint8_t> all = stored(tone);
    ASSERT_EQ(all.size(), static_cast<size_t>(TOTAL));
    for (int play = 0; play < 2; ++play) {
        exsnd_play_icon(tone, 1);
        ASSERT_EQ(exsnd_is_playing(), 1) << "play " << play;
        EXPECT_EQ(read_ranges(), expected_ranges(all)) << "play " << play;
        // Past the end of the data there are no bytes.
        uint8_t byte = 0;
        EXPECT_EQ(exsnd_read_samples(TOTAL, 1, &byte), 0);
        EXPECT_EQ(exsnd_read_samples(-1, 1, &byte), 0);
        exsnd_stop(0);
        EXPECT_EQ(exsnd_is_playing(), 0);
    }
}

TEST_F(Exsnd, ADataRecordRewrittenWhileOrBetweenPlaysIsReadAsItStandsNow) {
    open(TONE_PIECE);
    const NodeId tone = by_title("Tone");
    exsnd_play_icon(tone, 1);
    ASSERT_EQ(exsnd_is_playing(), 1);
    std::vector<uint8_t> all = stored(tone);
    ASSERT_EQ(read_ranges(), expected_ranges(all));
    // The third data record is written over while the sound plays: the reader gives its
    // new bytes at once.
    const RecordId third = data_record(tone, 2);
    std::vector<uint8_t> replaced(SEGMENT);
    for (size_t i = 0; i < replaced.size(); ++i) replaced[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(rm_write_record(third, mem_alloc_copy(replaced.data(), SEGMENT), SEGMENT), 0);
    std::copy(replaced.begin(), replaced.end(), all.begin() + SEGMENT * 2);
    EXPECT_EQ(read_ranges(), expected_ranges(all));
    exsnd_stop(0);
    exsnd_play_icon(tone, 1);
    EXPECT_EQ(read_ranges(), expected_ranges(all));
    // Cut short between plays, the record gives what it holds and no more: a range
    // reaching past its new end has no bytes, one before it reads as before, and the
    // play ends with the sound error when its buffers are first filled.
    exsnd_stop(0);
    ASSERT_EQ(rm_write_record(third, mem_alloc_copy(replaced.data(), 100), 100), 0);
    std::vector<uint8_t> bytes(SEGMENT);
    box_answer = 1;
    answer_boxes();
    exsnd_play_icon(tone, 1);
    EXPECT_EQ(exsnd_is_playing(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"Tone\""), std::string::npos) << boxes[0];
    EXPECT_EQ(exsnd_read_samples(SEGMENT * 2 + 90, 20, bytes.data()), 0);
    EXPECT_EQ(exsnd_read_samples(SEGMENT * 2 - 50, SEGMENT, bytes.data()), 0);
    ASSERT_EQ(exsnd_read_samples(SEGMENT * 2 + 10, 90, bytes.data()), 1);
    EXPECT_TRUE(std::equal(replaced.begin() + 10, replaced.begin() + 100, bytes.begin()));
}

} // namespace
