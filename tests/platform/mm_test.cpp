#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/bytes.h"
#include "platform/mm/mm.h"
#include "platform/user/user.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace win;

namespace {

// Wave output through the headless backend: what the voices play is read back from its
// wave file, frame n being what played n / 44.1 ms into the run.
class WaveOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = test_support::temp_dir("wave-out") + "/out.wav";
        std::vector<headless::Action> actions;
        std::string error;
        ASSERT_TRUE(headless::parse_script("wait 100000\n", &actions, &error)) << error;
        // The clock moves only when the test waits, not with the processor time it takes.
        backend::install(headless::make_backend(std::move(actions), path, [] { return std::chrono::steady_clock::time_point{}; }));
    }
    void TearDown() override {
        audio_reset_all();
        audio_set_test_switches(false, false);
        backend::install(nullptr);
    }
    // Lets the virtual clock reach `ms` in steps, as a waiting program does.
    void run_until(uint32_t ms) {
        while (backend::current().now() < ms) {
            backend::current().wait(std::min(ms, backend::current().now() + 20));
            audio_service();
        }
    }
    // Ends the run and answers the stereo frames of the wave file.
    std::vector<int16_t> finish() {
        audio_reset_all();
        backend::current().finish(0);
        std::string file = test_support::read_file(path);
        std::vector<int16_t> out;
        for (size_t at = 44; at + 2 <= file.size(); at += 2)
            out.push_back(static_cast<int16_t>(get_le16(reinterpret_cast<const uint8_t*>(file.data()) + at)));
        return out;
    }
    HWAVEOUT open(int rate, int channels, int bits) {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<WORD>(channels);
        f.nSamplesPerSec = static_cast<DWORD>(rate);
        f.wBitsPerSample = static_cast<WORD>(bits);
        f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
        HWAVEOUT h = nullptr;
        EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, 0), MMSYSERR_NOERROR);
        return h;
    }
    void write(HWAVEOUT h, WAVEHDR* header, std::vector<uint8_t>& bytes) {
        *header = WAVEHDR{};
        header->lpData = reinterpret_cast<LPSTR>(bytes.data());
        header->dwBufferLength = static_cast<DWORD>(bytes.size());
        ASSERT_EQ(waveOutPrepareHeader(h, header, sizeof *header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, header, sizeof *header), MMSYSERR_NOERROR);
    }
    std::string path;
};

std::vector<uint8_t> le16s(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

} // namespace

