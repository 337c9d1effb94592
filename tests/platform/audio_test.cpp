#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/bytes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace win;
using backend::AudioFormat;

namespace {

// A headless backend whose script only waits, so that waits with a deadline move its
// virtual clock there.
std::unique_ptr<backend::Backend> headless_backend(const std::string& wave_out) {
    std::vector<headless::Action> actions;
    std::string error;
    EXPECT_TRUE(headless::parse_script("wait 100000\n", &actions, &error)) << error;
    return headless::make_backend(std::move(actions), wave_out);
}

// A sine tone of `frames` frames in a format, the same value on every channel.
std::vector<uint8_t> tone(const AudioFormat& f, int frames) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        double v = std::sin(i * 2 * std::numbers::pi * 440 / f.rate);
        for (int c = 0; c < f.channels; ++c) {
            if (f.bits == 8) {
                out.push_back(static_cast<uint8_t>(128 + std::lround(v * 100)));
            } else {
                uint8_t b[2];
                put_le16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 20000))));
                out.insert(out.end(), b, b + 2);
            }
        }
    }
    return out;
}

} // namespace

TEST(HeadlessSound, QueuedSamplesAreWrittenToTheWaveOutput) {
    struct Case {
        AudioFormat format;
        int frames;
    } cases[] = {
        {{22050, 1, 16}, 300},
        {{44100, 2, 16}, 200},
        {{11025, 1, 8}, 51},  // an odd number of bytes: the data chunk is padded
    };
    std::string dir = test_support::temp_dir("headless-sound");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.rate << " Hz, " << c.format.channels << " channels, "
                                        << c.format.bits << " bits");
        std::string path = dir + "/out.wav";
        std::unique_ptr<backend::Backend> b = headless_backend(path);
        std::vector<uint8_t> samples = tone(c.format, c.frames);
        {
            std::unique_ptr<backend::AudioStream> s = b->open_audio(c.format);
            ASSERT_TRUE(s);
            // Two buffers, queued one after the other.
            size_t half = static_cast<size_t>(c.frames / 2 * c.format.frame_bytes());
            ASSERT_TRUE(s->queue(samples.data(), half));
            ASSERT_TRUE(s->queue(samples.data() + half, samples.size() - half));
        }
        b->finish(0);
        EXPECT_FALSE(headless::script_failed());

        std::string file = test_support::read_file(path);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
        uint32_t bytes = static_cast<uint32_t>(samples.size());
        uint32_t pad = bytes % 2;
        ASSERT_EQ(file.size(), 44 + bytes + pad);
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        EXPECT_EQ(get_le32(p + 4), 36 + bytes + pad);
        EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(get_le32(p + 16), 16u);
        EXPECT_EQ(get_le16(p + 20), 1);  // PCM
        EXPECT_EQ(get_le16(p + 22), c.format.channels);
        EXPECT_EQ(get_le32(p + 24), static_cast<uint32_t>(c.format.rate));
        EXPECT_EQ(get_le32(p + 28), static_cast<uint32_t>(c.format.rate * c.format.frame_bytes()));
        EXPECT_EQ(get_le16(p + 32), c.format.frame_bytes());
        EXPECT_EQ(get_le16(p + 34), c.format.bits);
        EXPECT_EQ(file.substr(36, 4), "data");
        EXPECT_EQ(get_le32(p + 40), bytes);
        EXPECT_EQ(std::vector<uint8_t>(p + 44, p + 44 + bytes), samples);
        if (c.format.bits == 16) {
            // The tone's peak, a quarter period of 440 Hz in.
            int peak = static_cast<int>(std::lround(c.format.rate / 440.0 / 4));
            EXPECT_NEAR(static_cast<int16_t>(get_le16(p + 44 + peak * c.format.frame_bytes())), 20000, 100);
        }
    }
}

