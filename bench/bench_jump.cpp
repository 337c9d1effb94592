// Jumps to other pieces: a JumpFileReturn from piece A to piece B and the Quit back (A's
// state saved, A closed, B opened and run to its first picture, B saved and closed, A
// reopened where it was and its picture shown again). Each save commits its records file
// as a save must: the header written and the file flushed before the save returns, so a
// round trip costs at least its flushes. In one run: the round trip, the flushes it
// makes (every fsync of the process is counted here), one flush on A's records file, and
// the same round trip with flushing turned off (fsync then answers at once). Each side
// runs the engine and dispatches the window's messages as the main loop does, and checks
// that the piece's page is on the screen; a round trip that fails says which step failed.
// The player's set-up makes one round trip before anything is measured, so that A's
// records file holds a save whichever benchmark runs first. Target: the round trip within
// 1.2 times its flushes' cost plus the round trip without them: nothing but the flushes
// costs time beyond the work.
#include "ratio.h"

#include "base/app.h"
#include "base/fsp.h"
#include "piece_fixture.h"
#include "engine/ex.h"
#include "engine/exwind.h"
#include "engine/jmp.h"
#include "platform/kernel/drives.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "shell/open.h"
#include "shell/shell.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The flushes of the process, and whether they reach the disk.
std::atomic<long> flush_count{0};
std::atomic<bool> flushing{true};

} // namespace

// Every flush of a file ends in fsync: this one, ahead of the C library's, counts it and
// passes it on unless flushing is turned off.
extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    ++flush_count;
    if (!flushing) return 0;
    return real ? real(fd) : -1;
}