TEST_F(WaveOutTest, VoicesAreConvertedToTheMixersStereo) {
    struct Case {
        const char* name;
        int rate, channels, bits;
        std::vector<uint8_t> samples;
        std::vector<int16_t> frames;  // left, right of the first frames that play
    };
    const Case cases[] = {
        {"8-bit mono", 44100, 1, 8, {128, 200, 0}, {0, 0, 72 * 256, 72 * 256, -32768, -32768}},
        {"16-bit stereo", 44100, 2, 16, le16s({1000, -2000, 3, 4}), {1000, -2000, 3, 4}},
        {"three channels", 44100, 3, 16, le16s({100, 20, 3}), {103, 20}},
        {"half the rate", 22050, 1, 16, le16s({0, 1000, 3000}), {0, 0, 500, 500, 1000, 1000, 2000, 2000, 3000, 3000}},
        {"8-bit stereo at half the rate", 22050, 2, 8, {128, 128, 138, 148, 158, 168},
         {0, 0, 1280, 2560, 2560, 5120, 5120, 7680, 7680, 10240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        run_until(100);
        HWAVEOUT h = open(c.rate, c.channels, c.bits);
        std::vector<uint8_t> bytes = c.samples;
        WAVEHDR header;
        write(h, &header, bytes);
        run_until(300);
        EXPECT_TRUE(header.dwFlags & WHDR_DONE);
        const std::vector<int16_t> wave = finish();
        // The voice started 100 ms into the run.
        const size_t first = 4410 * 2;
        ASSERT_GE(wave.size(), first + c.frames.size());
        for (size_t i = 0; i < first; ++i) ASSERT_EQ(wave[i], 0) << i;
        EXPECT_EQ(std::vector<int16_t>(wave.begin() + first, wave.begin() + first + c.frames.size()), c.frames);
    }
}

TEST_F(WaveOutTest, VoicesAreSummedWithSaturation) {
    // The first voice starts with the stream; the second is written right after it and
    // sounds with it from the first frame.
    HWAVEOUT a = open(44100, 1, 16), b = open(44100, 1, 16);
    std::vector<uint8_t> loud, also;
    for (int i = 0; i < 20000; ++i) {
        const std::vector<uint8_t> v = le16s({30000});
        loud.insert(loud.end(), v.begin(), v.end());
        also.insert(also.end(), v.begin(), v.end());
    }
    WAVEHDR ha, hb;
    write(a, &ha, loud);
    write(b, &hb, also);
    run_until(600);
    const std::vector<int16_t> wave = finish();
    ASSERT_GE(wave.size(), 2u * 20000);
    EXPECT_EQ(wave[0], 32767);
    EXPECT_EQ(wave[2 * 10000], 32767);
    EXPECT_EQ(wave[2 * 10000 + 1], 32767);
}

TEST_F(WaveOutTest, ABlockIsDoneOnceItHasPlayedAndAResetMarksEveryBlockDone) {
    HWAVEOUT h = open(44100, 1, 16);
    std::vector<uint8_t> second(88200), more(88200);
    WAVEHDR first, next;
    write(h, &first, second);
    write(h, &next, more);
    EXPECT_TRUE(audio_busy());
    run_until(900);
    EXPECT_FALSE(first.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(h, &first, sizeof first), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    run_until(1040);
    EXPECT_TRUE(first.dwFlags & WHDR_DONE);
    EXPECT_FALSE(next.dwFlags & WHDR_DONE);
    // A stream that does not wake the program's waits itself (the headless one) leaves
    // the thread's queue alone when a block is done: the program polls on its own time.
    EXPECT_FALSE(audio_wakes_when_done());
    MSG posted{};
    EXPECT_FALSE(PeekMessageA(&posted, nullptr, 0, 0, PM_NOREMOVE)) << posted.message;
    EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(next.dwFlags & WHDR_DONE);
    EXPECT_FALSE(audio_busy());
    EXPECT_EQ(waveOutUnprepareHeader(h, &next, sizeof next), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, AResetTakesItsVoiceOutOfWhatTheStreamHoldsAndTheOthersPlayOn) {
    // Two seconds of a constant 1000 are reset half a second in, alone or over a voice
    // of a constant 200 that goes on playing.
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "over another voice" : "alone");
        TearDown();
        SetUp();
        HWAVEOUT a = open(44100, 1, 16), b = other ? open(44100, 1, 16) : nullptr;
        std::vector<uint8_t> loud, soft;
        for (int i = 0; i < 88200; ++i) {
            const std::vector<uint8_t> l = le16s({1000}), s = le16s({200});
            loud.insert(loud.end(), l.begin(), l.end());
            soft.insert(soft.end(), s.begin(), s.end());
        }
        WAVEHDR ha, hb;
        write(a, &ha, loud);
        if (b) write(b, &hb, soft);
        run_until(500);
        ASSERT_EQ(waveOutReset(a), MMSYSERR_NOERROR);
        EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
        EXPECT_EQ(audio_busy(), other);
        run_until(1000);
        const std::vector<int16_t> wave = finish();
        // Frame 22,050 played at 500 ms: the reset voice is gone from it on.
        const size_t cut = 22050;
        ASSERT_GE(wave.size(), 2 * cut);
        EXPECT_EQ(wave[2 * cut - 2], other ? 1200 : 1000);
        const int16_t after = other ? 200 : 0;
        size_t wrong = 0;
        for (size_t i = 2 * cut; i < std::min<size_t>(wave.size(), 2 * 44100); ++i) wrong += wave[i] != after;
        EXPECT_EQ(wrong, 0u);
        EXPECT_GE(wave.size(), other ? size_t{2 * 44100} : 2 * cut);
    }
}

TEST_F(WaveOutTest, OpenRefusesWhatTheMixerCannotPlay) {
    struct Case {
        WORD tag, channels, bits;
        DWORD rate;
        MMRESULT result;
    } cases[] = {{2, 1, 8, 22050, WAVERR_BADFORMAT},  {1, 0, 16, 22050, WAVERR_BADFORMAT},
                 {1, 17, 16, 22050, WAVERR_BADFORMAT}, {1, 1, 12, 22050, WAVERR_BADFORMAT},
                 {1, 1, 16, 999, WAVERR_BADFORMAT},    {1, 16, 8, 192000, MMSYSERR_NOERROR},
                 {1, 1, 16, 1000, MMSYSERR_NOERROR}};
    for (const Case& c : cases) {
        WAVEFORMATEX f{};
        f.wFormatTag = c.tag;
        f.nChannels = c.channels;
        f.wBitsPerSample = c.bits;
        f.nSamplesPerSec = c.rate;
        f.nBlockAlign = 1;  // any alignment is taken
        HWAVEOUT h = nullptr;
        EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, 0), c.result) << c.tag << " " << c.channels << " " << c.bits << " " << c.rate;
        EXPECT_EQ(h != nullptr, c.result == MMSYSERR_NOERROR);
        waveOutClose(h);
    }
}

