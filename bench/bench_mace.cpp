// MACE decoding against copying: a 16384-byte block of MACE 3:1 and of MACE 6:1 data is
// decoded (each channel of a stereo block in turn, as the sound output fills a buffer)
// and compared with a plain copy of the same 16384 bytes into a buffer, as a PCM fill does
// (target: at most 100 times the copy).
#include "media/mace.h"

#include "ratio.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t BLOCK = 16384;

std::vector<uint8_t> input() {
    std::vector<uint8_t> v(BLOCK);
    for (size_t i = 0; i < BLOCK; ++i) v[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    return v;
}

void copy_std(benchmark::State& state) {
    const std::vector<uint8_t> in = input();
    std::vector<uint8_t> out(BLOCK);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void mace3_ours(benchmark::State& state) {
    mace_load_tables();
    const std::vector<uint8_t> in = input();
    std::vector<uint8_t> out(BLOCK * 3);
    for (auto _ : state) {
        for (int c = 1; c <= 2; ++c) mace_decode_3to1(in.data(), out.data(), BLOCK / 2 / 2, nullptr, nullptr, 2, c);
        benchmark::DoNotOptimize(out.data());
    }
}

void mace6_ours(benchmark::State& state) {
    mace_load_tables();
    const std::vector<uint8_t> in = input();
    std::vector<uint8_t> out(BLOCK * 6);
    for (auto _ : state) {
        for (int c = 1; c <= 2; ++c) mace_decode_6to1(in.data(), out.data(), BLOCK / 2, nullptr, nullptr, 2, c);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(copy_std)->Name("mace3/std")->Repetitions(5);
BENCHMARK(mace3_ours)->Name("mace3/ours")->Repetitions(5);
BENCHMARK(copy_std)->Name("mace6/std")->Repetitions(5);
BENCHMARK(mace6_ours)->Name("mace6/ours")->Repetitions(5);

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 100.0); }
