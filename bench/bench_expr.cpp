// The interpreter against Lua 5.4 and LuaJIT's interpreter (luajit -joff) on the loops a
// piece's calculations are made of: arithmetic, conditions, texts, system functions with
// and without arguments, variables named through icons, the array and many user
// variables; then on the calculations real pieces make (a text walked a character at a
// time at three lengths, whose cost a character must not grow with the length, a word
// found at the end of a long text, a text built by concatenations, the array filled and
// summed, and a map of 200 one-statement Calc icons walked by the kernel as the player
// enters it, against 200 small Lua functions called in turn). Each loop runs over the program's own variable store, with its variables
// user variables of a piece that the builder makes and the program opens as its running
// world, its user records file in memory; the first loop also runs over a stub host. Lua runs as the lua5.4 and luajit programs, which time their own
// loop with os.clock; where lua5.4 is not installed the counted loop is compared with the
// same loop compiled into this program. Each loop's runs alternate, ours then Lua 5.4
// then LuaJIT, round after round, so that a change of the machine's load falls on both
// sides of its ratios; every figure is the best processor time of its rounds, on the one
// processor the program (and the Lua programs it starts) stays on. The system functions
// run the handlers the player gives them. Arguments name the
// loops to run (a part of the name is enough) and `--rounds N` the rounds (5).
#include "piece_fixture.h"
#include "ratio.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "engine/exsysfn.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"
#include "store/rm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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

const int32_t COUNTED_TURNS = 10000000;
const char* const LOOP = "sum := 0\r\nrepeat with i := 1 to 10000000\r\n  sum := sum + i * 2\r\nend repeat";

// One loop of the suite: its body in this language and in Lua (run `turns` times with
// the counter i), the user variable it leaves a result in and the result, and what each
// side does once before the loop (none: nothing).
struct Loop {
    const char* name;
    const char* body;
    const char* lua_body;
    int32_t turns;
    const char* result_name;
    int32_t result;
    const char* setup = nullptr;
    const char* lua_setup = nullptr;
};

