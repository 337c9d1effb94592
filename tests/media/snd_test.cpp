/*
 * Drives the sound output through its public calls against the test backend, with a reader that
 * serves bytes from `data` and counts what it was asked. Tests build sound headers by hand, put
 * them into memory blocks and start plays from them. The fixture's `start` has to run before a
 * play, because it opens the settings, starts the output and installs the reader. Playing then
 * advances only as `run_for` moves the manual clock, after which the tests look at the reader's
 * counters and `snd_status`.
 */
#include "base/fs_fixture.h"
#include "base/bytes.h"
#include "base/task.h"
#include "media/mace.h"
#include "media/snd.h"
#include "platform/backend/backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The sample data the test reader hands out, and what it was asked.
std::vector<uint8_t> data;
int reads = 0;
int ended = 0;

// A count below 1 carries no data request: it is the notice that the sound has ended, and it is
// counted in `ended`. A range outside `data` returns 0 and is not counted, so `reads` holds
// successful copies only.
int read_samples(int32_t offset, int32_t count, uint8_t* destination) {
    if (count < 1) {
        ++ended;
        return 1;
    }
    if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > data.size()) return 0;
    std::memcpy(destination, data.data() + offset, static_cast<size_t>(count));
    ++reads;
    return 1;
}

// A header of 16-bit mono PCM at `rate` Hz (code 0: the stored rate) over `bytes` bytes.
std::vector<uint8_t> header(int32_t bytes, int code = 0, double rate = 22050, int bits = 16, int channels = 1) {
    std::vector<uint8_t> h(SND_HEADER_SIZE, 0);
    put_le16(h.data(), 3);
    put_le32(h.data() + SND_HDR_SEGMENT, 16384);
    put_le32(h.data() + SND_HDR_TOTAL, static_cast<uint32_t>(bytes));
    h[SND_HDR_ENCODING] = 1;
    h[SND_HDR_CHANNELS] = static_cast<uint8_t>(channels);
    h[SND_HDR_ALIGN_BITS] = static_cast<uint8_t>(bits);
    h[SND_HDR_BITS] = static_cast<uint8_t>(bits);
    h[SND_HDR_RATE_CODE] = static_cast<uint8_t>(code);
    std::memcpy(h.data() + SND_HDR_RATE, &rate, sizeof rate);
    return h;
}

MemHandle header_block(const std::vector<uint8_t>& h) { return mem_alloc_copy(h.data(), static_cast<uint32_t>(h.size())); }

win::WAVEFORMATEX format_of(const std::vector<uint8_t>& h) {
    std::vector<uint8_t> f;
    EXPECT_EQ(snd_build_format(h.data(), static_cast<int32_t>(h.size()), &f), 0);
    win::WAVEFORMATEX w{};
    if (f.size() >= sizeof w) std::memcpy(&w, f.data(), sizeof w);
    return w;
}

class SoundOutputTest : public DriveTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because `start` writes the INI file below its `root`. The
        // sample data and counters are globals and would otherwise carry over from the test
        // before.
        DriveTest::SetUp();
        data.assign(200000, 0);
        reads = ended = 0;
        EXPECT_TRUE(task_init());
    }
    void TearDown() override {
        snd_shutdown_output();
        // The allocation limit and the test switches are set through free functions, not held by
        // the fixture, so they are put back here for the tests that follow.
        snd_set_allocation_limit(-1);
        win::audio_set_test_switches(false, false);
        win::audio_reset_all();
        task_shutdown();
        DriveTest::TearDown();
    }
    void start(const std::string& settings = "") {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before `ini_open` reads it.
        if (!settings.empty()) std::ofstream(root + "/WINDOWS/Q35W.INI") << settings;
        ASSERT_EQ(ini_open(), 1);
        ASSERT_EQ(snd_init_output(), 0);
        snd_set_reader(read_samples);
    }
    // Lets virtual time pass, servicing the output and running the due tasks as the
    // refill task and the idle runner would.
    void run_for(uint32_t ms) {
        // Time moves in steps of 20 ms, so 1000 ms makes 50 rounds of refilling. One big jump
        // would give the output a single chance to refill its buffers.
        for (uint32_t t = 0; t < ms; t += 20) {
            win::backend::advance_manual_clock(20);
            snd_service_buffers();
            task_run_due(4);
        }
    }
};

} // namespace

