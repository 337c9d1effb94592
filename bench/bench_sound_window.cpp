// The processor time of a sound playing in a window: the player in a real window under
// Xvfb waits for a key over a long Sound icon playing through SDL's disk audio driver
// (into /dev/null, so that the device's own writes cost no file system), and over the
// same wait without the sound. While a sound plays the waits end whenever the device took
// frames, so that the mixer keeps it fed, and when the Sound icon polls its buffers; those
// wake-ups of the player's main thread are counted apart, at what a bare wake-up on this
// processor costs, measured by a sleeper of the benchmark's own. Target: the mixer and service work, what the sound costs above the
// silent wait less its wake-ups, at most 0.5% of one core. The three are measured in
// turn, round after round, and the medians of the rounds are printed last.
#include "window_player.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int ROUNDS = 3;
constexpr int SOUND_WAIT_MS = 20;

const char* const PIECES[] = {
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 90000, "rate": 22050, "bits": 8}},
         "options": {"concurrency": "concurrent"}},
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
};
const char* const NAMES[] = {"waiting silent", "waiting with a sound playing"};

// What one round measured; a figure missing when its run failed.
struct Round {
    std::optional<double> percent[2];
    window_player::Wakeups wakeups[2];
    std::optional<double> bare_us;
};
std::vector<Round> rounds(ROUNDS);

void BM_SoundInAWindow(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Round& round = rounds[static_cast<size_t>(state.range(1))];
    const std::string piece = window_player::write_piece(PIECES[which], "sound_window_" + std::to_string(which));
    if (piece.empty()) {
        state.SkipWithError("the piece cannot be made");
        return;
    }
    state.SetLabel(NAMES[which]);
    for (auto _ : state) {
        std::string error;
        round.percent[which] = window_player::core_percent(
            QUILLORA_PLAYER, piece, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}}, &error,
            &round.wakeups[which]);
        if (!round.percent[which]) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["core_percent"] = *round.percent[which];
        state.counters["wakeups_per_s"] = round.wakeups[which].all;
        state.counters["main_wakeups_per_s"] = round.wakeups[which].main;
    }
    std::remove(piece.c_str());
}

void BM_BareWakeup(benchmark::State& state) {
    Round& round = rounds[static_cast<size_t>(state.range(0))];
    state.SetLabel("a bare wake-up every 20 ms");
    for (auto _ : state) {
        round.bare_us = window_player::bare_wakeup_us(SOUND_WAIT_MS);
        if (!round.bare_us) {
            state.SkipWithError("the sleeper was never woken");
            break;
        }
        state.counters["us_per_wakeup"] = *round.bare_us;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    for (int r = 0; r < ROUNDS; ++r) {
        benchmark::RegisterBenchmark("BM_SoundInAWindow", BM_SoundInAWindow)->Args({0, r})->Iterations(1)->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_SoundInAWindow", BM_SoundInAWindow)->Args({1, r})->Iterations(1)->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_BareWakeup", BM_BareWakeup)->Arg(r)->Iterations(1)->Unit(benchmark::kSecond);
    }
    // Each round's three runs follow one another as registered: they are not shuffled.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each round's figures come from its own three runs, one right after the other.
    std::vector<double> silent, sound, above, woken, work, extra_main, bare, all[2];
    for (const Round& r : rounds) {
        if (!r.percent[0] || !r.percent[1] || !r.bare_us) continue;
        const double extra = r.wakeups[1].main - r.wakeups[0].main;
        const double wakeup_share = std::max(0.0, extra) * *r.bare_us * 1e-6 * 100.0;
        silent.push_back(*r.percent[0]);
        sound.push_back(*r.percent[1]);
        above.push_back(*r.percent[1] - *r.percent[0]);
        woken.push_back(wakeup_share);
        work.push_back(*r.percent[1] - *r.percent[0] - wakeup_share);
        extra_main.push_back(extra);
        bare.push_back(*r.bare_us);
        for (int w = 0; w < 2; ++w) all[w].push_back(r.wakeups[w].all);
    }
    if (work.empty()) {
        std::printf("a sound playing in a window: no figure, target at most 0.5%% of a core of mixer and service work\n");
        return 1;
    }
    const bool ok = median(work) <= 0.5;
    bench_ratio::print_load();
    std::printf("medians of %zu rounds:\n", work.size());
    std::printf("a sound playing in a window: %.2f%% of a core, %.2f%% above waiting silent (%.2f%%)\n", median(sound),
                median(above), median(silent));
    std::printf("wake-ups: %.0f a second with the sound, %.0f waiting silent (all threads); the main thread's %.0f more "
                "a second at %.1f us each (a bare wake-up here) cost %.2f%% of a core\n",
                median(all[1]), median(all[0]), median(extra_main), median(bare), median(woken));
    std::printf("mixer and service work above waiting silent: %.2f%% of a core (target at most 0.5%%) %s\n",
                median(work), ok ? "ok" : "ABOVE TARGET");
    return ok ? 0 : 1;
}
