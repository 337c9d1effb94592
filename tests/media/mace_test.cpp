#include "media/mace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class MaceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(mace_load_tables(), 0); }
    void TearDown() override {
        mace_release_tables();
        mace_set_table_finder(nullptr);
        mace_set_parallel_warm_up(192);
    }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

int code_of(uint8_t b, int k) { return k == 0 ? b & 7 : k == 1 ? (b >> 3) & 3 : b >> 5; }

// The decoded samples hold channel `channel`'s samples stepped one by one, and the other
// channels' places still 0xAA.
void expect_interleaved(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& stepped, int channels,
                        int channel) {
    for (size_t j = 0; j < decoded.size(); ++j) {
        const bool ours = j % channels == static_cast<size_t>(channel - 1);
        ASSERT_EQ(decoded[j], ours ? stepped[j / channels] : 0xAA) << j;
    }
}

// Decodes channel `channel` of a 3:1 block from `start` and checks it against its codes
// stepped one by one: the samples (the other channels' places left at 0xAA) and the
// state after them.
void expect_3to1_as_stepped(const std::vector<uint8_t>& in, int32_t packets, int channels, int channel,
                            Mace3State start) {
    Mace3State end{}, state = start;
    std::vector<uint8_t> decoded(6 * static_cast<size_t>(channels) * packets, 0xAA), stepped;
    mace_decode_3to1(in.data(), decoded.data(), packets, &start, &end, channels, channel);
    for (int32_t k = 0; k < packets; ++k)
        for (size_t b = 0; b < 2; ++b)
            for (int part = 0; part < 3; ++part)
                stepped.push_back(
                    mace_step_3to1(&state, code_of(in[(k * channels + channel - 1) * 2 + b], part), part == 1));
    ASSERT_EQ(end.index, state.index);
    ASSERT_EQ(end.level, state.level);
    expect_interleaved(decoded, stepped, channels, channel);
}

// The same for a 6:1 block of `count` bytes per channel.
void expect_6to1_as_stepped(const std::vector<uint8_t>& in, int32_t count, int channels, int channel,
                            Mace6State start) {
    Mace6State end{}, state = start;
    std::vector<uint8_t> decoded(6 * static_cast<size_t>(channels) * count, 0xAA), stepped;
    mace_decode_6to1(in.data(), decoded.data(), count, &start, &end, channels, channel);
    for (int32_t k = 0; k < count; ++k)
        for (int part = 0; part < 3; ++part) {
            uint8_t two[2];
            mace_step_6to1(&state, code_of(in[k * channels + channel - 1], part), part == 1, two);
            stepped.insert(stepped.end(), two, two + 2);
        }
    ASSERT_EQ(std::memcmp(&end, &state, sizeof end), 0);
    expect_interleaved(decoded, stepped, channels, channel);
}

// The random numbers of the random cases: the same from the same seed on every run.
struct Random {
    uint32_t seed;
    uint32_t next() {
        seed = seed * 1664525 + 1013904223;
        return seed >> 8;
    }
};

} // namespace

TEST_F(MaceTest, AZeroPacketFromAZeroStateGivesSixSilentSamples) {
    const uint8_t packet[2] = {0, 0};
    uint8_t out[6] = {};
    mace_decode_3to1(packet, out, 1, nullptr, nullptr, 1, 1);
    for (uint8_t b : out) EXPECT_EQ(b, 128);
    uint8_t six[6] = {};
    const uint8_t zero = 0;
    mace_decode_6to1(&zero, six, 1, nullptr, nullptr, 1, 1);
    for (uint8_t b : six) EXPECT_EQ(b, 128);
}

TEST_F(MaceTest, ALevelThatWouldOverflowNegativeSaturatesAtMinus32767) {
    // Code 7 has a negative level: from -32750 the sum passes -32768 and is held at
    // -32767, whose level decays to -32767 - (-32767 >> 3).
    Mace3State state{0, -32750};
    EXPECT_EQ(mace_step_3to1(&state, 7, false), 0);
    EXPECT_EQ(state.level, -32767 + 4096);
}