TEST_F(SoundOutputTest, BufferSettingsOutsideTheirRangesAreBothReset) {
    // One bad value discards the good one beside it: a count of 1 also loses the size 4096, and a
    // size of 70000 also loses the count 4. The second case shows that 32 and 1024 are still
    // accepted.
    struct Case {
        const char* settings;
        int count;
        int32_t size;
    } cases[] = {
        {"[SoundBuffers]\nbuffer.count=1\nbuffer.size=4096\n", 8, 16384},
        {"[SoundBuffers]\nbuffer.count=32\nbuffer.size=1024\n", 32, 1024},
        {"[SoundBuffers]\nbuffer.count=4\nbuffer.size=70000\n", 8, 16384},
        {"[SoundBuffers]\nbuffer.count=4\nbuffer.size=2048\n", 4, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Each round rewrites the INI file, so the settings of the round before must be closed
        // before `start` opens them again.
        ini_close();
        start(c.settings);
        EXPECT_EQ(snd_status().buffer_count, c.count);
        EXPECT_EQ(snd_status().buffer_size, c.size);
        snd_shutdown_output();
    }
}

TEST_F(SoundOutputTest, RateCodesGiveTheirRatesAndOtherCodesTheStoredRate) {
    struct Case {
        int code;
        double rate;
        int known;
    } cases[] = {{1, 5563.6363525390625, 1}, {2, 7418.18180847168, 1}, {3, 11025, 1}, {4, 22050, 1},
                 {5, 11025, 1},             {6, 22050, 1},            {0, 8000, 0},  {7, 8000, 0}};
    for (const Case& c : cases) {
        double rate = 0;
        // The result tells whether the code was known. Codes 0 and 7 return 0 and hand back the
        // 8000 passed in as the stored rate.
        EXPECT_EQ(snd_rate_for_code(&rate, c.code, 8000, 1.0), c.known) << c.code;
        EXPECT_DOUBLE_EQ(rate, c.rate) << c.code;
    }
}

TEST_F(SoundOutputTest, FormatsFollowTheHeader) {
    start();
    struct Case {
        std::vector<uint8_t> header;
        win::WORD tag, channels;
        win::DWORD rate, average;
        win::WORD align, bits;
    };
    // Rate code 3 decides the rate here, so the stored rate of 0 does no harm: 11025 Hz over two
    // 8-bit channels gives the average of 22050.
    std::vector<uint8_t> mace = header(600, 3, 0, 8, 2);
    mace[SND_HDR_ENCODING] = 3;
    mace[SND_HDR_COMPRESSION] = 1;
    // With code 0 the stored rate counts and its fraction is cut off, 8000.9 becoming 8000. Two
    // 16-bit channels make an align of 4.
    std::vector<uint8_t> stored = header(600, 0, 8000.9, 16, 2);
    // An average stored in the header wins over the computed one, which would be 8000 * 4 = 32000.
    // `header` leaves this field zero.
    put_le32(stored.data() + SND_HDR_AVG_BYTES, 12345);
    const Case cases[] = {
        {header(600, 4), 1, 1, 22050, 44100, 2, 16},
        {header(600, 1, 0, 8), 1, 1, 5563, 5563, 1, 8},
        {mace, 1, 2, 11025, 22050, 1, 8},
        {stored, 1, 2, 8000, 12345, 4, 16},
    };
    for (const Case& c : cases) {
        const win::WAVEFORMATEX f = format_of(c.header);
        EXPECT_EQ(f.wFormatTag, c.tag);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nAvgBytesPerSec, c.average);
        EXPECT_EQ(f.nBlockAlign, c.align);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
    }
    // No channels, a rate that is not finite, and a header too short are refused.
    std::vector<uint8_t> f;
    std::vector<uint8_t> none = header(600, 4, 0, 16, 0);
    EXPECT_EQ(snd_build_format(none.data(), SND_HEADER_SIZE, &f), SND_ERR_FORMAT);
    // Dividing by 0.0 gives infinity, which has no integer sample rate to convert to.
    std::vector<uint8_t> endless = header(600, 0, 1.0 / 0.0);
    EXPECT_EQ(snd_build_format(endless.data(), SND_HEADER_SIZE, &f), SND_ERR_FORMAT);
    EXPECT_EQ(snd_build_format(endless.data(), 40, &f), SND_ERR_FORMAT);
    // The extra bytes reach no further than the header block.
    std::vector<uint8_t> extra = header(600, 4);
    // The header announces 500 extra bytes, but only the single 7 follows it, so the format grows
    // by one byte.
    put_le16(extra.data() + SND_HDR_EXTRA, 500);
    extra.push_back(7);
    ASSERT_EQ(snd_build_format(extra.data(), static_cast<int32_t>(extra.size()), &f), 0);
    EXPECT_EQ(f.size(), sizeof(win::WAVEFORMATEX) + 1);
}

