#include "platform/mm/mm.h"

#include "platform/backend/backend.h"
#include "platform/handles.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"
#include "platform/user/user.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace win {

DWORD timeGetTime() { return GetTickCount(); }

namespace {

// Frames queued to the stream ahead of what it played. A voice that has played all its
// blocks holds the mix at its end, so that the block it writes next follows without a gap,
// until the stream holds less than the low mark (or than two of the stream's periods,
// which the device takes one at a time): then the others play on and the voice that ran
// dry is silent (it underran). Two periods, so that a program kept from running while
// the device takes one (a loaded machine, a process held by its processor quota) finds
// the next still queued: the device plays on with no gap in the sound. Only a service
// entered from the clock or the message queue decides that a voice ran dry: while the
// program calls the wave-output functions it is writing blocks, and the next may be on
// its way.
constexpr uint64_t LEAD_FRAMES = AUDIO_MIX_RATE / 10;
constexpr uint64_t LOW_FRAMES = LEAD_FRAMES * 3 / 4;
constexpr size_t MIX_CHUNK = 1024;

// A written block and the stream frame at which its last sample plays.
struct Mixed {
    WAVEHDR* header;
    uint64_t end;
};

struct Voice;

// Sample values that a vector grown without a value leaves as they are rather than
// zeroing: the mixer writes every one of them right after it grows.
template <class T> struct Unfilled : std::allocator<T> {
    template <class U> struct rebind {
        using other = Unfilled<U>;
    };
    template <class U> void construct(U* at) { ::new (static_cast<void*>(at)) U; }
    template <class U, class V> void construct(U* at, V&& value) { ::new (static_cast<void*>(at)) U(std::forward<V>(value)); }
};
using Samples = std::vector<int32_t, Unfilled<int32_t>>;

// Mixes the frames of one written block into the stream, from the voice's phase on, as
// long as the source frame lies in the block: `after` is the source frame that follows
// the block's last one. Answers the stream frames mixed, at most `frames`.
using Run = size_t (*)(Voice& v, const uint8_t* data, size_t count, const uint8_t* after, int32_t* sum,
                       int32_t* share, size_t frames);

struct Voice {
    WAVEFORMATEX format{};
    int frame_bytes = 0;
    Run run = nullptr;
    DWORD rate = 0x10000;
    // Source frames advanced per output frame, 32.32 fixed point.
    uint64_t step = 0;
    // Blocks written and not yet mixed to their end, with the frames they hold; the
    // position in the first, 32.32.
    std::deque<WAVEHDR*> pending;
    uint64_t pending_frames = 0;
    uint64_t phase = 0;
    std::vector<Mixed> mixed;
    // What the voice added to the stream frames not yet played (left, right interleaved),
    // from stream frame `recent_first` on, starting at `recent[recent_head]`, so that a
    // reset can take it back out; frames after the last one kept had nothing of it. And
    // the stream frame after the last one it sounded in.
    Samples recent;
    size_t recent_head = 0;
    uint64_t recent_first = 0;
    uint64_t sounding_until = 0;
    // The voice ran dry: the frames after its last written one hold that one, rather than
    // waiting for the next block to blend with its first.
    bool drained = false;
    // Blocks were written to the voice while nothing of it was left to play: it starts at
    // the first frame the stream has not played yet, mixed into the frames queued ahead.
    bool starting = false;

