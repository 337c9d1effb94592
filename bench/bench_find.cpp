// Find over a piece of 5,000 Display icons, 50 of which hold the word searched for: a
// whole-word search with the word index against the same search reading every display
// list (target: at most a tenth of its time); and matching a literal word over 1 MB of
// text against std::boyer_moore_horspool_searcher (target: at most 4 times its time).
// Processor time, the fastest of interleaved repetitions. The piece stays open, so the
// searches after the first read what the first one's checks of the signatures found.
#include "base/stem.h"
#include "engine/fnd.h"
#include "piece_fixture.h"
#include "present/txt_style.h"

#include "ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kIcons = 5000;
constexpr int kHits = 50;

bool open_piece() {
    static std::vector<uint8_t> image;
    static const bool opened = [] {
        txt_styles_init();
        if (!stem_load_tables()) std::abort();
        std::string icons;
        for (int i = 0; i < kIcons; ++i) {
            const std::string words = i % (kIcons / kHits) == 0 ? "a zebra crossing the road number " : "a horse crossing the road number ";
            const std::string text = words + std::to_string(i);
            if (i) icons += ",";
            icons += R"({"type": "display", "signature": "compressed", "graphics": {"elements": [{"text": {"rect": [0, 0, 300, 40], "text": ")" +
                     text + R"("}}]}})";
        }
        return bench_open_running_piece(R"({"root": {"type": "map", "children": [)" + icons + "]}}", &image);
    }();
    return opened;
}

int count_hits(uint32_t options) {
    FndState state;
    FndRequest request;
    request.text = "zebra";
    request.keywords = false;
    request.options = options;
    if (!fnd_begin(&state, request)) return -1;
    int hits = 0;
    while (fnd_next(&state)) ++hits;
    fnd_end(&state);
    return hits;
}

void BM_FindWithIndex(benchmark::State& state) {
    if (!open_piece()) return state.SkipWithError("no piece");
    int hits = 0;
    for (auto _ : state) hits = count_hits(FND_WHOLE_WORDS | FND_USE_INDEX);
    if (hits != kHits) state.SkipWithError("wrong number of hits");
}
BENCHMARK(BM_FindWithIndex)->Name("Find/index")->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_FindWithoutIndex(benchmark::State& state) {
    if (!open_piece()) return state.SkipWithError("no piece");
    int hits = 0;
    for (auto _ : state) hits = count_hits(FND_WHOLE_WORDS);
    if (hits != kHits) state.SkipWithError("wrong number of hits");
}
BENCHMARK(BM_FindWithoutIndex)->Name("Find/texts")->Unit(benchmark::kMillisecond)->Repetitions(3);

const std::string& megabyte() {
    static const std::string text = [] {
        std::string t;
        const std::string words = "the quick brown fox jumps over a lazy dog while the text goes on ";
        while (t.size() < (1 << 20)) t += words;
        t.resize(1 << 20);
        t.replace(t.size() - 40, 9, "aardvarks");
        return t;
    }();
    return text;
}

void BM_MatchOurs(benchmark::State& state) {
    const std::string& t = megabyte();
    for (auto _ : state) {
        int32_t first = 0, last = 0;
        fnd_match_text(t.data(), static_cast<int32_t>(t.size()), "aardvarks", FND_MATCH_CASE, 0, &first, &last);
        benchmark::DoNotOptimize(first);
    }
}
BENCHMARK(BM_MatchOurs)->Name("Match/ours")->Repetitions(5);

void BM_MatchStd(benchmark::State& state) {
    const std::string& t = megabyte();
    const std::string word = "aardvarks";
    const std::boyer_moore_horspool_searcher searcher(word.begin(), word.end());
    for (auto _ : state) {
        auto at = std::search(t.begin(), t.end(), searcher);
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_MatchStd)->Name("Match/std")->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int failed = 0;
    failed += bench_ratio::print_ratio("whole-word search of 5,000 icons with the word index", reporter.cpu_times["Find/index"],
                                       reporter.cpu_times["Find/texts"], "the search without it", 0.1);
    failed += bench_ratio::print_ratio("a literal word over 1 MB", reporter.cpu_times["Match/ours"], reporter.cpu_times["Match/std"],
                                       "std::boyer_moore_horspool_searcher", 4.0);
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
