// A variable change among a full block of triggers of which 10 read it, against
// evaluating those 10 expressions directly. Target: the change, with the pass that finds
// and evaluates the 10 triggers, takes at most 3 times as long as the 10 evaluations
// alone. The block holds at most 32767 bytes, so 600 triggers of one dependency each
// (54 bytes a record) fill it: 1,000 would not fit.
#include "piece_fixture.h"
#include "engine/ex.h"
#include "engine/exeval.h"
#include "engine/exrec.h"
#include "engine/extrig.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"
#include "store/rm.h"

#include "ratio.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int TRIGGERS = 600;
constexpr int READERS = 10;
constexpr int16_t SLOT = 1100;

// Calc icons with a setting each: the first 10 read x, the others y.
std::string piece() {
    std::string icons;
    for (int i = 0; i < TRIGGERS; ++i)
        icons += std::string(i ? "," : "") + R"({"type": "calc", "number": )" + std::to_string(7 + i) +
                 R"(, "expressions": {"1100": ")" + (i < READERS ? "x * 2 + 1" : "y * 2 + 1") + "\"}}";
    return R"({"variables": [{"name": "x", "value": 0}, {"name": "y", "value": 0}],
              "root": {"type": "map", "children": [)" + icons + "]}}";
}

std::vector<uint8_t> image;
int handled = 0;
void count(NodeId, int16_t, Value*) { ++handled; }

bool open_piece() {
    static bool opened = false;
    if (opened) return true;
    if (!bench_open_running_piece(piece(), &image)) return false;
    if (sv_build_table() != 1 || ev_build_sysfunc_table() != 1) return false;
    ev_install_system_host();
    // Program start makes the triggers the variable store's change hook.
    ModuleMessage start{};
    start.message = EX_MSG_PROGRAM_START;
    if (ex_send_module(4, &start) != 0 || ex_begin_modules(nullptr) != 0) return false;
    extrig_set_handler(EXTRIG_MOTION, count);
    for (int i = 0; i < TRIGGERS; ++i)
        if (extrig_add(EXTRIG_MOTION, nd_id(1, static_cast<uint16_t>(7 + i)), SLOT, 0) != 1) return false;
    opened = true;
    return true;
}

void BM_VariableChange_ours(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    const NodeId icon = nd_id(1, 7);
    // Every run of the benchmark goes on counting, so that each change is a new value.
    static int32_t n = 0;
    handled = 0;
    for (auto _ : state) {
        exvar_set_number(icon, 0, 1, ++n);
        extrig_process();
    }
    if (handled != READERS * static_cast<int>(state.iterations())) state.SkipWithError("not every reader was called");
}
BENCHMARK(BM_VariableChange_ours)->Name("variable change among 600 triggers/ours")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_VariableChange_std(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < READERS; ++i) {
            Value v;
            exeval_evaluate(nd_id(1, static_cast<uint16_t>(7 + i)), SLOT, &v);
            benchmark::DoNotOptimize(v);
            ev_free_value(&v);
        }
    }
}
BENCHMARK(BM_VariableChange_std)->Name("variable change among 600 triggers/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 3.0); }