    uint64_t recent_frames() const { return (recent.size() - recent_head) / 2; }
};

struct Mixer {
    bool no_device = false;
    bool fixed_rate = false;
    bool servicing = false;
    // The service under way was entered from the clock or the message queue.
    bool may_drain = false;
    bool open = false;
    std::unique_ptr<backend::AudioStream> stream;
    // Without a stream (a backend with no sound output) the frames play on the clock from
    // the moment the first voice opened.
    uint32_t clock_start = 0;
    uint64_t queued = 0;
    Samples sum;
    std::vector<int16_t> chunk;
};

Mixer mixer;

// The beep: 120 ms of 880 Hz at 22,050 Hz, fading in and out; its voice closes when it
// has played.
struct Beep {
    HWAVEOUT voice = nullptr;
    WAVEHDR header{};
    std::vector<int16_t> samples;
};
Beep beep;

HandleTable<Voice>& voices() {
    static HandleTable<Voice> table(HandleKind::wave_out);
    return table;
}

Voice* voice_of(HWAVEOUT h) { return h ? voices().get(h) : nullptr; }

size_t voice_count() { return voices().count(); }

void set_step(Voice* v) {
    const long double per_frame = static_cast<long double>(v->format.nSamplesPerSec) * v->rate / 65536.0L / AUDIO_MIX_RATE;
    v->step = std::max<uint64_t>(1, static_cast<uint64_t>(per_frame * 4294967296.0L));
}

template <int Bits> int32_t sample_at(const uint8_t* frame, int channel) {
    if constexpr (Bits == 8) return (static_cast<int32_t>(frame[channel]) - 128) * 256;
    else return static_cast<int16_t>(frame[2 * channel] | (frame[2 * channel + 1] << 8));
}

// One stream frame, left and right, between source frames `a` and `b` at the fraction
// (16 bits) of the way: a mono voice sounds on both sides; of more channels the even ones
// go left and the odd ones right. `Channels` 0 stands for any count, given as `channels`.
template <int Bits, int Channels>
void frame_sides(const uint8_t* a, const uint8_t* b, int64_t fraction, int channels, int32_t* sides) {
    const int n = Channels ? Channels : channels;
    sides[0] = sides[1] = 0;
    for (int c = 0; c < n; ++c) {
        const int64_t x = sample_at<Bits>(a, c);
        const int64_t y = fraction ? sample_at<Bits>(b, c) : x;
        const int32_t s = static_cast<int32_t>(x + (((y - x) * fraction) >> 16));
        if (n == 1) sides[0] = sides[1] = s;
        else sides[c % 2] += s;
    }
}

template <int Bits, int Channels>
size_t run_block(Voice& v, const uint8_t* data, size_t count, const uint8_t* after, int32_t* sum, int32_t* share,
                 size_t frames) {
    const size_t frame_bytes = static_cast<size_t>(v.frame_bytes);
    const int channels = v.format.nChannels;
    const uint64_t step = v.step;
    uint64_t phase = v.phase;
    size_t f = 0;
    for (; f < frames; ++f) {
        const size_t i = static_cast<size_t>(phase >> 32);
        if (i >= count) break;
        const uint8_t* a = data + i * frame_bytes;
        const uint8_t* b = i + 1 < count ? a + frame_bytes : after;
        int32_t sides[2];
        frame_sides<Bits, Channels>(a, b, static_cast<int64_t>((phase >> 16) & 0xFFFF), channels, sides);
        sum[2 * f] += sides[0];
        sum[2 * f + 1] += sides[1];
        share[2 * f] = sides[0];
        share[2 * f + 1] = sides[1];
        phase += step;
    }
    v.phase = phase;
    return f;
}

template <int Bits> Run run_for(int channels) {
    if (channels == 1) return run_block<Bits, 1>;
    if (channels == 2) return run_block<Bits, 2>;
    return run_block<Bits, 0>;
}

size_t frames_in(const Voice& v, const WAVEHDR* h) { return h->dwBufferLength / static_cast<size_t>(v.frame_bytes); }

// Moves the blocks the phase has passed to the mixed ones: their last sample is in the
// stream frame before `at`. The phase keeps the part of a source frame it went beyond
// them, where the next block goes on.
void settle(Voice& v, uint64_t at) {
    while (!v.pending.empty() && (v.phase >> 32) >= frames_in(v, v.pending.front())) {
        const uint64_t frames = frames_in(v, v.pending.front());
        v.phase -= frames << 32;
        v.pending_frames -= frames;
        v.mixed.push_back({v.pending.front(), at});
        v.pending.pop_front();
    }
}

// The stream frames the voice can fill from the blocks it has written: a stream frame
// between the last source frame written and the next waits for the next, unless the
// voice ran dry.
uint64_t frames_ahead(const Voice& v) {
    if (v.pending_frames == 0) return 0;
    const uint64_t end = v.drained ? v.pending_frames << 32 : ((v.pending_frames - 1) << 32) + 1;
    return v.phase >= end ? 0 : (end - v.phase + v.step - 1) / v.step;
}

// Makes the voice's share of the frames reach stream frame `at`, as silence.
void recent_reach(Voice& v, uint64_t at) {
    if (v.recent_frames() == 0) {
        v.recent.clear();
        v.recent_head = 0;
        v.recent_first = at;
        return;
    }
    const uint64_t end = v.recent_first + v.recent_frames();
    if (end < at) v.recent.resize(v.recent.size() + static_cast<size_t>(at - end) * 2, 0);
}

// Adds up to `frames` stream frames of the voice, from stream frame `at` on, to `sum`
// (left, right) and keeps its share of them. Between two source frames the value is
// interpolated linearly; the frame after the last of a block is the first of the next
// block, or, once the voice ran dry, the last itself.
void render(Voice& v, int32_t* sum, size_t frames, uint64_t at) {
    settle(v, at);
    frames = static_cast<size_t>(std::min<uint64_t>(frames, frames_ahead(v)));
    if (frames == 0) return;
    recent_reach(v, at);
    const size_t kept = v.recent.size();
    v.recent.resize(kept + 2 * frames);
    int32_t* share = v.recent.data() + kept;
    size_t f = 0;
    while (f < frames && !v.pending.empty()) {
        const WAVEHDR* h = v.pending.front();
        const uint8_t* data = reinterpret_cast<const uint8_t*>(h->lpData);
        const size_t count = frames_in(v, h);
        const WAVEHDR* next_block = nullptr;
        for (size_t k = 1; k < v.pending.size() && !next_block; ++k)
            if (frames_in(v, v.pending[k]) > 0) next_block = v.pending[k];
        const uint8_t* after = next_block ? reinterpret_cast<const uint8_t*>(next_block->lpData)
                                          : data + (count ? count - 1 : 0) * static_cast<size_t>(v.frame_bytes);
        f += v.run(v, data, count, after, sum + 2 * f, share + 2 * f, frames - f);
        settle(v, at + f);
    }
    v.recent.resize(kept + 2 * f);
    v.sounding_until = at + f;
}

int16_t saturate(int32_t s) { return static_cast<int16_t>(std::clamp<int32_t>(s, -32768, 32767)); }

uint64_t played_frames() {
    if (mixer.stream) return mixer.stream->played();
    const uint64_t elapsed = static_cast<uint32_t>(backend::current().now() - mixer.clock_start);
    return std::min(mixer.queued, elapsed * AUDIO_MIX_RATE / 1000);
}

// Marks the blocks that played done; true when it marked any.
bool mark_done(uint64_t played) {
    bool any = false;
    voices().for_each([&](void*, Voice* v) {
        auto keep = std::remove_if(v->mixed.begin(), v->mixed.end(), [&](const Mixed& m) {
            if (m.end > played) return false;
            m.header->dwFlags = (m.header->dwFlags | WHDR_DONE) & ~static_cast<DWORD>(WHDR_INQUEUE);
            return true;
        });
        any = any || keep != v->mixed.end();
        v->mixed.erase(keep, v->mixed.end());
    });
    return any;
}

// Mixes the next `frames` stream frames and hands them to the stream.
// The mixer's sum for `frames` stream frames, all 0.
void clear_sum(size_t frames) {
    mixer.sum.resize(frames * 2);
    std::memset(mixer.sum.data(), 0, frames * 2 * sizeof(int32_t));
}

void mix_chunk(size_t frames) {
    clear_sum(frames);
    voices().for_each([&](void*, Voice* v) { render(*v, mixer.sum.data(), frames, mixer.queued); });
    mixer.chunk.resize(frames * 2);
    std::transform(mixer.sum.begin(), mixer.sum.end(), mixer.chunk.begin(), saturate);
    if (mixer.stream) mixer.stream->queue(reinterpret_cast<const uint8_t*>(mixer.chunk.data()), frames * 4);
    mixer.queued += frames;
}

// Keeps each voice's share of the frames from `first` on.
void forget_before(uint64_t first) {
    voices().for_each([&](void*, Voice* v) {
        if (first <= v->recent_first) return;
        const uint64_t n = std::min<uint64_t>(first - v->recent_first, v->recent_frames());
        v->recent_head += static_cast<size_t>(2 * n);
        v->recent_first += n;
        // The frames forgotten are dropped once they are as many as those kept.
        if (v->recent_head >= v->recent.size() - v->recent_head) {
            v->recent.erase(v->recent.begin(), v->recent.begin() + static_cast<ptrdiff_t>(v->recent_head));
            v->recent_head = 0;
        }
    });
}

// Moves the voice's source position back by `back` (32.32 source frames), taking the blocks
// it goes back into from the mixed ones again; false when that lies before the blocks it
// still holds.
bool rewind(Voice& v, uint64_t back) {
    uint64_t mixed_frames = 0;
    for (const Mixed& m : v.mixed) mixed_frames += frames_in(v, m.header);
    const uint64_t position = (mixed_frames << 32) + v.phase;
    if (back > position) return false;
    const uint64_t to = position - back;
    size_t k = 0;
    uint64_t start = 0;
    while (k < v.mixed.size() && to >= (start + frames_in(v, v.mixed[k].header)) << 32) start += frames_in(v, v.mixed[k++].header);
    for (size_t i = v.mixed.size(); i-- > k;) {
        v.pending.push_front(v.mixed[i].header);
        v.pending_frames += frames_in(v, v.mixed[i].header);
    }
    v.mixed.resize(k);
    v.phase = to - (start << 32);
    return true;
}

// Mixes again the frames queued and not played: the stream drops them and gets again what
// the voices added to them, up to where the last of those fell silent, less the share of
// `reset` (a reset voice stops at once) and with `behind` mixed in from where it is due:
// the first of them when it starts, or the frame after its last one when it goes on (a
// voice whose next blocks came after the others were mixed past its end). With
// `old_step`, `behind` changed its rate: what it added to those frames at the old step is
// mixed again at the new one. The others play on unchanged.
void remix(Voice* reset, Voice* behind, uint64_t old_step = 0) {
    const uint64_t from = std::min(played_frames(), mixer.queued);
    uint64_t until = from, due = from;
    voices().for_each([&](void*, Voice* v) {
        if (v != reset) until = std::max(until, std::min(v->sounding_until, mixer.queued));
    });
    if (behind && old_step && !behind->drained && behind->sounding_until > from &&
        behind->recent_first <= from && rewind(*behind, (behind->sounding_until - from) * old_step)) {
        behind->recent.resize(behind->recent_head + static_cast<size_t>(from - behind->recent_first) * 2);
        behind->sounding_until = from;
    }
    if (behind) {
        if (behind->starting || behind->sounding_until < from) {
            behind->recent.clear();
            behind->recent_head = 0;
            behind->recent_first = from;
            behind->sounding_until = from;
            behind->starting = false;
        }
        due = behind->sounding_until;
        until = std::max(until, std::min(mixer.queued, due + frames_ahead(*behind)));
    }
    // The frames mixed again are handed to the stream in one piece.
    mixer.chunk.clear();
    for (uint64_t at = from; at < until;) {
        const size_t frames = static_cast<size_t>(std::min<uint64_t>(MIX_CHUNK, until - at));
        clear_sum(frames);
        voices().for_each([&](void*, Voice* v) {
            if (v == reset) return;
            const uint64_t first = std::max(at, v->recent_first);
            const uint64_t last = std::min(at + frames, v->recent_first + v->recent_frames());
            for (uint64_t f = first; f < last; ++f) {
                const size_t i = v->recent_head + static_cast<size_t>(f - v->recent_first) * 2;
                mixer.sum[2 * (f - at)] += v->recent[i];
                mixer.sum[2 * (f - at) + 1] += v->recent[i + 1];
            }
        });
        if (behind && at + frames > due) {
            const uint64_t first = std::max(at, due);
            render(*behind, mixer.sum.data() + 2 * (first - at), static_cast<size_t>(at + frames - first), first);
            due = behind->sounding_until;
        }
        const size_t done = mixer.chunk.size();
        mixer.chunk.resize(done + frames * 2);
        std::transform(mixer.sum.begin(), mixer.sum.end(), mixer.chunk.begin() + static_cast<ptrdiff_t>(done), saturate);
        at += frames;
    }
    if (mixer.stream) mixer.stream->replace(from, reinterpret_cast<const uint8_t*>(mixer.chunk.data()), mixer.chunk.size() * 2);
    mixer.queued = until;
    voices().for_each([&](void*, Voice* v) {
        if (v == behind) return;
        if (v == reset) {
            v->recent.clear();
            v->recent_head = 0;
            v->recent_first = until;
            v->sounding_until = 0;
        } else if (v->recent_first <= until) {
            const size_t keep = v->recent_head + static_cast<size_t>(until - v->recent_first) * 2;
            if (keep < v->recent.size()) v->recent.resize(keep);
        } else {
            // Opened after the last frame kept: nothing of it sounded yet.
            v->recent.clear();
            v->recent_head = 0;
            v->recent_first = until;
        }
    });
}

// Mixes in the voices that are behind the stream: those that start, at the first frame
// not played, and those whose next frames are due before the end of what the stream holds.
void catch_up(uint64_t played) {
    std::vector<Voice*> behind;
    voices().for_each([&](void*, Voice* v) {
        if (v->starting || (frames_ahead(*v) > 0 && v->sounding_until < mixer.queued)) behind.push_back(v);
    });
    for (Voice* v : behind) {
        if (mixer.queued > played) {
            remix(nullptr, v);
        } else {
            v->starting = false;
            v->recent.clear();
            v->recent_head = 0;
            v->recent_first = v->sounding_until = mixer.queued;
        }
    }
}

// Mixes up to the lead ahead of the frames played, no further than the first voice with
// written blocks runs out, and past a voice that ran dry only below the low mark. A
// voice that waits for its next block to blend its last frame with holds the mix as one
// that ran dry; below the low mark, in a service that may decide so, it counts as dry and
// plays its last frame on.
void feed(uint64_t played) {
    catch_up(played);
    const uint64_t low_mark = std::max<uint64_t>(LOW_FRAMES, mixer.stream ? 2 * mixer.stream->period() : 0);
    const uint64_t target = played + std::max(LEAD_FRAMES, low_mark + 1);
    while (mixer.queued < target) {
        uint64_t until = target;
        bool feeding = false, held = false, waiting = false;
        const bool low = mixer.queued - played < low_mark;
        voices().for_each([&](void*, Voice* v) {
            settle(*v, mixer.queued);
            if (!v->pending.empty() && frames_ahead(*v) == 0 && low && mixer.may_drain) v->drained = true;
            if (frames_ahead(*v) > 0) {
                feeding = true;
                until = std::min(until, mixer.queued + frames_ahead(*v));
            } else if (!v->pending.empty()) {
                waiting = true;
            } else if (v->sounding_until == mixer.queued && v->sounding_until > played) {
                held = true;
            }
        });
        // While no voice has samples to play the stream runs dry, so that a sound written
        // later starts at once rather than behind silence queued ahead; what it holds plays
        // whole, however short.
        if (!feeding) {
            if (mixer.may_drain && mixer.stream) mixer.stream->flush();
            return;
        }
        if ((held || waiting) && (!low || !mixer.may_drain)) return;
        mix_chunk(static_cast<size_t>(std::min<uint64_t>(MIX_CHUNK, until - mixer.queued)));
    }
}

void open_stream() {
    if (mixer.open || voice_count() == 0) return;
    mixer.open = true;
    backend::AudioFormat format;
    format.rate = AUDIO_MIX_RATE;
    format.channels = 2;
    format.bits = 16;
    mixer.stream = backend::current().open_audio(format);
    mixer.queued = 0;
    mixer.clock_start = backend::current().now();
}

void close_stream_when_unused() {
    if (voice_count() != 0) return;
    mixer.stream.reset();
    mixer.open = false;
    mixer.queued = 0;
}

} // namespace