TEST_F(WaveOutTest, TestSwitchesTakeTheDeviceAndTheRatesAway) {
    HWAVEOUT h = open(22050, 1, 16);
    EXPECT_EQ(waveOutSetPlaybackRate(h, 0x8000), MMSYSERR_NOERROR);
    audio_set_test_switches(false, true);
    EXPECT_EQ(waveOutSetPlaybackRate(h, 0x8000), MMSYSERR_NOTSUPPORTED);
    audio_set_test_switches(true, false);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    WAVEFORMATEX f{1, 1, 22050, 44100, 2, 16, 0};
    HWAVEOUT other = nullptr;
    EXPECT_EQ(waveOutOpen(&other, WAVE_MAPPER, &f, 0, 0, 0), MMSYSERR_NODRIVER);
    audio_set_test_switches(false, false);
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    char text[16] = "x";
    EXPECT_EQ(waveOutGetErrorTextA(MMSYSERR_NOMEM, text, sizeof text), MMSYSERR_BADERRNUM);
    WAVEHDR unprepared{};
    EXPECT_EQ(waveOutWrite(h, &unprepared, sizeof unprepared), WAVERR_UNPREPARED);
}

TEST_F(WaveOutTest, APlaybackRateChangesHowFastTheSamplesPlay) {
    HWAVEOUT h = open(44100, 1, 16);
    ASSERT_EQ(waveOutSetPlaybackRate(h, 0x20000), MMSYSERR_NOERROR);
    std::vector<uint8_t> bytes = le16s({10, 20, 30, 40, 50});
    WAVEHDR header;
    write(h, &header, bytes);
    run_until(200);
    const std::vector<int16_t> wave = finish();
    ASSERT_GE(wave.size(), 6u);
    EXPECT_EQ(std::vector<int16_t>(wave.begin(), wave.begin() + 6), (std::vector<int16_t>{10, 10, 30, 30, 50, 50}));
}

