// The sound of a Sound icon:
//   "sound": {"wav": FILE | "tone": {"hz": 440, "ms": 500, "rate": 22050, "bits": 16, "channels": 1},
//             "encoding": "pcm" | "mace3" | "mace6", "rate_code": 0-6, "segment": 16384}
// A WAV file holds PCM samples of 8 or 16 bits; a tone is a sine wave at half the full
// scale. MACE encodes 8-bit samples: each code is chosen as the one whose decoded value
// is nearest the sample, through the player's own decoder steps. The sound is written as
// its header record (version 3) and data records of `segment` bytes, named by the icon's
// chunk list (item 35).
#include "builder/describe.h"
#include "builder/piece.h"

#include "base/bytes.h"
#include "media/mace.h"
#include "media/snd.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace builder {

using json = nlohmann::json;

namespace {

// Samples as read: frames of interleaved channels, 8-bit unsigned or 16-bit signed
// little-endian bytes.
struct Samples {
    // These values stand for a tone whose description leaves out rate, channels or bits; read_wav
    // overwrites all three from the format chunk before it returns.
    int rate = 22050;
    int channels = 1;
    int bits = 16;
    std::vector<uint8_t> bytes;
};

uint32_t le32(const uint8_t* p) { return get_le32(p); }
uint16_t le16(const uint8_t* p) { return get_le16(p); }

// Walks the chunks one after another and picks out the format and the data, in whichever order
// they come; other chunks are stepped over, and a repeated one replaces the earlier. The bounds
// come from the bytes actually read, not from the size field in the RIFF header.
Samples read_wav(const std::string& path, const std::string& where) {
    std::ifstream f(path, std::ios::binary);
    if (!f) describe_fail(where, "cannot read " + path);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        describe_fail(where, path + " is not a WAV file");
    Samples s;
    bool format = false, data = false;
    // The condition leaves room for a chunk's name and size, so a tail of fewer than 8 bytes is
    // ignored.
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = le32(d.data() + at + 4);
        const size_t body = at + 8;
        // Comparing with what remains avoids adding a size from the file to an offset; the loop
        // condition keeps the subtraction from going below zero.
        if (size > d.size() - body) describe_fail(where, path + ": a chunk runs past the end of the file");
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0) {
            // The last field read below is the two bytes at 14, so 16 bytes are the least that can
            // be read here.
            if (size < 16) describe_fail(where, path + ": the format chunk is too short");
            if (le16(d.data() + body) != 1) describe_fail(where, path + ": only PCM samples are read");
            s.channels = le16(d.data() + body + 2);
            // A rate with the top bit set turns negative here and is then refused by the range
            // check after the loop.
            s.rate = static_cast<int>(le32(d.data() + body + 4));
            s.bits = le16(d.data() + body + 14);
            format = true;
        } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
            s.bytes.assign(d.begin() + static_cast<long>(body), d.begin() + static_cast<long>(body + size));
            data = true;
        }
        // RIFF pads a chunk of odd length with one byte that its size does not count: a size of 5
        // moves on by 6.
        at = body + size + (size & 1);
    }
    if (!format || !data) describe_fail(where, path + ": a format and a data chunk are needed");
    if (s.bits != 8 && s.bits != 16) describe_fail(where, path + ": samples of 8 or 16 bits are read");
    if (s.channels < 1 || s.channels > 16) describe_fail(where, path + ": 1 to 16 channels are read");
    if (s.rate < 1000 || s.rate > 192000) describe_fail(where, path + ": a rate of 1000 to 192000 Hz is read");
    // Drops an incomplete last frame: in 16-bit stereo a frame is 4 bytes, so 10 bytes become 8.
    // The checks on bits and channels must come first, since they keep the divisor from being
    // zero.
    s.bytes.resize(s.bytes.size() - s.bytes.size() % static_cast<size_t>(s.channels * s.bits / 8));
    return s;
}

Samples make_tone(const json& v, const std::string& where) {
    describe_keys(v, where, {"hz", "ms", "rate", "bits", "channels"});
    Samples s;
    const double hz = v.contains("hz") ? describe_number(v["hz"], where + ".hz", 1, 20000) : 440;
    const uint32_t ms = v.contains("ms") ? describe_number(v["ms"], where + ".ms", 1, 600000) : 500;
    if (v.contains("rate")) s.rate = static_cast<int>(describe_number(v["rate"], where + ".rate", 1000, 192000));
    if (v.contains("bits")) s.bits = static_cast<int>(describe_number(v["bits"], where + ".bits", 8, 16));
    // The range above also lets 9 to 15 through, so the two usable widths are checked by
    // themselves.
    if (s.bits != 8 && s.bits != 16) describe_fail(where + ".bits", "8 or 16");
    if (v.contains("channels")) s.channels = static_cast<int>(describe_number(v["channels"], where + ".channels", 1, 16));
    // The product needs 64 bits: 192000 Hz for 600000 ms is 115200000000 before the division. The
    // defaults give 22050 * 500 / 1000 = 11025 frames, and the lowest rate and length still give
    // one.
    const uint64_t frames = static_cast<uint64_t>(s.rate) * ms / 1000;
    for (uint64_t n = 0; n < frames; ++n) {
        // The wave stays within -0.5 to 0.5, so neither width below can overflow, and each channel
        // gets the same value.
        const double x = 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(n) / s.rate);
        for (int c = 0; c < s.channels; ++c) {
            if (s.bits == 8) {
                // Samples of 8 bits are unsigned with silence at 128, so this wave moves between
                // about 64 and 192.
                s.bytes.push_back(static_cast<uint8_t>(std::lround(128 + 127 * x)));
            } else {
                const int16_t v16 = static_cast<int16_t>(std::lround(32767 * x));
                // Low byte first, the order in which a WAV file holds its samples, so
                // channels_8bit reads both sources alike.
                s.bytes.push_back(static_cast<uint8_t>(v16));
                s.bytes.push_back(static_cast<uint8_t>(v16 >> 8));
            }
        }
    }
    return s;
}

