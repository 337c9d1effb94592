// MACE decoding against libavcodec's MACE decoders: 1 MB of MACE 3:1 and of MACE 6:1
// data, mono and stereo, in packets of 16,384 bytes (the sound output's scratch block),
// decoded by ours (each channel in turn, its state carried from packet to packet) and by
// libavcodec. Before timing, each case checks that both give the same samples from the
// same codes: ours are the high bytes of libavcodec's 16-bit samples, offset by 128
// (target: ours at most as slow as libavcodec).
#include "media/mace.h"

#include "ratio.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t INPUT = 1 << 20;
constexpr size_t PACKET = 16384;

struct Case {
    const char* name;
    bool six;
    int channels;
};
constexpr Case CASES[] = {
    {"mace3 mono", false, 1}, {"mace3 stereo", false, 2}, {"mace6 mono", true, 1}, {"mace6 stereo", true, 2}};

const std::vector<uint8_t>& input() {
    static std::vector<uint8_t> v = [] {
        std::vector<uint8_t> bytes(INPUT);
        uint32_t x = 0x2545F491u;
        for (uint8_t& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x >> 24);
        }
        return bytes;
    }();
    return v;
}

// Ours: every packet, channel by channel, continuing each channel's state.
void decode_ours(const Case& c, std::vector<uint8_t>* out) {
    const std::vector<uint8_t>& in = input();
    const size_t expansion = c.six ? 6 : 3;
    out->resize(INPUT * expansion);
    Mace3State s3[2] = {};
    Mace6State s6[2] = {};
    for (size_t at = 0; at < INPUT; at += PACKET) {
        uint8_t* o = out->data() + at * expansion;
        for (int ch = 1; ch <= c.channels; ++ch) {
            if (c.six)
                mace_decode_6to1(in.data() + at, o, static_cast<int32_t>(PACKET / c.channels), &s6[ch - 1], &s6[ch - 1],
                                 c.channels, ch);
            else
                mace_decode_3to1(in.data() + at, o, static_cast<int32_t>(PACKET / c.channels / 2), &s3[ch - 1],
                                 &s3[ch - 1], c.channels, ch);
        }
    }
}

// The same codes for libavcodec: its MACE 6:1 decoder takes a byte's three codes from
// the top bits down (bits 5-7, 3-4, 0-2), where ours take them from bit 0 up, so each
// byte's outer codes trade places; its MACE 3:1 decoder takes them in our order.
const std::vector<uint8_t>& peer_input(const Case& c) {
    static const std::vector<uint8_t> swapped = [] {
        std::vector<uint8_t> bytes = input();
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(((b & 7) << 5) | (b & 0x18) | (b >> 5));
        return bytes;
    }();
    return c.six ? swapped : input();
}

// libavcodec's decoder for a case, opened afresh.
struct Peer {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    const std::vector<uint8_t>& in;
    explicit Peer(const Case& c) : in(peer_input(c)) {
        const AVCodec* decoder = avcodec_find_decoder(c.six ? AV_CODEC_ID_MACE6 : AV_CODEC_ID_MACE3);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!codec) return;
        av_channel_layout_default(&codec->ch_layout, c.channels);
        codec->sample_rate = 22050;
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~Peer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    // Decodes every packet; `each` sees every frame. False when the decoder fails.
    template <class F> bool decode(F each) {
        for (size_t at = 0; at < INPUT; at += PACKET) {
            packet->data = const_cast<uint8_t*>(in.data() + at);
            packet->size = static_cast<int>(PACKET);
            if (avcodec_send_packet(codec, packet) < 0) return false;
            while (avcodec_receive_frame(codec, frame) == 0) each(frame);
        }
        return true;
    }
};

// The first sample where ours and libavcodec's differ, as text; empty when all agree.
std::string compare(const Case& c) {
    std::vector<uint8_t> ours;
    decode_ours(c, &ours);
    Peer peer(c);
    if (!peer.codec) return "libavcodec has no such decoder";
    size_t at = 0;
    std::string difference;
    const bool decoded = peer.decode([&](const AVFrame* f) {
        for (int j = 0; j < f->nb_samples && difference.empty(); ++j, ++at)
            for (int ch = 0; ch < c.channels; ++ch) {
                const int16_t s = reinterpret_cast<const int16_t*>(f->extended_data[ch])[j];
                const uint8_t expected = static_cast<uint8_t>((s >> 8) + 128);
                const size_t i = at * static_cast<size_t>(c.channels) + static_cast<size_t>(ch);
                if (i >= ours.size() || ours[i] != expected) {
                    difference = "sample " + std::to_string(at) + " of channel " + std::to_string(ch + 1);
                    break;
                }
            }
    });
    if (!decoded) return "libavcodec refused a packet";
    if (difference.empty() && at * static_cast<size_t>(c.channels) != ours.size())
        difference = "libavcodec gave " + std::to_string(at) + " samples a channel";
    return difference;
}

void ours(benchmark::State& state, const Case& c) {
    mace_load_tables();
    const std::string difference = compare(c);
    if (!difference.empty()) {
        state.SkipWithError(("the decoders differ at " + difference).c_str());
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        decode_ours(c, &out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * INPUT));
}

void libavcodec(benchmark::State& state, const Case& c) {
    Peer peer(c);
    if (!peer.codec) {
        state.SkipWithError("libavcodec has no such decoder");
        return;
    }
    for (auto _ : state) {
        int64_t samples = 0;
        peer.decode([&](const AVFrame* f) { samples += f->nb_samples; });
        benchmark::DoNotOptimize(samples);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * INPUT));
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark((std::string(c.name) + "/std").c_str(), libavcodec, c)->Repetitions(5);
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), ours, c)->Repetitions(5);
    }
    return bench_ratio::run(argc, argv, 1.0, "libavcodec");
}