TEST_F(WaveOutTest, ABeepPlaysAShortToneOfItsOwn) {
    run_until(100);
    audio_beep();
    audio_beep();  // one beep at a time
    run_until(500);
    EXPECT_FALSE(audio_busy());
    const std::vector<int16_t> wave = finish();
    size_t first = wave.size(), last = 0;
    for (size_t i = 0; i < wave.size(); ++i)
        if (wave[i]) first = std::min(first, i), last = i;
    ASSERT_LT(first, wave.size());
    EXPECT_NEAR(static_cast<double>(first / 2), 4410.0, 50.0);
    EXPECT_NEAR(static_cast<double>(last - first) / 2 / 44.1, 120.0, 2.0);
}

TEST_F(WaveOutTest, BlocksWrittenOneAfterAnotherPlayBackToBack) {
    // Six blocks of a ramp written in a row, alone or over a voice of a constant 100 that
    // plays on; blocks short and long against the 100 ms the mixer feeds ahead.
    for (const bool other : {false, true})
        for (const size_t frames : {256u, 1024u, 4096u, 5000u}) {
            SCOPED_TRACE(std::to_string(frames) + (other ? " over another voice" : " alone"));
            TearDown();
            SetUp();
            std::vector<uint8_t> soft;
            for (int i = 0; i < 88200; ++i) {
                const std::vector<uint8_t> s = le16s({100});
                soft.insert(soft.end(), s.begin(), s.end());
            }
            WAVEHDR under;
            if (other) write(open(44100, 1, 16), &under, soft);
            HWAVEOUT h = open(44100, 2, 16);
            std::vector<std::vector<uint8_t>> blocks(6);
            WAVEHDR headers[6];
            for (size_t b = 0; b < 6; ++b) {
                for (size_t i = 0; i < frames; ++i) {
                    const int v = static_cast<int>((b * frames + i) % 20000) - 10000;
                    const std::vector<uint8_t> s = le16s({v, -v});
                    blocks[b].insert(blocks[b].end(), s.begin(), s.end());
                }
                write(h, &headers[b], blocks[b]);
            }
            run_until(900);
            for (const WAVEHDR& header : headers) EXPECT_TRUE(header.dwFlags & WHDR_DONE);
            const std::vector<int16_t> wave = finish();
            // The voice starts with the stream, alone or over the other one.
            const int base = other ? 100 : 0;
            size_t start = 0;
            while (2 * start < wave.size() && wave[2 * start] == base) ++start;
            EXPECT_EQ(start, 0u);
            ASSERT_GE(wave.size(), 2 * (start + 6 * frames));
            size_t wrong = 0;
            for (size_t i = 0; i < 6 * frames; ++i) {
                const int v = static_cast<int>(i % 20000) - 10000;
                wrong += wave[2 * (start + i)] != v + base || wave[2 * (start + i) + 1] != -v + base;
            }
            EXPECT_EQ(wrong, 0u);
        }
}

TEST_F(WaveOutTest, AVoiceThatRanDryLetsTheOthersPlayOnAndStartsAgainWhenWritten) {
    // A constant 200 for a second; a voice of 1000 frames of 1000 over its start, and a
    // second block of it written at 500 ms, long after the first ran out.
    HWAVEOUT a = open(44100, 1, 16), b = open(44100, 1, 16);
    std::vector<uint8_t> soft, loud, again;
    for (int i = 0; i < 44100; ++i) {
        const std::vector<uint8_t> s = le16s({200}), l = le16s({1000});
        soft.insert(soft.end(), s.begin(), s.end());
        if (i < 1000) loud.insert(loud.end(), l.begin(), l.end()), again.insert(again.end(), l.begin(), l.end());
    }
    WAVEHDR ha, hb, hc;
    write(b, &hb, soft);
    write(a, &ha, loud);
    run_until(500);
    write(a, &hc, again);
    run_until(1200);
    const std::vector<int16_t> wave = finish();
    ASSERT_GE(wave.size(), 2u * 44100);
    size_t start = 0;
    while (start < 44100 && wave[2 * start] != 1200) ++start;
    ASSERT_LT(start, 22050u) << "the first block";
    size_t again_at = 22000;
    while (again_at < 44100 && wave[2 * again_at] != 1200) ++again_at;
    EXPECT_EQ(again_at, 22050u) << "the second block plays at once, in what the stream held";
    size_t wrong = 0;
    for (size_t i = 0; i < 44100; ++i) {
        const bool in_a = (i >= start && i < start + 1000) || (i >= again_at && i < again_at + 1000);
        wrong += wave[2 * i] != (in_a ? 1200 : 200);
    }
    EXPECT_EQ(wrong, 0u) << "the constant plays throughout";
}