// The samples as 8-bit unsigned values, channel by channel.
std::vector<std::vector<uint8_t>> channels_8bit(const Samples& s) {
    // All channels come out equally long, because only whole frames are taken; the encoders rely
    // on this when they size their output by the first channel.
    std::vector<std::vector<uint8_t>> out(static_cast<size_t>(s.channels));
    const size_t width = static_cast<size_t>(s.bits / 8);
    for (size_t at = 0; at + width * static_cast<size_t>(s.channels) <= s.bytes.size(); at += width * s.channels)
        for (int c = 0; c < s.channels; ++c) {
            const uint8_t* p = s.bytes.data() + at + width * static_cast<size_t>(c);
            // A 16-bit sample keeps its high byte and moves from signed to unsigned: -32768
            // becomes 0, 0 becomes 128 and 32767 becomes 255.
            out[static_cast<size_t>(c)].push_back(width == 1 ? p[0] : static_cast<uint8_t>((static_cast<int16_t>(le16(p)) >> 8) + 128));
        }
    return out;
}

int distance(uint8_t a, uint8_t b) { return a > b ? a - b : b - a; }

// MACE 3:1: each packet of 2 bytes per channel carries 6 samples.
std::vector<uint8_t> encode_mace3(const std::vector<std::vector<uint8_t>>& ch) {
    // Rounds up to whole packets, so 7 samples take 2 packets and the missing 5 are encoded as
    // silence.
    const size_t n = ch.size(), packets = (ch[0].size() + 5) / 6;
    std::vector<uint8_t> out(packets * 2 * n, 0);
    for (size_t c = 0; c < n; ++c) {
        // Each channel is encoded from a fresh state that runs through all its packets, as every
        // decoded value depends on the codes before it.
        Mace3State state{};
        size_t j = 0;
        for (size_t k = 0; k < packets; ++k)
            for (int b = 0; b < 2; ++b) {
                uint8_t byte = 0;
                // A byte holds three codes of 3, 2 and 3 bits, so the middle one has 4 choices and
                // the outer ones 8.
                for (int part = 0; part < 3; ++part) {
                    const bool two = part == 1;
                    const uint8_t target = j < ch[c].size() ? ch[c][j] : 128;
                    ++j;
                    // The starting error is above any real one (at most 255), so code 0 is always
                    // taken first and best_state is always filled. On a tie the lower code stays.
                    int best = 0, best_error = 1 << 30;
                    Mace3State best_state{};
                    for (int code = 0; code < (two ? 4 : 8); ++code) {
                        // Every code is tried on a copy, since a step changes the state and a
                        // rejected code must leave no trace.
                        Mace3State trial = state;
                        const int e = distance(mace_step_3to1(&trial, code, two), target);
                        if (e < best_error) best = code, best_error = e, best_state = trial;
                    }
                    // The choice is final: later samples build on this state and earlier codes are
                    // not tried again.
                    state = best_state;
                    // Codes 5, 2 and 6 pack as 5 + (2 << 3) + (6 << 5) = 213.
                    byte = static_cast<uint8_t>(byte | (best << (part == 0 ? 0 : part == 1 ? 3 : 5)));
                }
                // Packets of the channels alternate: in stereo, the second packet of the second
                // channel starts at 1 * 4 + 2 = 6.
                out[k * 2 * n + c * 2 + static_cast<size_t>(b)] = byte;
            }
    }
    return out;
}

