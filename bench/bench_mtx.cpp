// Matching a 410-character pattern of 40 alternatives with wildcards against an entry of
// 200 characters that none of them matches, against std::regex_search (ignoring case) of
// the same alternatives as one expression. Target: no slower than the expression search.
#include "base/mtx.h"

#include "ratio.h"

#include <regex>
#include <string>

namespace {

struct Case {
    std::string pattern;
    std::string expression;
    std::string entry;
};

const Case& the_case() {
    static const Case c = [] {
        Case k;
        for (int i = 0; k.pattern.size() < 400; ++i) {
            const std::string n = std::to_string(10 + i);
            const std::string alternative = "w" + n + "*q c?l" + n;
            if (!k.pattern.empty()) {
                k.pattern += "|";
                k.expression += "|";
            }
            k.pattern += alternative;
            k.expression += "(?:w" + n + "\\S*q\\s+c\\Sl" + n + ")";
        }
        k.pattern += "|" + std::string(410 - k.pattern.size() - 1, 'z');
        k.expression += "|" + std::string(k.pattern.size() - k.pattern.rfind('|') - 1, 'z');
        while (k.entry.size() < 200) k.entry += "Words Of The Entry, ";
        k.entry.resize(200);
        return k;
    }();
    return c;
}

void BM_MatchPattern_ours(benchmark::State& state) {
    const Case& c = the_case();
    const MtxResponse r{c.pattern.c_str(), MTX_ANY_ORDER | MTX_EXTRA_WORDS | MTX_IGNORE_CASE, 0};
    for (auto _ : state) benchmark::DoNotOptimize(mtx_match_response(r, c.entry.c_str(), 1, nullptr));
}
BENCHMARK(BM_MatchPattern_ours)->Name("MatchPattern/ours");

void BM_MatchPattern_std(benchmark::State& state) {
    const Case& c = the_case();
    const std::regex expression(c.expression, std::regex::icase);
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(c.entry, expression));
}
BENCHMARK(BM_MatchPattern_std)->Name("MatchPattern/std");

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 1.0); }