TEST_F(MaceTest, StateCarriedBetweenCallsDecodesAsOneCall) {
    const std::vector<uint8_t> in = pattern(2 * 40);
    std::vector<uint8_t> whole(6 * 40), parts(6 * 40);
    mace_decode_3to1(in.data(), whole.data(), 40, nullptr, nullptr, 1, 1);
    Mace3State mid{};
    mace_decode_3to1(in.data(), parts.data(), 17, nullptr, &mid, 1, 1);
    mace_decode_3to1(in.data() + 2 * 17, parts.data() + 6 * 17, 23, &mid, nullptr, 1, 1);
    EXPECT_EQ(whole, parts);

    std::vector<uint8_t> whole6(6 * 40), parts6(6 * 40);
    mace_decode_6to1(in.data(), whole6.data(), 40, nullptr, nullptr, 1, 1);
    Mace6State mid6{};
    mace_decode_6to1(in.data(), parts6.data(), 9, nullptr, &mid6, 1, 1);
    mace_decode_6to1(in.data() + 9, parts6.data() + 6 * 9, 31, &mid6, nullptr, 1, 1);
    EXPECT_EQ(whole6, parts6);
}

TEST_F(MaceTest, ChannelsAreInterleavedInTheInputAndSampleBySampleInTheOutput) {
    struct Case {
        bool six;
        int channels;
        int32_t count;  // packets (3:1) or bytes (6:1) per channel
    };
    for (const Case c : {Case{true, 5, 4}, Case{true, 2, 10}, Case{false, 3, 5}}) {
        SCOPED_TRACE(testing::Message() << (c.six ? "6:1 " : "3:1 ") << c.channels << " channels");
        const size_t per = c.six ? 1 : 2;
        const std::vector<uint8_t> in = pattern(per * c.channels * c.count);
        std::vector<uint8_t> out(6 * c.channels * c.count, 0xAA);
        for (int ch = 1; ch <= c.channels; ++ch) {
            // The channel alone: its bytes gathered into one stream decode to the same samples.
            std::vector<uint8_t> own;
            for (int32_t k = 0; k < c.count; ++k)
                for (size_t b = 0; b < per; ++b) own.push_back(in[(ch - 1) * per + k * per * c.channels + b]);
            std::vector<uint8_t> alone(6 * c.count);
            if (c.six) {
                mace_decode_6to1(in.data(), out.data(), c.count, nullptr, nullptr, c.channels, ch);
                mace_decode_6to1(own.data(), alone.data(), c.count, nullptr, nullptr, 1, 1);
            } else {
                mace_decode_3to1(in.data(), out.data(), c.count, nullptr, nullptr, c.channels, ch);
                mace_decode_3to1(own.data(), alone.data(), c.count, nullptr, nullptr, 1, 1);
            }
            for (int32_t j = 0; j < 6 * c.count; ++j) ASSERT_EQ(out[(ch - 1) + j * c.channels], alone[j]) << j;
            // The channels after it are not written yet.
            for (size_t i = ch; i < out.size(); i += c.channels)
                for (int later = 0; later < c.channels - ch && i + later < out.size(); ++later)
                    ASSERT_EQ(out[i + later], 0xAA) << i + later;
        }
    }
}

TEST_F(MaceTest, ACountOfZeroOrBelowWritesNothing) {
    const uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[12];
    std::memset(out, 0x55, sizeof out);
    mace_decode_3to1(in, out, 0, nullptr, nullptr, 1, 1);
    mace_decode_6to1(in, out, -1, nullptr, nullptr, 1, 1);
    for (uint8_t b : out) EXPECT_EQ(b, 0x55);
}

TEST_F(MaceTest, AMissingTableFailsTheLoadWith5000) {
    mace_release_tables();
    mace_set_table_finder([](int id, uint32_t* size) -> const uint8_t* {
        static const uint8_t bytes[2048] = {};
        *size = sizeof bytes;
        return id == 3 ? nullptr : bytes;
    });
    EXPECT_EQ(mace_load_tables(), MACE_ERR_MISSING);
    EXPECT_FALSE(mace_tables_loaded());
    mace_set_table_finder(nullptr);
    EXPECT_EQ(mace_load_tables(), 0);
}

