// Jumps to other pieces: a JumpFileReturn from piece A to piece B and the Quit back (A's
// state saved, A closed, B opened and run to its first picture, B saved and closed, A
// reopened where it was and its picture shown again) against opening B as the player
// opens a piece at start-up and running it to its first picture, in the same process.
// Each side runs the engine and dispatches the window's messages as the main loop does,
// and checks that the piece's page is on the screen. Target: the round trip within 3
// times the opening.
#include "ratio.h"

#include "base/app.h"
#include "base/fsp.h"
#include "builder/piece.h"
#include "builder/world.h"
#include "engine/ex.h"
#include "engine/exwind.h"
#include "engine/jmp.h"
#include "platform/kernel/drives.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "shell/open.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr win::COLORREF RED = 0x0000C0, GREEN = 0x00A000;

// A piece that keeps user records, so that its state is saved and restored, with a page
// of shapes and text to put back on the screen.
std::string piece(const char* colour) {
    std::string shapes;
    for (int i = 0; i < 20; ++i) {
        const int x = 20 + 30 * i;
        shapes += std::string(i ? ", " : "") + R"({"fill_color": ")" + colour + R"("}, {"rect": [)" + std::to_string(x) +
                  ", 100, " + std::to_string(x + 20) + ", 300]}";
    }
    return std::string(R"({"variables": [{"name": "score", "value": 0}],
      "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
       "children": [{"type": "display", "title": "Page", "graphics": {"elements": [{"pen": false}, )") +
           shapes + R"(, {"text": {"rect": [20, 20, 600, 60], "text": "A page of the piece"}}]}},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

bool write_piece(const std::string& path, const std::string& description) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    if (!builder::parse_description(description, &d, &error) || !builder::build_world_file(d, &file, &error)) {
        std::fprintf(stderr, "cannot build the piece: %s\n", error.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// Runs the engine and dispatches what reaches the queue, as the main loop does, until
// the piece waits with nothing left to do: its picture is then on the screen.
void run_until_waiting() {
    win::MSG msg{};
    for (int guard = 0; guard < 1000; ++guard) {
        ex_run_idle(0x7FFF);
        if (!win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) return;
        shell_dispatch_message(&msg);
    }
}

// Whether the first shape of the piece's page shows in the colour given.
bool page_shown(win::COLORREF colour) {
    win::POINT at{30, 200};
    win::ClientToScreen(app_main_window(), &at);
    return win::screen_pixel(at.x, at.y) == colour;
}

// The shell in this process, on a drive C: of its own, with piece A open.
struct Player {
    std::string root;
    Fsp a = nullptr, b = nullptr;
    bool ready = false;
    Player() {
        root = "/tmp/quillora_bench_jump_" + std::to_string(getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/course");
        if (!write_piece(root + "/course/a.qpp", piece("#C00000")) || !write_piece(root + "/course/b.qpp", piece("#00A000")))
            return;
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        win::drives_reset();
        // The player's own start-up, as WinMain runs it.
        shell_install_engine_hooks();
        app_set_instance(win::GetModuleHandleA(nullptr));
        if (!shell_startup_phase1() || !shell_startup_phase2() || !shell_startup_phase3(win::SW_SHOW)) return;
        if (fsp_new_from_path("C:\\course\\a.qpp", &a) != 0 || fsp_new_from_path("C:\\course\\b.qpp", &b) != 0) return;
        if (shell_open_piece(a, nullptr, 0) != 0) return;
        run_until_waiting();
        ready = page_shown(RED);
    }
    ~Player() {
        shell_close_piece();
        fsp_free(a);
        fsp_free(b);
        shell_shutdown();
        std::filesystem::remove_all(root);
    }
};

Player& player() {
    static Player p;
    return p;
}

void BM_Jump_ours(benchmark::State& state) {
    Player& p = player();
    if (!p.ready) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    for (auto _ : state) {
        JmpRequest there;
        there.target = p.b;
        there.flags = JMP_RETURN;
        const bool there_ok = jmp_jump_file(there);
        run_until_waiting();
        const bool b_shown = page_shown(GREEN);
        if (!there_ok || !jmp_return_to_caller(0)) {
            state.SkipWithError("the jump failed");
            return;
        }
        run_until_waiting();
        if (!b_shown || !page_shown(RED)) {
            state.SkipWithError("a piece's page was not shown");
            return;
        }
    }
}
BENCHMARK(BM_Jump_ours)->Name("a jump to a piece and back/ours")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Jump_std(benchmark::State& state) {
    Player& p = player();
    if (!p.ready) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        shell_close_piece();
        state.ResumeTiming();
        const int rc = shell_open_piece(p.b, nullptr, 0);
        // The window showed the other piece: everything is drawn afresh, as on the new
        // window of a start-up.
        exwind_invalidate_all();
        run_until_waiting();
        state.PauseTiming();
        const bool b_shown = page_shown(GREEN);
        shell_close_piece();
        const int back = shell_open_piece(p.a, nullptr, 0);
        exwind_invalidate_all();
        run_until_waiting();
        state.ResumeTiming();
        if (rc != 0 || back != 0 || !b_shown) {
            state.SkipWithError("the piece could not be opened");
            return;
        }
    }
}
BENCHMARK(BM_Jump_std)->Name("a jump to a piece and back/std")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 3.0); }
