// Jumps to other pieces: a JumpFileReturn from piece A to piece B and the Quit back (A's
// state saved, A closed, B opened and drawn, B saved and closed, A reopened where it was
// and drawn) against opening B as the player opens a piece at start-up and showing its
// first picture, in the same process. Target: the round trip within 3 times the opening.
#include "ratio.h"

#include "base/app.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/ini.h"
#include "builder/piece.h"
#include "builder/world.h"
#include "engine/jmp.h"
#include "expr/var.h"
#include "platform/kernel/drives.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "shell/open.h"
#include "shell/shell.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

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
        char dir[win::MAX_PATH];
        win::GetWindowsDirectoryA(dir, sizeof dir);
        fsp_manager_create();
        fs_init();
        win::wm::reset_all();
        ini_open();
        if (rm_init() != 0) return;
        var_install_world_steps();
        if (nd_world_table_create() != 1 || lib_links_create() != 1 || lib_list_create() != 1) return;
        if (shell_main_window_register(win::SW_SHOW) != 1) return;
        shell_install_engine_hooks();
        if (fsp_new_from_path("C:\\course\\a.qpp", &a) != 0 || fsp_new_from_path("C:\\course\\b.qpp", &b) != 0) return;
        ready = shell_open_piece(a, nullptr, 0) == 0;
    }
    ~Player() {
        shell_close_piece();
        if (app_main_window()) win::DestroyWindow(app_main_window());
        fsp_free(a);
        fsp_free(b);
        std::filesystem::remove_all(root);
    }
};

// The window's pending paint, as the message loop would dispatch it.
void draw() {
    win::HWND main = app_main_window();
    win::InvalidateRect(main, nullptr, 0);
    win::UpdateWindow(main);
}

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
        draw();
        if (!there_ok || !jmp_return_to_caller(0)) {
            state.SkipWithError("the jump failed");
            return;
        }
        draw();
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
        draw();
        state.PauseTiming();
        shell_close_piece();
        const int back = shell_open_piece(p.a, nullptr, 0);
        state.ResumeTiming();
        if (rc != 0 || back != 0) {
            state.SkipWithError("the piece could not be opened");
            return;
        }
    }
}
BENCHMARK(BM_Jump_std)->Name("a jump to a piece and back/std")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 3.0); }
