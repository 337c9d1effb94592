// Motion: one step of the motion task moving 100 displays of 32 x 32 by a pixel each,
// with the screen update it causes, against that screen update alone (the same areas
// marked and drawn). Target: the step with its update within 1.5 times the update, so
// that the step itself costs at most half the update.
#include "piece_fixture.h"
#include "ratio.h"

#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exmot.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "platform/backend/backend.h"
#include "present/dob.h"
#include "present/scr.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 100;
// Each display moves this far and back, a pixel per step of 10 ms.
constexpr int kWay = 200;

struct Scene {
    std::vector<uint8_t> image;
    std::vector<NodeId> icons;
    bool ready = false;
    int steps = 0;
    int direction = 1;
    Scene() {
        std::string displays;
        for (int i = 0; i < kCount; ++i) {
            const int x = 40 * (i % 10), y = 45 * (i / 10);
            displays += std::string(i ? ", " : "") + R"({"type": "display", "title": "D)" + std::to_string(i) +
                        R"(", "graphics": {"elements": [{"pen": false}, {"fill_color": "#)" + (i % 2 ? "C00000" : "0000C0") +
                        R"("}, {"rect": [)" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 32) + ", " +
                        std::to_string(y + 32) + "]}]}}";
        }
        if (!bench_open_running_piece(R"({"root": {"type": "map", "children": [)" + displays + "]}}", &image)) return;
        if (ex_begin_modules(nullptr) != 0) return;
        const win::HWND window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480,
                                                      nullptr, nullptr, nullptr, nullptr);
        if (!window) return;
        scr_attach_window(window);
        if (!exobj_init()) std::abort();
        if (!exdisp_init()) std::abort();
        for (NodeId icon = nd_first_child(nd_id(1, 1)); icon; icon = nd_next(icon)) {
            exdisp_show(icon, 0);
            if (!exobj_exists(icon, EXOBJ_KIND_DISPLAY)) return;
            icons.push_back(icon);
        }
        exwind_update_screen();
        start_motions();
        ready = icons.size() == kCount;
    }
    // Every display sets out on its way, right or back left, a pixel each 10 ms.
    void start_motions() {
        for (NodeId icon : icons) {
            win::POINT c{};
            exobj_get_center(icon, EXOBJ_KIND_DISPLAY, &c);
            exmot_move_icon_object(icon, EXOBJ_KIND_DISPLAY, win::POINT{c.x + direction * kWay, c.y}, kWay * 10);
        }
        direction = -direction;
        steps = 0;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_MotionStep_ours(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the displays could not be shown");
        return;
    }
    for (auto _ : state) {
        win::backend::advance_manual_clock(10);
        benchmark::DoNotOptimize(exmot_step_task(0, 0));
        if (++s.steps == kWay - 10) {
            state.PauseTiming();
            s.start_motions();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MotionStep_ours)->Name("a motion step of 100 displays/ours")->Repetitions(5)->ReportAggregatesOnly(false);

int mark_moved_areas(uint8_t* object, void*) {
    win::RECT r = dob_bounds(object);
    dob_add_erase_rect(object, &r);
    win::OffsetRect(&r, 1, 0);
    dob_add_erase_rect(object, &r);
    return 1;
}

void BM_MotionStep_std(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the displays could not be shown");
        return;
    }
    for (auto _ : state) {
        exobj_walk(mark_moved_areas, nullptr, nullptr, nullptr);
        exwind_update_screen();
    }
}
BENCHMARK(BM_MotionStep_std)->Name("a motion step of 100 displays/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 1.5); }
