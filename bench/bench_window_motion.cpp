// Thirty moving displays in a window of a desktop (Xvfb): the processor time a frame costs
// the player and the X server together, against a plain SDL program that draws and
// presents the same changed rectangles of a window of the same size, frame by frame
// (target: at most 1.3 times the SDL program). In a 640 x 480 window, each frame presents
// the 30 strips that a move of one pixel changes; full screen on a 1024 x 768 desktop,
// the player against the SDL program stretching its 640 x 480 frame over the screen.
//
// Each side starts in the same X server, shows its first picture and settles; a key then
// starts the motion (150 frames of 10 ms, each display a pixel further), and what the
// side and the X server spent from the key until the side is quiet again is divided by
// the pictures it presented (the lines "present" of its trace).
#include "ratio.h"
#include "window_player.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kColumns = 3, kRows = 10, kCount = kColumns * kRows;
constexpr int kSize = 32;
constexpr int kWay = 150;         // pixels each display moves, one a frame
constexpr int kFrameMs = 10;      // the motion task's step
constexpr uint32_t kStage = 0x405060, kRed = 0xC00000, kBlue = 0x0000C0;

int object_x(int i) { return 10 + 200 * (i % kColumns); }
int object_y(int i) { return 8 + 48 * (i / kColumns); }
uint32_t object_colour(int i) { return i % 2 ? kRed : kBlue; }

std::string hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb));
    return text;
}

// The stage, the thirty displays, a wait for a key, then every display's motion at once
// over the way in 1.5 s, and a wait that holds the piece.
std::string moving_piece() {
    std::string children = R"({"type": "display", "title": "Stage", "graphics": {"elements": [{"pen": false}, )"
                           R"({"fill_color": "#)" + hex(kStage) + R"("}, {"rect": [0, 0, 640, 480]}]}})";
    for (int i = 0; i < kCount; ++i) {
        const int x = object_x(i), y = object_y(i);
        children += R"(, {"type": "display", "title": "D)" + std::to_string(i) +
                    R"(", "graphics": {"elements": [{"pen": false}, {"fill_color": "#)" + hex(object_colour(i)) +
                    R"("}, {"rect": [)" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                    std::to_string(x + kSize) + ", " + std::to_string(y + kSize) + "]}]}}";
    }
    children += R"(, {"type": "wait", "title": "Start", "options": {"key": true}})";
    for (int i = 0; i < kCount; ++i)
        children += R"(, {"type": "motion", "title": "M)" + std::to_string(i) + R"(", "options": {"target": "D)" +
                    std::to_string(i) + R"(", "motion": "offset", "offset": [)" + std::to_string(kWay) +
                    R"(, 0], "rate": )" + std::to_string(kWay * kFrameMs / 1000.0) + R"(, "concurrency": "concurrent"}})";
    children += R"(, {"type": "wait", "title": "Hold", "options": {"key": true}})";
    return R"({"root": {"type": "map", "title": "Moving", "options": {"stage_size": "640x480"}, "children": [)" + children + "]}}";
}

// --- the plain SDL program ----------------------------------------------------------------

void fill(SDL_Surface* s, int x, int y, int w, int h, uint32_t rgb) {
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                                   static_cast<Uint8>(rgb)));
}

// The stage and the displays `moved` pixels along their way.
void draw_scene(SDL_Surface* s, int moved) {
    fill(s, 0, 0, kWidth, kHeight, kStage);
    for (int i = 0; i < kCount; ++i) fill(s, object_x(i) + moved, object_y(i), kSize, kSize, object_colour(i));
}

