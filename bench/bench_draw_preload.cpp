// Preloading and drawing from calculations, each against its plain counterpart in one run:
// - showing a Map's 100 Displays of 640 x 480 bitmaps after Preload put them in the bitmap
//   cache, against showing them from records not yet loaded; target 0.3 times;
// - an attached calculation of 1,000 Box calls with its screen update, against showing a
//   Display of the same 1,000 rectangles; target 2 times.
#include "piece_fixture.h"
#include "ratio.h"

#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exobj.h"
#include "engine/expreload.h"
#include "engine/exwind.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "platform/screen.h"
#include "present/cache.h"
#include "present/scr.h"
#include "store/rm.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDisplays = 100;
constexpr int kBoxes = 1000;

// The rectangle of box i: a grid of 40 x 25 boxes of 14 x 16 pixels on the stage.
std::string box_corners(int i) {
    const int x = 16 * (i % 40), y = 19 * (i / 40);
    return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 14) + ", " + std::to_string(y + 16);
}

// A 640 x 480 picture of 128 colours in bands, written once as a PNG file; its path.
std::string stage_picture() {
    const std::string path = "/tmp/quillora_bench_preload_" + std::to_string(getpid()) + ".png";
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &rgb[(y * 640 + x) * 3];
            p[0] = static_cast<uint8_t>(x / 80 * 32);
            p[1] = static_cast<uint8_t>(y / 60 * 32);
            p[2] = static_cast<uint8_t>((x + y) / 70 % 2 * 128);
        }
    return win::png_write_rgb(path, 640, 480, rgb.data()) ? path : "";
}

struct Scene {
    std::vector<uint8_t> image;
    NodeId pictures = 0;  // the Map of the bitmap displays
    NodeId boxes = 0;     // the Display of rectangles
    NodeId drawing = 0;   // the calculation of Box calls
    bool ready = false;
    Scene() {
        const std::string png = stage_picture();
        if (png.empty()) return;
        std::string displays;
        for (int i = 0; i < kDisplays; ++i)
            displays += std::string(i ? ", " : "") + R"({"type": "display", "graphics": {"elements": [{"bitmap": {"png": ")" +
                        png + R"(", "bits": 8, "record": true}}]}})";
        std::string rects;
        for (int i = 0; i < kBoxes; ++i) rects += R"(, {"rect": [)" + box_corners(i) + "]}";
        const std::string piece =
            R"({"variables": [{"name": "i", "value": 0}], "root": {"type": "map", "children": [
                {"type": "map", "title": "Pictures", "children": [)" + displays + R"(]},
                {"type": "display", "title": "Boxes", "graphics": {"elements": [{"fill": false})" + rects + R"json(]}},
                {"type": "calc", "title": "Drawing", "calc": ["repeat with i := 0 to 999",
                    "Box(1, 16 * MOD(i, 40), 19 * INT(i / 40), 16 * MOD(i, 40) + 14, 19 * INT(i / 40) + 16)",
                    "end repeat"]}]}})json";
        if (!sv_build_table()) std::abort();
        if (!ev_build_sysfunc_table()) std::abort();
        ev_install_system_host();
        const bool opened = bench_open_running_piece(piece, &image);
        std::remove(png.c_str());
        if (!opened) return;
        ex_init_program();
        if (ex_begin_modules(nullptr) != 0) return;
        const win::HWND window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480,
                                                      nullptr, nullptr, nullptr, nullptr);
        if (!window) return;
        // Painted once, as the player's window is before a piece runs: what it shows is
        // then the screen manager's to bring up to date.
        win::UpdateWindow(window);
        scr_attach_window(window);
        if (!exobj_init()) std::abort();
        if (!exdisp_init()) std::abort();
        cache_init(2 * kDisplays);
        pictures = nd_first_child(nd_id(1, 1));
        boxes = nd_next(pictures);
        drawing = nd_next(boxes);
        ready = drawing != 0 && show_pictures() && expreload_icon(pictures, 1) == kDisplays + 1;
        exeval_run_calc(drawing);
        ready = ready && exobj_exists(drawing, EXOBJ_KIND_PICTURES);
        clear();
    }
    // Every display of the Map shown, and the screen brought up to date.
    bool show_pictures() {
        int shown = 0;
        for (NodeId icon = nd_first_child(pictures); icon; icon = nd_next(icon)) {
            exdisp_show(icon, 0);
            shown += exobj_exists(icon, EXOBJ_KIND_DISPLAY) ? 1 : 0;
        }
        exwind_update_screen();
        return shown == kDisplays;
    }
    // Everything shown is erased; with `cold`, the bitmaps and loaded records go too.
    void clear(bool cold = false) {
        exwind_erase_all();
        exwind_update_screen();
        if (!cold) return;
        cache_clear();
        rm_lru_purge_all();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Times `measured` once an iteration, after `prepare` outside the timing.
template <class Prepare, class Measured>
void timed(benchmark::State& state, Prepare prepare, Measured measured) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the piece could not be shown, preloaded or drawn into");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        prepare(s);
        state.ResumeTiming();
        measured(s);
    }
}

void BM_Preloaded_ours(benchmark::State& state) {
    timed(state, [](Scene& s) {
        s.clear(true);
        expreload_icon(s.pictures, 1);
    }, [](Scene& s) { s.show_pictures(); });
}
BENCHMARK(BM_Preloaded_ours)->Name("showing 100 bitmap displays after Preload")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Preloaded_std(benchmark::State& state) {
    timed(state, [](Scene& s) { s.clear(true); }, [](Scene& s) { s.show_pictures(); });
}
BENCHMARK(BM_Preloaded_std)->Name("showing 100 bitmap displays")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Boxes_ours(benchmark::State& state) {
    timed(state, [](Scene& s) { s.clear(); }, [](Scene& s) {
        exeval_run_calc(s.drawing);
        exwind_update_screen();
    });
}
BENCHMARK(BM_Boxes_ours)->Name("a calculation of 1,000 Box calls")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Boxes_std(benchmark::State& state) {
    timed(state, [](Scene& s) { s.clear(); }, [](Scene& s) {
        exdisp_show(s.boxes, 0);
        exwind_update_screen();
    });
}
BENCHMARK(BM_Boxes_std)->Name("a display of 1,000 rectangles")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int failed = bench_ratio::print_ratio("showing 100 bitmap displays after Preload",
                                          reporter.median("showing 100 bitmap displays after Preload", true),
                                          reporter.median("showing 100 bitmap displays", true), "showing them without", 0.3);
    failed += bench_ratio::print_ratio("a calculation of 1,000 Box calls", reporter.median("a calculation of 1,000 Box calls", true),
                                       reporter.median("a display of 1,000 rectangles", true),
                                       "a display of 1,000 rectangles", 2.0);
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
