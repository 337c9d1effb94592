// The message queue: messages posted and dispatched per second, and the processor time of
// a player in its window that waits, for a key or with a countdown showing (target: under
// 1% of one core each, measured in this run and printed last).
#include "platform/user/wm.h"
#include "platform/win.h"
#include "window_player.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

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

// The pieces of the waiting players: a Wait for a key, and a Wait of ten minutes that
// shows its countdown.
const char* const WAITING_PIECES[] = {
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "wait", "title": "Wait", "options": {"key": true}}]}})",
    R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "wait", "title": "Wait", "options": {"time": 600, "countdown": true}}]}})",
};
const char* const WAITING_NAMES[] = {"a Wait for a key", "a Wait showing its countdown"};

// The share of a core each waiting player used, by its name.
std::map<std::string, double> core_percent;

// Runs the player in a real window under Xvfb over a piece that waits and reports the
// share of one core that it used over a quiet stretch.
void BM_IdlePlayerProcessorTime(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string piece = window_player::write_piece(WAITING_PIECES[which], "idle_" + std::to_string(which));
    if (piece.empty()) {
        state.SkipWithError("the piece cannot be made");
        return;
    }
    state.SetLabel(WAITING_NAMES[which]);
    for (auto _ : state) {
        std::string error;
        const std::optional<double> percent = window_player::core_percent(QUILLORA_PLAYER, piece, {}, &error);
        if (!percent) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["core_percent"] = *percent;
        core_percent[WAITING_NAMES[which]] = *percent;
    }
    std::remove(piece.c_str());
}
BENCHMARK(BM_IdlePlayerProcessorTime)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int failed = 0;
    for (const char* name : WAITING_NAMES) {
        auto it = core_percent.find(name);
        if (it == core_percent.end()) {
            std::printf("the player in its window with %s: no figure, target under 1%% of a core\n", name);
            ++failed;
            continue;
        }
        bool ok = it->second < 1.0;
        failed += !ok;
        std::printf("the player in its window with %s: %.2f%% of a core (target under 1%%) %s\n", name, it->second,
                    ok ? "ok" : "ABOVE TARGET");
    }
    return failed ? 1 : 0;
}