// What the player's window does, written straight on SDL: in a window, each frame draws
// the 30 strips where the displays were and are and presents those rectangles; full
// screen, it draws them in a frame of the stage's size and stretches that frame over the
// screen. It waits for a key before the motion and, after it, until it is ended.
int sdl_program(bool full_screen) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("plain", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                          full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!window) return 1;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    if (!frame) return 1;
    int moved = 0;
    auto show = [&](const SDL_Rect* rects, int count) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        if (full_screen) {
            SDL_Rect to{0, 0, surface->w, surface->h};
            SDL_SoftStretchLinear(frame, nullptr, surface, &to);
            SDL_UpdateWindowSurface(window);
        } else {
            SDL_BlitSurface(frame, nullptr, surface, nullptr);
            SDL_UpdateWindowSurfaceRects(window, rects, count);
        }
        std::fprintf(stderr, "[plain] present %d rects\n", count);
    };
    const SDL_Rect all{0, 0, kWidth, kHeight};
    draw_scene(frame, moved);
    show(&all, 1);
    SDL_Event ev;
    bool started = false;
    while (!started && SDL_WaitEvent(&ev)) {
        if (ev.type == SDL_QUIT) return 0;
        if (ev.type == SDL_KEYDOWN) started = true;
        if (ev.type == SDL_WINDOWEVENT && (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                           ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            show(&all, 1);
    }
    // The window's own surface is drawn on directly in a window; the frame, full screen.
    SDL_Surface* target = full_screen ? frame : SDL_GetWindowSurface(window);
    if (!full_screen) draw_scene(target, moved);
    const uint64_t start = SDL_GetTicks64();
    std::vector<SDL_Rect> rects(kCount);
    for (int step = 1; step <= kWay; ++step) {
        while (SDL_PollEvent(&ev))
            if (ev.type == SDL_QUIT) return 0;
        for (int i = 0; i < kCount; ++i) {
            const int x = object_x(i) + moved, y = object_y(i);
            fill(target, x, y, 1, kSize, kStage);
            fill(target, x + kSize, y, 1, kSize, object_colour(i));
            rects[static_cast<size_t>(i)] = SDL_Rect{x, y, kSize + 1, kSize};
        }
        ++moved;
        if (full_screen) {
            show(rects.data(), kCount);
        } else {
            SDL_UpdateWindowSurfaceRects(window, rects.data(), kCount);
            std::fprintf(stderr, "[plain] present %d rects\n", kCount);
        }
        const uint64_t due = start + static_cast<uint64_t>(step) * kFrameMs;
        const uint64_t now = SDL_GetTicks64();
        if (due > now) SDL_Delay(static_cast<Uint32>(due - now));
    }
    while (SDL_WaitEvent(&ev))
        if (ev.type == SDL_QUIT) break;
    SDL_FreeSurface(frame);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// --- the measurement ----------------------------------------------------------------------

const char* const kPlainFlag = "--plain-sdl-program";

struct Desktop {
    xvfb::XServer server;
    std::string error;
    bool ready = false;
};

// One X server with a window manager for each way of showing, shared by both sides.
Desktop& desktop(bool full_screen) {
    static std::unique_ptr<Desktop> desktops[2];
    std::unique_ptr<Desktop>& d = desktops[full_screen ? 1 : 0];
    if (!d) {
        d = std::make_unique<Desktop>();
        d->ready = d->server.start("1024x768x24", &d->error, true);
    }
    return *d;
}

std::string piece_path() {
    static const std::string path = window_player::write_piece(moving_piece().c_str(), "window_motion");
    return path;
}

int presents_in(const std::string& err) {
    const std::string text = window_player::read_all(err);
    int n = 0;
    for (size_t at = text.find("] present "); at != std::string::npos; at = text.find("] present ", at + 1)) ++n;
    return n;
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, p)) out = std::string(line, std::strcspn(line, "\n"));
        pclose(p);
    }
    return out;
}

struct Frames {
    double side_ms = 0, xserver_ms = 0;
    int count = 0;
};

