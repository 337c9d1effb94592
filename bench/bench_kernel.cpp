// Kernel steps over a piece of 10,000 Map and Calc icons (100 maps of 99 calcs under the
// root map). Target: at least 1,000,000 icon entries per second on one core, so that the
// walk over the icon tree never limits a piece. The rate is the "items_per_second"
// counter: one item is one icon entered. The walk is measured twice: stepped bare, and
// stepped as the player steps it, by the idle runner over a presentation window, with the
// tasks of a running piece on the task list (none of them due) and a timer on the window,
// so that what the runner tests between two steps (a task due, a message waiting) is in
// the second figure.
#include "piece_fixture.h"
#include "base/task.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "expr/var.h"
#include "platform/win.h"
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

// Times walks of the piece from its root to its end, each taken by `walk_to_end`.
void time_walks(benchmark::State& state, void (*walk_to_end)()) {
    const NodeId root = nd_id(1, 1);
    int64_t entered = 0;
    for (auto _ : state) {
        exk_set_current(root);
        exk_set_state(EXK_ENTER);
        walk_to_end();
        if (!exk_is_ended()) {
            state.SkipWithError("the walk did not end at the root");
            break;
        }
        entered += 1 + MAPS + MAPS * CALCS;
    }
    state.SetItemsProcessed(entered);
}

void close_piece() {
    ex_stop_modules();
    exrec_close();
    nd_world_close(1);
    rm_close_all();
}

void bare_walk() {
    while (exk_walk() == 0) {
    }
}

void BM_KernelWalk(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    time_walks(state, bare_walk);
    close_piece();
}
BENCHMARK(BM_KernelWalk)->Unit(benchmark::kMillisecond);

win::HWND window = nullptr;
win::HWND presentation_window() { return window; }
win::LRESULT window_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return win::DefWindowProcA(hwnd, message, wParam, lParam);
}
int waiting_task(TaskRecord*) { return 0; }

// The tasks a running piece keeps (clocks, a motion, a video player's poll, a periodic
// save), due a second from now at the earliest; the clock of the platform stands still
// here, so that none falls due during the walk.
constexpr int TASKS = 8;

// The main loop's share of the walk: the idle runner, then the messages it gave way to.
void runner_walk() {
    for (int runs = 0; !exk_is_ended() && runs < 1000000; ++runs) {
        ex_run_idle(0x7FFF);
        win::MSG m;
        while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
    }
}

void BM_KernelWalkUnderTheIdleRunner(benchmark::State& state) {
    if (!task_init() || !open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "BenchKernelWindow";
    if (!window) {
        win::RegisterClassA(&wc);
        window = win::CreateWindowExA(0, wc.lpszClassName, "", win::WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                                      nullptr, nullptr);
    }
    if (!window || !win::SetTimer(window, 1, 1000, nullptr)) {
        state.SkipWithError("the window could not be made");
        return;
    }
    int32_t tasks[TASKS] = {};
    for (int t = 0; t < TASKS; ++t) {
        TaskRecord record{};
        tasks[t] = task_add_with_id(0, &record, sizeof record, waiting_task, 1000 + 250 * t, 0x0004);
    }
    ExHost host = ex_host();
    host.presentation_window = presentation_window;
    ex_set_host(&host);
    time_walks(state, runner_walk);
    ex_set_host(nullptr);
    for (int32_t id : tasks) task_remove(id);
    win::KillTimer(window, 1);
    close_piece();
    task_shutdown();
}
BENCHMARK(BM_KernelWalkUnderTheIdleRunner)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
