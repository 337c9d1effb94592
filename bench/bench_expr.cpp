// The interpreter against Lua 5.4 on the same counted loop (target: within 2 times Lua's
// time), once over a stub host and once over the program's own variable store. Lua runs
// as the lua5.4 program, three times; where it is not installed the loop is compared
// with the same loop compiled into this program, and the last lines say which. Every
// figure is the median processor time of three runs (Lua's is its process's), which a
// busy machine disturbs less than the real time.
#include "ratio.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/fg.h"
#include "store/rm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

Value variables[4];

int get(uint32_t, uint32_t, uint16_t id, Value* out) {
    ev_copy_value(out, &variables[id & 3]);
    return 0;
}
int set(uint32_t, uint32_t, uint16_t id, const Value* value) {
    ev_free_value(&variables[id & 3]);
    return ev_copy_value(&variables[id & 3], value);
}
int resolve(uint32_t, const char* name, const char*, uint32_t* out) {
    *out = static_cast<uint32_t>(name[0] == 'i' ? 1 : 2) << 16;
    return 0;
}
int assignable(uint32_t) { return 1; }
// The stub keeps its numbers in slots, as the variable store does.
uint8_t stale[4];
int slot(uint32_t, uint32_t, uint16_t id, ExprVariableSlot* out) {
    Value* v = &variables[id & 3];
    if (v->type != VT_INTEGER && v->type != VT_REAL) return 0;
    *out = ExprVariableSlot{v, &stale[id & 3], id};
    return 1;
}
void slot_set(uint16_t) {}

const char* const LOOP = "sum := 0\r\nrepeat with i := 1 to 10000000\r\n  sum := sum + i * 2\r\nend repeat";
const char* const LUA_LOOP = "local sum = 0 for i = 1, 10000000 do sum = sum + i * 2 end";

double median(std::vector<double> t) {
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

// Seconds of each run of the loop, by benchmark.
std::vector<double> stub_runs, store_runs;

bool have_lua() { return std::system("command -v lua5.4 >/dev/null 2>&1") == 0; }

// Processor seconds of this process, or of its ended children.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double lua_seconds() {
    std::string command = std::string("lua5.4 -e '") + LUA_LOOP + "'";
    double before = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return 0;
    return cpu_seconds(RUSAGE_CHILDREN) - before;
}

// The loop as compiled code, for machines without Lua; the sum goes through a volatile
// so that the compiler keeps every turn.
double c_loop_seconds() {
    double before = cpu_seconds(RUSAGE_SELF);
    volatile int32_t sum = 0;
    for (int32_t i = 1; i <= 10000000; ++i) sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(i) * 2u);
    benchmark::DoNotOptimize(sum);
    return cpu_seconds(RUSAGE_SELF) - before;
}

void BM_CountedLoop(benchmark::State& state) {
    ExprHost host = ev_host();
    host.get_variable = get;
    host.set_variable = set;
    host.resolve_variable = resolve;
    host.is_assignable = assignable;
    host.variable_slot = slot;
    host.variable_set = slot_set;
    const ExprHost* old = ev_set_host(&host);
    MemHandle block;
    int32_t size, position, length;
    if (ev_compile_text(0, LOOP, &block, &size, 1, 0, 0, 0, &position, &length) != 0) {
        state.SkipWithError("the loop does not compile");
        ev_set_host(old);
        return;
    }
    for (auto _ : state) {
        double before = cpu_seconds(RUSAGE_SELF);
        Value result;
        ev_evaluate_block(0, block, &result, 1);
        ev_free_value(&result);
        stub_runs.push_back(cpu_seconds(RUSAGE_SELF) - before);
    }
    if (variables[2].type != VT_INTEGER || variables[2].u.integer != static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF))
        state.SkipWithError("wrong sum");
    mem_free(block);
    ev_set_host(old);
}
BENCHMARK(BM_CountedLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same loop over the program's own variable store, with i and sum user variables of
// a piece whose user records file is in memory.
void BM_CountedLoopThroughTheStore(benchmark::State& state) {
    std::vector<uint8_t> records, piece;
    rm_init();
    rm_set_budget(64 << 20);
    rm_open_memory(&records, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    rm_open_memory(&piece, 1, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_PIECE, 1);
    sv_build_table();
    ev_build_sysfunc_table();
    ev_install_system_host();
    fg_put_block(rm_id(1, 10), 1, "i", 2);
    fg_put_block(rm_id(1, 10), 2, "sum", 4);
    var_set_world_groups(1, 10, 0);
    exvar_set_piece(1, 0);
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    exvar_begin(saved);
    MemHandle block;
    int32_t size, position, length;
    const uint32_t icon = 0x00010010;
    if (ev_compile_text(icon, LOOP, &block, &size, 1, 0, 0, 0, &position, &length) != 0) {
        state.SkipWithError("the loop does not compile");
    } else {
        for (auto _ : state) {
            double before = cpu_seconds(RUSAGE_SELF);
            Value result;
            ev_evaluate_block(icon, block, &result, 1);
            ev_free_value(&result);
            store_runs.push_back(cpu_seconds(RUSAGE_SELF) - before);
        }
        Value sum;
        exvar_get(icon, 0, 2, &sum);
        if (sum.type != VT_INTEGER || sum.u.integer != static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF))
            state.SkipWithError("wrong sum");
        mem_free(block);
    }
    exvar_end();
    var_set_world_groups(1, 0, 0);
    exvar_set_piece(0, 0);
    ev_set_host(nullptr);
    rm_close_all();
}
BENCHMARK(BM_CountedLoopThroughTheStore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool lua = have_lua();
    std::vector<double> base_runs;
    for (int n = 0; n < 3; ++n) base_runs.push_back(lua ? lua_seconds() : c_loop_seconds());
    const char* base = lua ? "Lua 5.4" : "the loop compiled in C++ (lua5.4 is not installed)";
    double base_time = median(base_runs);
    std::printf("the loop: %.3f s through the variable store, %.3f s over a stub host, %.3f s in %s\n",
                median(store_runs), median(stub_runs), base_time, base);
    int failed = bench_ratio::print_ratio("the interpreter over a stub host", median(stub_runs), base_time, base, 2.0);
    failed += bench_ratio::print_ratio("the interpreter through the variable store", median(store_runs), base_time, base,
                                       2.0);
    return failed ? 1 : 0;
}