TEST_F(SoundOutputTest, ErrorCodesHaveTheirTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {{2, "device ID is out of range"},
                 {6, "no device driver is present"},
                 {32, "the sound's format is not supported"},
                 {-1, "the data hook didn't supply the data"},
                 {-6, "bad sound driver interface version"},
                 {12345, "unspecified error"}};
    for (const Case& c : cases) {
        // The buffer is left uninitialised, so even the unknown code 12345 must have a text
        // written for it.
        char text[128];
        snd_get_error_text(text, sizeof text, c.code);
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

TEST_F(SoundOutputTest, ASoundPlaysThroughAsManyBuffersAsCouldBeMade) {
    start();
    // Three buffers of 16384 bytes hold 49152 of the 100000 bytes, so the play can finish only if
    // they are refilled while time passes.
    snd_set_allocation_limit(3);
    data.resize(100000);
    ASSERT_EQ(snd_play_block(header_block(header(100000, 4)), SND_HEADER_SIZE, 1, 0x10000), 0);
    EXPECT_EQ(snd_status().buffers_allocated, 3);
    EXPECT_TRUE(snd_is_playing());
    // At 44100 bytes a second the sound lasts about 2.3 seconds, so 3000 ms is enough to reach its
    // end.
    run_for(3000);
    EXPECT_FALSE(snd_is_playing());
    EXPECT_EQ(ended, 1);
    EXPECT_GE(reads, 7);  // 100000 bytes through 16384-byte buffers
}

TEST_F(SoundOutputTest, WithOneBufferThePlayFailsWithAMemoryError) {
    start();
    snd_set_allocation_limit(1);
    EXPECT_EQ(snd_play_block(header_block(header(1000, 4)), SND_HEADER_SIZE, 1, 0x10000), SND_ERR_MEMORY);
    // The reader hears of the end even though the sound never started, so a caller can release its
    // data in one place.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(snd_is_playing());
}

TEST_F(SoundOutputTest, RefusedPlaysTellTheReaderTheSoundEnded) {
    start();
    struct Case {
        std::vector<uint8_t> header;
        int32_t size;
        int code;
    } cases[] = {{header(1000, 4), 40, SND_ERR_FORMAT}, {header(0, 4), SND_HEADER_SIZE, SND_ERR_FORMAT},
                 {header(1000, 4, 0, 16, 0), SND_HEADER_SIZE, SND_ERR_FORMAT}};
    for (const Case& c : cases) {
        ended = 0;
        EXPECT_EQ(snd_play_block(header_block(c.header), c.size, 1, 0x10000), c.code);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(snd_is_playing());
    }
    snd_shutdown_output();
    // The switch is set while the output is down. Starting the output still succeeds without a
    // device; the error appears only when a sound is played.
    win::audio_set_test_switches(true, false);
    ASSERT_EQ(snd_init_output(), 0);
    EXPECT_EQ(snd_play_block(header_block(header(1000, 4)), SND_HEADER_SIZE, 1, 0x10000), SND_ERR_NO_DEVICE);
}

TEST_F(SoundOutputTest, TheDeviceIsKeptForTheSameFormatAndClosedWhenIdle) {
    start();
    ASSERT_EQ(snd_play_block(header_block(header(20000, 4)), SND_HEADER_SIZE, 1, 0x10000), 0);
    // 20000 bytes at 44100 a second take about 0.45 seconds, so the first sound is over when the
    // second one starts.
    run_for(1000);
    ASSERT_FALSE(snd_is_playing());
    ASSERT_EQ(snd_play_block(header_block(header(20000, 4)), SND_HEADER_SIZE, 1, 0x10000), 0);
    EXPECT_EQ(snd_status().opens, 1);
    run_for(1000);
    // Code 3 means 11025 Hz instead of 22050, a different format, so the device has to be opened a
    // second time.
    ASSERT_EQ(snd_play_block(header_block(header(20000, 3)), SND_HEADER_SIZE, 1, 0x10000), 0);
    EXPECT_EQ(snd_status().opens, 2);
    run_for(1000);
    // The sound lasted about 0.9 seconds, so the device outlives it for a while and is closed only
    // after a longer idle time.
    EXPECT_TRUE(snd_status().device_open);
    run_for(5000);
    EXPECT_FALSE(snd_status().device_open);
}

TEST_F(SoundOutputTest, ARateTheDeviceRefusesPlaysAtAnAdjustedSampleRate) {
    win::audio_set_test_switches(false, true);
    start();
    ASSERT_EQ(snd_play_block(header_block(header(20000, 4)), SND_HEADER_SIZE, 1, 0x8000), 0);
    EXPECT_EQ(snd_status().fallback_rate, 0x8000u);
    // The fallback outlasts the play: headers with codes 4 and 6, otherwise 22050 Hz, now build
    // formats of 11025 Hz.
    EXPECT_EQ(format_of(header(20000, 4)).nSamplesPerSec, 11025u);
    EXPECT_EQ(format_of(header(20000, 6, 0, 8)).nSamplesPerSec, 11025u);
}

TEST_F(SoundOutputTest, PassesRepeatTheDataWrappingInsideABuffer) {
    start();
    // With exactly one pass of data in `data`, the reader refuses a read that runs past the end
    // instead of wrapping.
    data.resize(10000);
    // Two passes make 20000 bytes: reads of 10000 and 6384 fill the first 16384-byte buffer, and
    // one of 3616 goes into the second.
    ASSERT_EQ(snd_play_block(header_block(header(10000, 4)), SND_HEADER_SIZE, 2, 0x10000), 0);
    // The first buffer holds the first pass and the start of the second: the wrap to byte
    // 0 happens inside it; the second buffer takes the rest.
    EXPECT_EQ(reads, 3);
    run_for(2000);
    EXPECT_FALSE(snd_is_playing());
    // A pass count of -1 repeats until stopped: one pass lasts about 0.23 seconds, yet the sound
    // still plays after 3000 ms.
    ASSERT_EQ(snd_play_block(header_block(header(10000, 4)), SND_HEADER_SIZE, -1, 0x10000), 0);
    run_for(3000);
    EXPECT_TRUE(snd_is_playing());
    EXPECT_EQ(snd_stop_output(0), 0);
    EXPECT_FALSE(snd_is_playing());
}
