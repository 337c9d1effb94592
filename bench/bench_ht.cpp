// ht_find against std::unordered_map on 10,000 names.
#include "base/ht.h"

#include "ratio.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int NAMES = 10000;

// Holds the same names and values in both containers. The fixed seed gives each run of the program
// the same names and probes.
struct Data {
    HashTable table;
    std::vector<std::string> names;
    std::unordered_map<std::string, uint16_t> map;
    std::vector<std::string> probes;

    Data() {
        std::mt19937 rng(7);
        if (!ht_create(&table, NAMES)) std::abort();
        for (int i = 0; i < NAMES; ++i) {
            // The index at the end keeps names distinct even when the random number repeats.
            std::string name = "Var" + std::to_string(rng() % 1000000) + "_" + std::to_string(i);
            names.push_back(name);
            // Values run from 1 to 10000, which fits uint16_t and leaves 0 free to mean a miss, as
            // standard() uses it.
            if (!ht_insert(&table, name.c_str(), static_cast<uint16_t>(i + 1))) std::abort();
            map.emplace(name, static_cast<uint16_t>(i + 1));
        }
        // Every eighth probe is a miss, 512 of the 4096: names start with "Var", so "Missing7"
        // equals none of them.
        for (int i = 0; i < 4096; ++i)
            probes.push_back(i % 8 == 7 ? "Missing" + std::to_string(i) : names[rng() % NAMES]);
    }
};

Data& data() {
    static Data d;
    return d;
}

// Turns a stored value back into its name to compare with the key: value 1 is names[0]. A value of
// 0 would index before the start.
int match(const char* key, uint16_t value, void* user) {
    const auto& names = *static_cast<const std::vector<std::string>*>(user);
    return std::strcmp(names[value - 1].c_str(), key) == 0;
}

void ours(benchmark::State& state) {
    Data& d = data();
    size_t i = 0;
    for (auto _ : state) {
        // The mask works because the probe count is a power of two: after probe 4095 the index
        // returns to 0.
        uint16_t v = ht_find(&d.table, d.probes[i++ & 4095].c_str(), match, &d.names);
        benchmark::DoNotOptimize(v);
    }
}

void standard(benchmark::State& state) {
    Data& d = data();
    size_t i = 0;
    for (auto _ : state) {
        auto it = d.map.find(d.probes[i++ & 4095]);
        uint16_t v = it == d.map.end() ? 0 : it->second;
        benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(ours)->Name("ht_find 10000 names/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(standard)->Name("ht_find 10000 names/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 1.5); }