TEST_F(WaveOutTest, EveryStreamFrameBetweenTwoSourceFramesIsTheirBlendAtEveryBlocksEnd) {
    // Stereo blocks of 4096 frames at rates above the mixer's, written in a row as the sound
    // output writes its buffers: the first is shorter than what the mixer feeds ahead, so it
    // is mixed as far as it goes before the second is written.
    for (const int rate : {48000, 56000, 64000, 96000, 128000}) {
        SCOPED_TRACE(rate);
        TearDown();
        SetUp();
        constexpr size_t frames = 4096, count = 6;
        std::vector<int> left, right;
        for (size_t i = 0; i < frames * count; ++i) {
            left.push_back(static_cast<int>((i * 7919) % 60001) - 30000);
            right.push_back(static_cast<int>((i * 104729) % 50001) - 25000);
        }
        HWAVEOUT h = open(rate, 2, 16);
        std::vector<std::vector<uint8_t>> blocks(count);
        WAVEHDR headers[count];
        for (size_t b = 0; b < count; ++b) {
            for (size_t i = b * frames; i < (b + 1) * frames; ++i) {
                const std::vector<uint8_t> s = le16s({left[i], right[i]});
                blocks[b].insert(blocks[b].end(), s.begin(), s.end());
            }
            write(h, &headers[b], blocks[b]);
        }
        run_until(1500);
        for (const WAVEHDR& header : headers) EXPECT_TRUE(header.dwFlags & WHDR_DONE);
        const std::vector<int16_t> wave = finish();
        // Stream frame n lies at source frame n x rate / 44100: with 32 fraction bits to the
        // step and 16 to the blend, it is the frame before plus that part of the way to the
        // frame after, rounded down.
        const uint64_t step = (static_cast<uint64_t>(rate) << 32) / 44100;
        size_t checked = 0, wrong = 0, first_wrong = 0;
        for (uint64_t n = 0;; ++n) {
            const uint64_t at = n * step;
            const size_t i = static_cast<size_t>(at >> 32);
            if (i + 1 >= left.size()) break;
            const int64_t part = static_cast<int64_t>((at >> 16) & 0xFFFF);
            const auto blend = [&](const std::vector<int>& v) {
                return v[i] + static_cast<int>(std::floor(static_cast<double>(v[i + 1] - v[i]) * part / 65536.0));
            };
            ASSERT_LT(2 * n + 1, wave.size());
            const bool bad = wave[2 * n] != blend(left) || wave[2 * n + 1] != blend(right);
            if (bad && wrong++ == 0) first_wrong = static_cast<size_t>(n);
            ++checked;
        }
        EXPECT_GT(checked, 5 * frames * 44100 / static_cast<size_t>(rate));
        EXPECT_EQ(wrong, 0u) << "from stream frame " << first_wrong;
    }
}