TEST(HeadlessSound, SamplesCountAsPlayedAsTheVirtualClockPassesTheirTime) {
    std::unique_ptr<backend::Backend> b = headless_backend("");
    AudioFormat f{8000, 1, 16};
    std::unique_ptr<backend::AudioStream> s = b->open_audio(f);
    ASSERT_TRUE(s);
    std::vector<uint8_t> second = tone(f, 8000);
    ASSERT_TRUE(s->queue(second.data(), second.size()));
    EXPECT_EQ(s->played(), 0u);
    struct Step {
        uint32_t at;      // the virtual clock, ms
        uint64_t played;  // frames
    } steps[] = {{250, 2000}, {999, 7992}, {1000, 8000}, {1500, 8000}};
    for (const Step& st : steps) {
        ASSERT_TRUE(b->wait(st.at));
        ASSERT_EQ(b->now(), st.at);
        EXPECT_EQ(s->played(), st.played) << "at " << st.at << " ms";
    }
    // Frames queued after the stream ran dry play from the moment they are queued.
    ASSERT_TRUE(s->queue(second.data(), 1600));
    EXPECT_EQ(s->played(), 8000u);
    ASSERT_TRUE(b->wait(1550));
    EXPECT_EQ(s->played(), 8400u);
    ASSERT_TRUE(b->wait(1700));
    EXPECT_EQ(s->played(), 8800u);
}

TEST(HeadlessSound, AReplaceDropsWhatHasNotPlayedAndWhatReplacesItPlaysOnFromThere) {
    const std::string path = test_support::temp_dir("headless-replace") + "/out.wav";
    std::unique_ptr<backend::Backend> b = headless_backend(path);
    AudioFormat f{8000, 1, 16};
    {
        std::unique_ptr<backend::AudioStream> s = b->open_audio(f);
        ASSERT_TRUE(s);
        std::vector<uint8_t> second(16000, 0x11);
        ASSERT_TRUE(s->queue(second.data(), second.size()));
        ASSERT_TRUE(b->wait(250));
        EXPECT_EQ(s->played(), 2000u);
        // From a frame still to come: the frames before it stay.
        std::vector<uint8_t> next(800, 0x22), later(800, 0x33);
        s->replace(2400, next.data(), next.size());
        // From a frame that played: the 200 frames of it that played are left out.
        s->replace(1800, later.data(), later.size());
        ASSERT_TRUE(b->wait(300));
        EXPECT_EQ(s->played(), 2200u);
        // A stream that ran dry plays what replaces nothing at once.
        ASSERT_TRUE(b->wait(450));
        s->replace(s->played(), later.data(), later.size());
        ASSERT_TRUE(b->wait(500));
        EXPECT_EQ(s->played(), 2600u);
    }
    b->finish(0);
    const std::string file = test_support::read_file(path);
    ASSERT_EQ(file.size(), 44u + 2 * 4000);
    const std::string data = file.substr(44);
    EXPECT_EQ(data.substr(0, 4000), std::string(4000, '\x11'));
    EXPECT_EQ(data.substr(4000, 400), std::string(400, '\x33'));
    EXPECT_EQ(data.substr(4400, 2800), std::string(2800, '\0'));
    EXPECT_EQ(data.substr(7200), std::string(800, '\x33'));
}

TEST(HeadlessSound, RefusesWhatItCannotPlay) {
    std::unique_ptr<backend::Backend> b = headless_backend("");
    for (AudioFormat bad : {AudioFormat{0, 1, 16}, AudioFormat{22050, 3, 16}, AudioFormat{22050, 1, 12}})
        EXPECT_FALSE(b->open_audio(bad)) << bad.rate << " " << bad.channels << " " << bad.bits;
    AudioFormat f{22050, 2, 16};
    std::unique_ptr<backend::AudioStream> s = b->open_audio(f);
    ASSERT_TRUE(s);
    // One stream at a time.
    EXPECT_FALSE(b->open_audio(f));
    // Only whole frames.
    uint8_t frame[4] = {};
    EXPECT_FALSE(s->queue(frame, 3));
    EXPECT_TRUE(s->queue(frame, 4));
    s.reset();
    // The wave output keeps the format of its first stream.
    EXPECT_FALSE(b->open_audio(AudioFormat{11025, 1, 8}));
    EXPECT_TRUE(b->open_audio(f));
}

TEST(ManualBackend, HasNoSoundOutput) {
    EXPECT_FALSE(backend::current().open_audio(AudioFormat{22050, 1, 16}));
}
