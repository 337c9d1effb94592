// User-code calls measured against their peer: a million calls of the tests' user-code
// Add (signature LLL) through the user-code call path, against a peer that does the same
// work as a foreign-function library does it: a million calls of the same Add, resolved
// by name in the loaded library (dlsym), the interpreter's values converted to the
// argument types, the call made through libffi's ffi_call and its answer made a value
// (target: no slower than the peer). A user-code function's signature is known only at
// run time, which is the work the peer does too.
// The same Add in a counted loop of a piece whose variables live in the program's own
// store is shown as well beside the loop calling ABS, a call the program compiled in: a
// figure to read, with no target, since ABS converts nothing at run time.
// Each figure is the median processor time of three runs; the four loops take turns.
#include "piece_fixture.h"
#include "ratio.h"

#include "base/fs.h"
#include "base/fsp.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/ucd.h"
#include "expr/varstore.h"
#include "platform/kernel/drives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <ffi.h>
#include <sys/resource.h>
#include <vector>

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

std::string json_text(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// A compiled loop and the processor seconds of its runs.
struct Loop {
    MemHandle block = nullptr;
    std::vector<double> runs;
};

// Compiles the loop; false when it does not compile.
bool compile(uint32_t icon, const char* text, Loop* loop) {
    int32_t size, position, length;
    return ev_compile_text(icon, text, &loop->block, &size, 1, 0, 0, 0, &position, &length) == 0;
}

// Runs the loop once; false when it does not run to its end (i stepped past its limit).
bool run_once(uint32_t icon, Loop* loop) {
    const double before = cpu_seconds();
    Value result;
    ev_evaluate_block(icon, loop->block, &result, 1);
    ev_free_value(&result);
    loop->runs.push_back(cpu_seconds() - before);
    Value v;
    exvar_get(icon, 0, 1, &v);
    return v.type == VT_INTEGER && v.u.integer == 1000001;
}

constexpr int32_t CALLS = 1000000;

// Times a million calls of Add(i, 1) that `call` makes (the arguments, the result), as
// the interpreter hands them over, without the interpreter around them; false when a sum
// is wrong.
template <class Call> bool time_calls(Loop* loop, Call call) {
    const double before = cpu_seconds();
    int32_t wrong = 0;
    for (int32_t i = 1; i <= CALLS; ++i) {
        Value args[2], result;
        ev_make_int_value(i, &args[0]);
        ev_make_int_value(1, &args[1]);
        call(args, &result);
        wrong += result.type != VT_INTEGER || result.u.integer != i + 1;
    }
    loop->runs.push_back(cpu_seconds() - before);
    return wrong == 0;
}

// The peer: the same entry point, resolved by name, each value converted to the argument
// type it has at run time, called through libffi.
struct Peer {
    void* library = nullptr;
    void (*add)() = nullptr;
    ffi_cif cif{};
    ffi_type* types[2] = {&ffi_type_sint32, &ffi_type_sint32};

    bool open(const char* path) {
        library = dlopen(path, RTLD_NOW);
        if (library) add = reinterpret_cast<void (*)()>(dlsym(library, "Add"));
        return add && ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 2, &ffi_type_sint32, types) == FFI_OK;
    }
    ~Peer() {
        if (library) dlclose(library);
    }
    void call(Value* args, Value* result) {
        int32_t slots[2];
        void* pointers[2];
        for (int k = 0; k < 2; ++k) {
            if (args[k].type != VT_INTEGER) ev_convert_value(&args[k], VT_INTEGER);
            slots[k] = args[k].u.integer;
            pointers[k] = &slots[k];
        }
        ffi_arg returned = 0;
        ffi_call(&cif, add, &returned, pointers);
        ev_make_int_value(static_cast<int32_t>(returned), result);
    }
};

} // namespace

int main() {
    const std::string piece = R"({"variables": [{"name": "i", "value": 0}, {"name": "n", "value": 0}],
        "functions": [{"name": "Add", "entry": "Add", "signature": "LLL", "dll": ")" +
                              json_text(win::windows_from_posix(QUILLORA_USERCODE_FIXTURE)) + R"("}]})";
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!sv_build_table()) std::abort();
    if (!ev_build_sysfunc_table()) std::abort();
    ev_install_system_host();
    std::vector<uint8_t> image, records;
    if (!bench_open_running_piece(piece, &image)) return 1;
    if (rm_open_memory(&records, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1) != 0) std::abort();
    exvar_set_piece(1, nd_header_word(1, NDH_VARIABLES));
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    if (exvar_begin(saved) != 0) std::abort();
    const uint32_t icon = nd_id(1, 1);
    Loop user, system, calls, peer_calls;
    if (!compile(icon, "repeat with i := 1 to 1000000\r\n  n := Add(i, 1)\r\nend repeat", &user) ||
        !compile(icon, "repeat with i := 1 to 1000000\r\n  n := ABS(i)\r\nend repeat", &system))
        return 1;
    int16_t add_id = 0;
    if (ucd_find_by_name(1, "Add", &add_id) != 0) return 1;
    Peer peer;
    if (!peer.open(QUILLORA_USERCODE_FIXTURE)) {
        std::printf("the peer cannot call Add: %s\n", dlerror());
        return 1;
    }
    // The runs of the loops take turns, so that all meet the same load.
    for (int n = 0; n < 3; ++n) {
        if (!run_once(icon, &user)) return 1;
        Value sum;
        exvar_get(icon, 0, 2, &sum);
        if (sum.type != VT_INTEGER || sum.u.integer != 1000001) {
            std::printf("the user-code Add gave %d, not 1000001\n", sum.u.integer);
            return 1;
        }
        if (!run_once(icon, &system)) return 1;
        if (!time_calls(&calls, [&](Value* args, Value* result) { ucd_call_function(icon, add_id, 2, args, result); }) ||
            !time_calls(&peer_calls, [&](Value* args, Value* result) { peer.call(args, result); })) {
            std::printf("a call of Add gave a wrong sum\n");
            return 1;
        }
    }
    mem_free(user.block);
    mem_free(system.block);
    bench_ratio::print_load();
    std::printf("a million calls: %.3f s of Add in user code, %.3f s of ABS\n", median(user.runs), median(system.runs));
    std::printf("a million calls of Add alone: %.3f s through the user-code call path, %.3f s through dlsym and "
                "libffi\n",
                median(calls.runs), median(peer_calls.runs));
    std::printf("user-code calls in a loop: %.2f times the loop calling ABS (no target: ABS is compiled in)\n",
                median(user.runs) / median(system.runs));
    const int failed = bench_ratio::print_ratio("a user-code call", median(calls.runs), median(peer_calls.runs),
                                                "its peer, the same call through dlsym and libffi", 1.0);
    exvar_end();
    ucd_free_libraries();
    return failed;
}
