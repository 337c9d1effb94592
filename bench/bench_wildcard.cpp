// Wildcards against plain searches over the same text. Find: the pattern "a*qqqz", which
// never matches, over a text of 144,000 characters full of a's, against the plain search
// for "qqqz" there. Text entry: an answer of 2,000 words judged with blanks ignored
// against the pattern "the*delta", against taking its blanks out and searching it for
// "delta" with std::string::find. Target: a pattern with a "*" at
// most 5 times the plain one (a wildcard is compared character by character; the plain
// search skips ahead). Processor time, the fastest of five interleaved repetitions.
#include "base/mtx.h"
#include "engine/fnd.h"

#include "ratio.h"

#include <algorithm>
#include <string>

namespace {

const std::string& long_text() {
    static const std::string text = [] {
        std::string t;
        const std::string words = "a banana and an apple are what a cat ate at a table; ";
        while (t.size() < 144000) t += words;
        t.resize(144000);
        return t;
    }();
    return text;
}

void find_in_text(benchmark::State& state, const char* pattern) {
    const std::string& t = long_text();
    for (auto _ : state) {
        int32_t first = 0, last = 0;
        const int found = fnd_match_text(t.data(), static_cast<int32_t>(t.size()), pattern, 0, 0, &first, &last);
        benchmark::DoNotOptimize(found);
    }
}

void BM_FindStar(benchmark::State& state) { find_in_text(state, "a*qqqz"); }
BENCHMARK(BM_FindStar)->Name("a never-matching pattern over 144,000 characters/ours")->Repetitions(5);

void BM_FindPlain(benchmark::State& state) { find_in_text(state, "qqqz"); }
BENCHMARK(BM_FindPlain)->Name("a never-matching pattern over 144,000 characters/std")->Repetitions(5);

const std::string& long_answer() {
    static const std::string answer = [] {
        std::string a;
        const char* words[] = {"the", "river", "flows", "past", "old", "towns", "and", "green", "fields"};
        for (int i = 0; i < 2000; ++i) a += std::string(i ? " " : "") + words[i % 9];
        return a + " delta";
    }();
    return answer;
}

// Blanks ignored, the answer is one word of 12,000 characters, which the pattern's
// one word is compared with as a whole.
void BM_EntryStar(benchmark::State& state) {
    MtxResponse r;
    r.title = "the*delta";
    r.options = MTX_IGNORE_BLANKS | MTX_IGNORE_CASE;
    for (auto _ : state) benchmark::DoNotOptimize(mtx_match_response(r, long_answer().c_str(), 1, nullptr));
}
BENCHMARK(BM_EntryStar)->Name("an answer of 12,000 characters/ours")->Repetitions(5);

void BM_EntryPlain(benchmark::State& state) {
    for (auto _ : state) {
        std::string typed = long_answer();
        typed.erase(std::remove(typed.begin(), typed.end(), ' '), typed.end());
        benchmark::DoNotOptimize(typed.find("delta"));
    }
}
BENCHMARK(BM_EntryPlain)->Name("an answer of 12,000 characters/std")->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    return bench_ratio::run(argc, argv, 5.0, "the same search without the \"*\"");
}
