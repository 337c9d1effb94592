// The player in a window of a desktop (Xvfb): the processor time one pointer move costs
// (target at most 0.3 ms), the share of a core a waiting countdown takes (target under
// 0.1%; beside it, what waking as often costs a bare process here), and the demo's first
// frame and peak memory in a window against a headless run made right before it
// (targets: at most 0.3 s later, and under 50 MiB).
#include "ratio.h"
#include "window_player.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MOVES = 400;

// A stage with hot spots whose cursors differ, and an Interaction waiting on them.
const char* const POINTER_PIECE = R"({"root": {"type": "map", "title": "Pointer",
  "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [
    {"type": "display", "title": "Stage", "graphics": {"elements": [
      {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
    {"type": "interaction", "title": "Q", "children": [
      {"type": "calc", "title": "A", "response": 3, "calc": "", "options": {"area": [100, 100, 300, 300], "cursor": 6}},
      {"type": "calc", "title": "B", "response": 3, "calc": "", "options": {"area": [340, 100, 540, 300], "cursor": 2}}]}]}})";

const char* const COUNTDOWN_PIECE = R"({"root": {"type": "map", "title": "Countdown", "children": [
    {"type": "wait", "title": "Wait", "options": {"time": "40", "countdown": true}, "group": [{"tag": 7, "u16": [300, 200]}]}]}})";

struct Figures {
    std::optional<double> move_ms, countdown_percent, countdown_floor_percent, first_frame_window_s, first_frame_headless_s;
    std::optional<double> peak_window_mib, peak_headless_mib;
};
Figures figures;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A player started with its stderr in a file; the environment's additions first.
pid_t start_player(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& err) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
        if (FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUILLORA_PLAYER));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUILLORA_PLAYER, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits (at most a minute) until the file holds the text; false when it never did.
