// The message queue: messages posted and dispatched per second, and the processor time of
// a player in its window that waits, for a key or with a countdown showing (target: under
// 1% of one core each, measured in this run and printed last).
#include "builder/piece.h"
#include "builder/world.h"
#include "platform/user/wm.h"
#include "platform/win.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// Writes the piece of a description; answers its path, empty when it cannot be made.
std::string waiting_piece(int which) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    if (!builder::parse_description(WAITING_PIECES[which], &d, &error) || !builder::build_world_file(d, &file, &error)) {
        std::fprintf(stderr, "cannot build the piece: %s\n", error.c_str());
        return "";
    }
    std::string path = "/tmp/quillora_idle_" + std::to_string(getpid()) + "_" + std::to_string(which) + ".qpp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? path : "";
}

// Runs the player in a real window under Xvfb over a piece that waits and reports the
// share of one core that it used over a quiet stretch.
void BM_IdlePlayerProcessorTime(benchmark::State& state) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    const int which = static_cast<int>(state.range(0));
    const std::string piece = waiting_piece(which);
    if (piece.empty()) {
        state.SkipWithError("the piece cannot be made");
        return;
    }
    state.SetLabel(WAITING_NAMES[which]);
    // Drive C of the player, where it keeps its settings and records.
    const std::string drive = piece + ".drive_c";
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
            setenv("QUILLORA_DRIVE_C", drive.c_str(), 1);
            execl(QUILLORA_PLAYER, "quillora-player", piece.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Let it start and open the piece (a busy machine makes that slow): the
        // measurement begins once half a second passes with hardly any processor time
        // used, at the latest after half a minute.
        double settled = process_seconds(player);
        for (int n = 0; n < 60; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            double now = process_seconds(player);
            if (now - settled <= 0.011) break;
            settled = now;
        }
        double before = process_seconds(player);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double after = process_seconds(player);
        int running = waitpid(player, nullptr, WNOHANG) == 0;
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        if (!running) {
            state.SkipWithError("the player ended before the measurement");
            break;
        }
        const double percent = (after - before) / 5.0 * 100.0;
        state.counters["core_percent"] = percent;
        core_percent[WAITING_NAMES[which]] = percent;
    }
    std::remove(piece.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(drive, ignored);
}
BENCHMARK(BM_IdlePlayerProcessorTime)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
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
