// Active areas: choosing and showing the cursor at the pointer (and looking for a
// cursor-in-area response there) with 50 hot-spot areas over 200 displays, against one hit
// test of the point over those displays. Target: the refresh within 2 times the hit test.
#include "piece_fixture.h"
#include "ratio.h"

#include "engine/ex.h"
#include "engine/excurs.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "present/curs.h"
#include "present/scr.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDisplays = 200;
constexpr int kAreas = 50;

// Turns a corner and a size into the left, top, right, bottom list the piece uses: rect(64, 96,
// 40, 60) gives "[64, 96, 104, 156]".
std::string rect(int x, int y, int w, int h) {
    return "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + w) + ", " + std::to_string(y + h) + "]";
}

struct Scene {
    std::vector<uint8_t> image;
    std::vector<win::POINT> points;
    bool ready = false;
    // A failed step returns early and leaves ready false, which over_points reports as a skipped
    // benchmark; the two aborts below end the whole process instead.
    Scene() {
        std::string icons;
        // Twenty displays to a row in cells of 32 x 48: the last, i = 199, covers 608, 432 to 632,
        // 472 and so still fits the 640 x 480 window. Each entry ends in a comma because the
        // interaction follows them all.
        for (int i = 0; i < kDisplays; ++i)
            icons += R"({"type": "display", "title": "D)" + std::to_string(i) +
                     R"(", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": )" +
                     rect(32 * (i % 20), 48 * (i / 20), 24, 40) + "}]}}, ";
        std::string spots;
        // Ten areas to a row in cells of 64 x 96, so each overlaps several displays: the first, 0,
        // 0 to 40, 60, reaches into two columns and two rows of them.
        for (int i = 0; i < kAreas; ++i)
            spots += std::string(i ? ", " : "") + R"({"type": "calc", "title": "S)" + std::to_string(i) +
                     R"(", "response": 3, "calc": "", "options": {"cursor": 6, "area": )" +
                     rect(64 * (i % 10), 96 * (i / 10), 40, 60) + "}}";
        const std::string piece = R"({"root": {"type": "map", "children": [)" + icons +
                                  R"({"type": "interaction", "title": "Q", "children": [)" + spots + "]}]}}";
        if (!bench_open_running_piece(piece, &image)) return;
        if (ex_begin_modules(nullptr) != 0) return;
        const win::HWND window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480,
                                                      nullptr, nullptr, nullptr, nullptr);
        if (!window || !curs_init()) return;
        scr_attach_window(window);
        if (!exobj_init()) std::abort();
        if (!exdisp_init()) std::abort();
        int shown = 0, areas = 0;
        for (NodeId icon = nd_first_child(nd_id(1, 1)); icon; icon = nd_next(icon)) {
            if (nd_type(icon) == ND_INTERACTION) {
                for (NodeId r = nd_first_child(icon); r; r = nd_next(r), ++areas) excurs_add_area(r, EXCURS_CUSTOM_CURSOR);
                continue;
            }
            exdisp_show(icon, 0);
            shown += exobj_exists(icon, EXOBJ_KIND_DISPLAY) ? 1 : 0;
        }
        exwind_update_screen();
        // The steps of 29 and 37 differ from the displays' 32 and 48, so the 22 x 13 = 286 points
        // fall on displays as well as in the gaps between them.
        for (int y = 5; y < 480; y += 37)
            for (int x = 3; x < 640; x += 29) points.push_back(win::POINT{x, y});
        // Both counts must match, or the timings would belong to a smaller scene than the
        // benchmark names state.
        ready = shown == kDisplays && areas == kAreas;
    }
};

Scene& scene() {
    // Built on the first call, before the timed loop, and then shared by both benchmarks.
    static Scene s;
    return s;
}

// Runs `at` for the points of the stage in turn.
template <class At> void over_points(benchmark::State& state, At at) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    // Each run starts again at the first point and wraps after the last, so both benchmarks follow
    // the same sequence.
    size_t i = 0;
    for (auto _ : state) at(s.points[i++ % s.points.size()]);
}

void BM_CursorRefresh_ours(benchmark::State& state) {
    // The point is passed by value, so the pointer refers to a copy and not to the scene's own
    // list.
    over_points(state, [](win::POINT p) { benchmark::DoNotOptimize(excurs_refresh(&p, true, true)); });
}
BENCHMARK(BM_CursorRefresh_ours)->Name("the cursor at a point, 50 areas over 200 displays/ours")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_CursorRefresh_std(benchmark::State& state) {
    over_points(state, [](win::POINT p) {
        NodeId icon = 0;
        int16_t kind = 0;
        benchmark::DoNotOptimize(exobj_hit_test(p, 0, 0, &icon, &kind));
    });
}
BENCHMARK(BM_CursorRefresh_std)->Name("the cursor at a point, 50 areas over 200 displays/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 2.0); }
