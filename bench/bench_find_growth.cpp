// Find over growing books: Frameworks of 1,000, 4,000 and 10,000 pages whose word is on
// every page, each searched by the Find window that a Navigate icon opens with its search
// at once, in the player's own shell in this process. Each figure is the processor time
// of opening the window (which searches the whole book in its first slice, lists every
// page and sorts the list) and closing it again; the repetitions of the three sizes are
// interleaved and the fastest of each kept. Targets: the processor time per hit at 4,000
// pages at most 1.2 times that at 1,000, and the search of 10,000 pages under a second.
#include "piece_fixture.h"
#include "ratio.h"

#include "base/app.h"
#include "base/fsp.h"
#include "engine/ex.h"
#include "engine/exhsd.h"
#include "engine/exhylk.h"
#include "engine/exhylk_find.h"
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "shell/open.h"
#include "shell/shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kSizes[] = {1000, 4000, 10000};

std::string book(int pages) {
    std::string children;
    for (int i = 1; i <= pages; ++i) {
        if (i > 1) children += ",";
        children += R"({"type": "map", "title": "Page )" + std::to_string(i) + R"(", "children": [
            {"type": "display", "graphics": {"elements": [{"text": {"rect": [40, 40, 400, 80], "text": "An apple on page )" +
                    std::to_string(i) + R"("}}]}}]})";
    }
    return R"({"type": "framework", "title": "Book )" + std::to_string(pages) + R"(", "children": [)" + children + "]}";
}

// The piece waits at the first page of its first book; the Navigate icon is never run.
std::string piece() {
    std::string books;
    for (int size : kSizes) books += book(size) + ",";
    return R"({"root": {"type": "map", "children": [)" + books + R"(
        {"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"apple\"", "find_at_once": true,
                                                           "find_what": "text", "find_in_framework": true}}]}})";
}

// Runs the engine and dispatches what reaches the queue, as the main loop does, until the
// piece waits with nothing left to do.
void run_until_waiting() {
    win::MSG msg{};
    for (int guard = 0; guard < 1000; ++guard) {
        ex_run_idle(0x7FFF);
        if (!win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) return;
        win::TranslateMessage(&msg);
        win::DispatchMessageA(&msg);
    }
}

// The shell in this process, on a drive C: of its own, with the piece open; the links
// that search each book.
struct Player {
    std::string root;
    Fsp file = nullptr;
    LinkRecord links[std::size(kSizes)]{};
    bool ready = false;
    Player() {
        root = "/tmp/quillora_bench_find_growth_" + std::to_string(getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        if (!bench_write_piece(root + "/books.qpp", piece())) return;
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        win::drives_reset();
        shell_install_engine_hooks();
        app_set_instance(win::GetModuleHandleA(nullptr));
        if (!shell_startup_phase1() || !shell_startup_phase2() || !shell_startup_phase3(win::SW_SHOW)) return;
        if (fsp_new_from_path("C:\\books.qpp", &file) != 0 || shell_open_piece(file, nullptr, 0) != 0) return;
        run_until_waiting();
        NodeId n = nd_first_child(nd_id(nd_running_world(), 1));
        NodeId books[std::size(kSizes)] = {};
        for (size_t i = 0; i < std::size(kSizes) && n; ++i, n = nd_next(n)) books[i] = n;
        if (!n || hlk_read_navigate(n, &links[0]) != 1) return;
        for (size_t i = 0; i < std::size(kSizes); ++i) {
            links[i] = links[0];
            links[i].origin = static_cast<int32_t>(nd_first_child(books[i]));
        }
        ready = true;
    }
    ~Player() {
        shell_close_piece();
        fsp_free(file);
        shell_shutdown();
        std::filesystem::remove_all(root);
    }
};

Player& player() {
    static Player p;
    return p;
}

void find_window(benchmark::State& state, size_t which) {
    Player& p = player();
    if (!p.ready) return state.SkipWithError("the piece could not be opened");
    for (auto _ : state) {
        exhsd_open_find(&p.links[which]);
        const int32_t found = exhylk_result_count();
        exhsd_close_all();
        if (found != kSizes[which]) return state.SkipWithError("the search did not list every page");
    }
}

std::string name(size_t which) { return "a Find over " + std::to_string(kSizes[which]) + " pages"; }

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    for (size_t i = 0; i < std::size(kSizes); ++i)
        benchmark::RegisterBenchmark(name(i).c_str(), find_window, i)->Unit(benchmark::kMillisecond)->Repetitions(5);
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench_ratio::print_load();
    auto seconds = [&](int which) { return reporter.cpu_times[name(static_cast<size_t>(which))] / 1e3; };
    for (size_t i = 0; i < std::size(kSizes); ++i)
        std::printf("%5d pages: %.4f s of processor, %.2f us a hit\n", kSizes[i], seconds(static_cast<int>(i)),
                    seconds(static_cast<int>(i)) / kSizes[i] * 1e6);
    int failed = bench_ratio::print_ratio("the time per hit at 4,000 pages", seconds(1) / 4000, seconds(0) / 1000,
                                          "that at 1,000", 1.2);
    const bool fast = seconds(2) > 0 && seconds(2) < 1.0;
    std::printf("a search of 10,000 pages: %.4f s of processor (target under 1 s) %s\n", seconds(2),
                fast ? "ok" : "SLOWER THAN TARGET");
    failed += !fast;
    return failed ? 1 : 0;
}
