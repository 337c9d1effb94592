// The processor time of a sound playing in a window: the player in a real window under
// Xvfb waits for a key over a long Sound icon playing through SDL's disk audio driver,
// and over the same wait without the sound (target: the sound at most 0.5% of one core
// above the silent wait, both measured in this run and printed last). While a sound plays
// the waits end every 20 ms so that the mixer keeps the device fed: the times the
// player's threads were woken are counted in each run and printed beside the figures.
#include "window_player.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const char* const PIECES[] = {
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 90000, "rate": 22050, "bits": 8}},
         "options": {"concurrency": "concurrent"}},
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
};
const char* const NAMES[] = {"waiting silent", "waiting with a sound playing"};
std::optional<double> measured[2];
double wakeups[2];

void BM_SoundInAWindow(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string piece = window_player::write_piece(PIECES[which], "sound_window_" + std::to_string(which));
    if (piece.empty()) {
        state.SkipWithError("the piece cannot be made");
        return;
    }
    state.SetLabel(NAMES[which]);
    const std::string device_file = piece + ".raw";
    for (auto _ : state) {
        std::string error;
        measured[which] = window_player::core_percent(
            QUILLORA_PLAYER, piece, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", device_file}}, &error,
            &wakeups[which]);
        if (!measured[which]) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["core_percent"] = *measured[which];
        state.counters["wakeups_per_s"] = wakeups[which];
    }
    std::remove(piece.c_str());
    std::error_code ignored;
    std::filesystem::remove(device_file, ignored);
}
BENCHMARK(BM_SoundInAWindow)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!measured[0] || !measured[1]) {
        std::printf("a sound playing in a window: no figure, target at most 0.5%% of a core above waiting silent\n");
        return 1;
    }
    const double above = *measured[1] - *measured[0];
    const bool ok = above <= 0.5;
    std::printf("a sound playing in a window: %.2f%% of a core, %.2f%% above waiting silent (%.2f%%; target at most "
                "0.5%%) %s\n",
                *measured[1], above, *measured[0], ok ? "ok" : "ABOVE TARGET");
    const double extra = wakeups[1] - wakeups[0];
    std::printf("wake-ups: %.0f a second with the sound, %.0f waiting silent; %.1f us of processor time per extra "
                "wake-up, mixing and feeding included\n",
                wakeups[1], wakeups[0], extra > 0 ? above / 100.0 / extra * 1e6 : 0.0);
    return ok ? 0 : 1;
}