void audio_set_test_switches(bool no_device, bool fixed_rate) {
    mixer.no_device = no_device;
    mixer.fixed_rate = fixed_rate;
}

namespace {

// One pass of the mixer; `may_drain` when the program entered the layer from the clock or
// the message queue rather than from a wave-output call.
void service(bool may_drain) {
    if (mixer.servicing || voice_count() == 0) return;
    mixer.servicing = true;
    mixer.may_drain = may_drain;
    open_stream();
    const uint64_t played = played_frames();
    if (mark_done(played) && audio_wakes_when_done()) PostMessageA(nullptr, WM_NULL, 0, 0);
    forget_before(played);
    if (beep.voice && (beep.header.dwFlags & WHDR_DONE)) {
        voices().remove(beep.voice);
        beep.voice = nullptr;
        close_stream_when_unused();
        if (voice_count() == 0) {
            mixer.servicing = false;
            return;
        }
    }
    feed(played);
    mixer.servicing = false;
}

} // namespace

void audio_service() { service(true); }

bool audio_wakes_when_done() { return mixer.stream && mixer.stream->wakes_for_more(); }

bool audio_busy() {
    if (mixer.stream && mixer.stream->wakes_for_more()) return false;
    bool busy = false;
    voices().for_each([&](void*, Voice* v) { busy = busy || !v->pending.empty() || !v->mixed.empty(); });
    return busy;
}

