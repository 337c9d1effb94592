// Transition effects at their coarsest and fastest (smoothness 0, duration 0) over a
// 640 x 480 picture: each must take at most a tenth of its default duration, so that
// the pacing, not the drawing, sets the time a transition takes.
#include "present/fx.h"
#include "platform/win.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace win;

namespace {

constexpr int kW = 640, kH = 480;

// Stands in as the setting reader while BM_Effect runs, so whatever node or setting is asked for,
// the answer is 0.
double no_time(NodeId, uint16_t, double) { return 0; }

// A white source and a destination, each a memory DC with its own 32-bit bitmap selected. The
// destructor deletes the DCs before the bitmaps, because GDI does not delete a bitmap that is
// still selected into a DC.
struct Pictures {
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HBITMAP sb = CreateBitmap(kW, kH, 1, 32, nullptr), db = CreateBitmap(kW, kH, 1, 32, nullptr);
    Pictures() {
        SelectObject(src, sb);
        SelectObject(dst, db);
        PatBlt(src, 0, 0, kW, kH, WHITENESS);
    }
    ~Pictures() {
        DeleteDC(src);
        DeleteDC(dst);
        DeleteObject(sb);
        DeleteObject(db);
    }
};

void BM_Effect(benchmark::State& state) {
    fx_set_setting_reader(no_time);
    Pictures p;
    const RECT r{0, 0, kW, kH};
    const int32_t number = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // Blackened again in each iteration, since the previous transition left its result here.
        // The fill is inside the timed loop, so its cost counts towards the limit.
        PatBlt(p.dst, 0, 0, kW, kH, BLACKNESS);
        benchmark::DoNotOptimize(fx_run(p.dst, p.src, &r, &r, number, nd_id(3, 9), 63));
    }
    fx_set_setting_reader(nullptr);
}
// Registers effects 8 to 20, then 6. The argument ends the benchmark's name, as in "BM_Effect/12",
// and main reads the effect number back from there.
BENCHMARK(BM_Effect)->DenseRange(8, 20)->Arg(6)->Unit(benchmark::kMillisecond);

class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            // Time per iteration in the unit set at registration, so milliseconds, which main
            // compares with the limit. With repetitions, the fastest one is kept.
            const double ms = r.GetAdjustedRealTime();
            auto it = times.find(name);
            if (it == times.end() || ms < it->second) times[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int failed = 0;
    for (const auto& [name, ms] : reporter.times) {
        const int32_t number = std::stoi(name.substr(name.rfind('/') + 1));
        TransitionOptions defaults;
        fx_get_defaults(number, &defaults);
        const double limit = defaults.duration / 10.0;
        const bool ok = ms <= limit;
        failed += !ok;
        std::printf("effect %d: %.2f ms, at most %.0f ms %s\n", number, ms, limit, ok ? "ok" : "SLOWER THAN TARGET");
    }
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
