// The processor time of a sound playing in a window: the player in a real window under
// Xvfb waits for a key over a long Sound icon playing through SDL's disk audio driver
// (into /dev/null, so that the device's own writes cost no file system), and over the
// same wait without the sound. While a sound plays the waits end whenever the device took
// frames, so that the mixer keeps it fed, and when the Sound icon polls its buffers; those
// wake-ups of the player's main thread are counted apart, at what a bare wake-up on this
// processor costs, measured by a sleeper of the benchmark's own. Target: the mixer and service work, what the sound costs above the
// silent wait less its wake-ups, at most 0.5% of one core. A third run waits after a
// short sound through ALSA (its null device), once the player stopped the audio it no
// longer uses. Target: its threads wake no more often than waiting silent. The four are
// measured in turn, round after round, and the medians of the rounds are printed last.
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
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "sound", "title": "Beep", "sound": {"tone": {"hz": 880, "ms": 200, "rate": 22050}}},
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
};
constexpr int PIECE_COUNT = 3;
const char* const NAMES[] = {"waiting silent", "waiting with a sound playing", "waiting after a sound"};

// The sound device of each run: SDL's disk driver, or for the wait after a sound ALSA's,
// whose subsystem keeps a thread that wakes ten times a second while it runs, measured
// once the player says it stopped the audio.
const std::vector<std::pair<std::string, std::string>> DISK = {{"SDL_AUDIODRIVER", "disk"},
                                                               {"SDL_DISKAUDIOFILE", "/dev/null"}};
const std::vector<std::pair<std::string, std::string>> ALSA = {
    {"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "null"}, {"QUILLORA_TRACE", "win"}};
const char* const AUDIO_STOPPED = "audio stopped";

// What one round measured; a figure missing when its run failed.
struct Round {
    std::optional<double> percent[PIECE_COUNT];
    window_player::Wakeups wakeups[PIECE_COUNT];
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
        const bool after = which == 2;
        round.percent[which] = window_player::core_percent(QUILLORA_PLAYER, piece, after ? ALSA : DISK, &error,
                                                           &round.wakeups[which], after ? AUDIO_STOPPED : nullptr);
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
        for (int which = 0; which < PIECE_COUNT; ++which)
            benchmark::RegisterBenchmark("BM_SoundInAWindow", BM_SoundInAWindow)
                ->Args({which, r})
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_BareWakeup", BM_BareWakeup)->Arg(r)->Iterations(1)->Unit(benchmark::kSecond);
    }
    // Each round's runs follow one another as registered: they are not shuffled.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each round's figures come from its own runs, one right after the other.
    std::vector<double> silent, sound, above, woken, work, extra_main, bare, all[2];
    // The waits after a sound, and the silent waits of the same rounds.
    std::vector<double> after, after_percent, silent_beside;
    for (const Round& r : rounds) {
        if (r.percent[0] && r.percent[2]) {
            after.push_back(r.wakeups[2].all);
            after_percent.push_back(*r.percent[2]);
            silent_beside.push_back(r.wakeups[0].all);
        }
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
    if (work.empty() || after.empty()) {
        std::printf("a sound playing in a window: no figure, target at most 0.5%% of a core of mixer and service work\n");
        std::printf("waiting after a sound: no figure, target no more wake-ups than waiting silent\n");
        return 1;
    }
    const bool ok = median(work) <= 0.5;
    const bool quiet_after = median(after) <= median(silent_beside);
    bench_ratio::print_load();
    std::printf("medians of %zu rounds:\n", work.size());
    std::printf("a sound playing in a window: %.2f%% of a core, %.2f%% above waiting silent (%.2f%%)\n", median(sound),
                median(above), median(silent));
    std::printf("wake-ups: %.0f a second with the sound, %.0f waiting silent (all threads); the main thread's %.0f more "
                "a second at %.1f us each (a bare wake-up here) cost %.2f%% of a core\n",
                median(all[1]), median(all[0]), median(extra_main), median(bare), median(woken));
    std::printf("mixer and service work above waiting silent: %.2f%% of a core (target at most 0.5%%) %s\n",
                median(work), ok ? "ok" : "ABOVE TARGET");
    std::printf("waiting after a sound, once the audio stopped: %.1f wake-ups a second (all threads), %.2f%% of a core; "
                "waiting silent %.1f (target no more) %s\n",
                median(after), median(after_percent), median(silent_beside), quiet_after ? "ok" : "ABOVE TARGET");
    return ok && quiet_after ? 0 : 1;
}