void audio_beep() {
    if (beep.voice || mixer.no_device) return;
    if (beep.samples.empty()) {
        const int frames = 22050 * 120 / 1000;
        for (int i = 0; i < frames; ++i) {
            const double fade = std::min(1.0, std::min(i, frames - 1 - i) / 220.0);
            beep.samples.push_back(static_cast<int16_t>(std::lround(8000 * fade * std::sin(2 * M_PI * 880 * i / 22050.0))));
        }
    }
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    if (waveOutOpen(&beep.voice, WAVE_MAPPER, &format, 0, 0, 0) != MMSYSERR_NOERROR) return;
    beep.header = WAVEHDR{};
    beep.header.lpData = reinterpret_cast<LPSTR>(beep.samples.data());
    beep.header.dwBufferLength = static_cast<DWORD>(beep.samples.size() * 2);
    waveOutPrepareHeader(beep.voice, &beep.header, sizeof beep.header);
    waveOutWrite(beep.voice, &beep.header, sizeof beep.header);
}

void audio_reset_all() {
    std::vector<void*> open;
    voices().for_each([&](void* h, Voice*) { open.push_back(h); });
    for (void* h : open) {
        waveOutReset(static_cast<HWAVEOUT>(h));
        voices().remove(h);
    }
    beep.voice = nullptr;
    mixer.stream.reset();
    mixer.open = false;
    mixer.queued = 0;
}
const ResetAtStart reset_at_start(audio_reset_all);