TEST_F(WaveOutTest, AVoiceWrittenWhileAnotherPlaysSoundsFromTheFrameThatPlaysThen) {
    // A constant 200 plays for two seconds; at 500 ms another voice is written as the sound
    // output writes it, blocks short and long against what the mixer feeds ahead, in one
    // burst: it sounds from the frame that plays at 500 ms, every block back to back.
    for (const size_t frames : {512u, 4096u, 12000u}) {
        SCOPED_TRACE(frames);
        TearDown();
        SetUp();
        std::vector<uint8_t> soft;
        for (int i = 0; i < 88200; ++i) {
            const std::vector<uint8_t> s = le16s({200});
            soft.insert(soft.end(), s.begin(), s.end());
        }
        WAVEHDR under;
        write(open(44100, 1, 16), &under, soft);
        run_until(500);
        HWAVEOUT h = open(44100, 1, 16);
        constexpr size_t count = 4;
        std::vector<std::vector<uint8_t>> blocks(count);
        WAVEHDR headers[count];
        for (size_t b = 0; b < count; ++b) {
            for (size_t i = 0; i < frames; ++i) {
                const std::vector<uint8_t> s = le16s({static_cast<int>((b * frames + i) % 1000) + 1});
                blocks[b].insert(blocks[b].end(), s.begin(), s.end());
            }
            write(h, &headers[b], blocks[b]);
        }
        run_until(1900);
        const std::vector<int16_t> wave = finish();
        ASSERT_GE(wave.size(), 2 * (22050 + count * frames));
        size_t wrong = 0, first_wrong = 0;
        for (size_t n = 0; n < 22050 + count * frames; ++n) {
            const int added = n < 22050 ? 0 : static_cast<int>((n - 22050) % 1000) + 1;
            if (wave[2 * n] != 200 + added && wrong++ == 0) first_wrong = n;
        }
        EXPECT_EQ(wrong, 0u) << "from frame " << first_wrong;
    }
}

TEST_F(WaveOutTest, APlaybackRateSetWhileTheVoicePlaysTakesEffectAtTheFrameThatPlaysThen) {
    // Two seconds of a ramp, alone or over a constant 100; at 500 ms the rate doubles: from
    // the frame that plays then, each frame is two source frames on.
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "over another voice" : "alone");
        TearDown();
        SetUp();
        std::vector<uint8_t> soft, ramp;
        for (int i = 0; i < 88200; ++i) {
            const std::vector<uint8_t> s = le16s({100}), r = le16s({i % 20000});
            soft.insert(soft.end(), s.begin(), s.end());
            ramp.insert(ramp.end(), r.begin(), r.end());
        }
        WAVEHDR under, header;
        if (other) write(open(44100, 1, 16), &under, soft);
        HWAVEOUT h = open(44100, 1, 16);
        write(h, &header, ramp);
        run_until(500);
        ASSERT_EQ(waveOutSetPlaybackRate(h, 0x20000), MMSYSERR_NOERROR);
        run_until(1500);
        const std::vector<int16_t> wave = finish();
        const int base = other ? 100 : 0;
        constexpr size_t cut = 22050, checked = 50000;
        ASSERT_GE(wave.size(), 2 * checked);
        size_t wrong = 0, first_wrong = 0;
        for (size_t n = 0; n < checked; ++n) {
            const size_t source = n < cut ? n : cut + 2 * (n - cut);
            if (wave[2 * n] != static_cast<int>(source % 20000) + base && wrong++ == 0) first_wrong = n;
        }
        EXPECT_EQ(wrong, 0u) << "from frame " << first_wrong;
    }
}

namespace {

// A device that takes the stream's frames a period at a time, as a sound card's thread
// does, when the test says: what it took is kept, with silence where nothing waited.
class PeriodStream : public backend::AudioStream {
  public:
    static constexpr size_t kPeriod = 4096;
    explicit PeriodStream(std::vector<int16_t>* out) : out_(out) {}
    bool queue(const uint8_t* data, size_t bytes) override {
        for (size_t at = 0; at + 2 <= bytes; at += 2) waiting_.push_back(static_cast<int16_t>(get_le16(data + at)));
        return true;
    }
    uint64_t played() override { return taken_; }
    // The device takes frames only between the player's calls: none of `data` played yet.
    void replace(uint64_t first, const uint8_t* data, size_t bytes) override {
        waiting_.resize(static_cast<size_t>(2 * (first - taken_)));
        queue(data, bytes);
    }
    bool wakes_for_more() const override { return true; }
    uint64_t period() const override { return kPeriod; }
    void take_period() {
        const size_t n = std::min(waiting_.size() / 2, kPeriod);
        out_->insert(out_->end(), waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(2 * n));
        out_->insert(out_->end(), 2 * (kPeriod - n), int16_t{0});
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(2 * n));
        taken_ += n;
    }