// The calculations real pieces make: a text walked a character at a time at three lengths
// (its cost a character should not grow with the length), a word found at the end of a
// long text, a text built by concatenations and the array filled and summed.
#define WALK(name, repeats, sum)                                                                              \
    {name, "n := n + Code(SubStr(t, i, i))", "n = n + string.byte(string.sub(t, i, i))", (repeats) * 10, "n", \
     (sum), "t := RepeatString(\"abcdefghij\", " #repeats ")", "t = string.rep(\"abcdefghij\", " #repeats ")"}
const Loop WORKLOADS[] = {
    WALK("walk of a 2,500-character text", 250, 250 * 1015),
    WALK("walk of a 10,500-character text", 1050, 1050 * 1015),
    WALK("walk of a 30,000-character text", 3000, 3000 * 1015),
    {"Find at the end of 28,756 characters", "n := n + Find(\"needle\", t)",
     "n = n + string.find(t, \"needle\", 1, true)", 20000, "n", 20000 * 28751,
     "t := RepeatString(\"abcdefghij\", 2875) ^ \"needle\"", "t = string.rep(\"abcdefghij\", 2875) .. \"needle\""},
    {"500 concatenations",
     "s := \"\"\r\n  repeat with j := 1 to 500\r\n    s := s ^ \"ab\" ^ j ^ \", \"\r\n  end repeat\r\n"
     "  n := n + CharCount(s)",
     // A user variable set to the empty text reads as 0: the text begins "0ab1, ".
     "s = \"\" for j = 1, 500 do s = s .. \"ab\" .. j .. \", \" end n = n + #s", 2000, "n", 2000 * 3393},
    {"ArraySet of 0..2500, ArrayGet summed",
     "repeat with j := 0 to 2500\r\n    ArraySet(j, j)\r\n  end repeat\r\n"
     "  repeat with j := 0 to 2500\r\n    x := x + ArrayGet(j)\r\n  end repeat",
     "for j = 0, 2500 do a[j] = j end for j = 0, 2500 do x = x + a[j] end", 200, "x", 200 * 3126250},
};
#undef WALK

// The first loops (a sum, a branch, a text built and measured, the two calls) are also
// held to LuaJIT's interpreter.
constexpr size_t LOOPS_AGAINST_LUAJIT = 5;
const Loop LOOPS[] = {
    {"arithmetic", "x := x + i * 2", "x = x + i * 2", 10000000, "x", static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF)},
    {"condition and branch", "if MOD(i, 3) = 0 then\r\n    x := x + 1\r\n  else\r\n    x := x - 1\r\n  end if",
     "if i % 3 == 0 then x = x + 1 else x = x - 1 end", 3000000, "x", -1000000},
    {"concatenation and CharCount", "s := \"ab\" ^ i\r\n  n := n + CharCount(s)", "s = \"ab\" .. i n = n + #s", 1000000,
     "n", 7888896},
    {"system function with arguments", "x := x + ABS(i - 1000)", "x = x + math.abs(i - 1000)", 3000000, "x",
     171740088},
    {"system function without arguments", "t := Application()\r\n  x := x + 1", "t = app() x = x + 1", 3000000, "x",
     3000000},
    {"variable named through an icon", "x := x + IconID@\"Here\"", "x = x + icon.id", 3000000, "x", 0},
    {"array", "ArraySet(MOD(i, 100) + 1, i)\r\n  x := x + ArrayGet(MOD(i, 100) + 1)",
     "a[i % 100 + 1] = i x = x + a[i % 100 + 1]", 3000000, "x", static_cast<int32_t>(4500001500000LL & 0xFFFFFFFF)},
    {"many user variables",
     "v1 := v2 + 1\r\n  v2 := v3 + 1\r\n  v3 := v4 + 1\r\n  v4 := v5 + 1\r\n  v5 := v6 + 1\r\n  v6 := v7 + 1\r\n"
     "  v7 := v8 + 1\r\n  v8 := v1 - 6",
     "v1 = v2 + 1 v2 = v3 + 1 v3 = v4 + 1 v4 = v5 + 1 v5 = v6 + 1 v6 = v7 + 1 v7 = v8 + 1 v8 = v1 - 6", 3000000,
     "v8", 428568},
};

// A piece's variables are named across the whole piece: in Lua they are globals, as the
// array, the icon's table and the function are.
const char* const LUA_PROLOGUE =
    "x, n, s, t = 0, 0, \"\", \"\" v1, v2, v3, v4, v5, v6, v7, v8 = 0, 0, 0, 0, 0, 0, 0, 0 "
    "a = {} icon = {id = 0} function app() return \"COA \" end ";

// Processor seconds of this process, as os.clock gives them to the Lua programs.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Processor seconds of one run of the loop in a Lua program (the loop's own os.clock);
// 0 when the program does not run.
double lua_seconds(const char* program, const char* body, int32_t turns, const char* setup) {
    std::string script = std::string(LUA_PROLOGUE) + (setup ? setup : "") + " local c = os.clock() for i = 1, " +
                         std::to_string(turns) +
                         " do " + body + " end io.write(os.clock() - c)";
    std::string command = std::string(program) + " -e '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    double seconds = 0;
    int read = std::fscanf(pipe, "%lf", &seconds);
    if (pclose(pipe) != 0 || read != 1) return 0;
    return seconds;
}

// The counted loop as compiled code, for machines without Lua; the sum goes through a
// volatile so that the compiler keeps every turn.
double c_loop_seconds() {
    double before = cpu_seconds();
    volatile int32_t sum = 0;
    for (int32_t i = 1; i <= COUNTED_TURNS; ++i)
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(i) * 2u);
    benchmark::DoNotOptimize(sum);
    return cpu_seconds() - before;
}

// The peers this machine has: Lua 5.4, and LuaJIT run as an interpreter.
struct Peers {
    bool lua;
    bool luajit;
};

// The best seconds of each side over a loop's rounds; 0 where a side gave no figure.
struct Best {
    double ours = 0, lua = 0, luajit = 0;
};

void keep_best(double* best, double seconds) {
    if (seconds > 0 && (*best == 0 || seconds < *best)) *best = seconds;
}