TEST_F(MaceTest, DecodingABlockEqualsSteppingThroughItsCodes) {
    // From rest and from the edges: a step index about to leave 0-32767 (either way), a
    // negative one, levels and factors at their limits.
    const Mace3State states3[] = {{0, 0}, {32700, 0}, {-200, 1000}, {5000, 32767}, {100, -32768}};
    const Mace6State states6[] = {
        {0, 0, 0, 0, 0, 0}, {-30000, 30000, 32700, 32000, 32767, 0}, {1200, -1300, -40, -32768, -32768, 0}};
    std::vector<uint8_t> in(300);
    uint32_t seed = 12345;
    for (uint8_t& b : in) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const auto n = static_cast<int32_t>(in.size());
    for (const Mace3State& start : states3) {
        SCOPED_TRACE(testing::Message() << "3:1 from " << start.index << ", " << start.level);
        expect_3to1_as_stepped(in, n / 2, 1, 1, start);
    }
    for (const Mace6State& start : states6) {
        SCOPED_TRACE(testing::Message() << "6:1 from " << start.index << ", " << start.level);
        expect_6to1_as_stepped(in, n, 1, 1, start);
    }
}

TEST_F(MaceTest, RandomBlocksOfEveryChannelCountDecodeAsSteppingThroughTheirCodes) {
    // Random bytes, lengths and starting states (step indexes and levels anywhere in 16
    // bits, so that the rare corrections are taken too), channels 1-16, each channel of
    // a block against its codes stepped one by one.
    Random random{2024};
    auto any16 = [&random] { return static_cast<int16_t>(random.next() & 0xFFFF); };
    for (int block = 0; block < 4000; ++block) {
        const bool six = block % 2 == 1;
        const int channels = 1 + (block / 2) % 16;
        const int channel = 1 + static_cast<int>(random.next() % static_cast<uint32_t>(channels));
        const auto count = static_cast<int32_t>(1 + random.next() % 200);  // packets (3:1) or bytes (6:1)
        const size_t per = six ? 1 : 2;
        std::vector<uint8_t> in(per * channels * count);
        for (uint8_t& b : in) b = static_cast<uint8_t>(random.next());
        const bool from_rest = random.next() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "block " << block << (six ? " 6:1, " : " 3:1, ") << channels
                                        << " channels, channel " << channel << ", count " << count);
        if (six) {
            Mace6State start{};
            if (!from_rest) start = {any16(), any16(), any16(), any16(), any16(), 0};
            expect_6to1_as_stepped(in, count, channels, channel, start);
        } else {
            Mace3State start{};
            if (!from_rest) start = {any16(), any16()};
            expect_3to1_as_stepped(in, count, channels, channel, start);
        }
        if (HasFatalFailure()) return;
    }
}

TEST_F(MaceTest, LongBlocksDecodeAsSteppingWhetherOrNotTheParallelPartsAgree) {
    // Blocks long enough for the parallel 3:1 decoder, over several runs of it, with its
    // lanes warmed up as in play (their parts kept) and not or hardly at all (their parts
    // decoded again serially), from rest and from random states.
    Random random{77};
    for (const int32_t warm_up : {192, 0, 50}) {
        mace_set_parallel_warm_up(warm_up);
        for (const int channels : {1, 2, 3, 16}) {
            const int channel = 1 + static_cast<int>(random.next() % static_cast<uint32_t>(channels));
            const auto packets = static_cast<int32_t>(2048 + random.next() % 20000);
            SCOPED_TRACE(testing::Message() << "warm-up " << warm_up << ", " << channels << " channels, channel "
                                            << channel << ", " << packets << " packets");
            std::vector<uint8_t> in(2 * static_cast<size_t>(channels) * packets);
            // A slowly changing signal's codes, so that the states stay apart for a while.
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<uint8_t>((random.next() % 4 == 0) ? random.next() : (i / 512) * 37);
            const Mace3State start = warm_up == 50 ? Mace3State{static_cast<int16_t>(random.next() % 4000), -20000}
                                                   : Mace3State{0, 0};
            expect_3to1_as_stepped(in, packets, channels, channel, start);
            if (HasFatalFailure()) return;
        }
    }
}
