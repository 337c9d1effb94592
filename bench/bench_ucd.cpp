// User-code calls against system-function calls: a million calls of the tests' user-code
// Add (signature LLL) in a counted loop, against the same loop calling ABS, in one run
// over a piece whose variables live in the program's own store (target: within 1.5 times).
// Each figure is the median processor time of three runs.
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

} // namespace

int main() {
    const std::string piece = R"({"variables": [{"name": "i", "value": 0}, {"name": "n", "value": 0}],
        "functions": [{"name": "Add", "entry": "Add", "signature": "LLL", "dll": ")" +
                              json_text(win::windows_from_posix(QUILLORA_USERCODE_FIXTURE)) + R"("}]})";
    fsp_manager_create();
    fs_init();
    sv_build_table();
    ev_build_sysfunc_table();
    ev_install_system_host();
    std::vector<uint8_t> image, records;
    if (!bench_open_running_piece(piece, &image)) return 1;
    rm_open_memory(&records, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    exvar_set_piece(1, nd_header_word(1, NDH_VARIABLES));
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    exvar_begin(saved);
    const uint32_t icon = nd_id(1, 1);
    Loop user, system;
    if (!compile(icon, "repeat with i := 1 to 1000000\r\n  n := Add(i, 1)\r\nend repeat", &user) ||
        !compile(icon, "repeat with i := 1 to 1000000\r\n  n := ABS(i)\r\nend repeat", &system))
        return 1;
    // The runs of the two loops alternate, so that both meet the same load.
    for (int n = 0; n < 3; ++n) {
        if (!run_once(icon, &user)) return 1;
        Value sum;
        exvar_get(icon, 0, 2, &sum);
        if (sum.type != VT_INTEGER || sum.u.integer != 1000001) {
            std::printf("the user-code Add gave %d, not 1000001\n", sum.u.integer);
            return 1;
        }
        if (!run_once(icon, &system)) return 1;
    }
    mem_free(user.block);
    mem_free(system.block);
    bench_ratio::print_load();
    std::printf("a million calls: %.3f s of Add in user code, %.3f s of ABS\n", median(user.runs), median(system.runs));
    const int failed = bench_ratio::print_ratio("user-code calls", median(user.runs), median(system.runs), "ABS", 1.5);
    exvar_end();
    ucd_free_libraries();
    return failed;
}