// The peers' half of a round, right after our run of the same loop. Without Lua 5.4 the
// counted loop (and only it) is compared with the loop compiled in C++.
void run_peers(Best* best, const Peers& peers, const char* lua_body, int32_t turns, bool counted,
               const char* setup = nullptr) {
    if (peers.lua) keep_best(&best->lua, lua_seconds("lua5.4", lua_body, turns, setup));
    else if (counted) keep_best(&best->lua, c_loop_seconds());
    if (peers.luajit) keep_best(&best->luajit, lua_seconds("luajit -joff", lua_body, turns, setup));
}

// The counted loop over the stub host.
Best counted_loop_over_a_stub(int rounds, const Peers& peers) {
    Best best;
    ExprHost host = ev_host();
    host.get_variable = get;
    host.set_variable = set;
    host.resolve_variable = resolve;
    host.is_assignable = assignable;
    host.variable_slot = slot;
    host.variable_set = slot_set;
    host.slot_generation = nullptr;  // the stub's slots hold until the next call
    const ExprHost* old = ev_set_host(&host);
    MemHandle block;
    int32_t size, position, length;
    if (ev_compile_text(0, LOOP, &block, &size, 1, 0, 0, 0, &position, &length) != 0) {
        std::printf("the counted loop does not compile\n");
        ev_set_host(old);
        return best;
    }
    for (int round = 0; round < rounds; ++round) {
        double before = cpu_seconds();
        Value result;
        ev_evaluate_block(0, block, &result, 1);
        ev_free_value(&result);
        keep_best(&best.ours, cpu_seconds() - before);
        run_peers(&best, peers, LOOPS[0].lua_body, COUNTED_TURNS, true);
    }
    if (variables[2].type != VT_INTEGER || variables[2].u.integer != static_cast<int32_t>(100000010000000LL & 0xFFFFFFFF)) {
        std::printf("the counted loop over a stub host: wrong sum\n");
        best.ours = 0;
    }
    mem_free(block);
    ev_set_host(old);
    return best;
}

// The Calc icons of the piece's map "Calcs", each one statement: icon k adds k to c.
constexpr int CALC_ICONS = 200;
constexpr int32_t CALC_WALKS = 2000;
const int32_t CALC_SUM = CALC_WALKS * (CALC_ICONS * (CALC_ICONS + 1) / 2);