  private:
    std::vector<int16_t>* out_;
    std::vector<int16_t> waiting_;
    uint64_t taken_ = 0;
};

class PeriodBackend : public backend::ManualBackend {
  public:
    std::unique_ptr<backend::AudioStream> open_audio(const backend::AudioFormat&) override {
        auto s = std::make_unique<PeriodStream>(&taken);
        stream = s.get();
        return s;
    }
    PeriodStream* stream = nullptr;
    std::vector<int16_t> taken;
};

} // namespace

TEST(PeriodDevice, TheLastFrameBetweenTwoSourceFramesFollowsTheSoundWhereverItsEndFalls) {
    // 22,050 Hz sounds of lengths whose ends fall all over a device period, every block
    // written at the start; after each period the device takes, or after every second one
    // (a program kept from running while the device takes a period), the program services
    // the mixer once. The sound plays back to back to its last stream frame, the one after
    // its last source frame, which holds that frame.
    for (const int takes : {1, 2}) {
        for (size_t frames = 20000; frames < 20000 + 2 * PeriodStream::kPeriod; frames += 97) {
            SCOPED_TRACE(std::to_string(frames) + " frames, serviced after " +
                         std::to_string(takes) + " periods");
            auto owned = std::make_unique<PeriodBackend>();
            PeriodBackend* b = owned.get();
            backend::install(std::move(owned));
            WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
            HWAVEOUT h = nullptr;
            ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, 0), MMSYSERR_NOERROR);
            std::vector<uint8_t> samples(frames);
            for (size_t i = 0; i < frames; ++i)
                samples[i] = static_cast<uint8_t>(129 + i % 100);
            constexpr size_t count = 4;
            WAVEHDR headers[count];
            for (size_t k = 0; k < count; ++k) {
                const size_t first = frames * k / count, last = frames * (k + 1) / count;
                headers[k] = WAVEHDR{};
                headers[k].lpData = reinterpret_cast<LPSTR>(samples.data() + first);
                headers[k].dwBufferLength = static_cast<DWORD>(last - first);
                ASSERT_EQ(waveOutPrepareHeader(h, &headers[k], sizeof headers[k]),
                          MMSYSERR_NOERROR);
                ASSERT_EQ(waveOutWrite(h, &headers[k], sizeof headers[k]), MMSYSERR_NOERROR);
            }
            audio_service();
            ASSERT_TRUE(b->stream);
            for (int period = 0; period < 20 && !(headers[count - 1].dwFlags & WHDR_DONE);
                 period += takes) {
                for (int t = 0; t < takes; ++t)
                    b->stream->take_period();
                audio_service();
            }
            EXPECT_TRUE(headers[count - 1].dwFlags & WHDR_DONE);
            const std::vector<int16_t>& out = b->taken;
            size_t wrong = 0, first_wrong = 0;
            for (size_t n = 0; n < 2 * frames; ++n) {
                const size_t i = n / 2;
                int expected = (samples[i] - 128) * 256;
                if (n % 2 && i + 1 < frames)
                    expected = (expected + (samples[i + 1] - 128) * 256) / 2;
                if ((2 * n >= out.size() || out[2 * n] != expected) && wrong++ == 0)
                    first_wrong = n;
            }
            EXPECT_EQ(wrong, 0u) << "from stream frame " << first_wrong;
            EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
            audio_reset_all();
            backend::install(nullptr);
        }
    }
}
