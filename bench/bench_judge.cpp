// Judging a click against an Interaction of 200 hot spots, against reading their 200
// rectangles with nd_rect_property. Target: judging within 3 times the reading.
#include "engine/exans.h"
#include "engine/exjdg.h"
#include "store/nd.h"

#include "piece_fixture.h"
#include "ratio.h"

#include <string>
#include <vector>

namespace {

constexpr int spot_count = 200;

std::vector<uint8_t> image;
NodeId interaction = 0;

// 200 hot spots in rows of 20, each 20 x 20; the click lands on none of them, so that
// every one is asked.
bool open_piece() {
    if (interaction) return true;
    std::string spots;
    for (int i = 0; i < spot_count; ++i) {
        const int x = 30 * (i % 20), y = 30 * (i / 20);
        spots += std::string(i ? "," : "") + R"({"type": "calc", "title": "S)" + std::to_string(i) +
                 R"(", "response": 3, "options": {"area": [)" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                 std::to_string(x + 20) + ", " + std::to_string(y + 20) + "]}}";
    }
    if (!bench_open_running_piece(R"({"root": {"type": "map", "children": [{"type": "interaction", "title": "Q",
        "children": [)" + spots + "]}]}}",
                                  &image))
        return false;
    interaction = nd_first_child(nd_id(1, 1));
    return true;
}

void BM_JudgeClick_ours(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("no piece");
        return;
    }
    JudgeEvent click;
    click.kind = EXANS_HOT_SPOT;
    click.x = 625;
    click.y = 25;
    for (auto _ : state) {
        const JudgeResult r = exjdg_judge_interaction(interaction, click);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_JudgeClick_ours)->Name("JudgeClick/ours");

void BM_JudgeClick_std(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("no piece");
        return;
    }
    for (auto _ : state) {
        int32_t sum = 0;
        for (NodeId r = nd_first_child(interaction); r; r = nd_next(r)) {
            NdRect rect;
            nd_rect_property(r, &rect);
            sum += rect.left;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_JudgeClick_std)->Name("JudgeClick/std");

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 3.0); }