namespace {

constexpr win::COLORREF RED = 0x0000C0, GREEN = 0x00A000;

// A piece that keeps user records, so that its state is saved and restored, with a page
// of shapes and text to put back on the screen.
std::string piece(const char* colour) {
    std::string shapes;
    for (int i = 0; i < 20; ++i) {
        const int x = 20 + 30 * i;
        shapes += std::string(i ? ", " : "") + R"({"fill_color": ")" + colour + R"("}, {"rect": [)" + std::to_string(x) +
                  ", 100, " + std::to_string(x + 20) + ", 300]}";
    }
    return std::string(R"({"variables": [{"name": "score", "value": 0}],
      "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
       "children": [{"type": "display", "title": "Page", "graphics": {"elements": [{"pen": false}, )") +
           shapes + R"(, {"text": {"rect": [20, 20, 600, 60], "text": "A page of the piece"}}]}},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

// Runs the engine and dispatches what reaches the queue, as the main loop does, until
// the piece waits with nothing left to do: its picture is then on the screen. False when
// messages kept coming.
bool run_until_waiting() {
    win::MSG msg{};
    for (int guard = 0; guard < 1000; ++guard) {
        ex_run_idle(0x7FFF);
        if (!win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) return true;
        shell_dispatch_message(&msg);
    }
    return false;
}

// Whether the first shape of the piece's page shows in the colour given.
bool page_shown(win::COLORREF colour) {
    win::POINT at{30, 200};
    win::ClientToScreen(app_main_window(), &at);
    return win::screen_pixel(at.x, at.y) == colour;
}

struct Player;
const char* round_trip(Player& p);

// The shell in this process, on a drive C: of its own, with piece A open and shown.
struct Player {
    std::string root;
    Fsp a = nullptr, b = nullptr;
    // What went wrong in the set-up; none once the player is ready.
    const char* fault = "the player could not be started";
    Player() {
        root = "/tmp/quillora_bench_jump_" + std::to_string(getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/course");
        if (!bench_write_piece(root + "/course/a.qpp", piece("#C00000")) ||
            !bench_write_piece(root + "/course/b.qpp", piece("#00A000"))) {
            fault = "the pieces could not be written";
            return;
        }
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        win::drives_reset();
        // The player's own start-up, as WinMain runs it.
        shell_install_engine_hooks();
        app_set_instance(win::GetModuleHandleA(nullptr));
        if (!shell_startup_phase1() || !shell_startup_phase2() || !shell_startup_phase3(win::SW_SHOW)) return;
        if (fsp_new_from_path("C:\\course\\a.qpp", &a) != 0 || fsp_new_from_path("C:\\course\\b.qpp", &b) != 0) return;
        if (shell_open_piece(a, nullptr, 0) != 0) {
            fault = "piece A could not be opened";
            return;
        }
        if (!run_until_waiting() || !page_shown(RED)) {
            fault = "A's page was not shown";
            return;
        }
        // A's records file stays empty until A is first saved, which its first jump does.
        fault = round_trip(*this);
    }
    ~Player() {
        shell_close_piece();
        fsp_free(a);
        fsp_free(b);
        shell_shutdown();
        std::filesystem::remove_all(root);
    }
};

Player& player() {
    static Player p;
    return p;
}

// A round trip: A jumps to B, B quits back to A. Answers the step that failed, none when
// each piece's page was shown.
const char* round_trip(Player& p) {
    JmpRequest there;
    there.target = p.b;
    there.flags = JMP_RETURN;
    if (!jmp_jump_file(there)) return "the jump to B failed";
    const char* in_b = !run_until_waiting() ? "B did not come to wait"
                       : !page_shown(GREEN) ? "B's page was not shown"
                                            : nullptr;
    // Back to A whatever B showed, so that A is open again when the round trip ends.
    if (!jmp_return_to_caller(0)) return "the return to A failed";
    if (in_b) return in_b;
    if (!run_until_waiting()) return "A did not come to wait after the return";
    if (!page_shown(RED)) return "A's page was not shown after the return";
    return nullptr;
}

// Ends a benchmark with an error. When the first repetition of a benchmark ends early,
// its count of iterations differs from the others' and the library stops the program
// before it reports anything: the reason is printed first so that it is seen.
void fail(benchmark::State& state, const char* why) {
    std::fprintf(stderr, "bench_jump: %s\n", why);
    state.SkipWithError(why);
}

// The flushes of one round trip, as counted by the last run of the round trip.
double flushes_per_round_trip = 0;

void round_trips(benchmark::State& state, bool flush) {
    Player& p = player();
    if (p.fault) {
        fail(state, p.fault);
        return;
    }
    flushing = flush;
    const long before = flush_count;
    for (auto _ : state) {
        if (const char* why = round_trip(p)) {
            flushing = true;
            fail(state, why);
            return;
        }
    }
    flushing = true;
    const double flushes = static_cast<double>(flush_count - before) / static_cast<double>(state.iterations());
    state.counters["flushes"] = flushes;
    if (flush) flushes_per_round_trip = flushes;
}

void BM_RoundTrip(benchmark::State& state) { round_trips(state, true); }
BENCHMARK(BM_RoundTrip)->Name("a jump to a piece and back")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

// One flush of A's records file as a save makes it: a block of the file written again
// (the same bytes) and the file flushed.
void BM_OneFlush(benchmark::State& state) {
    Player& p = player();
    if (p.fault) {
        fail(state, p.fault);
        return;
    }
    const std::string records = p.root + "/WINDOWS/Q3W_DATA/a.rec";
    const int fd = ::open(records.c_str(), O_RDWR | O_CLOEXEC);
    char block[512];
    if (fd < 0 || ::pread(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block)) {
        if (fd >= 0) ::close(fd);
        fail(state, "A's records file cannot be read");
        return;
    }
    for (auto _ : state) {
        if (::pwrite(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) || fsync(fd) != 0) {
            fail(state, "A's records file cannot be flushed");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_OneFlush)->Name("one flush of the records file")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_RoundTripWithoutFlushes(benchmark::State& state) { round_trips(state, false); }
BENCHMARK(BM_RoundTripWithoutFlushes)
    ->Name("a jump to a piece and back without flushing")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto fastest = [&](const char* name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    const double trip = fastest("a jump to a piece and back");
    const double flush = fastest("one flush of the records file");
    const double bare = fastest("a jump to a piece and back without flushing");
    std::printf("a round trip makes %.0f flushes; one flush costs %.3f ms; the round trip takes %.3f ms, %.3f ms "
                "without flushing\n",
                flushes_per_round_trip, flush, trip, bare);
    const double floor = bare > 0 && flush > 0 ? flushes_per_round_trip * flush + bare : 0;
    const int failed =
        bench_ratio::print_ratio("a jump to a piece and back", trip, floor, "its flushes and the round trip without them", 1.2);
    benchmark::Shutdown();
    return failed;
}