// The piece the loops run in: its user variables (the body of "many user variables"
// touches the eight v's), an icon titled Here, which IconID@"Here" names (the compiler
// finds it by its title and each read goes the whole way of an icon's variable), and the
// map of Calc icons that the kernel walks.
std::string piece() {
    std::string calcs;
    for (int k = 1; k <= CALC_ICONS; ++k)
        calcs += std::string(k > 1 ? ", " : "") + R"({"type": "calc", "calc": "c := c + )" + std::to_string(k) + "\"}";
    return R"({"variables": [{"name": "i"}, {"name": "x"}, {"name": "n"}, {"name": "s"},
    {"name": "t"}, {"name": "j"}, {"name": "c"}, {"name": "v1"}, {"name": "v2"}, {"name": "v3"}, {"name": "v4"},
    {"name": "v5"}, {"name": "v6"}, {"name": "v7"}, {"name": "v8"}],
  "root": {"type": "map", "title": "Loops", "children": [{"type": "display", "title": "Here"},
    {"type": "map", "title": "Calcs", "children": [)" +
           calcs + "]}]}}";
}

// The evaluating icon of every loop: the piece's first icon.
const uint32_t ICON = 0x00010001;
std::vector<uint8_t> piece_image, records_image;

// Opens the piece as the running world and its user records file in memory.
bool open_piece() {
    if (!bench_open_running_piece(piece(), &piece_image)) return false;
    if (rm_open_memory(&records_image, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS,
                       1) != 0)
        return false;
    if (!sv_build_table() || !ev_build_sysfunc_table()) return false;
    // The engine's handlers, as the player registers them at start-up.
    exsysfn_register();
    exvar_set_piece(1, nd_header_word(1, NDH_VARIABLES));
    return true;
}

uint16_t user_variable(const char* name) { return var_find_user_by_name(1, name); }

// What a loop leaves in its result variable; the icon loop adds the number of Here every turn.
int32_t expected_result(const Loop& loop) {
    if (std::strstr(loop.body, "@\"Here\"") == nullptr) return loop.result;
    int unique = 0;
    const uint32_t here = nd_find_by_title(1, "Here", 0, &unique);
    return static_cast<int32_t>(static_cast<uint32_t>(loop.turns) * here);
}

// A loop of the suite over the variable store of the piece, begun afresh; every round
// evaluates the whole calculation, which sets its variables first.
Best store_loop(const Loop& loop, int rounds, const Peers& peers, bool counted) {
    Best best;
    ev_install_system_host();
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    if (exvar_begin(saved) != 0) std::abort();
    const std::string text = "x := 0\r\nn := 0\r\nv1 := 0\r\nv2 := 0\r\nv3 := 0\r\nv4 := 0\r\nv5 := 0\r\nv6 := 0\r\n"
                             "v7 := 0\r\nv8 := 0\r\n" + (loop.setup ? std::string(loop.setup) + "\r\n" : "") +
                             "repeat with i := 1 to " +
                             std::to_string(loop.turns) + "\r\n  " + loop.body + "\r\nend repeat";
    MemHandle block;
    int32_t size, position, length;
    if (int error = ev_compile_text(ICON, text.c_str(), &block, &size, 1, 0, 0, 0, &position, &length); error != 0) {
        std::printf("%s: error %d at %d\n", loop.name, error, position);
    } else {
        for (int round = 0; round < rounds; ++round) {
            double before = cpu_seconds();
            Value result;
            ev_evaluate_block(ICON, block, &result, 1);
            ev_free_value(&result);
            keep_best(&best.ours, cpu_seconds() - before);
            run_peers(&best, peers, loop.lua_body, loop.turns, counted, loop.lua_setup);
        }
        Value result;
        exvar_get(ICON, 0, user_variable(loop.result_name), &result);
        const int32_t expected = expected_result(loop);
        if (result.type != VT_INTEGER || result.u.integer != expected) {
            std::printf("%s: %s is %d, not %d\n", loop.name, loop.result_name,
                        result.type == VT_INTEGER ? result.u.integer : -1, expected);
            best.ours = 0;
        }
        ev_free_value(&result);
        mem_free(block);
    }
    exvar_end();
    ev_set_host(nullptr);
    return best;
}

// The map of Calc icons walked by the kernel, as the player enters it, CALC_WALKS times;
// against Lua calling 200 small functions in turn as often.
const char* const CALC_ROW = "200 one-statement Calc icons in a Map";
const char* const LUA_CALCS_SETUP = "c = 0 fs = {} for k = 1, 200 do fs[k] = load(\"c = c + \" .. k) end";
const char* const LUA_CALCS_BODY = "for k = 1, 200 do fs[k]() end";

Best calc_icons(int rounds, const Peers& peers) {
    Best best;
    ev_install_system_host();
    if (ex_begin_modules(nullptr) != 0) {
        std::printf("%s: the modules do not begin\n", CALC_ROW);
        return best;
    }
    int unique = 0;
    const NodeId map = nd_find_by_title(1, "Calcs", 0, &unique);
    const uint16_t c = user_variable("c");
    for (int round = 0; round < rounds && map != 0; ++round) {
        exvar_set_number(ICON, 0, c, 0);
        double before = cpu_seconds();
        for (int32_t walk = 0; walk < CALC_WALKS; ++walk) {
            exk_set_current(map);
            exk_set_state(EXK_ENTER);
            while (exk_walk() == 0) {
            }
        }
        keep_best(&best.ours, cpu_seconds() - before);
        run_peers(&best, peers, LUA_CALCS_BODY, CALC_WALKS, false, LUA_CALCS_SETUP);
        Value result;
        exvar_get(ICON, 0, c, &result);
        if (result.type != VT_INTEGER || result.u.integer != CALC_SUM) {
            std::printf("%s: c is %d, not %d\n", CALC_ROW, result.type == VT_INTEGER ? result.u.integer : -1, CALC_SUM);
            best.ours = 0;
        }
    }
    ex_stop_modules();
    exrec_close();
    ev_set_host(nullptr);
    return best;
}

bool wanted(const std::vector<std::string>& names, const char* name) {
    if (names.empty()) return true;
    for (const std::string& n : names)
        if (std::strstr(name, n.c_str()) != nullptr) return true;
    return false;
}

double load_average() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    int rounds = 5;
    std::vector<std::string> names;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rounds") == 0 && k + 1 < argc) rounds = std::max(1, std::atoi(argv[++k]));
        else names.emplace_back(argv[k]);
    }
    if (!open_piece()) {
        std::printf("the piece of the loops cannot be opened\n");
        return 1;
    }
    const Peers peers{installed("lua5.4"), installed("luajit")};
    std::printf("processor %d, load average %.1f, best of %d alternating rounds\n", sched_getcpu(), load_average(),
                rounds);
    std::printf("%-36s %12s %12s %12s %9s %9s\n", "loop (a turn)", "ours", "Lua 5.4", "LuaJIT -joff", "÷ Lua",
                "÷ LuaJIT");
    struct Row {
        const char* name;
        Best best;
        int32_t turns;
        bool against_lua;  // compared with Lua 5.4, or with the loop in C++ where it is missing
        bool against_luajit = false;  // also held to LuaJIT's interpreter
    };
    std::vector<Row> rows;
    auto print = [](const Row& row) {
        const double turn = 1e9 / row.turns;
        const Best& b = row.best;
        std::printf("%-36s %9.1f ns %9.1f ns %9.1f ns %9.2f %9.2f\n", row.name, b.ours * turn, b.lua * turn,
                    b.luajit * turn, b.lua > 0 ? b.ours / b.lua : 0.0, b.luajit > 0 ? b.ours / b.luajit : 0.0);
        std::fflush(stdout);
    };
    for (size_t k = 0; k < std::size(LOOPS); ++k) {
        if (!wanted(names, LOOPS[k].name)) continue;
        rows.push_back({LOOPS[k].name, store_loop(LOOPS[k], rounds, peers, k == 0), LOOPS[k].turns, peers.lua || k == 0,
                        peers.luajit && k < LOOPS_AGAINST_LUAJIT});
        print(rows.back());
    }
    // A walk's cost a character at 30,000 characters against its cost at 2,500.
    const Best* walks[2] = {nullptr, nullptr};
    for (const Loop& loop : WORKLOADS) {
        if (!wanted(names, loop.name)) continue;
        rows.push_back({loop.name, store_loop(loop, rounds, peers, false), loop.turns, peers.lua});
        print(rows.back());
    }
    for (const Row& row : rows) {
        if (row.name == WORKLOADS[0].name) walks[0] = &row.best;
        if (row.name == WORKLOADS[2].name) walks[1] = &row.best;
    }
    int walk_failed = 0;
    if (walks[0] && walks[1])
        walk_failed = bench_ratio::print_ratio("a walk's cost a character at 30,000 characters",
                                               walks[1]->ours / WORKLOADS[2].turns, walks[0]->ours / WORKLOADS[0].turns,
                                               "at 2,500", 1.5);
    if (wanted(names, CALC_ROW)) {
        rows.push_back({CALC_ROW, calc_icons(rounds, peers), CALC_WALKS * CALC_ICONS, peers.lua});
        print(rows.back());
    }
    const char* const stub = "the counted loop over a stub host";
    if (wanted(names, stub)) {
        rows.push_back({stub, counted_loop_over_a_stub(rounds, peers), COUNTED_TURNS, true});
        print(rows.back());
    }
    std::printf("load average %.1f at the end\n", load_average());
    int failed = walk_failed;
    for (const Row& row : rows) {
        if (row.against_lua)
            failed += bench_ratio::print_ratio(row.name, row.best.ours, row.best.lua,
                                               peers.lua ? "Lua 5.4" : "the loop compiled in C++", 1.0);
        if (row.against_luajit)
            failed += bench_ratio::print_ratio(row.name, row.best.ours, row.best.luajit, "LuaJIT -joff", 1.0);
    }
    return failed ? 1 : 0;
}
