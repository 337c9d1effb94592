// Kernel steps over a piece of 10,000 Map and Calc icons (100 maps of 99 calcs under the
// root map). Target: at least 1,000,000 icon entries per second on one core, so that the
// walk over the icon tree never limits a piece. The rate is the "items_per_second"
// counter: one item is one icon entered.
#include "piece_fixture.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "expr/var.h"
#include "store/nd.h"
#include "store/rm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int MAPS = 100;
constexpr int CALCS = 99;

std::string wide_piece() {
    std::string maps;
    for (int m = 0; m < MAPS; ++m) {
        std::string calcs;
        for (int c = 0; c < CALCS; ++c) calcs += std::string(c ? "," : "") + R"({"type": "calc"})";
        maps += std::string(m ? "," : "") + R"({"type": "map", "children": [)" + calcs + "]}";
    }
    return R"({"root": {"type": "map", "children": [)" + maps + "]}}";
}

std::vector<uint8_t> image;

bool open_piece() {
    if (!bench_open_running_piece(wide_piece(), &image)) return false;
    return ex_begin_modules(nullptr) == 0;
}

void BM_KernelWalk(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    const NodeId root = nd_id(1, 1);
    int64_t entered = 0;
    for (auto _ : state) {
        exk_set_current(root);
        exk_set_state(EXK_ENTER);
        int64_t steps = 0;
        while (exk_walk() == 0) ++steps;
        if (!exk_is_ended()) {
            state.SkipWithError("the walk did not end at the root");
            break;
        }
        benchmark::DoNotOptimize(steps);
        entered += 1 + MAPS + MAPS * CALCS;
    }
    state.SetItemsProcessed(entered);
    ex_stop_modules();
    exrec_close();
    nd_world_close(1);
    rm_close_all();
}
BENCHMARK(BM_KernelWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