bool wait_for_text(const std::string& file, const std::string& text, pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
        if (window_player::read_all(file).find(text) != std::string::npos) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Ends the player and answers its peak resident memory in MiB.
double end_player(pid_t pid) {
    rusage usage{};
    window_player::end_process(pid, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PointerMove(benchmark::State& state) {
    const std::string piece = window_player::write_piece(POINTER_PIECE, "pointer");
    xvfb::XServer xserver;
    std::string error;
    if (piece.empty() || !xserver.start("1024x768x24", &error)) {
        state.SkipWithError(piece.empty() ? "the piece cannot be made" : error.c_str());
        return;
    }
    const std::string display = "DISPLAY=" + xserver.display();
    const std::string err = piece + ".err";
    for (auto _ : state) {
        const pid_t pid = start_player({piece}, {display, "QUILLORA_DRIVE_C=" + piece + ".drive_c"}, err);
        window_player::settle(pid);
        const double idle_before = window_player::process_seconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double idle = window_player::process_seconds(pid) - idle_before;
        // The moves sweep over the stage and across both hot spots, in one xdotool run.
        const std::string find = "DISPLAY=" + xserver.display() + " timeout 30 xdotool search --sync --onlyvisible --pid " +
                                 std::to_string(pid) + " 2>/dev/null";
        std::string window;
        if (FILE* p = popen(find.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, p)) window = std::string(line, std::strcspn(line, "\n"));
            pclose(p);
        }
        std::string moves = "DISPLAY=" + xserver.display() + " xdotool";
        for (int m = 0; m < MOVES; ++m)
            moves += " mousemove --window " + window + " " + std::to_string(20 + (m * 37) % 600) + " " +
                     std::to_string(20 + (m * 53) % 440);
        moves += " >/dev/null 2>&1";
        const double before = window_player::process_seconds(pid);
        const auto started = std::chrono::steady_clock::now();
        const bool moved = !window.empty() && std::system(moves.c_str()) == 0;
        window_player::settle(pid);
        const double spent = window_player::process_seconds(pid) - before;
        const double took = seconds_since(started);
        end_player(pid);
        if (!moved) {
            state.SkipWithError("xdotool could not move the pointer over the window");
            break;
        }
        figures.move_ms = (spent - idle * took) / MOVES * 1000.0;
        state.counters["ms_per_move"] = *figures.move_ms;
    }
    std::error_code ignored;
    std::filesystem::remove_all(piece + ".drive_c", ignored);
    std::remove(err.c_str());
    std::remove(piece.c_str());
}

// The middle one of the figures.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The countdown in several players one after another, each measured over its own quiet
// stretch: the face changes about once a second, so that one stretch of a few seconds holds
// a face change more or less by chance, and a busy machine's moments fall on single runs.
// The median of the runs is reported. Right after each player, a bare process wakes as
// often as the player did, doing nothing else: the share of a core that waking alone costs
// on this machine at its present load, the floor under the countdown's figure (a busy
// virtual machine makes every wake-up of every process dear).
void BM_Countdown(benchmark::State& state) {
    constexpr int RUNS = 5;
    const std::string piece = window_player::write_piece(COUNTDOWN_PIECE, "countdown");
    if (piece.empty()) {
        state.SkipWithError("the piece cannot be made");
        return;
    }
    for (auto _ : state) {
        std::vector<double> percents, wakeups, floors;
        std::string error;
        for (int run = 0; run < RUNS && error.empty(); ++run) {
            window_player::Wakeups woken;
            if (const std::optional<double> percent = window_player::core_percent(QUILLORA_PLAYER, piece, {}, &error, &woken)) {
                percents.push_back(*percent);
                wakeups.push_back(woken.all);
                const int interval_ms = static_cast<int>(1000.0 / std::max(woken.all, 0.2));
                if (const std::optional<double> bare_us = window_player::bare_wakeup_us(interval_ms))
                    floors.push_back(*bare_us * 1e-6 * woken.all * 100.0);
            }
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        figures.countdown_percent = median(percents);
        if (!floors.empty()) {
            figures.countdown_floor_percent = median(floors);
            state.counters["bare_wakeups_core_percent"] = *figures.countdown_floor_percent;
        }
        state.counters["core_percent"] = *figures.countdown_percent;
        state.counters["core_percent_lowest"] = *std::min_element(percents.begin(), percents.end());
        state.counters["core_percent_highest"] = *std::max_element(percents.begin(), percents.end());
        // Each face change wakes the player once, and its small present waits for no reply
        // from the window system.
        state.counters["wakeups_per_s"] = median(wakeups);
    }
    std::remove(piece.c_str());
}

// One start of the demo: the time from the start to the first line of its trace that holds
// `marker` (the frame written or presented), and its peak memory once it has settled.
struct Start {
    double first_frame_s = 0;
    double peak_mib = 0;
    bool shown = false;
};
Start start_demo(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& err,
                 const std::string& marker) {
    Start s;
    // The last start's trace must not be read as this one's before the new player has
    // opened the file afresh.
    std::remove(err.c_str());
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_player(args, env, err);
    s.shown = wait_for_text(err, marker, pid);
    s.first_frame_s = seconds_since(started);
    window_player::settle(pid);
    s.peak_mib = end_player(pid);
    return s;
}

// The demo headless (its first screenshot, taken at once) and in a window (its first
// present): the time from the start to each, both seen as the trace line the player writes
// right after the frame, and the peak memory of each run. The two kinds of start take
// turns, each going first in one of the rounds, after a start of each that warms the
// files and libraries both read; the earliest first frame of each kind is reported, and
// the highest peak.
void BM_DemoStart(benchmark::State& state) {
    const std::string demo = std::filesystem::path(QUILLORA_PLAYER).parent_path() / "demo.qpp";
    if (!std::filesystem::exists(demo)) {
        state.SkipWithError("the demo is not built (make demo)");
        return;
    }
    xvfb::XServer xserver;
    std::string error;
    if (!xserver.start("1024x768x24", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string base = "/tmp/quillora_demo_start_" + std::to_string(getpid());
    const std::string drive = "QUILLORA_DRIVE_C=" + base + ".drive_c";
    const std::string script = base + ".script", shot = base + ".png", err = base + ".err";
    {
        std::ofstream s(script);
        s << "screenshot " << shot << "\nwait 60000\n";
    }
    auto headless = [&] {
        return start_demo({"--headless", "--script", script, demo}, {drive, "QUILLORA_TRACE=win"}, err,
                          "[win] screenshot");
    };
    auto windowed = [&] {
        return start_demo({demo}, {drive, "DISPLAY=" + xserver.display(), "QUILLORA_TRACE=win", "SDL_AUDIODRIVER=dummy"},
                          err, "[win] present");
    };
    constexpr int ROUNDS = 4;
    for (auto _ : state) {
        headless();
        windowed();
        std::optional<Start> best_headless, best_window;
        double peak_headless = 0, peak_window = 0;
        bool shown = true;
        for (int round = 0; round < ROUNDS; ++round) {
            const bool headless_first = round % 2 == 0;
            const Start first = headless_first ? headless() : windowed();
            const Start second = headless_first ? windowed() : headless();
            const Start& h = headless_first ? first : second;
            const Start& w = headless_first ? second : first;
            shown &= h.shown && w.shown;
            peak_headless = std::max(peak_headless, h.peak_mib);
            peak_window = std::max(peak_window, w.peak_mib);
            if (!best_headless || h.first_frame_s < best_headless->first_frame_s) best_headless = h;
            if (!best_window || w.first_frame_s < best_window->first_frame_s) best_window = w;
        }
        figures.first_frame_headless_s = best_headless->first_frame_s;
        figures.first_frame_window_s = best_window->first_frame_s;
        figures.peak_headless_mib = peak_headless;
        figures.peak_window_mib = peak_window;
        if (!shown) state.SkipWithError("a start never showed its first frame");
        state.counters["first_frame_window_s"] = *figures.first_frame_window_s;
        state.counters["first_frame_headless_s"] = *figures.first_frame_headless_s;
        state.counters["peak_window_MiB"] = *figures.peak_window_mib;
        state.counters["peak_headless_MiB"] = *figures.peak_headless_mib;
    }
    std::error_code ignored;
    std::filesystem::remove_all(base + ".drive_c", ignored);
    for (const std::string& f : {script, shot, err}) std::remove(f.c_str());
}

} // namespace

BENCHMARK(BM_PointerMove)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Countdown)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DemoStart)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool ok = true;
    auto report = [&](const char* what, const std::optional<double>& v, const char* unit, bool good, const char* target) {
        if (!v) {
            std::printf("%s: no figure (target %s)\n", what, target);
            ok = false;
            return;
        }
        std::printf("%s: %.3f %s (target %s) %s\n", what, *v, unit, target, good ? "ok" : "ABOVE TARGET");
        ok &= good;
    };
    report("processor time per pointer move", figures.move_ms, "ms", figures.move_ms && *figures.move_ms <= 0.3,
           "at most 0.3 ms");
    bench_ratio::print_load();
    if (figures.countdown_floor_percent)
        std::printf("waking as often as the countdown did, doing nothing else: %.3f %% of a core here now\n",
                    *figures.countdown_floor_percent);
    report("a waiting countdown", figures.countdown_percent, "% of a core",
           figures.countdown_percent && *figures.countdown_percent < 0.1, "under 0.1%");
    if (figures.first_frame_window_s && figures.first_frame_headless_s) {
        const double later = *figures.first_frame_window_s - *figures.first_frame_headless_s;
        std::printf("the demo's first frame: %.3f s in a window, %.3f s headless\n", *figures.first_frame_window_s,
                    *figures.first_frame_headless_s);
        report("the window's first frame after the headless one", later, "s", later <= 0.3, "at most 0.3 s");
    } else {
        report("the window's first frame after the headless one", std::nullopt, "s", false, "at most 0.3 s");
    }
    if (figures.peak_headless_mib) std::printf("the demo's peak memory headless: %.1f MiB\n", *figures.peak_headless_mib);
    report("the demo's peak memory in a window", figures.peak_window_mib, "MiB",
           figures.peak_window_mib && *figures.peak_window_mib < 50, "under 50 MiB");
    return ok ? 0 : 1;
}
