// The interpreter against Lua 5.4 on the same counted loop (target: within 2 times Lua's
// time). Lua runs as the lua5.4 program; the ratio is reported as the counter
// "times_lua" when that program is installed.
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

const char* const LOOP = "sum := 0\r\nrepeat with i := 1 to 10000000\r\n  sum := sum + i * 2\r\nend repeat";
const char* const LUA_LOOP = "local sum = 0 for i = 1, 10000000 do sum = sum + i * 2 end";

double lua_seconds() {
    if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) return 0;
    std::string command = std::string("lua5.4 -e '") + LUA_LOOP + "'";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CountedLoop(benchmark::State& state) {
    ExprHost host = ev_host();
    host.get_variable = get;
    host.set_variable = set;
    host.resolve_variable = resolve;
    host.is_assignable = assignable;
    const ExprHost* old = ev_set_host(&host);
    MemHandle block;
    int32_t size, position, length;
    if (ev_compile_text(0, LOOP, &block, &size, 1, 0, 0, 0, &position, &length) != 0) {
        state.SkipWithError("the loop does not compile");
        ev_set_host(old);
        return;
    }
    double ours = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Value result;
        ev_evaluate_block(0, block, &result, 1);
        ev_free_value(&result);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    if (variables[2].type != VT_INTEGER || variables[2].u.integer != static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF))
        state.SkipWithError("wrong sum");
    mem_free(block);
    ev_set_host(old);
    double lua = lua_seconds();
    if (lua > 0 && runs > 0) state.counters["times_lua"] = (ours / runs) / lua;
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
        double ours = 0;
        int runs = 0;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            Value result;
            ev_evaluate_block(icon, block, &result, 1);
            ev_free_value(&result);
            ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++runs;
        }
        Value sum;
        exvar_get(icon, 0, 2, &sum);
        if (sum.type != VT_INTEGER || sum.u.integer != static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF))
            state.SkipWithError("wrong sum");
        mem_free(block);
        double lua = lua_seconds();
        if (lua > 0 && runs > 0) state.counters["times_lua"] = (ours / runs) / lua;
    }
    exvar_end();
    var_set_world_groups(1, 0, 0);
    exvar_set_piece(0, 0);
    ev_set_host(nullptr);
    rm_close_all();
}
BENCHMARK(BM_CountedLoopThroughTheStore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
