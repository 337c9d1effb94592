// Filling and mixing a MACE sound against the same sound stored as PCM: two seconds of
// 8-bit mono at 22050 Hz, stored PCM and MACE 6:1, are played through the sound output
// and the mixer to their end on the virtual clock (target: MACE within 2 times PCM).
#include "base/bytes.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/task.h"
#include "media/mace.h"
#include "media/snd.h"
#include "platform/backend/backend.h"
#include "platform/win.h"

#include "ratio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t SAMPLES = 44100;
std::vector<uint8_t> data;

int read_samples(int32_t offset, int32_t count, uint8_t* destination) {
    if (count < 1) return 1;
    if (offset < 0 || static_cast<size_t>(offset + count) > data.size()) return 0;
    std::memcpy(destination, data.data() + offset, static_cast<size_t>(count));
    return 1;
}

void start() {
    static bool ready = false;
    if (ready) return;
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!task_init()) std::abort();
    snd_init_output();
    snd_set_reader(read_samples);
    ready = true;
}

std::vector<uint8_t> header(int32_t total, int compression) {
    std::vector<uint8_t> h(SND_HEADER_SIZE, 0);
    put_le16(h.data(), 3);
    put_le32(h.data() + SND_HDR_SEGMENT, 16384);
    put_le32(h.data() + SND_HDR_TOTAL, static_cast<uint32_t>(total));
    h[SND_HDR_ENCODING] = compression ? 3 : 1;
    h[SND_HDR_COMPRESSION] = static_cast<uint8_t>(compression);
    h[SND_HDR_CHANNELS] = 1;
    h[SND_HDR_ALIGN_BITS] = 8;
    h[SND_HDR_BITS] = 8;
    h[SND_HDR_RATE_CODE] = 4;
    return h;
}

void play(benchmark::State& state, int compression) {
    start();
    const int32_t total = compression ? SAMPLES / 6 : SAMPLES;
    data.assign(static_cast<size_t>(total), 0);
    for (int32_t i = 0; i < total; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 77);
    const std::vector<uint8_t> h = header(total, compression);
    for (auto _ : state) {
        snd_play_block(mem_alloc_copy(h.data(), SND_HEADER_SIZE), SND_HEADER_SIZE, 1, 0x10000);
        while (snd_is_playing()) {
            win::backend::advance_manual_clock(50);
            snd_service_buffers();
        }
    }
}

void pcm_std(benchmark::State& state) { play(state, 0); }
void mace_ours(benchmark::State& state) { play(state, SND_COMPRESSION_MACE6); }

} // namespace

BENCHMARK(pcm_std)->Name("fill_and_mix/std")->Repetitions(3);
BENCHMARK(mace_ours)->Name("fill_and_mix/ours")->Repetitions(3);

// The mixer runs on a thread of its own: real time.
int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 2.0, "the standard library", false); }
