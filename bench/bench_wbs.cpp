// wbs_bsearch against std::lower_bound on the same 100,000 records.
#include "base/bytes.h"
#include "base/wbs.h"

#include "ratio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Two timed loops look up the same cycle of pseudo-random keys in one shared data set, held both
// as a RecordArray and as a vector, and each hands its position and copied record to DoNotOptimize
// so the work is kept. The exit status is nonzero when the first takes over 1.5 times the second's
// processor time.
constexpr int RECORDS = 100000;
constexpr uint32_t KEY = wbs_key(4, 4);

struct Rec {
    uint8_t bytes[16];
};

struct Data {
    RecordArray array;
    std::vector<Rec> records;
    std::vector<Rec> probes;

    Data() {
        std::mt19937 rng(42);
        if (!wbs_init(&array, sizeof(Rec), nullptr)) std::abort();
        for (uint32_t i = 0; i < RECORDS; ++i) {
            Rec r{};
            put_le32(r.bytes, i);
            // Keys rise 1, 4, 7 up to 299,998, so appending leaves both copies sorted, as binary
            // search requires.
            put_le32(r.bytes + 4, i * 3 + 1);
            records.push_back(r);
            wbs_append(&array, &r);
        }
        for (int i = 0; i < 4096; ++i) {
            Rec p{};
            // Keys span 0 to 300,002 and about a third match: 7 is record 2, 8 falls in a gap.
            put_le32(p.bytes + 4, rng() % (RECORDS * 3 + 3));
            probes.push_back(p);
        }
    }
};

Data& data() {
    // Built on the first call, which both benchmarks make before their timed loop.
    static Data d;
    return d;
}

void ours(benchmark::State& state) {
    Data& d = data();
    size_t i = 0;
    Rec out;
    for (auto _ : state) {
        uint32_t n = wbs_bsearch(&d.array, &d.probes[i++ & 4095], &out, KEY);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}

void standard(benchmark::State& state) {
    Data& d = data();
    size_t i = 0;
    Rec out;
    auto less = [](const Rec& a, const Rec& b) { return get_le32(a.bytes + 4) < get_le32(b.bytes + 4); };
    for (auto _ : state) {
        const Rec& key = d.probes[i++ & 4095];
        auto it = std::lower_bound(d.records.begin(), d.records.end(), key, less);
        uint32_t n = 0;
        // lower_bound stops at the first key not below the probe, so equality still needs
        // checking, after the end test.
        if (it != d.records.end() && !less(key, *it)) {
            n = static_cast<uint32_t>(it - d.records.begin() + 1);
            std::memcpy(&out, &*it, sizeof out);
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(ours)->Name("wbs_bsearch 100000 records/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(standard)->Name("wbs_bsearch 100000 records/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 1.5); }