UINT waveOutGetNumDevs() {
    service(false);
    return mixer.no_device ? 0 : 1;
}

MMRESULT waveOutGetDevCapsA(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size) {
    service(false);
    if (mixer.no_device) return MMSYSERR_NODRIVER;
    if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
    *caps = WAVEOUTCAPSA{};
    std::strcpy(caps->szPname, "Wave output");
    caps->wChannels = 2;
    caps->dwFormats = 0xFFF;
    caps->dwSupport = mixer.fixed_rate ? 0x0C : 0x0E;  // volume, left-right volume, rate
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    service(false);
    if (out) *out = nullptr;
    if (mixer.no_device) return MMSYSERR_NODRIVER;
    if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!out || !format) return MMSYSERR_INVALPARAM;
    if (callback || instance || flags) return MMSYSERR_INVALFLAG;
    if (format->wFormatTag != WAVE_FORMAT_PCM) return WAVERR_BADFORMAT;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return WAVERR_BADFORMAT;
    if (format->nChannels < 1 || format->nChannels > 16) return WAVERR_BADFORMAT;
    if (format->nSamplesPerSec < 1000 || format->nSamplesPerSec > 192000) return WAVERR_BADFORMAT;
    auto v = std::make_unique<Voice>();
    v->format = *format;
    v->frame_bytes = format->nChannels * format->wBitsPerSample / 8;
    v->run = format->wBitsPerSample == 8 ? run_for<8>(format->nChannels) : run_for<16>(format->nChannels);
    v->recent_first = mixer.queued;
    set_step(v.get());
    *out = static_cast<HWAVEOUT>(voices().add(std::move(v)));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    service(false);
    Voice* v = voice_of(device);
    if (!v) return MMSYSERR_INVALHANDLE;
    if (!v->pending.empty() || !v->mixed.empty()) return WAVERR_STILLPLAYING;
    voices().remove(device);
    close_stream_when_unused();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    service(false);
    if (!voice_of(device)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    service(false);
    if (!voice_of(device)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    service(false);
    Voice* v = voice_of(device);
    if (!v) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~static_cast<DWORD>(WHDR_DONE);
    // Nothing of the voice is queued ahead or waits: it starts again.
    if (v->pending.empty() && v->sounding_until <= played_frames()) v->starting = true;
    v->pending.push_back(header);
    v->pending_frames += frames_in(*v, header);
    v->drained = false;
    service(false);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    service(false);
    Voice* v = voice_of(device);
    if (!v) return MMSYSERR_INVALHANDLE;
    auto done = [](WAVEHDR* h) { h->dwFlags = (h->dwFlags | WHDR_DONE) & ~static_cast<DWORD>(WHDR_INQUEUE); };
    for (WAVEHDR* h : v->pending) done(h);
    for (const Mixed& m : v->mixed) done(m.header);
    v->pending.clear();
    v->pending_frames = 0;
    v->mixed.clear();
    v->phase = 0;
    v->drained = false;
    v->starting = false;
    remix(v, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetPlaybackRate(HWAVEOUT device, DWORD rate) {
    service(false);
    Voice* v = voice_of(device);
    if (!v) return MMSYSERR_INVALHANDLE;
    if (mixer.fixed_rate) return MMSYSERR_NOTSUPPORTED;
    if (rate == 0) return MMSYSERR_INVALPARAM;
    v->rate = rate;
    const uint64_t old_step = v->step;
    set_step(v);
    // The frames queued ahead play at the new rate too, from the first not played.
    if (v->step != old_step && !v->starting && v->sounding_until > played_frames()) remix(nullptr, v, old_step);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorTextA(MMRESULT, LPSTR text, UINT size) {
    if (text && size > 0) text[0] = 0;
    return MMSYSERR_BADERRNUM;
}

} // namespace win