// One run of a side: started, settled, moved by a key, measured until quiet, ended.
bool run_side(bool player, bool full_screen, Frames* out, std::string* error) {
    Desktop& d = desktop(full_screen);
    if (!d.ready) {
        *error = d.error;
        return false;
    }
    const std::string piece = piece_path();
    if (piece.empty()) {
        *error = "the piece cannot be made";
        return false;
    }
    const std::string err = piece + (player ? ".player.err" : ".plain.err");
    const std::string drive = piece + ".drive_c";
    std::remove(err.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", d.server.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!std::freopen(err.c_str(), "w", stderr)) _exit(127);
        if (player) {
            setenv("QUILLORA_DRIVE_C", drive.c_str(), 1);
            setenv("QUILLORA_TRACE", "win", 1);
            if (full_screen) execl(QUILLORA_PLAYER, "quillora-player", "--fullscreen", piece.c_str(), static_cast<char*>(nullptr));
            else execl(QUILLORA_PLAYER, "quillora-player", piece.c_str(), static_cast<char*>(nullptr));
        } else {
            execl("/proc/self/exe", "bench_window_motion", kPlainFlag, full_screen ? "full" : "window",
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    auto end = [&] {
        window_player::end_process(pid);
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    };
    // A side that ended (a player not built, a piece refused) is not waited for.
    const auto running = [&] { return waitpid(pid, nullptr, WNOHANG) == 0; };
    for (int n = 0; n < 600 && running() && presents_in(err) == 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window_player::settle(pid);
    const std::string display = "DISPLAY=" + d.server.display();
    const std::string window = running() ? output_of(display + " timeout 30 xdotool search --sync --onlyvisible --pid " +
                                                     std::to_string(pid) + " 2>/dev/null")
                                         : std::string();
    if (window.empty() || !running()) {
        end();
        *error = "the window did not show";
        return false;
    }
    const int before = presents_in(err);
    const double side_before = window_player::process_seconds(pid);
    const double x_before = window_player::process_seconds(d.server.pid());
    const bool keyed = std::system((display + " xdotool key --window " + window + " space >/dev/null 2>&1").c_str()) == 0;
    // Quiet again: no picture for half a second, and hardly any processor used.
    for (int seen = before, n = 0; keyed && n < 600; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int now = presents_in(err);
        if (now == seen && now > before) break;
        seen = now;
    }
    window_player::settle(pid);
    const double side = window_player::process_seconds(pid) - side_before;
    const double xserver = window_player::process_seconds(d.server.pid()) - x_before;
    out->count = presents_in(err) - before;
    end();
    std::remove(err.c_str());
    if (!keyed || out->count < kWay / 2) {
        *error = "the motion did not run (" + std::to_string(out->count) + " pictures)";
        return false;
    }
    out->side_ms = side * 1000.0 / out->count;
    out->xserver_ms = xserver * 1000.0 / out->count;
    return true;
}

void measure(benchmark::State& state, bool player, bool full_screen) {
    for (auto _ : state) {
        Frames f;
        std::string error;
        if (!run_side(player, full_screen, &f, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime((f.side_ms + f.xserver_ms) / 1000.0);
        state.counters["process_ms_per_frame"] = f.side_ms;
        state.counters["xserver_ms_per_frame"] = f.xserver_ms;
        state.counters["frames"] = f.count;
    }
}

void window_ours(benchmark::State& state) { measure(state, true, false); }
void window_std(benchmark::State& state) { measure(state, false, false); }
void full_ours(benchmark::State& state) { measure(state, true, true); }
void full_std(benchmark::State& state) { measure(state, false, true); }

} // namespace

BENCHMARK(window_ours)->Name("30 moving displays in a 640x480 window/ours")->Iterations(1)->Repetitions(5)->UseManualTime()->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);
BENCHMARK(window_std)->Name("30 moving displays in a 640x480 window/std")->Iterations(1)->Repetitions(5)->UseManualTime()->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);
BENCHMARK(full_ours)->Name("30 moving displays full screen, 640x480 on 1024x768/ours")->Iterations(1)->Repetitions(5)->UseManualTime()->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);
BENCHMARK(full_std)->Name("30 moving displays full screen, 640x480 on 1024x768/std")->Iterations(1)->Repetitions(5)->UseManualTime()->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kPlainFlag) == 0) return sdl_program(std::strcmp(argv[2], "full") == 0);
    bench_ratio::print_load();
    return bench_ratio::run(argc, argv, 1.3, "a plain SDL program (processor time a frame, with the X server's)", false);
}
