// The message queue: messages posted and dispatched per second, and the processor time of
// a player that waits with nothing to do (target: under 1% of one core).
#include "platform/user/wm.h"
#include "platform/win.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace win;

namespace {

LRESULT count_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        ++*reinterpret_cast<long*>(GetWindowLongPtrA(hwnd, GWL_USERDATA));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void BM_PostAndDispatch(benchmark::State& state) {
    wm::reset_all();
    queue::reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = count_proc;
    wc.lpszClassName = "BenchClass";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "BenchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    long handled = 0;
    SetWindowLongPtrA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&handled));
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) PostMessageA(hwnd, WM_USER, 0, 0);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    state.SetItemsProcessed(handled);
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PostAndDispatch)->Arg(1)->Arg(64);

// User and system processor time of a running process, in seconds.
double process_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char text[1024] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    const char* p = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the player in a real window under Xvfb for a few seconds with nothing to do and
// reports the share of one core that it used.
void BM_IdlePlayerProcessorTime(benchmark::State& state) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        if (read(fds[0], buf, sizeof buf - 1) <= 0) {
            state.SkipWithError("Xvfb did not start");
            break;
        }
        close(fds[0]);
        std::string display = ":" + std::string(buf, strcspn(buf, "\n"));
        pid_t player = fork();
        if (player == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            execl(QUILLORA_PLAYER, "quillora-player", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Let it start, then measure a quiet stretch of three seconds.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double before = process_seconds(player);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double after = process_seconds(player);
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        state.counters["core_percent"] = (after - before) / 3.0 * 100.0;
        state.counters["target_percent"] = 1.0;
    }
}
BENCHMARK(BM_IdlePlayerProcessorTime)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