// MACE 6:1: each byte per channel carries 6 samples, two per code.
std::vector<uint8_t> encode_mace6(const std::vector<std::vector<uint8_t>>& ch) {
    const size_t n = ch.size(), count = (ch[0].size() + 5) / 6;
    std::vector<uint8_t> out(count * n, 0);
    for (size_t c = 0; c < n; ++c) {
        Mace6State state{};
        size_t j = 0;
        for (size_t k = 0; k < count; ++k) {
            uint8_t byte = 0;
            for (int part = 0; part < 3; ++part) {
                const bool two = part == 1;
                // Each of the two targets falls back to silence by itself, as the samples can end
                // between them.
                const uint8_t t0 = j < ch[c].size() ? ch[c][j] : 128, t1 = j + 1 < ch[c].size() ? ch[c][j + 1] : 128;
                j += 2;
                int best = 0, best_error = 1 << 30;
                Mace6State best_state{};
                for (int code = 0; code < (two ? 4 : 8); ++code) {
                    Mace6State trial = state;
                    uint8_t got[2];
                    mace_step_6to1(&trial, code, two, got);
                    // One code yields two samples, so the code with the smallest sum of both
                    // errors wins, even if another fits one of them better.
                    const int e = distance(got[0], t0) + distance(got[1], t1);
                    if (e < best_error) best = code, best_error = e, best_state = trial;
                }
                state = best_state;
                byte = static_cast<uint8_t>(byte | (best << (part == 0 ? 0 : part == 1 ? 3 : 5)));
            }
            out[k * n + c] = byte;
        }
    }
    return out;
}

} // namespace

void describe_sound(const json& v, const std::string& where, const std::string& folder, Icon* icon) {
    describe_keys(v, where, {"wav", "tone", "encoding", "rate_code", "segment"});
    // The two tests are equal when both keys are given or both are missing, and either case is
    // refused.
    if (v.contains("wav") == v.contains("tone")) describe_fail(where, "a sound has a wav file or a tone");
    Samples s;
    if (v.contains("wav")) {
        s = read_wav(describe_path(folder, describe_text(v["wav"], where + ".wav")), where + ".wav");
    } else {
        s = make_tone(v["tone"], where + ".tone");
    }
    // A WAV file gets here with nothing when its data chunk is shorter than one frame.
    if (s.bytes.empty()) describe_fail(where, "the sound has no samples");
    int compression = SND_COMPRESSION_NONE;
    if (v.contains("encoding")) {
        const std::string e = describe_text(v["encoding"], where + ".encoding");
        if (e == "mace3") compression = SND_COMPRESSION_MACE3;
        else if (e == "mace6") compression = SND_COMPRESSION_MACE6;
        else if (e != "pcm") describe_fail(where + ".encoding", "\"pcm\", \"mace3\" or \"mace6\"");
    }
    const int rate_code = v.contains("rate_code") ? static_cast<int>(describe_number(v["rate_code"], where + ".rate_code", 0, 6)) : 0;
    // The lower limit of 1 matters: the loop that cuts the data steps by this amount and would not
    // advance by 0.
    const int32_t segment = v.contains("segment") ? static_cast<int32_t>(describe_number(v["segment"], where + ".segment", 1, 65000)) : 16384;
    std::vector<uint8_t> data = s.bytes;
    int played_bits = s.bits;
    if (compression != SND_COMPRESSION_NONE) {
        if (mace_load_tables() != 0) describe_fail(where, "the MACE tables cannot be loaded");
        const auto channels = channels_8bit(s);
        data = compression == SND_COMPRESSION_MACE3 ? encode_mace3(channels) : encode_mace6(channels);
        // MACE sound is described by its decoded width, so a 16-bit source is also recorded as 8
        // bits once encoded.
        played_bits = 8;
    }
    std::vector<uint8_t> header(SND_HEADER_SIZE, 0);
    put_le16(header.data() + SND_HDR_VERSION, 3);
    put_le32(header.data() + SND_HDR_SEGMENT, static_cast<uint32_t>(segment));
    // Counts the bytes as stored, after encoding, which is also what the data records add up to.
    put_le32(header.data() + SND_HDR_TOTAL, static_cast<uint32_t>(data.size()));
    header[SND_HDR_ENCODING] = compression == SND_COMPRESSION_NONE ? 1 : 3;
    header[SND_HDR_COMPRESSION] = static_cast<uint8_t>(compression);
    header[SND_HDR_CHANNELS] = static_cast<uint8_t>(s.channels);
    header[SND_HDR_ALIGN_BITS] = static_cast<uint8_t>(played_bits);
    header[SND_HDR_BITS] = static_cast<uint8_t>(played_bits);
    header[SND_HDR_RATE_CODE] = static_cast<uint8_t>(rate_code);
    const double rate = s.rate;
    std::memcpy(header.data() + SND_HDR_RATE, &rate, sizeof rate);
    // This is the rate of the decoded sound: 22050 Hz mono gives 44100 at 16 bits and 22050 when
    // MACE encoded.
    put_le32(header.data() + SND_HDR_AVG_BYTES, static_cast<uint32_t>(s.rate * s.channels * played_bits / 8));
    icon->chunk_records.clear();
    icon->chunk_records.push_back(header);
    // The last record holds what is left: 40000 bytes at 16384 make records of 16384, 16384 and
    // 7232.
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(segment))
        icon->chunk_records.emplace_back(data.begin() + static_cast<long>(at),
                                         data.begin() + static_cast<long>(std::min(data.size(), at + static_cast<size_t>(segment))));
}

} // namespace builder
