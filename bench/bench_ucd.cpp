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

// Processor seconds of three runs of the loop; empty when it does not compile or does not
// run to its end (i stepped past its limit).
std::vector<double> runs_of(uint32_t icon, const char* loop) {
    MemHandle block;
    int32_t size, position, length;
    std::vector<double> runs;
    if (ev_compile_text(icon, loop, &block, &size, 1, 0, 0, 0, &position, &length) != 0) return runs;
    for (int n = 0; n < 3; ++n) {
        const double before = cpu_seconds();
        Value result;
        ev_evaluate_block(icon, block, &result, 1);
        ev_free_value(&result);
        runs.push_back(cpu_seconds() - before);
    }
    mem_free(block);
    Value v;
    exvar_get(icon, 0, 1, &v);
    if (v.type != VT_INTEGER || v.u.integer != 1000001) runs.clear();
    return runs;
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
    const std::vector<double> user =
        runs_of(icon, "repeat with i := 1 to 1000000\r\n  n := Add(i, 1)\r\nend repeat");
    Value sum;
    exvar_get(icon, 0, 2, &sum);
    if (sum.type != VT_INTEGER || sum.u.integer != 1000001) {
        std::printf("the user-code Add gave %d, not 1000001\n", sum.u.integer);
        return 1;
    }
    const std::vector<double> system =
        runs_of(icon, "repeat with i := 1 to 1000000\r\n  n := ABS(i)\r\nend repeat");
    std::printf("a million calls: %.3f s of Add in user code, %.3f s of ABS\n", median(user), median(system));
    const int failed = bench_ratio::print_ratio("user-code calls", median(user), median(system), "ABS", 1.5);
    exvar_end();
    ucd_free_libraries();
    return failed;
}
