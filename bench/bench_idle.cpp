// The processor time of a waiting piece: the main loop's body (take a message, dispatch
// it, run the engine while it has work, sleep until the next message or task) runs for
// five seconds of real time over the shell's main window and a begun run whose only work
// is a periodic task, as a piece waiting for input has; the task list wakes the loop
// through the main window's timer. Target: under 1% of one core, printed last.
#include "base/app.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "engine/ex.h"
#include "platform/backend/backend.h"
#include "platform/win.h"
#include "shell/shell.h"
#include "base/task.h"
#include "store/rm.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A backend on real time that sleeps until the deadline of a wait.
class SleepingBackend : public win::backend::Backend {
  public:
    uint32_t now() override {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }
    bool wait(std::optional<uint32_t> deadline) override {
        if (!deadline) return false;
        int32_t ms = static_cast<int32_t>(*deadline - now());
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    void poll() override {}
    void present() override {}

  private:
    Clock::time_point start_ = Clock::now();
};

int ticks = 0;
double measured_percent = -1;
int clock_task(TaskRecord*) {
    ++ticks;
    return 0;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_WaitingPieceProcessorTime(benchmark::State& state) {
    win::backend::install(std::make_unique<SleepingBackend>());
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!rm_init()) std::abort();
    if (!task_init()) std::abort();
    app_set_instance(win::GetModuleHandleA(nullptr));
    if (!shell_main_window_register(win::SW_SHOWNORMAL)) {
        state.SkipWithError("the main window cannot be made");
        return;
    }
    if (ex_begin_modules(nullptr) != 0) std::abort();
    TaskRecord t{};
    if (!task_add_with_id(0, &t, sizeof t, clock_task, 250, 0x0004)) std::abort();
    for (auto _ : state) {
        ticks = 0;
        double cpu_before = cpu_seconds();
        Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        long rounds = 0;
        shell_schedule_wake();
        while (Clock::now() < end) {
            win::MSG m;
            if (!win::GetMessageA(&m, nullptr, 0, 0)) break;
            shell_dispatch_message(&m);
            ex_run_idle(0x7FFF);
            shell_schedule_wake();
            ++rounds;
        }
        double used = cpu_seconds() - cpu_before;
        measured_percent = used / 5.0 * 100.0;
        state.counters["core_percent"] = measured_percent;
        state.counters["loop_rounds"] = static_cast<double>(rounds);
        state.counters["task_runs"] = ticks;
    }
    ex_stop_modules();
    if (win::HWND main = app_main_window()) win::DestroyWindow(main);
    app_set_main_window(nullptr);
    task_shutdown();
    rm_close_all();
    fs_shutdown();
    fsp_manager_destroy();
}
BENCHMARK(BM_WaitingPieceProcessorTime)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (measured_percent < 0) {
        std::printf("the waiting main loop: no figure, target under 1%% of a core\n");
        return 1;
    }
    bool ok = measured_percent < 1.0;
    std::printf("the waiting main loop: %.2f%% of a core (target under 1%%) %s\n", measured_percent,
                ok ? "ok" : "ABOVE TARGET");
    return ok ? 0 : 1;
}
